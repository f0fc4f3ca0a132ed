// Page end: flushing a cut-sheet page (or ending a roll job) and feeding a page on banner paper.
// Both complete the band being assembled and list it; their completion is in completion.cpp.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"

extern "C" {

VEXO_API int OutputFlush(void **context, void **outputList) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    const ContextCheck check(c);
    if (CheckSequence(&c->statusHandle, QX_OP_FLUSH) < 0) return QXOUT_OUT_OF_SEQUENCE;
    LockCallState(c);
    CallSnapshot snapshot;
    TakeSnapshot(c, snapshot);
    c->lastOutputType = kFlushed;
    int result = 0;
    // On banner paper every page was listed by its form feed: the flush only ends the roll.
    if (c->bannerMode != kBannerPaper) {
        result = CompleteOpenBands(c, Fill::kCounted);
        if (result == 0) result = ListBands(c, BandLimit(c, INT32_MAX));
    }
    return FinishOutputCall(c, result, snapshot, QX_OP_FLUSH, outputList);
}

VEXO_API int OutputFormFeed(void **context, void **outputList, int32_t position) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    const ContextCheck check(c);
    if (CheckSequence(&c->statusHandle, QX_OP_FORM_FEED) < 0) return QXOUT_OUT_OF_SEQUENCE;
    if (c->bannerMode != kBannerPaper) return QXOUT_NOT_SUPPORTED;
    LockCallState(c);
    CallSnapshot snapshot;
    TakeSnapshot(c, snapshot);
    int result = 0;
    if (c->headerState != kHeaderListed) {
        // No raster of the roll has been listed yet: the page start that the first page's set-up
        // wrote is still waiting in the first command buffer, and goes out with this header.
        makeHeaderCommand(c, &c->commandChain);
        if (!AddItem(c, c->commandChain.bufferBases[0], UsedBytes(&c->commandChain))) result = QXOUT_NO_MEMORY;
    } else {
        CommandWriter writer = StartCommands(c);
        uint8_t header[kPageHeaderSize];
        PageHeaderBytes(c->bandHeight, header);
        WriteCommand(writer, header, kPageHeaderSize);
        if (!FinishCommands(writer)) result = QXOUT_NO_MEMORY;
    }
    c->lastOutputType = kFormFed;
    c->formFeedPosition = position;
    if (result == 0) result = CompleteOpenBands(c, Fill::kUncounted);
    // The band being assembled is listed whatever the position says: its rasters were delivered
    // and the next page starts afresh at band 0.
    if (result == 0) result = ListBands(c, BandLimit(c, INT32_MAX));
    return FinishOutputCall(c, result, snapshot, QX_OP_FORM_FEED, outputList);
}

}  // extern "C"
