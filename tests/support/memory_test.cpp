// Memory handles and blocks: size refusals, zero filling, disposal through the holding variable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/alloc_hook.h"
#include "vexo/qxvs.h"

namespace {

using NewFunction = void *(*)(int32_t);

// Pairs a maker with its matching disposer so one test body covers both families. `dispose` takes
// the pointer by value, the form QXVSDisposePTR already has.
struct Allocator {
    const char *name;
    NewFunction make;
    void (*dispose)(void *);
};

// QXVSDisposeHNDL wants the address of the holding variable. Here that is the parameter, so only
// this copy is cleared and the caller's pointer keeps its old value.
void DisposeHandle(void *h) {
    QXVSDisposeHNDL(&h);
}

const Allocator kAllocators[] = {
    {"handle", QXVSNewHNDL, DisposeHandle},
    {"block", QXVSNewPTR, QXVSDisposePTR},
};

TEST(Memory, SizesOfZeroOrLessGiveNull) {
    for (const Allocator &a : kAllocators)
        for (int32_t size : {0, -1, INT32_MIN}) EXPECT_EQ(a.make(size), nullptr) << a.name << " " << size;
}

TEST(Memory, NewMemoryIsZeroFilledEvenWhereDirtyMemoryWasFreed) {
    for (const Allocator &a : kAllocators) {
        // Dirty and free a few blocks of the size first, so that a non-clearing allocator would
        // likely hand one of them back.
        for (int i = 0; i < 4; ++i) {
            void *p = a.make(16);
            ASSERT_NE(p, nullptr);
            // Any non-zero pattern works: a recycled block that was not cleared would show 0xA5 in
            // the zero check below.
            memset(p, 0xA5, 16);
            a.dispose(p);
        }
        const uint8_t *p = static_cast<const uint8_t *>(a.make(16));
        ASSERT_NE(p, nullptr) << a.name;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << a.name << " byte " << i;
        a.dispose(const_cast<uint8_t *>(p));
    }
}

TEST(Memory, DisposeHandleClearsTheVariableAndIsHarmlessTwice) {
    // Compared with the count at the end: one allocation and one effective disposal must cancel
    // out, with the two further calls changing nothing.
    const int32_t live = VexoTestLiveAllocations();
    void *h = QXVSNewHNDL(8);
    ASSERT_NE(h, nullptr);
    QXVSDisposeHNDL(&h);
    EXPECT_EQ(h, nullptr);
    QXVSDisposeHNDL(&h);
    QXVSDisposeHNDL(nullptr);
    EXPECT_EQ(VexoTestLiveAllocations(), live);
}

TEST(Memory, DisposePtrLeavesTheVariableAlone) {
    void *p = QXVSNewPTR(8);
    void *const before = p;
    ASSERT_NE(p, nullptr);
    QXVSDisposePTR(p);
    EXPECT_EQ(p, before);
    QXVSDisposePTR(nullptr);
}

TEST(Memory, LockReturnsTheHandleWhichStaysUsableAfterUnlock) {
    EXPECT_EQ(QXVSLockHNDL(nullptr), nullptr);
    void *h = QXVSNewHNDL(4);
    ASSERT_NE(h, nullptr);
    uint8_t *p = static_cast<uint8_t *>(QXVSLockHNDL(h));
    // The handle is itself the address of the data, so locking yields the same pointer.
    EXPECT_EQ(p, h);
    QXVSUnlockHNDL(h);
    QXVSUnlockHNDL(h);
    // Writing through the pointer after two unlocks relies on unlocking neither moving nor
    // releasing the block.
    p[3] = 7;
    EXPECT_EQ(static_cast<uint8_t *>(QXVSLockHNDL(h))[3], 7);
    QXVSDisposeHNDL(&h);
}

}  // namespace
