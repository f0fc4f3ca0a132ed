// vexo-decode on small hand-made streams: the listing, the preview and plane images, and the byte
// offset and status of a malformed stream.
#include <gtest/gtest.h>
#include <unistd.h>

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

// A band of 8 lines whose first line is one literal byte and whose other lines are blank.
Bytes Band(uint8_t firstByte) {
    Bytes lines = firstByte == 0 ? Bytes{0x80} : Bytes{0x00, firstByte, 0x80};
    lines.insert(lines.end(), 7, 0x80);
    return Frame('F', lines);
}

// A set-up command, the page header, and one band of C M Y K in which cyan and black have a dot
// run on the first line: 8 pixels of cyan, then (one byte later) 8 pixels of black.
Bytes ColourPage(Bytes resolution = {0x01, 0x68, 0x01, 0x68}) {
    Bytes black = {0x01, 0x00, 0xff, 0x80};  // literal 00 FF
    black.insert(black.end(), 7, 0x80);
    return Join({Frame('d', resolution), Frame('b', {1}), Frame('I', {1}), Frame('J', {8}),
                 Frame('L', {'C', 'M', 'Y', 'K'}), Band(0xff), Band(0), Band(0), Frame('F', black)});
}

TEST(Decode, ListsTheCommandsAndDrawsThePage) {
    const std::string stream = Write("colour.prn", ColourPage()), prefix = Scratch() + "/colour";
    const ToolRun run =
        RunTool(VEXO_DECODE_TOOL, {"--list", "--png", prefix, "--planes", "--bits", "1", stream}, Scratch());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *line : {"ESC ( d  len 4     set-up 01 68 01 68", "ESC ( L  len 4     planes C M Y K",
                             "plane C band 0 lines 8", "plane K band 0 lines 8"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    const RgbImage preview = LoadImage(prefix + "-page1.png");
    ASSERT_EQ(preview.width, 16);  // the widest plane: two bytes of black at 1 bit
    ASSERT_EQ(preview.height, 8);
    auto pixel = [&](int x, int y) {
        const uint8_t *p = preview.Row(y) + 3 * x;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 255, 255}));  // cyan
    EXPECT_EQ(pixel(8, 0), (std::vector<int>{0, 0, 0}));      // black
    EXPECT_EQ(pixel(0, 1), (std::vector<int>{255, 255, 255}));
    const RgbImage k = LoadImage(prefix + "-page1-K.png");
    EXPECT_EQ(k.width, 16);
    EXPECT_EQ(k.Row(0)[0], 255);
    EXPECT_EQ(k.Row(0)[8 * 3], 0);
    // At two bits a byte holds four pixels.
    const ToolRun twoBits =
        RunTool(VEXO_DECODE_TOOL, {"--png", prefix + "2", "--bits", "2", stream}, Scratch());
    ASSERT_EQ(twoBits.status, 0) << twoBits.err;
    EXPECT_EQ(LoadImage(prefix + "2-page1.png").width, 8);
    EXPECT_NE(twoBits.out.find("page 1: 8 x 8 dots, 1 bands sent, 0 skipped, 4 planes"), std::string::npos)
        << twoBits.out;
}

TEST(Decode, PreviewKeepsThePictureProportionsAtUnequalResolutions) {
    // 360 dpi down, 720 across: two dots across make one preview pixel.
    const std::string stream = Write("wide.prn", ColourPage({0x01, 0x68, 0x02, 0xd0}));
    const std::string prefix = Scratch() + "/wide";
    const ToolRun run =
        RunTool(VEXO_DECODE_TOOL, {"--png", prefix, "--planes", "--bits", "1", stream}, Scratch());
    ASSERT_EQ(run.status, 0) << run.err;
    const RgbImage preview = LoadImage(prefix + "-page1.png");
    EXPECT_EQ(preview.width, 8);
    EXPECT_EQ(preview.height, 8);
    EXPECT_EQ(std::vector<int>(preview.Row(0), preview.Row(0) + 3), (std::vector<int>{0, 255, 255}));
    EXPECT_EQ(LoadImage(prefix + "-page1-K.png").width, 16) << "plane images stay dot for dot";
}

TEST(Decode, BannerRollReadsAsOnePageOnRequest) {
    // The second page of a roll starts with the page header alone.
    const Bytes roll =
        Join({ColourPage(), Frame('I', {1}), Frame('J', {8}), Band(0x0f), Band(0), Band(0), Band(0)});
    const std::string stream = Write("roll.prn", roll);
    const ToolRun pages = RunTool(VEXO_DECODE_TOOL, {"--bits", "1", stream}, Scratch());
    ASSERT_EQ(pages.status, 0) << pages.err;
    EXPECT_NE(pages.out.find("page 2: 8 x 8 dots"), std::string::npos) << pages.out;
    const ToolRun one = RunTool(VEXO_DECODE_TOOL, {"--roll", "--bits", "1", stream}, Scratch());
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("page 1: 16 x 16 dots, 2 bands sent"), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find("page 2"), std::string::npos) << one.out;
}

TEST(Decode, MalformedStreamsGiveTheOffsetAndStatus2) {
    const Bytes page = ColourPage();
    struct Case {
        const char *name;
        Bytes stream;
        std::string message;
    };
    const Case cases[] = {
        {"cut inside a raster data command", Bytes(page.begin(), page.end() - 3),
         "offset 77 (0x4d): ESC ( F announces 11 parameter bytes but only 8 follow"},
        {"bytes that are no command", Join({Frame('b', {1}), Bytes{'A', 'B', 'C', 'D', 'E'}}),
         "offset 6 (0x6): expected ESC ( but found 41 42"},
        {"unknown command within a page", Join({page, Frame('q', {})}),
         "offset 93 (0x5d): unknown command ESC ( q"},
    };
    for (const auto &c : cases) {
        const std::string stream = Write("bad.prn", c.stream);
        const ToolRun run = RunTool(VEXO_DECODE_TOOL, {stream}, Scratch());
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_NE(run.err.find("vexo-decode: " + stream + ": " + c.message), std::string::npos)
            << c.name << "\n"
            << run.err;
    }
}

TEST(Decode, UsageMistakesGiveStatus2) {
    const std::string stream = Write("ok.prn", ColourPage());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--bits", "3", stream}, "bad --bits '3'"},
        {{"--planes", stream}, "--planes needs --png"},
        {{Scratch() + "/none.prn"}, "cannot open " + Scratch() + "/none.prn"},
        {{"--frames", stream}, "--frames"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunTool(VEXO_DECODE_TOOL, c.args, Scratch());
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// Progress goes to a terminal only: through a pseudo-terminal it counts up to 100%; into a file
// there is none.
TEST(Decode, ShowsProgressOnATerminal) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give the tool a terminal";
    const std::string stream = Write("progress.prn", ColourPage()), prefix = Scratch() + "/progress";
    const std::string command = std::string(VEXO_DECODE_TOOL) + " --png " + prefix + " --bits 1 " + stream;
    const ToolRun tty = RunTool("/usr/bin/script", {"-qec", command, "/dev/null"}, Scratch());
    ASSERT_EQ(tty.status, 0) << tty.out << tty.err;
    EXPECT_NE(tty.out.find("vexo-decode: page 1 of 1: 100%"), std::string::npos) << tty.out;
    const ToolRun file = RunTool(VEXO_DECODE_TOOL, {"--png", prefix, "--bits", "1", stream}, Scratch());
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err.find("%"), std::string::npos) << file.err;
}

}  // namespace
}  // namespace vexo::tools
