// The raster intake on its own: hairlines through every ratio of raster to job resolution, exact
// merging and repetition, placement, every pixel format, grey pages, refusals, rows and columns
// outside the printable area, and fitting fed row by row.
#include "hostkit/raster_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using vexo::host::PageGeometry;
using vexo::host::RasterIntake;
using vexo::host::RasterPage;
using Bytes = std::vector<uint8_t>;

// The printable area as the intake hands it on: one 8-bit channel (grey) or more, white where no
// line came; every line handed on at most once and in order.
struct Page : RasterIntake::Sink {
    int width, height, channels = 1;
    Bytes pixels;
    std::vector<int> putCount;
    int lastLine = -1, puts = 0;
    Page(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 255), putCount(h, 0) {}
    void Put(int line, const uint8_t *p, int format, int offset, int count) override {
        ++puts;
        EXPECT_GT(line, lastLine) << "lines in order";
        lastLine = line;
        ASSERT_TRUE(line >= 0 && line < height);
        ASSERT_TRUE(offset >= 0 && count >= 0 && offset + count <= width);
        if (channels != format) {
            channels = format;
            pixels.assign(static_cast<size_t>(width) * height * format, format == 4 ? 0 : 255);
        }
        ++putCount[line];
        std::copy(p, p + static_cast<size_t>(count) * format,
                  pixels.begin() + (static_cast<size_t>(line) * width + offset) * format);
    }
    uint8_t At(int x, int y, int c = 0) const {
        return pixels[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

PageGeometry Geometry(int xDpi, int yDpi, int paperW, int paperH, int left = 0, int top = 0, int right = 0,
                      int bottom = 0) {
    PageGeometry g;
    g.xDpi = xDpi;
    g.yDpi = yDpi;
    g.paperWidth = paperW;
    g.paperHeight = paperH;
    g.printableX = left;
    g.printableY = top;
    g.printableWidth = paperW - left - right;
    g.printableHeight = paperH - top - bottom;
    return g;
}

vexo_raster Raster(int pixels, int width, int height, int xDpi, int yDpi, int placement = VEXO_PLACE_PAPER,
                   int ox = 0, int oy = 0) {
    vexo_raster r{};
    r.struct_size = sizeof r;
    r.pixels = pixels;
    r.width = width;
    r.height = height;
    r.x_dpi = xDpi;
    r.y_dpi = yDpi;
    r.placement = placement;
    r.origin_x = ox;
    r.origin_y = oy;
    return r;
}

// Feeds `rows` (each vexo_pixels_line_bytes long) through a fresh intake into a page.
Page Feed(const vexo_raster &r, const PageGeometry &g, const std::vector<Bytes> &rows, bool grey = false) {
    RasterPage page;
    const std::string problem = vexo::host::ResolveRaster(r, g, &page);
    EXPECT_EQ(problem, "");
    Page out(g.printableWidth, g.printableHeight);
    RasterIntake intake;
    intake.Begin(page, g, grey);
    for (const Bytes &row : rows) EXPECT_TRUE(intake.Row(row.data(), out));
    intake.End(out);
    return out;
}

TEST(RasterIntake, EveryHairlineSurvivesEveryRatioWithinADotOfItsPlace) {
    // Raster resolution against the job's, across and down: equal, half, double and ratios that are
    // not whole numbers either way.
    struct Ratio {
        int rasterX, rasterY, jobX, jobY;
    };
    const Ratio ratios[] = {{720, 720, 720, 720},  {1440, 720, 720, 360}, {360, 180, 720, 360},
                            {600, 600, 720, 720},  {720, 720, 360, 360},  {720, 720, 720, 360},
                            {300, 1200, 720, 360}, {1200, 300, 720, 720}, {96, 96, 720, 720}};
    for (const Ratio &q : ratios) {
        SCOPED_TRACE(std::to_string(q.rasterX) + "x" + std::to_string(q.rasterY) + " dpi on " +
                     std::to_string(q.jobX) + "x" + std::to_string(q.jobY));
        // A paper of one inch by one inch, with margins, and a raster of the whole paper.
        const PageGeometry g = Geometry(q.jobX, q.jobY, q.jobX, q.jobY, q.jobX / 20, q.jobY / 16, 3, 5);
        const int w = q.rasterX, h = q.rasterY;
        // One-pixel lines at positions of both parities, well inside the printable area.
        std::vector<int> columns, rows;
        for (int i = 0; i < 12; ++i) {
            columns.push_back(w / 8 + i * (w * 3 / 4) / 12 + (i & 1));
            rows.push_back(h / 8 + i * (h * 3 / 4) / 12 + (i & 1));
        }
        std::vector<Bytes> raster(h, Bytes(w, 255));
        for (int y = 0; y < h; ++y)
            for (int x : columns) raster[y][x] = 0;
        for (int y : rows) std::fill(raster[y].begin(), raster[y].end(), 0);
        const Page page = Feed(Raster(VEXO_PIXELS_GRAY8, w, h, q.rasterX, q.rasterY), g, raster);
        // Each vertical line is black, full height between the horizontal ones, in a column within a
        // dot of where its pixel's left edge lands; the same down.
        const int midRow = (rows[5] + rows[6]) / 2 * q.jobY / q.rasterY - g.printableY;
        for (int x : columns) {
            const int at = static_cast<int>(int64_t{x} * q.jobX / q.rasterX) - g.printableX;
            bool found = false;
            for (int d = std::max(0, at - 1); d <= std::min(page.width - 1, at + 1); ++d)
                found |= page.At(d, midRow) == 0;
            EXPECT_TRUE(found) << "vertical line at pixel " << x << ", dot " << at;
        }
        const int midColumn = (columns[5] + columns[6]) / 2 * q.jobX / q.rasterX - g.printableX;
        for (int y : rows) {
            const int at = static_cast<int>(int64_t{y} * q.jobY / q.rasterY) - g.printableY;
            bool found = false;
            for (int d = std::max(0, at - 1); d <= std::min(page.height - 1, at + 1); ++d)
                found |= page.At(midColumn, d) == 0;
            EXPECT_TRUE(found) << "horizontal line at pixel " << y << ", dot " << at;
        }
        // No more black than the lines bring: at most two dots per line plus what repetition gives.
        const int maxWidth = (q.jobX + q.rasterX - 1) / q.rasterX + 1;
        int black = 0;
        for (int x = 0; x < page.width; ++x) black += page.At(x, midRow) == 0;
        EXPECT_LE(black, static_cast<int>(columns.size()) * maxWidth);
        EXPECT_GE(black, static_cast<int>(columns.size()));
        // Every printable line the raster covers is handed on exactly once.
        for (int y = 0; y < page.height; ++y) ASSERT_EQ(page.putCount[y], 1) << "line " << y;
    }
}

TEST(RasterIntake, ExactRatiosMergeOrRepeat) {
    // 2:1 - each dot the darkest of its two pixels; 1:2 - each pixel twice. Values of every kind.
    const int w = 64, h = 16;
    std::vector<Bytes> rows(h, Bytes(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[y][x] = static_cast<uint8_t>((x * 37 + y * 101) & 255);
    const PageGeometry half = Geometry(360, 360, 32, 8);
    const Page merged = Feed(Raster(VEXO_PIXELS_GRAY8, w, h, 720, 720), half, rows);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t expected = std::min({rows[2 * y][2 * x], rows[2 * y][2 * x + 1],
                                               rows[2 * y + 1][2 * x], rows[2 * y + 1][2 * x + 1]});
            ASSERT_EQ(merged.At(x, y), expected) << x << ", " << y;
        }
    const PageGeometry twice = Geometry(1440, 1440, 128, 32);
    const Page repeated = Feed(Raster(VEXO_PIXELS_GRAY8, w, h, 720, 720), twice, rows);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x) ASSERT_EQ(repeated.At(x, y), rows[y / 2][x / 2]) << x << ", " << y;
    // CMYK merges to the most ink of each channel.
    std::vector<Bytes> cmyk(2, Bytes(8, 0));
    cmyk[0][0] = 200;  // cyan of pixel 0
    cmyk[1][7] = 90;   // black of pixel 1
    const Page ink = Feed(Raster(VEXO_PIXELS_CMYK8, 2, 2, 720, 720), Geometry(360, 360, 1, 1), cmyk);
    EXPECT_EQ(ink.channels, 4);
    EXPECT_EQ(ink.At(0, 0, 0), 200);
    EXPECT_EQ(ink.At(0, 0, 3), 90);
}

TEST(RasterIntake, PlacementsPutPixelZeroWhereTheySay) {
    // A single black pixel at (0, 0) of a small raster at the job's resolution.
    const PageGeometry g = Geometry(720, 360, 400, 300, 20, 10, 20, 10);
    std::vector<Bytes> rows(4, Bytes(4, 255));
    rows[0][0] = 0;
    struct Case {
        int placement, ox, oy;
        int x, y;  // where the pixel lands in the printable area
    };
    const Case cases[] = {
        {VEXO_PLACE_PAPER, 0, 0, -20, -10},   // off the printable area: nothing
        {VEXO_PLACE_PRINTABLE, 0, 0, 0, 0},   //
        {VEXO_PLACE_ORIGIN, 50, 40, 30, 30},  // origin in the raster's pixels
        {VEXO_PLACE_ORIGIN, 21, 11, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.placement);
        const Page page = Feed(Raster(VEXO_PIXELS_GRAY8, 4, 4, 720, 360, c.placement, c.ox, c.oy), g, rows);
        int found = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                if (page.At(x, y) == 0) {
                    ++found;
                    EXPECT_EQ(x, c.x);
                    EXPECT_EQ(y, c.y);
                }
        EXPECT_EQ(found, c.x >= 0 ? 1 : 0);
    }
    // An origin in pixels of a raster at another resolution: 100 pixels at 360 dpi are 200 dots.
    const Page coarse = Feed(Raster(VEXO_PIXELS_GRAY8, 4, 4, 360, 180, VEXO_PLACE_ORIGIN, 100, 50), g, rows);
    EXPECT_EQ(coarse.At(200 - 20, 100 - 10), 0);
    EXPECT_EQ(coarse.At(201 - 20, 101 - 10), 0);
    EXPECT_EQ(coarse.At(202 - 20, 100 - 10), 255);
}

TEST(RasterIntake, EveryPixelFormatBecomesTheHalftonersLines) {
    // Eight pixels: black, white, and a mid tone where the format has one.
    struct Case {
        int pixels;
        Bytes row;
        bool grey;
        int format;      // handed on as
        Bytes expected;  // first channel of the eight pixels (all channels for RGB and CMYK)
    };
    const Case cases[] = {
        {VEXO_PIXELS_GRAY8,
         {0, 255, 128, 255, 255, 255, 255, 1},
         false,
         1,
         {0, 255, 128, 255, 255, 255, 255, 1}},
        {VEXO_PIXELS_BLACK8, {255, 0, 128, 0, 0, 0, 0, 254}, false, 1, {0, 255, 127, 255, 255, 255, 255, 1}},
        {VEXO_PIXELS_GRAY1, {0x7e}, false, 1, {0, 255, 255, 255, 255, 255, 255, 0}},
        {VEXO_PIXELS_BLACK1, {0x81}, false, 1, {0, 255, 255, 255, 255, 255, 255, 0}},
        {VEXO_PIXELS_RGB8, Bytes(24, 255), true, 1, Bytes(8, 255)},
        {VEXO_PIXELS_RGB8, Bytes(24, 7), false, 3, Bytes(24, 7)},
        {VEXO_PIXELS_CMYK8, Bytes(32, 0), true, 1, Bytes(8, 255)},
        {VEXO_PIXELS_CMYK8, Bytes(32, 9), false, 4, Bytes(32, 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels) + (c.grey ? " grey" : ""));
        ASSERT_EQ(vexo_pixels_line_bytes(c.pixels, 8), c.row.size());
        const Page page = Feed(Raster(c.pixels, 8, 1, 0, 0), Geometry(300, 300, 8, 1), {c.row}, c.grey);
        EXPECT_EQ(page.channels, c.format);
        EXPECT_EQ(page.pixels, c.expected);
    }
    // Turned grey, red is darker than yellow, and a pure colour prints at all.
    Bytes colours = {255, 0, 0, 255, 255, 0, 0, 0, 255};
    const Page grey = Feed(Raster(VEXO_PIXELS_RGB8, 3, 1, 0, 0), Geometry(300, 300, 3, 1), {colours}, true);
    EXPECT_LT(grey.At(0, 0), grey.At(1, 0));
    EXPECT_LT(grey.At(2, 0), 255);
    Bytes inks = {255, 0, 0, 0, 0, 0, 0, 255};  // full cyan; full black
    const Page cmykGrey = Feed(Raster(VEXO_PIXELS_CMYK8, 2, 1, 0, 0), Geometry(300, 300, 2, 1), {inks}, true);
    EXPECT_LT(cmykGrey.At(0, 0), 255);
    EXPECT_EQ(cmykGrey.At(1, 0), 0);
    EXPECT_EQ(vexo_pixels_line_bytes(VEXO_PIXELS_GRAY1, 9), 2u);
    EXPECT_EQ(vexo_pixels_line_bytes(2, 9), 0u);
    EXPECT_EQ(vexo_pixels_line_bytes(VEXO_PIXELS_RGB8, 0), 0u);
}

TEST(RasterIntake, ClaimsAreCheckedAgainstTheLimitsAndThePaper) {
    // A paper of 2 x 3 inches at 720 x 360 dpi.
    const PageGeometry g = Geometry(720, 360, 1440, 1080, 10, 10, 10, 10);
    struct Case {
        vexo_raster raster;
        const char *problem;  // part of the message, "" where the raster fits
    };
    const Case cases[] = {
        {Raster(2, 10, 10, 720, 360), "pixel format 2"},
        {Raster(VEXO_PIXELS_RGB8, 0, 10, 720, 360), "outside 1 to 1048576"},
        {Raster(VEXO_PIXELS_RGB8, 10, (1 << 20) + 1, 720, 360), "outside 1 to 1048576"},
        {Raster(VEXO_PIXELS_RGB8, 10, 10, 1, 360), "outside 50 to 9600 dpi"},
        {Raster(VEXO_PIXELS_RGB8, 10, 10, 720, 100000), "outside 50 to 9600 dpi"},
        {Raster(VEXO_PIXELS_RGB8, 10, 10, 720, 360, 4), "placement 4"},
        // Up to the paper's own size beyond each edge, and no farther.
        {Raster(VEXO_PIXELS_GRAY8, 3 * 1440, 3 * 1080, 720, 360, VEXO_PLACE_ORIGIN, -1440, -1080), ""},
        {Raster(VEXO_PIXELS_GRAY8, 3 * 1440 + 1, 1080, 720, 360, VEXO_PLACE_ORIGIN, -1440, 0),
         "farther beyond"},
        {Raster(VEXO_PIXELS_GRAY8, 10, 10, 720, 360, VEXO_PLACE_ORIGIN, 0, -1081), "farther beyond"},
        {Raster(VEXO_PIXELS_GRAY8, 50000000, 10, 72, 360), "outside 1 to 1048576"},
        {Raster(VEXO_PIXELS_GRAY8, 1000000, 10, 72, 360), "farther beyond"},
        {Raster(VEXO_PIXELS_GRAY8, 4 * 9600, 6 * 9600, 9600, 9600), ""},
        {Raster(VEXO_PIXELS_GRAY8, 10, 10, 0, 0, VEXO_PLACE_FIT, 1 << 30, 1 << 30), ""},
    };
    for (const Case &c : cases) {
        RasterPage page;
        const std::string problem = vexo::host::ResolveRaster(c.raster, g, &page);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.raster.width << " x " << c.raster.height;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(RasterIntake, WhatLiesOutsideThePrintableAreaCostsNothing) {
    const PageGeometry g = Geometry(360, 360, 200, 300, 10, 10, 10, 10);
    RasterIntake intake;
    RasterPage page;
    // A raster of the paper and one three papers wide, both finer than the job: the intake holds
    // the same for both.
    ASSERT_EQ(vexo::host::ResolveRaster(Raster(VEXO_PIXELS_RGB8, 400, 600, 720, 720), g, &page), "");
    intake.Begin(page, g, false);
    const size_t paper = intake.BufferBytes();
    ASSERT_EQ(vexo::host::ResolveRaster(
                  Raster(VEXO_PIXELS_RGB8, 1200, 600, 720, 720, VEXO_PLACE_ORIGIN, -400, 0), g, &page),
              "");
    intake.Begin(page, g, false);
    EXPECT_EQ(intake.BufferBytes(), paper);
    EXPECT_LT(paper, size_t{200} * 24 + 4096);
    // Rows above and below the printable area hand nothing on; the rows inside hand on lines
    // narrowed to the printable width.
    Page out(g.printableWidth, g.printableHeight);
    const Bytes row(1200 * 3, 0);
    for (int y = 0; y < 600; ++y) ASSERT_TRUE(intake.Row(row.data(), out));
    EXPECT_FALSE(intake.Row(row.data(), out)) << "a row past the raster's height";
    intake.End(out);
    EXPECT_EQ(out.puts, g.printableHeight);
    for (int y = 0; y < out.height; ++y) EXPECT_EQ(out.putCount[y], 1);
    // A raster wholly beside the printable area hands on no line at all.
    ASSERT_EQ(vexo::host::ResolveRaster(
                  Raster(VEXO_PIXELS_GRAY8, 100, 100, 360, 360, VEXO_PLACE_ORIGIN, 0, 295), g, &page),
              "");
    intake.Begin(page, g, false);
    Page none(g.printableWidth, g.printableHeight);
    const Bytes grey(100, 0);
    for (int y = 0; y < 100; ++y) intake.Row(grey.data(), none);
    intake.End(none);
    EXPECT_EQ(none.puts, 0);
}

TEST(RasterIntake, FitFedRowByRowGivesTheWholeImageScaler) {
    // An image fitted row by row, each row in a buffer of its own that is overwritten after the call,
    // against bilinear scaling of the whole image done here.
    const int w = 37, h = 23;
    Bytes image(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 71 + i / 5);
    for (const PageGeometry &g : {Geometry(720, 360, 300, 100, 5, 5, 5, 5), Geometry(720, 720, 30, 400),
                                  Geometry(300, 300, 37, 23)}) {
        const vexo::host::Placement p =
            vexo::host::FitImage(w, h, g.printableWidth, g.printableHeight, g.xDpi, g.yDpi);
        EXPECT_EQ(p.x % 8, 0);
        RasterPage page;
        ASSERT_EQ(vexo::host::ResolveRaster(Raster(VEXO_PIXELS_RGB8, w, h, 0, 0, VEXO_PLACE_FIT), g, &page),
                  "");
        RasterIntake intake;
        intake.Begin(page, g, false);
        Page out(g.printableWidth, g.printableHeight);
        Bytes row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            std::copy(image.begin() + static_cast<ptrdiff_t>(y) * w * 3,
                      image.begin() + static_cast<ptrdiff_t>(y + 1) * w * 3, row.begin());
            ASSERT_TRUE(intake.Row(row.data(), out));
            std::fill(row.begin(), row.end(), 0);
        }
        intake.End(out);
        EXPECT_EQ(out.puts, p.height);
        // Bilinear with pixel centres on pixel centres, weights in 1/256, as whole images were scaled.
        auto source = [](int64_t i, int dst, int src, int *at, int *weight) {
            const int64_t pos = std::clamp<int64_t>(((2 * i + 1) * src * 256) / (2 * int64_t{dst}) - 128, 0,
                                                    (int64_t{src} - 1) * 256);
            *at = static_cast<int>(pos >> 8);
            *weight = *at + 1 < src ? static_cast<int>(pos & 255) : 0;
        };
        for (int y = 0; y < p.height; ++y) {
            int sy = y, wy = 0;
            if (p.height != h) source(y, p.height, h, &sy, &wy);
            for (int x = 0; x < p.width; ++x) {
                int sx = x, wx = 0;
                if (p.width != w) source(x, p.width, w, &sx, &wx);
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int yy, int xx) {
                        return int{image[(static_cast<size_t>(yy) * w + xx) * 3 + c]};
                    };
                    auto across = [&](int yy) {
                        return wx == 0 ? at(yy, sx)
                                       : (at(yy, sx) * (256 - wx) + at(yy, sx + 1) * wx + 128) >> 8;
                    };
                    const int top = across(sy);
                    const int v = wy == 0 ? top : (top * (256 - wy) + across(sy + 1) * wy + 128) >> 8;
                    ASSERT_EQ(out.At(p.x + x, p.y + y, c), v) << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace
