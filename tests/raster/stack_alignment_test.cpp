// The raster primitives called with the stack aligned to 4 bytes only, as hosts built for older
// 32-bit x86 conventions call: the vector paths keep 16-byte-aligned values on the stack and must
// realign it on entry instead of trusting the caller. 32-bit x86 only, where such callers exist.
#include <gtest/gtest.h>

#include <random>

#include "raster/vector_paths.h"
#include "tests/raster/packbits_codec.h"
#include "vexo/qxraster.h"

#if defined(__i386__)
namespace {

using rastertest::Bytes;

// packbits(out, in, n) called with the stack pointer 4 bytes off the 16-byte boundary that the
// calling convention promises at the call.
int PackBitsOnMisalignedStack(uint8_t *out, const uint8_t *in, int n) {
    const uint32_t args[3] = {reinterpret_cast<uint32_t>(out), reinterpret_cast<uint32_t>(in),
                              static_cast<uint32_t>(n)};
    int result;
    asm volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "push 8(%1)\n\t"  // three arguments: 12 bytes, leaving the stack 4 bytes past a boundary
        "push 4(%1)\n\t"
        "push (%1)\n\t"
        "call packbits\n\t"
        "mov %%esi, %%esp\n\t"
        : "=a"(result)
        : "D"(args)
        : "esi", "ecx", "edx", "memory", "cc");
    return result;
}

TEST(StackAlignment, PackBitsOnAFourByteAlignedStack) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        const size_t n = 1 + static_cast<size_t>(trial * 7 % 600);
        const Bytes in = trial % 2 == 0 ? rastertest::NoisyRow(rng, n) : rastertest::MixedRow(rng, n);
        Bytes want(n + n / 126 + 1), got(want.size());
        const int wantCount = packbits(want.data(), in.data(), static_cast<int>(n));
        ASSERT_EQ(PackBitsOnMisalignedStack(got.data(), in.data(), static_cast<int>(n)), wantCount) << trial;
        ASSERT_EQ(got, want) << trial;
    }
}

}  // namespace
#endif
