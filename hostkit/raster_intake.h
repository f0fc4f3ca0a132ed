// Page rasters into the kit's lines: the one place that reads a host's pixels, places them on the
// paper, resamples them to the job's dots and hands the lines of the printable area on as 8-bit
// grey, RGB or CMYK for the halftoner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vexo/vexohost.h"

namespace vexo::host {

// The job's paper and printable area in dots, as rasters are placed on it.
struct PageGeometry {
    int xDpi = 0, yDpi = 0;
    int paperWidth = 0, paperHeight = 0;
    int printableX = 0, printableY = 0, printableWidth = 0, printableHeight = 0;
};

// Limits of what a raster may claim, checked before anything is allocated for it.
constexpr int kMaxRasterSide = 1 << 20;
constexpr int kMinRasterDpi = 50, kMaxRasterDpi = 9600;

// A raster as the intake reads it: the resolution resolved (the job's where the host gave 0) and
// where pixel (0, 0) lies, across and down, in units of 1 / (raster dpi x job dpi) inch from the
// paper's top left corner, so that pixels and dots meet on one integer grid.
struct RasterPage {
    int pixels = VEXO_PIXELS_GRAY8;
    int width = 0, height = 0;
    int xDpi = 0, yDpi = 0;
    bool fit = false;
    int64_t offsetX = 0, offsetY = 0;
};

// Why the host's raster cannot be printed on the job ("" when it can); fills `page` when it can.
// The raster must lie within the paper's own size beyond each edge of the paper: a raster that
// reaches farther is refused, since no part of such a header is likely to be what was meant and
// its size would only make work.
std::string ResolveRaster(const vexo_raster &raster, const PageGeometry &geometry, RasterPage *page);
// The same for the older page format: a raster at the job's resolution whose origin is in dots.
std::string ResolvePageFormat(const vexo_page_format &format, const PageGeometry &geometry, RasterPage *page);

// Where a fitted image lies, in dots of the printable area (pageWidth x pageHeight).
struct Placement {
    int pageWidth = 0, pageHeight = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Fits an image into a page of the given size keeping its aspect ratio (at the printer's
// resolutions across and down), centred, with the left edge on a multiple of 8 dots so that every
// plane's span starts on a byte.
Placement FitImage(int imageWidth, int imageHeight, int pageWidth, int pageHeight, int xResolution = 1,
                   int yResolution = 1);

class RasterIntake {
  public:
    // Receives lines of the printable area in order: `line` from 0 at its top, `count` pixels of
    // `format` (VEXO_PIXELS_GRAY8, RGB8 or CMYK8) landing at [offset, offset + count), the rest
    // of the line white.
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void Put(int line, const uint8_t *pixels, int format, int offset, int count) = 0;
    };

    // Starts a page. `grey` turns RGB and CMYK pixels grey, so that they print on black alone.
    // Allocates only for the part of the raster that falls into the printable area.
    void Begin(const RasterPage &page, const PageGeometry &geometry, bool grey);
    // The next raster row, top to bottom: vexo_pixels_line_bytes(pixels, width) bytes. A row that
    // lands outside the printable area returns at once. Answers false past the raster's height.
    bool Row(const uint8_t *row, Sink &sink);
    // Hands on what the rows fed so far still owe (a dot row whose last source rows never came).
    void End(Sink &sink);

    int rowsIn() const { return rowsIn_; }
    int height() const { return page_.height; }
    // The format of the lines handed on.
    // Bytes the intake holds for the page: they follow the printable area, not the raster's size.
    size_t BufferBytes() const;

  private:
    // One axis of the mapping between raster pixels and paper dots.
    struct Axis {
        int64_t rasterDpi = 1, jobDpi = 1, offset = 0;
        int count = 0;  // raster pixels
        // The pixels that overlap dot d: [first, end), not clipped to the raster.
        int64_t FirstPixel(int64_t d) const;
        int64_t EndPixel(int64_t d) const;
        // The dots that pixel s overlaps: [first, end).
        int64_t FirstDot(int64_t s) const;
        int64_t EndDot(int64_t s) const;
    };

    void BeginResampled();
    void BeginFit();
    bool ResampledRow(const uint8_t *row, Sink &sink);
    bool FitRow(const uint8_t *row, Sink &sink);
    // Converts pixels [from, to) of a raster row into the output format at `out`.
    void Convert(const uint8_t *row, int from, int to, uint8_t *out) const;
    // Horizontal resampling of converted pixels (conv_ from raster pixel convFirst_) into hrow_.
    void CombineAcross(const uint8_t *converted);
    // Folds `line` into `into`, darkest wins, over the output width.
    void Darkest(uint8_t *into, const uint8_t *line, size_t bytes) const;
    // The source row and weight (0 to 256) of the next row down for line `line` of the fitted image.
    void FitSource(int line, int *row, int *weight) const;
    const uint8_t *FitScaled(int row) const { return fitRows_[row & 1].data(); }
    void FitScale(const uint8_t *row, int sourceRow);

    RasterPage page_;
    PageGeometry geometry_;
    bool grey_ = false;
    int outFormat_ = VEXO_PIXELS_GRAY8;
    int rowsIn_ = 0;

    // Resampled placement (every placement but FIT).
    Axis across_, down_;
    bool identity_ = false;                       // one pixel per dot
    bool passThrough_ = false;                    // ... and the host's pixels are already the output format
    int dotFirst_ = 0, dotEnd_ = 0;               // printable dots the raster covers across, in paper dots
    int convFirst_ = 0, convEnd_ = 0;             // the raster pixels those dots need
    std::vector<int32_t> spanFirst_, spanCount_;  // per covered dot: its pixels, from convFirst_
    std::vector<uint8_t> conv_, hrow_, pending_;
    int64_t pendingDot_ = -1;  // the paper dot row whose remaining source rows have not come yet

    // FIT: placement in the printable area and the bilinear tables, as whole images were scaled.
    int fitX_ = 0, fitY_ = 0, fitWidth_ = 0, fitHeight_ = 0;  // the placement
    int fitNext_ = 0;                                         // the next line of the fitted image to hand on
    bool fitConvert_ = false;
    std::vector<int32_t> sourceX_;
    std::vector<uint16_t> weightX_;
    std::vector<uint8_t> fitRows_[2], blended_, gathered_;
};

}  // namespace vexo::host
