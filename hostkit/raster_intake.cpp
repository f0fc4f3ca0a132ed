// Raster intake: placement on the paper, resampling that keeps every mark (each dot takes the
// darkest of the pixels that overlap it), smooth fitting of images without a resolution, and the
// conversion of every pixel format into the halftoner's 8-bit lines, all in integers.
#include "raster_intake.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "halftone.h"

namespace vexo::host {

namespace {

// C++ division truncates toward zero, so a negative a with a remainder comes out one too high: -7
// / 2 gives -3, and since -3 * 2 > -7 the result is lowered to -4. Offsets left of or above the
// paper are negative, so the mapping depends on this. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

// Negating twice turns the floor into a ceiling: for 7 and 2, FloorDiv(-7, 2) is -4 and the answer
// 4. b must be positive here too.
int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

// Both Resolve functions refuse what this does not list. Convert relies on that, since its default
// branch reads any remaining format as CMYK. A new format needs a case here, in Convert and in
// vexo_pixels_line_bytes.
bool KnownPixels(int pixels) {
    switch (pixels) {
        case VEXO_PIXELS_GRAY8:
        case VEXO_PIXELS_RGB8:
        case VEXO_PIXELS_CMYK8:
        case VEXO_PIXELS_BLACK8:
        case VEXO_PIXELS_GRAY1:
        case VEXO_PIXELS_BLACK1:
            return true;
        default:
            return false;
    }
}

// The halftoner's own formats, which need no conversion.
bool NativePixels(int pixels) {
    return pixels == VEXO_PIXELS_GRAY8 || pixels == VEXO_PIXELS_RGB8 || pixels == VEXO_PIXELS_CMYK8;
}

std::string Size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// Tries the full page width first and falls back to the full height when the image would be too
// tall. A 400 x 200 image on a 1000 x 300 page at equal resolutions first gets height 500, then
// becomes 600 x 300 at x 200, y 0.
Placement FitImage(int imageWidth, int imageHeight, int pageWidth, int pageHeight, int xResolution,
                   int yResolution) {
    Placement p;
    p.pageWidth = pageWidth;
    p.pageHeight = pageHeight;
    // An empty image or page gives a placement of zero width and height, with the page size still
    // filled in. The divisions below need all of these values positive.
    if (imageWidth <= 0 || imageHeight <= 0 || pageWidth <= 0 || pageHeight <= 0 || xResolution <= 0 ||
        yResolution <= 0)
        return p;
    // Image pixels are square: in dots, its height is width * imageHeight / imageWidth scaled by
    // the ratio of the resolutions.
    const int64_t across = int64_t{imageWidth} * xResolution, down = int64_t{imageHeight} * yResolution;
    int64_t width = pageWidth;
    // Adding half the divisor rounds to the nearest dot instead of down.
    int64_t height = (width * down + across / 2) / across;
    if (height > pageHeight) {
        height = pageHeight;
        width = std::min<int64_t>(pageWidth, (height * across + down / 2) / down);
    }
    // A very long, thin image can round to nothing: 10000 x 1 on a page 1000 wide gives height 0.
    // One dot is kept so that it still prints.
    p.width = static_cast<int>(std::max<int64_t>(width, 1));
    p.height = static_cast<int>(std::max<int64_t>(height, 1));
    // Rounding the left edge down to a byte keeps the image inside the page.
    p.x = ((pageWidth - p.width) / 2) & ~7;
    p.y = (pageHeight - p.height) / 2;
    return p;
}

// The checks run from format to size to placement to resolution, and the first that fails supplies
// the message. *page is written only on success, so a refused raster leaves the caller's page as
// it was.
std::string ResolveRaster(const vexo_raster &r, const PageGeometry &g, RasterPage *page) {
    if (!KnownPixels(r.pixels))
        return "pixel format " + std::to_string(r.pixels) +
               " is none of 1 (grey), 3 (RGB), 4 (CMYK), 5 (black), 6 (1-bit grey), 7 (1-bit black)";
    // Capping the sides first also keeps the 64-bit products of sides and resolutions below far
    // from overflow.
    if (r.width < 1 || r.height < 1 || r.width > kMaxRasterSide || r.height > kMaxRasterSide)
        return "a raster of " + Size(r.width, r.height) + " pixels is outside 1 to " +
               std::to_string(kMaxRasterSide) + " pixels a side";
    if (r.placement < VEXO_PLACE_PAPER || r.placement > VEXO_PLACE_FIT)
        return "placement " + std::to_string(r.placement) +
               " is none of 0 (paper), 1 (printable area), 2 (origin), "
               "3 (fit)";
    RasterPage p;
    p.pixels = r.pixels;
    p.width = r.width;
    p.height = r.height;
    p.fit = r.placement == VEXO_PLACE_FIT;
    if (p.fit) {
        // Resolution and origin play no part: the image fills what it can of the printable area.
        p.xDpi = g.xDpi;
        p.yDpi = g.yDpi;
        *page = p;
        // Leaving here skips the dpi and paper checks, so a fitted raster is accepted whatever its
        // resolution and origin fields hold.
        return std::string();
    }
    // Each axis is checked and resolved by itself, so a host may give one resolution and leave the
    // other at 0.
    for (int dpi : {r.x_dpi, r.y_dpi})
        if (dpi != 0 && (dpi < kMinRasterDpi || dpi > kMaxRasterDpi))
            return "a raster at " + Size(r.x_dpi, r.y_dpi) + " dpi is outside " +
                   std::to_string(kMinRasterDpi) + " to " + std::to_string(kMaxRasterDpi) +
                   " dpi (0 for the job's resolution)";
    p.xDpi = r.x_dpi != 0 ? r.x_dpi : g.xDpi;
    p.yDpi = r.y_dpi != 0 ? r.y_dpi : g.yDpi;
    // Offsets in 1 / (raster dpi x job dpi) inch: a dot is raster dpi units, a pixel job dpi units.
    switch (r.placement) {
        case VEXO_PLACE_PRINTABLE:
            // The printable origin is in dots, hence the factor of the raster's dpi: dot 100 with
            // a 300 dpi raster on a 600 dpi job is 30000 units, which is 50 raster pixels of 600
            // units.
            p.offsetX = int64_t{g.printableX} * p.xDpi;
            p.offsetY = int64_t{g.printableY} * p.yDpi;
            break;
        case VEXO_PLACE_ORIGIN:
            // The host's origin counts raster pixels, hence the factor of the job's dpi. It may be
            // negative, which puts the first pixels off the paper.
            p.offsetX = int64_t{r.origin_x} * g.xDpi;
            p.offsetY = int64_t{r.origin_y} * g.yDpi;
            break;
        // Paper placement keeps the offsets at 0, with the first pixel in the paper's corner.
        default:
            break;
    }
    // The raster may reach no farther beyond the paper than the paper's own size on each side.
    const int64_t paperX = int64_t{g.paperWidth} * p.xDpi, paperY = int64_t{g.paperHeight} * p.yDpi;
    const int64_t right = p.offsetX + int64_t{p.width} * g.xDpi,
                  bottom = p.offsetY + int64_t{p.height} * g.yDpi;
    // On paper 5000 dots wide, the raster may start no farther left than dot -5000 and end no
    // farther right than dot 10000; the same holds down the page.
    if (p.offsetX < -paperX || p.offsetY < -paperY || right > 2 * paperX || bottom > 2 * paperY)
        return "a raster of " + Size(r.width, r.height) + " pixels at " + Size(p.xDpi, p.yDpi) + " dpi" +
               (r.placement == VEXO_PLACE_ORIGIN ? " with its origin at " + std::to_string(r.origin_x) +
                                                       ", " + std::to_string(r.origin_y) + " pixels"
                                                 : std::string()) +
               " reaches farther beyond the paper (" + Size(g.paperWidth, g.paperHeight) + " dots at " +
               Size(g.xDpi, g.yDpi) + " dpi) than the paper's own size";
    *page = p;
    return std::string();
}

// Raster and job resolution are the same here, so one pixel is one dot and the origin counts as
// either. fit stays false, which sends the page through the resampled path. The origin is bounded
// by kMaxRasterSide rather than by the paper's size.
std::string ResolvePageFormat(const vexo_page_format &f, const PageGeometry &g, RasterPage *page) {
    if (!KnownPixels(f.pixels))
        return "pixel format " + std::to_string(f.pixels) +
               " is none of 1 (grey), 3 (RGB), 4 (CMYK), 5 (black), 6 (1-bit grey), 7 (1-bit black)";
    if (f.width <= 0 || f.height <= 0 || f.width > kMaxRasterSide || f.height > kMaxRasterSide ||
        f.origin_x < -kMaxRasterSide || f.origin_x > kMaxRasterSide || f.origin_y < -kMaxRasterSide ||
        f.origin_y > kMaxRasterSide)
        return "a page of " + Size(f.width, f.height) + " pixels at " + std::to_string(f.origin_x) + ", " +
               std::to_string(f.origin_y) + " does not fit the job";
    RasterPage p;
    p.pixels = f.pixels;
    p.width = f.width;
    p.height = f.height;
    p.xDpi = g.xDpi;
    p.yDpi = g.yDpi;
    p.offsetX = int64_t{f.origin_x} * g.xDpi;
    p.offsetY = int64_t{f.origin_y} * g.yDpi;
    *page = p;
    return std::string();
}

// Pixel s spans [offset + s J, offset + (s + 1) J), dot d spans [d R, (d + 1) R); they overlap
// where each starts before the other ends.
int64_t RasterIntake::Axis::FirstPixel(int64_t d) const {
    // With a 600 dpi raster on a 300 dpi job and offset 0, dot 5 spans units 3000 to 3600 and a
    // pixel is 300 units, so its pixels are 10 and 11: FirstPixel gives 10 and EndPixel 12.
    return FloorDiv(d * rasterDpi - offset, jobDpi);
}
int64_t RasterIntake::Axis::EndPixel(int64_t d) const {
    // Rounding up counts a pixel that the dot only partly covers, which is what keeps thin marks
    // from being lost.
    return CeilDiv((d + 1) * rasterDpi - offset, jobDpi);
}
int64_t RasterIntake::Axis::FirstDot(int64_t s) const {
    // With a 600 dpi raster on a 400 dpi job, pixel 1 spans units 400 to 800 and a dot is 600
    // units, so the pixel touches dots 0 and 1 and darkens both. The result may lie off the paper;
    // callers clip it.
    return FloorDiv(offset + s * jobDpi, rasterDpi);
}
int64_t RasterIntake::Axis::EndDot(int64_t s) const {
    return CeilDiv(offset + (s + 1) * jobDpi, rasterDpi);
}

// Must run before the first Row of each page. It resets the row count and the pending dot row, so
// one object can serve page after page.
void RasterIntake::Begin(const RasterPage &page, const PageGeometry &geometry, bool grey) {
    page_ = page;
    geometry_ = geometry;
    // Only RGB and CMYK can be turned grey; the other formats come out as grey anyway.
    grey_ = grey && (page.pixels == VEXO_PIXELS_RGB8 || page.pixels == VEXO_PIXELS_CMYK8);
    // The native format codes 1, 3 and 4 equal their bytes per pixel, so outFormat_ also serves as
    // the pixel size in the buffer arithmetic below.
    outFormat_ = grey_ || !NativePixels(page.pixels) ? VEXO_PIXELS_GRAY8 : page.pixels;
    rowsIn_ = 0;
    pendingDot_ = -1;
    if (page.fit)
        BeginFit();
    else
        BeginResampled();
}

// Works out once per page what every row shares: the dots covered across, the pixels they need
// and, where resolutions differ, the pixel span of each dot. Buffers are then sized to that
// clipped part.
void RasterIntake::BeginResampled() {
    const RasterPage &p = page_;
    const PageGeometry &g = geometry_;
    across_ = Axis{p.xDpi, g.xDpi, p.offsetX, p.width};
    down_ = Axis{p.yDpi, g.yDpi, p.offsetY, p.height};
    // Equal resolutions are enough for a one-to-one mapping, because the offsets set by the
    // Resolve functions are then whole multiples of that resolution and pixel edges fall on dot
    // edges.
    identity_ = p.xDpi == g.xDpi;
    // Depends on the format alone. With differing resolutions the spans are then combined straight
    // from the host's row, without a converted copy.
    passThrough_ = outFormat_ == p.pixels;
    // The printable dots the raster covers across, and the raster pixels they need.
    const int64_t first = std::max<int64_t>(across_.FirstDot(0), g.printableX);
    const int64_t end =
        std::min<int64_t>(across_.EndDot(p.width - 1), int64_t{g.printableX} + g.printableWidth);
    // A raster wholly beside the printable area keeps these empty ranges; its rows still hand on
    // lines, with a count of 0.
    dotFirst_ = dotEnd_ = g.printableX;
    convFirst_ = convEnd_ = 0;
    spanFirst_.clear();
    spanCount_.clear();
    if (first < end) {
        dotFirst_ = static_cast<int>(first);
        dotEnd_ = static_cast<int>(end);
        // The first covered dot may begin before the raster does, which would give a negative
        // pixel, so the range is clamped to the raster at both ends.
        convFirst_ = static_cast<int>(std::max<int64_t>(0, across_.FirstPixel(first)));
        convEnd_ = static_cast<int>(std::min<int64_t>(p.width, across_.EndPixel(end - 1)));
        if (!identity_) {
            spanFirst_.resize(static_cast<size_t>(end - first));
            spanCount_.resize(spanFirst_.size());
            for (int64_t d = first; d < end; ++d) {
                const int64_t a = std::max<int64_t>(0, across_.FirstPixel(d));
                const int64_t b = std::min<int64_t>(p.width, across_.EndPixel(d));
                // Stored relative to convFirst_, because CombineAcross receives a pointer to that
                // pixel and not to the start of the row.
                spanFirst_[static_cast<size_t>(d - first)] = static_cast<int32_t>(a - convFirst_);
                // CombineSpans takes the first pixel of a span without looking at the count, so
                // the count is held to at least 1.
                spanCount_[static_cast<size_t>(d - first)] =
                    static_cast<int32_t>(std::max<int64_t>(1, b - a));
            }
        }
    }
    const size_t out = static_cast<size_t>(dotEnd_ - dotFirst_) * outFormat_;
    conv_.resize(passThrough_ ? 0 : static_cast<size_t>(convEnd_ - convFirst_) * outFormat_);
    hrow_.resize(identity_ ? 0 : out);
    // With equal resolutions down the page each dot row is complete after a single raster row, so
    // nothing is ever left pending and no buffer is needed.
    pending_.resize(p.yDpi == g.yDpi ? 0 : out);
}

// `row` points at pixel 0 of the raster row, while `out` receives pixel `from` first. Output
// pixels take outFormat_ bytes each.
void RasterIntake::Convert(const uint8_t *row, int from, int to, uint8_t *out) const {
    switch (page_.pixels) {
        case VEXO_PIXELS_GRAY8:
            std::memcpy(out, row + from, static_cast<size_t>(to - from));
            break;
        case VEXO_PIXELS_BLACK8:
            // Black counts ink, with 255 as full black, whereas grey counts light, so the value is
            // inverted.
            for (int i = from; i < to; ++i) *out++ = static_cast<uint8_t>(255 - row[i]);
            break;
        case VEXO_PIXELS_GRAY1:
        case VEXO_PIXELS_BLACK1: {
            // A set bit is white in 1-bit grey and black in 1-bit black; a clear bit is the
            // opposite.
            const uint8_t set = page_.pixels == VEXO_PIXELS_GRAY1 ? 255 : 0;
            // The leftmost pixel is the highest bit of its byte: pixel 10 is in byte 1, shifted
            // down by 5.
            for (int i = from; i < to; ++i)
                *out++ = (row[i >> 3] >> (7 - (i & 7))) & 1 ? set : static_cast<uint8_t>(255 - set);
            break;
        }
        case VEXO_PIXELS_RGB8:
            if (!grey_) {
                std::memcpy(out, row + static_cast<size_t>(from) * 3, static_cast<size_t>(to - from) * 3);
                break;
            }
            for (const uint8_t *p = row + static_cast<size_t>(from) * 3; from < to; ++from, p += 3)
                *out++ = Luminance(p[0], p[1], p[2]);
            break;
        default:  // CMYK
            if (!grey_) {
                std::memcpy(out, row + static_cast<size_t>(from) * 4, static_cast<size_t>(to - from) * 4);
                break;
            }
            // Through RGB, as CMYK goes on planes without black.
            for (const uint8_t *p = row + static_cast<size_t>(from) * 4; from < to; ++from, p += 4)
                *out++ = Luminance(RgbOfCmyk(p[0], p[3]), RgbOfCmyk(p[1], p[3]), RgbOfCmyk(p[2], p[3]));
            break;
    }
}

namespace {

// Each dot the darkest of its pixels: the lowest value of grey and RGB, the most ink of CMYK.
template <int C, bool Ink>
void CombineSpans(const uint8_t *pixels, const int32_t *first, const int32_t *count, size_t dots,
                  uint8_t *out) {
    // Channels are compared one by one, so a colour dot can mix values from different pixels.
    // Greys 200, 40 and 90 give 40.
    for (size_t d = 0; d < dots; ++d, out += C) {
        const uint8_t *p = pixels + static_cast<size_t>(first[d]) * C;
        for (int c = 0; c < C; ++c) out[c] = p[c];
        for (int32_t k = 1; k < count[d]; ++k) {
            p += C;
            for (int c = 0; c < C; ++c) out[c] = Ink ? std::max(out[c], p[c]) : std::min(out[c], p[c]);
        }
    }
}

}  // namespace

void RasterIntake::CombineAcross(const uint8_t *converted) {
    const size_t dots = spanFirst_.size();
    switch (outFormat_) {
        case VEXO_PIXELS_GRAY8:
            CombineSpans<1, false>(converted, spanFirst_.data(), spanCount_.data(), dots, hrow_.data());
            break;
        case VEXO_PIXELS_RGB8:
            CombineSpans<3, false>(converted, spanFirst_.data(), spanCount_.data(), dots, hrow_.data());
            break;
        // CMYK is the remaining output format and needs the maximum, since its higher values are
        // darker.
        default:
            CombineSpans<4, true>(converted, spanFirst_.data(), spanCount_.data(), dots, hrow_.data());
            break;
    }
}

// The vertical counterpart of CombineSpans: it merges whole lines that fall on the same dot row,
// by the same rule per format.
void RasterIntake::Darkest(uint8_t *into, const uint8_t *line, size_t bytes) const {
    if (outFormat_ == VEXO_PIXELS_CMYK8) {
        for (size_t i = 0; i < bytes; ++i) into[i] = std::max(into[i], line[i]);
    } else {
        for (size_t i = 0; i < bytes; ++i) into[i] = std::min(into[i], line[i]);
    }
}

size_t RasterIntake::BufferBytes() const {
    size_t bytes = (spanFirst_.size() + spanCount_.size() + sourceX_.size()) * sizeof(int32_t) +
                   weightX_.size() * sizeof(uint16_t);
    for (const auto *v : {&conv_, &hrow_, &pending_, &fitRows_[0], &fitRows_[1], &blended_, &gathered_})
        bytes += v->size();
    return bytes;
}

// Extra rows are refused before they are counted or read, so rowsIn_ stays within the page's
// height.
bool RasterIntake::Row(const uint8_t *row, Sink &sink) {
    if (rowsIn_ >= page_.height) return false;
    return page_.fit ? FitRow(row, sink) : ResampledRow(row, sink);
}

// Brings the row to output dots across, then settles each dot row it touches: hand it on if this
// is its last raster row, otherwise keep it in pending_ for the rows to come.
bool RasterIntake::ResampledRow(const uint8_t *row, Sink &sink) {
    // Counted before the early return, so that skipped rows still move the position down the page.
    const int s = rowsIn_++;
    const PageGeometry &g = geometry_;
    const int64_t top = g.printableY, bottom = int64_t{g.printableY} + g.printableHeight;
    const int64_t d0 = std::max(down_.FirstDot(s), top), d1 = std::min(down_.EndDot(s), bottom);
    if (d0 >= d1) return true;  // beside the printable area: nothing to do
    const int count = dotEnd_ - dotFirst_, offset = dotFirst_ - g.printableX;
    const size_t bytes = static_cast<size_t>(count) * outFormat_;
    // Gives the sink a valid pointer when the raster covers no dots across and the line has no
    // pixels.
    static const uint8_t kNothing = 0;
    const uint8_t *line = &kNothing;
    if (count > 0) {
        // The product is a byte offset only for native formats, whose code is their pixel size;
        // for the others the pointer is replaced by conv_ just below.
        const uint8_t *converted = row + static_cast<size_t>(convFirst_) * page_.pixels;
        if (!passThrough_) {
            Convert(row, convFirst_, convEnd_, conv_.data());
            converted = conv_.data();
        }
        if (identity_) {
            // Without conversion this points into the host's own row, so the line holds only as
            // long as the caller keeps that row.
            line = converted;
        } else {
            CombineAcross(converted);
            line = hrow_.data();
        }
    }
    for (int64_t d = d0; d < d1; ++d) {
        // Clipped to the raster's height, so the dot row at its lower edge is finished by the last
        // row instead of waiting for one that cannot come.
        const int64_t last = std::min<int64_t>(down_.EndPixel(d), page_.height) - 1;
        const int printable = static_cast<int>(d - top);
        // When a 600 dpi raster goes to 300 dpi, row 10 is stored for dot row 5; row 11 is folded
        // in here and the result handed on. At higher ratios the rows between only fold in.
        if (d == pendingDot_) {
            Darkest(pending_.data(), line, bytes);
            if (s < last) continue;
            pendingDot_ = -1;
            sink.Put(printable, count > 0 ? pending_.data() : line, outFormat_, offset, count);
        } else if (s >= last) {
            // When a 300 dpi raster goes to 600 dpi, each row completes two dot rows at once and
            // the same line is handed on twice.
            sink.Put(printable, line, outFormat_, offset, count);
        } else {
            // Only the last dot a row overlaps can take rows below it.
            if (bytes > 0) std::memcpy(pending_.data(), line, bytes);
            pendingDot_ = d;
        }
    }
    return true;
}

// Matters when fewer rows came than the raster's height: the part-filled dot row is printed with
// what it has. Lines that no row reached are not handed on, nor are fitted lines still short of a
// source row.
void RasterIntake::End(Sink &sink) {
    if (!page_.fit && pendingDot_ >= 0) {
        const int count = dotEnd_ - dotFirst_;
        static const uint8_t kNothing = 0;
        sink.Put(static_cast<int>(pendingDot_ - geometry_.printableY),
                 count > 0 ? pending_.data() : &kNothing, outFormat_, dotFirst_ - geometry_.printableX,
                 count);
    }
    // Cleared so that a second End hands nothing on.
    pendingDot_ = -1;
}

// ---- Fitting ---------------------------------------------------------------------------------

void RasterIntake::BeginFit() {
    // The image is fitted to the printable area, not the paper, so the positions kept here are
    // already the sink's own coordinates.
    const PageGeometry &g = geometry_;
    const int width = page_.width;
    const Placement p = FitImage(width, page_.height, g.printableWidth, g.printableHeight, g.xDpi, g.yDpi);
    fitX_ = p.x;
    fitY_ = p.y;
    fitWidth_ = p.width;
    fitHeight_ = p.height;
    fitNext_ = 0;
    fitConvert_ = outFormat_ != page_.pixels;
    // Pixel centres map onto pixel centres; weights in 1/256.
    sourceX_.resize(static_cast<size_t>(fitWidth_));
    weightX_.resize(static_cast<size_t>(fitWidth_));
    for (int x = 0; x < fitWidth_; ++x) {
        // Four pixels onto two dots: dot 0 gives 256 - 128 = 128, halfway between pixels 0 and 1,
        // and dot 1 gives 640, halfway between 2 and 3. When enlarging, the outer dots fall beyond
        // the edge centres and are clamped to the edge pixel.
        const int64_t pos = ((2 * int64_t{x} + 1) * width * 256) / (2 * int64_t{fitWidth_}) - 128;
        const int64_t clamped = std::clamp<int64_t>(pos, 0, (int64_t{width} - 1) * 256);
        sourceX_[x] = static_cast<int32_t>(clamped >> 8);
        // The last pixel has no right neighbour; weight 0 keeps FitScale from reading past the
        // row.
        weightX_[x] = static_cast<uint16_t>(sourceX_[x] + 1 < width ? clamped & 255 : 0);
    }
    const size_t bytes = static_cast<size_t>(fitWidth_) * outFormat_;
    for (auto &row : fitRows_) row.resize(bytes);
    blended_.resize(bytes);
    gathered_.resize(fitConvert_ ? 2 * static_cast<size_t>(outFormat_) : 0);
}

// The same centre mapping as sourceX_ and weightX_, worked out per line instead of from a table.
// The rows it gives never decrease as `line` grows, which lets FitRow work through the raster
// once, top to bottom.
void RasterIntake::FitSource(int line, int *row, int *weight) const {
    const int height = page_.height;
    if (fitHeight_ == height) {
        *row = line;
        *weight = 0;
        return;
    }
    const int64_t pos = ((2 * int64_t{line} + 1) * height * 256) / (2 * int64_t{fitHeight_}) - 128;
    const int64_t clamped = std::clamp<int64_t>(pos, 0, (int64_t{height} - 1) * 256);
    *row = static_cast<int>(clamped >> 8);
    *weight = *row + 1 < height ? static_cast<int>(clamped & 255) : 0;
}

// Writes the row into the slot of its parity, replacing the row two above it. A fitted line blends
// two adjacent rows, so they sit in different slots.
void RasterIntake::FitScale(const uint8_t *src, int sourceRow) {
    uint8_t *out = fitRows_[sourceRow & 1].data();
    const int n = outFormat_;
    if (fitWidth_ == page_.width) {
        if (fitConvert_)
            Convert(src, 0, page_.width, out);
        else
            std::memcpy(out, src, static_cast<size_t>(fitWidth_) * n);
        return;
    }
    for (int x = 0; x < fitWidth_; ++x, out += n) {
        const int w = weightX_[x];
        const uint8_t *a = src + static_cast<size_t>(sourceX_[x]) * n;
        if (fitConvert_) {
            // Only the two pixels each dot blends are converted.
            Convert(src, sourceX_[x], sourceX_[x] + (w == 0 ? 1 : 2), gathered_.data());
            a = gathered_.data();
        }
        if (w == 0) {
            std::copy(a, a + n, out);
        } else {
            // Blends with the next pixel, n bytes on, in 1/256 steps; 128 rounds to nearest.
            // Values 100 and 200 at weight 64 give 32128 >> 8 = 125.
            for (int c = 0; c < n; ++c)
                out[c] = static_cast<uint8_t>((a[c] * (256 - w) + a[c + n] * w + 128) >> 8);
        }
    }
}

// One source row may complete several fitted lines, one or none, so the loop runs on until a line
// needs a row that has not come.
bool RasterIntake::FitRow(const uint8_t *src, Sink &sink) {
    const int s = rowsIn_++;
    bool scaled = false;
    // Scales the row on first use and at most once, however many lines read it.
    const auto need = [&] {
        if (!scaled) FitScale(src, s);
        scaled = true;
    };
    // Every line whose source rows have all come: they are row s and the one above it at most, since
    // the lines before were handed on as their rows came.
    while (fitNext_ < fitHeight_) {
        int row, w;
        FitSource(fitNext_, &row, &w);
        if ((w != 0 ? row + 1 : row) > s) break;
        // Only row s may need scaling now; if the line starts from the row above, that row was put
        // in its slot when it came, by the check at the end of this method.
        if (row == s || (w != 0 && row + 1 == s)) need();
        const uint8_t *top = FitScaled(row);
        const uint8_t *line = top;
        if (w != 0) {
            const uint8_t *below = FitScaled(row + 1);
            for (size_t i = 0, n = blended_.size(); i < n; ++i)
                blended_[i] = static_cast<uint8_t>((top[i] * (256 - w) + below[i] * w + 128) >> 8);
            line = blended_.data();
        }
        sink.Put(fitY_ + fitNext_, line, outFormat_, fitX_, fitWidth_);
        ++fitNext_;
    }
    // Row s is kept where the next line starts from it; a row no line reads costs nothing.
    if (fitNext_ < fitHeight_) {
        // Fitting 8 rows to 2 lines blends rows 1 and 2, then 5 and 6. Row 1 is kept here for the
        // first line, while rows 0, 3, 4 and 7 are never scaled.
        int row, w;
        FitSource(fitNext_, &row, &w);
        if (row == s) need();
    }
    return true;
}

}  // namespace vexo::host

// The size of the row that Row expects. An unknown format or a width below 1 gives 0.
extern "C" size_t vexo_pixels_line_bytes(int pixels, int width) {
    if (width < 1) return 0;
    const size_t w = static_cast<size_t>(width);
    switch (pixels) {
        case VEXO_PIXELS_GRAY8:
        case VEXO_PIXELS_BLACK8:
            return w;
        case VEXO_PIXELS_RGB8:
            return 3 * w;
        case VEXO_PIXELS_CMYK8:
            return 4 * w;
        case VEXO_PIXELS_GRAY1:
        case VEXO_PIXELS_BLACK1:
            // Rows of 1-bit pixels are padded to a whole byte: 10 pixels take 2 bytes.
            return (w + 7) / 8;
        default:
            return 0;
    }
}
