// Writes a model's PPD from the host kit's capability table: nothing in it is written by hand
// for a model.
#pragma once

#include <string>

#include "vexo/vexohost.h"

namespace vexo::cupsfilter {

struct PpdSource {
    const vexo_caps *caps = nullptr;
    std::string modelFile;  // written as *vexoModelFile
    std::string modelDir;   // written as *vexoModelDir (the folder the filter reads the model from)
};

// The PPD's text; empty with `error` set when the model prints nothing a PPD could offer.
std::string MakePpd(const PpdSource &source, std::string *error);

// The PPD's file name for a model file: its name without the extension, and ".ppd".
std::string PpdFileName(const std::string &modelFile);

}  // namespace vexo::cupsfilter
