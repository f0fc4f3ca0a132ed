// The job a user asks vexo-print for: command-line options, and the kit settings they become.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexo/vexohost.h"

namespace vexo::tools {

// Exit statuses of vexo-print.
constexpr int kExitOk = 0;
constexpr int kExitJobFailed = 1;  // a library call failed, or the output could not be written
constexpr int kExitBadInput =
    2;  // bad options, an unreadable image, a missing model file, an unsupported setting

using KitSettings = std::unique_ptr<vexo_settings, void (*)(vexo_settings *)>;

struct JobSettings {
    std::string modelDir;  // empty: the kit's default folder
    std::string modelFile;
    std::vector<std::string> images;  // "-" is standard input
    std::string output = "-";         // "-" is standard output
    // The settings for the job, read by the kit once, and the key and value texts they were read
    // from, in order.
    KitSettings kit{nullptr, vexo_settings_free};
    std::vector<std::pair<std::string, std::string>> kitTexts;
    bool quiet = false;
    std::string planesPrefix;   // write the halftoned planes handed to the output library
    bool capabilities = false;  // print the model's capability table instead of a job
    bool plan = false;          // print what the settings plan as instead of a job
    bool json = false;
};

// Parses the command line. On failure or --help returns false with the text to print and the
// exit status (kExitOk for --help).
bool ParseJobOptions(int argc, const char *const *argv, JobSettings *settings, std::string *message,
                     int *status);

}  // namespace vexo::tools
