// Opening, initialising, page set-up and closing of an output context, with allocation failures.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/output/output_fixture.h"

using namespace outtest;

// Walks an output context through its whole life and watches the state number in its status block.
// A cut-sheet job goes from 1 after opening to 2 after initialising and 3 after page set-up; a
// banner job ends the same steps at 10 and 11. Calls made in the wrong state must be refused, and
// a refused page set-up must leave the context usable. Leaks are caught by comparing the live
// allocation count before opening with the count after closing, so each context has to be closed
// before that comparison.
TEST(ContextTest, OpenAndClose) {
    EXPECT_EQ(OutputOpen(nullptr), QXOUT_OPEN_FAILED);
    const int32_t live = VexoTestLiveAllocations();
    // The handle starts as a non-null value, its own address, so opening must succeed whatever the
    // variable held before and must replace it; the reads through the handle below depend on that.
    void *handle = reinterpret_cast<void *>(&handle);
    ASSERT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    ASSERT_NE(handle, nullptr);
    const QxOutputContext *c = Ctx(handle);
    EXPECT_EQ(State(handle), 1);
    EXPECT_EQ(c->ditherSeed, 0);
    EXPECT_EQ(c->pendingBlankBands, 0);
    EXPECT_EQ(c->commandChain.bufferSize, QX_COMMAND_BUFFER_SIZE);
    EXPECT_NE(c->commandChain.bufferHandles[0], nullptr);
    EXPECT_EQ(c->commandChain.bufferHandles[1], nullptr);
    const QxOutputList *list = static_cast<const QxOutputList *>(c->outputListHandle);
    EXPECT_EQ(list->itemArrayHandle, c->itemArrayHandle);
    // This call takes no handle, so it can only report a bad argument, and the open context must
    // stay in state 1.
    EXPECT_EQ(OutputInit(), QXOUT_BAD_ARGUMENT);
    EXPECT_EQ(State(handle), 1);
    OutputClose(&handle);
    EXPECT_EQ(handle, nullptr);
    // The first close set the handle to null, so this second close meets a null handle, and the
    // next one a null pointer. Both must do nothing, or the live count below would be off.
    OutputClose(&handle);
    OutputClose(nullptr);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}

TEST(ContextTest, OpenFailsCleanlyAtEveryAllocation) {
    const int32_t live = VexoTestLiveAllocations();
    // Budgets 0 to 4 each let that many allocations through and fail the next, so every one of
    // them must make the opening fail, release what it already got and leave the handle null.
    for (int allowed = 0; allowed < 5; ++allowed) {
        void *handle = nullptr;
        VexoTestFailAllocationsAfter(allowed);
        EXPECT_EQ(OutputOpen(&handle), QXOUT_OPEN_FAILED) << allowed;
        // The value -1 ends the forced failure; left on, it would spill into the next round.
        VexoTestFailAllocationsAfter(-1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(VexoTestLiveAllocations(), live);
    }
}

TEST(ContextTest, NullContextDoesNothing) {
    void *handle = nullptr;
    const QxParm parm = FourPlaneParm();
    // With no context these two calls return 0, unlike the raster, flush and completion calls,
    // which answer QXOUT_NO_MEMORY to a null handle.
    EXPECT_EQ(OutputInitTwo(&handle, &parm, QX_OUTPUT_MODEL), 0);
    EXPECT_EQ(OutputInitPart(&handle, &parm), 0);
    EXPECT_EQ(OutputInitTwo(nullptr, &parm, QX_OUTPUT_MODEL), 0);
}

TEST(ContextTest, InitialiseSequence) {
    const QxParm cut = FourPlaneParm(0);
    const QxParm banner = FourPlaneParm(1);
    {
        OpenContext ctx(cut, false);  // opens and initialises
        EXPECT_EQ(State(ctx.handle), 2);
        EXPECT_EQ(OutputInitTwo(&ctx.handle, &cut, QX_OUTPUT_MODEL), QXOUT_OUT_OF_SEQUENCE);
    }
    void *handle = nullptr;
    ASSERT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    EXPECT_EQ(OutputInitPart(&handle, &cut), QXOUT_OUT_OF_SEQUENCE);
    // For a cut-sheet job a wrong model number changes nothing: the state stays 1, so the call
    // with the right model still succeeds afterwards.
    EXPECT_EQ(OutputInitTwo(&handle, &cut, 581), QXOUT_BAD_ARGUMENT);
    EXPECT_EQ(State(handle), 1);
    EXPECT_EQ(OutputInitTwo(&handle, &cut, QX_OUTPUT_MODEL), 0);
    EXPECT_EQ(State(handle), 2);
    OutputClose(&handle);

    ASSERT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    // For a banner job the same refusal moves the state to 9. Even the right model is then out of
    // sequence, and this test can only close the context.
    EXPECT_EQ(OutputInitTwo(&handle, &banner, 581), QXOUT_BAD_ARGUMENT);
    EXPECT_EQ(State(handle), 9);
    EXPECT_EQ(OutputInitTwo(&handle, &banner, QX_OUTPUT_MODEL), QXOUT_OUT_OF_SEQUENCE);
    OutputClose(&handle);
}

TEST(ContextTest, UnsupportedModesAreRefused) {
    const QxParm good = FourPlaneParm();
    struct Case {
        QxParm parm;
        const char *why;
    } cases[] = {
        {Parm(3, 0, 2), "head index 2"},
        {Parm(0, 2), "media index 2 at quality index 0"},
        {Parm(4, 0), "quality index 4 on media index 0"},
    };
    for (Case &c : cases) {
        for (int16_t banner : {0, 1}) {
            c.parm.bannerFlag = banner;
            // The context is initialised with a supported job, so the refusal below comes from the
            // page record alone. Each case is a combination without a listed plane mode.
            QxParm job = good;
            job.bannerFlag = banner;
            OpenContext ctx(job, false);
            const int16_t before = State(ctx.handle);
            EXPECT_EQ(OutputInitPart(&ctx.handle, &c.parm), QXOUT_NOT_SUPPORTED) << c.why;
            EXPECT_EQ(State(ctx.handle), before);
            EXPECT_EQ(ctx->bannerMode, 0) << "a refused page must not switch to the short set-up";
            EXPECT_EQ(Bytes(ctx->commandChain), ByteVec{});
            // The same context must then accept a good page, which shows that the refusal left
            // nothing half set up.
            EXPECT_EQ(OutputInitPart(&ctx.handle, &job), 0);
            EXPECT_NE(ctx->planes[0].bandRing.bufferHandles[0], nullptr);
        }
    }
}

TEST(ContextTest, FourPlanePageSetUp) {
    const QxParm parm = FourPlaneParm();
    OpenContext ctx(parm);
    EXPECT_EQ(State(ctx.handle), 3);
    EXPECT_EQ(ctx->planeMode, 5);
    EXPECT_EQ(ctx->outputPlanes, 4);
    EXPECT_EQ(ctx->baseColourPlane, 3);
    EXPECT_EQ(ctx->bandHeight, 8);
    EXPECT_EQ(ctx->buffersPerBand, 1);
    EXPECT_EQ(ctx->bandRingLength, 1);
    // There are seven plane slots, but plane mode 5 uses only the first four; the others must hold
    // neither a band buffer nor a spare one.
    for (int p = 0; p < 7; ++p) {
        const bool used = p < 4;
        const QxPlaneRecord &plane = ctx->planes[p];
        EXPECT_EQ(plane.bandRing.bufferHandles[0] != nullptr, used) << p;
        EXPECT_EQ(ctx->spareBands[p].bufferHandles[0] != nullptr, used) << p;
        if (!used) continue;
        EXPECT_EQ(plane.pixelShift, 2);
        EXPECT_EQ(plane.bandRing.bufferSize, QX_BAND_BUFFER_SIZE);
        EXPECT_EQ(ctx->spareBands[p].bufferSize, QX_BAND_BUFFER_SIZE);
        // A fresh band buffer already holds a raster data command whose two length bytes, low byte
        // first, are zero; lines are added behind it.
        EXPECT_EQ(Bytes(plane.bandRing), (ByteVec{0x1B, 0x28, 0x46, 0, 0}));
        EXPECT_EQ(Bytes(ctx->spareBands[p]), (ByteVec{0x1B, 0x28, 0x46, 0, 0}));
        EXPECT_EQ(plane.bandRing.bufferBases[0], nullptr);  // unlocked between calls
        // Line -1 means that no raster was taken yet, so raster 0 still counts as rising.
        EXPECT_EQ(plane.committed.line, -1);
        EXPECT_EQ(plane.committed.blank, 1);
        EXPECT_EQ(plane.current.line, -1);
    }
    EXPECT_EQ(Bytes(ctx->commandChain), (ByteVec{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01}));
}

TEST(ContextTest, BannerLaterPagesTakeTheShortSetUp) {
    const QxParm parm = FourPlaneParm(1);
    OpenContext ctx(parm);
    EXPECT_EQ(State(ctx.handle), 11);
    EXPECT_EQ(ctx->bannerMode, 1);
    // Pretend the first page is over (a form feed and its completion) and set up the next.
    static_cast<QxStatus *>(ctx->statusHandle)->currentStatus = 10;
    // These three values are planted to tell apart what the short set-up resets (the blank bands
    // and the committed line) and what it keeps (the header state).
    ctx->pendingBlankBands = 3;
    ctx->planes[0].committed.line = 5;
    ctx->headerState = 2;
    const int32_t live = VexoTestLiveAllocations();
    EXPECT_EQ(OutputInitPart(&ctx.handle, &parm), 0);
    // The buffers of the first page are reused, so the count must not move.
    EXPECT_EQ(VexoTestLiveAllocations(), live);
    EXPECT_EQ(ctx->pendingBlankBands, 0);
    EXPECT_EQ(ctx->planes[0].committed.line, -1);
    EXPECT_EQ(ctx->headerState, 2);
    // The first page's start command was never sent here, so six bytes instead of twelve show that
    // the chain is restarted, not appended to.
    EXPECT_EQ(Bytes(ctx->commandChain), (ByteVec{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01}));
}

// Fails the n-th allocation of a page set-up, then retries; every failure must leave the context
// exactly as before the call, so that nothing leaks and the retry (or closing) works.
TEST(ContextTest, NoMemoryDuringPageSetUpIsUndone) {
    for (int16_t banner : {0, 1}) {
        const QxParm parm = FourPlaneParm(banner);
        const int32_t baseline = VexoTestLiveAllocations();
        int allowed = 0;
        // The loop has no bound of its own: it ends at the first budget that lets the set-up
        // succeed. Budgets 0 to 7 fail and 8 passes, which is why the counter lives outside the
        // loop.
        for (;; ++allowed) {
            OpenContext ctx(parm, false);
            const int16_t state = State(ctx.handle);
            const int32_t live = VexoTestLiveAllocations();
            VexoTestFailAllocationsAfter(allowed);
            const int result = OutputInitPart(&ctx.handle, &parm);
            VexoTestFailAllocationsAfter(-1);
            if (result == 0) break;
            ASSERT_EQ(result, QXOUT_NO_MEMORY) << allowed;
            EXPECT_EQ(State(ctx.handle), state);
            EXPECT_EQ(VexoTestLiveAllocations(), live) << allowed;
            EXPECT_EQ(ctx->bannerMode, 0);
            EXPECT_EQ(Bytes(ctx->commandChain), ByteVec{});
            // Even budgets retry the set-up on the same context. Odd ones leave the page without a
            // set-up and go on to closing, so both ways out of a failure are checked against the
            // baseline.
            if (allowed % 2 == 0) {
                ASSERT_EQ(OutputInitPart(&ctx.handle, &parm), 0);
                EXPECT_EQ(Bytes(ctx->commandChain), (ByteVec{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01}));
                EXPECT_EQ(State(ctx.handle), state + 1);
            } else {
                EXPECT_EQ(OutputInitTwo(&ctx.handle, &parm, QX_OUTPUT_MODEL), QXOUT_OUT_OF_SEQUENCE);
            }
        }
        EXPECT_EQ(allowed, 8);  // four band buffers and four spare buffers
        EXPECT_EQ(VexoTestLiveAllocations(), baseline);
    }
}

TEST(ContextTest, CloseInTheMiddleOfAPageReleasesEverything) {
    const int32_t live = VexoTestLiveAllocations();
    const QxParm parm = FourPlaneParm();
    void *handle = nullptr;
    ASSERT_EQ(OutputOpen(&handle), QXOUT_OPENED);
    ASSERT_EQ(OutputInitTwo(&handle, &parm, QX_OUTPUT_MODEL), 0);
    ASSERT_EQ(OutputInitPart(&handle, &parm), 0);
    // Closing in state 3, without a flush, must also release the band and spare buffers that the
    // page set-up allocated.
    OutputClose(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}
