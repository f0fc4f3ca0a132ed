// Runs vexo-model as a user does, with its standard output and error together.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vexo::model {

struct ToolRun {
    int status;          // exit status; -1 when the tool did not exit normally
    std::string output;  // standard output and error together
};

inline ToolRun Tool(const std::string &args) {
    const std::string command = std::string(VEXO_MODEL_TOOL) + " " + args + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ToolRun r{-1, ""};
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int w = pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

}  // namespace vexo::model
