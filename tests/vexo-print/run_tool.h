// Runs a tool as its own process and collects its exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vexo::testing {

// The test's scratch folder (VEXO_TEST_TMPDIR, set by ctest).
inline std::string Scratch() {
    return std::getenv("VEXO_TEST_TMPDIR");
}

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not exit normally
    std::string out, err;
};

inline std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `program` with `args`; its output goes through files in `scratch`. With `input`, its
// standard input is a pipe that is fed those bytes and then closed.
inline ToolRun RunTool(const std::string &program, const std::vector<std::string> &args,
                       const std::string &scratch, const std::string *input = nullptr) {
    const std::string outPath = scratch + "/tool.out", errPath = scratch + "/tool.err";
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ToolRun run;
    int feed[2] = {-1, -1};
    if (input != nullptr && pipe(feed) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        if (input != nullptr) {
            dup2(feed[0], 0);
            close(feed[0]);
            close(feed[1]);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (input != nullptr) {
        // A tool that stops reading early closes the pipe: that is its answer, not the test's fault.
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        close(feed[0]);
        for (size_t sent = 0; pid > 0 && sent < input->size();) {
            const ssize_t n = write(feed[1], input->data() + sent, input->size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        close(feed[1]);
        sigaction(SIGPIPE, &old, nullptr);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}

}  // namespace vexo::testing
