// Opening, initialising, page set-up and closing of an output context.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

namespace {

// Page-start raster state: no raster yet, blank.
QxRasterState PageStartState() {
    QxRasterState state{};
    state.line = kNoLine;
    state.blank = kLineBlank;
    return state;
}

// Pixel shift of a plane of the given depth, or 0 for a depth the library cannot print.
int16_t PixelShiftFor(int depth) {
    switch (depth) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 1;
        default: return 0;
    }
}

void ReleaseContext(QxOutputContext *context) {
    CloseStatus(&context->statusHandle);
    ReleasePageBuffers(context);
    AllPutBCB_GMem(&context->commandChain);
    QXVSDisposeHNDL(&context->itemArrayHandle);
    QXVSDisposeHNDL(&context->outputListHandle);
}

// Makes the buffers of a plane's first band block or of its spare block, with no next block.
bool MakeBandBuffer(QxBCB *block, int16_t buffers) {
    block->nextHandle = nullptr;
    block->next = nullptr;
    return MakeBuffers(block, QX_BAND_BUFFER_SIZE, buffers);
}

void WriteEmptyHeaders(QxBCB *first) {
    for (QxBCB *block = first; block != nullptr; block = block->next)
        if (block->bufferBases[0] != nullptr) ResetRasterBuffer(block);
}

// Makes every output plane's band ring and spare block, each buffer starting with an empty raster
// data header. False when memory ran out.
bool MakePageBuffers(QxOutputContext *context) {
    for (int p = 0; p < context->outputPlanes; ++p) {
        QxPlaneRecord &plane = context->planes[p];
        if (!MakeBandBuffer(&plane.bandRing, context->buffersPerBand)) return false;
        QxBCB *last = &plane.bandRing;
        for (int n = 1; n < context->bandRingLength; ++n) {
            last = GetNextBCB_GMem(last, QX_BAND_BUFFER_SIZE, context->buffersPerBand);
            if (last == nullptr) return false;
        }
        WriteEmptyHeaders(&plane.bandRing);
        plane.committed = PageStartState();
        plane.current = plane.committed;
    }
    for (int p = 0; p < context->outputPlanes; ++p) {
        QxBCB *spare = &context->spareBands[p];
        if (!MakeBandBuffer(spare, context->buffersPerBand)) return false;
        WriteEmptyHeaders(spare);
    }
    return true;
}

// Reads the page's print mode into the context. 0, or -148 when it cannot be printed.
int SetPrintMode(QxOutputContext *context, const QxParm *parm) {
    context->headIndex = static_cast<int16_t>(getPrintHead(parm));
    context->planeMode = static_cast<int16_t>(getPlaneMode(parm->printQuality, parm->mediaType, parm->setting21,
                                                           parm->setting35, parm->setting38, parm->setting22,
                                                           context->headIndex));
    if (context->planeMode == 0) return QXOUT_NOT_SUPPORTED;
    context->inputPlanes = static_cast<int16_t>(getInPlaneNum(context->planeMode));
    context->outputPlanes = static_cast<int16_t>(getOutPlaneNum(context->planeMode));
    context->baseColourPlane = static_cast<int16_t>(getBaseClrPos(context->planeMode));
    for (int p = 0; p < context->outputPlanes; ++p) {
        const int depth = GetBitDepth(parm->printQuality, parm->mediaType, parm->setting22, parm->setting21,
                                      static_cast<int16_t>(p), parm->setting35, parm->setting38, context);
        const int16_t shift = PixelShiftFor(depth);
        if (shift == 0) return QXOUT_NOT_SUPPORTED;
        context->planes[p].pixelShift = shift;
    }
    return 0;
}

// Full page set-up of the first (or only) page of a sheet: print mode, ESC ( b, band buffers.
int SetUpPage(QxOutputContext *context, const QxParm *parm) {
    // The paper was chosen when the job was initialised. A page record cannot move a cut-sheet job
    // to the roll's page handling: its flush would send nothing and its next page would take the
    // short set-up without the buffers that flush released.
    const QxStatus *status = static_cast<const QxStatus *>(context->statusHandle);
    const bool banner = parm->bannerFlag == kBannerPaper && status->bannerMode == kBannerPaper;
    context->bannerMode = banner ? kBannerPaper : kCutSheets;
    const int mode = SetPrintMode(context, parm);
    if (mode != 0) return mode;
    setCmd_ESC_b(context);
    context->bandRingLength = 1;
    for (int p = 0; p < context->outputPlanes; ++p) {
        context->fillCounters[p] = 0;
        context->bandBlankFlags[p] = 0;
    }
    for (int p = 0; p < context->outputPlanes; ++p)
        context->planes[p].dotExpansionMode = static_cast<int16_t>(
            IsTglType(parm->printQuality, parm->mediaType, parm->setting22, parm->setting21, static_cast<int16_t>(p),
                      parm->setting35, context));
    setMaxRaster(context, parm);
    if (!MakePageBuffers(context)) return QXOUT_NO_MEMORY;
    freeTempBuf(context, kKeepBuffers);
    for (QxPlaneRecord &plane : context->planes) AllUnlockBCB_GMem(&plane.bandRing);
    context->lastOutputType = kSameBand;
    context->headerState = kHeaderPending;
    context->lastColourSelection = kNoSelection;
    context->pendingBlankBands = 0;
    return 0;
}

}  // namespace

void ReleasePageBuffers(QxOutputContext *context) {
    for (QxPlaneRecord &plane : context->planes) AllPutBCB_GMem(&plane.bandRing);
    freeTempBuf(context, kReleaseBuffers);
}

extern "C" {

VEXO_API int OutputOpen(void **context) {
    if (context == nullptr) return QXOUT_OPEN_FAILED;
    *context = nullptr;
    QxOutputContext *c = static_cast<QxOutputContext *>(QXVSNewHNDL(static_cast<int32_t>(sizeof(QxOutputContext))));
    if (c == nullptr) return QXOUT_OPEN_FAILED;
    c->outputListHandle = QXVSNewHNDL(static_cast<int32_t>(sizeof(OutputListBlock)));
    c->itemArrayHandle = QXVSNewHNDL(static_cast<int32_t>(sizeof(QxOutputItem) * QX_ITEM_ROOM));
    const bool statusMade = c->outputListHandle && c->itemArrayHandle &&
                            MakeBuffers(&c->commandChain, QX_COMMAND_BUFFER_SIZE, 1) &&
                            OpenStatus(&c->statusHandle) == 0;
    if (!statusMade) {
        ReleaseContext(c);
        void *handle = c;
        QXVSDisposeHNDL(&handle);
        return QXOUT_OPEN_FAILED;
    }
    OutputListBlock *block = static_cast<OutputListBlock *>(c->outputListHandle);
    block->list.itemArrayHandle = c->itemArrayHandle;
    block->list.items = static_cast<QxOutputItem *>(c->itemArrayHandle);
    block->itemRoom = QX_ITEM_ROOM;
    CheckContext(c);
    *context = c;
    return QXOUT_OPENED;
}

VEXO_API int OutputInit(void) { return QXOUT_BAD_ARGUMENT; }

VEXO_API int OutputInitTwo(void **context, const QxParm *parm, int16_t modelNumber) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return 0;
    const ContextCheck check(c);
    if (ConvCut2BannerStatus(&c->statusHandle, parm) < 0 || CheckSequence(&c->statusHandle, QX_OP_INIT) < 0)
        return QXOUT_OUT_OF_SEQUENCE;
    if (modelNumber != QX_OUTPUT_MODEL) return QXOUT_BAD_ARGUMENT;
    ReleasePageBuffers(c);
    c->bannerMode = kCutSheets;
    if (AdvanceSequence(&c->statusHandle, QX_OP_INIT) < 0) return QXOUT_OUT_OF_SEQUENCE;
    return 0;
}

VEXO_API int OutputInitPart(void **context, const QxParm *parm) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return 0;
    const ContextCheck check(c);
    if (CheckSequence(&c->statusHandle, QX_OP_PAGE_SETUP) < 0) return QXOUT_OUT_OF_SEQUENCE;
    if (parm == nullptr) return QXOUT_BAD_ARGUMENT;
    if (c->bannerMode == kBannerPaper) {
        // A later page on the roll keeps the first page's mode, buffers and header state.
        for (QxPlaneRecord &plane : c->planes) {
            plane.committed = PageStartState();
            plane.current = plane.committed;
        }
        c->pendingBlankBands = 0;
    } else {
        // A failed set-up is undone completely, so that the page can be set up again (or the
        // context closed) as if it had never been tried.
        AllLockBCB_GMem(&c->commandChain);
        const int32_t commandBytes = UsedBytes(&c->commandChain);
        AllUnlockBCB_GMem(&c->commandChain);
        const int result = SetUpPage(c, parm);
        if (result != 0) {
            ReleasePageBuffers(c);
            c->commandChain.recordedLengths[0] = commandBytes;
            c->bannerMode = kCutSheets;
            return result;
        }
    }
    if (AdvanceSequence(&c->statusHandle, QX_OP_PAGE_SETUP) < 0) return QXOUT_OUT_OF_SEQUENCE;
    return 0;
}

VEXO_API void OutputClose(void **context) {
    QxOutputContext *c = ContextOf(context);
    if (c != nullptr) CheckContext(c);
    if (c != nullptr) ReleaseContext(c);
    if (context != nullptr) QXVSDisposeHNDL(context);
}

}  // extern "C"
