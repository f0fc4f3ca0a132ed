// The zero-block scan of a plane line, shared by its variants (edge.cpp, vector_sse2.cpp): blank
// stretches are the common case, so they are stepped over 64 bytes at a time with the variant's
// block test, and the block that holds the first (or last) non-zero byte is searched by the
// variant's own means. A range that does not end on a block is finished with the block that ends
// (or starts) the range, which overlaps bytes already found zero: one block test, no byte loop.
// Internal linkage on purpose, as in packbits_encode.h: the variants use different instruction sets.
//
// A variant is a type with these static functions over the 64 bytes at p:
//   bool Zero(const uint8_t *p)   whether they are all zero;
//   bool Zero2(const uint8_t *p)  whether the 128 bytes at p are all zero (long blank stretches
//                                 are stepped over two blocks at a time);
//   int First(const uint8_t *p)   the index (0 to 63) of the first non-zero one, given there is one;
//   int Last(const uint8_t *p)    the index of the last non-zero one, given there is one.
#pragma once

#include <stdint.h>

namespace {

constexpr int32_t kZeroBlock = 64;

// Index of the first non-zero byte in [from, to], or -1.
template <typename Block>
int32_t FirstNonZeroIn(const uint8_t *data, int32_t from, int32_t to) {
    if (to - from + 1 < kZeroBlock) {
        for (int32_t i = from; i <= to; ++i)
            if (data[i] != 0) return i;
        return -1;
    }
    // A line with dots most often has them in its first block: that one is tested alone.
    if (!Block::Zero(data + from)) return from + Block::First(data + from);
    const int32_t lastBlock = to + 1 - kZeroBlock;
    int32_t i = from + kZeroBlock;
    for (; i + kZeroBlock < lastBlock; i += 2 * kZeroBlock)
        if (!Block::Zero2(data + i)) break;
    for (; i < lastBlock; i += kZeroBlock)
        if (!Block::Zero(data + i)) return i + Block::First(data + i);
    // The last block overlaps bytes already found zero.
    if (Block::Zero(data + lastBlock)) return -1;
    return lastBlock + Block::First(data + lastBlock);
}

// Index of the last non-zero byte in [from, to], or -1.
template <typename Block>
int32_t LastNonZeroIn(const uint8_t *data, int32_t from, int32_t to) {
    if (to - from + 1 < kZeroBlock) {
        for (int32_t i = to; i >= from; --i)
            if (data[i] != 0) return i;
        return -1;
    }
    int32_t i = to + 1 - kZeroBlock;
    if (!Block::Zero(data + i)) return i + Block::Last(data + i);
    i -= kZeroBlock;
    for (; i - kZeroBlock > from; i -= 2 * kZeroBlock)
        if (!Block::Zero2(data + i - kZeroBlock)) break;
    for (; i > from; i -= kZeroBlock)
        if (!Block::Zero(data + i)) return i + Block::Last(data + i);
    if (Block::Zero(data + from)) return -1;
    return from + Block::Last(data + from);
}

}  // namespace
