// The zero-block scan of a plane line, shared by its variants (edge.cpp, vector_sse2.cpp): blank
// stretches are the common case, so they are stepped over 64 bytes at a time with the variant's
// block test, and only the block holding the first (or last) non-zero byte is read byte by byte.
// Internal linkage on purpose, as in packbits_encode.h: the variants use different instruction sets.
#pragma once

#include <stdint.h>

namespace {

constexpr int32_t kZeroBlock = 64;

// Index of the first non-zero byte in [from, to], or -1.
template <bool (*BlockIsZero)(const uint8_t *)>
int32_t FirstNonZeroIn(const uint8_t *data, int32_t from, int32_t to) {
    int32_t i = from;
    while (i + kZeroBlock <= to + 1 && BlockIsZero(data + i)) i += kZeroBlock;
    for (; i <= to; ++i)
        if (data[i] != 0) return i;
    return -1;
}

// Index of the last non-zero byte in [from, to], or -1.
template <bool (*BlockIsZero)(const uint8_t *)>
int32_t LastNonZeroIn(const uint8_t *data, int32_t from, int32_t to) {
    int32_t i = to;
    while (i - kZeroBlock + 1 >= from && BlockIsZero(data + i - kZeroBlock + 1)) i -= kZeroBlock;
    for (; i >= from; --i)
        if (data[i] != 0) return i;
    return -1;
}

}  // namespace
