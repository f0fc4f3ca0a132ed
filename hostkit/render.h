// Page rendering for the host: an RGB image is scaled into the printable area at the printer's
// resolution, separated into ink planes and halftoned by error diffusion to each plane's bit depth,
// one raster line at a time, in one fused pass per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "tools/common/image_io.h"

namespace vexo::tools {

// The ink a plane carries. Planes of a second cyan, magenta and yellow set beside a first one get
// Ink::None and stay empty: the separation knows one ink of each colour.
enum class Ink : uint8_t { Cyan, Magenta, Yellow, Black, None };

// Most planes a page can have; the diffusion works on kLanes interleaved planes.
constexpr size_t kMaxPlanes = 7;
constexpr int kLanes = 8;

// Line buffers of 16-bit values aligned for the diffusion's vector loads.
template <typename T>
struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(::operator new (n * sizeof(T), std::align_val_t{16})); }
    void deallocate(T *p, size_t) { ::operator delete (p, std::align_val_t{16}); }
    bool operator==(const AlignedAllocator &) const { return true; }
    bool operator!=(const AlignedAllocator &) const { return false; }
};
using AlignedLine = std::vector<int16_t, AlignedAllocator<int16_t>>;

struct PlaneFormat {
    Ink ink = Ink::None;
    int depth = 1;  // bits per pixel: 1, 2 or 4
};

// Letters of the output planes of a plane mode in plane order: C M Y K, and c m y for the second
// cyan, magenta and yellow set; empty for a mode without planes.
const char *PlaneLetters(int planeMode);

// The inks of the planes the host delivers in a plane mode, in plane order; empty for a mode
// without planes.
std::vector<Ink> InksOfPlaneMode(int planeMode, int inputPlanes);

// Where the scaled image lies on the page, in dots of the printable area.
struct Placement {
    int pageWidth = 0, pageHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Fits an image into a page of the given size keeping its aspect ratio (at the printer's
// resolutions across and down), centred, with the left edge on a multiple of 8 dots so that every
// plane's span starts on a byte.
Placement FitImage(int imageWidth, int imageHeight, int pageWidth, int pageHeight, int xResolution = 1,
                   int yResolution = 1);

// One rendered line of one plane: packed pixels (most significant bits first) for the whole page
// width; the image span [start, end) in pixels; whether any pixel is non-zero.
struct PlaneLine {
    const uint8_t *data = nullptr;
    int start = 0, end = 0;
    bool dots = false;
};

class PageRenderer {
  public:
    // `scalarKernel` forces the plain diffusion loop where the vector one would serve; both give
    // the same pixels.
    PageRenderer(const RgbImage &image, const Placement &placement, std::vector<PlaneFormat> planes,
                 bool scalarKernel = false);

    // Renders page line y. Lines must be rendered top to bottom, each once: the diffused error runs
    // from one line into the next. Lines outside the image come back without dots. The returned
    // lines stay valid until the next call.
    const std::vector<PlaneLine> &Render(int y);

    const Placement &placement() const { return placement_; }
    const std::vector<PlaneFormat> &planes() const { return planes_; }
    int BytesPerLine(int plane) const { return static_cast<int>(packed_[plane].size()); }

  private:
    const uint8_t *SourceLine(int y);
    // A source row scaled to the image width, from the two-row cache; the cached row `keep` is not
    // evicted to make room.
    const uint8_t *ScaledRow(int sourceRow, int keep);

    const RgbImage &image_;
    Placement placement_;
    std::vector<PlaneFormat> planes_;
    std::vector<PlaneLine> lines_;
    std::vector<std::vector<uint8_t>> packed_;  // per plane, whole page width
    AlignedLine inks_;                          // kLanes ink amounts per pixel of the image width
    AlignedLine errors_;                        // kLanes errors per pixel, image width + 2 pixels
    // Horizontal scaling: source pixel and the weight (0 to 256) of its right neighbour, per dot.
    std::vector<int32_t> sourceX_;
    std::vector<uint16_t> weightX_;
    // Two horizontally scaled source rows, reused while the vertical position stays between them.
    std::vector<uint8_t> scaled_[2];
    int scaledRow_[2] = {-1, -1};
    std::vector<uint8_t> blended_;
    int separation_ = 0;
    bool scalarKernel_ = false;
};

}  // namespace vexo::tools
