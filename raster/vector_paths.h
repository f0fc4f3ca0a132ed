// The raster primitives that have a portable and a vector variant, and the choice between them.
// The vector variants (SSE2) exist on x86 only. On x86_64 SSE2 is always there and is called
// directly; on the 32-bit target the processor is asked once, when the library is loaded (see
// vector_paths.cpp), and processors without SSE2 run the portable code.
#pragma once

#include <stdint.h>

namespace vexo::raster {

// Index of the first (last) non-zero byte of data[from] to data[to], or -1: the zero-block scan
// of a plane line, on the path chosen for this processor.
int32_t FirstNonZeroByte(const uint8_t *data, int32_t from, int32_t to);
int32_t LastNonZeroByte(const uint8_t *data, int32_t from, int32_t to);

// The variants themselves. packbits (exported) runs the chosen one.
int PackBitsPortable(uint8_t *destination, const uint8_t *source, int count);
int32_t FirstNonZeroPortable(const uint8_t *data, int32_t from, int32_t to);
int32_t LastNonZeroPortable(const uint8_t *data, int32_t from, int32_t to);
#if defined(__i386__) || defined(__x86_64__)
#define VEXO_HAVE_SSE2_PATHS 1
int PackBitsSse2(uint8_t *destination, const uint8_t *source, int count);
int32_t FirstNonZeroSse2(const uint8_t *data, int32_t from, int32_t to);
int32_t LastNonZeroSse2(const uint8_t *data, int32_t from, int32_t to);
#endif

}  // namespace vexo::raster

#ifdef VEXO_TEST_HOOKS
// Test archives only: runs every dispatched primitive on one path, so that a test suite can be run
// on each path the processor has. Returns 0, or -1 (and changes nothing) when the processor or
// the target lacks the path asked for.
enum VexoTestVectorPath { VEXO_TEST_PATH_CHOSEN = 0, VEXO_TEST_PATH_PORTABLE = 1, VEXO_TEST_PATH_SSE2 = 2 };
extern "C" int VexoTestForceVectorPath(VexoTestVectorPath path);
#endif
