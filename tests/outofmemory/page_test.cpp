// Whole pages of seeded random lines, and a two-page banner roll, with every allocation of the
// output library failing in turn: the call that meets the failure answers an error, the same call
// with memory back succeeds, the stream then equals byte for byte the stream of the page that
// never ran short, and closing frees everything.
#include "tests/outofmemory/failing_memory.h"

namespace {

using namespace vexo::testjobs;

bool IsFailure(int r) {
    return r != 0 && r != QXOUT_OPENED;
}

struct Case {
    int16_t quality, media, setting21, banner;
    int pages;
};

Composed PageJob(const Case &c) {
    Composed job;
    std::memset(&job.parm, 0, sizeof job.parm);
    std::memset(&job.host, 0, sizeof job.host);
    job.parm.printQuality = c.quality;
    job.parm.mediaType = c.media;
    job.parm.setting21 = c.setting21;
    job.parm.bannerFlag = c.banner;
    job.host.bannerFlag = c.banner;
    return job;
}

constexpr int kLines = 300, kWidth = 1600;

TEST(PagesOutOfMemory, EveryAllocationFailingInTurn) {
    // The print modes of the sample models: plain, matte fine, photo, draft, black only; a roll.
    const Case cases[] = {{5, 0, 0, 0, 1},  {10, 7, 0, 0, 1}, {0, 52, 0, 0, 1},
                          {15, 0, 0, 0, 1}, {5, 0, 1, 0, 1},  {5, 0, 0, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " media " + std::to_string(c.media) +
                     (c.banner ? " on a roll" : ""));
        const Composed job = PageJob(c);
        RandomLines referenceLines(77, kWidth);
        const Printed reference = PrintPages(job, c.pages, kLines, std::ref(referenceLines));
        ASSERT_EQ(reference.rc, 0) << reference.failedCall;
        int32_t k = 0;
        for (; k < 5000; ++k) {
            const int32_t live = VexoTestLiveAllocations();
            RandomLines lines(77, kWidth);
            FailingMemory memory(k);
            const Printed page =
                PrintPages(job, c.pages, kLines, std::ref(lines), memory.Retrying(IsFailure));
            EXPECT_EQ(VexoTestLiveAllocations(), live) << "allocation " << k << " after OutputClose";
            if (memory.failed().empty()) {
                EXPECT_TRUE(page.stream == reference.stream) << "no failure met at allocation " << k;
                break;
            }
            SCOPED_TRACE(memory.failed() + " failing at allocation " + std::to_string(k) + " with " +
                         std::to_string(memory.failure()));
            EXPECT_TRUE(memory.failure() == QXOUT_NO_MEMORY || memory.failure() == QXOUT_OPEN_FAILED);
            EXPECT_EQ(page.rc, 0) << page.failedCall << " after the retry";
            EXPECT_TRUE(page.stream == reference.stream);
            if (HasFailure()) return;
        }
        EXPECT_GT(k, 0) << "the page allocated nothing";
    }
}

}  // namespace
