// Output files: replaced atomically, or written directly where the path is a stream.
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vexo::tools {

namespace {

// Carries bytes from a caller to a path through a 64 KiB buffer, either straight into a stream or
// into a temporary file that a rename puts in place. Open chooses the route and records it in
// direct_, ownsFd_ and slot_; Write and Flush fill and empty the buffer; Commit closes and
// renames. Discard undoes whatever is left and so serves the destructor, a failed Commit and a
// reopening alike. Temporary paths are also entered in a global slot table, which the signal
// handler walks to unlink them before it exits.
constexpr size_t kBufferSize = 64 * 1024;
constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's symbolic links

// Temporary files the signal handler removes. The handler may only call async-signal-safe
// functions, so each path is prepared here, in fixed storage, before the file exists on disk;
// `used` is set only once the path is complete.
constexpr int kSlots = 16;
struct TempSlot {
    char path[PATH_MAX];
    // This is the type the language lets a handler read while ordinary code may be writing it.
    volatile sig_atomic_t used;
};
TempSlot tempSlots[kSlots];
std::mutex slotLock;  // between threads; the handler itself takes no lock
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Leaves through _exit because exit would run atexit functions and flush stdio, neither of which
// is async-signal-safe. SIGTERM, number 15, gives status 143.
extern "C" void RemoveTempFilesAndExit(int signal) {
    for (TempSlot &slot : tempSlots) {
        if (slot.used) unlink(slot.path);
    }
    _exit(128 + signal);
}

// Keeps the cleanup signals away while a temporary file comes into being or leaves its slot, so
// that no file exists that the handler does not know of.
class SignalsHeld {
  public:
    // The previous mask is saved and restored by the destructor, so signals the caller had already
    // blocked stay blocked. One that arrives meanwhile stays pending until then.
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kCleanupSignals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

  private:
    sigset_t saved_;
};

// Returns -1 when the path does not fit or all 16 slots are taken. Open does not count that as an
// error, and FreeSlot accepts the value.
int TakeSlot(const std::string &path) {
    if (path.size() >= PATH_MAX) return -1;
    std::lock_guard<std::mutex> lock(slotLock);
    for (int i = 0; i < kSlots; ++i) {
        if (tempSlots[i].used) continue;
        std::memcpy(tempSlots[i].path, path.c_str(), path.size() + 1);
        // Stops the compiler from moving the copy below the store to `used`; otherwise a handler
        // interrupting this thread could unlink a half-written path.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tempSlots[i].used = 1;
        return i;
    }
    return -1;
}

void FreeSlot(int slot) {
    if (slot < 0) return;
    std::lock_guard<std::mutex> lock(slotLock);
    tempSlots[slot].used = 0;
}

// The default argument reads errno at each call, so nothing that may change errno should run
// between the failure and this. Callers that detect a fault themselves pass a code instead.
std::string Describe(const std::string &what, const std::string &path, int error = errno) {
    return what + " " + path + ": " + std::strerror(error);
}

// "a/b.png" gives "a", "b.png" gives "." and "/b.png" gives "/", so the result can be joined with
// "/" and a name.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to what they lead to (which need not exist yet). Returns false with
// `error` set on a loop or an unreadable link.
bool FollowLinks(const std::string &path, std::string *target, std::string *error) {
    std::string current = path;
    // The 41 passes allow 40 links plus a last look at what they lead to.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st;
        // A path that lstat cannot examine is passed on as it is; Open's own stat then tells a new
        // file from a real error.
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t n = readlink(current.c_str(), link.data(), PATH_MAX);
        if (n < 0) {
            *error = Describe("cannot read the link", current);
            return false;
        }
        // readlink adds no terminating zero, so the text is bounded by the length it returned.
        const std::string next(link.data(), static_cast<size_t>(n));
        // A relative link counts from the folder that holds it: /out/a.png linking to ../b.png
        // becomes /out/../b.png.
        current = next[0] == '/' ? next : FolderOf(current) + "/" + next;
    }
    *error = Describe("cannot follow", path, ELOOP);
    return false;
}

int ConnectSocket(const std::string &path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // close may overwrite errno, and the caller's message must tell why connect failed.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Pipes and sockets may take only part of the data, so it loops until all is gone. On failure
// errno is left for Describe, and some bytes may already have been sent.
bool WriteAll(int fd, const uint8_t *data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The handlers apply to the whole process. With SIGPIPE among them, writing to a pipe whose reader
// has gone ends the tool instead of making write fail with EPIPE.
void CleanUpOnSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTempFilesAndExit;
        sigfillset(&action.sa_mask);  // one handler run at a time
        for (int s : kCleanupSignals) sigaction(s, &action, nullptr);
    });
}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(const std::string &path, std::string *error) {
    Discard();
    path_ = path;
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    if (path == "-") {
        target_ = path;
        fd_ = STDOUT_FILENO;
        direct_ = true;
        ownsFd_ = false;
        return true;
    }
    if (path.empty()) {
        *error = "no output file named";
        return false;
    }
    if (!FollowLinks(path, &target_, error)) return false;
    struct stat st;
    // stat can fail harmlessly only with ENOENT, which means a new file, possibly at the end of a
    // dangling link.
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        *error = Describe("cannot write", path);
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        *error = Describe("cannot write", path, EISDIR);
        return false;
    }
    if (exists && S_ISBLK(st.st_mode)) {
        *error = "cannot write " + path + ": a block device is not an output (name a file, a FIFO, a socket or a "
                 "character device)";
        return false;
    }
    // A socket node cannot be opened, only connected to. O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal, and opening a FIFO waits for a reader.
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket is a stream: a rename would replace the node itself.
        fd_ = S_ISSOCK(st.st_mode) ? ConnectSocket(target_)
                                   : ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            *error = Describe("cannot open", path);
            return false;
        }
        direct_ = true;
        ownsFd_ = true;
        return true;
    }
    // Built from target_ rather than path, so that a link survives, and beside the target because
    // rename cannot cross file systems.
    const std::string pattern = target_ + ".tmp-XXXXXX";
    // mkostemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        SignalsHeld held;
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            *error = Describe("cannot create", path);
            return false;
        }
        // A non-empty tempPath_ tells Discard that there is a file to unlink, so it is set only
        // after creation has succeeded.
        tempPath_ = name.data();
        slot_ = TakeSlot(tempPath_);
    }
    // mkstemp makes the file private: give it the permissions of the file it replaces, or those an
    // ordinary new file would get.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting another, so it is put back at once. A mask of 022
        // gives 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
    direct_ = false;
    ownsFd_ = true;
    return true;
}

bool OutputFile::Flush(std::string *error) {
    if (buffer_.empty()) return true;
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) {
        *error = Describe("cannot write", path_);
        return false;
    }
    buffer_.clear();
    return true;
}

bool OutputFile::Write(const void *data, size_t length, std::string *error) {
    if (fd_ < 0) {
        *error = "output file is not open";
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    // With 60000 bytes held, 10000 more would pass 65536, so the 60000 go out first and the 10000
    // are then buffered. Blocks of 65536 or more skip the buffer, but only after the flush, which
    // keeps the order.
    if (buffer_.size() + length > kBufferSize) {
        if (!Flush(error)) return false;
        if (length >= kBufferSize) {
            if (!WriteAll(fd_, bytes, length)) {
                *error = Describe("cannot write", path_);
                return false;
            }
            return true;
        }
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    return true;
}

bool OutputFile::Commit(std::string *error) {
    if (fd_ < 0) {
        *error = "output file is not open";
        return false;
    }
    if (!Flush(error)) {
        Discard();
        return false;
    }
    const int fd = fd_;
    // Cleared before close, so that a Discard after a failure does not close the same number
    // twice.
    fd_ = -1;
    // Some file systems report a failed write only at close, so its result decides whether the
    // rename may go ahead.
    if (ownsFd_ && close(fd) != 0) {
        *error = Describe("cannot write", path_);
        Discard();
        return false;
    }
    if (direct_) return true;
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        *error = Describe("cannot rename onto", target_);
        Discard();
        return false;
    }
    // The temporary name no longer exists after the rename; forgetting it here keeps the
    // destructor from unlinking that name later.
    SignalsHeld held;
    FreeSlot(slot_);
    slot_ = -1;
    tempPath_.clear();
    return true;
}

// May be called repeatedly, since each piece of state is reset once dealt with.
void OutputFile::Discard() {
    if (fd_ >= 0 && ownsFd_) close(fd_);
    fd_ = -1;
    buffer_.clear();
    if (!tempPath_.empty()) {
        SignalsHeld held;
        unlink(tempPath_.c_str());
        FreeSlot(slot_);
        slot_ = -1;
        tempPath_.clear();
    }
}

bool WriteOutputFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
    OutputFile file;
    return file.Open(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = Describe("cannot open", path);
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    // fread returns 0 both at the end and on an error; ferror below tells them apart. No size is
    // asked for beforehand, so a pipe can be read too.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = Describe("cannot read", path);
        return false;
    }
    return true;
}

}  // namespace vexo::tools
