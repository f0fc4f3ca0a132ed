// Whole jobs through the host calls, read back with the stream reader: every plane of every page
// must come back as it was delivered, in every plane mode, on cut sheets and on banner paper.
#include <gtest/gtest.h>

#include <random>

#include "streamkit/stream.h"
#include "tests/output/output_fixture.h"

using namespace outtest;
namespace sk = vexo::streamkit;

namespace {

// One delivered line of one plane: its bytes (zero outside the printable pixels) and the span.
struct PlaneLine {
    bool delivered = false;  // false: null data
    ByteVec bytes;
    int16_t start = 0, end = 0, margin = 0;
};

struct PageData {
    int32_t lines = 0;
    std::vector<int32_t> numbers;                 // raster numbers handed in, rising
    std::vector<std::vector<PlaneLine>> content;  // [line index][plane]
};

// A page of `lines` rasters `widthBytes` wide: some lines left out, some planes null or blank,
// dots in random stretches with runs and literals, pixels outside the span left zero.
PageData MakePage(std::mt19937 &rng, const std::vector<int> &pixelsPerByte, int widthBytes, int32_t lines,
                  int blankFrom) {
    PageData page;
    page.lines = lines;
    const int planes = static_cast<int>(pixelsPerByte.size());
    for (int32_t n = 0; n < lines; ++n) {
        if (rng() % 10 < 3 || n >= blankFrom) continue;
        page.numbers.push_back(n);
        std::vector<PlaneLine> line(planes);
        for (int p = 0; p < planes; ++p) {
            PlaneLine &pl = line[p];
            const int perByte = pixelsPerByte[p];
            const int widthPixels = widthBytes * perByte;
            if (rng() % 5 == 0) continue;
            pl.delivered = true;
            pl.bytes.assign(widthBytes, 0);
            pl.start = static_cast<int16_t>(rng() % (widthPixels / 2));
            pl.end = static_cast<int16_t>(pl.start + 1 + rng() % (widthPixels - pl.start));
            pl.margin = static_cast<int16_t>(rng() % 3 == 0 ? rng() % (pl.end - pl.start) : 0);
            if (rng() % 4 == 0) continue;  // delivered but blank
            const int bits = 8 / perByte;
            for (int px = pl.start; px < pl.end - pl.margin; ++px) {
                const int run = (px / 16) % 3;  // stretches of nothing, of one level, of noise
                const uint32_t level = run == 0 ? 0 : run == 1 ? 1 : rng();
                const uint8_t v = static_cast<uint8_t>(level & ((1u << bits) - 1));
                pl.bytes[px / perByte] |= static_cast<uint8_t>(v << (8 - bits * (1 + px % perByte)));
            }
        }
        page.content.push_back(std::move(line));
    }
    return page;
}

// Runs a job of pages through the host calls; returns the bytes the printer gets.
sk::Bytes RunJob(const QxParm &parm, const std::vector<PageData> &pages) {
    sk::Bytes stream;
    void *handle = nullptr, *list = nullptr;
    EXPECT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    EXPECT_EQ(OutputInitTwo(&handle, &parm, QX_OUTPUT_MODEL), 0);
    auto send = [&](int result) {
        EXPECT_EQ(result, 0);
        sk::AppendOutputList(*static_cast<QxOutputList *>(list), stream);
        EXPECT_EQ(OutputComplete(&handle), 0);
    };
    const bool banner = parm.bannerFlag == 1;
    for (const PageData &page : pages) {
        EXPECT_EQ(OutputInitPart(&handle, &parm), 0);
        for (size_t i = 0; i < page.numbers.size(); ++i) {
            QxRasterInfo info{};
            info.rasterNumber = page.numbers[i];
            for (size_t p = 0; p < page.content[i].size(); ++p) {
                const PlaneLine &pl = page.content[i][p];
                info.planes[p] = {pl.delivered ? pl.bytes.data() : nullptr, pl.end, pl.start, pl.margin};
            }
            send(OutputProduceTwo(&handle, &info, &list));
        }
        if (banner) send(OutputFormFeed(&handle, &list, page.lines));
        else send(OutputFlush(&handle, &list));
    }
    if (banner) send(OutputFlush(&handle, &list));
    OutputClose(&handle);
    return stream;
}

// Expected byte of a plane on a page: what was delivered, zero where nothing was.
uint8_t Delivered(const PageData &page, size_t plane, int32_t row, size_t byte) {
    for (size_t i = 0; i < page.numbers.size(); ++i)
        if (page.numbers[i] == row) {
            const PlaneLine &pl = page.content[i][plane];
            return pl.delivered && byte < pl.bytes.size() ? pl.bytes[byte] : 0;
        }
    return 0;
}

// Bands of a page up to its last band with dots.
int32_t UsedBands(const PageData &page, int planes, int widthBytes, int bandHeight) {
    int32_t last = -1;
    for (int32_t row = 0; row < page.lines; ++row)
        for (int p = 0; p < planes; ++p)
            for (int b = 0; b < widthBytes; ++b)
                if (Delivered(page, p, row, b) != 0) last = row / bandHeight;
    return last + 1;
}

// Compares `rows` rows of every plane of a delivered page with the decoded rows from `firstRow`.
void CheckPlanes(const sk::Page &got, const PageData &page, int32_t firstRow, int32_t rows, const ByteVec &letters,
                 int widthBytes, const char *what) {
    for (size_t p = 0; p < letters.size(); ++p) {
        const sk::Plane *plane = got.Find(letters[p]);
        int mismatches = 0;
        for (int32_t row = 0; row < rows; ++row)
            for (int b = 0; b < widthBytes; ++b) {
                const uint8_t have = plane ? plane->At(static_cast<size_t>(firstRow + row), b) : 0;
                if (have != Delivered(page, p, row, b) && ++mismatches < 4)
                    ADD_FAILURE() << what << " plane " << p << " row " << row << " byte " << b;
            }
        EXPECT_EQ(mismatches, 0) << what << " plane " << p;
    }
}

// Pixels per byte of every output plane of a set-up context.
std::vector<int> PixelsPerByte(const QxOutputContext *context) {
    std::vector<int> out;
    for (int p = 0; p < context->outputPlanes; ++p) out.push_back(1 << context->planes[p].pixelShift);
    return out;
}

struct Mode {
    const char *name;
    QxParm parm;
    int planeMode;
    ByteVec letters;
    int bandHeight;
};

std::vector<Mode> Modes() {
    QxParm mono = Parm(2, 1);  // monochrome on media index 1: one 1-bit black plane
    mono.setting21 = 1;
    QxParm monoTwoBit = Parm(3, 0);  // monochrome at quality index 3 on media index 0: 2-bit
    monoTwoBit.setting21 = 1;
    QxParm cmy = Parm(2, 0);  // three colours without black
    cmy.setting35 = 1;
    return {
        {"mode 1, 1-bit", mono, 1, {0x4B}, 8},
        {"mode 1, 2-bit", monoTwoBit, 1, {0x4B}, 8},
        {"mode 2", cmy, 2, {0x43, 0x4D, 0x59}, 8},
        {"mode 2 from the table", Parm(3, 5), 2, {0x43, 0x4D, 0x59}, 8},
        {"mode 4", Parm(4, 7), 4, {0xC3, 0xCD, 0xD9}, 16},
        {"mode 5", Parm(3, 0), 5, {0x43, 0x4D, 0x59, 0x4B}, 8},
        {"mode 5, reduced depths", [] { QxParm p = Parm(3, 0); p.setting38 = 1; return p; }(), 5,
         {0x43, 0x4D, 0x59, 0x4B}, 8},
    };
}

}  // namespace

TEST(StreamTest, CutSheetsInEveryPlaneMode) {
    std::mt19937 rng(7);
    for (Mode &mode : Modes()) {
        OpenContext probe(mode.parm);
        ASSERT_EQ(probe->planeMode, mode.planeMode) << mode.name;
        ASSERT_EQ(probe->bandHeight, mode.bandHeight) << mode.name;
        const std::vector<int> perByte = PixelsPerByte(probe.get());
        const int widthBytes = 40;
        const std::vector<PageData> pages = {MakePage(rng, perByte, widthBytes, 90, 1000),
                                             MakePage(rng, perByte, widthBytes, 0, 0),
                                             MakePage(rng, perByte, widthBytes, 130, 70)};
        const sk::Stream got = sk::ParseStream(RunJob(mode.parm, pages));
        ASSERT_TRUE(got.ok()) << mode.name << "\n" << sk::ListStream(got);
        // A sheet that got no raster sends nothing at all (its list stays empty).
        ASSERT_EQ(got.pages.size(), pages.size() - 1) << mode.name;
        for (size_t i = 0, sheet = 0; i < pages.size(); ++i) {
            if (pages[i].numbers.empty()) continue;
            EXPECT_EQ(got.pages[sheet].bandHeight, mode.bandHeight);
            CheckPlanes(got.pages[sheet++], pages[i], 0, pages[i].lines, mode.letters, widthBytes, mode.name);
        }
    }
}

// A roll of pages on banner paper reads as one long page: each page follows the last band the
// previous one sent, and nothing is sent twice.
TEST(StreamTest, BannerRollJobs) {
    std::mt19937 rng(11);
    for (Mode &mode : Modes()) {
        mode.parm.bannerFlag = 1;
        OpenContext probe(mode.parm);
        const int planes = probe->outputPlanes;
        const std::vector<int> perByte = PixelsPerByte(probe.get());
        const int widthBytes = 24;
        const std::vector<PageData> pages = {MakePage(rng, perByte, widthBytes, 61, 1000),
                                             MakePage(rng, perByte, widthBytes, 40, 20),
                                             MakePage(rng, perByte, widthBytes, 0, 0),
                                             MakePage(rng, perByte, widthBytes, 33, 1000)};
        sk::Options options;
        options.pageBreak = sk::PageBreak::AtPageStart;
        const sk::Stream got = sk::ParseStream(RunJob(mode.parm, pages), options);
        ASSERT_TRUE(got.ok()) << mode.name << "\n" << sk::ListStream(got);
        ASSERT_EQ(got.pages.size(), 1u) << mode.name;
        int32_t firstRow = 0;
        int32_t bands = 0;
        for (const PageData &page : pages) {
            const int32_t used = UsedBands(page, planes, widthBytes, mode.bandHeight);
            CheckPlanes(got.pages[0], page, firstRow, used * mode.bandHeight, mode.letters, widthBytes, mode.name);
            firstRow += used * mode.bandHeight;
            bands += used;
        }
        EXPECT_EQ(got.pages[0].bands, bands) << mode.name;
    }
}

// Raster numbers far down the page: hundreds of millions of blank bands become thousands of skip
// commands, which fill several command buffers without any list growing past the item array's
// room (which grows with them).
TEST(StreamTest, FarRasterNumbersStayWithinTheItemArray) {
    const QxParm parm = FourPlaneParm();
    const uint8_t dots[4] = {0x00, 0x00, 0xC0, 0x03};
    void *handle = nullptr, *list = nullptr;
    ASSERT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    ASSERT_EQ(OutputInitTwo(&handle, &parm, QX_OUTPUT_MODEL), 0);
    ASSERT_EQ(OutputInitPart(&handle, &parm), 0);
    sk::Bytes stream;
    const int32_t numbers[] = {2000000000, 2100000000, 2147483647};
    for (int32_t n : numbers) {
        QxRasterInfo info{};
        info.rasterNumber = n;
        for (int p = 0; p < 4; ++p) info.planes[p] = {dots, 16, 0, 0};
        ASSERT_EQ(OutputProduceTwo(&handle, &info, &list), 0);
        const QxOutputList *l = static_cast<const QxOutputList *>(list);
        EXPECT_LE(l->itemCount, ItemRoom(Ctx(handle)));
        for (int i = 0; i < l->itemCount; ++i) EXPECT_LE(l->items[i].byteCount, QX_COMMAND_BUFFER_SIZE + 0);
        sk::AppendOutputList(*l, stream);
        ASSERT_EQ(OutputComplete(&handle), 0);
    }
    ASSERT_EQ(OutputFlush(&handle, &list), 0);
    sk::AppendOutputList(*static_cast<const QxOutputList *>(list), stream);
    ASSERT_EQ(OutputComplete(&handle), 0);
    OutputClose(&handle);

    // The page is too tall to rebuild, so its frames are walked here: the skips and the bands
    // sent must place the three rasters' bands where their numbers say.
    int64_t band = 0;
    std::vector<int64_t> sentBands;
    int planesInBand = 0;
    for (size_t at = 0; at + 5 <= stream.size();) {
        ASSERT_EQ(stream[at], 0x1B);
        ASSERT_EQ(stream[at + 1], 0x28);
        const uint8_t letter = stream[at + 2];
        const size_t length = stream[at + 3] | (stream[at + 4] << 8);
        if (letter == 'e') band += (stream[at + 5] << 8) | stream[at + 6];
        if (letter == 'F' && ++planesInBand == 4) {
            sentBands.push_back(band++);
            planesInBand = 0;
        }
        at += 5 + length;
    }
    EXPECT_EQ(sentBands, (std::vector<int64_t>{2000000000 / 8, 2100000000 / 8, 2147483647 / 8}));
}
