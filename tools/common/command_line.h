// The command line as every tool reads it, with CLI11: --help and --version print to standard
// output and end the run with status 0; a mistake is said with the tool's name and ends it with 2.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "tools/common/tool.h"

namespace vexo::tools {

// Adds --version to `app` and parses. Returns true to go on; false with the exit status in
// `status` when the run ends here.
inline bool ParseCommandLine(CLI::App &app, int argc, const char *const *argv, int *status) {
    app.set_version_flag("--version", VersionText());
    try {
        app.parse(argc, argv);
        return true;
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        *status = exitcode::kOk;
    } catch (const CLI::CallForVersion &e) {
        std::fputs(e.what(), stdout);
        *status = exitcode::kOk;
    } catch (const CLI::ParseError &e) {
        *status = Fail(exitcode::kBadInput, std::string(e.what()) + " (run with --help for the usage)");
    }
    return false;
}

}  // namespace vexo::tools
