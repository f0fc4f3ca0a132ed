// Where vexo-print's stream goes and what it costs: devices, links and pipes, memory that stays
// flat in the number of pages (with --write-planes too), and a run stopped by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/output_kinds.h"
#include "tests/vexo-print/run_tool.h"

namespace {

namespace fs = std::filesystem;
using vexo::testing::RunTool;
using vexo::testing::ToolRun;

fs::path Scratch() {
    return vexo::testing::Scratch();
}

// The chart, drawn once for every test here.
std::string Chart() {
    static const std::string path = [] {
        const std::string p = (Scratch() / "output-chart.png").string();
        EXPECT_EQ(RunTool(VEXO_TESTCHART_TOOL, {"--dpi", "60", "-o", p}, Scratch()).status, 0);
        return p;
    }();
    return path;
}

std::vector<std::string> Job(int pages, std::vector<std::string> more) {
    std::vector<std::string> args = {"-q", "--model-dir", VEXO_SAMPLE_MODELS, "--model", "vexo100.tbl"};
    args.insert(args.end(), more.begin(), more.end());
    for (int p = 0; p < pages; ++p) args.push_back(Chart());
    return args;
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output, when asked for
};

// Starts vexo-print; its standard output goes to a pipe (`pipeOut`) or /dev/null. The sanitizer
// keeps freed memory aside by default, which would show as growth that is not the tool's own.
Child Start(const std::vector<std::string> &args, bool pipeOut) {
    int fds[2] = {-1, -1};
    if (pipeOut && pipe(fds) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        const int out = pipeOut ? fds[1] : open("/dev/null", O_WRONLY);
        dup2(out, 1);
        if (pipeOut) close(fds[0]);
        setenv("ASAN_OPTIONS", "detect_odr_violation=0:quarantine_size_mb=0:detect_leaks=0", 1);
        std::vector<char *> argv = {const_cast<char *>(VEXO_PRINT_TOOL)};
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(VEXO_PRINT_TOOL, argv.data());
        _exit(127);
    }
    if (pipeOut) {
        close(fds[1]);
        c.out = fds[0];
    }
    return c;
}

// Waits for the child, draining its pipe; answers its peak memory in kB, -1 unless it exited 0.
long Finish(const Child &c, size_t *drained = nullptr) {
    if (c.out >= 0) {
        char buffer[65536];
        ssize_t n;
        size_t total = 0;
        while ((n = read(c.out, buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
        close(c.out);
        if (drained) *drained = total;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(c.pid, &status, 0, &usage) != c.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

TEST(PrintOutput, MemoryStaysFlatInThePages) {
    const std::string planes = (Scratch() / "flat").string();
    struct Case {
        const char *name;
        std::vector<std::string> options;
        bool pipe;
    };
    // A file is written through the same buffer as a pipe; the pipe shows a stream held back.
    const Case cases[] = {
        {"to a pipe", {}, true},
        // The planes of a small page still take a byte per dot: 15 MB a page held.
        {"with --write-planes", {"--custom-size", "90x127", "--write-planes", planes, "-o", "/dev/null"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t oneBytes = 0, fourBytes = 0;
        const Child first = Start(Job(1, c.options), c.pipe), second = Start(Job(4, c.options), c.pipe);
        const long one = Finish(first, &oneBytes);
        const long four = Finish(second, &fourBytes);
        ASSERT_GT(one, 0);
        ASSERT_GT(four, 0);
        EXPECT_LE(four, one * 12 / 10) << "1 page " << one << " kB, 4 pages " << four << " kB";
        if (c.pipe) {
            EXPECT_GT(fourBytes, 3 * oneBytes);
        }
    }
    EXPECT_TRUE(fs::exists(planes + "-p4-3.pgm"));
}

TEST(PrintOutput, WritesDevicesAndLinksInPlace) {
    const fs::path dir = Scratch() / "kinds";
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    fs::create_symlink("real/job.prn", dir / "job.prn");
    ASSERT_EQ(RunTool(VEXO_PRINT_TOOL, Job(1, {"--custom-size", "90x127", "-o", (dir / "job.prn").string()}), Scratch()).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "job.prn"));
    EXPECT_GT(fs::file_size(dir / "real/job.prn"), 1000u);

    EXPECT_EQ(RunTool(VEXO_PRINT_TOOL, Job(1, {"--custom-size", "90x127", "-o", "/dev/null"}), Scratch()).status, 0);
    EXPECT_TRUE(vexo::testing::IsCharDevice("/dev/null"));
    const ToolRun full = RunTool(VEXO_PRINT_TOOL, Job(1, {"--custom-size", "90x127", "-o", "/dev/full"}), Scratch());
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("vexo-print: cannot write /dev/full: No space left on device"), std::string::npos)
        << full.err;
    EXPECT_TRUE(vexo::testing::IsCharDevice("/dev/full"));

    ASSERT_EQ(mkfifo((dir / "job.fifo").c_str(), 0600), 0);
    const pid_t reader = vexo::testing::DrainFifo(dir / "job.fifo", dir / "drained.prn");
    EXPECT_EQ(RunTool(VEXO_PRINT_TOOL, Job(1, {"--custom-size", "90x127", "-o", (dir / "job.fifo").string()}), Scratch()).status, 0);
    ASSERT_TRUE(vexo::testing::DrainFinished(reader));
    EXPECT_EQ(fs::file_size(dir / "drained.prn"), fs::file_size(dir / "real/job.prn"));
    for (const auto &entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(PrintOutput, ASignalRemovesTheTemporaryFile) {
    const fs::path dir = Scratch() / "stopped";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A long job: photo quality, many pages.
        const Child c = Start(Job(12, {"--media", "photo", "--quality", "photo", "-o", (dir / "big.prn").string()}),
                              false);
        ASSERT_GT(c.pid, 0);
        // Once the temporary file has grown, the job is well under way.
        bool started = false;
        for (int tries = 0; tries < 600 && !started; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto &entry : fs::directory_iterator(dir))
                started = started || (entry.path().filename().string().find("big.prn.tmp-") == 0 &&
                                      fs::file_size(entry.path()) > 100000);
        }
        EXPECT_TRUE(started);
        kill(c.pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST(PrintOutput, SpeaksWithItsNameAndGivesItsVersion) {
    const ToolRun version = RunTool(VEXO_PRINT_TOOL, {"--version"}, Scratch());
    EXPECT_EQ(version.status, 0);
    for (const char *part : {"vexo-print 1.", "libvexohost ", "libvexocomposer ", "libvexooutput "})
        EXPECT_NE(version.out.find(part), std::string::npos) << part << "\n" << version.out;
    const ToolRun missing = RunTool(VEXO_PRINT_TOOL, Job(0, {(Scratch() / "none.png").string()}), Scratch());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("vexo-print: cannot open ", 0), 0u) << missing.err;
}

}  // namespace
