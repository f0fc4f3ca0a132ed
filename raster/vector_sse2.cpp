// The vector paths of the raster primitives: packbits' pair bits and literal copy, and the zero-block
// scan of a plane line, in SSE2. On the 32-bit target this file alone is compiled for SSE2 (with
// the stack realigned on entry, as callers may keep only 4-byte alignment); the functions are
// reached only through the run-time choice in vector_paths.cpp.
#include "raster/vector_paths.h"

#if VEXO_HAVE_SSE2_PATHS
#if !defined(__SSE2__)
#error "vector_sse2.cpp must be compiled for SSE2"
#endif
#include <emmintrin.h>
#include <string.h>

#include "raster/packbits_encode.h"
#include "raster/zero_blocks.h"

namespace {

struct VectorVariant {
    static __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

    // Copies exactly `length` bytes, from 0 to kMaxLiteral, as two fixed-size moves that overlap
    // in the middle. The moves are spelled out in vector registers: the compiler turns fixed-size
    // memcpy of this length into string instructions, which are slow to start.
    template <int kBlocks>
    static void CopyEnds(uint8_t *to, const uint8_t *from, int length) {
        __m128i head[kBlocks], tail[kBlocks];
        for (int b = 0; b < kBlocks; ++b) {
            head[b] = Load(from + 16 * b);
            tail[b] = Load(from + length - 16 * kBlocks + 16 * b);
        }
        for (int b = 0; b < kBlocks; ++b) {
            Store(to + 16 * b, head[b]);
            Store(to + length - 16 * kBlocks + 16 * b, tail[b]);
        }
    }
    template <typename Word>
    static void CopyWords(uint8_t *to, const uint8_t *from, int length) {
        Word head, tail;
        memcpy(&head, from, sizeof head);
        memcpy(&tail, from + length - sizeof tail, sizeof tail);
        memcpy(to, &head, sizeof head);
        memcpy(to + length - sizeof tail, &tail, sizeof tail);
    }
    static void CopyExact(uint8_t *to, const uint8_t *from, int length) {
        if (length >= 64) {
            CopyEnds<4>(to, from, length);
        } else if (length >= 32) {
            CopyEnds<2>(to, from, length);
        } else if (length >= 16) {
            CopyEnds<1>(to, from, length);
        } else if (length >= 8) {
            CopyWords<uint64_t>(to, from, length);
        } else if (length >= 4) {
            CopyWords<uint32_t>(to, from, length);
        } else if (length > 0) {  // 1 to 3 bytes: the first, the middle and the last
            to[0] = from[0];
            to[length / 2] = from[length / 2];
            to[length - 1] = from[length - 1];
        }
    }

    static constexpr int kWholeCopy = 64;

    // Copies a literal's `length` bytes (0 to kMaxLiteral) from s[i] on to `to`. Where kWholeCopy
    // bytes can be read there and written before `toEnd` (the end of the room the caller
    // provides), the first kWholeCopy are moved whole, whatever the length: the bytes stored past
    // the literal lie in that room and are overwritten by the output that follows, or lie beyond
    // the result; the last kWholeCopy of a longer literal follow. The literals of a photo come in
    // every length, and a choice among length classes would be mispredicted on most of them.
    static void Bytes(uint8_t *to, const uint8_t *toEnd, const uint8_t *s, int i, int n, int length) {
        if (toEnd - to >= kWholeCopy && n - i >= kWholeCopy) {
            const __m128i a = Load(s + i), b = Load(s + i + 16), c = Load(s + i + 32), d = Load(s + i + 48);
            Store(to, a);
            Store(to + 16, b);
            Store(to + 32, c);
            Store(to + 48, d);
            // A shorter literal moves its first 64 bytes again: no branch on the length.
            const int rest = length > kWholeCopy ? length - kWholeCopy : 0;
            const __m128i e = Load(s + i + rest), f = Load(s + i + rest + 16);
            const __m128i g = Load(s + i + rest + 32), h = Load(s + i + rest + 48);
            Store(to + rest, e);
            Store(to + rest + 16, f);
            Store(to + rest + 32, g);
            Store(to + rest + 48, h);
            return;
        }
        CopyExact(to, s + i, length);
    }

    // Bit k set where p[k] == p[k + 1], for k from 0 to 15; reads p[0] to p[16].
    static BitWord PairMask16(const uint8_t *p) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p), Load(p + 1))));
    }
    // kWordBits positions from p on; reads kWordBits + 1 bytes.
    static BitWord PairWord(const uint8_t *p) {
        const BitWord low = PairMask16(p) | PairMask16(p + 16) << 16;
        if constexpr (kWordBits == 32) {
            return low;
        } else {
            return low | (PairMask16(p + 32) | PairMask16(p + 48) << 16) << (kWordBits / 2);
        }
    }

    // MarkRunEndsByWord on 128 bits at a time: two words on x86_64, four on the 32-bit target.
    static __m128i ShiftUp(__m128i v, int k) { return kWordBits == 64 ? _mm_slli_epi64(v, k) : _mm_slli_epi32(v, k); }
    static __m128i ShiftDown(__m128i v, int k) { return kWordBits == 64 ? _mm_srli_epi64(v, k) : _mm_srli_epi32(v, k); }
    static __m128i LoadWords(const BitWord *p) { return Load(reinterpret_cast<const uint8_t *>(p)); }
    static void MarkRunEnds(const BitWord *pairs, unsigned last, BitWord *ends) {
        constexpr unsigned kStep = 16 / sizeof(BitWord);
        for (unsigned w = 0; w <= last; w += kStep) {
            const __m128i here = LoadWords(pairs + w), before = LoadWords(pairs + w - 1);
            const __m128i after = LoadWords(pairs + w + 1);
            const __m128i back1 = _mm_or_si128(ShiftUp(here, 1), ShiftDown(before, kWordBits - 1));
            const __m128i back2 = _mm_or_si128(ShiftUp(here, 2), ShiftDown(before, kWordBits - 2));
            const __m128i triples = _mm_and_si128(here, _mm_or_si128(ShiftDown(here, 1), ShiftUp(after, kWordBits - 1)));
            const __m128i bits = _mm_or_si128(_mm_andnot_si128(back1, triples), _mm_and_si128(_mm_andnot_si128(here, back1), back2));
            Store(reinterpret_cast<uint8_t *>(ends + w), bits);
        }
    }
};

// The zero-block scan's block tests (zero_blocks.h).
struct VectorBlock {
    static __m128i Load(const uint8_t *p, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p) + k); }
    static bool Zero(const uint8_t *p) {
        const __m128i any = _mm_or_si128(_mm_or_si128(Load(p, 0), Load(p, 1)), _mm_or_si128(Load(p, 2), Load(p, 3)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
    }
    static bool Zero2(const uint8_t *p) {
        const __m128i low = _mm_or_si128(_mm_or_si128(Load(p, 0), Load(p, 1)), _mm_or_si128(Load(p, 2), Load(p, 3)));
        const __m128i high = _mm_or_si128(_mm_or_si128(Load(p, 4), Load(p, 5)), _mm_or_si128(Load(p, 6), Load(p, 7)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(low, high), _mm_setzero_si128())) == 0xFFFF;
    }
    // Bit k set where byte k of the 64 is not zero.
    static uint64_t NonZero(const uint8_t *p) {
        const __m128i zero = _mm_setzero_si128();
        uint64_t same = 0;
        for (int k = 0; k < 4; ++k)
            same |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p, k), zero))) << (16 * k);
        return ~same;
    }
    static int First(const uint8_t *p) { return __builtin_ctzll(NonZero(p)); }
    static int Last(const uint8_t *p) { return 63 - __builtin_clzll(NonZero(p)); }
};

}  // namespace

namespace vexo::raster {

int PackBitsSse2(uint8_t *destination, const uint8_t *source, int count) {
    return PackBitsWith<VectorVariant>(destination, source, count);
}

int32_t FirstNonZeroSse2(const uint8_t *data, int32_t from, int32_t to) {
    return FirstNonZeroIn<VectorBlock>(data, from, to);
}

int32_t LastNonZeroSse2(const uint8_t *data, int32_t from, int32_t to) {
    return LastNonZeroIn<VectorBlock>(data, from, to);
}

}  // namespace vexo::raster

#endif  // VEXO_HAVE_SSE2_PATHS
