// Image readers (PNG through libpng, PNM and PAM by hand) and the PNG writer.
#include "image_io.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "output_file.h"

namespace vexo::tools {

namespace {

// Being noreturn, it can end a function that has to return a value, as in DecodeImage. It throws,
// so code running under libpng reports through png_error instead.
[[noreturn]] void Fail(const std::string &name, const std::string &what) {
    throw ImageError(name + ": " + what);
}

// Takes 64-bit values so that header numbers can be checked before they are narrowed to int. The
// product is only formed once both sides are within kMaxImageSide.
void CheckSize(const std::string &name, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) Fail(name, "image has no pixels");
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        Fail(name, "image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
}

// Composites one channel value over white paper.
inline uint8_t OverWhite(unsigned value, unsigned alpha) {
    // Adding 127 rounds to the nearest value. Black at alpha 128 gives (0 + 255 * 127 + 127) / 255
    // = 127; alpha 0 gives 255 and alpha 255 gives the value itself.
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// ---- PNG --------------------------------------------------------------------------------------

// Where libpng's errors go: the message is kept and control jumps back to the caller's setjmp.
struct PngFailure {
    // An empty string means that libpng reported nothing, and the callers then put "out of memory"
    // in its place.
    char message[256];
    jmp_buf jump;
};

// libpng requires that an error handler does not return. The message is copied before the jump,
// and a long one is cut to fit the buffer.
void PngError(png_structp png, png_const_charp message) {
    auto *failure = static_cast<PngFailure *>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    longjmp(failure->jump, 1);
}

// One object serves as both the error pointer and the read pointer. It must be cast to PngFailure
// before it goes through libpng's void pointer, because PngError casts it back to that type.
struct PngReadState : PngFailure {
    const std::vector<uint8_t> *bytes;
    size_t position;
};

// Warnings are dropped, so a file that libpng only warns about still decodes, and quietly.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, png_size_t length) {
    auto *state = static_cast<PngReadState *>(png_get_io_ptr(png));
    // position never exceeds the size, so this subtraction cannot wrap, whereas position + length
    // could. png_error does not return, so the copy is not reached for a short file.
    if (state->bytes->size() - state->position < length) png_error(png, "truncated file");
    std::memcpy(data, state->bytes->data() + state->position, length);
    state->position += length;
}

// The pixel data a PNG's header calls for cannot be smaller than its IDAT chunks allow: deflate
// packs at most 1032 bytes into one. Checking that before decoding keeps a short file with a huge
// header from allocating what its header says. Returns the IDAT bytes found.
constexpr uint64_t kDeflateBestRatio = 1032;

// Walks the chunks that follow the 8-byte signature. Each has a 4-byte big-endian length, a 4-byte
// type, the data and a 4-byte checksum, hence 12 bytes besides the data. The bytes must hold at
// least the signature, which DecodeImage has checked.
uint64_t IdatBytes(const std::vector<uint8_t> &bytes) {
    uint64_t total = 0;
    for (size_t pos = 8; bytes.size() - pos >= 12;) {
        const uint32_t length = static_cast<uint32_t>(bytes[pos]) << 24 | bytes[pos + 1] << 16 |
                                bytes[pos + 2] << 8 | bytes[pos + 3];
        if (std::memcmp(&bytes[pos + 4], "IDAT", 4) == 0) total += length;
        // Stops at a chunk that runs past the end, so pos stays within the data and the unsigned
        // subtraction in the loop condition cannot wrap.
        if (bytes.size() - pos - 12 < length) break;
        pos += 12 + static_cast<size_t>(length);
    }
    return total;
}

// Decodes into 8-bit RGBA and composites over white into `image`, row by row for a progressive
// file (the image grows only as rows arrive), all passes at once for an interlaced one. Nothing
// with a destructor lives in this frame after setjmp, so the jump out of libpng skips no cleanup;
// the caller owns the vectors. Returns false with the message in state.
bool ReadPngRows(PngReadState *state, RgbImage *image, std::vector<uint8_t> *rgba, std::vector<png_bytep> *rows) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, static_cast<PngFailure *>(state), PngError, PngWarning);
    if (png == nullptr) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when it is armed and 1 when PngError jumps back, so every later png_error
    // in this function ends in this branch. png and info are not changed in between, so their
    // values are still defined after the jump.
    if (info == nullptr || setjmp(state->jump) != 0) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (state->message[0] == '\0') std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    png_set_read_fn(png, state, PngRead);
    // Makes png_read_info itself refuse a side over the limit; the pixel count needs its own check
    // below.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (static_cast<int64_t>(width) * height > kMaxImagePixels) png_error(png, "image is too large");
    // Taken before the conversions are set up, so it is the size in the file's own format, plus
    // one filter byte per row. For 100 x 100 RGB pixels of 8 bits it is 301 * 100 = 30100 bytes,
    // so 29 IDAT bytes (at most 29928) are refused and 30 pass.
    const uint64_t rawBytes = static_cast<uint64_t>(png_get_rowbytes(png, info) + 1) * height;
    const uint64_t idat = IdatBytes(*state->bytes);
    if (idat * kDeflateBestRatio < rawBytes) {
        char why[sizeof state->message];
        std::snprintf(why, sizeof why,
                      "truncated file: %lu x %lu pixels need at least %llu bytes of image data, the file holds %llu",
                      static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                      static_cast<unsigned long long>(rawBytes / kDeflateBestRatio),
                      static_cast<unsigned long long>(idat));
        png_error(png, why);
    }
    // These conversions bring every colour type to 8-bit RGBA: palettes, low bit depths and
    // transparency entries are expanded, 16 bits cut to 8, grey tripled, and opaque alpha added
    // where the file has none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Has to come before png_read_update_info. It returns 1 for a progressive file and 7 for an
    // interlaced one.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the update this is the converted row size. The composite step below relies on exactly
    // 4 bytes per pixel.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    const size_t rowPixels = width;
    auto composite = [&](const uint8_t *from, uint8_t *to) {
        for (size_t x = 0; x < rowPixels; ++x)
            for (int c = 0; c < 3; ++c) to[x * 3 + c] = OverWhite(from[x * 4 + c], from[x * 4 + 3]);
    };
    // The pixels of an interlaced row arrive spread over several passes, so the whole RGBA image
    // must be held before any row can be composited.
    if (passes > 1) {
        rgba->resize(rowPixels * height * 4);
        rows->resize(height);
        // The row pointers are taken after rgba has its final size, since a later resize could
        // move the data.
        for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = rgba->data() + y * rowPixels * 4;
        png_read_image(png, rows->data());
        image->rgb.resize(rowPixels * height * 3);
        for (png_uint_32 y = 0; y < height; ++y) composite((*rows)[y], image->Row(static_cast<int>(y)));
    } else {
        rgba->resize(rowPixels * 4);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, rgba->data(), nullptr);
            // Resizing may move the pixels, so Row is called afterwards for each row.
            image->rgb.resize((y + 1) * rowPixels * 3);
            composite(rgba->data(), image->Row(static_cast<int>(y)));
        }
    }
    // Reads on to the end of the file's chunks, so an error raised after the last pixel still
    // fails the decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

RgbImage DecodePng(const std::vector<uint8_t> &bytes, const std::string &name) {
    // The braces clear the message, which ReadPngRows tests to see whether libpng gave a reason.
    PngReadState state{};
    state.bytes = &bytes;
    RgbImage image;
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    // Throwing is left to this frame, after ReadPngRows has released the libpng structures.
    if (!ReadPngRows(&state, &image, &rgba, &rows)) Fail(name, std::string("bad PNG file: ") + state.message);
    return image;
}

// ---- PNM and PAM ------------------------------------------------------------------------------

class HeaderReader {
  public:
    // Keeps references only, so the bytes and the name must outlive the reader.
    HeaderReader(const std::vector<uint8_t> &bytes, const std::string &name) : bytes_(bytes), name_(name) {}

    // Skips whitespace and comments, then reads a decimal number.
    int64_t Number(const char *what) {
        SkipSpace();
        // There is no sign handling: "-5" is reported as a missing number, so results are never
        // negative.
        if (pos_ >= bytes_.size() || !IsDigit(bytes_[pos_]))
            Fail(name_, std::string("bad PNM header: no ") + what);
        int64_t value = 0;
        while (pos_ < bytes_.size() && IsDigit(bytes_[pos_])) {
            value = value * 10 + (bytes_[pos_++] - '0');
            // Checked after every digit, so value stays small enough that the next multiplication
            // by 10 cannot overflow 64 bits.
            if (value > (int64_t{1} << 31))
                Fail(name_, std::string("bad PNM header: ") + what + " out of range");
        }
        return value;
    }
    // Reads a word made of anything but whitespace.
    std::string Word() {
        // The result is empty only when the data has ended, which DecodePam takes as a missing
        // ENDHDR.
        SkipSpace();
        std::string word;
        while (pos_ < bytes_.size() && !IsSpace(bytes_[pos_]))
            word.push_back(static_cast<char>(bytes_[pos_++]));
        return word;
    }
    // Consumes the single whitespace byte that separates a binary header from its raster.
    void EndOfHeader() {
        // Exactly one byte is consumed here and SkipSpace is not used, because the first raster
        // bytes may happen to equal a space or '#'.
        if (pos_ >= bytes_.size() || !IsSpace(bytes_[pos_]))
            Fail(name_, "bad PNM header: no space before the pixels");
        ++pos_;
    }
    void SkipLine() {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
        // Steps over the newline itself; without one, the position stays at the end of the data.
        if (pos_ < bytes_.size()) ++pos_;
    }
    // Next non-space character of an ASCII raster ('0'/'1' of P1 may run together).
    int AsciiBit() {
        SkipSpace();
        // -1 means the data ended and -2 an unexpected character, so the caller can tell a
        // truncated raster from a bad one.
        if (pos_ >= bytes_.size()) return -1;
        const uint8_t c = bytes_[pos_++];
        return c == '0' ? 0 : c == '1' ? 1 : -2;
    }
    // Trailing whitespace and comments count as the end. Calling this before Number lets a short
    // ASCII raster be reported as truncated rather than as a bad header.
    bool AtEnd() {
        SkipSpace();
        return pos_ >= bytes_.size();
    }
    size_t position() const { return pos_; }
    void SkipSpace() {
        while (pos_ < bytes_.size()) {
            // A comment is recognised only where a token could start; Word keeps a '#' that stands
            // inside a word.
            if (bytes_[pos_] == '#') {
                SkipLine();
            } else if (IsSpace(bytes_[pos_])) {
                ++pos_;
            } else {
                break;
            }
        }
    }

  private:
    static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
    static bool IsSpace(uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    const std::vector<uint8_t> &bytes_;
    const std::string &name_;
    // Assumes that the two magic bytes exist, as DecodeImage checks before choosing a decoder.
    size_t pos_ = 2;  // after the magic
};

// Sample layout of a PNM or PAM raster, converted to RGB per pixel.
struct SampleLayout {
    int width = 0, height = 0;
    int depth = 0;       // samples per pixel: 1 grey, 2 grey+alpha, 3 RGB, 4 RGB+alpha
    int64_t maxval = 0;  // 1 to 65535
};

// The lower bound keeps StorePixel from dividing by zero, and the upper one lets every sample fit
// in two bytes.
void CheckMaxval(const std::string &name, int64_t maxval) {
    if (maxval < 1 || maxval > 65535) Fail(name, "bad PNM header: maximum value must be 1 to 65535");
}

// Converts samples (already read as integers in 0..maxval) of one pixel into RGB.
void StorePixel(const SampleLayout &layout, const unsigned *samples, uint8_t *out) {
    // Scales to 0..255 and rounds to nearest by adding half of maxval: 500 of 1000 gives (127500 +
    // 500) / 1000 = 128.
    auto scale = [&](unsigned v) {
        return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + layout.maxval / 2) / layout.maxval);
    };
    uint8_t rgb[3];
    // Without an alpha sample the pixel is opaque, and OverWhite then returns the colour
    // unchanged.
    unsigned alpha = 255;
    if (layout.depth <= 2) {
        rgb[0] = rgb[1] = rgb[2] = scale(samples[0]);
        if (layout.depth == 2) alpha = scale(samples[1]);
    } else {
        for (int c = 0; c < 3; ++c) rgb[c] = scale(samples[c]);
        if (layout.depth == 4) alpha = scale(samples[3]);
    }
    for (int c = 0; c < 3; ++c) out[c] = OverWhite(rgb[c], alpha);
}

RgbImage ReadBinarySamples(const std::vector<uint8_t> &bytes, size_t start, const SampleLayout &layout,
                           const std::string &name) {
    RgbImage image;
    image.width = layout.width;
    image.height = layout.height;
    // Samples take two bytes, high byte first, as soon as maxval exceeds 255. A 2 x 2 RGB raster
    // then needs 2 * 2 * 3 * 2 = 24 bytes.
    const int sampleBytes = layout.maxval > 255 ? 2 : 1;
    const size_t needed = static_cast<size_t>(layout.width) * layout.height * layout.depth * sampleBytes;
    // start is compared first so that the subtraction cannot wrap. The pixel memory is allocated
    // only after the data is known to be long enough.
    if (bytes.size() < start || bytes.size() - start < needed)
        Fail(name, "truncated pixel data (" + std::to_string(needed) + " bytes expected, " +
                       std::to_string(bytes.size() > start ? bytes.size() - start : 0) + " found)");
    image.rgb.resize(static_cast<size_t>(layout.width) * layout.height * 3);
    const uint8_t *p = bytes.data() + start;
    // Four are enough: DecodePnm passes a depth of 1 or 3, and DecodePam refuses anything above 4.
    unsigned samples[4];
    for (size_t i = 0, n = static_cast<size_t>(layout.width) * layout.height; i < n; ++i) {
        for (int s = 0; s < layout.depth; ++s) {
            samples[s] = sampleBytes == 2 ? (p[0] << 8 | p[1]) : p[0];
            p += sampleBytes;
            // A larger sample would scale beyond 255 and wrap: 200 with a maximum of 100 gives
            // 510.
            if (samples[s] > layout.maxval) Fail(name, "sample value above the maximum value");
        }
        StorePixel(layout, samples, &image.rgb[i * 3]);
    }
    return image;
}

RgbImage DecodePnm(const std::vector<uint8_t> &bytes, const std::string &name) {
    const char kind = static_cast<char>(bytes[1]);
    HeaderReader header(bytes, name);
    SampleLayout layout;
    const int64_t width = header.Number("width");
    const int64_t height = header.Number("height");
    // Must come before the casts to int and before any size is computed from the two numbers.
    CheckSize(name, width, height);
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    const bool bitmap = kind == '1' || kind == '4';
    layout.depth = (kind == '3' || kind == '6') ? 3 : 1;
    // Bitmap headers carry no maximum value, so reading one here would swallow the start of the
    // raster.
    layout.maxval = bitmap ? 1 : header.Number("maximum value");
    CheckMaxval(name, layout.maxval);

    if (kind == '5' || kind == '6') {
        header.EndOfHeader();
        return ReadBinarySamples(bytes, header.position(), layout, name);
    }
    RgbImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.rgb.resize(static_cast<size_t>(layout.width) * layout.height * 3);
    const size_t pixels = static_cast<size_t>(layout.width) * layout.height;
    if (kind == '4') {
        header.EndOfHeader();
        // Each P4 row is padded to a whole byte, so 10 pixels take 2 bytes.
        const size_t rowBytes = (static_cast<size_t>(layout.width) + 7) / 8;
        const size_t start = header.position();
        if (bytes.size() - start < rowBytes * layout.height)
            Fail(name, "truncated pixel data (" + std::to_string(rowBytes * layout.height) +
                           " bytes expected, " + std::to_string(bytes.size() - start) + " found)");
        for (int y = 0; y < layout.height; ++y) {
            const uint8_t *row = bytes.data() + start + y * rowBytes;
            for (int x = 0; x < layout.width; ++x) {
                // The leftmost pixel is in the high bit and a set bit is black. Pixel 10 is read
                // from byte 1 with a shift of 7 - 2 = 5.
                const bool black = (row[x >> 3] >> (7 - (x & 7))) & 1;
                std::memset(&image.rgb[(static_cast<size_t>(y) * layout.width + x) * 3], black ? 0 : 255, 3);
            }
        }
        return image;
    }
    for (size_t i = 0; i < pixels; ++i) {
        if (kind == '1') {
            // Number would read "0110" as a single value, so P1 digits are taken one character at
            // a time.
            const int bit = header.AsciiBit();
            if (bit == -1) Fail(name, "truncated pixel data");
            if (bit < 0) Fail(name, "bad pixel data: expected 0 or 1");
            std::memset(&image.rgb[i * 3], bit ? 0 : 255, 3);
            continue;
        }
        unsigned samples[3];
        for (int s = 0; s < layout.depth; ++s) {
            if (header.AtEnd()) Fail(name, "truncated pixel data");
            const int64_t v = header.Number("sample");
            if (v > layout.maxval) Fail(name, "sample value above the maximum value");
            samples[s] = static_cast<unsigned>(v);
        }
        StorePixel(layout, samples, &image.rgb[i * 3]);
    }
    return image;
}

RgbImage DecodePam(const std::vector<uint8_t> &bytes, const std::string &name) {
    HeaderReader header(bytes, name);
    // -1 marks a field that has not been seen. Number never returns a negative, so WIDTH 0 still
    // counts as given and is refused by CheckSize instead.
    int64_t width = -1, height = -1, depth = -1, maxval = -1;
    std::string tupleType;
    for (;;) {
        const std::string key = header.Word();
        if (key.empty()) Fail(name, "bad PAM header: no ENDHDR");
        if (key == "ENDHDR") break;
        if (key == "WIDTH") {
            width = header.Number("WIDTH");
        } else if (key == "HEIGHT") {
            height = header.Number("HEIGHT");
        } else if (key == "DEPTH") {
            depth = header.Number("DEPTH");
        } else if (key == "MAXVAL") {
            maxval = header.Number("MAXVAL");
        } else if (key == "TUPLTYPE") {
            tupleType = header.Word();
            header.SkipLine();
        } else {
            Fail(name, "bad PAM header: unknown field " + key);
        }
    }
    // Word stops right after ENDHDR; skipping the rest of that line puts the position on the first
    // raster byte.
    header.SkipLine();
    if (width < 0 || height < 0 || depth < 0 || maxval < 0)
        Fail(name, "bad PAM header: WIDTH, HEIGHT, DEPTH and MAXVAL are all needed");
    CheckSize(name, width, height);
    CheckMaxval(name, maxval);
    if (depth < 1 || depth > 4)
        Fail(name, "unsupported PAM depth " + std::to_string(depth) + " (1 to 4 supported)");
    SampleLayout layout;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.depth = static_cast<int>(depth);
    layout.maxval = maxval;
    return ReadBinarySamples(bytes, header.position(), layout, name);
}

// ---- PNG writer -------------------------------------------------------------------------------

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the one Start gave to png_set_write_fn. A failed Send leaves its reason in
    // writeError_, and png_error jumps back to the setjmp of the member function that is running.
    auto *writer = static_cast<PngWriter *>(png_get_io_ptr(png));
    if (!writer->Send(data, length)) png_error(png, "write failed");
}

// Does nothing, but has to be supplied: without a flush function libpng falls back on one that
// expects a C FILE.
void PngFlush(png_structp) {}

}  // namespace

// libpng reports errors by longjmp: every call into it runs in a frame of its own that holds
// nothing with a destructor.
struct PngWriter::State : PngFailure {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// The parentheses zero the whole State, including the message that Failed tests.
PngWriter::PngWriter() : state_(new State()) {}

// Also releases the libpng structures when the writer is dropped before Finish or after an error.
PngWriter::~PngWriter() {
    if (state_->png != nullptr) png_destroy_write_struct(&state_->png, &state_->info);
}

// Reports failure by its result rather than by throwing, because it is called from inside libpng's
// C code.
bool PngWriter::Send(const uint8_t *data, size_t length) {
    return file_.Write(data, length, &writeError_);
}

void PngWriter::Begin(const std::string &path, int width, int height, int channels, int level) {
    // Checked before the file is opened, so a bad request does not touch the path.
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
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<PngFailure *>(s), PngError, PngWarning);
    if (s->png == nullptr) return false;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr || setjmp(s->jump) != 0) return false;
    // libpng keeps this pointer, so the writer must stay at the same address until it is done.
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
    // Armed anew in each call, because a jump buffer is no longer valid once the function that set
    // it, such as Start, has returned.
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

void PngWriter::WriteRow(const uint8_t *row) {
    // Refused before libpng sees the row. The count goes up only after a row is written, and
    // Finish relies on it.
    if (rowsWritten_ >= height_) Fail(path_, "more rows than the image has");
    if (!Row(row)) Failed();
    ++rowsWritten_;
}

void PngWriter::Finish() {
    // The order matters: the row count is checked, libpng writes its closing data, and only then
    // is the file committed, so an incomplete image never reaches Commit.
    if (rowsWritten_ != height_) Fail(path_, "image ended before its last row");
    if (!End()) Failed();
    std::string error;
    if (!file_.Commit(&error)) throw ImageError(error);
}

// Does not return: both paths throw. The file's own error goes first, since libpng would only know
// it as "write failed".
void PngWriter::Failed() {
    file_.Discard();
    if (!writeError_.empty()) throw ImageError(writeError_);
    Fail(path_, std::string("cannot encode PNG: ") + (state_->message[0] ? state_->message : "out of memory"));
}

// Goes by the leading bytes and not by the name, which serves only for messages. P1 to P6 go to
// DecodePnm and P7 to DecodePam.
RgbImage DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return DecodePng(bytes, name);
    if (bytes.size() >= 2 && bytes[0] == 'P') {
        if (bytes[1] >= '1' && bytes[1] <= '6') return DecodePnm(bytes, name);
        if (bytes[1] == '7') return DecodePam(bytes, name);
    }
    if (bytes.empty()) Fail(name, "empty file, not an image");
    Fail(name, "not a PNG, PNM or PAM image");
}

RgbImage LoadImage(const std::string &path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(path, &bytes, &error)) throw ImageError(error);
    return DecodeImage(bytes, path);
}

void WritePng(const std::string &path, int width, int height, int channels, const uint8_t *pixels, int level) {
    PngWriter writer;
    writer.Begin(path, width, height, channels, level);
    // Rows must be packed without padding, so pixels has to hold stride * height bytes. A row that
    // fails throws out of the loop, and Finish is then not reached.
    const size_t stride = static_cast<size_t>(width) * channels;
    for (int y = 0; y < height; ++y) writer.WriteRow(pixels + stride * y);
    writer.Finish();
}

}  // namespace vexo::tools
