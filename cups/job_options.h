// The job's choices from its PPD and its options, as the filter passes them to the kit.
#pragma once

#include <string>

#include "cups/raster_filter.h"

namespace vexo::cupsfilter {

// Reads the PPD at `ppdPath` (null: none; the options alone then name the model and settings),
// marks its defaults and then the job's `options` ("name=value ..." as CUPS passes them) and
// answers the marked choices. The model folder is VEXO_MODEL_DIR where set, else the PPD's
// *vexoModelDir, else the kit's default. A quality given as IPP print-quality (or the standard
// cupsPrintQuality) in the options maps onto the model's qualities unless vexoQuality is given too.
bool ReadJobChoices(const char *ppdPath, const char *options, JobChoices *choices, std::string *error);

}  // namespace vexo::cupsfilter
