// Image files for the tools: reading PNG, PNM (P1 to P6) and PAM (P7) into 8-bit RGB a row at a time
// from files or pipes, and writing 8-bit grey or RGB PNG files row by row as output files
// (tools/common/output_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/output_file.h"

namespace vexo::tools {

// An 8-bit RGB image, rows top to bottom, three bytes per pixel without padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t *Row(int y) const { return rgb.data() + static_cast<size_t>(y) * width * 3; }
    uint8_t *Row(int y) { return rgb.data() + static_cast<size_t>(y) * width * 3; }
};

// Thrown by the readers and writers; the message names the file and what is wrong with it.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Largest width or height accepted, and largest number of pixels: a limit on what a damaged or
// hostile header can make the reader allocate.
constexpr int kMaxImageSide = 1 << 16;
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// Bytes read in order from a file, standard input ("-") or memory. It never seeks, so a pipe reads
// as well as a file, and the first bytes can be looked at before a reader takes them.
class ByteSource {
  public:
    ByteSource() = default;
    ByteSource(const ByteSource &) = delete;
    ByteSource &operator=(const ByteSource &) = delete;
    ~ByteSource();

    // Opens `path`, "-" for standard input. Returns false with `error` set.
    bool Open(const std::string &path, std::string *error);
    // Reads `size` bytes at `data`, which must outlive the source.
    void FromMemory(const uint8_t *data, size_t size, const std::string &name);

    // Up to `size` bytes into `out`; fewer only at the end of the input. Throws ImageError when
    // the input cannot be read.
    size_t Read(void *out, size_t size);
    // The next byte without taking it, -1 at the end.
    int Peek();
    // Up to `size` of the next bytes without taking them (at most kPeekRoom).
    size_t Peek(uint8_t *out, size_t size);
    // Everything left, appended to `bytes`.
    void ReadRest(std::vector<uint8_t> *bytes);
    const std::string &name() const { return name_; }

    static constexpr size_t kPeekRoom = 64;

  private:
    bool Fill(size_t want);  // makes at least `want` bytes buffered where the input has them

    std::string name_;
    int fd_ = -1;
    bool ownsFd_ = false;
    const uint8_t *memory_ = nullptr;
    size_t memorySize_ = 0;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;  // the buffered bytes not yet taken
};

// An image handed out a row at a time, top to bottom, as 8-bit RGB over white paper. Only what one
// row needs is held, except for an interlaced PNG, whose passes need the whole image.
class ImageReader {
  public:
    virtual ~ImageReader() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    // The next row: width x 3 bytes. Throws ImageError for damaged or truncated data.
    virtual void ReadRow(uint8_t *rgb) = 0;

  protected:
    int width_ = 0, height_ = 0;
};

// Whether the input starts like a PNG, PNM or PAM image (its first bytes; nothing is taken).
bool LooksLikeImage(ByteSource &source);

// Reads the header of the PNG, PNM or PAM image that `source` holds, whatever its bit depth,
// palette or grey form (alpha is composited over white paper), and answers the reader of its
// rows. `source` must outlive the reader. Throws ImageError.
std::unique_ptr<ImageReader> OpenImage(ByteSource &source);

// A whole image from a file or from memory; `name` is used in messages. Throws ImageError.
RgbImage LoadImage(const std::string &path);
RgbImage DecodeImage(const std::vector<uint8_t> &bytes, const std::string &name);

// zlib levels: the default keeps files small; previews of halftoned pages, which compress poorly
// whatever the effort, take the fastest.
constexpr int kPngLevelDefault = 3;
constexpr int kPngLevelFast = 1;

// Writes a PNG a row at a time, so that a caller need not hold the whole picture. Throws
// ImageError; a writer that is destroyed before Finish leaves no file behind (nor a replaced one).
class PngWriter {
  public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // `channels`: 1 grey, 3 RGB.
    void Begin(const std::string &path, int width, int height, int channels, int level = kPngLevelDefault);
    void WriteRow(const uint8_t *row);  // width x channels bytes
    void Finish();

    // For libpng's write callback.
    bool Send(const uint8_t *data, size_t length);

  private:
    struct State;
    bool Start(int level);
    bool Row(const uint8_t *row);
    bool End();
    [[noreturn]] void Failed();

    std::unique_ptr<State> state_;
    OutputFile file_;
    std::string path_, writeError_;
    int width_ = 0, height_ = 0, channels_ = 0, rowsWritten_ = 0;
};

// Writes `height` rows of `width` pixels with `channels` bytes each (1 grey, 3 RGB).
void WritePng(const std::string &path, int width, int height, int channels, const uint8_t *pixels,
              int level = kPngLevelDefault);
inline void WritePng(const std::string &path, const RgbImage &image) {
    WritePng(path, image.width, image.height, 3, image.rgb.data());
}

}  // namespace vexo::tools
