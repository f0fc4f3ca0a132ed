// A model's capability table: papers, media, qualities, heads, defaults, margins and how each
// media x quality x colour mode combination prints, found from the model's own tables and its
// description file, shared per model file while held.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "vexo/vexohost.h"

struct vexo_caps {
    std::string dir, file;  // the model file the table is of
    std::string key;        // its place in the cache
    int holds = 0;          // guarded by the cache's lock
    bool vocabulary = false;
    std::string modelName;
    int defaultMedia = 0, defaultQuality = 5, defaultPaper = 9, defaultHead = 0, defaultColor = VEXO_COLOR;
    bool banner = false;
    bool customPaper = false;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    int32_t customMargins[4] = {};  // left, top, right, bottom
    int32_t commonMargins[4] = {};
    std::vector<int> heads;  // the default first
    std::vector<std::pair<int, int>> resolutions;  // coarsest first
    std::vector<vexo_paper> papers;
    std::vector<vexo_media> media;
    std::vector<std::vector<std::string>> mediaPwg;  // every PWG keyword of media[i], the offered one first
    std::vector<vexo_quality> qualities;
    std::vector<int> colorModes;  // the modes tried, VEXO_COLOR first
    std::vector<vexo_combination> combinations;
    std::string inkNames[VEXO_MAX_PLANES];
    std::deque<std::string> texts;  // storage of the names the records point at

    const char *Keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

namespace vexo::host {

class ModelFile;

// Holds the table of a model, made through `open` (the caller's open model file) when it is not
// held yet, so that a job opens its model once. Throws KitError. Every hold is let go by
// ReleaseCaps; the table is freed at the last.
const vexo_caps &HoldCaps(const std::string &dir, const std::string &file, ModelFile *open = nullptr);
void ReleaseCaps(const vexo_caps *caps);

// A hold for the length of a scope.
class CapsHold {
  public:
    CapsHold(const std::string &dir, const std::string &file, ModelFile *open = nullptr)
        : caps_(&HoldCaps(dir, file, open)) {}
    ~CapsHold() { ReleaseCaps(caps_); }
    CapsHold(const CapsHold &) = delete;
    CapsHold &operator=(const CapsHold &) = delete;
    const vexo_caps &operator*() const { return *caps_; }

  private:
    const vexo_caps *caps_;
};

// Lookups in a table; NULL where it has none.
const vexo_media *FindMedia(const vexo_caps &caps, int code);
const vexo_quality *FindQuality(const vexo_caps &caps, int code);
const vexo_paper *FindPaper(const vexo_caps &caps, int code);
const vexo_combination *FindCombination(const vexo_caps &caps, int media, int quality, int colorMode);

// "plain, matte, photo"-style lists of what a model supports, for messages.
std::string MediaList(const vexo_caps &caps);
std::string QualityList(const vexo_caps &caps);
std::string PaperList(const vexo_caps &caps);
std::string HeadList(const vexo_caps &caps);
// Hundredths of a millimetre as millimetres for messages: "215.9", "210".
std::string Millimetres(int32_t hundredths);

}  // namespace vexo::host
