// Whole images as pages: where an image of any size lies in the printable area (keeping its
// aspect, centred) and its lines scaled to that place, bilinear, at any of the kit's pixel layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo::host {

// Where the scaled image lies, in dots of the printable area.
struct Placement {
    int pageWidth = 0, pageHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Fits an image into a page of the given size keeping its aspect ratio (at the printer's
// resolutions across and down), centred, with the left edge on a multiple of 8 dots so that every
// plane's span starts on a byte.
Placement FitImage(int imageWidth, int imageHeight, int pageWidth, int pageHeight, int xResolution = 1,
                   int yResolution = 1);

// The image's rows scaled to the placement, one page line at a time, with a two-row cache.
class ScaledImage {
  public:
    ScaledImage(const uint8_t *data, int width, int height, size_t stride, int channels, const Placement &placement);
    // Page line y (inside the placement): placement.width pixels, valid until the next call.
    const uint8_t *Line(int y);

  private:
    const uint8_t *Row(int y) const { return data_ + static_cast<size_t>(y) * stride_; }
    // A source row scaled to the placement's width; the cached row `keep` is not evicted.
    const uint8_t *ScaledRow(int sourceRow, int keep);

    const uint8_t *data_;
    int width_, height_;
    size_t stride_;
    int channels_;
    Placement placement_;
    // Horizontal scaling: source pixel and the weight (0 to 256) of its right neighbour, per dot.
    std::vector<int32_t> sourceX_;
    std::vector<uint16_t> weightX_;
    std::vector<uint8_t> scaled_[2];
    int scaledRow_[2] = {-1, -1};
    std::vector<uint8_t> blended_;
};

}  // namespace vexo::host
