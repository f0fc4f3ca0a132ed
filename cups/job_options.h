// The job's settings from its PPD and its options, as the filter hands them to the kit's plan.
#pragma once

#include <string>

#include "cups/raster_filter.h"

namespace vexo::cupsfilter {

// Reads the PPD at `ppdPath` (null: none; the options alone then name the model and settings) and
// the job's `options` ("name=value ..." as CUPS passes them) into the kit's settings. For each of
// media, quality, colour and banner the first of these that is there decides:
//   1. the PPD's own option given with the job (MediaType, vexoQuality, ColorModel, vexoBanner),
//      under the kit's key (media, quality, color, banner);
//   2. the IPP attribute given with the job (media-type; print-quality, cupsPrintQuality and
//      printer-resolution; print-color-mode), under its IPP key, which the kit plans by IPP's rules;
//   3. the PPD's default choice, under the kit's key.
// The paper is the raster's own page size (see raster_filter.h). The model folder is
// VEXO_MODEL_DIR where set, else the PPD's *vexoModelDir, else the kit's default.
bool ReadJobChoices(const char *ppdPath, const char *options, JobChoices *choices, std::string *error);

}  // namespace vexo::cupsfilter
