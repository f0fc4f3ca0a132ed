// vexo-testchart as a user runs it: exit statuses, messages, --version and where the image goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/common/output_kinds.h"
#include "tests/vexo-print/run_tool.h"
#include "tools/common/image_io.h"

namespace vexo::tools {
namespace {

namespace fs = std::filesystem;
using vexo::testing::RunTool;
using vexo::testing::Scratch;
using vexo::testing::ToolRun;

// Both tests start the built tool as a child process and judge it by exit status, its streams and
// what is left on disk. The first feeds it faulty command lines and outputs that cannot be
// written, then asks for its version. The second sends one chart through a symbolic link and again
// into a fifo, and compares the pixels that arrive.
TEST(Testchart, ExitStatusesAndMessages) {
    const std::string badJson = Scratch() + "/bad.json";
    {
        std::string error;
        // The two bytes open an object and a string and close neither, so the file can be read but
        // not parsed.
        ASSERT_TRUE(WriteOutputFile(badJson, {'{', '"'}, &error)) << error;
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    // Status 2 goes with a bad option or description, status 1 with an output that cannot be
    // written. /dev/full opens normally and fails on writing.
    const Case cases[] = {
        {{}, 2, "--output is required"},
        {{"--dpi", "0", "-o", Scratch() + "/x.png"}, 2, "--dpi"},
        {{"--bogus", "-o", Scratch() + "/x.png"}, 2, "--bogus"},
        {{"--description", Scratch() + "/missing.json", "-o", Scratch() + "/x.png"}, 2, "missing.json"},
        {{"--description", badJson, "-o", Scratch() + "/x.png"}, 2, "bad.json: chart description: not valid JSON"},
        {{"--dpi", "10", "-o", Scratch() + "/no-such-folder/x.png"}, 1, "No such file or directory"},
        {{"--dpi", "10", "-o", "/dev/full"}, 1, "cannot write /dev/full: No space left on device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        const ToolRun run = RunTool(VEXO_TESTCHART_TOOL, c.args, Scratch());
        EXPECT_EQ(run.status, c.status) << run.err;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(run.err.rfind("vexo-testchart: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // Had the tool renamed a file over the device or deleted it after the failed write, this would
    // no longer be a device.
    EXPECT_TRUE(vexo::testing::IsCharDevice("/dev/full"));
    const ToolRun version = RunTool(VEXO_TESTCHART_TOOL, {"--version"}, Scratch());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vexo-testchart 1.", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("libvexocomposer "), std::string::npos) << version.out;
}

TEST(Testchart, WritesThroughALinkAndIntoAFifo) {
    const fs::path dir = fs::path(Scratch()) / "outputs";
    // Leftovers of an earlier run would make create_symlink and mkfifo fail, since neither
    // replaces an existing name.
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    // A relative link target resolves from the link's own folder, so this leads to
    // outputs/real/chart.png.
    fs::create_symlink("real/chart.png", dir / "chart.png");
    ASSERT_EQ(RunTool(VEXO_TESTCHART_TOOL, {"--dpi", "20", "-o", dir / "chart.png"}, Scratch()).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "chart.png"));
    const RgbImage chart = LoadImage(dir / "real/chart.png");
    EXPECT_GT(chart.width, 100);

    ASSERT_EQ(mkfifo((dir / "chart.fifo").c_str(), 0600), 0);
    // The reader has to be started first: opening a fifo for writing normally blocks until
    // something opens it for reading.
    const pid_t reader = vexo::testing::DrainFifo(dir / "chart.fifo", dir / "drained.png");
    EXPECT_EQ(RunTool(VEXO_TESTCHART_TOOL, {"--dpi", "20", "-o", dir / "chart.fifo"}, Scratch()).status, 0);
    ASSERT_TRUE(vexo::testing::DrainFinished(reader));
    EXPECT_EQ(LoadImage(dir / "drained.png").rgb, chart.rgb);
    EXPECT_TRUE(fs::is_fifo(dir / "chart.fifo"));
}

}  // namespace
}  // namespace vexo::tools
