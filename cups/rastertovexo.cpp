// rastertovexo: the CUPS filter. Reads CUPS raster (from the file argument or standard input),
// prints it on the PPD's model through the host kit and writes the printer stream to standard
// output; messages go to standard error in the form CUPS reads.
//   rastertovexo job user title copies options [file]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cups/job_options.h"
#include "cups/raster_filter.h"
#include "tools/common/tool.h"

namespace {

volatile std::sig_atomic_t cancelled = 0;

void OnTerminate(int) { cancelled = 1; }

void Log(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The printer stream goes out whole: a cancel arriving during a write must not cut a command.
int WriteAll(void *user, const void *data, size_t length) {
    const int fd = *static_cast<int *>(user);
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            Log(std::string("ERROR: writing the printer stream: ") + std::strerror(errno));
            return errno;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// Reads raster, giving up (with -1) when a cancel interrupts a read that is waiting for data.
ssize_t ReadSome(int fd, uint8_t *buffer, size_t length) {
    for (;;) {
        const ssize_t n = read(fd, buffer, length);
        if (n >= 0 || errno != EINTR) return n;
        if (cancelled) return -1;
    }
}

void CatchTerminate() {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting for raster wakes up and sees the cancel
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char **argv) {
    using namespace vexo::cupsfilter;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        vexo::tools::SetToolName("rastertovexo");
        std::fputs(vexo::tools::VersionText().c_str(), stdout);
        return 0;
    }
    if (argc < 6 || argc > 7) {
        Log("ERROR: usage: rastertovexo job user title copies options [file]");
        return kExitFailed;
    }
    CatchTerminate();
    int input = 0;
    if (argc == 7) {
        input = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (input < 0) {
            Log(std::string("ERROR: cannot open ") + argv[6] + ": " + std::strerror(errno));
            return kExitFailed;
        }
    }
    JobChoices choices;
    std::string error;
    if (!ReadJobChoices(std::getenv("PPD"), argv[5], &choices, &error)) {
        Log("ERROR: " + error);
        return kExitFailed;
    }
    int output = 1;
    FilterIo io;
    io.read = [input](uint8_t *buffer, size_t length) { return ReadSome(input, buffer, length); };
    io.write = WriteAll;
    io.writeUser = &output;
    io.log = Log;
    io.cancel = &cancelled;
    const int status = RunRasterJob(choices, io);
    if (input > 0) close(input);
    return status;
}
