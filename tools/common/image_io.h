// Image files for the tools: reading PNG, PNM (P1 to P6) and PAM (P7) into 8-bit RGB, and writing
// 8-bit grey or RGB PNG files through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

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

// Writes `height` rows of `width` pixels with `channels` bytes each (1 grey, 3 RGB).
void WritePng(const std::string &path, int width, int height, int channels, const uint8_t *pixels);
inline void WritePng(const std::string &path, const RgbImage &image) {
    WritePng(path, image.width, image.height, 3, image.rgb.data());
}

}  // namespace vexo::tools
