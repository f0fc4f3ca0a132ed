// The filter's main loop: reads CUPS raster pages, plans the job on the model from the job's
// settings and the first page's paper, and hands every page header and line to the host kit's
// raster intake, which writes the printer stream. Kept apart from the program so that a fuzz
// target can drive it from a buffer.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vexo/vexohost.h"

namespace vexo::cupsfilter {

// What the PPD and the job's options chose: the model, and settings as vexo_settings_set takes
// them, in order. The paper is always the raster's page size; without a colour setting
// ("color", "print-color-mode") a grey raster prints in monochrome; the rest is the model's
// default.
struct JobChoices {
    std::string modelDir, modelFile;
    std::vector<std::pair<std::string, std::string>> settings;
};

// Reads up to `length` bytes; answers the count, 0 at the end of the input, -1 on an error.
using ReadFn = std::function<ssize_t(uint8_t *buffer, size_t length)>;
// One message line for CUPS, already prefixed ("ERROR: ...", "INFO: ...", "PAGE: 1 1").
using LogFn = std::function<void(const std::string &line)>;

struct FilterIo {
    ReadFn read;
    vexo_write_fn write = nullptr;
    void *writeUser = nullptr;
    LogFn log;
    // Set (by a signal handler) to cancel: the page in hand ends, then the job; nothing else is
    // read or written.
    const volatile std::sig_atomic_t *cancel = nullptr;
};

enum ExitStatus { kExitOk = 0, kExitFailed = 1 };

// Runs the whole job; answers the filter's exit status. Every failure has been logged as one
// "ERROR:" line naming what was wrong.
int RunRasterJob(const JobChoices &choices, const FilterIo &io);

// The same loop over raster bytes in memory (for the fuzz target and tests); the stream goes to
// `write`, the messages to `log` (either may be null).
int RunRasterBuffer(const JobChoices &choices, const uint8_t *data, size_t size, vexo_write_fn write,
                    void *writeUser, const LogFn &log);

}  // namespace vexo::cupsfilter
