// Memory handles and blocks: zero-filled heap memory. A handle is the block's own address, so
// locking returns it unchanged and unlocking does nothing.
#include <stdlib.h>

#include "support/alloc_hook.h"
#include "vexo/qxvs.h"

namespace {

#ifdef VEXO_TEST_HOOKS
int32_t g_allowed = -1;
int32_t g_live = 0;
#endif

void *Allocate(int32_t size) {
    if (size <= 0) return nullptr;
#ifdef VEXO_TEST_HOOKS
    if (g_allowed == 0) return nullptr;
    if (g_allowed > 0) --g_allowed;
    void *p = calloc(1, static_cast<size_t>(size));
    if (p) ++g_live;
    return p;
#else
    return calloc(1, static_cast<size_t>(size));
#endif
}

void Release(void *p) {
#ifdef VEXO_TEST_HOOKS
    if (p) --g_live;
#endif
    free(p);
}

}  // namespace

#ifdef VEXO_TEST_HOOKS
extern "C" void VexoTestFailAllocationsAfter(int32_t allowed) { g_allowed = allowed; }
extern "C" int32_t VexoTestLiveAllocations(void) { return g_live; }
#endif

extern "C" {

void *QXVSNewHNDL(int32_t size) { return Allocate(size); }

void QXVSDisposeHNDL(void **where) {
    if (where == nullptr || *where == nullptr) return;
    Release(*where);
    *where = nullptr;
}

void *QXVSLockHNDL(void *handle) { return handle; }

void QXVSUnlockHNDL(void *) {}

void *QXVSNewPTR(int32_t size) { return Allocate(size); }

void QXVSDisposePTR(void *block) {
    if (block != nullptr) Release(block);
}

}  // extern "C"
