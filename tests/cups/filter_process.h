// Runs the filter and CUPS's own programs as processes of their own: arguments, extra
// environment, standard input from a file, standard output and error collected through files in
// the test's scratch folder. Every run is bounded in time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vexo::testing {

struct ProcessRun {
    int status = -1;  // exit status; -1 when the program did not exit normally (a crash, a timeout)
    int signal = 0;   // the signal that ended it
    long maxRssKiB = 0;  // peak resident memory as wait4 reports it (the test's pages until the exec)
    std::string out, err;
};

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ScratchDir() {
    const char *dir = std::getenv("VEXO_TEST_TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

struct ProcessCall {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=value added to the test's environment
    std::string input;             // file for standard input; /dev/null when empty
    std::string scratch;           // where the output files go
    int timeoutSeconds = 120;
};

// Starts the program with standard output and error going to `scratch`/run.out and run.err.
// Everything is prepared before the fork: the test process may have threads (the kit's).
inline pid_t StartProcess(const ProcessCall &call, int inputFd = -1) {
    std::vector<std::string> argvText{call.program};
    argvText.insert(argvText.end(), call.args.begin(), call.args.end());
    std::vector<char *> argv;
    for (std::string &a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText(call.env);
    for (char **e = environ; *e; ++e) envText.push_back(*e);  // earlier entries win
    std::vector<char *> envp;
    for (std::string &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string inPath = call.input.empty() ? "/dev/null" : call.input;
    const std::string outPath = call.scratch + "/run.out", errPath = call.scratch + "/run.err";
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = inputFd >= 0 ? inputFd : open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Waits for the program (killing it when its time is up) and collects what it wrote.
inline ProcessRun FinishProcess(const ProcessCall &call, pid_t pid) {
    ProcessRun run;
    int wstatus = 0;
    struct rusage usage {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(call.timeoutSeconds);
    for (;;) {
        const pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0) return run;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &wstatus, 0, &usage);
            run.err = "(killed after " + std::to_string(call.timeoutSeconds) + " s)\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
    run.maxRssKiB = usage.ru_maxrss;
    run.out = ReadFile(call.scratch + "/run.out");
    run.err += ReadFile(call.scratch + "/run.err");
    return run;
}

inline ProcessRun RunProcess(const ProcessCall &call) { return FinishProcess(call, StartProcess(call)); }

}  // namespace vexo::testing
