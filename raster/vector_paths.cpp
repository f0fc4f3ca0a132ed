// The run-time choice between the portable and the vector raster primitives, and packbits, which
// runs the chosen encoder. Compiled twice: as shipped, and for the test archives with a hook that
// forces one path (VEXO_TEST_HOOKS).
#include "raster/vector_paths.h"

#include "vexo/qxraster.h"

#if defined(__i386__)
#include <cpuid.h>
#endif

namespace {

using vexo::raster::FirstNonZeroPortable;
using vexo::raster::LastNonZeroPortable;
using vexo::raster::PackBitsPortable;
#if VEXO_HAVE_SSE2_PATHS
using vexo::raster::FirstNonZeroSse2;
using vexo::raster::LastNonZeroSse2;
using vexo::raster::PackBitsSse2;
#endif

using PackBitsFunction = int (*)(uint8_t *, const uint8_t *, int);
using ScanFunction = int32_t (*)(const uint8_t *, int32_t, int32_t);

#if defined(__i386__)
// A 32-bit x86 processor may lack SSE2. It is asked once, by resolvers that the dynamic loader
// runs while it relocates the library (GNU indirect functions): the answer is kept in the call
// targets the loader fills in, so the library holds no state of its own and needs no constructor.
// CPUID is asked directly, as the compiler's feature query relies on a constructor and data of
// its run-time library.
bool HasSse2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
}

extern "C" {
static PackBitsFunction ResolvePackBits() { return HasSse2() ? PackBitsSse2 : PackBitsPortable; }
static ScanFunction ResolveFirstNonZero() { return HasSse2() ? FirstNonZeroSse2 : FirstNonZeroPortable; }
static ScanFunction ResolveLastNonZero() { return HasSse2() ? LastNonZeroSse2 : LastNonZeroPortable; }
}

int ChosenPackBits(uint8_t *, const uint8_t *, int) __attribute__((ifunc("ResolvePackBits")));
int32_t ChosenFirstNonZero(const uint8_t *, int32_t, int32_t) __attribute__((ifunc("ResolveFirstNonZero")));
int32_t ChosenLastNonZero(const uint8_t *, int32_t, int32_t) __attribute__((ifunc("ResolveLastNonZero")));
#elif VEXO_HAVE_SSE2_PATHS
[[maybe_unused]] bool HasSse2() { return true; }  // part of the 64-bit instruction set
constexpr PackBitsFunction ChosenPackBits = PackBitsSse2;
constexpr ScanFunction ChosenFirstNonZero = FirstNonZeroSse2;
constexpr ScanFunction ChosenLastNonZero = LastNonZeroSse2;
#else
constexpr PackBitsFunction ChosenPackBits = PackBitsPortable;
constexpr ScanFunction ChosenFirstNonZero = FirstNonZeroPortable;
constexpr ScanFunction ChosenLastNonZero = LastNonZeroPortable;
#endif

#ifdef VEXO_TEST_HOOKS
struct Path {
    PackBitsFunction packBits;
    ScanFunction firstNonZero, lastNonZero;
};
constexpr Path kPortablePath{PackBitsPortable, FirstNonZeroPortable, LastNonZeroPortable};
#if VEXO_HAVE_SSE2_PATHS
constexpr Path kSse2Path{PackBitsSse2, FirstNonZeroSse2, LastNonZeroSse2};
#endif
const Path *forcedPath = nullptr;  // test archives only; null runs the chosen path
#endif

}  // namespace

namespace vexo::raster {

int32_t FirstNonZeroByte(const uint8_t *data, int32_t from, int32_t to) {
#ifdef VEXO_TEST_HOOKS
    if (forcedPath != nullptr) return forcedPath->firstNonZero(data, from, to);
#endif
    return ChosenFirstNonZero(data, from, to);
}

int32_t LastNonZeroByte(const uint8_t *data, int32_t from, int32_t to) {
#ifdef VEXO_TEST_HOOKS
    if (forcedPath != nullptr) return forcedPath->lastNonZero(data, from, to);
#endif
    return ChosenLastNonZero(data, from, to);
}

}  // namespace vexo::raster

extern "C" {

int packbits(uint8_t *destination, const uint8_t *source, int count) {
#ifdef VEXO_TEST_HOOKS
    if (forcedPath != nullptr) return forcedPath->packBits(destination, source, count);
#endif
    return ChosenPackBits(destination, source, count);
}

#ifdef VEXO_TEST_HOOKS
int VexoTestForceVectorPath(VexoTestVectorPath path) {
    switch (path) {
        case VEXO_TEST_PATH_CHOSEN:
            forcedPath = nullptr;
            return 0;
        case VEXO_TEST_PATH_PORTABLE:
            forcedPath = &kPortablePath;
            return 0;
        case VEXO_TEST_PATH_SSE2:
#if VEXO_HAVE_SSE2_PATHS
            if (!HasSse2()) return -1;
            forcedPath = &kSse2Path;
            return 0;
#else
            return -1;
#endif
    }
    return -1;
}
#endif

}  // extern "C"
