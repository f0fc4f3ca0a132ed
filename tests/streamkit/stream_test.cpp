// Stream reader: frames and their checks, band decoding, page reassembly and the listing, on
// streams built by hand.
#include "streamkit/stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "vexo/qxraster.h"
#include "vexo/vexohost.h"

namespace {

using vexo::streamkit::Bytes;
using vexo::streamkit::Options;
using vexo::streamkit::PageBreak;
using vexo::streamkit::ParseStream;
using vexo::streamkit::Stream;

// Builds command streams by hand and checks what the parser makes of them: pages, planes, rows,
// the command list and error offsets. StreamBuilder appends framed commands to one buffer, which
// the ParseStream tests hand to the parser before looking into the Stream it returns. EncodeLine
// and WideLines supply packed lines, while other bands are written out as bytes. Order matters: a
// plane selection must come before the first band, and a band takes one data frame for each
// selected plane, in the selected order. The band decoder, the letter lookups and AppendOutputList
// are also called directly.
constexpr uint8_t kC2 = 'C' | 0x80;

// The adding methods return the builder, so a stream reads as one chain in byte order. Nothing is
// validated here, which lets the error tests build faulty frames with the same calls.
class StreamBuilder {
  public:
    // A frame is ESC, '(', the letter and the parameter length with its low byte first, so it
    // takes 5 bytes plus its parameters.
    StreamBuilder &Frame(uint8_t letter, const Bytes &parameters) {
        bytes_.insert(bytes_.end(), {0x1B, 0x28, letter, static_cast<uint8_t>(parameters.size()),
                                     static_cast<uint8_t>(parameters.size() >> 8)});
        bytes_.insert(bytes_.end(), parameters.begin(), parameters.end());
        return *this;
    }
    StreamBuilder &PageStart() { return Frame('b', {1}); }
    // Two frames of 6 bytes. Together with PageStart they make 18 bytes and three commands,
    // figures that the offset and count checks below depend on.
    StreamBuilder &Header(uint8_t bandHeight) { return Frame('I', {1}).Frame('J', {bandHeight}); }
    StreamBuilder &Select(const Bytes &planes) { return Frame('L', planes); }
    // The band count goes high byte first, the opposite of the frame length: Skip(2) sends 00 02
    // and Skip(32768) sends 80 00.
    StreamBuilder &Skip(int bands) {
        return Frame('e', {static_cast<uint8_t>(bands >> 8), static_cast<uint8_t>(bands)});
    }
    // One frame carries one plane of one band. The plane is not named in it but follows from the
    // frame's place after the selection.
    StreamBuilder &Band(const Bytes &lines) { return Frame('F', lines); }
    StreamBuilder &Raw(const Bytes &b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    const Bytes &Get() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

  private:
    Bytes bytes_;
};

// n lines that are blank (a lone line end each).
Bytes BlankLines(int n) {
    return Bytes(static_cast<size_t>(n), 0x80);
}

// A line as the output library encodes it: LeftPack of the leading zeros, packbits of the rest
// up to the last non-zero byte, then the line end.
Bytes EncodeLine(const Bytes &row) {
    // The span from left up to right runs from the first to the last non-zero byte. For 00 00 09
    // 00 it is 2 to 3: the leading zeros are coded, the trailing one is dropped, and the reader
    // has to supply it again.
    size_t left = 0, right = row.size();
    while (left < row.size() && row[left] == 0) ++left;
    while (right > left && row[right - 1] == 0) --right;
    // Without this return a row of zeros would reach packbits with a length of 0. The random test
    // also relies on the one-byte result to recognise a row without dots.
    if (left == right) return {0x80};
    Bytes out(2 * row.size() + 8);
    int n = left > 0 ? LeftPack(out.data(), static_cast<int>(left)) : 0;
    // The packed bytes go right behind the coded zeros, so n must already hold their length, or 0
    // when the row starts with a dot.
    n += packbits(out.data() + n, row.data() + left, static_cast<int>(right - left));
    out.resize(static_cast<size_t>(n));
    out.push_back(0x80);
    return out;
}

// A control byte below 0x80 copies that many bytes plus one, one above 0x80 repeats the next byte
// 257 minus its value times, and 0x80 ends the line. FF 00 thus gives two zeros, and 81 00 gives
// 128, with 00 00 adding one more to reach 129. Decoded lines keep their own lengths and are not
// padded.
TEST(DecodeBandData, Lines) {
    const struct {
        Bytes data;
        std::vector<Bytes> lines;
    } cases[] = {
        {{0x80}, {{}}},
        {{0x00, 0x05, 0x80}, {{0x05}}},
        {{0xFF, 0x00, 0x01, 0xAA, 0xBB, 0x80, 0x80}, {{0x00, 0x00, 0xAA, 0xBB}, {}}},
        {{0x81, 0x00, 0x00, 0x00, 0x80}, {Bytes(129, 0)}},  // LeftPack of 129
    };
    for (const auto &c : cases) {
        const auto band = vexo::streamkit::DecodeBandData(c.data.data(), c.data.size());
        EXPECT_FALSE(band.error);
        EXPECT_EQ(band.lines, c.lines);
    }
}

// The letters the output library selects planes by, against the kit's inks: each ink has its own
// letter and comes back from it, and what is neither answers nothing.
TEST(PlaneLetters, NameTheKitsInks) {
    using vexo::streamkit::InkOfPlaneLetter;
    using vexo::streamkit::PlaneLetterOfInk;
    using vexo::streamkit::PlaneName;
    const struct {
        int ink;
        uint8_t letter;
        const char *name;
    } cases[] = {
        {VEXO_INK_CYAN, 'C', "C"},         {VEXO_INK_MAGENTA, 'M', "M"},         {VEXO_INK_YELLOW, 'Y', "Y"},
        {VEXO_INK_BLACK, 'K', "K"},        {VEXO_INK_CYAN_2, 'C' | 0x80, "C2"},  {VEXO_INK_MAGENTA_2, 'M' | 0x80, "M2"},
        {VEXO_INK_YELLOW_2, 'Y' | 0x80, "Y2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaneLetterOfInk(c.ink), c.letter);
        EXPECT_EQ(InkOfPlaneLetter(c.letter), c.ink);
        EXPECT_EQ(PlaneName(c.letter), c.name);
    }
    for (int ink : {-1, 7, 100}) EXPECT_EQ(PlaneLetterOfInk(ink), 0) << ink;
    // The list mixes int and char values, so its type has to be spelled out. K with the high bit
    // set is refused because there is no second black.
    for (int letter : std::initializer_list<int>{0x00, 'c', 'K' | 0x80, 'L', 0xFF})
        EXPECT_EQ(InkOfPlaneLetter(static_cast<uint8_t>(letter)), -1) << letter;
}

// A cut-sheet page in plane mode 5: a full band, a K-only band, two skipped bands, and a band in
// which M, Y and K are sent empty.
TEST(ParseStream, CutSheetPage) {
    // At 8 rows a band, band 0 covers rows 0 to 7, the K-only band 8 to 15, the skipped ones 16 to
    // 31 and the last 32 to 39. The row numbers in the checks follow from this.
    StreamBuilder s;
    s.PageStart().Header(8);
    s.Select({'C', 'M', 'Y', 'K'});
    Bytes c0 = BlankLines(7);
    c0.insert(c0.end(), {0x01, 0x11, 0x22, 0x80});  // line 7: 11 22
    // With four planes selected the band needs four frames, so the blank M and Y planes are sent
    // as well and k0 below completes it.
    s.Band(c0).Band(BlankLines(8)).Band(BlankLines(8));
    // FD repeats the next byte 257 - 253 = 4 times.
    Bytes k0 = {0xFD, 0xFF, 0x80};  // line 0: FF FF FF FF
    k0.insert(k0.end(), 7, 0x80);
    s.Band(k0);
    s.Select({'K'}).Band(
        Bytes{0x80, 0x00, 0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});  // band 1, line 1: 07
    // Passes over bands 2 and 3, so the next data lands in band 4.
    s.Skip(2);
    s.Select({'C', 'M', 'Y', 'K'});
    Bytes c4 = {0xFF, 0x00, 0x00, 0x09, 0x80};  // line 0: 00 00 09
    c4.insert(c4.end(), 7, 0x80);
    // A frame with no data stands for a whole blank plane, unlike one that holds only some of its
    // lines, which is an error.
    s.Band(c4).Band({}).Band({}).Band({});

    const Stream stream = ParseStream(s.Get());
    ASSERT_TRUE(stream.ok()) << vexo::streamkit::ListStream(stream);
    ASSERT_EQ(stream.pages.size(), 1u);
    const auto &page = stream.pages[0];
    EXPECT_EQ(page.bandHeight, 8);
    EXPECT_EQ(page.bands, 5);
    EXPECT_EQ(page.bandsSent, 3);
    EXPECT_EQ(page.bandsSkipped, 2);
    EXPECT_EQ(page.rows(), 40u);
    ASSERT_EQ(page.planes.size(), 4u);
    EXPECT_EQ(page.planes[0].letter, 'C');
    EXPECT_EQ(page.planes[3].letter, 'K');

    const auto *cyan = page.Find('C');
    const auto *black = page.Find('K');
    ASSERT_TRUE(cyan && black);
    // The widest line sets the plane's width: two bytes at row 7, three at row 32. Row pads
    // shorter lines with zeros, hence 11 22 00 below.
    EXPECT_EQ(cyan->widthBytes, 3u);
    EXPECT_EQ(cyan->height, 40u);
    EXPECT_EQ(cyan->Row(7), (Bytes{0x11, 0x22, 0x00}));
    EXPECT_EQ(cyan->Row(32), (Bytes{0x00, 0x00, 0x09}));
    EXPECT_EQ(cyan->At(9, 0), 0);  // the K-only band leaves cyan blank
    EXPECT_EQ(black->Row(0), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(black->At(9, 0), 0x07);
    EXPECT_EQ(black->At(32, 0), 0);  // sent empty
    EXPECT_EQ(black->At(100, 100), 0);
    EXPECT_EQ(page.Find(kC2), nullptr);

    // The command list: offsets, bands and decoded values.
    ASSERT_EQ(stream.commands.size(), 16u);
    // Commands 0 to 2 open the page, 3 to 7 are the first selection and band, 8 and 9 the K-only
    // band, 10 the skip, and 11 to 15 the last selection and band.
    EXPECT_EQ(stream.commands[0].offset, 0u);
    EXPECT_EQ(stream.commands[2].value, 8);
    EXPECT_EQ(stream.commands[3].planes, (Bytes{'C', 'M', 'Y', 'K'}));
    EXPECT_EQ(stream.commands[9].letter, 'F');
    EXPECT_EQ(stream.commands[9].band, 1);
    EXPECT_EQ(stream.commands[10].value, 2);
    EXPECT_EQ(stream.commands[10].band, 2);
    EXPECT_EQ(stream.commands[12].band, 4);
    EXPECT_EQ(stream.commands[14].value, 0);
    // The frames before the skip take 18 + 9 + 16 + 13 + 13 + 15 + 6 + 15 = 105 bytes, so the
    // offset has three digits behind the five spaces.
    EXPECT_EQ(vexo::streamkit::FormatCommand(stream.commands[10]),
              "     " + std::to_string(stream.commands[10].offset) +
                  "  ESC ( e  len 2     skip 2 bands from band 2");
    // M and Y were selected but got no dots, so they are listed at full height with a width of 0.
    EXPECT_NE(
        vexo::streamkit::ListStream(stream).find("page 1 at 0: band height 8, 5 bands (3 sent, 2 skipped), "
                                                 "C 40 x 3, M 40 x 0, Y 40 x 0, K 40 x 4"),
        std::string::npos);
}

// Random planes encoded as the output library does (blank bands skipped, bands with dots in K
// only sent with the black-only selection) read back as the same rows.
TEST(ParseStream, RandomPagesReassemble) {
    // The fixed seed produces the same pages in every run, so a failing trial can be repeated.
    std::mt19937 rng(9);
    const Bytes letters = {'C', 'M', 'Y', 'K'};
    for (int trial = 0; trial < 20; ++trial) {
        const int bandHeight = trial % 2 ? 16 : 8, bands = 1 + static_cast<int>(rng() % 12);
        const size_t width = 1 + rng() % 300;
        std::vector<std::vector<Bytes>> planes(
            4, std::vector<Bytes>(static_cast<size_t>(bands * bandHeight), Bytes(width, 0)));
        for (auto &plane : planes) {
            for (auto &row : plane) {
                if (rng() % 3 != 0) continue;
                const size_t from = rng() % width, to = from + rng() % (width - from);
                for (size_t x = from; x <= to && x < width; ++x)
                    row[x] = static_cast<uint8_t>(rng() % 4 ? rng() : 0);
            }
        }
        StreamBuilder s;
        s.PageStart().Header(static_cast<uint8_t>(bandHeight));
        // lastSelection is 2 for all four planes, 1 for K alone and 0 before the first selection.
        // lastSentBand stays -1 if the page has no dots, which makes the expected band count 0.
        int pendingSkips = 0, lastSelection = 0, lastSentBand = -1;
        for (int b = 0; b < bands; ++b) {
            std::vector<Bytes> encoded(4);
            bool colour = false, black = false;
            for (int p = 0; p < 4; ++p) {
                bool dots = false;
                for (int l = 0; l < bandHeight; ++l) {
                    const Bytes line = EncodeLine(planes[p][static_cast<size_t>(b * bandHeight + l)]);
                    // A blank row encodes to its line end alone, so more than one byte means dots.
                    dots |= line.size() > 1;
                    encoded[p].insert(encoded[p].end(), line.begin(), line.end());
                }
                if (!dots) encoded[p].clear();
                (p == 3 ? black : colour) |= dots;
            }
            // Blank bands are only counted until one with dots follows; three in a row become a
            // single skip of 3.
            if (!colour && !black) {
                ++pendingSkips;
                continue;
            }
            // The skip has to go out before the data, or the band would land too high on the page.
            if (pendingSkips > 0) s.Skip(pendingSkips);
            pendingSkips = 0;
            const int selection = colour ? 2 : 1;
            // A selection holds until the next one, also across skips, so it is sent only when it
            // changes.
            if (selection != lastSelection) s.Select(colour ? letters : Bytes{'K'});
            lastSelection = selection;
            // Index 3 is K. The number of frames must match the selection, or the band would be
            // left incomplete.
            for (int p = colour ? 0 : 3; p < 4; ++p) s.Band(encoded[p]);
            lastSentBand = b;
        }
        const Stream stream = ParseStream(s.Get());
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_TRUE(stream.ok()) << vexo::streamkit::ListStream(stream);
        ASSERT_EQ(stream.pages.size(), 1u);
        const auto &page = stream.pages[0];
        EXPECT_EQ(page.bands, lastSentBand + 1);  // blank bands at the end are never announced
        for (int p = 0; p < 4; ++p) {
            // A plane that was never selected is absent from the page and counts as zeros. Cells
            // below the last sent band or beyond a plane's widest line must read as 0 too.
            const auto *plane = page.Find(letters[p]);
            for (size_t r = 0; r < planes[p].size(); ++r) {
                for (size_t x = 0; x < width; ++x) {
                    ASSERT_EQ(plane ? plane->At(r, x) : 0, planes[p][r][x]) << "plane " << p << " row " << r;
                }
            }
        }
    }
}

TEST(ParseStream, PageBreaks) {
    // Cut sheets: every page starts with ESC ( b. Banner paper: the later pages of a roll start
    // with the page header alone.
    StreamBuilder cut;
    // The second page sends no selection of its own, so K carries over from the first.
    cut.PageStart().Header(8).Select({'K'}).Band(BlankLines(7)).PageStart().Header(8).Band(BlankLines(8));
    StreamBuilder roll;
    roll.PageStart()
        .Header(8)
        .Select({'K'})
        .Band(BlankLines(8))
        .Header(8)
        .Band(BlankLines(8))
        .Skip(1)
        .Band(BlankLines(8));
    // The roll holds three sent bands and a skipped one, and skipped bands count. Split at page
    // headers it gives pages of 1 and 3 bands; split at ESC ( b alone it is one page of 4.
    const struct {
        const char *name;
        Bytes stream;
        PageBreak pageBreak;
        std::vector<int> bandsPerPage;
        size_t errors;
    } cases[] = {
        {"cut sheets", cut.Get(), PageBreak::AtPageHeader, {1, 1}, 1},  // the first band is one line short
        {"roll, page per header", roll.Get(), PageBreak::AtPageHeader, {1, 3}, 0},
        {"roll, one long page", roll.Get(), PageBreak::AtPageStart, {4}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.pageBreak = c.pageBreak;
        const Stream stream = ParseStream(c.stream, options);
        EXPECT_EQ(stream.errors.size(), c.errors) << vexo::streamkit::ListStream(stream);
        std::vector<int> bands;
        for (const auto &page : stream.pages) bands.push_back(page.bands);
        EXPECT_EQ(bands, c.bandsPerPage);
    }
}

TEST(ParseStream, ErrorsCarryTheirOffset) {
    StreamBuilder head;
    head.PageStart().Header(8);
    const size_t h = head.Size();  // 18: where the next command starts
    // Each case works on its own copy of the head, whose three commands are the minimum the loop
    // below expects to find listed.
    const auto with = [&](const std::function<void(StreamBuilder &)> &more) {
        StreamBuilder s = head;
        more(s);
        return s.Get();
    };
    const struct {
        const char *name;
        Bytes stream;
        size_t offset;
        const char *message;
    } cases[] = {
        {"not a frame", with([](StreamBuilder &s) {
             s.Raw({0x1B, 0x29, 0x46, 0, 0});
         }),
         h, "expected ESC ("},
        {"truncated frame", with([](StreamBuilder &s) {
             s.Raw({0x1B, 0x28, 0x46});
         }),
         h, "truncated"},
        {"parameters past the end", with([](StreamBuilder &s) {
             s.Raw({0x1B, 0x28, 0x46, 9, 0, 0x80});
         }),
         h, "announces 9"},
        {"page start parameter", with([](StreamBuilder &s) { s.Frame('b', {2}); }), h, "01"},
        {"zero band height", with([](StreamBuilder &s) { s.Frame('J', {0}); }), h, "band height"},
        {"unknown plane", with([](StreamBuilder &s) {
             s.Select({'C', 'X'});
         }),
         h + 6, "unknown plane"},
        {"plane twice", with([](StreamBuilder &s) {
             s.Select({'K', 'K'});
         }),
         h + 6, "twice"},
        {"skip of 0", with([](StreamBuilder &s) { s.Skip(0); }), h, "outside 1 to 32767"},
        {"skip of 32768", with([](StreamBuilder &s) { s.Skip(32768); }), h, "outside 1 to 32767"},
        {"data before selection", with([](StreamBuilder &s) { s.Band(BlankLines(8)); }), h,
         "before any colour"},
        {"short band", with([](StreamBuilder &s) { s.Select({'K'}).Band(BlankLines(7)); }), h + 6,
         "holds 7 lines"},
        {"literal past the end", with([](StreamBuilder &s) {
             s.Select({'K'}).Band({0x80, 0x05, 0x01});
         }),
         h + 6 + 5 + 1, "literal run of 6"},
        {"line without end", with([](StreamBuilder &s) {
             s.Select({'K'}).Band({0x80, 0xFE, 0x01});
         }),
         h + 6 + 5 + 3, "ends inside a line"},
        {"selection inside a band", with([](StreamBuilder &s) {
             s.Select({'C', 'K'}).Band(BlankLines(8)).Select({'K'});
         }),
         h + 7 + 13, "inside a band"},
        {"stream ends inside a band", with([](StreamBuilder &s) {
             s.Select({'C', 'K'}).Band(BlankLines(8));
         }),
         h + 7 + 13, "ends inside a band"},
        {"unknown command", with([](StreamBuilder &s) {
             s.Frame('Z', {1, 2});
         }),
         h, "unknown command ESC ( Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Stream stream = ParseStream(c.stream);
        ASSERT_FALSE(stream.ok());
        bool found = false;
        for (const auto &e : stream.errors) {
            // A fault may bring further errors with it, so one error with both the right offset
            // and the right text is enough.
            found |= e.offset == c.offset && e.message.find(c.message) != std::string::npos;
        }
        EXPECT_TRUE(found) << vexo::streamkit::ListStream(stream);
        EXPECT_GE(stream.commands.size(), 3u) << "the frames before the fault are listed";
    }
}

// Checks go on after a bad band: the frames after it are still read and placed.
TEST(ParseStream, ParsingGoesOnAfterABadBand) {
    Bytes good = {0x00, 0x42};
    // The first of the eight line ends closes the line with 0x42, which leaves seven blank lines.
    good.insert(good.end(), 8, 0x80);
    StreamBuilder s;
    // The first band has 3 lines of 8 but still takes up band 0, so the good one is band 1 and its
    // first line is row 8.
    s.PageStart().Header(8).Select({'K'}).Band(BlankLines(3)).Band(good);
    const Stream stream = ParseStream(s.Get());
    EXPECT_EQ(stream.errors.size(), 1u);
    EXPECT_EQ(stream.commands.size(), 6u);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_EQ(stream.pages[0].Find('K')->At(8, 0), 0x42);
}

// A band of lines of `width` bytes of 0x55, `lines` of them.
Bytes WideLines(int lines, int width) {
    Bytes band;
    for (int l = 0; l < lines; ++l) {
        for (int left = width; left > 0; left -= 128) {
            // A repeat run covers at most 128 bytes: a width of 300 splits into 128, 128 and 44,
            // with control bytes 0x81, 0x81 and 0xD5. A run of 1 gives 256, which the cast turns
            // into 0x00, a literal run of one byte, so it decodes correctly too.
            const int run = std::min(left, 128);
            band.insert(band.end(), {static_cast<uint8_t>(257 - run), 0x55});
        }
        band.push_back(0x80);
    }
    return band;
}

// Long blank gaps cost nothing: only bands that carry lines are held, and rows are found in them.
TEST(ParseStream, PagesOfLongSkipsHoldOnlyTheirBands) {
    StreamBuilder s;
    s.PageStart().Header(255).Select({'K'});
    // 32767 is the most one skip accepts, so the gap of 131068 bands takes four frames.
    for (int i = 0; i < 4; ++i) s.Skip(32767);
    s.Band(WideLines(255, 512));
    const Stream stream = ParseStream(s.Get());
    ASSERT_TRUE(stream.ok()) << vexo::streamkit::ListStream(stream);
    // The stream is 18 + 6 + 4 * 7 + 2300 = 2352 bytes long: a 512-byte line packs into four runs
    // and an end, 9 bytes, and 255 such lines plus the frame header make 2300.
    ASSERT_LT(s.Size(), 2400u);
    const auto &page = stream.pages.at(0);
    // That is 33422340 blank rows; stored at 512 bytes each they would take about 17 GB.
    const size_t first = size_t{4} * 32767 * 255;
    EXPECT_EQ(page.rows(), first + 255);
    const auto *black = page.Find('K');
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->height, first + 255);
    ASSERT_EQ(black->bands.size(), 1u);
    EXPECT_EQ(black->bands[0].data.size(), 255u * 512);
    EXPECT_EQ(black->FirstRow(), first);
    EXPECT_EQ(black->EndRow(), first + 255);
    EXPECT_EQ(black->Line(first - 1).size, 0u);
    EXPECT_EQ(black->Line(first).size, 512u);
    EXPECT_EQ(black->At(first + 254, 511), 0x55);
    EXPECT_EQ(black->At(first + 255, 0), 0);
    EXPECT_EQ(black->At(0, 0), 0);
}

TEST(ParseStream, RefusesToDecodeBeyondTheLimit) {
    StreamBuilder s;
    s.PageStart().Header(8).Select({'K'});
    for (int band = 0; band < 4; ++band) s.Band(WideLines(8, 300));
    Options options;
    // This comes to 7296, which three bands reach exactly and must still be allowed. The fourth
    // goes over and is listed as a command, but its data is not kept.
    options.decodedLimit = 3 * 8 * (300 + 4);  // three bands' lines and their ends
    const Stream stream = ParseStream(s.Get(), options);
    ASSERT_EQ(stream.errors.size(), 1u);
    EXPECT_NE(stream.errors[0].message.find("decodes to more than 7296 bytes of raster"), std::string::npos)
        << stream.errors[0].message;
    EXPECT_EQ(stream.errors[0].offset, stream.commands.back().offset);
    EXPECT_EQ(stream.pages.at(0).Find('K')->bands.size(), 3u);
    EXPECT_TRUE(ParseStream(s.Get()).ok());
}

TEST(AppendOutputList, ItemsInOrderWithLargeCounts) {
    Bytes big(40000, 0x5A), small = {1, 2, 3};
    // The count is a signed 16-bit field, so 40000 is stored as -25536 and has to be taken as
    // unsigned to give the item its full length.
    QxOutputItem items[2] = {{small.data(), 3}, {big.data(), static_cast<int16_t>(40000 - 65536)}};
    QxOutputList list{2, nullptr, items};
    // A byte already present shows that the items are appended behind it, which gives the total of
    // 1 + 3 + 40000.
    Bytes stream = {9};
    vexo::streamkit::AppendOutputList(list, stream);
    ASSERT_EQ(stream.size(), 1u + 3u + 40000u);
    EXPECT_EQ(stream[1], 1);
    EXPECT_EQ(stream.back(), 0x5A);
}

}  // namespace
