// vexo-model as a user runs it: where its output goes, how it speaks and what --version says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "modelkit/table_file.h"
#include "tests/common/output_kinds.h"
#include "tests/vexo-model/model_tool.h"

namespace vexo::model {
namespace {

namespace fs = std::filesystem;

// Runs the vexo-model tool through Tool() and judges it by exit status, printed text and the files
// it leaves. The first test compiles one sample model to a plain file and keeps those bytes as the
// reference; the same compile through a symlink and a fifo has to deliver them again. Device
// outputs are judged by status and by the device node still being there. The second test covers
// bad command lines and the version text.
modelkit::Bytes Read(const std::string &path) {
    modelkit::Bytes b;
    EXPECT_TRUE(modelkit::ReadWholeFile(path, &b)) << path;
    return b;
}

TEST(Tool, WritesThroughLinksIntoFifosAndDevices) {
    const fs::path dir = fs::path(std::getenv("VEXO_TEST_TMPDIR")) / "outputs";
    // Clears what an earlier run left, since create_symlink and mkfifo fail on a name that already
    // exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    const std::string model = std::string(VEXO_SAMPLE_SOURCES_DIR) + "/vexo100.json";
    ASSERT_EQ(Tool("compile " + model + " -o " + (dir / "plain.tbl").string()).status, 0);
    const modelkit::Bytes expected = Read(dir / "plain.tbl");

    // The target is relative, so it resolves against the link's own folder, and it does not exist
    // yet: the tool has to create it through the link.
    fs::create_symlink("real/model.tbl", dir / "link.tbl");
    ASSERT_EQ(Tool("compile " + model + " -o " + (dir / "link.tbl").string()).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.tbl"));
    EXPECT_EQ(Read(dir / "real/model.tbl"), expected);

    ASSERT_EQ(mkfifo((dir / "model.fifo").c_str(), 0600), 0);
    // Opening a fifo for writing blocks until something opens it for reading, so the reader has to
    // be started before the tool runs.
    const pid_t reader = vexo::testing::DrainFifo(dir / "model.fifo", dir / "drained.tbl");
    EXPECT_EQ(Tool("compile " + model + " -o " + (dir / "model.fifo").string()).status, 0);
    ASSERT_TRUE(vexo::testing::DrainFinished(reader));
    EXPECT_EQ(Read(dir / "drained.tbl"), expected);
    EXPECT_TRUE(fs::is_fifo(dir / "model.fifo"));

    EXPECT_EQ(Tool("compile " + model + " -o /dev/null").status, 0);
    EXPECT_TRUE(vexo::testing::IsCharDevice("/dev/null"));
    const ToolRun full = Tool("compile " + model + " -o /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.output.find("vexo-model: cannot write /dev/full: No space left on device"), std::string::npos)
        << full.output;
    EXPECT_TRUE(vexo::testing::IsCharDevice("/dev/full"));
    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(Tool, SpeaksWithItsNameAndGivesItsVersion) {
    for (const char *args : {"", "frobnicate", "compile", "dump --kind nothing x.tbl"}) {
        SCOPED_TRACE(args);
        const ToolRun r = Tool(args);
        EXPECT_EQ(r.status, 2);
        // rfind with position 0 can match at the very start alone, which makes this a prefix test.
        EXPECT_EQ(r.output.rfind("vexo-model: ", 0), 0u) << r.output;
    }
    const ToolRun version = Tool("--version");
    EXPECT_EQ(version.status, 0);
    for (const char *part : {"vexo-model 1.", "libvexohost ", "libvexocomposer ", "_COMCOM_", "libvexooutput ",
                             "_QXOUTPUT_"})
        EXPECT_NE(version.output.find(part), std::string::npos) << part << "\n" << version.output;
}

}  // namespace
}  // namespace vexo::model
