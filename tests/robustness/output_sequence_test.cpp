// Seeded random jobs against the output library: protocol-valid call sequences over any print
// settings, hostile raster lines (reversed pixel ranges, oversized end margins, null data, data
// that does not compress, huge and repeated raster numbers) and calls out of sequence. Every
// answer must be documented, every listed item must lie inside a buffer the context owns, and
// closing the context must free everything.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "output/output_internal.h"
#include "streamkit/stream.h"
#include "tests/robustness/mutation.h"
#include "vexo/qxoutput.h"

namespace {

using robust::IsOneOf;
using robust::Rng;

// Pixel bytes of one plane: room for the widest line a signed 16-bit end pixel can name at 4 bits
// per pixel, allocated exactly so that the address sanitizer sees any read past it.
constexpr size_t kPlaneBytes = 16384;

struct Span {
    const uint8_t *base;
    size_t size;
};

void AddBlocks(const QxBCB *first, std::vector<Span> *spans) {
    int steps = 0;
    for (const QxBCB *b = first; b != nullptr && steps < 100000;
         b = static_cast<const QxBCB *>(b->nextHandle), ++steps) {
        for (void *handle : b->bufferHandles)
            if (handle != nullptr)
                spans->push_back({static_cast<const uint8_t *>(handle), static_cast<size_t>(b->bufferSize)});
        if (b->nextHandle == first) break;
    }
}

// Every buffer the context owns: the command chain, the band rings and the spare band blocks.
std::vector<Span> ContextBuffers(const QxOutputContext *c) {
    std::vector<Span> spans;
    AddBlocks(&c->commandChain, &spans);
    for (int p = 0; p < QX_MAX_PLANES; ++p) {
        AddBlocks(&c->planes[p].bandRing, &spans);
        AddBlocks(&c->spareBands[p], &spans);
    }
    return spans;
}

// The list a successful call handed back: at most the item array's room, each item's bytes inside
// one of the context's buffers. Reads every listed byte, as the host sending it would.
::testing::AssertionResult ListIsSound(void *context, void *listHandle) {
    if (listHandle == nullptr) return ::testing::AssertionFailure() << "no output list";
    const QxOutputList *list = static_cast<const QxOutputList *>(listHandle);
    if (list->itemCount < 0 || list->itemCount > ItemRoom(static_cast<const QxOutputContext *>(context)))
        return ::testing::AssertionFailure() << "item count " << list->itemCount;
    // Buffers are separate allocations: the only one an item can lie in is the last that starts at
    // or before it. (A gap of many blank bands lists thousands of skip buffers.)
    std::vector<Span> spans = ContextBuffers(static_cast<const QxOutputContext *>(context));
    const auto address = [](const uint8_t *p) { return reinterpret_cast<uintptr_t>(p); };
    std::sort(spans.begin(), spans.end(),
              [&](const Span &a, const Span &b) { return address(a.base) < address(b.base); });
    uint32_t sum = 0;
    for (int i = 0; i < list->itemCount; ++i) {
        const QxOutputItem &item = list->items[i];
        if (item.byteCount < 0)
            return ::testing::AssertionFailure() << "item " << i << " count " << item.byteCount;
        const auto after =
            std::upper_bound(spans.begin(), spans.end(), address(item.buffer),
                             [&](uintptr_t at, const Span &s) { return at < address(s.base); });
        const bool inside =
            after != spans.begin() &&
            address(item.buffer) + item.byteCount <= address(std::prev(after)->base) + std::prev(after)->size;
        if (!inside)
            return ::testing::AssertionFailure()
                   << "item " << i << " of " << item.byteCount << " bytes lies outside the context's buffers";
        for (int k = 0; k < item.byteCount; ++k) sum += item.buffer[k];
    }
    (void)sum;
    return ::testing::AssertionSuccess();
}

// The bytes a host sent: whole command frames ESC ( letter, 16-bit length, parameters, of the raster
// commands only, and every raster data command holding band-height lines that decode. (Pages are
// not rebuilt: a skip of millions of blank bands is legal and would take gigabytes.)
::testing::AssertionResult StreamIsReadable(const vexo::streamkit::Bytes &s) {
    int bandHeight = 0;
    for (size_t at = 0; at < s.size();) {
        if (at + 5 > s.size() || s[at] != 0x1B || s[at + 1] != '(')
            return ::testing::AssertionFailure() << "no command frame at offset " << at;
        const uint8_t letter = s[at + 2];
        const size_t length = s[at + 3] | (size_t{s[at + 4]} << 8);
        if (at + 5 + length > s.size() ||
            std::string("bIJLeF").find(static_cast<char>(letter)) == std::string::npos)
            return ::testing::AssertionFailure()
                   << "bad frame '" << letter << "' of " << length << " at " << at;
        const uint8_t *parameters = s.data() + at + 5;
        if (letter == 'J' && length >= 1) bandHeight = parameters[0];
        if (letter == 'F' && length > 0) {
            const vexo::streamkit::BandLines band =
                vexo::streamkit::DecodeBandData(parameters, length, at + 5);
            if (band.error)
                return ::testing::AssertionFailure() << band.error->message << " at " << band.error->offset;
            if (band.lines.size() != static_cast<size_t>(bandHeight))
                return ::testing::AssertionFailure() << band.lines.size() << " lines in a band at " << at;
        }
        at += 5 + length;
    }
    return ::testing::AssertionSuccess();
}

// Raw codes of the print settings, the ones the print-mode tables know and a few they do not.
const std::vector<int16_t> kQualities = {1, 15, 10, 5, 0, 2, 99, -1, 32767};
const std::vector<int16_t> kMedia = {0, 7, 1, 18, 15, 16, 27, 52, 28, 42, 36, 51, 50, 53, 3, -5, 1000};
const std::vector<int16_t> kHeads = {0, 0, 0, 1, 2, 3, -1};
const std::vector<int16_t> kSettings = {0, 0, 0, 1, 2, 3, -1, 255};

QxParm RandomParm(Rng &rng, bool banner) {
    QxParm p{};
    // Mostly settings the tables know, so that most jobs get as far as their raster lines.
    const bool known = !rng.OneIn(6);
    p.printQuality = known ? kQualities[rng.Below(5)] : rng.Pick(kQualities);
    p.mediaType = known ? kMedia[rng.Below(14)] : rng.Pick(kMedia);
    p.printHead = known ? 0 : rng.Pick(kHeads);
    if (!known || rng.OneIn(4)) {
        p.setting21 = rng.Pick(kSettings);
        p.setting22 = rng.Pick(kSettings);
        p.setting35 = rng.Pick(kSettings);
        p.setting38 = rng.Pick(kSettings);
    }
    p.bannerFlag = banner ? 1 : (rng.OneIn(8) ? 2 : 0);
    return p;
}

// Four kinds of pixel lines, made once: blank, sparse dots, random bytes, and bytes with no two
// neighbours equal, which PackBits cannot shorten anywhere.
class PixelPool {
  public:
    PixelPool() {
        Rng rng(99);
        for (auto &kind : kinds_) kind.assign(kPlaneBytes, 0);
        for (int k = 0; k < 16; ++k) kinds_[1][rng.Below(kPlaneBytes)] = static_cast<uint8_t>(rng.Next() | 1);
        for (auto &b : kinds_[2]) b = static_cast<uint8_t>(rng.Next());
        for (size_t i = 0; i < kPlaneBytes; ++i) {
            kinds_[3][i] = static_cast<uint8_t>((i * 37 + 1) ^ (i >> 8));
            if (i > 0 && kinds_[3][i] == kinds_[3][i - 1]) kinds_[3][i] ^= 0x55;
        }
    }
    const uint8_t *Pick(Rng &rng) const { return kinds_[rng.Below(4)].data(); }
    const uint8_t *Worst() const { return kinds_[3].data(); }

  private:
    std::vector<uint8_t> kinds_[4];
};

int16_t RandomPixel(Rng &rng) {
    switch (rng.Below(6)) {
        case 0:
            return 0;
        case 1:
            return 32767;
        case 2:
            return static_cast<int16_t>(rng.Below(64));
        default:
            return static_cast<int16_t>(rng.Below(32768));
    }
}

QxRasterInfo RandomRaster(Rng &rng, const PixelPool &pool, int32_t rasterNumber) {
    QxRasterInfo info{};
    info.rasterNumber = rasterNumber;
    for (int p = 0; p < QX_MAX_PLANES; ++p) {
        QxPlaneDescriptor &d = info.planes[p];
        d.data = rng.OneIn(6) ? nullptr : pool.Pick(rng);
        if (rng.OneIn(10)) {  // anything a signed 16-bit field can say
            d.startPixel = RandomPixel(rng);
            d.endPixel = RandomPixel(rng);
            d.endMargin = rng.OneIn(2) ? RandomPixel(rng) : static_cast<int16_t>(rng.Below(8));
        } else if (rng.OneIn(3)) {  // the whole width
            d.startPixel = 0;
            d.endPixel = 32767;
            d.endMargin = 0;
        } else {
            d.startPixel = static_cast<int16_t>(rng.Below(2000));
            d.endPixel = static_cast<int16_t>(d.startPixel + rng.Below(6000));
            d.endMargin = static_cast<int16_t>(rng.Below(16));
        }
    }
    return info;
}

// The next raster number: mostly the next lines or bands, sometimes a repeat, a step back, a jump
// of millions of bands, or the largest number there is.
int32_t NextRaster(Rng &rng, int32_t last) {
    const int64_t l = last;
    int64_t next;
    const uint32_t pick = rng.Below(40);
    if (pick < 2) {
        next = l;
    } else if (pick < 4) {
        next = l - 1 - rng.Below(20);
    } else if (pick < 5) {
        next = l + 1 + rng.Below(1 << 28);
    } else if (pick < 6) {
        next = INT32_MAX - rng.Below(3);
    } else if (pick < 12) {
        next = l + 8 + rng.Below(64);
    } else {
        next = l + 1 + rng.Below(3);
    }
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, next)));
}

const std::initializer_list<int> kRasterCodes = {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED,
                                                 QXOUT_NO_MEMORY};

// One job: open, initialise, a few pages of raster lines with the page-end call, close. Now and
// then a call comes out of order or an acknowledgement is left out.
// With failAfter >= 0, every allocation after the first failAfter fails until the context is closed.
void RunJob(uint64_t seed, int32_t failAfter = -1) {
    static const PixelPool pool;
    Rng rng(seed);
    robust::LiveAllocations live;
    void *context = nullptr;
    VexoTestFailAllocationsAfter(failAfter);
    const int opened = OutputOpen(&context);
    if (opened == QXOUT_OPEN_FAILED && failAfter >= 0) {
        VexoTestFailAllocationsAfter(-1);
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(live.Leaked(), 0) << "allocations left after a failed OutputOpen";
        return;
    }
    ASSERT_EQ(opened, QXOUT_OPENED);
    const bool banner = rng.OneIn(3);
    const QxParm job = RandomParm(rng, banner);
    const int16_t model = rng.OneIn(10) ? 581 : QX_OUTPUT_MODEL;
    EXPECT_TRUE(
        IsOneOf(OutputInitTwo(&context, &job, model), {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_BAD_ARGUMENT}));
    // After every call that lists output the host sends it and acknowledges it; sometimes it forgets.
    vexo::streamkit::Bytes sent;  // everything the host sent to the printer
    auto acknowledge = [&](int result, void *list, const char *what) {
        if (result != 0) return;
        const ::testing::AssertionResult sound = ListIsSound(context, list);
        EXPECT_TRUE(sound) << what;
        if (sound) vexo::streamkit::AppendOutputList(*static_cast<const QxOutputList *>(list), sent);
        if (!rng.OneIn(30)) {
            EXPECT_TRUE(IsOneOf(OutputComplete(&context), {0, QXOUT_OUT_OF_SEQUENCE})) << what;
        }
    };
    for (int page = 0, pages = 1 + static_cast<int>(rng.Below(3)); page < pages; ++page) {
        const QxParm pageParm = rng.OneIn(4) ? RandomParm(rng, banner) : job;
        const int setUp = OutputInitPart(&context, &pageParm);
        EXPECT_TRUE(IsOneOf(setUp, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED, QXOUT_NO_MEMORY}));
        if (setUp == QXOUT_NOT_SUPPORTED) {  // the host falls back to four planes, plain paper
            QxParm plain{};
            plain.printQuality = 5;
            plain.bannerFlag = pageParm.bannerFlag;
            EXPECT_TRUE(
                IsOneOf(OutputInitPart(&context, &plain), {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NO_MEMORY}));
        }
        int32_t raster = static_cast<int32_t>(rng.Below(40)) - 1;
        for (int line = 0, lines = static_cast<int>(rng.Below(48)); line < lines; ++line) {
            raster = NextRaster(rng, raster);
            const QxRasterInfo info = RandomRaster(rng, pool, raster);
            void *list = nullptr;
            const int r = OutputProduceTwo(&context, &info, &list);
            EXPECT_TRUE(IsOneOf(r, kRasterCodes)) << "raster " << raster;
            acknowledge(r, list, "raster");
            if (r == QXOUT_OUT_OF_SEQUENCE) {  // the host catches up on an acknowledgement it forgot
                EXPECT_TRUE(IsOneOf(OutputComplete(&context), {0, QXOUT_OUT_OF_SEQUENCE}));
            }
            switch (rng.Below(40)) {  // a call the host should not make here
                case 0:
                    EXPECT_TRUE(
                        IsOneOf(OutputInitTwo(&context, &job, QX_OUTPUT_MODEL), {0, QXOUT_OUT_OF_SEQUENCE}));
                    break;
                case 1:
                    EXPECT_TRUE(IsOneOf(OutputInitPart(&context, &pageParm),
                                        {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED, QXOUT_NO_MEMORY}));
                    break;
                case 2:
                    EXPECT_TRUE(IsOneOf(OutputComplete(&context), {0, QXOUT_OUT_OF_SEQUENCE}));
                    break;
                case 3:
                    EXPECT_TRUE(IsOneOf(OutputProduce(&context), {0, QXOUT_OUT_OF_SEQUENCE}));
                    break;
                case 4:
                    EXPECT_EQ(OutputInit(), QXOUT_BAD_ARGUMENT);
                    break;
                default:
                    break;
            }
        }
        void *list = nullptr;
        int r;
        if (banner && page + 1 < pages && !rng.OneIn(4)) {
            // The position is a raster number like any other, or one far outside the page.
            const int32_t position = rng.OneIn(5) ? (rng.OneIn(2) ? INT32_MIN : -1) : NextRaster(rng, raster);
            r = OutputFormFeed(&context, &list, position);
            EXPECT_TRUE(IsOneOf(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED, QXOUT_NO_MEMORY}))
                << "form feed";
        } else if (rng.OneIn(12)) {
            r = OutputFormFeed(&context, &list, raster);
            EXPECT_TRUE(IsOneOf(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED, QXOUT_NO_MEMORY}))
                << "form feed";
        } else {
            r = OutputFlush(&context, &list);
            EXPECT_TRUE(IsOneOf(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NO_MEMORY})) << "flush";
        }
        acknowledge(r, list, "page end");
    }
    VexoTestFailAllocationsAfter(-1);
    OutputClose(&context);
    EXPECT_EQ(context, nullptr);
    // However the calls went, the bytes that were listed form a stream the printer can read.
    EXPECT_TRUE(StreamIsReadable(sent));
    EXPECT_EQ(live.Leaked(), 0) << "allocations left after OutputClose";
}

TEST(RandomOutputJobs, AnswerDocumentedCodesAndListOnlyTheirOwnBuffers) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        RunJob(seed);
        if (HasFailure()) break;
    }
}

// The same jobs when memory runs out at any point: the calls still answer documented codes and
// closing the context frees what was made.
TEST(RandomOutputJobs, RunningOutOfMemory) {
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        RunJob(seed, static_cast<int32_t>(Rng(seed + 1000).Below(60)));
        if (HasFailure()) break;
    }
}

// In every print mode the tables know: two bands of lines that do not compress across the whole
// width, the line after them so far down that millions of blank bands lie between, then the page end.
TEST(WorstCasePages, StayInsideTheirBuffers) {
    static const PixelPool pool;
    for (int q = 0; q < 5; ++q) {
        for (int m = 0; m < 14; ++m) {
            SCOPED_TRACE(::testing::Message() << "quality " << kQualities[q] << " media " << kMedia[m]);
            robust::LiveAllocations live;
            QxParm parm{};
            parm.printQuality = kQualities[q];
            parm.mediaType = kMedia[m];
            void *context = nullptr;
            ASSERT_EQ(OutputOpen(&context), QXOUT_OPENED);
            ASSERT_EQ(OutputInitTwo(&context, &parm, QX_OUTPUT_MODEL), 0);
            if (OutputInitPart(&context, &parm) == 0) {
                const int bandHeight = static_cast<QxOutputContext *>(context)->bandHeight;
                QxRasterInfo info{};
                for (auto &d : info.planes) d = {pool.Worst(), 32767, 0, 0};
                std::vector<int32_t> rasters;
                for (int32_t line = 0; line < 2 * bandHeight; ++line) rasters.push_back(line);
                rasters.push_back(INT32_MAX - 1);
                for (int32_t raster : rasters) {
                    info.rasterNumber = raster;
                    void *list = nullptr;
                    const int r = OutputProduceTwo(&context, &info, &list);
                    EXPECT_TRUE(IsOneOf(r, kRasterCodes)) << "raster " << raster;
                    if (r == 0) {
                        EXPECT_TRUE(ListIsSound(context, list)) << "raster " << raster;
                        EXPECT_EQ(OutputComplete(&context), 0);
                    }
                }
                void *list = nullptr;
                const int r = OutputFlush(&context, &list);
                EXPECT_TRUE(IsOneOf(r, {0, QXOUT_NO_MEMORY}));
                if (r == 0) {
                    EXPECT_TRUE(ListIsSound(context, list));
                    EXPECT_EQ(OutputComplete(&context), 0);
                }
            }
            OutputClose(&context);
            EXPECT_EQ(live.Leaked(), 0);
        }
    }
}

// The calls with no context, or with the context variable emptied, answer their codes.
TEST(RandomOutputJobs, NullContexts) {
    void *none = nullptr;
    void *list = reinterpret_cast<void *>(0x1);
    const QxParm parm{};
    const QxRasterInfo info{};
    EXPECT_EQ(OutputOpen(nullptr), QXOUT_OPEN_FAILED);
    EXPECT_EQ(OutputInitTwo(&none, &parm, QX_OUTPUT_MODEL), 0);
    EXPECT_EQ(OutputInitPart(&none, &parm), 0);
    EXPECT_EQ(OutputProduceTwo(&none, &info, &list), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputProduce(&none), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputFlush(&none, &list), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputFormFeed(&none, &list, 0), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputComplete(&none), QXOUT_NO_MEMORY);
    EXPECT_EQ(list, reinterpret_cast<void *>(0x1));
    OutputClose(&none);
    OutputClose(nullptr);
}

}  // namespace
