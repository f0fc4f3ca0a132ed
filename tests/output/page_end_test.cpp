// Page end on banner paper and failures in the middle of a page: what reaches the printer.
#include <gtest/gtest.h>

#include <functional>

#include "tests/output/output_fixture.h"

using namespace outtest;

namespace {

const uint8_t kDots[4] = {0x00, 0x00, 0xC0, 0x03};
const ByteVec kLine = {0xFF, 0x00, 0x01, 0xC0, 0x03, 0x80};
const ByteVec kHeader = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08};
const ByteVec kAll = {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x4B};


QxRasterInfo Line(int32_t number) {
    QxRasterInfo info{};
    info.rasterNumber = number;
    for (int p = 0; p < 4; ++p) info.planes[p] = {kDots, 16, 0, 0};
    return info;
}

// One output call of a job, and what the host does with its list.
struct Call {
    enum Kind { kPage, kRaster, kFeed, kFlush } kind;
    int32_t number;
};

// Runs the calls, completing each output list; returns every item in order. Each call may be
// made to fail first by running out of memory after `failAfter` allocations (then retried).
std::vector<ByteVec> RunJob(const QxParm &parm, const std::vector<Call> &calls, int failAt = -1, int failAfter = 0,
                            int *failures = nullptr) {
    std::vector<ByteVec> sent;
    void *handle = nullptr;
    EXPECT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    EXPECT_EQ(OutputInitTwo(&handle, &parm, QX_OUTPUT_MODEL), 0);
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call &c = calls[i];
        void *list = nullptr;
        const QxRasterInfo info = Line(c.number);
        auto attempt = [&]() {
            switch (c.kind) {
                case Call::kPage: return OutputInitPart(&handle, &parm);
                case Call::kRaster: return OutputProduceTwo(&handle, &info, &list);
                case Call::kFeed: return OutputFormFeed(&handle, &list, c.number);
                case Call::kFlush: return OutputFlush(&handle, &list);
            }
            return -1;
        };
        if (static_cast<int>(i) == failAt) {
            const int16_t state = State(handle);
            VexoTestFailAllocationsAfter(failAfter);
            const int result = attempt();
            VexoTestFailAllocationsAfter(-1);
            if (result != 0) {
                EXPECT_EQ(result, QXOUT_NO_MEMORY);
                if (failures != nullptr) ++*failures;
                EXPECT_EQ(State(handle), state);
                EXPECT_EQ(list, nullptr);
            } else if (c.kind != Call::kPage) {
                for (const ByteVec &item : Items(list)) sent.push_back(item);  // it went through
                EXPECT_EQ(OutputComplete(&handle), 0);
                continue;
            } else {
                continue;
            }
        }
        EXPECT_EQ(attempt(), 0) << i;
        if (c.kind == Call::kPage) continue;
        for (const ByteVec &item : Items(list)) sent.push_back(item);
        EXPECT_EQ(OutputComplete(&handle), 0);
    }
    EXPECT_EQ(State(handle), parm.bannerFlag == 1 ? 19 : 2);
    OutputClose(&handle);
    return sent;
}

const std::vector<Call> kRollJob = {
    {Call::kPage, 0}, {Call::kRaster, 0}, {Call::kRaster, 17}, {Call::kRaster, 40}, {Call::kFeed, 48},  // page 1
    {Call::kPage, 0}, {Call::kRaster, 0}, {Call::kFeed, 3},                      // page 2
    {Call::kPage, 0}, {Call::kFeed, 40},                                         // page 3, blank
    {Call::kFlush, 0},
};

}  // namespace

// Every page of a roll starts its band 0 in an empty buffer: no byte is sent twice, and a page
// whose end lies in its last band still sends that band.
TEST(PageEndTest, RollJobSendsEveryBandOnce) {
    const QxParm parm = FourPlaneParm(1);
    const int32_t live = VexoTestLiveAllocations();
    const ByteVec pageStart = {0x1B, 0x28, 0x62, 0x01, 0x00, 0x01};
    const ByteVec band0 = Raster(Cat({kLine, Ends(7)}));
    const ByteVec band1 = Raster(Cat({Ends(1), kLine, Ends(6)}));
    const ByteVec skip1 = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01};
    const ByteVec skip2 = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x02};
    const std::vector<ByteVec> expected = {
        Cat({pageStart, kHeader}),
        kAll, band0, band0, band0, band0, skip1,  // page 1, band 0, emitted by raster 17
        band1, band1, band1, band1, skip2,        // page 1, band 2, emitted by raster 40
        kHeader, band0, band0, band0, band0,  // page 1 form feed: band 5
        kHeader, band0, band0, band0, band0,  // page 2 form feed
        kHeader,                              // page 3: nothing but the header
    };
    EXPECT_EQ(RunJob(parm, kRollJob), expected);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}

TEST(PageEndTest, FormFeedOnlyOnBannerPaper) {
    const QxParm cut = FourPlaneParm(0);
    OpenContext ctx(cut);
    void *list = nullptr;
    EXPECT_EQ(OutputFormFeed(&ctx.handle, &list, 8), QXOUT_OUT_OF_SEQUENCE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(State(ctx.handle), 3);
    // On a banner job whose context lost its banner mode the feed is refused as unsupported.
    const QxParm banner = FourPlaneParm(1);
    OpenContext roll(banner);
    roll->bannerMode = 0;
    EXPECT_EQ(OutputFormFeed(&roll.handle, &list, 8), QXOUT_NOT_SUPPORTED);
}

// Running out of memory in any call of a job and retrying it sends the same bytes as a job that
// never failed.
TEST(PageEndTest, NoMemoryInAnyCallIsRetriedWithoutChangingTheStream) {
    struct Job {
        QxParm parm;
        std::vector<Call> calls;
        int failures;  // page set-ups and the calls that need a further command block, twice each
    } jobs[] = {
        {FourPlaneParm(1), kRollJob, 4},
        {FourPlaneParm(0),
         {{Call::kPage, 0}, {Call::kRaster, 20}, {Call::kRaster, 41}, {Call::kRaster, 400000}, {Call::kFlush, 0},
          {Call::kPage, 0}, {Call::kRaster, 3}, {Call::kFlush, 0}},
         8},  // raster 400000: its two skips take two command buffers
    };
    for (const Job &job : jobs) {
        const std::vector<ByteVec> expected = RunJob(job.parm, job.calls);
        const int32_t live = VexoTestLiveAllocations();
        int failures = 0;
        for (size_t at = 0; at < job.calls.size(); ++at)
            for (int after : {0, 1}) {
                EXPECT_EQ(RunJob(job.parm, job.calls, static_cast<int>(at), after, &failures), expected)
                    << at << " " << after;
                EXPECT_EQ(VexoTestLiveAllocations(), live);
            }
        EXPECT_EQ(failures, job.failures);
    }
}

// The paper is decided once, when the job is initialised: a cut-sheet job whose page records
// ask for banner paper still sets up, sends and flushes every sheet.
TEST(PageEndTest, PageRecordsOfACutSheetJobCannotSwitchToBanner) {
    const QxParm job = FourPlaneParm(0);
    const QxParm page = FourPlaneParm(1);
    const int32_t live = VexoTestLiveAllocations();
    void *handle = nullptr, *list = nullptr;
    ASSERT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    ASSERT_EQ(OutputInitTwo(&handle, &job, QX_OUTPUT_MODEL), 0);
    std::vector<ByteVec> sent;
    for (int sheet = 0; sheet < 2; ++sheet) {
        ASSERT_EQ(OutputInitPart(&handle, &page), 0) << sheet;
        EXPECT_EQ(Ctx(handle)->bannerMode, 0);
        const QxRasterInfo info = Line(0);
        ASSERT_EQ(OutputProduceTwo(&handle, &info, &list), 0);
        for (const ByteVec &item : Items(list)) sent.push_back(item);
        ASSERT_EQ(OutputComplete(&handle), 0);
        ASSERT_EQ(OutputFlush(&handle, &list), 0);
        for (const ByteVec &item : Items(list)) sent.push_back(item);
        ASSERT_EQ(OutputComplete(&handle), 0);
        EXPECT_EQ(State(handle), 2);
    }
    OutputClose(&handle);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
    const ByteVec sheet = Cat({{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01}, kHeader});
    const ByteVec band = Raster(Cat({kLine, Ends(7)}));
    EXPECT_EQ(sent, (std::vector<ByteVec>{sheet, kAll, band, band, band, band, sheet, kAll, band, band, band, band}));
}

// A roll whose first page gets no raster: its form feed is the first call that lists, so the page
// start that the first page's set-up wrote must reach the printer with it, ahead of everything.
TEST(PageEndTest, RollWithABlankFirstPageStillSendsThePageStart) {
    const QxParm parm = FourPlaneParm(1);
    const std::vector<Call> calls = {
        {Call::kPage, 0}, {Call::kFeed, 40},                     // page 1, blank
        {Call::kPage, 0}, {Call::kRaster, 0}, {Call::kFeed, 8},  // page 2
        {Call::kFlush, 0},
    };
    const ByteVec pageStart = {0x1B, 0x28, 0x62, 0x01, 0x00, 0x01};
    const std::vector<ByteVec> sent = RunJob(parm, calls);
    ByteVec stream;
    for (const ByteVec &item : sent) stream.insert(stream.end(), item.begin(), item.end());
    ASSERT_GE(stream.size(), pageStart.size());
    EXPECT_EQ(ByteVec(stream.begin(), stream.begin() + 6), pageStart);
    // Sent once: later pages of the roll take the short set-up, which writes none.
    int starts = 0;
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0x1B && stream[i + 1] == 0x28 && stream[i + 2] == 0x62) ++starts;
    EXPECT_EQ(starts, 1);
    for (size_t at = 0; at < calls.size(); ++at) EXPECT_EQ(RunJob(parm, calls, static_cast<int>(at), 0), sent) << at;
}
