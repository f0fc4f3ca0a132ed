// Locking of what an output call works on, and the snapshot that lets a failing call leave the
// context as it found it.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"

// Brackets one output call: the context's output list and buffers are locked, its counters and
// buffer fill levels are copied, and at the end the call is either accepted or wound back.
// LockCallState must come before TakeSnapshot, which measures the command chain and band buffers
// through their locked base pointers. FinishOutputCall then closes the call, restoring the
// snapshot on a failing result and unlocking last. In builds without NDEBUG, CheckContext asserts
// the rules that the context keeps between calls.
void LockCallState(QxOutputContext *context) {
    QxOutputList *list = static_cast<QxOutputList *>(context->outputListHandle);
    context->outputList = list;
    list->itemArrayHandle = context->itemArrayHandle;
    list->items = static_cast<QxOutputItem *>(context->itemArrayHandle);
    list->itemCount = 0;
    LockChain(&context->commandChain);
    for (int p = 0; p < UsedPlanes(context); ++p) LockChain(&context->planes[p].bandRing);
}

void UnlockCallState(QxOutputContext *context) {
    for (int p = 0; p < UsedPlanes(context); ++p) UnlockChain(&context->planes[p].bandRing);
    UnlockChain(&context->commandChain);
    // A null outputList marks that no call is working on the context, which CheckContext asserts.
    // The list itself keeps its items pointer.
    context->outputList = nullptr;
}

// Band buffers are measured by their bytes in use; the length in their header follows from the
// bytes, since every appended line adds its size to it. An output call works on the output planes
// alone, and the plane records beyond them have no buffers (CheckContext): only the output planes
// are kept.
void TakeSnapshot(const QxOutputContext *context, CallSnapshot &s) {
    // Zero stands for a missing buffer here. RestoreSnapshot tests the base pointer again, so that
    // zero is not applied to a write position.
    s.commandBytes = context->commandChain.bufferBases[0] ? UsedBytes(&context->commandChain) : 0;
    for (int p = 0; p < UsedPlanes(context); ++p) {
        const QxBCB &band = context->planes[p].bandRing;
        s.bandBytes[p] = band.bufferBases[0] ? UsedBytes(&band) : 0;
        // LockCallState leaves the spare blocks unlocked, so their fill level is read from the
        // recorded length instead of a write position.
        s.spareBytes[p] = context->spareBands[p].recordedLengths[0];
        s.committed[p] = context->planes[p].committed;
        s.current[p] = context->planes[p].current;
        s.fillCounters[p] = context->fillCounters[p];
        s.bandBlankFlags[p] = context->bandBlankFlags[p];
    }
    s.lastOutputType = context->lastOutputType;
    s.pendingBlankBands = context->pendingBlankBands;
    s.headerState = context->headerState;
    s.lastColourSelection = context->lastColourSelection;
    s.ditherSeed = context->ditherSeed;
}

// Must run while the call state is still locked, because it uses the buffer base pointers and
// context->outputList, which UnlockCallState sets to null.
void RestoreSnapshot(QxOutputContext *context, const CallSnapshot &s) {
    QxBCB &chain = context->commandChain;
    // Moving the write position back drops what the call appended; the bytes beyond it stay in
    // memory but no longer count.
    if (chain.bufferBases[0]) chain.writePositions[0] = chain.bufferBases[0] + s.commandBytes;
    // Later command blocks hold only what this call wrote: the last completion emptied them.
    for (QxBCB *block = chain.next; block != nullptr; block = block->next)
        if (block->bufferBases[0]) block->writePositions[0] = block->bufferBases[0];
    for (int p = 0; p < UsedPlanes(context); ++p) {
        QxBCB &band = context->planes[p].bandRing;
        if (band.bufferBases[0]) {
            band.writePositions[0] = band.bufferBases[0] + s.bandBytes[p];
            // The length in the raster header leaves out the header itself: a band restored to
            // kCommandHeaderSize + 100 bytes gets length 100. Without this the header would still
            // count the dropped lines.
            SetRasterLength(band.bufferBases[0], s.bandBytes[p] - kCommandHeaderSize);
        }
        QxBCB &spare = context->spareBands[p];
        if (spare.bufferHandles[0]) {
            spare.recordedLengths[0] = s.spareBytes[p];
            SetRasterLength(static_cast<uint8_t *>(spare.bufferHandles[0]), s.spareBytes[p] - kCommandHeaderSize);
        }
        context->planes[p].committed = s.committed[p];
        context->planes[p].current = s.current[p];
        context->fillCounters[p] = s.fillCounters[p];
        context->bandBlankFlags[p] = s.bandBlankFlags[p];
    }
    context->lastOutputType = s.lastOutputType;
    context->pendingBlankBands = s.pendingBlankBands;
    context->headerState = s.headerState;
    context->lastColourSelection = s.lastColourSelection;
    context->ditherSeed = s.ditherSeed;
    // Empties the list, so a failed call leaves no items in it.
    context->outputList->itemCount = 0;
}

int FinishOutputCall(QxOutputContext *c, int result, const CallSnapshot &snapshot, int16_t operation,
                     void **outputList) {
    if (result == 0) {
        if (outputList != nullptr) *outputList = c->outputListHandle;
        // The state moves only after success. On cut paper, operation 4 takes state 3 to 4; had
        // the raster failed, the state would still be 3 and the operation could be called again.
        if (AdvanceSequence(&c->statusHandle, operation) < 0) result = QXOUT_OUT_OF_SEQUENCE;
    } else {
        RestoreSnapshot(c, snapshot);
    }
    UnlockCallState(c);
    return result;
}

#ifndef NDEBUG
namespace {

// Bytes a buffer slot holds: from its write position while locked, else its recorded length.
int32_t HeldBytes(const QxBCB &block, int slot) {
    if (block.bufferBases[slot] != nullptr) {
        assert(block.writePositions[slot] >= block.bufferBases[slot]);
        return static_cast<int32_t>(block.writePositions[slot] - block.bufferBases[slot]);
    }
    return block.recordedLengths[slot];
}

// Buffer slots fill from 0 without gaps: if slot 2 is empty, slot 3 must be empty too. The walk
// follows nextHandle, whereas RestoreSnapshot follows next on a locked chain.
void CheckChain(const QxBCB *first) {
    for (const QxBCB *block = first; block != nullptr; block = static_cast<const QxBCB *>(block->nextHandle))
        for (int slot = 0; slot < 4; ++slot) {
            if (block->bufferHandles[slot] == nullptr) {
                for (int later = slot + 1; later < 4; ++later) assert(block->bufferHandles[later] == nullptr);
                break;
            }
            const int32_t held = HeldBytes(*block, slot);
            assert(held >= 0 && held <= block->bufferSize);
            (void)held;
        }
}

// A raster buffer is never shorter than its header, and the header's length must match the bytes
// held: kCommandHeaderSize + 40 bytes need a length of 40.
void CheckRasterBuffer(const QxBCB &block) {
    if (block.bufferHandles[0] == nullptr) return;
    const int32_t held = HeldBytes(block, 0);
    assert(held >= kCommandHeaderSize);
    assert(RasterLength(static_cast<const uint8_t *>(block.bufferHandles[0])) == held - kCommandHeaderSize);
    (void)held;
}

}  // namespace

// Call it only between output calls, since a locked context fails the first assertion.
void CheckContext(const QxOutputContext *c) {
    assert(c->outputList == nullptr);
    // LockCallState casts the same handle to QxOutputList, so the list has to stay at the very
    // start of OutputListBlock.
    const OutputListBlock *list = static_cast<const OutputListBlock *>(c->outputListHandle);
    assert(list->list.itemArrayHandle == c->itemArrayHandle);
    assert(list->list.items == c->itemArrayHandle);
    assert(list->list.itemCount >= 0 && list->list.itemCount <= list->itemRoom);
    // With zero output planes no base plane index could pass the range test, so it is skipped.
    if (c->outputPlanes != 0) {
        assert(c->baseColourPlane >= 0 && c->baseColourPlane < c->outputPlanes);
        assert(InputPlanes(c) <= UsedPlanes(c));
    }
    CheckChain(&c->commandChain);
    for (int p = 0; p < QX_MAX_PLANES; ++p) {
        CheckChain(&c->planes[p].bandRing);
        CheckChain(&c->spareBands[p]);
    }
    for (int p = UsedPlanes(c); p < QX_MAX_PLANES; ++p) {
        assert(c->planes[p].bandRing.bufferHandles[0] == nullptr && c->planes[p].bandRing.nextHandle == nullptr);
        assert(c->spareBands[p].bufferHandles[0] == nullptr);
    }
    for (int p = 0; p < UsedPlanes(c); ++p) {
        CheckRasterBuffer(c->planes[p].bandRing);
        CheckRasterBuffer(c->spareBands[p]);
        // Committed numbers may trail the current ones while a band waits for completion, but
        // never lead them.
        assert(c->planes[p].committed.bandNumber <= c->planes[p].current.bandNumber);
    }
    assert(c->pendingBlankBands >= 0);
    assert(c->headerState == kHeaderPending || c->headerState == kHeaderListed);
    assert(c->lastColourSelection >= kNoSelection && c->lastColourSelection <= kAllPlanes);
}
#endif
