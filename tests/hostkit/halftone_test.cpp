// Placement, plane inks, separation, the tone error diffusion keeps, spans, and the same dots
// whatever the number of threads.
#include "hostkit/halftone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "hostkit/raster_intake.h"
#include "vexo/vexohost.h"

namespace vexo::host {
namespace {

// Feeds small made-up pictures to the halftoner and checks the packed lines that come out.
// Halftone puts a picture in line by line and then drains it into a Page, which unpacks each line
// with LevelAt, highest bits first: pixel 5 at depth 2 is bit 10, so byte 1 shifted right by 4. A
// Page is complete only after the drain. The tests compare its levels with an expected coverage,
// with another run, or with a plain Floyd-Steinberg written out in Reference. PlaneDiffuser,
// FitImage and the plane modes are also called directly.
int LevelAt(const uint8_t *data, int x, int depth) {
    const int bit = x * depth;
    return (data[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
}

// Levels of every plane of a page, one byte a pixel, as the halftoner hands them out.
struct Page : Halftoner::Sink {
    int width, height;
    std::vector<PlaneFormat> planes;
    std::vector<std::vector<uint8_t>> levels;
    // Kept for start, end and dots only. The data pointer inside belongs to the halftoner and is
    // not followed after Line returns, since the levels have been copied out by then.
    std::vector<std::vector<PackedLine>> spans;  // [line][plane]
    // Lines received so far, which is also the number the next one must have.
    int lines = 0;
    Page(int w, int h, std::vector<PlaneFormat> p) : width(w), height(h), planes(std::move(p)) {
        for (size_t i = 0; i < planes.size(); ++i) levels.emplace_back(static_cast<size_t>(w) * h, 0);
        spans.resize(h);
    }
    // Gets one PackedLine for each plane. The whole width is unpacked, not just the span, so a dot
    // outside the span ends up in levels where a test can see it; the data must therefore be
    // readable over the full width.
    void Line(int line, const PackedLine *lines_) override {
        EXPECT_EQ(line, lines++) << "lines leave in order";
        for (size_t p = 0; p < planes.size(); ++p) {
            spans[line].push_back(lines_[p]);
            for (int x = 0; x < width; ++x)
                levels[p][static_cast<size_t>(line) * width + x] =
                    static_cast<uint8_t>(LevelAt(lines_[p].data, x, planes[p].depth));
        }
    }
    // Mean level as a share of the highest one. At depth 2 the highest is 3, so four pixels of 3,
    // 0, 0, 3 give 6 / 3 / 4 = 0.5.
    double Coverage(int plane) const {
        double sum = 0;
        for (uint8_t v : levels[plane]) sum += v;
        return sum / ((1 << planes[plane].depth) - 1) / levels[plane].size();
    }
};

// Halftones `height` lines of `width` pixels that `pixel` gives (format bytes each).
Page Halftone(int width, int height, std::vector<PlaneFormat> planes, int format,
              const std::function<void(int x, int y, uint8_t *px)> &pixel, int threads = 2) {
    Page page(width, height, planes);
    Halftoner h(width, planes, threads);
    // The format value doubles as the number of bytes in a pixel here: 1 for grey, 3 for RGB, 4
    // for CMYK. A format for which that does not hold can't go through this helper.
    std::vector<uint8_t> line(static_cast<size_t>(width) * format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixel(x, y, &line[static_cast<size_t>(x) * format]);
        // The same buffer is refilled for the next line, so this relies on Put having finished
        // with the bytes when it returns.
        h.Put(y, line.data(), format, 0, width, page);
    }
    // Brings out the lines the halftoner still holds; the count is checked only after it.
    h.Drain(page);
    EXPECT_EQ(page.lines, height);
    return page;
}

// Writes three bytes a pixel, so it fits RGB8 only. The colour is captured by value because the
// returned function outlives the arguments.
auto Uniform(uint8_t r, uint8_t g, uint8_t b) {
    return [=](int, int, uint8_t *px) {
        px[0] = r;
        px[1] = g;
        px[2] = b;
    };
}

TEST(Halftone, FitKeepsTheAspectCentresAndAlignsTheLeftEdge) {
    struct Case {
        int imageW, imageH, pageW, pageH;
        Placement expected;
        // Cases that leave these out have square dots.
        int xResolution = 1, yResolution = 1;
    };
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
        // 50 x 100 on 400 x 400 becomes 200 wide, and its centred left edge, 100, drops to 96, a
        // multiple of 8. At 720 x 360 a square picture 400 dots wide needs only 200 lines to be as
        // tall as it is wide, which puts it at y = (400 - 200) / 2 = 100. 3000 x 10 on a width of
        // 50 would be 0.17 lines tall and is raised to 1.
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

TEST(Halftone, PlaneModesGiveTheirInks) {
    struct Case {
        int mode;
        std::vector<int> inks;
        std::vector<int> strengths;
    };
    const Case cases[] = {
        {1, {VEXO_INK_BLACK}, {100}},
        {2, {VEXO_INK_CYAN, VEXO_INK_MAGENTA, VEXO_INK_YELLOW}, {100, 100, 100}},
        {4, {VEXO_INK_CYAN_2, VEXO_INK_MAGENTA_2, VEXO_INK_YELLOW_2}, {100, 100, 100}},
        {5, {VEXO_INK_CYAN, VEXO_INK_MAGENTA, VEXO_INK_YELLOW, VEXO_INK_BLACK}, {100, 100, 100, 100}},
        {6, {0, 1, 2, 4, 5, 6}, {100, 100, 100, 50, 50, 50}},
        {9, {0, 1, 2, 3, 4, 5, 6}, {100, 100, 100, 100, 50, 50, 50}},
        {0, {}, {}},
        {10, {}, {}},
        {-1, {}, {}},
    };
    for (const auto &c : cases) {
        vexo_plane_ink inks[VEXO_MAX_PLANES] = {};
        const int n = vexo_plane_mode_inks(c.mode, inks, VEXO_MAX_PLANES);
        // Asserted rather than expected, because the loop below indexes the case's lists by n. The
        // modes 0, 10 and -1 give no planes and skip the loop.
        ASSERT_EQ(n, static_cast<int>(c.inks.size())) << "mode " << c.mode;
        for (int p = 0; p < n; ++p) {
            EXPECT_EQ(inks[p].ink, c.inks[p]) << "mode " << c.mode << " plane " << p;
            EXPECT_EQ(inks[p].strength, c.strengths[p]) << "mode " << c.mode << " plane " << p;
        }
    }
    // Room for two of four: two written, the count still four, nothing beyond.
    vexo_plane_ink two[3] = {{-7, -7}, {-7, -7}, {-7, -7}};
    // The array has a third entry the call isn't told about; its -7 must survive. The return value
    // is the number of planes in the mode, not the number written, so a caller can tell that its
    // array was too small.
    EXPECT_EQ(vexo_plane_mode_inks(5, two, 2), 4);
    EXPECT_EQ(two[1].ink, VEXO_INK_MAGENTA);
    EXPECT_EQ(two[2].ink, -7);
}

TEST(Halftone, DiffusionKeepsTheToneAtEveryDepth) {
    for (int depth : {1, 2, 4}) {
        for (int grey : {0, 30, 128, 200, 250, 255}) {
            const uint8_t g = static_cast<uint8_t>(grey);
            const Page page = Halftone(128, 96, {{Source::Black, depth}}, VEXO_PIXELS_RGB8, Uniform(g, g, g));
            // Grey 30 should cover 225 / 255 = 0.882 of the page, which at depth 2 means an
            // average level of about 2.65 out of 3.
            const double expected = (255 - grey) / 255.0;
            SCOPED_TRACE("depth " + std::to_string(depth) + " grey " + std::to_string(grey));
            EXPECT_NEAR(page.Coverage(0), expected, 0.01);
            // Ink of 0 or 255 lies exactly on a level at each of these depths, so no error arises
            // and nothing is left for the tolerance to absorb.
            if (grey == 255 || grey == 0) {
                EXPECT_EQ(page.Coverage(0), expected);  // exactly nothing or everything
            }
        }
    }
}

TEST(Halftone, SeparationPutsGreyIntoBlackAndColoursIntoTheirInks) {
    // The planes differ in depth, so the expected coverage has to hold whatever number of levels a
    // plane has.
    const std::vector<PlaneFormat> cmyk = {
        {Source::Cyan, 2}, {Source::Magenta, 2}, {Source::Yellow, 1}, {Source::Black, 1}};
    struct Case {
        int format;
        std::vector<uint8_t> pixel;
        double c, m, y, k;
    };
    const Case cases[] = {
        {VEXO_PIXELS_RGB8, {255, 0, 0}, 0, 1, 1, 0},  // red: magenta and yellow
        {VEXO_PIXELS_RGB8, {0, 128, 255}, 1, 127 / 255.0, 0, 0},
        {VEXO_PIXELS_RGB8, {100, 100, 100}, 0, 0, 0, 155 / 255.0},  // grey: black only
        {VEXO_PIXELS_RGB8, {0, 0, 0}, 0, 0, 0, 1},
        {VEXO_PIXELS_GRAY8, {100}, 0, 0, 0, 155 / 255.0},
        {VEXO_PIXELS_CMYK8, {10, 128, 255, 60}, 10 / 255.0, 128 / 255.0, 1, 60 / 255.0},  // passes through
    };
    for (const auto &c : cases) {
        // RGB is turned into ink first: {0, 128, 255} is cyan 255, magenta 127, yellow 0, with no
        // part common to all three and so no black. {100, 100, 100} is 155 of each, all of which
        // moves to black. The CMYK pixel has 10 in common between its colours and keeps it there.
        const Page page = Halftone(64, 32, cmyk, c.format, [&](int, int, uint8_t *px) {
            std::copy(c.pixel.begin(), c.pixel.end(), px);
        });
        const double expected[] = {c.c, c.m, c.y, c.k};
        for (int plane = 0; plane < 4; ++plane)
            EXPECT_NEAR(page.Coverage(plane), expected[plane], 0.01)
                << "format " << c.format << " pixel " << int(c.pixel[0]) << " plane " << plane;
    }
    // Without a black plane, grey is made of the three colours; CMYK black goes through RGB.
    const std::vector<PlaneFormat> cmy = {{Source::Cyan, 1}, {Source::Magenta, 1}, {Source::Yellow, 1}};
    const Page grey = Halftone(64, 32, cmy, VEXO_PIXELS_RGB8, Uniform(100, 100, 100));
    // Black 155 with no other ink is the same tone as RGB grey 100, since 255 - 155 = 100, so both
    // pages should put 155 / 255 on each colour.
    const Page black = Halftone(64, 32, cmy, VEXO_PIXELS_CMYK8, [](int, int, uint8_t *px) {
        px[0] = px[1] = px[2] = 0;
        px[3] = 155;
    });
    for (int plane = 0; plane < 3; ++plane) {
        EXPECT_NEAR(grey.Coverage(plane), 155 / 255.0, 0.01);
        EXPECT_NEAR(black.Coverage(plane), 155 / 255.0, 0.01);
    }
}

// The span grows to multiples of 8 pixels, a whole number of bytes at depth 1, 2 and 4 alike. At
// depth 2 pixel 20 already starts a byte, yet the start still moves back to 16.
TEST(Halftone, LinesCarryTheInkSpanInWholeBytesAndNothingOutsideIt) {
    // Ink at pixels 20 to 35 of 60: the span widens to 16..40; the second plane takes no ink.
    const Page page = Halftone(60, 10, {{Source::Black, 2}, {Source::None, 2}}, VEXO_PIXELS_GRAY8,
                               [](int x, int, uint8_t *px) { px[0] = x >= 20 && x < 36 ? 0 : 255; });
    for (int y = 0; y < 10; ++y) {
        const PackedLine &k = page.spans[y][0];
        EXPECT_EQ(k.start, 16);
        EXPECT_EQ(k.end, 40);
        EXPECT_TRUE(k.dots);
        EXPECT_FALSE(page.spans[y][1].dots);
        // Solid ink is exactly level 3 and leaves no error, so the edges at 20 and 36 must be
        // sharp even though the span is wider.
        for (int x = 0; x < 60; ++x) EXPECT_EQ(page.levels[0][y * 60 + x], x >= 20 && x < 36 ? 3 : 0) << x;
    }
    // White lines have no dots, also right after ink: what error there was is dropped.
    const Page bands = Halftone(50, 30, {{Source::Black, 1}}, VEXO_PIXELS_GRAY8,
                                [](int, int y, uint8_t *px) { px[0] = y >= 10 && y < 20 ? 128 : 255; });
    for (int y = 0; y < 30; ++y) EXPECT_EQ(bands.spans[y][0].dots, y >= 10 && y < 20) << y;
}

TEST(Halftone, AnyNumberOfThreadsGivesTheSameDots) {
    // A picture with blank runs, edges and a partial last byte, on planes of every depth.
    auto picture = [](int x, int y, uint8_t *px) {
        const bool blank = (y / 7) % 5 == 3 || x < (y % 23);
        px[0] = blank ? 255 : static_cast<uint8_t>(x * 3 + y);
        px[1] = blank ? 255 : static_cast<uint8_t>(255 - y * 2);
        px[2] = blank ? 255 : static_cast<uint8_t>((x * y) >> 3);
    };
    const std::vector<PlaneFormat> planes = {{Source::Cyan, 1},   {Source::Magenta, 2}, {Source::Yellow, 4},
                                           {Source::Black, 2},  {Source::None, 2},    {Source::Cyan, 2},
                                           {Source::Magenta, 1}};
    // The run with 0 threads is the yardstick. Width 203 leaves 3 pixels in the last byte at depth
    // 1, and cyan and magenta each feed two planes of different depth.
    const Page one = Halftone(203, 150, planes, VEXO_PIXELS_RGB8, picture, 0);
    for (int threads : {1, 2, 3, 7}) {
        const Page many = Halftone(203, 150, planes, VEXO_PIXELS_RGB8, picture, threads);
        for (size_t p = 0; p < planes.size(); ++p)
            EXPECT_EQ(many.levels[p], one.levels[p]) << threads << " threads, plane " << p;
    }
}

TEST(Halftone, TwoLinesAtOnceGiveTheDotsOfOneAfterTheOther) {
    // Lines of every kind of span: whole, empty, narrower and wider than the line before, apart
    // from it, ending within a byte group; each pair against the same lines one at a time.
    const int width = 93;
    struct Span {
        int start, end;
    };
    const Span spans[] = {{0, 93}, {0, 0}, {10, 50}, {0, 93}, {60, 93}, {5, 20}, {40, 41}, {0, 0}, {0, 0},
                          {17, 80}, {30, 35}, {0, 93}, {88, 93}, {0, 8},  {8, 16}, {3, 90}, {50, 51}};
    for (int depth : {1, 2, 4}) {
        // Both diffusers carry error from one line to the next and live through all three rounds.
        // They must be given the same lines in the same order, and a slip in one pair can also
        // surface in a later one.
        PlaneDiffuser pairs(width, depth), single(width, depth);
        const size_t bytes = pairs.BytesPerLine();
        // No ink at all, so the lone line at the end of a round can only get dots from error that
        // earlier lines left behind.
        std::vector<uint8_t> inks(width);
        const int n = static_cast<int>(std::size(spans));
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i + 1 < n; i += 2) {
                std::vector<uint8_t> inkA(width), inkB(width);
                for (int x = 0; x < width; ++x) {
                    // The ink changes with the pair and the round, so the same spans meet
                    // different carried error each time.
                    inkA[x] = static_cast<uint8_t>((x * 29 + i * 7 + round * 13) % 256);
                    inkB[x] = static_cast<uint8_t>((x * 11 + i * 5 + round * 3 + 100) % 256);
                }
                // Fresh zeroed buffers let the whole line be compared, including the bytes outside
                // the span.
                std::vector<uint8_t> a(bytes, 0), b(bytes, 0), sa(bytes, 0), sb(bytes, 0);
                PackedLine second;
                // The first line's span is the return value and the second's comes back through
                // the pointer.
                const PackedLine first = pairs.DiffuseTwo(inkA.data(), spans[i].start, spans[i].end, a.data(),
                                                          inkB.data(), spans[i + 1].start, spans[i + 1].end, b.data(),
                                                          &second);
                const PackedLine oneA = single.Diffuse(inkA.data(), spans[i].start, spans[i].end, sa.data());
                const PackedLine oneB = single.Diffuse(inkB.data(), spans[i + 1].start, spans[i + 1].end, sb.data());
                SCOPED_TRACE("depth " + std::to_string(depth) + " lines " + std::to_string(i) + " round " +
                             std::to_string(round));
                EXPECT_EQ(a, sa);
                EXPECT_EQ(b, sb);
                EXPECT_EQ(first.start, oneA.start);
                EXPECT_EQ(first.end, oneA.end);
                EXPECT_EQ(first.dots, oneA.dots);
                EXPECT_EQ(second.start, oneB.start);
                EXPECT_EQ(second.end, oneB.end);
                EXPECT_EQ(second.dots, oneB.dots);
            }
            // A first line alone through the pair call, as the last line of an odd batch is.
            std::vector<uint8_t> a(bytes, 0), sa(bytes, 0);
            // With null for the second line's ink, output and result, only the first line is
            // diffused. The single diffuser gets that line too, or the two would be out of step in
            // the next round.
            pairs.DiffuseTwo(inks.data(), 0, width, a.data(), nullptr, 0, 0, nullptr, nullptr);
            single.Diffuse(inks.data(), 0, width, sa.data());
            EXPECT_EQ(a, sa);
        }
    }
}

// Plain Floyd-Steinberg over whole lines, written from its definition.
std::vector<uint8_t> Reference(const std::vector<uint8_t> &ink, int width, int height, int depth) {
    // At depth 2 there are 3 steps of 85 above zero. 255 divides evenly by 1, 3 and 15, so the top
    // level stands for exactly 255.
    const int levels = (1 << depth) - 1, step = 255 / levels;
    // One row more than the picture, so that the last line can pass its error down without a
    // special case.
    std::vector<int> error(static_cast<size_t>(width) * (height + 1), 0);
    std::vector<uint8_t> out(ink.size());
    for (int y = 0; y < height; ++y) {
        int carry = 0;
        for (int x = 0; x < width; ++x) {
            const int v = ink[y * width + x] + error[y * width + x] + carry;
            // Nearest level: at depth 2, 100 gives (300 + 127) / 255 = 1. Only the choice of level
            // is clamped; the error below is taken from v itself, so an overshoot is passed on and
            // not lost.
            const int level = (std::clamp(v, 0, 255) * levels + 127) / 255;
            const int e = v - level * step;
            out[y * width + x] = static_cast<uint8_t>(level);
            // The shares are rounded down, also below zero. An error of 15 gives 6, 2 and 4.
            const int e7 = (e * 7) >> 4, e3 = (e * 3) >> 4, e5 = (e * 5) >> 4;
            carry = e7;
            int *next = &error[(y + 1) * width];
            if (x > 0) next[x - 1] += e3;
            next[x] += e5;
            // The pixel below to the right takes what is left, 3 of those 15, so rounding loses
            // nothing. Shares that would fall outside the left or right edge are dropped.
            if (x + 1 < width) next[x + 1] += e - e7 - e3 - e5;
        }
    }
    return out;
}

TEST(Halftone, DiffusionIsFloydSteinbergOverLinesOfInk) {
    for (int depth : {1, 2, 4}) {
        for (int width : {64, 61}) {
            const int height = 40;
            std::vector<uint8_t> ink(static_cast<size_t>(width) * height);
            // Ink stays within 1 to 254, so no pixel is blank and each line is one span across the
            // full width, the case the plain algorithm describes. Width 61 adds a partly filled
            // last byte.
            for (size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<uint8_t>(1 + (i * 37 + i / width * 11) % 254);
            const Page page = Halftone(width, height, {{Source::Black, depth}}, VEXO_PIXELS_GRAY8,
                                       [&](int x, int y, uint8_t *px) { px[0] = 255 - ink[y * width + x]; });
            // The match is exact, so a change in the rounding of a level or of an error share
            // fails here even if the tone stays right.
            EXPECT_EQ(page.levels[0], Reference(ink, width, height, depth)) << "depth " << depth << " width " << width;
        }
    }
}

}  // namespace
}  // namespace vexo::host
