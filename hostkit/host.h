// The reference host: composes the job with the composer library (requests 7, 4 and 6) and drives
// the output library through the whole call sequence for every page, sending what it lists.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/image_io.h"
#include "tools/vexo-print/job.h"
#include "vexo/qxparm.h"

namespace vexo::tools {

// A library call that failed: which call, its result code and what the code means.
class JobFailure : public std::runtime_error {
  public:
    JobFailure(const std::string &call, int code, const std::string &meaning)
        : std::runtime_error(call + " failed with " + std::to_string(code) + ": " + meaning), code_(code) {}
    // A job that cannot go on although every call succeeded.
    explicit JobFailure(const std::string &what) : std::runtime_error(what), code_(0) {}
    int code() const { return code_; }

  private:
    int code_;
};

// What the composer made of the job.
struct ComposedJob {
    QxParm parm;
    LayoutBlock layout;
    std::vector<uint8_t> setupCommands;    // the set-up command run, sent before the pages
    int xResolution = 0, yResolution = 0;  // dots per inch
    int pageWidth = 0, pageHeight = 0;     // printable area in dots
};

// Runs requests 7, 4 and 6. `settings.modelDir` must outlive the result (the record points at
// it). Throws JobFailure.
ComposedJob ComposeJob(const JobSettings &settings);

// Receives the printer stream, in order.
using StreamWriter = std::function<void(const uint8_t *data, size_t length)>;
// Reports progress: page (from 1), pages, percent of the page done.
using ProgressReport = std::function<void(int page, int pages, int percent)>;
// Reports a page's planes as the page set-up gave them: plane letters (C M Y K, c m y for the
// second set) and bits per pixel.
using PlaneReport = std::function<void(int page, const std::string &letters, const std::vector<int> &depths)>;

// One page's halftoned planes as handed to the output library: levels, one byte per pixel.
struct PagePlanes {
    int width = 0, height = 0;
    std::vector<int> depths;
    std::vector<std::vector<uint8_t>> levels;
};

// Prints the images, one page each, writing the set-up run and then everything the output
// library lists. `planes`, if given, receives every page's planes. Throws JobFailure.
void PrintImages(const ComposedJob &job, const std::vector<RgbImage> &images, bool banner,
                 const StreamWriter &write, const ProgressReport &progress, const PlaneReport &report,
                 std::vector<PagePlanes> *planes);

}  // namespace vexo::tools
