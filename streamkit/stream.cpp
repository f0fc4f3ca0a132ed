// Printer command stream reader: frame parsing and checks, band decoding and page reassembly.
#include "streamkit/stream.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "vexo/vexohost.h"

namespace vexo::streamkit {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kOpenParen = 0x28;
constexpr size_t kFrameHeader = 5;  // ESC ( letter, 16-bit little-endian parameter length
// Divides the header bytes of band data: lower values start a literal run, higher ones a repeat
// run.
constexpr uint8_t kLineEnd = 0x80;
constexpr uint8_t kFixedParameter = 0x01;  // the parameter of ESC ( b and ESC ( I
constexpr int kMaxSkip = 32767;
constexpr size_t kListedSetupBytes = 16;  // parameter bytes of a set-up command shown in a listing

// Plane letters in plane order, which is the order of the kit's inks; the second set is C, M, Y
// with bit 7 set.
constexpr uint8_t kPlaneOrder[] = {'C', 'M', 'Y', 'K', 'C' | 0x80, 'M' | 0x80, 'Y' | 0x80};
// InkOfPlaneLetter returns a position in the list and PlaneLetterOfInk indexes it by ink, so a
// change in either order would exchange colours without any other sign.
static_assert(VEXO_INK_CYAN == 0 && VEXO_INK_MAGENTA == 1 && VEXO_INK_YELLOW == 2 && VEXO_INK_BLACK == 3 &&
                  VEXO_INK_CYAN_2 == 4 && VEXO_INK_MAGENTA_2 == 5 && VEXO_INK_YELLOW_2 == 6 &&
                  sizeof kPlaneOrder == 7,
              "a plane's rank is its ink");

// Gives -1 for a letter outside the list, which ApplySelection uses to refuse a selection.
int PlaneRank(uint8_t letter) {
    for (size_t i = 0; i < sizeof kPlaneOrder; ++i) {
        if (kPlaneOrder[i] == letter) return static_cast<int>(i);
    }
    return -1;
}

std::string Hex(uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// Good for one Run, which moves the result out. A broken frame stops the parse, because the next
// command can no longer be found; a fault in a command's contents is recorded and reading goes on
// at the next frame. The input is not copied and must outlive the parser.
class Parser {
  public:
    Parser(const uint8_t *data, size_t size, const Options &options)
        : data_(data), size_(size), options_(options) {}

    Stream Run() {
        // A page is open from the start, so commands that come before any ESC ( b have one to
        // belong to.
        StartPage(0);
        size_t pos = 0;
        while (pos < size_ && ReadFrame(pos) && !overLimit_) {
        }
        if (bandPlanes_ != 0) {
            Fail(size_, "the stream ends inside a band (" + std::to_string(bandPlanes_) + " of " +
                            std::to_string(selection_.size()) + " planes sent)");
        }
        FinishPage();
        // Also true when the very first frame cannot be read; the error for it is kept.
        if (stream_.pages.size() == 1 && stream_.pages[0].bands == 0 && stream_.commands.empty()) {
            stream_.pages.clear();  // an empty stream has no page
        }
        return std::move(stream_);
    }

  private:
    void Fail(size_t offset, std::string message) { stream_.errors.push_back({offset, std::move(message)}); }

    // Reads the frame at `pos`; false when it cannot be read and the parse must stop.
    bool ReadFrame(size_t &pos) {
        if (size_ - pos < kFrameHeader) {
            Fail(pos, "truncated command: " + std::to_string(size_ - pos) + " bytes left, a frame needs 5");
            return false;
        }
        if (data_[pos] != kEsc || data_[pos + 1] != kOpenParen) {
            Fail(pos, "expected ESC ( but found " + Hex(data_[pos]) + " " + Hex(data_[pos + 1]));
            return false;
        }
        // Low byte first: 02 01 is 258. The shift binds tighter than the OR.
        const size_t length = data_[pos + 3] | static_cast<size_t>(data_[pos + 4]) << 8;
        if (size_ - pos - kFrameHeader < length) {
            Fail(pos, CommandName(data_[pos + 2]) + " announces " + std::to_string(length) +
                          " parameter bytes but only " + std::to_string(size_ - pos - kFrameHeader) +
                          " follow");
            return false;
        }
        Command c;
        c.offset = pos;
        c.letter = data_[pos + 2];
        c.parameters.assign(data_ + pos + kFrameHeader, data_ + pos + kFrameHeader + length);
        // The position moves on by the announced length before the contents are looked at, so a
        // bad parameter cannot put the next frame out of step.
        pos += kFrameHeader + length;
        Apply(c);
        // Taken after Apply, which may have closed a page. The count of finished pages is then the
        // zero-based index of the page this command belongs to.
        c.page = static_cast<int>(stream_.pages.size());
        stream_.commands.push_back(std::move(c));
        return true;
    }

    void Apply(Command &c) {
        switch (static_cast<CommandKind>(c.letter)) {
            case CommandKind::PageStart:
                // Must come before the page break, so that a band cut short is counted on the page
                // it was sent for.
                OutsideBand(c);
                pageStartSeen_ = true;
                // A page that has neither a header nor a band is still unused, so the first ESC (
                // b of a stream takes it over instead of leaving an empty page behind.
                if (pageHasHeader_ || page_.bands > 0) BreakPage(c.offset);
                c.value = FixedByte(c);
                break;
            case CommandKind::PageHeader:
                OutsideBand(c);
                // The break must precede the flag below, since StartPage clears it. A header that
                // follows its page start directly finds no bands and stays on that page.
                if (options_.pageBreak == PageBreak::AtPageHeader && page_.bands > 0) BreakPage(c.offset);
                pageHasHeader_ = true;
                c.value = FixedByte(c);
                break;
            case CommandKind::BandHeight:
                OutsideBand(c);
                ApplyBandHeight(c);
                break;
            case CommandKind::ColourSelection:
                OutsideBand(c);
                ApplySelection(c);
                break;
            case CommandKind::RasterSkip:
                OutsideBand(c);
                ApplySkip(c);
                break;
            case CommandKind::RasterData:
                ApplyRasterData(c);
                break;
            default:
                // Before the first page the host sends the printer's set-up run (mode, page
                // format and media commands of the model), which this reader does not interpret.
                if (pageStartSeen_) {
                    Fail(c.offset, "unknown command " + CommandName(c.letter));
                } else {
                    c.setup = true;
                }
                break;
        }
    }

    // Closes a band whose planes did not all arrive. It counts as sent, so later bands keep their
    // rows: if band 5 breaks off after two of four planes, the next data goes to band 6.
    void OutsideBand(const Command &c) {
        if (bandPlanes_ == 0) return;
        Fail(c.offset, CommandName(c.letter) + " inside a band: " + std::to_string(bandPlanes_) + " of " +
                           std::to_string(selection_.size()) + " planes were sent");
        bandPlanes_ = 0;
        ++page_.bands;
        ++page_.bandsSent;
    }

    int FixedByte(const Command &c) {
        if (c.parameters.size() != 1 || c.parameters[0] != kFixedParameter) {
            Fail(c.offset, CommandName(c.letter) + " must carry the one parameter byte 01");
        }
        // A wrong byte is still returned, so that it can be kept with the command; -1 means there
        // was none.
        return c.parameters.empty() ? -1 : c.parameters[0];
    }

    void ApplyBandHeight(Command &c) {
        if (c.parameters.size() != 1 || c.parameters[0] == 0) {
            Fail(c.offset, "ESC ( J must carry one non-zero band height byte");
            return;
        }
        c.value = c.parameters[0];
        // The change is reported, yet the new height is used for the bands that follow, while the
        // page keeps the height it began with.
        if (page_.bands > 0 && c.value != page_.bandHeight) {
            Fail(c.offset, "band height changes from " + std::to_string(page_.bandHeight) + " to " +
                               std::to_string(c.value) + " within a page");
        }
        bandHeight_ = c.value;
        if (page_.bands == 0) page_.bandHeight = bandHeight_;
    }

    void ApplySelection(Command &c) {
        Bytes letters = c.parameters;
        bool valid = !letters.empty();
        for (size_t i = 0; i < letters.size(); ++i) {
            if (PlaneRank(letters[i]) < 0) {
                Fail(c.offset + kFrameHeader + i, "ESC ( L names an unknown plane " + Hex(letters[i]));
                valid = false;
            } else if (std::count(letters.begin(), letters.begin() + static_cast<long>(i), letters[i]) > 0) {
                // Compares with the letters before this one, so it is the repeat that gets
                // reported, at its own byte in the stream: command offset plus 5 plus index.
                Fail(c.offset + kFrameHeader + i, "ESC ( L names plane " + PlaneName(letters[i]) + " twice");
                valid = false;
            }
        }
        if (letters.empty()) Fail(c.offset, "ESC ( L selects no plane");
        // The command keeps the letters even when they are refused, for the listing. The selection
        // in force changes only when all of them are valid, so a faulty ESC ( L leaves the
        // previous one standing.
        c.planes = letters;
        if (valid) selection_ = std::move(letters);
    }

    void ApplySkip(Command &c) {
        if (c.parameters.size() != 2) {
            Fail(c.offset, "ESC ( e must carry a two-byte count");
            return;
        }
        // High byte first, unlike the frame length: 01 02 is 258. Two bytes can reach 65535, so
        // the upper limit has to be tested.
        const int count = c.parameters[0] << 8 | c.parameters[1];
        c.value = count;
        // Taken before the count moves on: the first band skipped.
        c.band = page_.bands;
        if (count < 1 || count > kMaxSkip) {
            Fail(c.offset, "ESC ( e skip count " + std::to_string(count) + " is outside 1 to 32767");
            return;
        }
        page_.bands += count;
        page_.bandsSkipped += count;
    }

    void ApplyRasterData(Command &c) {
        if (selection_.empty()) {
            Fail(c.offset, "ESC ( F before any colour selection");
            return;
        }
        if (bandHeight_ <= 0) Fail(c.offset, "ESC ( F before any band height");
        // The index stays below the selection size: it returns to 0 when the last plane arrives,
        // and OutsideBand clears it before a new selection is applied. Planes carry no letter of
        // their own; their order in the band names them.
        const uint8_t letter = selection_[bandPlanes_];
        c.planes = {letter};
        c.band = page_.bands;
        if (!c.parameters.empty()) {
            BandLines band =
                DecodeBandData(c.parameters.data(), c.parameters.size(), c.offset + kFrameHeader);
            if (band.error) stream_.errors.push_back(*band.error);
            c.value = static_cast<int>(band.lines.size());
            // Not tested after a decoding error, where a short count would only report the same
            // fault twice. The lines decoded up to the error are still stored.
            if (!band.error && c.value != bandHeight_) {
                Fail(c.offset, "ESC ( F for plane " + PlaneName(letter) + " holds " +
                                   std::to_string(c.value) + " lines, the band height is " +
                                   std::to_string(bandHeight_));
            }
            StoreLines(c, letter, std::move(band.lines));
        } else {
            c.value = 0;  // an empty band: the plane is blank in it
            // Creates the plane without a band, so it appears on the page at full height even if
            // it never gets a dot.
            planes_[letter].letter = letter;
        }
        // Counted even when the data was faulty, so that the planes after it keep their letters.
        if (++bandPlanes_ == static_cast<int>(selection_.size())) {
            bandPlanes_ = 0;
            ++page_.bands;
            ++page_.bandsSent;
        }
    }

    void StoreLines(const Command &c, uint8_t letter, std::vector<Bytes> lines) {
        Plane &plane = planes_[letter];
        plane.letter = letter;
        Plane::Band band;
        // Band 3 at height 64 starts at row 192. Skipped bands are in the count, so they leave a
        // gap in the rows and take no memory.
        band.firstRow = static_cast<size_t>(page_.bands) * static_cast<size_t>(std::max(bandHeight_, 1));
        size_t bytes = 0;
        for (const Bytes &line : lines) bytes += line.size();
        // A blank line has no bytes but still costs its entry in `ends`, so it counts towards the
        // limit too.
        decoded_ += bytes + lines.size() * sizeof(uint32_t);
        // Tested before the band is copied into the plane: the band that crosses the limit is
        // dropped, and Run stops after this command.
        if (decoded_ > options_.decodedLimit) {
            Fail(c.offset, "the stream decodes to more than " + std::to_string(options_.decodedLimit) +
                               " bytes of raster, the most this reader holds; decoding stops here");
            overLimit_ = true;
            return;
        }
        band.data.reserve(bytes);
        band.ends.reserve(lines.size());
        for (const Bytes &line : lines) {
            band.data.insert(band.data.end(), line.begin(), line.end());
            // Running totals, not lengths: lines of 3, 0 and 5 bytes give 3, 3, 8. An equal
            // neighbour marks a blank line.
            band.ends.push_back(static_cast<uint32_t>(band.data.size()));
            plane.widthBytes = std::max(plane.widthBytes, line.size());
        }
        plane.bands.push_back(std::move(band));
    }

    void StartPage(size_t offset) {
        page_ = Page{};
        page_.offset = offset;
        // The height holds from page to page, so a page without its own ESC ( J starts with the
        // last one.
        page_.bandHeight = bandHeight_;
        pageHasHeader_ = false;
        planes_.clear();
    }

    // The offset is that of the command that opens the new page.
    void BreakPage(size_t offset) {
        FinishPage();
        StartPage(offset);
    }

    // Every plane that got raster data on the page spans the page's rows (and any band that ran
    // past them).
    void FinishPage() {
        // The planes are moved out, which leaves the map unusable until StartPage clears it.
        for (auto &entry : planes_) {
            Plane &plane = entry.second;
            plane.height = page_.rows();
            for (const Plane::Band &b : plane.bands) plane.height = std::max(plane.height, b.firstRow + b.ends.size());
            page_.planes.push_back(std::move(plane));
        }
        // The map runs in order of letter value, C K M Y; pages list their planes in ink order, C
        // M Y K.
        std::sort(page_.planes.begin(), page_.planes.end(),
                  [](const Plane &a, const Plane &b) { return PlaneRank(a.letter) < PlaneRank(b.letter); });
        stream_.pages.push_back(std::move(page_));
    }

    const uint8_t *data_;
    size_t size_;
    Options options_;
    Stream stream_;
    Page page_;
    // Together with the band count this tells whether the open page is in use, and so whether an
    // ESC ( b must close it.
    bool pageHasHeader_ = false;
    // An ESC ( b has been read: the set-up commands are over.
    bool pageStartSeen_ = false;
    int bandHeight_ = 0;  // the last ESC ( J: it holds across pages
    Bytes selection_;     // the last ESC ( L: it holds across pages
    int bandPlanes_ = 0;  // planes of the current band received so far
    // Planes of the open page by letter; a plane enters with its first ESC ( F, blank or not.
    std::map<uint8_t, Plane> planes_;
    size_t decoded_ = 0;  // bytes of raster held, over all pages
    bool overLimit_ = false;
};

}  // namespace

bool Command::known() const {
    switch (static_cast<CommandKind>(letter)) {
        case CommandKind::PageStart:
        case CommandKind::PageHeader:
        case CommandKind::BandHeight:
        case CommandKind::ColourSelection:
        case CommandKind::RasterSkip:
        case CommandKind::RasterData:
            return true;
    }
    return false;
}

LineView Plane::Line(size_t row) const {
    auto after = std::upper_bound(bands.begin(), bands.end(), row,
                                  [](size_t r, const Band &b) { return r < b.firstRow; });
    if (after == bands.begin()) return {};
    const Band &band = *(after - 1);
    const size_t index = row - band.firstRow;
    if (index >= band.ends.size()) return {};
    const size_t start = index == 0 ? 0 : band.ends[index - 1];
    return {band.data.data() + start, band.ends[index] - start};
}

// Bytes past the end of a stored line, and rows without one, read as 0.
uint8_t Plane::At(size_t row, size_t byte) const {
    const LineView line = Line(row);
    return byte < line.size ? line.data[byte] : 0;
}

// Pads the line with zeros to the width of the plane's widest line, so all rows of a plane have
// the same length.
Bytes Plane::Row(size_t row) const {
    const LineView line = Line(row);
    Bytes bytes(std::max(widthBytes, line.size), 0);
    std::copy(line.data, line.data + line.size, bytes.begin());
    return bytes;
}

// A row counts when its line holds bytes, even if they are all zero. The result is 0 both for data
// in row 0 and for no data at all; EndRow tells the two apart, being 0 only in the second case.
size_t Plane::FirstRow() const {
    for (const Band &b : bands) {
        for (size_t l = 0; l < b.ends.size(); ++l)
            if (b.ends[l] != (l == 0 ? 0 : b.ends[l - 1])) return b.firstRow + l;
    }
    return 0;
}

size_t Plane::EndRow() const {
    for (auto b = bands.rbegin(); b != bands.rend(); ++b) {
        // Here `l` is one more than the line's index, so the sum is one past the last row with
        // data. A band at row 64 with ends 3, 3 has a blank second line and gives 65.
        for (size_t l = b->ends.size(); l > 0; --l)
            if (b->ends[l - 1] != (l == 1 ? 0 : b->ends[l - 2])) return b->firstRow + l;
    }
    return 0;
}

const Plane *Page::Find(uint8_t letter) const {
    for (const Plane &p : planes) {
        if (p.letter == letter) return &p;
    }
    return nullptr;
}

Stream ParseStream(const uint8_t *data, size_t size, const Options &options) {
    // Null data is read as an empty stream: no pages and no errors.
    if (data == nullptr) size = 0;
    return Parser(data, size, options).Run();
}

// Bytes 02 41 42 43 FE 00 80 give one line of six bytes: three literals, then 257 - 254 = 3 zeros.
// On an error the lines finished so far are returned with it. The offset only places errors within
// the whole stream.
BandLines DecodeBandData(const uint8_t *data, size_t size, size_t offset) {
    BandLines band;
    Bytes line;
    bool lineOpen = false;  // runs were read since the last line end
    size_t i = 0;
    while (i < size) {
        const uint8_t h = data[i];
        // A line end with no runs before it gives an empty line, which is how a blank row is sent.
        // The clear is needed because a moved-from vector has no specified contents.
        if (h == kLineEnd) {
            band.lines.push_back(std::move(line));
            line.clear();
            lineOpen = false;
            ++i;
            continue;
        }
        lineOpen = true;
        if (h < kLineEnd) {
            // Headers 00 to 7F stand for 1 to 128 bytes.
            const size_t n = static_cast<size_t>(h) + 1;
            if (size - i - 1 < n) {
                band.error = Error{offset + i, "literal run of " + std::to_string(n) +
                                                   " bytes runs past the end "
                                                   "of the band data"};
                return band;
            }
            line.insert(line.end(), data + i + 1, data + i + 1 + n);
            i += 1 + n;
        } else {
            if (size - i < 2) {
                band.error = Error{offset + i, "repeat run without its byte at the end of the band data"};
                return band;
            }
            // Headers 81 to FF repeat the byte 128 down to 2 times.
            line.insert(line.end(), static_cast<size_t>(257 - h), data[i + 1]);
            i += 2;
        }
    }
    // The bytes of the unfinished line are dropped; only the error tells of them.
    if (lineOpen) band.error = Error{offset + size, "band data ends inside a line (no line end 80)"};
    return band;
}

std::string PlaneName(uint8_t letter) {
    const int rank = PlaneRank(letter);
    if (rank < 0) return Hex(letter);
    // Clearing bit 7 gives the base letter, so C3 becomes C and is shown as C2.
    std::string name(1, static_cast<char>(letter & 0x7F));
    if (letter & 0x80) name += '2';
    return name;
}

uint8_t PlaneLetterOfInk(int ink) {
    return ink >= 0 && ink < static_cast<int>(sizeof kPlaneOrder) ? kPlaneOrder[ink] : 0;
}

int InkOfPlaneLetter(uint8_t letter) { return PlaneRank(letter); }

std::string CommandName(uint8_t letter) {
    // Letters that do not print, the space among them, are shown as two hex digits.
    if (letter >= 0x21 && letter < 0x7F) return std::string("ESC ( ") + static_cast<char>(letter);
    return "ESC ( " + Hex(letter);
}

std::string FormatCommand(const Command &c) {
    char head[64];
    std::snprintf(head, sizeof head, "%8zu  %-8s len %-5zu", c.offset, CommandName(c.letter).c_str(),
                  c.parameters.size());
    std::string text = head;
    switch (static_cast<CommandKind>(c.letter)) {
        case CommandKind::PageStart:
        case CommandKind::PageHeader:
            if (!c.parameters.empty()) text += " " + Hex(c.parameters[0]);
            break;
        case CommandKind::BandHeight:
            text += " band height " + std::to_string(c.value);
            break;
        case CommandKind::ColourSelection:
            text += " planes";
            for (uint8_t p : c.planes) text += " " + PlaneName(p);
            break;
        case CommandKind::RasterSkip:
            text += " skip " + std::to_string(c.value) + " bands from band " + std::to_string(c.band);
            break;
        case CommandKind::RasterData:
            // An ESC ( F refused for want of a selection has no plane, so its line ends after the
            // length.
            if (c.planes.empty()) break;
            text += " plane " + PlaneName(c.planes[0]) + " band " + std::to_string(c.band) +
                    (c.value == 0 ? " blank" : " lines " + std::to_string(c.value));
            break;
        default:
            if (!c.setup) {
                text += " unknown";
                break;
            }
            text += " set-up";
            for (size_t i = 0; i < c.parameters.size() && i < kListedSetupBytes; ++i)
                text += " " + Hex(c.parameters[i]);
            if (c.parameters.size() > kListedSetupBytes) text += " ...";
            break;
    }
    return text;
}

// Commands come first, then pages, then errors in the order they were found. Pages are numbered
// from 1 here, while a command's page index starts at 0.
std::string ListStream(const Stream &stream) {
    std::string text;
    for (const Command &c : stream.commands) text += FormatCommand(c) + "\n";
    for (size_t p = 0; p < stream.pages.size(); ++p) {
        const Page &page = stream.pages[p];
        text += "page " + std::to_string(p + 1) + " at " + std::to_string(page.offset) + ": band height " +
                std::to_string(page.bandHeight) + ", " + std::to_string(page.bands) + " bands (" +
                std::to_string(page.bandsSent) + " sent, " + std::to_string(page.bandsSkipped) + " skipped)";
        for (const Plane &plane : page.planes) {
            text += ", " + PlaneName(plane.letter) + " " + std::to_string(plane.height) + " x " +
                    std::to_string(plane.widthBytes);
        }
        text += "\n";
    }
    for (const Error &e : stream.errors)
        text += "error at " + std::to_string(e.offset) + ": " + e.message + "\n";
    return text;
}

// Appends without clearing, so several lists can be gathered into one stream.
void AppendOutputList(const QxOutputList &list, Bytes &stream) {
    for (int16_t i = 0; i < list.itemCount; ++i) {
        const QxOutputItem &item = list.items[i];
        // Through 16 bits without sign first: a count stored as -32768 means 32768 bytes, and
        // widening it directly would give a huge size.
        const size_t count = static_cast<uint16_t>(item.byteCount);
        stream.insert(stream.end(), item.buffer, item.buffer + count);
    }
}

}  // namespace vexo::streamkit
