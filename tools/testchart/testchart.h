// The test chart: drawn from a JSON description (colour patches, gradients, hairlines, text-like
// strokes, empty bands, frames; lengths in millimetres) at any resolution.
#pragma once

#include <string>

#include "tools/common/image_io.h"

namespace vexo::tools {

// The bundled chart description (tools/testchart/chart.json, built into the program).
const std::string &BundledChartDescription();

// Draws a chart description at `dpi` dots per inch. Throws std::runtime_error naming the JSON path
// of a fault in the description.
RgbImage RenderChart(const std::string &descriptionJson, double dpi);

}  // namespace vexo::tools
