// Image readers (PNG through libpng, PNM and PAM by hand), a row at a time from any byte source,
// and the PNG writer.
#include "image_io.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "output_file.h"

namespace vexo::tools {

namespace {

// Decodes PNG, PNM and PAM pictures into rows of 8-bit RGB and writes grey or RGB PNG files. A
// ByteSource supplies bytes from a file, standard input or memory; OpenImage peeks at the first
// ones, chooses the reader and lets it take the header, and ReadRow then delivers the rows from
// top to bottom. Writing goes through Begin, one WriteRow per row, and Finish. Errors inside
// libpng jump back to a small wrapper that returns false, and the caller turns that into an
// ImageError carrying the file's name.
[[noreturn]] void Fail(const std::string &name, const std::string &what) {
    throw ImageError(name + ": " + what);
}

// Takes 64-bit values so that sizes straight from a header can be checked before they are narrowed
// to int. The sides are tested before the product, so the multiplication works on bounded numbers.
void CheckSize(const std::string &name, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) Fail(name, "image has no pixels");
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        Fail(name, "image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
}

// Composites one channel value over white paper.
inline uint8_t OverWhite(unsigned value, unsigned alpha) {
    // The 127 rounds to the nearest value. Value 100 at alpha 128 gives (12800 + 32385 + 127) /
    // 255 = 177; alpha 0 gives white and alpha 255 the value itself.
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// ---- Byte sources ----------------------------------------------------------------------------

}  // namespace

// Closes only a descriptor that Open obtained itself; standard input belongs to the process and
// stays open.
ByteSource::~ByteSource() {
    if (ownsFd_ && fd_ >= 0) close(fd_);
}

// Reports failure through its result and *error, whereas later read errors are thrown as
// ImageError. The path "-" stands for standard input.
bool ByteSource::Open(const std::string &path, std::string *error) {
    if (path == "-") {
        name_ = "standard input";
        fd_ = STDIN_FILENO;
    } else {
        name_ = path;
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        // Set before the folder check, so that the destructor also closes the descriptor when that
        // check makes Open fail.
        ownsFd_ = true;
        struct stat st {};
        // Opening a folder for reading succeeds on POSIX systems and only the read fails, so it is
        // caught here with a clearer message.
        if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            *error = "cannot read " + path + ": it is a folder";
            return false;
        }
    }
    constexpr size_t kBufferBytes = 64 * 1024;
    buffer_.resize(kBufferBytes);
    return true;
}

// Keeps a pointer to the caller's bytes and makes no copy: they must stay in place for as long as
// this source is read. All of them count as buffered from the start, so Fill has nothing to fetch.
void ByteSource::FromMemory(const uint8_t *data, size_t size, const std::string &name) {
    name_ = name;
    static const uint8_t kNothing = 0;
    memory_ = size > 0 ? data : &kNothing;  // never null: a null pointer means a file
    memorySize_ = size;
    begin_ = 0;
    end_ = size;
}

// Makes at least `want` bytes available in one piece from begin_. False means the input ended
// first; whatever did arrive stays buffered and can still be read. The request must not exceed the
// buffer's size, since the buffer never grows.
bool ByteSource::Fill(size_t want) {
    if (end_ - begin_ >= want) return true;
    if (memory_ != nullptr || fd_ < 0) return false;
    if (begin_ > 0) {
        // Moves the unread bytes to the front to make room behind them. With begin_ at 65530, end_
        // at 65536 and 8 bytes wanted, the 6 left over go to the start and reading goes on behind
        // them.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < want) {
        const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        // A signal can interrupt the read before any byte has arrived; that is no error, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(name_, std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) return false;
        end_ += static_cast<size_t>(n);
    }
    return true;
}

// Gathers bytes across several reads, so a result smaller than `size` means the input has ended.
// Pipes, which deliver small pieces, need no special care from the callers.
size_t ByteSource::Read(void *out, size_t size) {
    auto *to = static_cast<uint8_t *>(out);
    // Can be taken once before the loop: Fill moves bytes within the buffer but never reallocates
    // it.
    const uint8_t *from = memory_ != nullptr ? memory_ : buffer_.data();
    size_t got = 0;
    while (got < size) {
        if (begin_ == end_) {
            if (memory_ != nullptr || fd_ < 0) break;
            // Only reached with an empty buffer, so bytes can't overtake buffered ones. With 10
            // bytes buffered and 100000 asked for, those 10 are copied first and the remaining
            // 99990 exceed the 65536 of the buffer, so they are read directly.
            if (size - got >= buffer_.size()) {  // a large read goes straight into the caller's room
                const ssize_t n = read(fd_, to + got, size - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) Fail(name_, std::string("cannot read: ") + std::strerror(errno));
                if (n == 0) break;
                got += static_cast<size_t>(n);
                continue;
            }
            // Asks for a single byte so that whatever one read delivers is used at once, without
            // waiting for a full buffer.
            if (!Fill(1)) break;
        }
        const size_t n = std::min(end_ - begin_, size - got);
        std::memcpy(to + got, from + begin_, n);
        begin_ += n;
        got += n;
    }
    return got;
}

// Returns the next byte as 0 to 255 without consuming it, or -1 at the end of the input, so that
// the end can't be confused with a byte of 255.
int ByteSource::Peek() {
    if (!Fill(1)) return -1;
    return (memory_ != nullptr ? memory_ : buffer_.data())[begin_];
}

size_t ByteSource::Peek(uint8_t *out, size_t size) {
    size = std::min(size, kPeekRoom);
    // The result isn't needed: a short input leaves fewer bytes buffered, and the count below
    // reports that to the caller.
    Fill(size);
    const size_t n = std::min(size, end_ - begin_);
    if (n > 0) std::memcpy(out, (memory_ != nullptr ? memory_ : buffer_.data()) + begin_, n);
    return n;
}

void ByteSource::ReadRest(std::vector<uint8_t> *bytes) {
    uint8_t chunk[64 * 1024];
    for (size_t n; (n = Read(chunk, sizeof chunk)) > 0;) bytes->insert(bytes->end(), chunk, chunk + n);
}

namespace {

// ---- PNG --------------------------------------------------------------------------------------

// Where libpng's errors go: the message is kept and control jumps back to the caller's setjmp.
struct PngFailure {
    char message[256];
    jmp_buf jump;
};

// Must not return, because libpng relies on its error handler leaving the call. The text is copied
// before the jump, since it may live in a stack frame that the jump abandons.
void PngError(png_structp png, png_const_charp message) {
    auto *failure = static_cast<PngFailure *>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    longjmp(failure->jump, 1);
}

// Warnings are dropped, so an oddity that libpng can get over neither stops the decoding nor
// prints anything.
void PngWarning(png_structp, png_const_charp) {}

struct PngReadState : PngFailure {
    ByteSource *source = nullptr;
    // Holds the text of a failed read, so that it outlives the exception it came from.
    char readError[256];
};

// libpng's read callback: a failed read becomes libpng's error (no exception crosses libpng).
void PngRead(png_structp png, png_bytep data, png_size_t length) {
    auto *state = static_cast<PngReadState *>(png_get_io_ptr(png));
    size_t got = 0;
    state->readError[0] = '\0';
    try {
        got = state->source->Read(data, length);
    } catch (const ImageError &e) {
        std::snprintf(state->readError, sizeof state->readError, "%s", e.what());
    }
    // Raised outside the catch block, so the jump doesn't leave a handler whose exception is still
    // alive. A read error takes precedence over the message about a truncated file.
    if (state->readError[0] != '\0') png_error(png, state->readError);
    if (got < length) png_error(png, "truncated file");
}

// The pixel data a PNG's header calls for cannot be smaller than its IDAT chunks allow: deflate
// packs at most 1032 bytes into one. An interlaced file is decoded whole, so that is checked
// before anything is allocated for it. Returns the IDAT bytes found.
constexpr uint64_t kDeflateBestRatio = 1032;

uint64_t IdatBytes(const std::vector<uint8_t> &bytes) {
    uint64_t total = 0;
    // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data: length, type
    // and checksum, 4 each. A header chunk with 13 bytes of data at position 8 is thus followed by
    // the next chunk at 33.
    for (size_t pos = 8; bytes.size() >= pos + 12;) {
        const uint32_t length = static_cast<uint32_t>(bytes[pos]) << 24 | bytes[pos + 1] << 16 |
                                bytes[pos + 2] << 8 | bytes[pos + 3];
        if (std::memcmp(&bytes[pos + 4], "IDAT", 4) == 0) total += length;
        // The loop condition guarantees 12 bytes from pos on, so the subtraction can't wrap.
        // Stopping here keeps pos inside the file when a chunk claims more than is left.
        if (bytes.size() - pos - 12 < length) break;
        pos += 12 + static_cast<size_t>(length);
    }
    return total;
}

// Reads a progressive PNG a row at a time as it arrives; an interlaced one is taken whole into
// memory first (its passes fill every row in turn). libpng reports errors by longjmp: every call
// into it runs in a frame of its own that holds nothing with a destructor.
class PngReader : public ImageReader {
  public:
    explicit PngReader(ByteSource &source) : source_(&source) {}
    ~PngReader() override {
        if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    }

    // Must be called once before ReadRow: it reads the header, fixes the size and prepares the row
    // memory, and for an interlaced file it decodes the whole picture.
    void Open() {
        uint8_t head[29];
        // The interlace method is the last header field: 8 bytes of signature, 8 of chunk length
        // and type, then 12 bytes of other fields put it at index 28. A file too short for that
        // takes the streaming path, where libpng reports it.
        const bool interlaced = source_->Peek(head, sizeof head) == sizeof head && head[28] != 0;
        if (interlaced) {
            source_->ReadRest(&whole_);
            memory_.FromMemory(whole_.data(), whole_.size(), source_->name());
            state_.source = &memory_;
            idat_ = IdatBytes(whole_);
        } else {
            state_.source = source_;
        }
        if (!Start(interlaced)) Failed();
        if (passes_ > 1) {
            rgba_.resize(static_cast<size_t>(width_) * height_ * 4);
            rows_.resize(static_cast<size_t>(height_));
            // The row pointers lead into rgba_, which therefore must not be resized from here on.
            for (int y = 0; y < height_; ++y) rows_[y] = rgba_.data() + static_cast<size_t>(y) * width_ * 4;
            if (!AllPasses()) Failed();
            // The compressed bytes are no longer needed: AllPasses has read to the end of the
            // file, and ReadRow serves interlaced pictures from rgba_ alone.
            whole_ = {};
        } else {
            rgba_.resize(static_cast<size_t>(width_) * 4);
        }
    }

    void ReadRow(uint8_t *rgb) override {
        if (row_ >= height_) Fail(source_->name(), "more rows asked for than the image has");
        const uint8_t *from = rgba_.data();
        if (passes_ > 1) {
            // Streaming has only one row in memory. After the last row the rest of the file is
            // read too, so a file cut off behind its pixels still fails instead of passing as
            // complete.
            from = rows_[row_];
        } else if (!Row(rgba_.data()) || (row_ + 1 == height_ && !End())) {
            Failed();
        }
        ++row_;
        // Start has libpng turn each pixel into four bytes, RGB and alpha, so one formula covers
        // all PNG colour types; opaque pixels come through unchanged.
        for (int x = 0; x < width_; ++x)
            for (int c = 0; c < 3; ++c) rgb[x * 3 + c] = OverWhite(from[x * 4 + c], from[x * 4 + 3]);
    }

  private:
    bool Start(bool interlaced) {
        // An empty message later tells Failed that libpng gave no error of its own, which happens
        // when one of its structures couldn't be created.
        state_.message[0] = '\0';
        // The cast matters because libpng stores a void pointer, and PngError turns it back into a
        // PngFailure. PngRead gets the full PngReadState through a separate pointer.
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, static_cast<PngFailure *>(&state_), PngError,
                                      PngWarning);
        if (png_ == nullptr) return false;
        info_ = png_create_info_struct(png_);
        // The jump target has to be set before the calls below, each of which may raise an error.
        // It is valid only while this function runs, which is why Row, AllPasses and End each set
        // their own.
        if (info_ == nullptr || setjmp(state_.jump) != 0) return false;
        png_set_read_fn(png_, &state_, PngRead);
        png_set_user_limits(png_, kMaxImageSide, kMaxImageSide);
        png_read_info(png_, info_);
        const png_uint_32 width = png_get_image_width(png_, info_),
                          height = png_get_image_height(png_, info_);
        if (static_cast<int64_t>(width) * height > kMaxImagePixels) png_error(png_, "image is too large");
        // Size of the unpacked data in the file's own pixel format, with one filter byte per row;
        // it has to be taken before the conversions below change the row size. For 1000 x 1000
        // pixels of 8-bit RGBA it is 4001 * 1000 = 4001000 bytes, which needs at least 3877 bytes
        // of IDAT data.
        const uint64_t rawBytes = static_cast<uint64_t>(png_get_rowbytes(png_, info_) + 1) * height;
        if (interlaced && idat_ * kDeflateBestRatio < rawBytes) {
            char why[sizeof state_.message];
            std::snprintf(why, sizeof why,
                          "truncated file: %lu x %lu pixels need at least %llu bytes of image data, the file "
                          "holds %llu",
                          static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                          static_cast<unsigned long long>(rawBytes / kDeflateBestRatio),
                          static_cast<unsigned long long>(idat_));
            png_error(png_, why);
        }
        // These conversions bring palettes, low bit depths, 16-bit samples and grey to 8-bit RGB,
        // keep transparency as alpha, and add an opaque alpha where there is none.
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        png_set_add_alpha(png_, 0xff, PNG_FILLER_AFTER);
        // Returns 1 for a progressive file and more for an interlaced one; the rest of the class
        // uses that to choose between one row and the whole picture in memory.
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        // The row buffers are sized at four bytes per pixel, so any other layout would make libpng
        // write past them.
        if (png_get_rowbytes(png_, info_) != static_cast<size_t>(width) * 4)
            png_error(png_, "unexpected row layout");
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        return true;
    }
    bool Row(uint8_t *rgba) {
        if (setjmp(state_.jump) != 0) return false;
        png_read_row(png_, rgba, nullptr);
        return true;
    }
    bool AllPasses() {
        if (setjmp(state_.jump) != 0) return false;
        png_read_image(png_, rows_.data());
        png_read_end(png_, nullptr);
        return true;
    }
    bool End() {
        if (setjmp(state_.jump) != 0) return false;
        png_read_end(png_, nullptr);
        return true;
    }
    // Prefixes the name of the original source, not of the in-memory copy, and falls back to a
    // lack of memory when libpng left no message.
    [[noreturn]] void Failed() {
        Fail(source_->name(),
             std::string("bad PNG file: ") + (state_.message[0] ? state_.message : "out of memory"));
    }

    ByteSource *source_;
    ByteSource memory_;           // an interlaced file, read whole
    std::vector<uint8_t> whole_;  // its bytes
    uint64_t idat_ = 0;
    PngReadState state_{};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int passes_ = 1;
    int row_ = 0;
    std::vector<uint8_t> rgba_;    // one row, or the whole interlaced image
    std::vector<png_bytep> rows_;  // the whole image's rows
};

// ---- PNM and PAM ------------------------------------------------------------------------------

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text parts of a PNM or PAM file (header fields, ASCII samples), read from the source a byte
// at a time; the binary raster is read in rows.
class HeaderReader {
  public:
    explicit HeaderReader(ByteSource &source) : source_(source) {}

    // Skips whitespace and comments, then reads a decimal number.
    int64_t Number(const char *what) {
        // Comments may stand between any two header fields, so they are skipped before each
        // number.
        SkipSpace();
        if (!IsDigit(source_.Peek())) Fail(source_.name(), std::string("bad PNM header: no ") + what);
        int64_t value = 0;
        while (IsDigit(source_.Peek())) {
            value = value * 10 + (Take() - '0');
            // Checked after each digit, so a long run of digits is refused long before the 64-bit
            // value could overflow. Narrower limits are left to CheckSize and CheckMaxval.
            if (value > (int64_t{1} << 31))
                Fail(source_.name(), std::string("bad PNM header: ") + what + " out of range");
        }
        return value;
    }
    // Reads a word made of anything but whitespace.
    std::string Word() {
        SkipSpace();
        std::string word;
        // The limit of 256 characters keeps a file without whitespace from being collected into
        // memory as one word.
        while (source_.Peek() >= 0 && !IsSpace(source_.Peek()) && word.size() < 256)
            word.push_back(static_cast<char>(Take()));
        return word;
    }
    // Consumes the single whitespace byte that separates a binary header from its raster.
    void EndOfHeader() {
        // Exactly one byte is taken. The raster may itself begin with bytes that look like
        // whitespace, and skipping those would shift the picture.
        if (!IsSpace(source_.Peek())) Fail(source_.name(), "bad PNM header: no space before the pixels");
        Take();
    }
    void SkipLine() {
        for (int c; (c = Take()) >= 0 && c != '\n';) {
        }
    }
    // Next non-space character of an ASCII raster ('0'/'1' of P1 may run together).
    int AsciiBit() {
        SkipSpace();
        const int c = Take();
        // Keeps two failures apart: -1 means the data ended, -2 means a character other than 0 or
        // 1, so BitmapRow can give each its own message.
        return c < 0 ? -1 : c == '0' ? 0 : c == '1' ? 1 : -2;
    }
    bool AtEnd() {
        SkipSpace();
        return source_.Peek() < 0;
    }
    // Treats a comment like whitespace, from # to the end of its line, and leaves the first other
    // byte unread for the caller.
    void SkipSpace() {
        for (int c; (c = source_.Peek()) >= 0;) {
            if (c == '#') {
                SkipLine();
            } else if (IsSpace(c)) {
                Take();
            } else {
                break;
            }
        }
    }

  private:
    int Take() {
        uint8_t c;
        return source_.Read(&c, 1) == 1 ? c : -1;
    }
    ByteSource &source_;
};

void CheckMaxval(const std::string &name, int64_t maxval) {
    if (maxval < 1 || maxval > 65535) Fail(name, "bad PNM header: maximum value must be 1 to 65535");
}

// Reads PNM and PAM rasters a row at a time. Samples become 8-bit first (as they are at a maximum
// value of 255, else through a table made once per image), then RGB over white.
class PnmReader : public ImageReader {
  public:
    PnmReader(ByteSource &source, char kind) : source_(source), header_(source), kind_(kind) {}

    // Must run before ReadRow. It consumes the two magic bytes, reads the header and works out the
    // row size, leaving the source at the first byte of the raster.
    void Open() {
        uint8_t magic[2];
        source_.Read(magic, 2);
        int64_t width = -1, height = -1;
        if (kind_ == '7') {
            ReadPamHeader(&width, &height);
        } else {
            width = header_.Number("width");
            height = header_.Number("height");
            CheckSize(source_.name(), width, height);
            depth_ = (kind_ == '3' || kind_ == '6') ? 3 : 1;
            // Bitmaps have no maximum value in their header, so nothing may be read for them here;
            // the number that follows would be taken from the pixels.
            maxval_ = (kind_ == '1' || kind_ == '4') ? 1 : header_.Number("maximum value");
            CheckMaxval(source_.name(), maxval_);
            // Only binary rasters start after a single separator. In the ASCII kinds whitespace
            // may be of any length and is skipped with each sample.
            if (kind_ >= '4') header_.EndOfHeader();
        }
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        sampleBytes_ = maxval_ > 255 ? 2 : 1;
        const size_t samples = static_cast<size_t>(width_) * depth_;
        // Packed bitmaps round each row up to whole bytes: 10 pixels take 2. Other kinds count
        // samples: 100 RGB pixels with a maximum above 255 take 100 * 3 * 2 = 600 bytes.
        rowBytes_ = kind_ == '4' ? (static_cast<size_t>(width_) + 7) / 8 : samples * sampleBytes_;
        raw_.resize(rowBytes_);
        // ASCII kinds need this branch even at a maximum of 255, because AsciiSamples writes into
        // scaled_, which gets its size here.
        if (maxval_ != 255 || sampleBytes_ != 1 || kind_ <= '3') {  // ASCII samples are scaled too
            scale_.resize(static_cast<size_t>(maxval_) + 1);
            // Adding half the maximum rounds to the nearest step: with a maximum of 100, sample 50
            // becomes (12750 + 50) / 100 = 128. The full value maps to 255.
            for (int64_t v = 0; v <= maxval_; ++v)
                scale_[v] = static_cast<uint8_t>((v * 255 + maxval_ / 2) / maxval_);
            scaled_.resize(samples);
        }
    }

    void ReadRow(uint8_t *rgb) override {
        if (row_ >= height_) Fail(source_.name(), "more rows asked for than the image has");
        if (kind_ == '1' || kind_ == '4') {
            BitmapRow(rgb);
        } else if (kind_ >= '5' && depth_ == 3 && scale_.empty()) {  // 8-bit RGB as it comes
            const size_t got = source_.Read(rgb, rowBytes_);
            if (got < rowBytes_) Truncated(got);
        } else {
            ToRgb(kind_ <= '3' ? AsciiSamples() : BinarySamples(), rgb);
        }
        ++row_;
    }

  private:
    // Accepts the fields in any order until ENDHDR; if one is repeated, the later value counts.
    void ReadPamHeader(int64_t *width, int64_t *height) {
        // Number never returns a negative value, so -1 marks a field that hasn't been given. A
        // zero passes that test and is refused by the range checks further down.
        int64_t depth = -1, maxval = -1;
        for (;;) {
            const std::string key = header_.Word();
            if (key.empty()) Fail(source_.name(), "bad PAM header: no ENDHDR");
            if (key == "ENDHDR") break;
            if (key == "WIDTH") {
                *width = header_.Number("WIDTH");
            } else if (key == "HEIGHT") {
                *height = header_.Number("HEIGHT");
            } else if (key == "DEPTH") {
                depth = header_.Number("DEPTH");
            } else if (key == "MAXVAL") {
                maxval = header_.Number("MAXVAL");
            } else if (key == "TUPLTYPE") {
                // The tuple type is skipped unused: DEPTH alone decides how the samples are read.
                header_.Word();
                header_.SkipLine();
            } else {
                Fail(source_.name(), "bad PAM header: unknown field " + key);
            }
        }
        // Takes the line break behind ENDHDR, so the next byte read belongs to the raster.
        header_.SkipLine();
        if (*width < 0 || *height < 0 || depth < 0 || maxval < 0)
            Fail(source_.name(), "bad PAM header: WIDTH, HEIGHT, DEPTH and MAXVAL are all needed");
        CheckSize(source_.name(), *width, *height);
        CheckMaxval(source_.name(), maxval);
        if (depth < 1 || depth > 4)
            Fail(source_.name(), "unsupported PAM depth " + std::to_string(depth) + " (1 to 4 supported)");
        depth_ = static_cast<int>(depth);
        maxval_ = maxval;
    }

    [[noreturn]] void Truncated(size_t got) {
        // row_ counts the finished rows and `got` adds the partial one. With 10 rows of 30 bytes,
        // an end after 12 bytes of the fifth row is reported as 300 expected, 132 found.
        const uint64_t expected = static_cast<uint64_t>(rowBytes_) * height_;
        Fail(source_.name(), "truncated pixel data (" + std::to_string(expected) + " bytes expected, " +
                                 std::to_string(static_cast<uint64_t>(rowBytes_) * row_ + got) + " found)");
    }

    void BitmapRow(uint8_t *rgb) {
        if (kind_ == '4') {
            const size_t got = source_.Read(raw_.data(), rowBytes_);
            if (got < rowBytes_) Truncated(got);
            for (int x = 0; x < width_; ++x) {
                // The leftmost pixel is the high bit, and a set bit means black. Pixel 10 is in
                // byte 1, shifted right by 7 - 2 = 5.
                const bool black = (raw_[x >> 3] >> (7 - (x & 7))) & 1;
                std::memset(rgb + x * 3, black ? 0 : 255, 3);
            }
            return;
        }
        for (int x = 0; x < width_; ++x) {
            const int bit = header_.AsciiBit();
            if (bit == -1) Fail(source_.name(), "truncated pixel data");
            if (bit < 0) Fail(source_.name(), "bad pixel data: expected 0 or 1");
            std::memset(rgb + x * 3, bit ? 0 : 255, 3);
        }
    }

    // The row's samples at 8 bits.
    const uint8_t *BinarySamples() {
        const size_t got = source_.Read(raw_.data(), rowBytes_);
        if (got < rowBytes_) Truncated(got);
        // Without a table the bytes are already final, and the check against the maximum is
        // unnecessary because a byte can't exceed 255.
        if (scale_.empty()) return raw_.data();
        const size_t samples = scaled_.size();
        for (size_t i = 0; i < samples; ++i) {
            // Two-byte samples have the high byte first: bytes 1 and 2 make 258.
            const unsigned v = sampleBytes_ == 2 ? (raw_[2 * i] << 8 | raw_[2 * i + 1]) : raw_[i];
            // Has to come before the lookup, since the table has only maxval_ + 1 entries.
            if (v > maxval_) Fail(source_.name(), "sample value above the maximum value");
            scaled_[i] = scale_[v];
        }
        return scaled_.data();
    }
    const uint8_t *AsciiSamples() {
        for (uint8_t &sample : scaled_) {
            // Checked first so that missing samples are reported as truncated data; Number would
            // complain about a missing number instead.
            if (header_.AtEnd()) Fail(source_.name(), "truncated pixel data");
            const int64_t v = header_.Number("sample");
            if (v > maxval_) Fail(source_.name(), "sample value above the maximum value");
            sample = scale_[static_cast<size_t>(v)];
        }
        return scaled_.data();
    }
    // 8-bit samples of `depth_` per pixel (grey, grey and alpha, RGB, RGB and alpha) to RGB.
    void ToRgb(const uint8_t *s, uint8_t *rgb) const {
        const int n = width_;
        switch (depth_) {
            case 1:
                for (int x = 0; x < n; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = s[x];
                break;
            case 2:
                for (int x = 0; x < n; ++x)
                    rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = OverWhite(s[2 * x], s[2 * x + 1]);
                break;
            case 3:
                std::memcpy(rgb, s, static_cast<size_t>(n) * 3);
                break;
            default:
                for (int x = 0; x < n; ++x)
                    for (int c = 0; c < 3; ++c) rgb[3 * x + c] = OverWhite(s[4 * x + c], s[4 * x + 3]);
        }
    }

    ByteSource &source_;
    HeaderReader header_;
    char kind_;
    int depth_ = 1;       // samples per pixel: 1 grey, 2 grey+alpha, 3 RGB, 4 RGB+alpha
    int64_t maxval_ = 1;  // 1 to 65535
    int sampleBytes_ = 1;
    size_t rowBytes_ = 0;
    int row_ = 0;
    std::vector<uint8_t> raw_;     // a row as the file has it
    std::vector<uint8_t> scale_;   // sample value to 8 bits; empty at 8 bits with a maximum of 255
    std::vector<uint8_t> scaled_;  // a row's samples at 8 bits
};

RgbImage ReadWhole(ByteSource &source) {
    const std::unique_ptr<ImageReader> reader = OpenImage(source);
    RgbImage image;
    image.width = reader->width();
    image.height = reader->height();
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        image.rgb.resize(rowBytes * (y + 1));  // the image grows only as rows arrive
        // The row address is taken after the resize, which may have moved the pixels.
        reader->ReadRow(image.Row(y));
    }
    return image;
}

// ---- PNG writer -------------------------------------------------------------------------------

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto *writer = static_cast<PngWriter *>(png_get_io_ptr(png));
    // Send returns before the error is raised, so the jump crosses no frame that still has objects
    // to destroy. The actual reason waits in writeError_ for Failed to report.
    if (!writer->Send(data, length)) png_error(png, "write failed");
}

void PngFlush(png_structp) {}

}  // namespace

// libpng reports errors by longjmp: every call into it runs in a frame of its own that holds
// nothing with a destructor.
struct PngWriter::State : PngFailure {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// The parentheses zero the state, so the message starts empty and both libpng pointers start as
// null.
PngWriter::PngWriter() : state_(new State()) {}

PngWriter::~PngWriter() {
    if (state_->png != nullptr) png_destroy_write_struct(&state_->png, &state_->info);
}

bool PngWriter::Send(const uint8_t *data, size_t length) {
    return file_.Write(data, length, &writeError_);
}

// Checks the size and channel count before opening the output, so unusable arguments don't touch
// the file. After it, exactly `height` calls of WriteRow must follow.
void PngWriter::Begin(const std::string &path, int width, int height, int channels, int level) {
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) Fail(path, "nothing to write");
    path_ = path;
    width_ = width;
    height_ = height;
    channels_ = channels;
    std::string error;
    if (!file_.Open(path, &error)) throw ImageError(error);
    if (!Start(level)) Failed();
}

bool PngWriter::Start(int level) {
    State *s = state_.get();
    s->png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngFailure *>(s), PngError, PngWarning);
    if (s->png == nullptr) return false;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr || setjmp(s->jump) != 0) return false;
    // Hands this object to the write callback, so the writer must stay at the same address until
    // the file is finished.
    png_set_write_fn(s->png, this, PngWrite, PngFlush);
    // Halftoned pages are large and noisy: one cheap filter and a low level make them small
    // enough, several times faster than trying every filter on every row.
    png_set_compression_level(s->png, level);
    png_set_filter(s->png, 0, PNG_FILTER_SUB);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 channels_ == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s->png, s->info);
    return true;
}

bool PngWriter::Row(const uint8_t *row) {
    State *s = state_.get();
    if (setjmp(s->jump) != 0) return false;
    png_write_row(s->png, const_cast<png_bytep>(row));
    return true;
}

bool PngWriter::End() {
    State *s = state_.get();
    if (setjmp(s->jump) != 0) return false;
    png_write_end(s->png, s->info);
    return true;
}

// Counts the rows so that Finish can tell whether the picture is complete; the count goes up only
// after a successful write.
void PngWriter::WriteRow(const uint8_t *row) {
    if (rowsWritten_ >= height_) Fail(path_, "more rows than the image has");
    if (!Row(row)) Failed();
    ++rowsWritten_;
}

// The output is committed here and nowhere else, after libpng has written its closing chunk; a
// picture with missing rows is refused before that.
void PngWriter::Finish() {
    if (rowsWritten_ != height_) Fail(path_, "image ended before its last row");
    if (!End()) Failed();
    std::string error;
    if (!file_.Commit(&error)) throw ImageError(error);
}

// Discards the output first, because both ways on throw. A failed write is reported with the
// file's own reason, since libpng's message would only say that the write failed.
void PngWriter::Failed() {
    file_.Discard();
    if (!writeError_.empty()) throw ImageError(writeError_);
    Fail(path_,
         std::string("cannot encode PNG: ") + (state_->message[0] ? state_->message : "out of memory"));
}

// Only peeks, so the source can still be read from its first byte afterwards. PNG needs the full
// 8-byte signature; for PNM and PAM two bytes, P and a digit from 1 to 7, are enough.
bool LooksLikeImage(ByteSource &source) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t head[8];
    const size_t n = source.Peek(head, sizeof head);
    return (n == 8 && std::memcmp(head, kPngSignature, 8) == 0) ||
           (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7');
}

// The returned reader keeps a reference to the source, so the source must outlive it. The header
// has been read on return, so width and height are known.
std::unique_ptr<ImageReader> OpenImage(ByteSource &source) {
    uint8_t head[8];
    const size_t n = source.Peek(head, sizeof head);
    if (n == 0) Fail(source.name(), "empty file, not an image");
    if (!LooksLikeImage(source)) Fail(source.name(), "not a PNG, PNM or PAM image");
    // Enough to tell the two families apart after the check above, as a PNG signature starts with
    // 0x89. That check also guarantees that head[1] was filled.
    if (head[0] != 'P') {
        auto png = std::make_unique<PngReader>(source);
        png->Open();
        return png;
    }
    auto pnm = std::make_unique<PnmReader>(source, static_cast<char>(head[1]));
    pnm->Open();
    return pnm;
}

// The bytes are read in place; the name is used only in error messages.
RgbImage DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name) {
    ByteSource source;
    source.FromMemory(bytes.data(), bytes.size(), name);
    return ReadWhole(source);
}

RgbImage LoadImage(const std::string &path) {
    ByteSource source;
    std::string error;
    if (!source.Open(path, &error)) throw ImageError(error);
    return ReadWhole(source);
}

// Expects the rows packed without padding: a 100-pixel RGB picture advances 300 bytes per row.
// Sizes of zero or less are refused by Begin before any pixel is touched.
void WritePng(const std::string &path, int width, int height, int channels, const uint8_t *pixels,
              int level) {
    PngWriter writer;
    writer.Begin(path, width, height, channels, level);
    const size_t stride = static_cast<size_t>(width) * channels;
    for (int y = 0; y < height; ++y) writer.WriteRow(pixels + stride * y);
    writer.Finish();
}

}  // namespace vexo::tools
