// Band control blocks: chains of blocks that each own up to four buffers, with their making,
// locking, unlocking, lookup and release, the spare band blocks of a context, the length field of
// a command header, and the room of a band buffer.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

namespace {

// Manages chains of blocks whose handles and recorded lengths last, while next, bufferBases and
// writePositions are working pointers rebuilt by locking. Callers lock a chain, append at the
// write positions, then unlock, which turns those positions back into lengths. GetNextBCB_GMem
// extends a chain with a block that is ready for writing, and PutChain releases the buffers and
// the added blocks. The exported functions mostly wrap these helpers and differ in which links or
// pointers they clear.
constexpr int kSlots = 4;

uint8_t *BufferOf(QxBCB *block, int slot) { return static_cast<uint8_t *>(block->bufferHandles[slot]); }

void LockBlock(QxBCB *block) {
    // Restored first because AllLockBCB_GMem walks by next, which AllUnlockBCB may have cleared.
    block->next = static_cast<QxBCB *>(block->nextHandle);
    for (int i = 0; i < kSlots; ++i) {
        if (block->bufferHandles[i] == nullptr) continue;
        block->bufferBases[i] = BufferOf(block, i);
        // Writing resumes where it stopped: a recorded length of 40 puts the position 40 bytes
        // past the base.
        block->writePositions[i] = block->bufferBases[i] + block->recordedLengths[i];
    }
}

void UnlockBlock(QxBCB *block) {
    for (int i = 0; i < kSlots; ++i) {
        // A null base means the slot is already unlocked. Skipping it keeps the recorded length,
        // which a second unlock would otherwise replace with 0.
        if (block->bufferHandles[i] == nullptr || block->bufferBases[i] == nullptr) continue;
        block->recordedLengths[i] = static_cast<int32_t>(block->writePositions[i] - block->bufferBases[i]);
        block->bufferBases[i] = nullptr;
        block->writePositions[i] = nullptr;
    }
}

// Disposes of every buffer of a block; `clearWrite` also clears the write positions.
void PutBuffers(QxBCB *block, bool clearWrite) {
    for (int i = 0; i < kSlots; ++i) {
        if (block->bufferHandles[i] == nullptr) continue;
        block->bufferBases[i] = nullptr;
        if (clearWrite) block->writePositions[i] = nullptr;
        QXVSDisposeHNDL(&block->bufferHandles[i]);
    }
}

// The first block belongs to the caller and is only emptied and unlinked; the later ones are
// disposed of along with their buffers.
void PutChain(QxBCB *first, bool clearWrite) {
    if (first == nullptr) return;
    PutBuffers(first, clearWrite);
    // Later blocks are found through their handles, which stay set whatever unlocking did.
    void *handle = first->nextHandle;
    while (handle != nullptr) {
        QxBCB *block = static_cast<QxBCB *>(handle);
        // Read before the block is disposed of, as its memory may not be touched afterwards.
        void *following = block->nextHandle;
        PutBuffers(block, clearWrite);
        QXVSDisposeHNDL(&handle);
        handle = following;
    }
    first->nextHandle = nullptr;
    first->next = nullptr;
}

}  // namespace

bool MakeBuffers(QxBCB *block, int32_t size, int count) {
    block->bufferSize = size;
    // A count above four is cut to the four slots. When an allocation fails, the buffers already
    // made stay in the block for its owner to release.
    for (int i = 0; i < count && i < kSlots; ++i) {
        void *buffer = QXVSNewHNDL(size);
        if (buffer == nullptr) return false;
        block->bufferHandles[i] = buffer;
        block->bufferBases[i] = static_cast<uint8_t *>(buffer);
        block->writePositions[i] = block->bufferBases[i];
        block->recordedLengths[i] = 0;
    }
    return true;
}

// Works on slot 0 of a locked block and returns 0 when need bytes fit. With size 100 and 80 used,
// a need of 50 doubles the buffer to 200; a need of 150 exceeds that and gives 230, provided the
// limit allows it.
int GrowBandBuffer(QxBCB *block, int32_t need) {
    constexpr int32_t kLimit = kCommandHeaderSize + kMaxBandLines;
    const int32_t used = UsedBytes(block);
    if (need <= block->bufferSize - used) return 0;
    // Comparing with the remaining room avoids adding a huge need to used. It also ensures that
    // the cap below cannot cut the size under used + need.
    if (need > kLimit - used) return QXOUT_NOT_SUPPORTED;
    int32_t size = block->bufferSize * 2;
    if (size < used + need) size = used + need;
    if (size > kLimit) size = kLimit;
    void *larger = QXVSNewHNDL(size);
    if (larger == nullptr) return QXOUT_NO_MEMORY;
    // The old buffer is released only after the copy, and a failed allocation returns before this
    // with the block unchanged.
    QXVSCopyData(block->bufferBases[0], larger, used);
    QXVSDisposeHNDL(&block->bufferHandles[0]);
    block->bufferHandles[0] = larger;
    block->bufferBases[0] = static_cast<uint8_t *>(larger);
    block->writePositions[0] = block->bufferBases[0] + used;
    block->bufferSize = size;
    return 0;
}

int AppendLineEnds(QxBCB *block, int32_t count) {
    if (count <= 0) return 0;
    // Room is secured before the write position is read, because growing a buffer moves it.
    const int room = EnsureBandRoom(block, count);
    if (room != 0) return room;
    QXVSSetData(block->writePositions[0], kLineEnd, count);
    block->writePositions[0] += count;
    // The header at the buffer's start must count the same bytes that were just appended.
    AddRasterLength(block->bufferBases[0], count);
    return 0;
}

// The spare blocks beyond the output planes have no buffers (CheckContext), and a spare block is
// never linked to another.
void LockSpares(QxOutputContext *context) {
    for (int p = 0; p < UsedPlanes(context); ++p) {
        QxBCB *spare = &context->spareBands[p];
        assert(spare->nextHandle == nullptr);
        LockChain(spare);
    }
}

void UnlockSpares(QxOutputContext *context) {
    for (int p = 0; p < UsedPlanes(context); ++p) UnlockChain(&context->spareBands[p]);
}

extern "C" {

VEXO_API QxBCB *GetNextBCB_GMem(QxBCB *block, int32_t bufferSize, int16_t bufferCount) {
    if (block == nullptr) return nullptr;
    QxBCB *fresh = static_cast<QxBCB *>(QXVSNewHNDL(static_cast<int32_t>(sizeof(QxBCB))));
    if (fresh == nullptr) return nullptr;
    // Linked before its buffers exist, so PutChain reaches the new block even if making them
    // fails. Pass the last block of a chain, because an existing link is overwritten.
    block->nextHandle = fresh;
    block->next = fresh;
    // On failure the block stays linked with the buffers made so far.
    return MakeBuffers(fresh, bufferSize, bufferCount) ? fresh : nullptr;
}

VEXO_API QxBCB *GetNextBCB(QxBCB *block, int32_t bufferSize, int16_t bufferCount) {
    return GetNextBCB_GMem(block, bufferSize, bufferCount);
}

VEXO_API QxBCB *GetFreeBCB(QxBCB *first) {
    if (first == nullptr) return nullptr;
    QxBCB *block = first;
    for (;;) {
        // Free means locked with nothing written yet. The walk uses next, so the chain has to be
        // locked first; otherwise later blocks may not be seen.
        if (block->bufferHandles[0] != nullptr && block->bufferBases[0] != nullptr &&
            block->bufferBases[0] == block->writePositions[0])
            return block;
        if (block->next == nullptr) break;
        block = block->next;
    }
    return GetNextBCB_GMem(block, QX_COMMAND_BUFFER_SIZE, 1);
}

VEXO_API QxBCB *GetAdrBCB(QxBCB *first, int32_t bandNumber, int16_t ringLength) {
    if (first == nullptr || ringLength <= 0) return first;
    // Band 7 in a ring of 3 is 7 % 3 = 1 step, the second block. A chain shorter than the ring
    // stops at its last block, and a negative band number stays on the first.
    int32_t steps = bandNumber % ringLength;
    QxBCB *block = first;
    while (steps-- > 0 && block->next != nullptr) block = block->next;
    return block;
}

VEXO_API void AllLockBCB_GMem(QxBCB *first) {
    for (QxBCB *block = first; block != nullptr; block = block->next) LockBlock(block);
}

VEXO_API void AllLockBCB(QxBCB *first) { AllLockBCB_GMem(first); }

VEXO_API void AllUnlockBCB_GMem(QxBCB *first) {
    // Leaves next set, so the chain can still be walked after unlocking, unlike after
    // AllUnlockBCB.
    for (QxBCB *block = first; block != nullptr; block = block->next) UnlockBlock(block);
}

VEXO_API void AllUnlockBCB(QxBCB *first) {
    if (first == nullptr || first->bufferHandles[0] == nullptr) return;
    QxBCB *block = first;
    while (block != nullptr) {
        // A later block without a first buffer ends the walk and keeps its own pointers, though
        // the link leading to it is already cleared.
        if (block != first && block->bufferHandles[0] == nullptr) break;
        UnlockBlock(block);
        // Saved before the link is cleared; nextHandle stays, so locking can restore the chain.
        QxBCB *following = block->next;
        block->next = nullptr;
        block = following;
    }
}

VEXO_API void AllPutBCB_GMem(QxBCB *first) { PutChain(first, true); }

VEXO_API void AllPutBCB(QxBCB *first) { PutChain(first, false); }

VEXO_API void lockTempBuf(QxOutputContext *context) {
    if (context == nullptr) return;
    for (QxBCB &spare : context->spareBands) {
        LockBlock(&spare);
        // LockBlock sets next from the handle, but each spare is used on its own.
        spare.next = nullptr;
    }
}

VEXO_API void freeTempBuf(QxOutputContext *context, int16_t release) {
    if (context == nullptr) return;
    for (QxBCB &spare : context->spareBands) {
        // Unlocking first records the lengths that the next lock needs if the buffers are kept.
        // Any release value other than kKeepBuffers disposes of them.
        UnlockBlock(&spare);
        if (release != kKeepBuffers) PutBuffers(&spare, true);
    }
}

VEXO_API void addlength(int count, uint8_t *header) {
    if (header == nullptr) return;
    AddRasterLength(header, count);
}

}  // extern "C"
