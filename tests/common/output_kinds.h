// For tests of the tools' outputs: a child that drains a FIFO, and a check that a device is still
// one.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vexo::testing {

// Starts a child that reads `fifo` to its end and copies what it read to `copy`. Returns its id.
inline pid_t DrainFifo(const std::string &fifo, const std::string &copy) {
    const pid_t child = fork();
    if (child != 0) return child;
    const int in = open(fifo.c_str(), O_RDONLY);
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(1);
    char buffer[65536];
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) > 0) {
        if (write(out, buffer, static_cast<size_t>(n)) != n) _exit(1);
    }
    _exit(n == 0 ? 0 : 1);
}

// Waits for a DrainFifo child; true when it read the FIFO to its end. A writer that never came
// leaves the child blocked in open: it is stopped after `seconds`.
inline bool DrainFinished(pid_t child, int seconds = 60) {
    int status = 0;
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(100000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

inline bool IsCharDevice(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace vexo::testing
