// A model's capability table: papers, media, qualities and how each media x quality x colour mode
// combination prints, found from the model's own tables and cached per model file.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "vexo/vexohost.h"

struct vexo_caps {
    std::string modelName;
    int defaultMedia = 0, defaultQuality = 5, defaultPaper = 9, defaultHead = 0;
    bool banner = false;
    bool customPaper = false;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    std::vector<vexo_paper> papers;
    std::vector<vexo_media> media;
    std::vector<vexo_quality> qualities;
    std::vector<int> colorModes;  // the modes tried, VEXO_COLOR first
    std::vector<vexo_combination> combinations;
    std::deque<std::string> texts;  // storage of the names the records point at

    const char *Keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

namespace vexo::host {

class ModelFile;

// The cached table of a model; throws KitError. A table not yet made is made through `open`, the
// caller's open model file, when given, so that a job opens its model once.
const vexo_caps &CapsOf(const std::string &dir, const std::string &file, ModelFile *open = nullptr);

// "plain, matte, photo"-style lists of what a model supports, for messages.
std::string MediaList(const vexo_caps &caps);
std::string QualityList(const vexo_caps &caps);
std::string PaperList(const vexo_caps &caps);
// Hundredths of a millimetre as millimetres for messages: "215.9", "210".
std::string Millimetres(int32_t hundredths);

}  // namespace vexo::host
