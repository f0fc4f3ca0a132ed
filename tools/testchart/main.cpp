// vexo-testchart: draws the bundled test chart (or a chart description given on the command line)
// into a PNG file at a chosen resolution.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "testchart.h"
#include "tools/common/output_file.h"
#include "tools/common/command_line.h"
#include "tools/common/tool.h"

using namespace vexo::tools;

namespace {

// Turns the command line into a chart PNG: it takes the bundled description or reads the one
// named, has RenderChart draw it at the chosen resolution and hands the picture to WritePng. The
// exit status follows the stage: trouble with reading or drawing counts as bad input and returns
// 2, while a failure to write returns 1.
int Run(int argc, char **argv) {
    CLI::App app{"Draws the test chart as a PNG image."};
    std::string description, output;
    double dpi = 150;
    app.add_option("--description", description, "chart description (JSON); default: the bundled chart");
    app.add_option("--dpi", dpi, "resolution of the image in dots per inch")->check(CLI::Range(1.0, 2880.0));
    app.add_option("-o,--output", output, "PNG file to write; - for standard output")->required();
    int status = exitcode::kOk;
    if (!ParseCommandLine(app, argc, argv, &status)) return status;
    RgbImage chart;
    try {
        std::string json = BundledChartDescription();
        if (!description.empty()) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!ReadFileBytes(description, &bytes, &error)) return Fail(exitcode::kBadInput, error);
            json.assign(bytes.begin(), bytes.end());
        }
        chart = RenderChart(json, dpi);
    } catch (const std::exception &e) {
        // With --description chart.json the message starts with "chart.json: "; the bundled chart
        // has no file to name.
        return Fail(exitcode::kBadInput, (description.empty() ? "" : description + ": ") + e.what());
    }
    try {
        WritePng(output, chart);
    } catch (const std::exception &e) {
        return Fail(exitcode::kFailed, e.what());
    }
    return exitcode::kOk;
}

}  // namespace

// Run's messages carry this name, because RunMain stores it before calling Run.
int main(int argc, char **argv) {
    return vexo::tools::RunMain("vexo-testchart", Run, argc, argv);
}
