// Composing a job on a model: the host's settings record, the print parameter record, and
// requests 7 (common parameters), 4 (margins) and 6 (set-up commands) through one open model file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kit_error.h"
#include "vexo/qxparm.h"

namespace vexo::host {

// The settings of a job as the model's codes.
struct JobChoice {
    int media = 0;
    int quality = 5;
    int paper = 9;
    int32_t paperWidth = 21000, paperHeight = 29700;  // hundredths of a millimetre; custom sizes
    int head = 0;
    int colorMode = 0;  // VEXO_COLOR, ...: the mode the model's tables print in
    // Pages are turned grey before separation: monochrome printed on a colour combination, where
    // full grey replacement puts every pixel on black ink.
    bool grey = false;
    bool banner = false;
    int fallbackResolution = 360;  // dots per inch when the set-up commands state none
};

// The model file, open for the requests of one job or one capability table.
class ModelFile {
  public:
    ModelFile(const std::string &dir, const std::string &file);  // throws KitError
    ~ModelFile();
    ModelFile(const ModelFile &) = delete;
    ModelFile &operator=(const ModelFile &) = delete;

    // A print parameter record naming the model, to be filled by the requests.
    QxParm Parm() const;
    // One request; answers the composer's result.
    int Request(HostParm *host, int16_t code, ItemList *list, QxParm *parm);

    const std::string &dir() const { return dir_; }
    const std::string &file() const { return file_; }

  private:
    std::string dir_, file_;
    FILE *handle_ = nullptr;
};

HostParm MakeHostParm(const JobChoice &choice);

struct ComposedJob {
    QxParm parm;
    LayoutBlock layout;
    std::vector<uint8_t> setup;  // the set-up command run
    int xResolution = 0, yResolution = 0;
    int printableWidth = 0, printableHeight = 0;  // dots
};

// Runs requests 7, 4 and 6. Throws KitError (VEXO_ERR_COMPOSER with the request's result).
ComposedJob Compose(ModelFile &model, const JobChoice &choice);

// The resolution the set-up run states: ESC ( d carries the vertical and the horizontal
// resolution, the long form of ESC ( p one for both. Answers false if neither is there.
bool ResolutionOfSetup(const std::vector<uint8_t> &setup, int *xResolution, int *yResolution);

// Hundredths of a millimetre into dots, rounded down.
inline int DotsOf(int64_t mm100, int dpi) {
    return static_cast<int>(mm100 * dpi / 2540);
}

}  // namespace vexo::host
