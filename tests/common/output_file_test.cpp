// Output files by what their path names: replaced whole, followed through links, or written
// straight into devices, FIFOs and sockets; and what a signal leaves behind.
#include "tools/common/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vexo::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh folder per test, in the scratch folder ctest gives.
class OutputFileTest : public ::testing::Test {
  protected:
    // The folder is named after the running test and emptied first, so leftovers of an earlier run
    // cannot satisfy a check. VEXO_TEST_TMPDIR must be set before the tests start.
    void SetUp() override {
        dir_ = fs::path(std::getenv("VEXO_TEST_TMPDIR")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// A path that cannot be opened reads as an empty string, just like an empty file. Tests that care
// about the difference ask fs::exists as well.
std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so the
// text is in the file when Put returns.
void Put(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

Bytes Of(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// Files left in a folder tree whose names show a temporary file.
std::vector<std::string> TempFiles(const fs::path &dir) {
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path());
    return found;
}

bool IsCharDevice(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

TEST_F(OutputFileTest, ReplacesFilesAndFollowsLinks) {
    // Each case lays out a folder, writes "new" to `write` and checks where it went.
    struct Case {
        const char *name;
        void (*layout)(const fs::path &dir);
        const char *write;
        const char *lands;  // the file that must hold "new" afterwards
        const char *link;   // a link that must still be a link afterwards, or null
    };
    const Case cases[] = {
        {"new path", [](const fs::path &) {}, "out.prn", "out.prn", nullptr},
        {"existing file", [](const fs::path &d) { Put(d / "out.prn", "old contents"); }, "out.prn", "out.prn",
         nullptr},
        {"link to a file in another folder",
         [](const fs::path &d) {
             fs::create_directory(d / "real");
             Put(d / "real/out.prn", "old");
             // A relative link target counts from the link's own folder, not from the process's
             // working directory. The writer has to resolve it that way to land in real/out.prn.
             fs::create_symlink("real/out.prn", d / "link.prn");
         },
         "link.prn", "real/out.prn", "link.prn"},
        {"link to a path that does not exist yet",
         [](const fs::path &d) {
             fs::create_directory(d / "real");
             // The link dangles at this point: its folder exists but later.prn does not. The write
             // must create the target through the link instead of failing or replacing the link.
             fs::create_symlink("real/later.prn", d / "link.prn");
         },
         "link.prn", "real/later.prn", "link.prn"},
        {"chain of links, one absolute",
         [](const fs::path &d) {
             Put(d / "end.prn", "old");
             // The chain mixes both kinds of target: first.prn names middle.prn relatively, and
             // middle.prn names end.prn by its absolute path.
             fs::create_symlink(d / "end.prn", d / "middle.prn");
             fs::create_symlink("middle.prn", d / "first.prn");
         },
         "first.prn", "end.prn", "first.prn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test folder and reuse names such as out.prn and link.prn, so it is
        // emptied again before each layout.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.layout(dir_);
        std::string error;
        ASSERT_TRUE(WriteOutputFile(Path(c.write), Of("new"), &error)) << error;
        EXPECT_EQ(Read(Path(c.lands)), "new");
        if (c.link != nullptr) {
            // is_symlink looks at the path itself without following it, so a link that was
            // overwritten by a regular file fails here.
            EXPECT_TRUE(fs::is_symlink(Path(c.link)));
        }
        EXPECT_EQ(TempFiles(dir_), std::vector<std::string>());
    }
}

TEST_F(OutputFileTest, KeepsTheReplacedFilesPermissions) {
    Put(Path("script"), "old");
    // Set with chmod because the mode of a newly created file depends on the umask. 0750 carries
    // execute bits, which a plainly created output file would lack, so losing the old mode shows.
    chmod(Path("script").c_str(), 0750);
    std::string error;
    ASSERT_TRUE(WriteOutputFile(Path("script"), Of("new"), &error)) << error;
    struct stat st;
    ASSERT_EQ(stat(Path("script").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(OutputFileTest, AnUncommittedFileLeavesTheOldOneAndNoTemporaryFile) {
    Put(Path("out.prn"), "old");
    fs::create_directory(dir_ / "real");
    fs::create_symlink("real/out.prn", dir_ / "link.prn");
    // The three names stand for an existing file, a link whose target does not exist yet and a
    // path with nothing there. None of them may change without a commit.
    for (const char *name : {"out.prn", "link.prn", "fresh.prn"}) {
        SCOPED_TRACE(name);
        OutputFile file;
        std::string error;
        ASSERT_TRUE(file.Open(Path(name), &error)) << error;
        ASSERT_TRUE(file.Write("partial", 7, &error)) << error;
        std::vector<uint8_t> big(200000, 'x');  // past the buffer: on disk already
        ASSERT_TRUE(file.Write(big.data(), big.size(), &error)) << error;
        EXPECT_FALSE(file.direct());
        file.Discard();
    }
    EXPECT_EQ(Read(Path("out.prn")), "old");
    EXPECT_FALSE(fs::exists(dir_ / "real/out.prn"));
    EXPECT_FALSE(fs::exists(dir_ / "fresh.prn"));
    EXPECT_EQ(TempFiles(dir_), std::vector<std::string>());
}

TEST_F(OutputFileTest, RefusesFoldersBlockDevicesAndLinkLoops) {
    fs::create_directory(dir_ / "folder");
    // The two links point at each other, so following either one never reaches a file.
    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
    struct Case {
        std::string path;
        const char *says;
    };
    std::vector<Case> cases = {{Path("folder"), "Is a directory"},
                               {Path("loop-a"), "Too many levels of symbolic links"},
                               {Path("missing/out.prn"), "No such file or directory"}};
    // Which block device exists depends on the machine: the first one found adds a case, and where
    // there is none the block device check is left out.
    for (const char *device : {"/dev/loop0", "/dev/sda", "/dev/vda"}) {
        struct stat st;
        if (stat(device, &st) == 0 && S_ISBLK(st.st_mode)) {
            cases.push_back({device, "block device"});
            break;
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        OutputFile file;
        std::string error;
        EXPECT_FALSE(file.Open(c.path, &error));
        // The message must name the path as the caller gave it as well as the reason, since that
        // is all a user gets to see.
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_F(OutputFileTest, WritesDevicesInPlace) {
    std::string error;
    ASSERT_TRUE(IsCharDevice("/dev/null"));
    ASSERT_TRUE(WriteOutputFile("/dev/null", Of("into nothing"), &error)) << error;
    EXPECT_TRUE(IsCharDevice("/dev/null"));
    EXPECT_EQ(Read("/dev/null"), "");

    // A full device refuses the bytes: the failure is reported, and the device stays a device.
    ASSERT_TRUE(IsCharDevice("/dev/full"));
    OutputFile full;
    ASSERT_TRUE(full.Open("/dev/full", &error)) << error;
    EXPECT_TRUE(full.direct());
    // A single byte stays in the writer's buffer, so Write still succeeds. The device's refusal
    // only comes up when Commit pushes the byte out, which is why Commit's result has to be
    // checked too.
    ASSERT_TRUE(full.Write("x", 1, &error));
    EXPECT_FALSE(full.Commit(&error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(IsCharDevice("/dev/full"));
    // A temporary file put next to its target would turn up in /dev, so that is the folder
    // searched here.
    EXPECT_EQ(TempFiles("/dev"), std::vector<std::string>());
}

TEST_F(OutputFileTest, StreamsIntoAFifoAsBytesCome) {
    const std::string fifo = Path("stream.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader is opened first, without blocking, so the writer's open finds it.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(fifo, &error)) << error;
    EXPECT_TRUE(file.direct());
    // The sizes fit the writer's buffering: the second 40000 bytes do not fit beside the first, so
    // they push the first part out and then wait in the buffer themselves.
    const std::string first(40000, 'a'), second(40000, 'b');
    ASSERT_TRUE(file.Write(first.data(), first.size(), &error));
    ASSERT_TRUE(file.Write(second.data(), second.size(), &error));
    // Before the commit the first part has already gone through.
    std::string got(100000, '\0');
    // This read has to come before the commit. Writer and reader share one thread, and a Linux
    // pipe usually holds 65536 bytes: with the first 40000 still unread, the next 40000 would not
    // fit.
    ssize_t n = read(reader, got.data(), got.size());
    ASSERT_EQ(n, static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(file.Commit(&error)) << error;
    n += read(reader, got.data() + n, got.size() - n);
    close(reader);
    got.resize(n);
    EXPECT_EQ(got, first + second);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(TempFiles(dir_), std::vector<std::string>());
}

TEST_F(OutputFileTest, WritesIntoAListeningSocket) {
    // A socket's path has room for 107 bytes, which a deep checkout's scratch folder can exceed:
    // the socket lives in a short folder of its own.
    char folder[] = "/tmp/vexo-socket-XXXXXX";
    // mkdtemp replaces the X's in the array itself, so folder holds the real name only after this
    // call.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/printer.sock";
    // An ASSERT that fails returns from the test at once; the destructor still cleans up then. The
    // socket is unlinked first because rmdir only removes an empty folder.
    struct RemoveFolder {
        std::string folder, path;
        ~RemoveFolder() {
            unlink(path.c_str());
            rmdir(folder.c_str());
        }
    } remove{folder, path};
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because strcpy also writes the terminating null: a path of 107 characters
    // just fills the 108 bytes of sun_path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Once the socket listens, the kernel completes a connection and queues its bytes before
    // accept is called. That lets the write finish first and the same thread pick it up
    // afterwards.
    ASSERT_EQ(listen(listener, 1), 0);
    std::string error;
    const Bytes pageStart = {0x1b, '(', 'b', 0x01, 0x00, 0x01};
    ASSERT_TRUE(WriteOutputFile(path, pageStart, &error)) << error;
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char got[16];
    const ssize_t n = read(peer, got, sizeof got);
    close(peer);
    close(listener);
    // A failed read returns -1; taking it as 0 compares an empty vector and fails cleanly instead
    // of building a range that runs backwards.
    EXPECT_EQ(Bytes(got, got + (n > 0 ? n : 0)), pageStart);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

// A run stopped by a signal removes its temporary file, leaves what it would have replaced and
// ends with 128 + the signal.
TEST_F(OutputFileTest, SignalsRemoveTheTemporaryFile) {
    Put(Path("kept.prn"), "old");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        for (const char *name : {"kept.prn", "new.prn"}) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Called in the child only, so the test process keeps its own signal handling.
                CleanUpOnSignals();
                OutputFile file;
                std::string error;
                // Each way out has its own code: 3 for a failed open, 4 for a failed write and 5
                // when the signal did not end the process. _exit also keeps the child from running
                // the test program's exit handlers.
                if (!file.Open(Path(name), &error)) _exit(3);
                std::vector<uint8_t> big(300000, 'x');
                if (!file.Write(big.data(), big.size(), &error)) _exit(4);
                raise(sig);
                _exit(5);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // The child must exit by itself rather than be killed by the signal, so WIFEXITED has
            // to hold. SIGINT, which is 2, gives 130, and SIGTERM, which is 15, gives 143.
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        }
        EXPECT_EQ(Read(Path("kept.prn")), "old");
        EXPECT_FALSE(fs::exists(Path("new.prn")));
        EXPECT_EQ(TempFiles(dir_), std::vector<std::string>());
    }
}

}  // namespace
}  // namespace vexo::tools
