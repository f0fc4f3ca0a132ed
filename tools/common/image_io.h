// Image files for the tools: reading PNG, PNM (P1 to P6) and PAM (P7) into 8-bit RGB, and writing
// 8-bit grey or RGB PNG files row by row as output files (tools/common/output_file.h).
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

// Reads a PNG, PNM or PAM file, whatever its bit depth, palette or grey form. Alpha is composited
// over white paper. Throws ImageError.
RgbImage LoadImage(const std::string &path);

// Decodes an image held in memory; `name` is used in messages.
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
