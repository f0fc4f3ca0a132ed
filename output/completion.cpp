// The host's acknowledgement after every output call that listed: it advances the context past
// what was sent, acting on what that call did, and cuts the command chain back.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

namespace {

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

VEXO_API int OutputComplete(void **context) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    const ContextCheck check(c);
    if (CheckSequence(&c->statusHandle, QX_OP_COMPLETE) < 0) return QXOUT_OUT_OF_SEQUENCE;
    // The calls that listed left every block unlocked. A line of the band being assembled (the most
    // common call by far) only has its states committed and the command chain cut back, which
    // work on the unlocked blocks as they are; the other kinds lock the band buffers they move.
    const bool sameBand = c->lastOutputType == kSameBand || c->lastOutputType == kFirstBandLater ||
                          c->lastOutputType == kNothingOutput;
    assert(c->commandChain.bufferBases[0] == nullptr);
    if (!sameBand) {
        LockChain(&c->commandChain);
        for (int p = 0; p < UsedPlanes(c); ++p) LockChain(&c->planes[p].bandRing);
    }
    switch (c->lastOutputType) {
        case kSameBand:
        case kFirstBandLater:
            for (int p = 0; p < UsedPlanes(c); ++p) c->planes[p].committed = c->planes[p].current;
            break;
        case kNewBand:
            CompleteNewBand(c);
            break;
        case kFlushed:
            ReleasePageBuffers(c);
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
    const int result = AdvanceSequence(&c->statusHandle, QX_OP_COMPLETE) < 0 ? QXOUT_OUT_OF_SEQUENCE : 0;
    if (!sameBand) {
        for (int p = 0; p < UsedPlanes(c); ++p) UnlockChain(&c->planes[p].bandRing);
        UnlockChain(&c->commandChain);
    }
    return result;
}

}  // extern "C"
