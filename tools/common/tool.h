// How every tool speaks: messages that start with the tool's name, one set of exit statuses, and
// the --version text.
#pragma once

#include <string>

namespace vexo::tools {

// Exit statuses of every tool.
namespace exitcode {
constexpr int kOk = 0;
constexpr int kFailed = 1;    // a library call failed, or an output could not be written
constexpr int kBadInput = 2;  // bad usage, or an input file that cannot be read as what it must be
}  // namespace exitcode

// The name messages start with; set once at the start of main.
void SetToolName(const char *name);
const char *ToolName();

// Writes "TOOL: message" and a line end to standard error.
void Say(const std::string &message);
// Says `message` and answers `status`, for `return Fail(exitcode::kBadInput, ...)`.
int Fail(int status, const std::string &message);

// Runs a tool's body as `name`: no exception leaves it (one that gets here is an internal error,
// status 1).
int RunMain(const char *name, int (*body)(int argc, char **argv), int argc, char **argv);

// The tool's version and the version texts of the libraries it runs with, one per line:
//   vexo-model 1.0.0
//   libvexohost 1.0.0
//   libvexocomposer KELVARIN_QXVS_... KELVARIN_QXPARM_... ...
std::string VersionText();

}  // namespace vexo::tools
