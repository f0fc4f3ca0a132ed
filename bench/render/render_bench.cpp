// Rendering speed of one A4 page at printer resolution: the host's scaling, separation and error
// diffusion of a chart-like page, beside a plain memcpy of the page's RGB input measured in the
// same run. Bytes processed are the RGB input bytes, so the rates compare directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "tools/testchart/testchart.h"
#include "tools/vexo-print/render.h"

namespace {

using namespace vexo::tools;

constexpr double kA4WidthMm = 210, kA4HeightMm = 297;

// The bundled chart on a whole A4 sheet at `dpi`.
const RgbImage &PageImage(int dpi) {
    static std::map<int, std::unique_ptr<RgbImage>> cache;
    auto &slot = cache[dpi];
    if (!slot) {
        nlohmann::json d = nlohmann::json::parse(BundledChartDescription());
        d["width"] = kA4WidthMm;
        d["height"] = kA4HeightMm;
        slot = std::make_unique<RgbImage>(RenderChart(d.dump(), dpi));
    }
    return *slot;
}

void BM_MemcpyRgb(benchmark::State &state) {
    const RgbImage &image = PageImage(static_cast<int>(state.range(0)));
    std::vector<uint8_t> copy(image.rgb.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.rgb.data(), image.rgb.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.rgb.size()));
}

// Renders every line of a page whose image is `sourceDpi` and whose printer is `dpi`.
void RenderPage(benchmark::State &state, const std::vector<PlaneFormat> &planes, int sourceDpi) {
    const int dpi = static_cast<int>(state.range(0));
    const RgbImage &image = PageImage(sourceDpi == 0 ? dpi : sourceDpi);
    // The page is the A4 image at the printer's resolution.
    const RgbImage &page = PageImage(dpi);
    const Placement placement = FitImage(image.width, image.height, page.width, page.height);
    for (auto _ : state) {
        PageRenderer renderer(image, placement, planes);
        for (int y = 0; y < placement.pageHeight; ++y) benchmark::DoNotOptimize(renderer.Render(y).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.rgb.size()));
    state.counters["pixels"] = static_cast<double>(placement.width) * placement.height;
}

const std::vector<PlaneFormat> kCmyk2 = {
    {Ink::Cyan, 2}, {Ink::Magenta, 2}, {Ink::Yellow, 2}, {Ink::Black, 2}};
const std::vector<PlaneFormat> kCmyk1 = {
    {Ink::Cyan, 1}, {Ink::Magenta, 1}, {Ink::Yellow, 1}, {Ink::Black, 1}};
const std::vector<PlaneFormat> kBlack1 = {{Ink::Black, 1}};

void BM_RenderColour2Bit(benchmark::State &state) {
    RenderPage(state, kCmyk2, 0);
}
void BM_RenderColour1Bit(benchmark::State &state) {
    RenderPage(state, kCmyk1, 0);
}
void BM_RenderMono(benchmark::State &state) {
    RenderPage(state, kBlack1, 0);
}
// A 180 dpi image scaled up to the printer's resolution (the rate still counts the page-size input).
void BM_RenderColourScaled(benchmark::State &state) {
    RenderPage(state, kCmyk2, 180);
}

}  // namespace

BENCHMARK(BM_MemcpyRgb)->Arg(360)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColour2Bit)->Arg(360)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColour1Bit)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMono)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColourScaled)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
