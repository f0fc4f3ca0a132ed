// Allocation failure injection for tests. Compiled in only when VEXO_TEST_HOOKS is defined (the
// static archives that the tests link); the shipped libraries call calloc directly.
#pragma once

#include <stdint.h>

#ifdef VEXO_TEST_HOOKS
extern "C" {
// After `allowed` more successful allocations, every further allocation fails until reset with -1.
void VexoTestFailAllocationsAfter(int32_t allowed);
// Number of allocations that are currently live (made and not yet freed).
int32_t VexoTestLiveAllocations(void);
}
#endif
