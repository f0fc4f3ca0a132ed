// vexo-decode's pages: the preview is the whole page the set-up commands describe, wrong depths
// and streams without pages are refused, memory follows what the stream holds, and a photo print
// previews like a normal one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/vexo-decode/stream_files.h"
#include "tests/vexo-print/run_tool.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"

namespace vexo::tools {
namespace {

using vexo::testing::Bytes;
using vexo::testing::Frame;
using vexo::testing::Join;
using vexo::testing::Scratch;
using vexo::testing::Write;
using vexo::testing::RunTool;
using vexo::testing::ToolRun;

Bytes Be16(int v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
Bytes Be32(int v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Page-format parameters in sixtieths of an inch: printable length, top margin, printable width,
// left margin.
Bytes ShortFormat(int length, int top, int width, int left) {
    return Join({Be16(length), Be16(top), Be16(width), Be16(left)});
}
// The long form adds, at resolution r, the printable and the paper size in dots.
Bytes LongFormat(int length, int top, int width, int left, int r, int printW, int printH, int paperW, int paperH) {
    return Join({ShortFormat(length, top, width, left), Be32(0), Be16(r), Be32(0), Be32(0), Be32(printW),
                 Be32(printH), Be32(0), Be32(0), Be32(paperW), Be32(paperH)});
}

// One page at 360 dpi: a band of 8 lines, black on line `line` from dot `byte` * 8 for 8 dots.
Bytes BlackPage(const Bytes &format, int line, int byte, int skip = 0) {
    Bytes lines;
    for (int l = 0; l < 8; ++l) {
        if (l == line) {
            if (byte > 0) lines.insert(lines.end(), {static_cast<uint8_t>(257 - byte), 0x00});
            lines.insert(lines.end(), {0x00, 0xff});
        }
        lines.push_back(0x80);
    }
    Bytes page = Join({Frame('b', {1}), Frame('I', {1}), Frame('J', {8}), Frame('L', {'K'})});
    if (skip > 0) page = Join({page, Frame('e', Be16(skip))});
    page = Join({page, Frame('F', lines)});
    return format.empty() ? page : Join({Frame('d', {0x01, 0x68, 0x01, 0x68}), Frame('p', format), page});
}

bool IsBlack(const RgbImage &image, int x, int y) {
    const uint8_t *p = image.Row(y) + 3 * x;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

TEST(Page, PreviewIsTheWholePageWithTheDotsWhereThePrinterPutsThem) {
    struct Case {
        const char *name;
        Bytes format;
        int width, height;  // the preview
        int x, y;           // where the page's first dot lands
    };
    const Case cases[] = {
        // 4/60 in printable width at 360 dpi is 24 dots, centred between left margins of 6.
        {"short form", ShortFormat(2, 1, 4, 1), 36, 18, 6, 6},
        // The long form's paper: 40 x 20 dots, the printable 24 dots centred.
        {"long form", LongFormat(2, 1, 4, 1, 360, 24, 12, 40, 20), 40, 20, 8, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two pages whose dots lie apart: both previews are the same page.
        const std::string stream = Write("whole.prn", Join({BlackPage(c.format, 0, 0), BlackPage({}, 3, 1, 0)}));
        const std::string prefix = Scratch() + "/whole";
        const ToolRun run = RunTool(VEXO_DECODE_TOOL, {"--png", prefix, "--bits", "1", stream}, Scratch());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const RgbImage first = LoadImage(prefix + "-page1.png"), second = LoadImage(prefix + "-page2.png");
        for (const RgbImage *page : {&first, &second}) {
            EXPECT_EQ(page->width, c.width);
            EXPECT_EQ(page->height, c.height);
        }
        EXPECT_TRUE(IsBlack(first, c.x, c.y));
        EXPECT_TRUE(IsBlack(first, c.x + 7, c.y));
        EXPECT_FALSE(IsBlack(first, c.x + 8, c.y));
        EXPECT_FALSE(IsBlack(first, c.x - 1, c.y));
        EXPECT_TRUE(IsBlack(second, c.x + 8, c.y + 3));
        EXPECT_FALSE(IsBlack(second, c.x, c.y));
    }
    // Without a page size the printed area is drawn, and the tool says so.
    const std::string stream = Write("bare.prn", BlackPage({}, 0, 0));
    const ToolRun run = RunTool(VEXO_DECODE_TOOL, {"--png", Scratch() + "/bare", "--bits", "1", stream}, Scratch());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("vexo-decode: " + stream + ": the stream gives no page size"), std::string::npos)
        << run.err;
    EXPECT_EQ(LoadImage(Scratch() + "/bare-page1.png").width, 8);
}

TEST(Page, DepthsThatDoNotFitThePageAndStreamsWithoutPagesAreErrors) {
    // 1/60 in at 360 dpi: 6 dots across, room for one byte at 1 bit and two at 2 bits. The line
    // holds two bytes.
    const Bytes narrow = BlackPage(ShortFormat(2, 1, 1, 1), 0, 1);
    struct Case {
        const char *name;
        Bytes stream;
        std::vector<std::string> options;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {"lines too long at 1 bit", narrow, {"--bits", "1"}, 2,
         "page 1, plane K: lines of 2 bytes hold 16 dots at 1 bits, but the page is 6 dots wide"},
        {"the same at 2 bits", narrow, {"--bits", "2"}, 0, ""},
        {"empty", {}, {}, 2, "empty stream"},
        {"set-up commands only", Join({Frame('d', {0x01, 0x68, 0x01, 0x68}), Frame('p', ShortFormat(2, 1, 2, 1))}),
         {}, 2, "set-up commands only, no page"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.push_back(Write("case.prn", c.stream));
        const ToolRun run = RunTool(VEXO_DECODE_TOOL, args, Scratch());
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_EQ(run.err.rfind("vexo-decode: " + args.back() + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
    }
}

// Runs the tool and answers its peak resident memory in kilobytes (-1 when it did not exit 0).
long PeakKb(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    const std::string program = VEXO_DECODE_TOOL;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

TEST(Page, MemoryFollowsWhatTheStreamHolds) {
    // Band height 255, four skips of 32767 bands, then one band of 512-byte lines in four planes:
    // 2.3 KB that a reader sizing planes by the page would take gigabytes for.
    Bytes band;
    for (int l = 0; l < 255; ++l) {
        for (int run = 0; run < 4; ++run) band.insert(band.end(), {0x81, 0x55});
        band.push_back(0x80);
    }
    Bytes stream = Join({Frame('b', {1}), Frame('I', {1}), Frame('J', {255}), Frame('L', {'C', 'M', 'Y', 'K'})});
    const Bytes blank(1, 0x80);
    for (int i = 0; i < 4; ++i) stream = Join({stream, Frame('e', Be16(32767))});
    for (int plane = 0; plane < 4; ++plane) stream = Join({stream, Frame('F', band)});
    const std::string path = Write("sparse.prn", stream);
    const long small = PeakKb({"--bits", "1", Write("small.prn", BlackPage({}, 0, 0))});
    ASSERT_GT(small, 0);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--list", path}, {"--png", Scratch() + "/sparse", "--planes", path}}) {
        SCOPED_TRACE(args[0]);
        const long peak = PeakKb(args);
        ASSERT_GT(peak, 0) << "the tool failed";
        EXPECT_LT(peak - small, 64 * 1024) << "peak " << peak << " kB against " << small << " kB";
    }
    EXPECT_EQ(LoadImage(Scratch() + "/sparse-page1.png").height, 255);
}

// Mean darkness of a cell of the page, 0 white to 1 black.
double Darkness(const RgbImage &image, double x0, double y0, double x1, double y1) {
    const int ax = static_cast<int>(x0 * image.width), bx = static_cast<int>(x1 * image.width);
    const int ay = static_cast<int>(y0 * image.height), by = static_cast<int>(y1 * image.height);
    double sum = 0;
    for (int y = ay; y < by; ++y)
        for (int x = ax; x < bx; ++x)
            for (int c = 0; c < 3; ++c) sum += 255 - image.Row(y)[3 * x + c];
    return sum / (3.0 * 255 * (bx - ax) * (by - ay));
}

TEST(Page, APhotoPrintPreviewsLikeANormalOne) {
    const std::string chart = Scratch() + "/chart.png";
    ASSERT_EQ(RunTool(VEXO_TESTCHART_TOOL, {"--dpi", "60", "-o", chart}, Scratch()).status, 0);
    const struct {
        const char *name;
        std::vector<std::string> options;
        const char *bits;
    } prints[] = {{"normal", {}, "2,2,2,2"}, {"photo", {"--media", "photo", "--quality", "photo"}, "2,2,2"}};
    std::vector<RgbImage> previews;
    for (const auto &p : prints) {
        std::vector<std::string> args = {"-q", "--model-dir", VEXO_SAMPLE_MODELS, "--model", "vexo100.tbl",
                                         "--custom-size", "90x127", "-o", Scratch() + "/" + p.name + ".prn", chart};
        args.insert(args.begin(), p.options.begin(), p.options.end());
        const ToolRun print = RunTool(VEXO_PRINT_TOOL, args, Scratch());
        ASSERT_EQ(print.status, 0) << print.err;
        const ToolRun decode = RunTool(VEXO_DECODE_TOOL,
                                       {"-q", "--bits", p.bits, "--png", Scratch() + "/" + p.name,
                                        Scratch() + "/" + p.name + ".prn"},
                                       Scratch());
        ASSERT_EQ(decode.status, 0) << decode.err;
        previews.push_back(LoadImage(Scratch() + "/" + p.name + "-page1.png"));
    }
    // The chart's patches and gradients fill its upper part; compare it cell by cell, the cells
    // small beside a patch.
    constexpr int kColumns = 16, kRows = 12;
    int compared = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const double x0 = 0.05 + 0.9 * column / kColumns, x1 = 0.05 + 0.9 * (column + 1) / kColumns;
            const double y0 = 0.05 + 0.4 * row / kRows, y1 = 0.05 + 0.4 * (row + 1) / kRows;
            const double normal = Darkness(previews[0], x0, y0, x1, y1);
            const double photo = Darkness(previews[1], x0, y0, x1, y1);
            EXPECT_NEAR(photo, normal, 0.06) << "cell " << column << ", " << row;
            compared += normal > 0.2;
        }
    }
    EXPECT_GT(compared, kColumns * kRows / 3) << "the cells should lie on the chart's colours";
}

}  // namespace
}  // namespace vexo::tools
