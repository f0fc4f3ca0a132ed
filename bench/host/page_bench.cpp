// The output library driven as a host drives it, timed beside a memcpy of the same raster in the
// same run: a whole A4 page at 720 dpi with four 2-bit planes (about 50 MB of raster), each line's
// four plane rows side by side in one buffer, every listed item copied out to a sink and each
// list acknowledged. Also packbits alone over the same plane rows. A plain timing program, so that
// it runs on every target; pin it to one core (taskset) for steady figures.
//
// usage: vexo-page-bench [RUNS]     prints the median of RUNS runs (default 5) of each measure
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vexo/qxoutput.h"
#include "vexo/qxraster.h"
#include "vexo/qxvs.h"

namespace {

constexpr int kWidthPixels = 5953;  // 210 mm at 720 dpi
constexpr int kLines = 8419;        // 297 mm at 720 dpi
constexpr int kPlanes = 4;
constexpr int kRowBytes = (kWidthPixels + 3) / 4;  // 2 bits per pixel
constexpr size_t kLineBytes = static_cast<size_t>(kRowBytes) * kPlanes;
constexpr size_t kPageBytes = kLineBytes * kLines;
constexpr size_t kSinkBytes = 1 << 20;  // the host's output buffer, written round and round

using Bytes = std::vector<uint8_t>;

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A small, fast generator: the page's content is fixed by the seed.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// A photograph error-diffused to four levels: smooth tones with grain, in a picture area inside
// 8 mm margins. Light regions leave a plane blank, so each plane has runs of zero bytes of every
// length where its ink is not needed (sky without yellow, shadows without cyan...), and the margins
// and the band above and below the picture are blank in all planes.
Bytes PhotoPage() {
    Bytes page(kPageBytes, 0);
    Random rng{12345};
    const int margin = 8 * 720 * 10 / 254 / 4;  // bytes
    const int top = 300, bottom = kLines - 300;
    constexpr int kPixels = 4 * kRowBytes;
    // The tone of plane p at pixel x of line y is 0.45 sin(a(x) + b(y)) + 0.25 s(x) c(y) + 0.2,
    // evaluated from tables of the sines and cosines by the angle-sum identity.
    std::vector<double> sinA(kPlanes * kPixels), cosA(kPlanes * kPixels), wave(kPixels);
    for (int p = 0; p < kPlanes; ++p) {
        for (int x = 0; x < kPixels; ++x) {
            sinA[p * kPixels + x] = std::sin(x / (900.0 + 150 * p));
            cosA[p * kPixels + x] = std::cos(x / (900.0 + 150 * p));
        }
    }
    for (int x = 0; x < kPixels; ++x) wave[x] = std::sin(x / 131.0);
    for (int y = top; y < bottom; ++y) {
        for (int p = 0; p < kPlanes; ++p) {
            const double b = y / (700.0 - 90 * p) + p, sinB = std::sin(b), cosB = std::cos(b);
            const double c = 0.25 * std::cos(y / 173.0 + p);
            uint8_t *row = page.data() + static_cast<size_t>(y) * kLineBytes + static_cast<size_t>(p) * kRowBytes;
            double e = 0;
            for (int x = margin; x < kRowBytes - margin; ++x) {
                uint8_t byte = 0;
                for (int k = 0; k < 4; ++k) {
                    const int px = 4 * x + k;
                    const double tone =
                        0.45 * (sinA[p * kPixels + px] * cosB + cosA[p * kPixels + px] * sinB) + wave[px] * c + 0.2;
                    const double grain = ((rng.Next() >> 8) & 0xFF) / 255.0 * 1.2 - 0.6;
                    const double v = std::max(0.0, tone) * 3.0 + (tone > 0 ? grain : 0) + e;
                    const int level = std::clamp(static_cast<int>(v + 0.5), 0, 3);
                    e = (v - level) * 0.5;
                    byte = static_cast<uint8_t>((byte << 2) | level);
                }
                row[x] = byte;
            }
        }
    }
    return page;
}

struct Sink {
    Bytes bytes = Bytes(kSinkBytes);
    size_t at = 0;
    uint64_t total = 0;
    void Write(const uint8_t *data, size_t n) {
        total += n;
        while (n > 0) {
            const size_t room = std::min(n, kSinkBytes - at);
            memcpy(bytes.data() + at, data, room);
            at = (at + room) % kSinkBytes;
            data += room;
            n -= room;
        }
    }
};

void Check(int result, const char *call) {
    if (result == 0) return;
    fprintf(stderr, "%s failed with %d\n", call, result);
    exit(1);
}

// Copies every item of an output list to the sink, then acknowledges the list.
void SendAndComplete(void **context, void *listHandle, Sink *sink) {
    const auto *list = static_cast<const QxOutputList *>(QXVSLockHNDL(listHandle));
    for (int16_t i = 0; i < list->itemCount; ++i)
        sink->Write(list->items[i].buffer, static_cast<uint16_t>(list->items[i].byteCount));
    QXVSUnlockHNDL(listHandle);
    Check(OutputComplete(context), "OutputComplete");
}

// One page through the output calls, as a host: lines without dots in any plane are left out.
void PrintPage(const Bytes &page, Sink *sink) {
    QxParm parm;
    memset(&parm, 0, sizeof parm);
    parm.printQuality = 5;  // four 2-bit planes
    void *context = nullptr;
    if (OutputOpen(&context) != QXOUT_OPENED) Check(-1, "OutputOpen");
    Check(OutputInitTwo(&context, &parm, QX_OUTPUT_MODEL), "OutputInitTwo");
    Check(OutputInitPart(&context, &parm), "OutputInitPart");
    QxRasterInfo info;
    memset(&info, 0, sizeof info);
    for (int y = 0; y < kLines; ++y) {
        info.rasterNumber = y;
        const uint8_t *line = page.data() + static_cast<size_t>(y) * kLineBytes;
        for (int p = 0; p < kPlanes; ++p) {
            info.planes[p].data = const_cast<uint8_t *>(line + static_cast<size_t>(p) * kRowBytes);
            info.planes[p].startPixel = 0;
            info.planes[p].endPixel = kWidthPixels;
            info.planes[p].endMargin = 0;
        }
        void *list = nullptr;
        Check(OutputProduceTwo(&context, &info, &list), "OutputProduceTwo");
        SendAndComplete(&context, list, sink);
    }
    void *list = nullptr;
    Check(OutputFlush(&context, &list), "OutputFlush");
    SendAndComplete(&context, list, sink);
    OutputClose(&context);
}

void PackRows(const Bytes &page, Bytes *out) {
    for (size_t at = 0; at < page.size(); at += kRowBytes)
        packbits(out->data(), page.data() + at, kRowBytes);
}

template <typename Run>
double Seconds(Run run) {
    const double start = Now();
    run();
    return Now() - start;
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1) {
        fprintf(stderr, "usage: vexo-page-bench [RUNS]\n");
        return 2;
    }
    const Bytes photo = PhotoPage();
    const Bytes blank(kPageBytes, 0);
    Bytes copy(kPageBytes, 1), packed(2 * kRowBytes);
    Sink sink;
    size_t zeros = 0, repeats = 0;
    for (size_t i = 0; i < kPageBytes; ++i) {
        zeros += photo[i] == 0;
        repeats += i > 0 && photo[i] != 0 && photo[i] == photo[i - 1];
    }

    // Each measure is taken in turn within a round, so that a change of the machine's load falls
    // on all of them alike.
    std::vector<double> memcpyTimes, photoTimes, blankTimes, packTimes;
    for (int r = 0; r < runs; ++r) {
        memcpyTimes.push_back(Seconds([&] { memcpy(copy.data(), photo.data(), kPageBytes); }));
        photoTimes.push_back(Seconds([&] { PrintPage(photo, &sink); }));
        blankTimes.push_back(Seconds([&] { PrintPage(blank, &sink); }));
        packTimes.push_back(Seconds([&] { PackRows(photo, &packed); }));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double m = median(memcpyTimes);
    printf("page: %zu bytes of raster; photo: %.0f%% zero bytes, %.0f%% of the others repeat their neighbour\n",
           kPageBytes, 100.0 * static_cast<double>(zeros) / static_cast<double>(kPageBytes),
           100.0 * static_cast<double>(repeats) / static_cast<double>(kPageBytes - zeros));
    printf("%d runs, medians; ratio = memcpy time / time\n", runs);
    printf("%-34s %9.2f ms\n", "memcpy of the page", 1e3 * m);
    const struct {
        const char *what;
        double seconds;
    } rows[] = {{"packbits, photo plane rows", median(packTimes)},
                {"whole page, photo (host)", median(photoTimes)},
                {"whole page, blank (host)", median(blankTimes)}};
    for (const auto &row : rows)
        printf("%-34s %9.2f ms  %5.2f x memcpy\n", row.what, 1e3 * row.seconds, m / row.seconds);
    if (copy[kPageBytes / 2] == 0xFE && sink.total == 0) puts("");  // keep the copies
    return 0;
}
