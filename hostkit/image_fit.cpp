// Placement and separable bilinear scaling of whole images, in integers (weights in 1/256).
#include "image_fit.h"

#include <algorithm>

namespace vexo::host {

Placement FitImage(int imageWidth, int imageHeight, int pageWidth, int pageHeight, int xResolution,
                   int yResolution) {
    // With an empty image or page, or no resolution, only the page size is filled in; the return
    // comes before the divisions.
    Placement p;
    p.pageWidth = pageWidth;
    p.pageHeight = pageHeight;
    if (imageWidth <= 0 || imageHeight <= 0 || pageWidth <= 0 || pageHeight <= 0 || xResolution <= 0 ||
        yResolution <= 0)
        return p;
    // Image pixels are square: in dots, its height is width * imageHeight / imageWidth scaled by
    // the ratio of the resolutions.
    const int64_t across = int64_t{imageWidth} * xResolution, down = int64_t{imageHeight} * yResolution;
    // Tries the full page width first and falls back to the full height if that is too tall. A
    // 3000 x 2000 image across 4800 dots at 600 x 300 dpi becomes 1600 lines high.
    int64_t width = pageWidth;
    int64_t height = (width * down + across / 2) / across;
    if (height > pageHeight) {
        height = pageHeight;
        width = std::min<int64_t>(pageWidth, (height * across + down / 2) / down);
    }
    // An extremely long or flat image can round to 0 dots; one dot is kept.
    p.width = static_cast<int>(std::max<int64_t>(width, 1));
    p.height = static_cast<int>(std::max<int64_t>(height, 1));
    // Rounding the left edge down to a byte keeps the image inside the page.
    p.x = ((pageWidth - p.width) / 2) & ~7;
    p.y = (pageHeight - p.height) / 2;
    return p;
}

ScaledImage::ScaledImage(const uint8_t *data, int width, int height, size_t stride, int channels,
                         const Placement &placement)
    : data_(data), width_(width), height_(height), stride_(stride), channels_(channels), placement_(placement) {
    sourceX_.resize(placement_.width);
    weightX_.resize(placement_.width);
    // Pixel centres map onto pixel centres.
    for (int x = 0; x < placement_.width; ++x) {
        // Positions are in 1/256 of a source pixel. Doubling 100 pixels to 200, x = 1 gives 76800
        // / 400 - 128 = 64: pixel 0 with a quarter of pixel 1. For x = 0 the result is -64, which
        // the clamp raises to 0.
        const int64_t pos = ((2 * int64_t{x} + 1) * width_ * 256) / (2 * int64_t{placement_.width}) - 128;
        const int64_t clamped = std::clamp<int64_t>(pos, 0, (int64_t{width_} - 1) * 256);
        sourceX_[x] = static_cast<int32_t>(clamped >> 8);
        // The last source pixel gets weight 0, so ScaledRow does not read beyond the row.
        weightX_[x] = static_cast<uint16_t>(sourceX_[x] + 1 < width_ ? clamped & 255 : 0);
    }
    for (auto &row : scaled_) row.resize(static_cast<size_t>(placement_.width) * channels_);
    blended_.resize(static_cast<size_t>(placement_.width) * channels_);
}

// Keeps the two rows scaled last, as neighbouring page lines often need the same ones. At equal
// width the source row itself is returned.
const uint8_t *ScaledImage::ScaledRow(int sourceRow, int keep) {
    if (placement_.width == width_) return Row(sourceRow);
    for (int slot = 0; slot < 2; ++slot)
        if (scaledRow_[slot] == sourceRow) return scaled_[slot].data();
    // Spares the slot holding `keep`: Line still reads the upper row while the lower one is
    // scaled.
    const int slot = scaledRow_[0] == keep ? 1 : 0;
    const uint8_t *src = Row(sourceRow);
    uint8_t *out = scaled_[slot].data();
    const int n = channels_;
    for (int x = 0; x < placement_.width; ++x, out += n) {
        const uint8_t *a = src + static_cast<size_t>(sourceX_[x]) * n;
        const int w = weightX_[x];
        if (w == 0) {
            std::copy(a, a + n, out);
        } else {
            // Adding 128 rounds to nearest: 10 and 20 at weight 64 give 3328 >> 8 = 13.
            for (int c = 0; c < n; ++c) out[c] = static_cast<uint8_t>((a[c] * (256 - w) + a[c + n] * w + 128) >> 8);
        }
    }
    scaledRow_[slot] = sourceRow;
    return scaled_[slot].data();
}

// `y` is a page line and must lie within the placed image; it is not checked here. The pointer may
// lead into a buffer that the next call overwrites.
const uint8_t *ScaledImage::Line(int y) {
    const int line = y - placement_.y;
    if (placement_.height == height_) return ScaledRow(line, -1);
    const int64_t pos = ((2 * int64_t{line} + 1) * height_ * 256) / (2 * int64_t{placement_.height}) - 128;
    const int64_t clamped = std::clamp<int64_t>(pos, 0, (int64_t{height_} - 1) * 256);
    const int row = static_cast<int>(clamped >> 8);
    const int w = row + 1 < height_ ? static_cast<int>(clamped & 255) : 0;
    const uint8_t *top = ScaledRow(row, -1);
    if (w == 0) return top;
    const uint8_t *bottom = ScaledRow(row + 1, row);
    for (size_t i = 0, n = static_cast<size_t>(placement_.width) * channels_; i < n; ++i)
        blended_[i] = static_cast<uint8_t>((top[i] * (256 - w) + bottom[i] * w + 128) >> 8);
    return blended_.data();
}

}  // namespace vexo::host
