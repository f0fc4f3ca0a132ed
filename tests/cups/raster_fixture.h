// CUPS raster pages for the filter's tests: headers laid out as Ghostscript lays out a page of a
// job (the printable area at a given resolution), a photo-like test pattern, and the raster
// stream written by libcups itself.
#pragma once

#include <cups/raster.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vexo/vexohost.h"

namespace vexo::testing {

struct RasterPage {
    cups_page_header2_t header{};
    std::vector<uint8_t> pixels;  // cupsHeight lines of cupsBytesPerLine bytes
};

inline unsigned SamplesOf(unsigned colorSpace) {
    switch (colorSpace) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
        case CUPS_CSPACE_K:
            return 1;
        case CUPS_CSPACE_CMYK:
            return 4;
        default:
            return 3;
    }
}

// The header of a page of the job's paper covering its printable area, at the job's resolution
// divided by `divide`: what Ghostscript sends for the PPD's page size and quality. With
// `wholePaper` it covers the paper and has no imaging box, as PWG raster does.
inline cups_page_header2_t HeaderFor(const vexo_job_info &info, unsigned colorSpace, unsigned divide = 1,
                                     bool wholePaper = false) {
    cups_page_header2_t h{};
    const double ptPerDotX = 72.0 / info.x_dpi, ptPerDotY = 72.0 / info.y_dpi;
    h.cupsPageSize[0] = static_cast<float>(info.paper_width_mm100 * 72.0 / 2540.0);
    h.cupsPageSize[1] = static_cast<float>(info.paper_height_mm100 * 72.0 / 2540.0);
    h.PageSize[0] = static_cast<unsigned>(std::lround(h.cupsPageSize[0]));
    h.PageSize[1] = static_cast<unsigned>(std::lround(h.cupsPageSize[1]));
    const double left = info.printable_x * ptPerDotX;
    const double top = h.cupsPageSize[1] - info.printable_y * ptPerDotY;
    h.cupsImagingBBox[0] = static_cast<float>(left);
    h.cupsImagingBBox[3] = static_cast<float>(top);
    h.cupsImagingBBox[2] = static_cast<float>(left + info.printable_width * ptPerDotX);
    h.cupsImagingBBox[1] = static_cast<float>(top - info.printable_height * ptPerDotY);
    for (int i = 0; i < 4; ++i) h.ImagingBoundingBox[i] = static_cast<unsigned>(std::lround(h.cupsImagingBBox[i]));
    h.Margins[0] = h.ImagingBoundingBox[0];
    h.Margins[1] = h.ImagingBoundingBox[1];
    h.HWResolution[0] = static_cast<unsigned>(info.x_dpi) / divide;
    h.HWResolution[1] = static_cast<unsigned>(info.y_dpi) / divide;
    h.cupsWidth = (static_cast<unsigned>(info.printable_width) + divide - 1) / divide;
    h.cupsHeight = (static_cast<unsigned>(info.printable_height) + divide - 1) / divide;
    if (wholePaper) {
        std::memset(h.cupsImagingBBox, 0, sizeof h.cupsImagingBBox);
        std::memset(h.ImagingBoundingBox, 0, sizeof h.ImagingBoundingBox);
        h.Margins[0] = h.Margins[1] = 0;
        h.cupsWidth = (static_cast<unsigned>(info.paper_width) + divide - 1) / divide;
        h.cupsHeight = (static_cast<unsigned>(info.paper_height) + divide - 1) / divide;
    }
    h.cupsBitsPerColor = 8;
    h.cupsColorSpace = static_cast<cups_cspace_t>(colorSpace);
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsNumColors = SamplesOf(colorSpace);
    h.cupsBitsPerPixel = 8 * SamplesOf(colorSpace);
    h.cupsBytesPerLine = h.cupsWidth * SamplesOf(colorSpace);
    h.NumCopies = 1;
    return h;
}

// A gradient across the page, a second one down it, saturated patches and a white band, so that
// every plane gets dots of every level and blank lines occur.
inline void FillPattern(RasterPage &page) {
    const cups_page_header2_t &h = page.header;
    const unsigned samples = SamplesOf(h.cupsColorSpace);
    page.pixels.assign(static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight, 0);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
        uint8_t *line = page.pixels.data() + static_cast<size_t>(y) * h.cupsBytesPerLine;
        const bool band = y * 10 / h.cupsHeight == 4;  // a tenth of the page left white
        for (unsigned x = 0; x < h.cupsWidth; ++x) {
            const unsigned gx = x * 255 / h.cupsWidth, gy = y * 255 / h.cupsHeight;
            const unsigned patch = (x * 8 / h.cupsWidth + y * 8 / h.cupsHeight) % 4;
            for (unsigned s = 0; s < samples; ++s) {
                unsigned v = (s % 2 ? gx : gy) ^ (s == 2 ? 0x55 : 0);
                if (y * 10 / h.cupsHeight == 7) v = patch == s ? 0 : 255;  // saturated patches
                const bool ink = h.cupsColorSpace == CUPS_CSPACE_K || h.cupsColorSpace == CUPS_CSPACE_CMYK;
                if (band) v = ink ? 0 : 255;
                line[static_cast<size_t>(x) * samples + s] = static_cast<uint8_t>(v);
            }
        }
    }
}

// A page of 16 x 16 pixels near the top left corner of an A4 page at 720 x 360 dpi (the sample
// model's plain normal job): a whole job that costs little beyond the blank lines' scan, for
// damaging.
inline RasterPage CornerPage(cups_cspace_t space) {
    constexpr unsigned kSide = 16;
    RasterPage page;
    cups_page_header2_t &h = page.header;
    h.HWResolution[0] = 720;
    h.HWResolution[1] = 360;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.cupsPageSize[0] = 595.28f;
    h.cupsPageSize[1] = 841.89f;
    h.cupsImagingBBox[0] = 10.0f;
    h.cupsImagingBBox[3] = 830.0f;
    h.cupsImagingBBox[2] = 10.0f + kSide * 0.1f;
    h.cupsImagingBBox[1] = 830.0f - kSide * 0.2f;
    h.cupsWidth = h.cupsHeight = kSide;
    h.cupsBitsPerColor = 8;
    h.cupsColorSpace = space;
    h.cupsNumColors = SamplesOf(space);
    h.cupsBitsPerPixel = 8 * SamplesOf(space);
    h.cupsBytesPerLine = kSide * SamplesOf(space);
    FillPattern(page);
    return page;
}

inline ssize_t AppendRaster(void *context, unsigned char *buffer, size_t length) {
    static_cast<std::string *>(context)->append(reinterpret_cast<char *>(buffer), length);
    return static_cast<ssize_t>(length);
}

// The raster stream of `pages` as libcups writes it: CUPS_RASTER_WRITE is version 3
// (uncompressed), _COMPRESSED version 2, _PWG PWG raster (libcups writes no version 1; see
// WriteVersion1).
inline std::string WriteRaster(const std::vector<RasterPage> &pages, cups_mode_t mode = CUPS_RASTER_WRITE) {
    std::string bytes;
    cups_raster_t *r = cupsRasterOpenIO(AppendRaster, &bytes, mode);
    for (const RasterPage &page : pages) {
        cups_page_header2_t h = page.header;
        cupsRasterWriteHeader2(r, &h);
        if (!page.pixels.empty())
            cupsRasterWritePixels(r, const_cast<unsigned char *>(page.pixels.data()),
                                  static_cast<unsigned>(page.pixels.size()));
    }
    cupsRasterClose(r);
    return bytes;
}

// Version 1: the old synchronisation word, and of each header only the fields before the
// cupsInteger block (cups_page_header_t), then the page's pixels uncompressed.
inline std::string WriteVersion1(const std::vector<RasterPage> &pages) {
    const unsigned sync = CUPS_RASTER_SYNCv1;
    std::string bytes(reinterpret_cast<const char *>(&sync), sizeof sync);
    for (const RasterPage &page : pages) {
        bytes.append(reinterpret_cast<const char *>(&page.header), sizeof(cups_page_header_t));
        bytes.append(reinterpret_cast<const char *>(page.pixels.data()), page.pixels.size());
    }
    return bytes;
}

}  // namespace vexo::testing
