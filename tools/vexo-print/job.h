// The job a user asks vexo-print for: command-line options, their names for media, quality and
// paper, and their translation into the host's settings record and the print parameter record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/qxparm.h"

namespace vexo::tools {

// Exit statuses of vexo-print.
constexpr int kExitOk = 0;
constexpr int kExitJobFailed = 1;  // a library call failed, or the output could not be written
constexpr int kExitBadInput = 2;   // bad options, an unreadable image, a missing model file

struct JobSettings {
    std::string modelDir;
    std::string modelFile;
    std::vector<std::string> images;
    std::string output = "-";  // "-" is standard output
    int mediaType = 0;
    int printQuality = 5;
    int paperSize = 9;           // A4
    int32_t paperWidth = 21000;  // hundredths of a millimetre
    int32_t paperHeight = 29700;
    int printHead = 0;
    bool monochrome = false;
    bool noBlack = false;  // three colours without the black plane
    bool banner = false;
    int fallbackResolution = 360;  // dots per inch when the set-up commands state none
    bool quiet = false;
    std::string planesPrefix;  // write the halftoned planes handed to the output library
};

// Parses the command line. On failure or --help returns false with the text to print and the
// exit status (kExitOk for --help).
bool ParseJobOptions(int argc, const char *const *argv, JobSettings *settings, std::string *message,
                     int *status);

// The host's settings record for the job, in its extended form (so that it suits models of every
// format type).
HostParm MakeHostParm(const JobSettings &settings);

// The print parameter record before request 7 completes it: the model data file and its folder.
// The folder string must outlive the record. Returns false with `error` set if the name is too long.
bool MakeQxParm(const JobSettings &settings, QxParm *parm, std::string *error);

// The printer resolution that the set-up command run states: ESC ( d carries the vertical and
// the horizontal resolution, the long form of ESC ( p one resolution for both. Returns false if
// neither is there.
bool ResolutionOfSetup(const std::vector<uint8_t> &setup, int *xResolution, int *yResolution);

// Named values the options accept beside plain numbers.
struct NamedCode {
    const char *name;
    int code;
};
extern const std::vector<NamedCode> kMediaNames;
extern const std::vector<NamedCode> kQualityNames;

struct PaperName {
    const char *name;
    int code;
    int32_t width, height;  // hundredths of a millimetre
};
extern const std::vector<PaperName> kPaperNames;

}  // namespace vexo::tools
