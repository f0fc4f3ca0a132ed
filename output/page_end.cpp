// Page end and completion: flushing a cut-sheet page (or ending a roll job), feeding a page on
// banner paper, and the host's acknowledgement that advances the context past what was sent.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

namespace {

QxOutputContext *ContextOf(void **context) {
    if (context == nullptr) return nullptr;
    return static_cast<QxOutputContext *>(*context);
}

QxBCB *CommittedBlock(QxOutputContext *context, int plane) {
    QxPlaneRecord &p = context->planes[plane];
    return GetAdrBCB(&p.bandRing, p.committed.bandNumber, context->bandRingLength);
}

// Completes every plane's band being assembled with blank lines; counts them when asked.
int CompleteOpenBands(QxOutputContext *context, bool countFill) {
    for (int p = 0; p < UsedPlanes(context); ++p) {
        QxPlaneRecord &plane = context->planes[p];
        QxBCB *block = CommittedBlock(context, p);
        if (block->bufferBases[0] == nullptr) continue;
        const int32_t fill = context->bandHeight - 1 - plane.committed.line;
        const int result = AppendBlankLines(block, fill);
        if (result != 0) return result;
        plane.committed.line = static_cast<int16_t>(context->bandHeight - 1);
        if (!countFill) continue;
        context->fillCounters[p] += fill > 0 ? fill : 0;
        // A plane that got no line in this band is dropped from it.
        if (context->fillCounters[p] == context->bandHeight) context->bandBlankFlags[p] = 1;
        context->fillCounters[p] = 0;
    }
    return 0;
}

// Emits the bands from the base plane's committed band up to (not including) `limit`.
int EmitBands(QxOutputContext *context, int32_t limit) {
    QxPlaneRecord &base = context->planes[context->baseColourPlane];
    while (base.committed.bandNumber < limit) {
        const int result = OutDataSet(context);
        if (result != 0) return result;
        for (int p = 0; p < UsedPlanes(context); ++p) ++context->planes[p].committed.bandNumber;
    }
    return 0;
}

void ResetBandBuffers(QxOutputContext *context, int plane, int32_t band) {
    QxBCB *block = GetAdrBCB(&context->planes[plane].bandRing, band, context->bandRingLength);
    if (block->bufferBases[0] != nullptr) ResetRasterBuffer(block);
}

// A raster opened a new band: the emitted band is emptied and the lines written into the spare
// blocks become the new band's contents (by exchanging the buffers, which holds the same bytes).
void CompleteNewBand(QxOutputContext *context) {
    lockTempBuf(context);
    const int planes = UsedPlanes(context);
    QxPlaneRecord &base = context->planes[context->baseColourPlane];
    const int32_t first = base.committed.bandNumber;
    int32_t limit = first + context->bandRingLength;
    if (base.current.bandNumber < limit) limit = base.current.bandNumber;
    for (int32_t n = first; n < limit; ++n)
        for (int p = 0; p < planes; ++p) {
            QxPlaneRecord &plane = context->planes[p];
            ResetBandBuffers(context, p, plane.committed.bandNumber + (p != context->baseColourPlane ? 1 : 0));
            ++plane.committed.bandNumber;
        }
    for (int p = 0; p < planes; ++p) {
        QxPlaneRecord &plane = context->planes[p];
        QxBCB *band = GetAdrBCB(&plane.bandRing, plane.current.bandNumber, context->bandRingLength);
        QxBCB *spare = &context->spareBands[p];
        if (band->bufferBases[0] != nullptr && spare->bufferBases[0] != nullptr) {
            void *handle = band->bufferHandles[0];
            uint8_t *bandBase = band->bufferBases[0];
            const int32_t bandSize = band->bufferSize;
            band->bufferHandles[0] = spare->bufferHandles[0];
            band->bufferBases[0] = spare->bufferBases[0];
            band->writePositions[0] = spare->writePositions[0];
            band->bufferSize = spare->bufferSize;
            spare->bufferHandles[0] = handle;
            spare->bufferBases[0] = bandBase;
            spare->bufferSize = bandSize;
            ResetRasterBuffer(spare);
        }
        plane.committed = plane.current;
    }
    freeTempBuf(context, 0);
}

// A form feed has emitted the page's open band. Every plane's band buffer is emptied, so that
// the next page on the roll starts its band 0 in an empty buffer and nothing is sent twice.
void CompleteFormFeed(QxOutputContext *context) {
    for (int p = 0; p < UsedPlanes(context); ++p)
        for (QxBCB *block = &context->planes[p].bandRing; block != nullptr; block = block->next)
            if (block->bufferBases[0] != nullptr) ResetRasterBuffer(block);
}

// Cuts the command chain back to its first buffer, empty.
void CutBackCommands(QxOutputContext *context) {
    QxBCB &chain = context->commandChain;
    void *handle = chain.nextHandle;
    while (handle != nullptr) {
        QxBCB *block = static_cast<QxBCB *>(handle);
        void *following = block->nextHandle;
        block->nextHandle = nullptr;
        block->next = nullptr;
        AllPutBCB_GMem(block);
        QXVSDisposeHNDL(&handle);
        handle = following;
    }
    chain.nextHandle = nullptr;
    chain.next = nullptr;
    if (chain.bufferBases[0] != nullptr) chain.writePositions[0] = chain.bufferBases[0];
    chain.recordedLengths[0] = 0;
}

}  // namespace

extern "C" {

VEXO_API int OutputFlush(void **context, void **outputList) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    if (CheckPrevStatus(&c->statusHandle, QX_OP_FLUSH) < 0) return QXOUT_OUT_OF_SEQUENCE;
    LockCallState(c);
    CallSnapshot snapshot;
    TakeSnapshot(c, snapshot);
    c->lastOutputType = kFlushed;
    int result = 0;
    // On banner paper every page was emitted by its form feed: the flush only ends the roll.
    if (c->bannerMode != 1) {
        result = CompleteOpenBands(c, true);
        if (result == 0)
            result = EmitBands(c, c->planes[c->baseColourPlane].committed.bandNumber + c->bandRingLength);
    }
    return FinishOutputCall(c, result, snapshot, QX_OP_FLUSH, outputList);
}

VEXO_API int OutputFormFeed(void **context, void **outputList, int32_t position) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    if (CheckPrevStatus(&c->statusHandle, QX_OP_FORM_FEED) < 0) return QXOUT_OUT_OF_SEQUENCE;
    if (c->bannerMode != 1) return QXOUT_NOT_SUPPORTED;
    LockCallState(c);
    CallSnapshot snapshot;
    TakeSnapshot(c, snapshot);
    CommandWriter writer = StartCommands(c);
    uint8_t header[kPageHeaderSize];
    PageHeaderBytes(c->bandHeight, header);
    WriteCommand(writer, header, kPageHeaderSize);
    int result = FinishCommands(writer) ? 0 : QXOUT_NO_MEMORY;
    c->lastOutputType = kFormFed;
    c->formFeedPosition = position;
    if (result == 0) result = CompleteOpenBands(c, false);
    if (result == 0) {
        // The band being assembled is emitted whatever the position says: its rasters were
        // delivered and the next page starts afresh at band 0.
        const int planes = UsedPlanes(c);
        int32_t firstBands[QX_MAX_PLANES];
        for (int p = 0; p < planes; ++p) firstBands[p] = c->planes[p].committed.bandNumber;
        result = EmitBands(c, c->planes[c->baseColourPlane].committed.bandNumber + c->bandRingLength);
        for (int p = 0; p < planes; ++p) c->planes[p].committed.bandNumber = firstBands[p];
    }
    return FinishOutputCall(c, result, snapshot, QX_OP_FORM_FEED, outputList);
}

VEXO_API int OutputComplete(void **context) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    if (CheckPrevStatus(&c->statusHandle, QX_OP_COMPLETE) < 0) return QXOUT_OUT_OF_SEQUENCE;
    AllLockBCB_GMem(&c->commandChain);
    for (int p = 0; p < UsedPlanes(c); ++p) AllLockBCB_GMem(&c->planes[p].bandRing);
    switch (c->lastOutputType) {
        case kSameBand:
        case kFirstBandLater:
            for (int p = 0; p < UsedPlanes(c); ++p) c->planes[p].committed = c->planes[p].current;
            break;
        case kNewBand:
            CompleteNewBand(c);
            break;
        case kFlushed:
            for (QxPlaneRecord &plane : c->planes) AllPutBCB_GMem(&plane.bandRing);
            freeTempBuf(c, 1);
            break;
        case kFormFed:
            CompleteFormFeed(c);
            break;
        default:
            break;
    }
    // A call that listed nothing sent nothing: the command chain may still hold the page start
    // that the page's first raster call must list.
    if (c->lastOutputType != kNothingOutput) CutBackCommands(c);
    const int result = SetCurrentStatus(&c->statusHandle, QX_OP_COMPLETE) < 0 ? QXOUT_OUT_OF_SEQUENCE : 0;
    for (int p = 0; p < UsedPlanes(c); ++p) AllUnlockBCB_GMem(&c->planes[p].bandRing);
    AllUnlockBCB_GMem(&c->commandChain);
    return result;
}

}  // extern "C"
