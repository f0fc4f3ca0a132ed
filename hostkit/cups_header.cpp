// CUPS and PWG raster page headers read as the kit's raster record, by the fixed offsets of the
// documented 1796-byte cups_page_header2_t in the host's byte order, so that the kit needs no CUPS
// headers of its own and builds wherever it builds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kit_error.h"
#include "raster_intake.h"
#include "vexo/vexohost.h"

namespace vexo::host {
namespace {

// Offsets of the fields read, in bytes from the header's start.
constexpr size_t kHeaderSize = 1796;
constexpr size_t kHWResolution = 276;        // unsigned[2]
constexpr size_t kImagingBoundingBox = 284;  // unsigned[4]: left, bottom, right, top in points
constexpr size_t kPageSize = 352;            // unsigned[2] in points
constexpr size_t kCupsWidth = 372;
constexpr size_t kCupsHeight = 376;
constexpr size_t kCupsBitsPerColor = 384;
constexpr size_t kCupsBitsPerPixel = 388;
constexpr size_t kCupsBytesPerLine = 392;
constexpr size_t kCupsColorOrder = 396;
constexpr size_t kCupsColorSpace = 400;
constexpr size_t kCupsPageSize = 428;     // float[2] in points
constexpr size_t kCupsImagingBBox = 436;  // float[4]: left, bottom, right, top in points

// Colour spaces and orders of <cups/raster.h>.
enum : uint32_t {
    kSpaceW = 0,
    kSpaceRgb = 1,
    kSpaceK = 3,
    kSpaceCmyk = 6,
    kSpaceSW = 18,
    kSpaceSrgb = 19,
    kSpaceAdobeRgb = 20
};
enum : uint32_t { kOrderChunked = 0 };

constexpr double kPointsPerInch = 72.0;
constexpr double kMaxPagePoints = 1e6;  // beyond any paper, small enough to compute with

uint32_t U32(const uint8_t *h, size_t at) {
    uint32_t v;
    std::memcpy(&v, h + at, sizeof v);
    return v;
}

float F32(const uint8_t *h, size_t at) {
    static_assert(sizeof(float) == 4, "CUPS raster headers hold 32-bit floats");
    float v;
    std::memcpy(&v, h + at, sizeof v);
    return v;
}

std::string Text(const char *format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// The pixel format of a colour space at its bits, or "" and a reason.
std::string PixelsOf(uint32_t space, uint32_t order, uint32_t bits, uint32_t bitsPerPixel, int *pixels) {
    int channels = 1;
    switch (space) {
        case kSpaceW:
        case kSpaceSW:
            *pixels = bits == 1 ? VEXO_PIXELS_GRAY1 : VEXO_PIXELS_GRAY8;
            break;
        case kSpaceK:
            *pixels = bits == 1 ? VEXO_PIXELS_BLACK1 : VEXO_PIXELS_BLACK8;
            break;
        case kSpaceRgb:
        case kSpaceSrgb:
        case kSpaceAdobeRgb:
            *pixels = VEXO_PIXELS_RGB8;
            channels = 3;
            break;
        case kSpaceCmyk:
            *pixels = VEXO_PIXELS_CMYK8;
            channels = 4;
            break;
        default:
            return Text(
                "colour space %u is none the kit takes: W (0), SW (18), K (3), RGB (1), sRGB (19), "
                "AdobeRGB (20) or CMYK (6)",
                space);
    }
    // One colour lies the same in every order; several must be chunky.
    if (channels > 1 && order != kOrderChunked)
        return Text("colour order %u: the kit takes chunky pixels (0) for colour spaces of several colours",
                    order);
    if (bits != 8 && !(channels == 1 && bits == 1))
        return Text("%u bits per colour: the kit takes 8, or 1 for grey and black", bits);
    if (bitsPerPixel != bits * static_cast<uint32_t>(channels))
        return Text("%u bits per pixel for %u colours of %u bits", bitsPerPixel,
                    static_cast<unsigned>(channels), bits);
    return std::string();
}

// Where the imageable box puts pixel (0, 0), in raster pixels from the paper's top left corner;
// false for a box that is the whole page or cannot be read.
bool ImageableOrigin(const uint8_t *h, uint32_t xDpi, uint32_t yDpi, int *x, int *y) {
    double left, top, right, bottom, width, height;
    if (F32(h, kCupsImagingBBox + 8) > 0 && F32(h, kCupsImagingBBox + 12) > 0 &&
        F32(h, kCupsPageSize + 4) > 0) {
        left = F32(h, kCupsImagingBBox);
        bottom = F32(h, kCupsImagingBBox + 4);
        right = F32(h, kCupsImagingBBox + 8);
        top = F32(h, kCupsImagingBBox + 12);
        width = F32(h, kCupsPageSize);
        height = F32(h, kCupsPageSize + 4);
    } else {
        left = U32(h, kImagingBoundingBox);
        bottom = U32(h, kImagingBoundingBox + 4);
        right = U32(h, kImagingBoundingBox + 8);
        top = U32(h, kImagingBoundingBox + 12);
        width = U32(h, kPageSize);
        height = U32(h, kPageSize + 4);
    }
    for (double v : {left, bottom, right, top, width, height})
        if (!std::isfinite(v) || v < 0 || v > kMaxPagePoints) return false;
    if (!(top > 0 && top <= height && left < width && right > left && top > bottom)) return false;
    if (left <= 0 && top >= height) return false;  // the box starts at the paper's corner
    *x = static_cast<int>(std::lround(left * xDpi / kPointsPerInch));
    *y = static_cast<int>(std::lround((height - top) * yDpi / kPointsPerInch));
    return true;
}

std::string ReadHeader(const uint8_t *h, vexo_raster *r) {
    const uint32_t width = U32(h, kCupsWidth), height = U32(h, kCupsHeight);
    const uint32_t xDpi = U32(h, kHWResolution), yDpi = U32(h, kHWResolution + 4);
    int pixels = 0;
    const std::string bad = PixelsOf(U32(h, kCupsColorSpace), U32(h, kCupsColorOrder),
                                     U32(h, kCupsBitsPerColor), U32(h, kCupsBitsPerPixel), &pixels);
    if (!bad.empty()) return bad;
    if (width < 1 || height < 1 || width > static_cast<uint32_t>(kMaxRasterSide) ||
        height > static_cast<uint32_t>(kMaxRasterSide))
        return Text("a page of %u x %u pixels: the kit takes 1 to %u pixels a side", width, height,
                    static_cast<unsigned>(kMaxRasterSide));
    if (xDpi < static_cast<uint32_t>(kMinRasterDpi) || yDpi < static_cast<uint32_t>(kMinRasterDpi) ||
        xDpi > static_cast<uint32_t>(kMaxRasterDpi) || yDpi > static_cast<uint32_t>(kMaxRasterDpi))
        return Text("a resolution of %u x %u dpi is outside %u to %u dpi", xDpi, yDpi,
                    static_cast<unsigned>(kMinRasterDpi), static_cast<unsigned>(kMaxRasterDpi));
    const size_t line = vexo_pixels_line_bytes(pixels, static_cast<int>(width));
    if (U32(h, kCupsBytesPerLine) != line)
        return Text("%u bytes per line for %u pixels of this format, which take %u",
                    U32(h, kCupsBytesPerLine), width, static_cast<unsigned>(line));
    vexo_raster out{};
    out.struct_size = sizeof out;
    out.pixels = pixels;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.x_dpi = static_cast<int>(xDpi);
    out.y_dpi = static_cast<int>(yDpi);
    out.placement =
        ImageableOrigin(h, xDpi, yDpi, &out.origin_x, &out.origin_y) ? VEXO_PLACE_ORIGIN : VEXO_PLACE_PAPER;
    *r = out;
    return std::string();
}

}  // namespace
}  // namespace vexo::host

extern "C" int vexo_raster_from_cups_header(vexo_raster *raster, const void *header, size_t header_size,
                                            char *message, size_t size) {
    std::string problem;
    if (raster == nullptr || header == nullptr || raster->struct_size < sizeof(vexo_raster))
        problem =
            "vexo_raster_from_cups_header: the raster (with struct_size set) and the header must not be null";
    else if (header_size < vexo::host::kHeaderSize)
        problem = "vexo_raster_from_cups_header: a page header of " + std::to_string(header_size) +
                  " bytes is shorter than the 1796 bytes of cups_page_header2_t";
    if (!problem.empty()) {
        vexo::host::CopyMessage(problem, message, size);
        return VEXO_ERR_ARGUMENT;
    }
    try {
        vexo_raster read{};
        problem = vexo::host::ReadHeader(static_cast<const uint8_t *>(header), &read);
        if (problem.empty()) {
            const size_t keep = raster->struct_size;
            std::memcpy(raster, &read, sizeof read);
            raster->struct_size = keep;
            vexo::host::CopyMessage("", message, size);
            return VEXO_OK;
        }
        vexo::host::CopyMessage("raster page header: " + problem, message, size);
    } catch (const std::bad_alloc &) {
        vexo::host::CopyMessage("out of memory", message, size);
        return VEXO_ERR_MEMORY;
    }
    return VEXO_ERR_PAGE;
}
