// vexo-testchart: draws the bundled test chart (or a chart description given on the command line)
// into a PNG file at a chosen resolution.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "testchart.h"
#include "tools/common/output_file.h"

int main(int argc, char **argv) {
    CLI::App app{"Draws the test chart as a PNG image."};
    std::string description, output;
    double dpi = 150;
    app.add_option("--description", description, "chart description (JSON); default: the bundled chart")
        ->check(CLI::ExistingFile);
    app.add_option("--dpi", dpi, "resolution of the image in dots per inch")->check(CLI::Range(1.0, 2880.0));
    app.add_option("-o,--output", output, "PNG file to write")->required();
    CLI11_PARSE(app, argc, argv);
    try {
        std::string json = vexo::tools::BundledChartDescription();
        if (!description.empty()) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!vexo::tools::ReadFileBytes(description, &bytes, &error)) throw std::runtime_error(error);
            json.assign(bytes.begin(), bytes.end());
        }
        vexo::tools::WritePng(output, vexo::tools::RenderChart(json, dpi));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vexo-testchart: %s\n", e.what());
        return 2;
    }
    return 0;
}
