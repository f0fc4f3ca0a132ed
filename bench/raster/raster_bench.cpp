// Throughput of packbits (vector scans and the portable word scans) beside libtiff's PackBits
// encoder and memcpy, on the same batch of rows: text-like, photo-like and blank. Figures are
// input megabytes per second.
#include <benchmark/benchmark.h>
#include <string.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "raster/vector_paths.h"
#include "vexo/qxraster.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRowBytes = 1488;  // A4 width at 720 dpi, 2 bits per pixel
constexpr size_t kRows = 4 * 8419;  // A4 at 720 dpi, four planes: about 50 MB
// Batch tiles these 512 rows, 761,856 bytes, until the page size is reached: 66 copies, cut back
// to 50,109,888 bytes.
constexpr size_t kDistinctRows = 512;

// The values serve as indexes into kContentNames and into the vector built by Batch, and as the
// benchmark arguments 0 to 2, so the names and the loop in Batch must keep this order.
enum Content { kText, kPhoto, kBlank };
const char *const kContentNames[] = {"text", "photo", "blank"};

// Glyph-like clusters (solid strokes and edges) separated by white gaps.
Bytes TextRow(std::mt19937 &rng) {
    Bytes row(kRowBytes, 0);
    std::uniform_int_distribution<int> gap(16, 160), word(8, 60), pick(0, 5);
    const uint8_t strokes[] = {0xFF, 0x3C, 0x0F, 0xF0, 0xC3, 0x55};
    // The inner loop advances i to the end of the word, so the step adds a fresh gap of 16 to 160
    // zero bytes after it. A word that would pass the row's end is cut off there.
    for (size_t i = static_cast<size_t>(gap(rng)); i < kRowBytes; i += static_cast<size_t>(gap(rng))) {
        const size_t end = std::min(kRowBytes, i + static_cast<size_t>(word(rng)));
        for (; i < end; ++i) row[i] = strokes[pick(rng)];
    }
    return row;
}

// A textured photograph (smooth tones plus grain) error-diffused to four levels: neighbouring bytes
// are equal for about 3% of the bytes, so the rows are mostly long stretches of single bytes.
Bytes PhotoRow(std::mt19937 &rng, size_t y) {
    Bytes row(kRowBytes);
    std::normal_distribution<double> grain(0.0, 0.2);
    double error = 0;
    for (size_t x = 0; x < kRowBytes; ++x) {
        uint8_t b = 0;
        for (size_t p = 0; p < 4; ++p) {
            const double px = static_cast<double>(4 * x + p), py = static_cast<double>(y);
            const double tone = 0.5 + 0.25 * std::sin(px / 310.0 + py / 170.0) +
                                0.15 * std::sin(px / 37.0) * std::cos(py / 41.0) + grain(rng);
            // Half of each pixel's rounding error moves on to the next. With a steady tone of 0.5,
            // v is 1.5 and gives level 2 with error -0.25; then 1.25 gives 1 and 0.125, 1.625
            // gives 2, and 1.3125 gives 1.
            const double v = 3.0 * tone + error;
            const int level = std::clamp(static_cast<int>(std::lround(v)), 0, 3);
            error = (v - level) * 0.5;
            // The first pixel ends up in the top two bits: levels 2, 1, 2, 1 make 0x99.
            b = static_cast<uint8_t>((b << 2) | level);
        }
        row[x] = b;
    }
    return row;
}

const Bytes &Batch(Content content) {
    // Built once, on the first call, and kept until exit, so the returned references stay valid.
    // The benchmarks call this before their timed loops, which keeps the generation out of the
    // figures.
    static const std::vector<Bytes> batches = [] {
        std::vector<Bytes> all;
        // One generator with a fixed seed runs through all kinds in turn, so a change to the text
        // rows also changes the photo rows.
        std::mt19937 rng(1);
        for (Content c : {kText, kPhoto, kBlank}) {
            // Distinct rows, repeated to the size of the page.
            Bytes distinct;
            for (size_t y = 0; y < kDistinctRows; ++y) {
                const Bytes row = c == kText    ? TextRow(rng)
                                  : c == kPhoto ? PhotoRow(rng, y)
                                                : Bytes(kRowBytes, 0);
                distinct.insert(distinct.end(), row.begin(), row.end());
            }
            Bytes batch;
            while (batch.size() < kRows * kRowBytes)
                batch.insert(batch.end(), distinct.begin(), distinct.end());
            batch.resize(kRows * kRowBytes);
            all.push_back(batch);
        }
        return all;
    }();
    return batches[content];
}

void Report(benchmark::State &state, Content content, size_t outBytes) {
    // Throughput counts input bytes, so it stays comparable between encoders whatever their output
    // size; outBytes is the output of a single iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kRows * kRowBytes));
    state.SetLabel(kContentNames[content]);
    state.counters["ratio_out_in"] = static_cast<double>(outBytes) / static_cast<double>(kRows * kRowBytes);
}

void BM_Memcpy(benchmark::State &state) {
    const Content content = static_cast<Content>(state.range(0));
    const Bytes &in = Batch(content);
    Bytes out(in.size());
    for (auto _ : state) {
        memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, content, in.size());
}

template <int (*Encode)(uint8_t *, const uint8_t *, int)>
void BM_Packbits(benchmark::State &state) {
    const Content content = static_cast<Content>(state.range(0));
    const Bytes &in = Batch(content);
    // Rows are packed end to end, with 1488 + 11 + 1 = 1500 bytes allowed for each. Literal
    // stretches of at most 128 bytes need 12 header bytes for a row of 1488.
    Bytes out(kRows * (kRowBytes + kRowBytes / 126 + 1));
    size_t written = 0;
    for (auto _ : state) {
        // Reset for each iteration, so that the output starts at the front again and Report
        // receives the size of one batch.
        written = 0;
        for (size_t y = 0; y < kRows; ++y) {
            written += static_cast<size_t>(
                Encode(out.data() + written, in.data() + y * kRowBytes, static_cast<int>(kRowBytes)));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, content, written);
}

// libtiff encodes through a TIFF kept in memory: one strip holding the whole batch.
struct MemoryFile {
    Bytes data;
    toff_t position = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    // The inner min stops the unsigned subtraction from wrapping when the position lies past the
    // end; n is then 0.
    const size_t n =
        std::min(static_cast<size_t>(size), f->data.size() - std::min<size_t>(f->position, f->data.size()));
    memcpy(buf, f->data.data() + f->position, n);
    f->position += n;
    return static_cast<tsize_t>(n);
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    const size_t end = static_cast<size_t>(f->position) + static_cast<size_t>(size);
    // Grows the data but never shrinks it, so libtiff can seek back and rewrite earlier bytes,
    // such as the header's directory offset, without losing what follows. A gap left by a seek
    // past the end is filled with zeros.
    if (end > f->data.size()) f->data.resize(end);
    memcpy(f->data.data() + f->position, buf, static_cast<size_t>(size));
    f->position = end;
    return size;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto *f = static_cast<MemoryFile *>(h);
    if (whence == SEEK_SET) f->position = off;
    if (whence == SEEK_CUR) f->position += off;
    if (whence == SEEK_END) f->position = f->data.size() + off;
    return f->position;
}
// Nothing to release: the bytes belong to the caller's MemoryFile, whose size is still read after
// TIFFClose.
int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t h) {
    return static_cast<MemoryFile *>(h)->data.size();
}
// Returning 0 reports that no mapping is available, which leaves libtiff to use the read callback.
int MemMap(thandle_t, tdata_t *, toff_t *) {
    return 0;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void BM_LibtiffPackBits(benchmark::State &state) {
    const Content content = static_cast<Content>(state.range(0));
    const Bytes &in = Batch(content);
    MemoryFile file;
    // Reserved once, and clear() keeps the capacity, so growth up to twice the input causes no
    // reallocation inside the timed loop.
    file.data.reserve(2 * in.size());
    Bytes row(kRowBytes);
    for (auto _ : state) {
        file.data.clear();
        file.position = 0;
        TIFF *tif = TIFFClientOpen("bench", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                   MemUnmap);
        // Each packed byte is declared as one 8-bit grey sample, so a scanline is exactly
        // kRowBytes long. The tags must be set before the first scanline is written.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kRowBytes));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kRows));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kRows));
        for (size_t y = 0; y < kRows; ++y) {
            memcpy(row.data(), in.data() + y * kRowBytes, kRowBytes);  // libtiff may scribble on its input
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        }
        // Closing writes out the pending strip data and the directory, so it belongs in the timed
        // part. The reported size therefore includes the TIFF header and directory.
        TIFFClose(tif);
        benchmark::ClobberMemory();
    }
    Report(state, content, file.data.size());
}

BENCHMARK(BM_Memcpy)->DenseRange(kText, kBlank);
BENCHMARK(BM_Packbits<packbits>)->Name("BM_Packbits")->DenseRange(kText, kBlank);
BENCHMARK(BM_Packbits<vexo::raster::PackBitsPortable>)
    ->Name("BM_PackbitsPortable")
    ->DenseRange(kText, kBlank);
BENCHMARK(BM_LibtiffPackBits)->DenseRange(kText, kBlank);

}  // namespace

BENCHMARK_MAIN();
