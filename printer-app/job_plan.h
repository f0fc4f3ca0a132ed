// A job's IPP attributes handed to the kit's plan as they are, and what a printer of a model states
// (defaults, resolutions, names) from the kit's capability table. Kept free of PAPPL so that the
// tests run it against the sample models.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vexo/vexohost.h"

namespace vexo::app {

// IPP attributes by the kit's keys ("media-type", "print-quality", "print-color-mode",
// "printer-resolution", "media") with their values in IPP's words; what a job does not say is left
// out, and the model's default applies.
using IppRequest = std::vector<std::pair<std::string, std::string>>;

// Plans the request on the model: VEXO_OK with `plan` filled, else the kit's code with its message
// (which names what the model does not print and what it prints instead).
int PlanRequest(const vexo_caps *caps, const IppRequest &request, vexo_plan *plan, std::string *message);

// A custom size as IPP names it to the kit, from hundredths of a millimetre: "custom_215.9x1118mm".
std::string CustomSizeName(int width_mm100, int height_mm100);
// "720dpi" or "720x360dpi", as printer-resolution is written.
std::string ResolutionName(int x_dpi, int y_dpi);

// The model's records of a code; null where the table has none.
const vexo_media *MediaOf(const vexo_caps *caps, int code);
const vexo_quality *QualityOf(const vexo_caps *caps, int code);

// A plan in the model's words, for the log and the web page: "plain, normal (ipp 4), color,
// 720 x 360 dpi, iso_a4_210x297mm".
std::string PlanWords(const vexo_caps *caps, const vexo_plan &plan);

// What a printer of the model states as its defaults: the model's own, in IPP's words.
struct PrinterDefaults {
    std::string media_type;  // media-type keyword
    std::string paper;       // PWG media size name
    int ipp_quality = VEXO_IPP_NORMAL;
    int color_mode = VEXO_COLOR;
    int x_dpi = 0, y_dpi = 0;  // of the default plan
    const vexo_paper *paper_record = nullptr;
};
bool DefaultsOf(const vexo_caps *caps, PrinterDefaults *defaults, std::string *error);

// The resolutions a printer lists when it can list at most `room`: every one the model prints at,
// coarsest first; with too little room the coarsest but `keep` (the default's) are left out, since a client's
// raster finer than the job's loses nothing in the kit while a coarser one would.
std::vector<std::pair<int, int>> ListedResolutions(const vexo_caps *caps, size_t room,
                                                   std::pair<int, int> keep);

}  // namespace vexo::app
