// Maps a job's IPP media-type, print-quality, colour mode and media size onto one of the model's
// own combinations. Kept free of PAPPL so that the tests can pin it against the sample models.
#pragma once

#include <string>
#include <vector>

#include "vexo/vexohost.h"

namespace vexo::app {

struct JobRequest {
    std::string media_type;  // IPP media-type keyword; empty for the model's most ordinary media
    int ipp_quality = VEXO_IPP_NORMAL;
    int color_mode = VEXO_COLOR;
    std::string size_name;          // PWG media size name; empty for the model's first paper
    int width_mm100 = 0, height_mm100 = 0;  // the size, for custom sizes
};

struct JobChoice {
    const vexo_combination *combination = nullptr;
    std::string paper;  // the kit's "paper" setting
    std::string error;  // set when the model does not print the request; names what is unsupported
};

// The IPP print-quality keyword of VEXO_IPP_DRAFT, _NORMAL or _HIGH ("draft", "normal", "high"),
// "unknown" for other values.
const char *IppQualityName(int ipp_quality);

// Chooses the combination: the media whose keyword (or kit name) matches, and of the model's
// qualities that map onto the IPP quality the first one (the kit lists them by rank) that prints on that media in
// that colour mode. A monochrome request prints in colour where the model has no monochrome mode
// for that media and quality.
JobChoice ChooseCombination(const vexo_caps *caps, const JobRequest &request);

// The kit's settings text for a choice: "media=N quality=N color=... paper=...".
std::string SettingsText(const JobChoice &choice);

// One resolution per distinct x × y of the supported combinations, coarsest first.
struct Resolution {
    int x = 0, y = 0;
    bool operator==(const Resolution &o) const { return x == o.x && y == o.y; }
};
std::vector<Resolution> SupportedResolutions(const vexo_caps *caps);

}  // namespace vexo::app
