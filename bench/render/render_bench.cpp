// Rendering speed of one A4 page at printer resolution: the kit's scaling, separation and error
// diffusion of a chart-like page, beside a plain memcpy of the page's RGB input measured in the
// same run. Bytes processed are the RGB input bytes, so the rates compare directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "hostkit/halftone.h"
#include "hostkit/raster_intake.h"
#include "tools/testchart/testchart.h"
#include "vexo/qxoutput.h"

namespace {

using namespace vexo::tools;
using vexo::host::Halftoner;
using vexo::host::PackedLine;
using vexo::host::PlaneFormat;
using vexo::host::Source;

// Every halftoned line goes to `line(y, planes)`.
template <typename F>
struct LineSink : Halftoner::Sink {
    F line;
    explicit LineSink(F f) : line(std::move(f)) {}
    void Line(int y, const PackedLine *planes) override { line(y, planes); }
};

// Halftones an image placed on a page, a thread per plane as the kit does.
template <typename F>
void Halftone(const RgbImage &image, const vexo::host::Placement &p, const std::vector<PlaneFormat> &planes, F line) {
    Halftoner halftoner(p.pageWidth, planes, static_cast<int>(planes.size()));
    LineSink<F> sink(std::move(line));
    // The kit's intake fits the image into the page, row by row.
    struct Lines : vexo::host::RasterIntake::Sink {
        Halftoner *halftoner;
        LineSink<F> *sink;
        void Put(int y, const uint8_t *pixels, int format, int offset, int count) override {
            halftoner->Put(y, pixels, format, offset, count, *sink);
        }
    } lines;
    lines.halftoner = &halftoner;
    lines.sink = &sink;
    vexo::host::PageGeometry g;
    g.xDpi = g.yDpi = 1;
    g.paperWidth = g.printableWidth = p.pageWidth;
    g.paperHeight = g.printableHeight = p.pageHeight;
    vexo::host::RasterPage page;
    page.pixels = VEXO_PIXELS_RGB8;
    page.width = image.width;
    page.height = image.height;
    page.fit = true;
    vexo::host::RasterIntake intake;
    intake.Begin(page, g, false);
    for (int y = 0; y < image.height; ++y) intake.Row(image.Row(y), lines);
    intake.End(lines);
    halftoner.Drain(sink);
}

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
    const vexo::host::Placement placement = vexo::host::FitImage(image.width, image.height, page.width, page.height);
    for (auto _ : state) {
        Halftone(image, placement, planes, [](int, const PackedLine *lines) { benchmark::DoNotOptimize(lines); });
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.rgb.size()));
    state.counters["pixels"] = static_cast<double>(placement.width) * placement.height;
}

const std::vector<PlaneFormat> kCmyk2 = {
    {Source::Cyan, 2}, {Source::Magenta, 2}, {Source::Yellow, 2}, {Source::Black, 2}};
const std::vector<PlaneFormat> kCmyk1 = {
    {Source::Cyan, 1}, {Source::Magenta, 1}, {Source::Yellow, 1}, {Source::Black, 1}};
const std::vector<PlaneFormat> kBlack1 = {{Source::Black, 1}};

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

// The output library's share: the page's lines, rendered beforehand, through the whole call
// sequence of one cut sheet (plane mode 5, four 2-bit planes, the mode of the sample model's
// normal quality on plain paper).
QxParm ColourParm() {
    QxParm parm;
    std::memset(&parm, 0, sizeof parm);
    parm.printQuality = 5;
    return parm;
}

struct RenderedPage {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> lines[4];  // per plane, per line; empty when the line is blank
    std::vector<int> starts, ends;               // per line, the span its planes were diffused over
};

const RenderedPage &Rendered(int dpi) {
    static std::map<int, std::unique_ptr<RenderedPage>> cache;
    auto &slot = cache[dpi];
    if (!slot) {
        const RgbImage &image = PageImage(dpi);
        slot = std::make_unique<RenderedPage>();
        slot->width = image.width;
        slot->height = image.height;
        for (auto &plane : slot->lines) plane.resize(image.height);
        slot->starts.resize(image.height);
        slot->ends.resize(image.height);
        const size_t bytes = (static_cast<size_t>(image.width) * 2 + 7) / 8;
        Halftone(image, vexo::host::FitImage(image.width, image.height, image.width, image.height), kCmyk2,
                 [&](int y, const PackedLine *lines) {
                     slot->starts[y] = lines[0].start;
                     slot->ends[y] = lines[0].end;
                     for (int p = 0; p < 4; ++p)
                         if (lines[p].dots) slot->lines[p][y].assign(lines[p].data, lines[p].data + bytes);
                 });
    }
    return *slot;
}

// Runs one page through the output calls; `line(y, info)` fills a line and says whether to send it.
template <typename LineSource>
int64_t PrintPage(int height, LineSource line) {
    const QxParm parm = ColourParm();
    void *context = nullptr;
    int64_t bytes = 0;
    auto send = [&](void *list) {
        const auto *l = static_cast<const QxOutputList *>(list);
        for (int i = 0; i < l->itemCount; ++i) bytes += static_cast<uint16_t>(l->items[i].byteCount);
        OutputComplete(&context);
    };
    OutputOpen(&context);
    OutputInitTwo(&context, &parm, QX_OUTPUT_MODEL);
    OutputInitPart(&context, &parm);
    QxRasterInfo info;
    std::memset(&info, 0, sizeof info);
    for (int y = 0; y < height; ++y) {
        if (!line(y, &info)) continue;
        void *list = nullptr;
        if (OutputProduceTwo(&context, &info, &list) != 0) break;
        send(list);
    }
    void *list = nullptr;
    if (OutputFlush(&context, &list) == 0) send(list);
    OutputClose(&context);
    return bytes;
}

void BM_LibrariesPage(benchmark::State &state) {
    const RenderedPage &page = Rendered(static_cast<int>(state.range(0)));
    int64_t sent = 0;
    for (auto _ : state) {
        sent = PrintPage(page.height, [&](int y, QxRasterInfo *info) {
            bool any = false;
            info->rasterNumber = y;
            for (int p = 0; p < 4; ++p) {
                const auto &data = page.lines[p][y];
                info->planes[p] = {data.empty() ? nullptr : data.data(), static_cast<int16_t>(page.ends[y]),
                                   static_cast<int16_t>(page.starts[y]), 0};
                any |= !data.empty();
            }
            return any;
        });
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(PageImage(static_cast<int>(state.range(0))).rgb.size()));
    state.counters["stream_bytes"] = static_cast<double>(sent);
}

// What the kit does for a page, without the file: rendering and the output calls together.
void BM_WholePage(benchmark::State &state) {
    const RgbImage &image = PageImage(static_cast<int>(state.range(0)));
    const vexo::host::Placement placement = vexo::host::FitImage(image.width, image.height, image.width, image.height);
    for (auto _ : state) {
        const QxParm parm = ColourParm();
        void *context = nullptr;
        auto send = [&](void *list) {
            const auto *l = static_cast<const QxOutputList *>(list);
            int64_t bytes = 0;
            for (int i = 0; i < l->itemCount; ++i) bytes += static_cast<uint16_t>(l->items[i].byteCount);
            benchmark::DoNotOptimize(bytes);
            OutputComplete(&context);
        };
        OutputOpen(&context);
        OutputInitTwo(&context, &parm, QX_OUTPUT_MODEL);
        OutputInitPart(&context, &parm);
        Halftone(image, placement, kCmyk2, [&](int y, const PackedLine *lines) {
            QxRasterInfo info;
            std::memset(&info, 0, sizeof info);
            bool any = false;
            info.rasterNumber = y;
            for (int p = 0; p < 4; ++p) {
                info.planes[p] = {lines[p].dots ? lines[p].data : nullptr, static_cast<int16_t>(lines[p].end),
                                  static_cast<int16_t>(lines[p].start), 0};
                any |= lines[p].dots;
            }
            void *list = nullptr;
            if (any && OutputProduceTwo(&context, &info, &list) == 0) send(list);
        });
        void *list = nullptr;
        if (OutputFlush(&context, &list) == 0) send(list);
        OutputClose(&context);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.rgb.size()));
}

}  // namespace

BENCHMARK(BM_LibrariesPage)->Arg(360)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePage)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRgb)->Arg(360)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColour2Bit)->Arg(360)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColour1Bit)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMono)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColourScaled)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
