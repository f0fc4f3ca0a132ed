// Page rendering: placement, plane inks, tone kept by the error diffusion, separation, and the
// vector diffusion giving exactly the pixels of the plain loop.
#include "hostkit/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tools/testchart/testchart.h"

namespace vexo::tools {
namespace {

// Reads a sample packed from the high bit down. With depth 2 and x = 5, bit is 10, so byte 1 is
// shifted right by 8 - 2 - 2 = 4 and masked with 3. This holds for depths 1, 2 and 4, where a
// sample never straddles two bytes.
int LevelAt(const uint8_t *data, int x, int depth) {
    const int bit = x * depth;
    return (data[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
}

RgbImage Uniform(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        image.rgb[i] = r;
        image.rgb[i + 1] = g;
        image.rgb[i + 2] = b;
    }
    return image;
}

TEST(Render, FitKeepsTheAspectCentresAndAlignsTheLeftEdge) {
    struct Case {
        int imageW, imageH, pageW, pageH;
        Placement expected;
        // Equal resolutions mean square dots, so the rows that leave these out test the pixel
        // geometry alone.
        int xResolution = 1, yResolution = 1;
    };
    // Halves are rounded down: 10 x 10 on 1003 x 2000 becomes 1003 x 1003, and (2000 - 1003) / 2
    // gives y = 498. With 720 across and 360 down, 400 dots across are as long as 200 lines down,
    // so a square image gets 400 x 200.
    const Case cases[] = {
        {100, 100, 100, 100, {100, 100, 0, 0, 100, 100}},   // same size
        {100, 50, 400, 400, {400, 400, 0, 100, 400, 200}},  // wide image: full width, centred down
        {50, 100, 400, 400, {400, 400, 96, 0, 200, 400}},   // tall: left edge 100 rounded down to 96
        {10, 10, 1003, 2000, {1003, 2000, 0, 498, 1003, 1003}},
        {3000, 10, 50, 50, {50, 50, 0, 24, 50, 1}},                    // never less than one line
        {100, 100, 400, 400, {400, 400, 0, 100, 400, 200}, 720, 360},  // half as many dots down
        {100, 100, 400, 400, {400, 400, 96, 0, 200, 400}, 360, 720},
    };
    for (const auto &c : cases) {
        const Placement p = FitImage(c.imageW, c.imageH, c.pageW, c.pageH, c.xResolution, c.yResolution);
        SCOPED_TRACE(std::to_string(c.imageW) + "x" + std::to_string(c.imageH));
        EXPECT_EQ(p.pageWidth, c.expected.pageWidth);
        EXPECT_EQ(p.pageHeight, c.expected.pageHeight);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

TEST(Render, PlaneModesGiveTheirInks) {
    using I = Ink;
    struct Case {
        int mode, inputs;
        std::vector<Ink> inks;
    };
    // The inks are compared as an ordered list, so an ink's position matters as well as its
    // presence. Mode 6 keeps a None entry for each of its last three inputs, while mode 0 gives an
    // empty list.
    const Case cases[] = {
        {1, 1, {I::Black}},
        {2, 3, {I::Cyan, I::Magenta, I::Yellow}},
        {4, 3, {I::Cyan, I::Magenta, I::Yellow}},  // the second set alone carries the colour
        {5, 4, {I::Cyan, I::Magenta, I::Yellow, I::Black}},
        {6, 6, {I::Cyan, I::Magenta, I::Yellow, I::None, I::None, I::None}},
        {7, 3, {I::Cyan, I::Magenta, I::Yellow}},
        {9, 4, {I::Cyan, I::Magenta, I::Yellow, I::Black}},
        {0, 1, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(InksOfPlaneMode(c.mode, c.inputs), c.inks) << "mode " << c.mode;
}

// The share of the largest level that a plane prints over the whole page.
double Coverage(PageRenderer &renderer, int plane) {
    const Placement &p = renderer.placement();
    const int depth = renderer.planes()[plane].depth;
    double sum = 0;
    // Lines are asked for once each from top to bottom, because error diffusion hands the error of
    // one line on to the next. The callers therefore build a fresh renderer for each measurement.
    for (int y = 0; y < p.pageHeight; ++y) {
        const PlaneLine &line = renderer.Render(y)[plane];
        for (int x = 0; x < p.pageWidth; ++x) sum += LevelAt(line.data, x, depth);
    }
    // Dividing by the largest level makes depths comparable: at depth 2, half the dots at level 3
    // and the rest at 0 give 0.5. The area is that of the page, so margins would lower the result.
    return sum / ((1 << depth) - 1) / (double(p.pageWidth) * p.pageHeight);
}

TEST(Render, DiffusionKeepsTheToneAtEveryDepth) {
    for (int depth : {1, 2, 4}) {
        for (int grey : {0, 30, 128, 200, 250, 255}) {
            // Image and page have the same size, so neither scaling nor margins change the
            // coverage.
            const RgbImage image = Uniform(128, 96, grey, grey, grey);
            PageRenderer renderer(image, FitImage(128, 96, 128, 96), {{Ink::Black, depth}});
            // Ink is the complement of light: grey 200 should cover 55 / 255, about 0.216 of the
            // page.
            const double expected = (255 - grey) / 255.0;
            SCOPED_TRACE("depth " + std::to_string(depth) + " grey " + std::to_string(grey));
            EXPECT_NEAR(Coverage(renderer, 0), expected, 0.01);
            // At the two ends the tolerance would hide stray dots. The sum is a whole number
            // there, so the division gives exactly 0 or 1 and the doubles can be compared with
            // EXPECT_EQ.
            if (grey == 255 || grey == 0) {
                PageRenderer again(image, FitImage(128, 96, 128, 96), {{Ink::Black, depth}});
                EXPECT_EQ(Coverage(again, 0), expected);  // exactly nothing or everything
            }
        }
    }
}

TEST(Render, SeparationPutsGreyIntoBlackAndColoursIntoTheirInks) {
    // The depths differ between planes, so each coverage has to be scaled by its own plane's
    // largest level.
    const std::vector<PlaneFormat> cmyk = {
        {Ink::Cyan, 2}, {Ink::Magenta, 2}, {Ink::Yellow, 1}, {Ink::Black, 1}};
    struct Case {
        uint8_t r, g, b;
        double c, m, y, k;
    };
    // The expected values take the part common to cyan, magenta and yellow out of them and give it
    // to black. For (100, 100, 100) each ink would be 155 / 255, so all of it moves to black; for
    // (0, 128, 255) yellow is 0, so nothing moves.
    const Case cases[] = {
        {255, 0, 0, 0, 1, 1, 0},  // red: magenta and yellow
        {0, 128, 255, 1, 127 / 255.0, 0, 0},
        {100, 100, 100, 0, 0, 0, 155 / 255.0},  // grey: black only
        {0, 0, 0, 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        const RgbImage image = Uniform(64, 32, c.r, c.g, c.b);
        const Placement p = FitImage(64, 32, 64, 32);
        const double expected[] = {c.c, c.m, c.y, c.k};
        for (int plane = 0; plane < 4; ++plane) {
            // Render returns all planes of a line, but Coverage reads one and runs through the
            // whole page, so each plane gets its own renderer.
            PageRenderer renderer(image, p, cmyk);
            EXPECT_NEAR(Coverage(renderer, plane), expected[plane], 0.01)
                << int(c.r) << "," << int(c.g) << "," << int(c.b) << " plane " << plane;
        }
    }
    // Without a black plane, grey is made of the three colours.
    const RgbImage grey = Uniform(64, 32, 100, 100, 100);
    for (int plane = 0; plane < 3; ++plane) {
        PageRenderer renderer(grey, FitImage(64, 32, 64, 32),
                              {{Ink::Cyan, 1}, {Ink::Magenta, 1}, {Ink::Yellow, 1}});
        EXPECT_NEAR(Coverage(renderer, plane), 155 / 255.0, 0.01);
    }
}

TEST(Render, LinesCarryTheImageSpanAndNothingOutsideIt) {
    const RgbImage image = Uniform(20, 10, 0, 0, 0);
    // The height limits the scale to 1, which leaves 40 spare dots across. Half of them is 20, and
    // aligning to 8 gives 16, so the image covers dots 16 to 35.
    const Placement p = FitImage(20, 10, 60, 10);  // x = 20 rounded down to 16
    ASSERT_EQ(p.x, 16);
    // The None plane checks that an unused plane keeps its place in the result but reports no
    // dots.
    PageRenderer renderer(image, p, {{Ink::Black, 2}, {Ink::None, 2}});
    for (int y = 0; y < p.pageHeight; ++y) {
        const auto &lines = renderer.Render(y);
        EXPECT_EQ(lines[0].start, 16);
        // The end is exclusive: 16 + 20 = 36.
        EXPECT_EQ(lines[0].end, 36);
        EXPECT_TRUE(lines[0].dots);
        EXPECT_FALSE(lines[1].dots);
        // Solid black at depth 2 must give level 3 across the span, and the margins on both sides
        // must be cleared to 0.
        for (int x = 0; x < 60; ++x) EXPECT_EQ(LevelAt(lines[0].data, x, 2), x >= 16 && x < 36 ? 3 : 0) << x;
    }
    // Lines above and below a letterboxed image have no dots.
    const Placement tall = FitImage(20, 10, 20, 30);
    PageRenderer letterbox(image, tall, {{Ink::Black, 1}});
    for (int y = 0; y < 30; ++y) EXPECT_EQ(letterbox.Render(y)[0].dots, y >= 10 && y < 20) << y;
}

TEST(Render, VectorAndPlainDiffusionGiveTheSamePixels) {
    const RgbImage chart = RenderChart(BundledChartDescription(), 25);
    const std::vector<std::vector<PlaneFormat>> sets = {
        {{Ink::Cyan, 2}, {Ink::Magenta, 2}, {Ink::Yellow, 1}, {Ink::Black, 1}},
        {{Ink::Black, 1}},
        {{Ink::Cyan, 2}, {Ink::Magenta, 2}, {Ink::Yellow, 2}},
        {{Ink::Black, 2}, {Ink::Yellow, 1}, {Ink::None, 1}, {Ink::Cyan, 2}},  // lanes out of order
        {{Ink::Cyan, 1},
         {Ink::Magenta, 1},
         {Ink::Yellow, 1},
         {Ink::Black, 2},
         {Ink::Cyan, 2},
         {Ink::Magenta, 2},
         {Ink::Yellow, 2}},  // all seven planes
    };
    // Scaled up by an odd factor, so that both scaling directions and a partial last byte occur.
    const Placement p = FitImage(chart.width, chart.height, chart.width * 3 / 2 + 5, chart.height * 3 / 2);
    for (size_t s = 0; s < sets.size(); ++s) {
        // The fourth argument selects the plain loop. Both renderers get the same chart, placement
        // and planes, and advance line by line together, so their diffusion state can be compared
        // at every step.
        PageRenderer vector(chart, p, sets[s]), plain(chart, p, sets[s], true);
        for (int y = 0; y < p.pageHeight; ++y) {
            const auto &a = vector.Render(y);
            const auto &b = plain.Render(y);
            for (size_t plane = 0; plane < sets[s].size(); ++plane) {
                ASSERT_EQ(a[plane].dots, b[plane].dots) << "set " << s << " line " << y;
                const int bytes = vector.BytesPerLine(static_cast<int>(plane));
                // Whole packed bytes are compared, so a difference in a single dot is enough to
                // fail. ASSERT stops at the first one, as later lines would inherit the error.
                ASSERT_EQ(0, std::memcmp(a[plane].data, b[plane].data, bytes))
                    << "set " << s << " line " << y;
            }
        }
    }
}

}  // namespace
}  // namespace vexo::tools
