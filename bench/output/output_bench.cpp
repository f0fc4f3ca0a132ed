// Whole A4 pages at 720 dpi with four 2-bit planes (text, photo and blank content) through the
// output calls, beside a memcpy of the same raster; also the heap one context holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vexo/qxoutput.h"
#include "vexo/qxraster.h"

namespace {

constexpr int kWidthPixels = 5953;  // 210 mm at 720 dpi
constexpr int kLines = 8419;        // 297 mm at 720 dpi
constexpr int kPlanes = 4;
constexpr int kLineBytes = (kWidthPixels + 3) / 4;
constexpr size_t kPlaneBytes = static_cast<size_t>(kLineBytes) * kLines;

enum Content { kText, kPhoto, kBlank };

// One page: plane after plane, line after line.
const std::vector<uint8_t> &Page(Content content) {
    static std::vector<uint8_t> pages[3];
    std::vector<uint8_t> &page = pages[content];
    if (!page.empty()) return page;
    page.assign(kPlaneBytes * kPlanes, 0);
    std::mt19937 rng(1234 + content);
    if (content == kPhoto) {
        // Smoothly varying levels with noise in every plane: few runs, mostly literals.
        for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(rng());
    } else if (content == kText) {
        // Black text rows: 60 lines of glyph strokes in every 100 lines, 20 mm margins.
        uint8_t *black = page.data() + 3 * kPlaneBytes;
        for (int line = 0; line < kLines; ++line) {
            if (line % 100 >= 60 || line < 560 || line > kLines - 560) continue;
            uint8_t *row = black + static_cast<size_t>(line) * kLineBytes;
            for (int x = 140; x < kLineBytes - 140; ++x) {
                const int glyph = x % 24;
                if (glyph < 18 && (rng() % 4) != 0) row[x] = (rng() & 1) ? 0xFF : 0xF0;
            }
        }
    }
    return page;
}

QxParm FourPlaneJob() {
    QxParm parm{};
    parm.printQuality = 5;  // 2-bit C M Y K planes, 8-raster bands
    parm.mediaType = 0;
    return parm;
}

// One page through the host calls; `afterLine` runs after each raster call, before its completion.
template <typename AfterLine>
void RunPage(const std::vector<uint8_t> &page, AfterLine afterLine) {
    const QxParm parm = FourPlaneJob();
    void *context = nullptr;
    void *list = nullptr;
    OutputOpen(&context);
    OutputInitTwo(&context, &parm, QX_OUTPUT_MODEL);
    OutputInitPart(&context, &parm);
    QxRasterInfo info{};
    for (int line = 0; line < kLines; ++line) {
        info.rasterNumber = line;
        for (int p = 0; p < kPlanes; ++p)
            info.planes[p] = {page.data() + p * kPlaneBytes + static_cast<size_t>(line) * kLineBytes,
                              kWidthPixels, 0, 0};
        if (OutputProduceTwo(&context, &info, &list) != 0) abort();
        benchmark::DoNotOptimize(list);
        afterLine();
        OutputComplete(&context);
    }
    OutputFlush(&context, &list);
    OutputComplete(&context);
    OutputClose(&context);
}

void BM_Page(benchmark::State &state) {
    const std::vector<uint8_t> &page = Page(static_cast<Content>(state.range(0)));
    for (auto _ : state) RunPage(page, [] {});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_Page)->Arg(kText)->Arg(kPhoto)->Arg(kBlank)->ArgName("text0_photo1_blank2")->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State &state) {
    const std::vector<uint8_t> &page = Page(kPhoto);
    std::vector<uint8_t> copy(page.size());
    for (auto _ : state) {
        memcpy(copy.data(), page.data(), page.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The compression alone over the same lines, to tell its share of a page's time.
void BM_PackbitsPage(benchmark::State &state) {
    const std::vector<uint8_t> &page = Page(static_cast<Content>(state.range(0)));
    std::vector<uint8_t> out(2 * kLineBytes);
    for (auto _ : state) {
        for (size_t at = 0; at < page.size(); at += kLineBytes) packbits(out.data(), page.data() + at, kLineBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_PackbitsPage)->Arg(kText)->Arg(kPhoto)->ArgName("text0_photo1")->Unit(benchmark::kMillisecond);

// Heap in use for one context with a page set up, against the buffers it is made of: four band
// and four spare buffers of 45056 bytes and one 4096-byte command buffer.
void BM_ContextHeap(benchmark::State &state) {
    const QxParm parm = FourPlaneJob();
    double ratio = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        void *context = nullptr;
        OutputOpen(&context);
        OutputInitTwo(&context, &parm, QX_OUTPUT_MODEL);
        OutputInitPart(&context, &parm);
        const size_t used = mallinfo2().uordblks - before;
        OutputClose(&context);
        ratio = static_cast<double>(used) / (8.0 * QX_BAND_BUFFER_SIZE + QX_COMMAND_BUFFER_SIZE);
    }
    state.counters["heap_over_buffers"] = ratio;
}
BENCHMARK(BM_ContextHeap)->Iterations(10);

// Heap in use beyond what the context held at the page's start, at its highest while a whole
// page goes through: an allocation kept per line would show here.
void BM_PageHeapGrowth(benchmark::State &state) {
    const std::vector<uint8_t> &page = Page(kPhoto);
    size_t peak = 0;
    for (auto _ : state) {
        const size_t start = mallinfo2().uordblks;
        size_t pageStart = 0;
        RunPage(page, [&] {
            const size_t now = mallinfo2().uordblks - start;
            if (pageStart == 0) pageStart = now;
            if (now > pageStart && now - pageStart > peak) peak = now - pageStart;
        });
    }
    state.counters["peak_extra_heap_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_PageHeapGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
