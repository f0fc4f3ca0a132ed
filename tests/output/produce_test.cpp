// Raster intake and page end: exact command bytes of small pages, failures that leave the
// context untouched, and bands that outgrow their buffer.
#include <gtest/gtest.h>

#include <random>

#include "raster/vector_paths.h"
#include "tests/output/output_fixture.h"
#include "vexo/qxraster.h"

using namespace outtest;

namespace {

const ByteVec kPageStartAndHeader = {0x1B, 0x28, 0x62, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x49,
                                     0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08};
// Bytes 2 and 3 of a 16-pixel 2-bit line hold dots: two blank bytes, then a literal of two.
const ByteVec kLine = {0xFF, 0x00, 0x01, 0xC0, 0x03, 0x80};
const uint8_t kLineData[4] = {0x00, 0x00, 0xC0, 0x03};


QxRasterInfo Line(int32_t number, int planes, const uint8_t *data = kLineData, int16_t pixels = 16) {
    QxRasterInfo info{};
    info.rasterNumber = number;
    for (int p = 0; p < planes; ++p) info.planes[p] = {data, pixels, 0, 0};
    return info;
}

struct Job : OpenContext {
    using OpenContext::OpenContext;
    void *list = nullptr;
    int Produce(const QxRasterInfo &info) { return OutputProduceTwo(&handle, &info, &list); }
    std::vector<ByteVec> ProduceAndComplete(const QxRasterInfo &info) {
        EXPECT_EQ(Produce(info), 0);
        return Complete();
    }
    std::vector<ByteVec> Complete() {
        std::vector<ByteVec> items = Items(list);
        EXPECT_EQ(OutputComplete(&handle), 0);
        return items;
    }
};

}  // namespace

TEST(ProduceTest, FirstLineOfAPage) {
    const QxParm parm = FourPlaneParm();
    Job job(parm);
    EXPECT_EQ(job.Produce(Line(0, 4)), 0);
    EXPECT_EQ(job->lastOutputType, 0);
    EXPECT_EQ(Items(job.list), std::vector<ByteVec>{kPageStartAndHeader});
    EXPECT_EQ(State(job.handle), 4);
    EXPECT_EQ(OutputProduceTwo(&job.handle, nullptr, &job.list), QXOUT_OUT_OF_SEQUENCE);
    EXPECT_EQ(job.Complete().size(), 1u);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(Bytes(job->planes[p].bandRing), Raster(kLine)) << p;
    EXPECT_EQ(Bytes(job->commandChain), ByteVec{});
    EXPECT_EQ(job->commandChain.nextHandle, nullptr);
}

// The page of the listed walk-through: rasters 20, 23 and 41 at band height 8, then the flush.
TEST(ProduceTest, BandsSkipsAndFlush) {
    const QxParm parm = FourPlaneParm();
    Job job(parm);
    EXPECT_EQ(job.ProduceAndComplete(Line(20, 4)), std::vector<ByteVec>{kPageStartAndHeader});
    EXPECT_EQ(job->pendingBlankBands, 2);
    EXPECT_EQ(Bytes(job->planes[3].bandRing), Raster(Cat({Ends(4), kLine})));
    EXPECT_EQ(job.ProduceAndComplete(Line(23, 4)), std::vector<ByteVec>{});
    const ByteVec band2 = Raster(Cat({Ends(4), kLine, Ends(2), kLine}));
    EXPECT_EQ(Bytes(job->planes[0].bandRing), band2);

    EXPECT_EQ(job.Produce(Line(41, 4)), 0);
    EXPECT_EQ(job->lastOutputType, 2);
    const ByteVec commands = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x02, 0x1B, 0x28,
                              0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x4B};
    const ByteVec skip2 = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x02};
    EXPECT_EQ(job.Complete(), (std::vector<ByteVec>{commands, band2, band2, band2, band2, skip2}));
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(Bytes(job->planes[p].bandRing), Raster(Cat({Ends(1), kLine})));
        EXPECT_EQ(Bytes(job->spareBands[p]), Raster({}));
        EXPECT_EQ(job->planes[p].committed.bandNumber, 5);
    }

    ASSERT_EQ(OutputFlush(&job.handle, &job.list), 0);
    const ByteVec band5 = Raster(Cat({Ends(1), kLine, Ends(6)}));
    EXPECT_EQ(job.Complete(), (std::vector<ByteVec>{band5, band5, band5, band5}));
    EXPECT_EQ(State(job.handle), 2);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(job->planes[p].bandRing.bufferHandles[0], nullptr);
        EXPECT_EQ(job->spareBands[p].bufferHandles[0], nullptr);
    }
}

TEST(ProduceTest, BlankLinesAndBlackOnlyBands) {
    const QxParm parm = FourPlaneParm();
    Job job(parm);
    QxRasterInfo first = Line(0, 4);
    first.planes[0].startPixel = first.planes[0].endPixel;  // counts as blank whatever its data
    first.planes[1].data = nullptr;
    const uint8_t outside[4] = {0x30, 0, 0, 0};  // pixel 2 only, outside the span that starts at 4
    first.planes[2] = {outside, 16, 4, 0};
    job.ProduceAndComplete(first);
    EXPECT_EQ(Bytes(job->planes[0].bandRing), Raster(Ends(1)));
    EXPECT_EQ(Bytes(job->planes[1].bandRing), Raster(Ends(1)));
    EXPECT_EQ(Bytes(job->planes[2].bandRing), Raster(Ends(1)));
    EXPECT_EQ(Bytes(job->planes[3].bandRing), Raster(kLine));
    // Black only in band 0; the next band opens with the black-only selection and one plane.
    const std::vector<ByteVec> items = job.ProduceAndComplete(Line(8, 4));
    const ByteVec blackOnly = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
    EXPECT_EQ(items, (std::vector<ByteVec>{blackOnly, Raster(Cat({kLine, Ends(7)}))}));
}

TEST(ProduceTest, EdgeSearchOfALine) {
    struct Case {
        std::vector<uint8_t> data;
        int16_t start, end, margin, shift;
        int blank;
        int32_t left, right;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0}, 0, 112, 0, 3, 0, 10, 12},
        {{0, 0, 0, 0}, 0, 16, 0, 2, 1, 0, 0},
        {{0x30, 0, 0, 0}, 4, 16, 0, 2, 1, 0, 0},  // dots only before the start pixel
        {{0, 0, 0, 0x03}, 0, 16, 4, 2, 1, 0, 0},  // dots only in the end margin
        {{0, 0x11, 0, 0x03}, 0, 16, 4, 2, 0, 1, 1},
        {{0x0F}, 0, 2, 0, 1, 0, 0, 0},
        {{1, 2}, 5, 5, 0, 3, 1, 0, 0},
        {{1, 2}, 9, 4, 0, 3, 1, 0, 0},
        {{1, 2}, -8, 16, 0, 3, -1, 0, 0},
        {{1, 2}, 0, 8, -8, 3, -1, 0, 0},
        {{0, 0, 5, 7, 0}, 1, 5, 1, 0, 0, 2, 3},  // 8-bit pixels: one byte each
        {{0, 0, 0, 9}, 0, 4, 1, 0, 1, 0, 0},
        {{1, 2}, 0, 8, 0, -1, -1, 0, 0},
        {{1, 2}, 0, 8, 0, 4, -1, 0, 0},
    };
    for (const Case &c : cases) {
        const QxPlaneDescriptor d{c.data.data(), c.end, c.start, c.margin};
        int32_t left = -7, right = -7;
        EXPECT_EQ(isNullColor(&d, c.shift, &left, &right), c.blank) << c.start << " " << c.end;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
    // Bytes 0 to 9 blank, 10 to 12 with dots, 1-bit plane: F7 00, then the literal, then 80.
    QxRasterState state{};
    state.left = 10;
    state.right = 12;
    const uint8_t data[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
    const QxParm parm = FourPlaneParm();
    OpenContext ctx(parm);
    AllLockBCB_GMem(&ctx->planes[0].bandRing);
    QxBCB *dest[2] = {&ctx->planes[0].bandRing, nullptr};
    EXPECT_EQ(WriteRaster2Color(&state, data, 0, ctx.get(), dest), 0);
    AllUnlockBCB_GMem(&ctx->planes[0].bandRing);
    EXPECT_EQ(Bytes(ctx->planes[0].bandRing), Raster({0xF7, 0x00, 0x02, 0x01, 0x02, 0x03, 0x80}));
}

// The edge search restated plainly: the byte scan, then the pixel search of the whole span decides
// whether the dots found lie in printable pixels.
int PlainNullColor(const QxPlaneDescriptor &d, int16_t shift, int32_t *left, int32_t *right) {
    *left = *right = 0;
    if (d.startPixel == d.endPixel) return 1;
    int32_t l = d.startPixel >> shift, r = (d.endPixel - d.endMargin - 1) >> shift;
    while (l <= r && d.data[l] == 0) ++l;
    while (r >= l && d.data[r] == 0) --r;
    if (l > r) return 1;
    int16_t start = d.startPixel;
    int16_t count = static_cast<int16_t>(d.endPixel - d.startPixel - d.endMargin);
    uint8_t edge[2];
    if (PixelRaster2ByteRaster(d.data, 8 >> shift, &start, &count, edge) != 0) return -1;
    if (edge[0] == 0) return 1;
    *left = l;
    *right = r;
    return 0;
}

// Random short lines with few dots, spans that start and end inside bytes, margins and spans
// that are empty or reversed: the edge search agrees with the plain one.
TEST(ProduceTest, EdgeSearchAgreesWithThePixelSearch) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20000; ++trial) {
        const int16_t shift = static_cast<int16_t>(rng() % 4);
        const int perByte = 1 << shift;
        std::vector<uint8_t> data(1 + rng() % 12);
        for (uint8_t &b : data)
            if (rng() % 4 == 0) b = static_cast<uint8_t>(1u << (rng() % 8));
        const int pixels = static_cast<int>(data.size()) * perByte;
        const int16_t start = static_cast<int16_t>(rng() % pixels);
        const int16_t margin = static_cast<int16_t>(rng() % 5);
        const int16_t end =
            static_cast<int16_t>(margin + start - 2 + static_cast<int>(rng() % (pixels - start + 3)));
        const QxPlaneDescriptor d{data.data(), end, start, margin};
        int32_t left = -7, right = -7, plainLeft = -7, plainRight = -7;
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        ASSERT_EQ(isNullColor(&d, shift, &left, &right), PlainNullColor(d, shift, &plainLeft, &plainRight));
        ASSERT_EQ(left, plainLeft);
        ASSERT_EQ(right, plainRight);
    }
}

// Plane rows as long as a page's, and lengths around the 64-byte blocks that the scan steps over
// one and two at a time and ends with an overlapping block: one or two dots at every place give
// the span, bytes outside the printable range (non-zero) are never counted, on every path the
// processor has.
TEST(ProduceTest, EdgeSearchOfLongLines) {
    const VexoTestVectorPath paths[] = {VEXO_TEST_PATH_PORTABLE, VEXO_TEST_PATH_SSE2};
    for (VexoTestVectorPath path : paths) {
        if (VexoTestForceVectorPath(path) != 0) continue;  // a path the target lacks
        for (int32_t length : {64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257, 319, 320, 321, 1489}) {
            for (int32_t lead : {0, 3}) {  // bytes before the start pixel
                std::vector<uint8_t> row(static_cast<size_t>(lead + length + 2), 0xFF);
                const QxPlaneDescriptor d{row.data(), static_cast<int16_t>(4 * (lead + length)),
                                          static_cast<int16_t>(4 * lead), 0};
                for (int32_t dot = -1; dot < length; ++dot) {
                    for (bool pair : {false, true}) {
                        std::fill(row.begin() + lead, row.begin() + lead + length, 0);
                        const int32_t second = pair ? dot + (length - 1 - dot) / 2 : dot;
                        if (dot >= 0)
                            row[static_cast<size_t>(lead + dot)] = row[static_cast<size_t>(lead + second)] =
                                0x40;
                        int32_t left = -7, right = -7;
                        SCOPED_TRACE(::testing::Message()
                                     << "path " << path << ", " << length << " bytes after " << lead
                                     << ", dots at " << dot << " and " << second);
                        ASSERT_EQ(isNullColor(&d, 2, &left, &right), dot < 0 ? 1 : 0);
                        ASSERT_EQ(left, dot < 0 ? 0 : lead + dot);
                        ASSERT_EQ(right, dot < 0 ? 0 : lead + second);
                    }
                }
            }
        }
    }
    VexoTestForceVectorPath(VEXO_TEST_PATH_CHOSEN);
}

// A first raster call that fails must not lose the page header: the next call that succeeds
// lists it, exactly once.
TEST(ProduceTest, PageHeaderIsListedByTheFirstCallThatSucceeds) {
    const QxParm parm = FourPlaneParm();
    Job job(parm);
    QxRasterInfo bad = Line(0, 4);
    bad.planes[2].startPixel = -8;
    job.list = nullptr;
    EXPECT_EQ(job.Produce(bad), QXOUT_NOT_SUPPORTED);
    EXPECT_EQ(job.list, nullptr);
    EXPECT_EQ(State(job.handle), 3);
    EXPECT_EQ(job->headerState, 0);
    EXPECT_EQ(Bytes(job->commandChain), (ByteVec{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01}));
    EXPECT_EQ(job.ProduceAndComplete(Line(1, 4)), std::vector<ByteVec>{kPageStartAndHeader});
    EXPECT_EQ(job.ProduceAndComplete(Line(2, 4)), std::vector<ByteVec>{});
}

TEST(ProduceTest, RasterNumbersMustRise) {
    const QxParm parm = FourPlaneParm();
    Job job(parm);
    // Above the top of the page, before any raster: nothing to place it in.
    for (int32_t above : {-1, -8, -20}) {
        EXPECT_EQ(job.Produce(Line(above, 4)), QXOUT_NOT_SUPPORTED) << above;
        EXPECT_EQ(State(job.handle), 3);
        EXPECT_EQ(job->pendingBlankBands, 0);
    }
    job.ProduceAndComplete(Line(9, 4));
    EXPECT_EQ(job.Produce(Line(9, 4)), QXOUT_NOT_SUPPORTED);
    EXPECT_EQ(job.Produce(Line(3, 4)), QXOUT_NOT_SUPPORTED);
    EXPECT_EQ(job.Produce(Line(-1, 4)), QXOUT_NOT_SUPPORTED);
    EXPECT_EQ(Bytes(job->planes[0].bandRing), Raster(Cat({Ends(1), kLine})));
    EXPECT_EQ(job.ProduceAndComplete(Line(10, 4)), std::vector<ByteVec>{});
}

TEST(ProduceTest, SequenceAndNullContext) {
    void *none = nullptr;
    const QxRasterInfo info = Line(0, 4);
    EXPECT_EQ(OutputProduceTwo(&none, &info, &none), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputProduce(&none), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputFlush(&none, &none), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputFormFeed(&none, &none, 0), QXOUT_NO_MEMORY);
    EXPECT_EQ(OutputComplete(&none), QXOUT_NO_MEMORY);
    const QxParm parm = FourPlaneParm();
    Job job(parm);
    EXPECT_EQ(OutputComplete(&job.handle), QXOUT_OUT_OF_SEQUENCE);
    EXPECT_EQ(OutputFormFeed(&job.handle, &job.list, 8), QXOUT_OUT_OF_SEQUENCE);
    job.ProduceAndComplete(Line(0, 4));
    // A call that takes no raster must not make the completion repeat the last raster's work.
    job.ProduceAndComplete(Line(8, 4));
    const ByteVec band1 = Bytes(job->planes[0].bandRing);
    EXPECT_EQ(OutputProduce(&job.handle), 0);
    EXPECT_EQ(OutputProduce(&job.handle), QXOUT_OUT_OF_SEQUENCE);
    EXPECT_EQ(OutputComplete(&job.handle), 0);
    EXPECT_EQ(Bytes(job->planes[0].bandRing), band1);
}

TEST(ProduceTest, FlushWithoutRasters) {
    const QxParm parm = FourPlaneParm();
    const int32_t live = VexoTestLiveAllocations();
    {
        Job job(parm);
        ASSERT_EQ(OutputFlush(&job.handle, &job.list), 0);
        EXPECT_EQ(Items(job.list).size(), 0u);
        EXPECT_EQ(job->pendingBlankBands, 1);
        EXPECT_EQ(OutputComplete(&job.handle), 0);
        EXPECT_EQ(State(job.handle), 2);
        EXPECT_EQ(OutputInitPart(&job.handle, &parm), 0);  // the next sheet
    }
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}

// Band height 16 with lines that do not compress: the band outgrows 45056 bytes and moves into
// a larger buffer, up to what one raster data command can carry; a line beyond that is refused
// and leaves the band as it was.
TEST(ProduceTest, BandsLargerThanTheirBuffer) {
    const QxParm parm = Parm(4, 7);  // three 2-bit planes, band height 16
    struct Case {
        int16_t pixels;
        int acceptedLines;
    } cases[] = {{2816 * 4, 16}, {8000 * 4, 8}};
    for (const Case &c : cases) {
        std::vector<uint8_t> data(c.pixels / 4);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(1 + i % 255 + (i / 255) % 2);
        Job job(parm);
        ASSERT_EQ(job->bandHeight, 16);
        int accepted = 0;
        for (int line = 0; line < 16; ++line) {
            const ByteVec before = Bytes(job->planes[2].bandRing);
            const int result = job.Produce(Line(line, 3, data.data(), c.pixels));
            if (result != 0) {
                EXPECT_EQ(result, QXOUT_NOT_SUPPORTED);
                EXPECT_EQ(Bytes(job->planes[2].bandRing), before);
                EXPECT_EQ(State(job.handle), 3);
                continue;
            }
            ++accepted;
            job.Complete();
        }
        EXPECT_EQ(accepted, c.acceptedLines);
        ASSERT_EQ(OutputFlush(&job.handle, &job.list), 0);
        const std::vector<ByteVec> items = Items(job.list);
        size_t bytes = 0;
        for (size_t i = 1; i < items.size(); ++i) {
            EXPECT_LE(items[i].size(), 32767u);
            bytes += items[i].size();
        }
        const int32_t header = (items[1][3] | (items[1][4] << 8));
        EXPECT_EQ(bytes, 3u * (5 + header));
        EXPECT_GT(bytes / 3, static_cast<size_t>(QX_BAND_BUFFER_SIZE) * (c.acceptedLines == 16 ? 1 : 0));
        job.Complete();
    }
}

// Dot expansion: the lead of blank bytes doubles with the doubling modes, a plane that feeds a
// second plane gives both the same lead and each its own pattern, and modes the patterns do not
// know send the bytes as delivered.
TEST(ProduceTest, DotExpansionModes) {
    const uint8_t data[6] = {0, 0, 0x12, 0x34, 0x56, 0};
    struct Case {
        int16_t mode;
        bool second;
        int doubling;
    } cases[] = {{1, false, 1}, {4, true, 1}, {5, false, 2}, {7, true, 2}, {9, false, 0}, {-2, false, 0}};
    for (const Case &c : cases) {
        const QxParm parm = FourPlaneParm();
        OpenContext ctx(parm);
        ctx->ditherSeed = 99;
        QxRasterState state{};
        state.left = 2;
        state.right = 4;
        QxBCB *dest[2] = {&ctx->planes[0].bandRing, c.second ? &ctx->planes[1].bandRing : nullptr};
        for (QxBCB *d : dest)
            if (d) AllLockBCB_GMem(d);
        ASSERT_EQ(WriteRaster2Color(&state, data, c.mode, ctx.get(), dest), 0) << c.mode;
        const int32_t seedAfter = ctx->ditherSeed;
        for (QxBCB *d : dest)
            if (d) AllUnlockBCB_GMem(d);

        // The same draw, made here from the same seed.
        QxOutputContext replay{};
        replay.ditherSeed = 99;
        uint8_t out0[16] = {}, out1[16] = {};
        uint8_t *outputs[2] = {out0, c.second ? out1 : nullptr};
        const uint8_t *sources[2] = {data + 2, data + 2};
        int n = 3;
        if (c.doubling != 0) {
            n = SelectRandomIndex(outputs, data + 2, 3, c.mode, &replay);
            sources[0] = out0;
            sources[1] = out1;
        }
        EXPECT_EQ(seedAfter, replay.ditherSeed) << c.mode;
        EXPECT_EQ(n, c.doubling == 2 ? 6 : 3);
        for (int j = 0; j < (c.second ? 2 : 1); ++j) {
            uint8_t line[64];
            int len = LeftPack(line, c.doubling == 2 ? 4 : 2);
            len += packbits(line + len, sources[j], n);
            line[len++] = 0x80;
            const ByteVec expected = Cat({{0x1B, 0x28, 0x46, static_cast<uint8_t>(len), 0}, ByteVec(line, line + len)});
            EXPECT_EQ(Bytes(ctx->planes[j].bandRing), expected) << c.mode << " destination " << j;
        }
    }
}

// Calls that list nothing (OutputProduce takes no raster; a raster refused as bad) and their
// completions must not discard the page start that page set-up wrote: the first raster call of the
// page that succeeds lists page start and page header together in one item, once.
TEST(ProduceTest, PageStartSurvivesCallsThatListNothing) {
    const uint8_t dots[2] = {0x40, 0x00};
    QxRasterInfo first{};
    first.planes[0] = {dots, 8, 0, 0};
    struct Case {
        const char *what;
        int producesWithoutRaster;
        bool refusedRasterFirst;
    } cases[] = {
        {"none", 0, false},
        {"one call without raster", 1, false},
        {"two calls without raster", 2, false},
        {"refused raster, then a call without raster", 1, true},
    };
    const ByteVec line = {0x00, 0x40, 0x80};
    for (const Case &c : cases) {
        const QxParm parm = FourPlaneParm();
        Job job(parm);
        if (c.refusedRasterFirst) {
            QxRasterInfo bad = first;
            bad.planes[0].startPixel = -8;
            EXPECT_EQ(job.Produce(bad), QXOUT_NOT_SUPPORTED) << c.what;
        }
        for (int i = 0; i < c.producesWithoutRaster; ++i) {
            EXPECT_EQ(OutputProduce(&job.handle), 0) << c.what;
            EXPECT_EQ(OutputComplete(&job.handle), 0) << c.what;
        }
        EXPECT_EQ(job.ProduceAndComplete(first), std::vector<ByteVec>{kPageStartAndHeader}) << c.what;
        EXPECT_EQ(Bytes(job->planes[0].bandRing), Raster(line)) << c.what;
        QxRasterInfo next = first;
        next.rasterNumber = 1;
        EXPECT_EQ(job.ProduceAndComplete(next), std::vector<ByteVec>{}) << c.what;
    }
}

// Blank bands between the band just emitted and the new line: every skip command travels in a
// command buffer and an item of its own, behind the emitted band; more skips than the item array
// has room for make it grow, and a growth that finds no memory leaves the context as it was.
TEST(ProduceTest, EverySkipOfAGapHasItsOwnItem) {
    const uint8_t dots[2] = {0x40, 0x00};
    auto lineAt = [&](int32_t number) {
        QxRasterInfo info{};
        info.rasterNumber = number;
        info.planes[0] = {dots, 8, 0, 0};
        return info;
    };
    auto skip = [](int32_t count) {
        return ByteVec{0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>(count >> 8),
                       static_cast<uint8_t>(count & 0xFF)};
    };
    struct Case {
        int32_t band;  // of the second line; the first is in band 0
        std::vector<int32_t> skips;
    } cases[] = {
        {1, {}},
        {2, {1}},
        {32768, {32767}},
        {32769, {32767, 1}},
        {40001, {32767, 7233}},
        // 160 skips and the five items of the emitted band: more than the 154 of the first array.
        {160 * 32767 + 2, [] {
             std::vector<int32_t> v(160, 32767);
             v.push_back(1);
             return v;
         }()},
    };
    const ByteVec selection = {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x4B};
    const ByteVec band0 = Raster(Cat({{0x00, 0x40, 0x80}, Ends(7)}));
    const ByteVec kEmptyBand = Raster({});
    for (const Case &c : cases) {
        const QxParm parm = FourPlaneParm();
        Job job(parm);
        job.ProduceAndComplete(lineAt(0));
        ASSERT_EQ(job.Produce(lineAt(c.band * 8)), 0) << c.band;
        std::vector<ByteVec> expected = {selection, band0, kEmptyBand, kEmptyBand, kEmptyBand};
        for (int32_t count : c.skips) expected.push_back(skip(count));
        const std::vector<ByteVec> items = job.Complete();
        EXPECT_EQ(items.size(), expected.size()) << c.band;
        EXPECT_EQ(items, expected) << c.band;
    }

    // No memory for a larger item array: refused, nothing listed, and the retry gives the same list.
    const QxParm parm = FourPlaneParm();
    Job job(parm);
    job.ProduceAndComplete(lineAt(0));
    const QxRasterInfo far = lineAt((160 * 32767 + 2) * 8);
    std::vector<ByteVec> refusedThenRetried;
    for (int32_t allowed = 0;; ++allowed) {
        VexoTestFailAllocationsAfter(allowed);
        const int result = job.Produce(far);
        VexoTestFailAllocationsAfter(-1);
        if (result == 0) break;
        ASSERT_EQ(result, QXOUT_NO_MEMORY) << allowed;
        EXPECT_EQ(State(job.handle), 3) << allowed;
        EXPECT_EQ(job->planes[0].committed.bandNumber, 0) << allowed;
        ASSERT_LT(allowed, 400);
    }
    EXPECT_EQ(job.Complete().size(), 5u + 161u);
}

// A plane whose line cannot be converted fails the call after the planes before it were written:
// whatever kind of line it was, every band and spare buffer and every raster state is as before,
// and the same line without the fault then goes through as if nothing had happened.
TEST(ProduceTest, ConversionErrorInAnyPlaneUndoesTheWholeLine) {
    struct Case {
        const char *kind;
        std::vector<int32_t> before;  // lines completed first
        int32_t number;
    } cases[] = {
        {"same band", {0}, 3},
        {"first band later", {}, 20},
        {"new band", {0, 5}, 9},
    };
    for (const Case &c : cases)
        for (int bad = 0; bad < 4; ++bad) {
            const QxParm parm = FourPlaneParm();
            Job job(parm);
            for (int32_t n : c.before) job.ProduceAndComplete(Line(n, 4));
            std::vector<ByteVec> bands, spares;
            for (int p = 0; p < 4; ++p) {
                bands.push_back(Bytes(job->planes[p].bandRing));
                spares.push_back(Bytes(job->spareBands[p]));
            }
            const QxPlaneRecord base = job->planes[3];
            QxRasterInfo faulty = Line(c.number, 4);
            faulty.planes[bad].endMargin = -1;
            EXPECT_EQ(job.Produce(faulty), QXOUT_NOT_SUPPORTED) << c.kind << " plane " << bad;
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(Bytes(job->planes[p].bandRing), bands[p]) << c.kind << " plane " << bad << "/" << p;
                EXPECT_EQ(Bytes(job->spareBands[p]), spares[p]) << c.kind << " plane " << bad << "/" << p;
            }
            EXPECT_EQ(job->planes[3].current.bandNumber, base.current.bandNumber) << c.kind;
            EXPECT_EQ(job->planes[3].committed.line, base.committed.line) << c.kind;
            EXPECT_EQ(State(job.handle), 3) << c.kind;

            Job clean(parm);
            for (int32_t n : c.before) clean.ProduceAndComplete(Line(n, 4));
            EXPECT_EQ(job.ProduceAndComplete(Line(c.number, 4)), clean.ProduceAndComplete(Line(c.number, 4)))
                << c.kind << " plane " << bad;
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(Bytes(job->planes[p].bandRing), Bytes(clean->planes[p].bandRing)) << c.kind;
        }
}

// A line that the edge search refuses makes no draw, even when a plane before the faulty one
// expands its levels into dot patterns: the dots of the lines after it are those of a job that
// never saw it.
TEST(ProduceTest, RefusedLineDrawsNoDots) {
    const uint8_t levels[4] = {0x11, 0x13, 0x31, 0x11};  // levels 1 and 3: two and four drawings
    const uint8_t dots[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    QxRasterInfo faulty = Line(0, 4, levels);
    faulty.planes[1] = {dots, 5, 6, 0};  // ends before it starts, inside one byte
    const QxParm parm = FourPlaneParm();
    Job job(parm), clean(parm);
    job->planes[0].dotExpansionMode = clean->planes[0].dotExpansionMode = 2;
    EXPECT_EQ(job.Produce(faulty), QXOUT_NOT_SUPPORTED);
    EXPECT_EQ(job->ditherSeed, 0);
    for (int32_t n : {0, 1})
        EXPECT_EQ(job.ProduceAndComplete(Line(n, 4, levels)), clean.ProduceAndComplete(Line(n, 4, levels)));
    EXPECT_EQ(Bytes(job->planes[0].bandRing), Bytes(clean->planes[0].bandRing));
}
