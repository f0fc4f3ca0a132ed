// Band control block chains: making, finding, locking, unlocking and releasing them.
#include <gtest/gtest.h>

#include "tests/output/output_fixture.h"
#include "vexo/qxvs.h"

using namespace outtest;

namespace {

// A first block with one buffer of `size` bytes, locked, as the library makes them.
QxBCB FirstBlock(int32_t size) {
    // Starting from zero leaves the other slots and the links null. The buffer is allocated apart
    // from the block, so its pointers stay valid when the block is returned by value; the test
    // that receives it has to release the buffer.
    QxBCB b{};
    b.bufferSize = size;
    b.bufferHandles[0] = QXVSNewHNDL(size);
    AllLockBCB_GMem(&b);
    return b;
}

}  // namespace

TEST(BandBlocksTest, NextBlockWithNoOrSeveralBuffers) {
    const int32_t live = VexoTestLiveAllocations();
    QxBCB first = FirstBlock(64);
    // A count of 0 still makes and links a block, through both the pointer and the handle, but
    // gives it no buffers.
    QxBCB *none = GetNextBCB_GMem(&first, 64, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(first.next, none);
    EXPECT_EQ(first.nextHandle, none);
    for (void *h : none->bufferHandles) EXPECT_EQ(h, nullptr);
    QxBCB *many = GetNextBCB(none, 32, 9);  // more than four asked for: four made
    ASSERT_NE(many, nullptr);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(many->bufferHandles[i], nullptr);
        EXPECT_EQ(many->bufferBases[i], many->writePositions[i]);
    }
    EXPECT_EQ(many->bufferSize, 32);
    // Releasing from the head frees the blocks chained behind it. The head itself is a local of
    // the test, so it is only emptied, and its null slots and links make it an unused block again.
    AllPutBCB_GMem(&first);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first.bufferHandles[i], nullptr);
        EXPECT_EQ(first.bufferBases[i], nullptr);
        EXPECT_EQ(first.writePositions[i], nullptr);
    }
    EXPECT_EQ(first.next, nullptr);
    EXPECT_EQ(first.nextHandle, nullptr);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}

TEST(BandBlocksTest, FailedBufferLeavesTheBlockLinkedAndReleasable) {
    const int32_t live = VexoTestLiveAllocations();
    QxBCB first = FirstBlock(64);
    // Two allocations succeed: the new block, then its buffer 0. The third, for buffer 1, fails.
    VexoTestFailAllocationsAfter(2);  // the block and one of its buffers
    EXPECT_EQ(GetNextBCB_GMem(&first, 64, 3), nullptr);
    VexoTestFailAllocationsAfter(-1);
    // A null result does not mean that nothing was added: the half-made block hangs on the chain,
    // and releasing from the head is what frees it and its one buffer.
    ASSERT_NE(first.next, nullptr);
    EXPECT_NE(first.next->bufferHandles[0], nullptr);
    EXPECT_EQ(first.next->bufferHandles[1], nullptr);
    AllPutBCB_GMem(&first);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}

TEST(BandBlocksTest, FreeBlockIsTheFirstEmptyOneElseANewOne) {
    QxBCB first = FirstBlock(QX_COMMAND_BUFFER_SIZE);
    // A block counts as empty while its write position stands at its base; one byte written is
    // enough to make the search move on.
    EXPECT_EQ(GetFreeBCB(&first), &first);
    *first.writePositions[0]++ = 0x1B;
    QxBCB *second = GetFreeBCB(&first);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, &first);
    EXPECT_EQ(second->bufferSize, QX_COMMAND_BUFFER_SIZE);
    EXPECT_NE(second->bufferHandles[0], nullptr);
    EXPECT_EQ(second->bufferHandles[1], nullptr);
    // Nothing has been written to the second block yet, so it is handed out again instead of a
    // third one being made.
    EXPECT_EQ(GetFreeBCB(&first), second);
    *second->writePositions[0]++ = 0x1B;
    // Both blocks are now in use, so the search has to allocate and passes the failure on as null.
    VexoTestFailAllocationsAfter(0);
    EXPECT_EQ(GetFreeBCB(&first), nullptr);
    VexoTestFailAllocationsAfter(-1);
    AllPutBCB_GMem(&first);
}

TEST(BandBlocksTest, AddressOfABand) {
    QxBCB first = FirstBlock(16);
    QxBCB *b1 = GetNextBCB_GMem(&first, 16, 1);
    QxBCB *b2 = GetNextBCB_GMem(b1, 16, 1);
    // The number of steps from the head is band modulo ring: 7 % 3 = 1 reaches b1, 8 % 3 = 2
    // reaches b2, and 9 % 3 = 0 stays at the head. Negative bands and a ring of 0 also give the
    // head, and a walk longer than the chain ends at its last block.
    struct Case {
        int32_t band;
        int16_t ring;
        QxBCB *expected;
    } cases[] = {{0, 1, &first}, {5, 1, &first}, {-7, 1, &first}, {7, 3, b1},  {8, 3, b2},
                 {9, 3, &first}, {-2, 3, &first}, {4, 0, &first},  {5, 9, b2}};  // 5 steps: end of chain
    for (const Case &c : cases) EXPECT_EQ(GetAdrBCB(&first, c.band, c.ring), c.expected) << c.band << " " << c.ring;
    AllPutBCB_GMem(&first);
}

TEST(BandBlocksTest, UnlockAndLockKeepWritePositions) {
    QxBCB first = FirstBlock(64);
    QxBCB *second = GetNextBCB_GMem(&first, 64, 2);
    // Different offsets in different slots show that each slot keeps its own length. Unlocking
    // stores the distance from the base (5 and 9) and clears the pointers; locking adds it back to
    // the base.
    first.writePositions[0] += 5;
    second->writePositions[1] += 9;
    AllUnlockBCB_GMem(&first);
    EXPECT_EQ(first.bufferBases[0], nullptr);
    EXPECT_EQ(second->writePositions[1], nullptr);
    EXPECT_EQ(first.recordedLengths[0], 5);
    EXPECT_EQ(second->recordedLengths[1], 9);
    EXPECT_EQ(first.next, second);  // links stay
    AllLockBCB_GMem(&first);
    EXPECT_EQ(first.writePositions[0] - first.bufferBases[0], 5);
    EXPECT_EQ(second->writePositions[1] - second->bufferBases[1], 9);
    // Slot 0 of the second block was never written, so its recorded length is 0 and it comes back
    // at its base.
    EXPECT_EQ(second->writePositions[0], second->bufferBases[0]);

    // The plain form also clears the links, which the locking form restores from the handles.
    AllUnlockBCB(&first);
    EXPECT_EQ(first.next, nullptr);
    EXPECT_EQ(second->recordedLengths[1], 9);
    AllLockBCB(&first);
    EXPECT_EQ(first.next, second);
    AllPutBCB(&first);
    EXPECT_EQ(first.bufferHandles[0], nullptr);
}

TEST(BandBlocksTest, PlainUnlockStopsAtAnEmptyFirstSlot) {
    QxBCB first{};
    // The value only has to be non-null, so that clearing it would be noticed.
    first.writePositions[1] = reinterpret_cast<uint8_t *>(&first);  // ignored: slot 0 empty
    AllUnlockBCB(&first);
    EXPECT_NE(first.writePositions[1], nullptr);
    QxBCB head = FirstBlock(8);
    QxBCB *empty = GetNextBCB_GMem(&head, 8, 0);
    QxBCB *third = GetNextBCB_GMem(empty, 8, 1);
    third->writePositions[0] += 3;
    // The walk stops at the block without a buffer in slot 0, so a chain with such a block in the
    // middle is only partly unlocked by this form.
    AllUnlockBCB(&head);
    EXPECT_EQ(head.bufferBases[0], nullptr);
    EXPECT_NE(third->bufferBases[0], nullptr);  // beyond the empty block: left locked
    AllPutBCB_GMem(&head);
}

TEST(BandBlocksTest, SpareBlocksLockAndRelease) {
    const int32_t live = VexoTestLiveAllocations();
    QxOutputContext context{};
    // The recorded length of 5 is set by hand, as if an earlier unlock had stored it, so locking
    // must put the write position 5 bytes past the base.
    for (int p = 0; p < 2; ++p) {
        context.spareBands[p].bufferSize = 32;
        context.spareBands[p].bufferHandles[0] = QXVSNewHNDL(32);
        context.spareBands[p].recordedLengths[0] = 5;
    }
    lockTempBuf(&context);
    EXPECT_EQ(context.spareBands[1].writePositions[0] - context.spareBands[1].bufferBases[0], 5);
    context.spareBands[1].writePositions[0] += 2;
    // With 0 the buffers are only unlocked: the length becomes 5 + 2 = 7 and the handle stays for
    // the next lock. With 1, below, they are released.
    freeTempBuf(&context, 0);
    EXPECT_EQ(context.spareBands[1].recordedLengths[0], 7);
    EXPECT_EQ(context.spareBands[1].bufferBases[0], nullptr);
    EXPECT_NE(context.spareBands[1].bufferHandles[0], nullptr);
    freeTempBuf(&context, 1);
    EXPECT_EQ(context.spareBands[0].bufferHandles[0], nullptr);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}

TEST(BandBlocksTest, AddLength) {
    // The count is 16 bits, low byte first: 0x00FF + 1 carries into the high byte, and 0xFFFF + 2
    // wraps to 0x0001 with the last carry lost. The byte before the count must not change.
    struct Case {
        int add;
        uint8_t low, high, wantLow, wantHigh;
    } cases[] = {{1, 0xFF, 0x00, 0x00, 0x01}, {3, 0x02, 0x00, 0x05, 0x00}, {2, 0xFF, 0xFF, 0x01, 0x00},
                 {0x1234, 0x00, 0x00, 0x34, 0x12}};
    for (const Case &c : cases) {
        uint8_t header[5] = {0x1B, 0x28, 0x46, c.low, c.high};
        addlength(c.add, header);
        EXPECT_EQ(header[3], c.wantLow);
        EXPECT_EQ(header[4], c.wantHigh);
        EXPECT_EQ(header[2], 0x46);
    }
}
