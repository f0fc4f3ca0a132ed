// Draws the bundled chart on a whole A4 sheet as raw 8-bit RGB at X x Y dots per inch: the page
// both sides of the comparison read.
//
//   bench_page_raster X_DPI Y_DPI WIDTH HEIGHT OUT.rgb
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tools/testchart/testchart.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_page_raster X_DPI Y_DPI WIDTH HEIGHT OUT.rgb\n");
        return 2;
    }
    const int xDpi = std::atoi(argv[1]), yDpi = std::atoi(argv[2]), width = std::atoi(argv[3]),
              height = std::atoi(argv[4]);
    nlohmann::json d = nlohmann::json::parse(vexo::tools::BundledChartDescription());
    d["width"] = 210;
    d["height"] = 297;
    // Drawn at the finer resolution; rows (or columns) picked for the coarser one.
    const vexo::tools::RgbImage chart = vexo::tools::RenderChart(d.dump(), xDpi > yDpi ? xDpi : yDpi);
    FILE *out = std::fopen(argv[5], "wb");
    if (out == nullptr) return 1;
    std::vector<uint8_t> line(static_cast<size_t>(width) * 3, 255);
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(static_cast<int64_t>(y) * chart.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<int64_t>(x) * chart.width / width);
            for (int c = 0; c < 3; ++c) line[x * 3 + c] = chart.Row(sy)[sx * 3 + c];
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
