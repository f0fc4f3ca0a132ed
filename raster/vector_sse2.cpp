// The vector paths of the raster primitives: packbits' literal scan and copy, and the zero-block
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

struct VectorScan {
    static constexpr int kMaskBits = 64;               // positions one pair mask covers
    static constexpr int kWindow = 2 * kMaskBits + 1;  // bytes the two masks of a literal's room read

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
    // the result. The short literals of a photo come in every length, and one branch here, rarely
    // taken, replaces a choice among five length classes that was mispredicted on most of them.
    static void CopyLiteralBytes(uint8_t *to, const uint8_t *toEnd, const uint8_t *s, int i, int n, int length) {
        if (toEnd - to >= kWholeCopy && n - i >= kWholeCopy) {
            const __m128i a = Load(s + i), b = Load(s + i + 16), c = Load(s + i + 32), d = Load(s + i + 48);
            Store(to, a);
            Store(to + 16, b);
            Store(to + 32, c);
            Store(to + 48, d);
            if (length > kWholeCopy) CopyExact(to, s + i, length);
            return;
        }
        CopyExact(to, s + i, length);
    }

    // Bit k set where p[k] == p[k + 1], for k from 0 to 63; reads p[0] to p[64].
    static unsigned PairMask16(const uint8_t *p) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p), Load(p + 1))));
    }
    static uint64_t PairMask(const uint8_t *p) {
        const uint64_t low = PairMask16(p) | PairMask16(p + 16) << 16;
        const uint64_t high = PairMask16(p + 32) | PairMask16(p + 48) << 16;
        return low | high << 32;
    }

    // Index of the lowest bit set in a non-zero mask. On the 32-bit target a 64-bit count is a
    // call into the compiler's run-time library, whose branches are mispredicted on every other
    // literal; counted in halves it stays inline.
    static int LowestSet(uint64_t mask) {
#if defined(__x86_64__)
        return __builtin_ctzll(mask);
#else
        const uint32_t low = static_cast<uint32_t>(mask);
        return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(mask >> 32));
#endif
    }

    // The lowest `bits` bits set, for any count.
    static uint64_t LowBits(int bits) {
        if (bits <= 0) return 0;
        return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    }

    // The same decision as CutLiteral, made from the pair bits of the literal's whole room at once:
    // with pair[k] meaning s[i + k] == s[i + k + 1], a run of three starts at t where pair[t] and
    // pair[t + 1] are both set. Only the pairs inside the room and inside the source are kept, so
    // a run of three starting at the room's last byte shows as the pair that straddles the end,
    // which cuts the literal at the same place.
    static int CopyLiteral(const uint8_t *s, int i, int n, uint8_t *to, const uint8_t *toEnd, int room) {
        const int left = n - i;
        const int pairs = room < left - 1 ? room : left - 1;  // pair bits that are known and needed
        uint64_t low, high = 0;
        bool haveHigh = false;
        if (left >= kWindow || (pairs <= kMaskBits && left > kMaskBits)) {
            low = PairMask(s + i);
        } else if (n >= kWindow) {
            // Near the end of the source: the masks of its last kWindow bytes, shifted to start at i.
            const int shift = i - (n - kWindow);  // 1 to kWindow - 1
            const uint64_t a = PairMask(s + n - kWindow), b = PairMask(s + n - kWindow + kMaskBits);
            low = shift >= kMaskBits ? (shift - kMaskBits < kMaskBits ? b >> (shift - kMaskBits) : 0)
                                     : a >> shift | b << (kMaskBits - shift);
            high = shift < kMaskBits ? b >> shift : 0;
            haveHigh = true;
        } else {  // a short source: the masks read a zero-padded copy
            uint8_t padded[kWindow] = {};
            CopyExact(padded, s + i, left);
            low = PairMask(padded);
            high = PairMask(padded + kMaskBits);
            haveHigh = true;
        }
        low &= LowBits(pairs);
        high &= LowBits(pairs - kMaskBits);  // nothing when the room ends inside the first mask
        int take = -1;
        if (const uint64_t triple = low & (low >> 1)) {
            take = LowestSet(triple);
        } else if (pairs > kMaskBits) {
            if (!haveHigh) high = PairMask(s + i + kMaskBits) & LowBits(pairs - kMaskBits);
            const uint64_t triple = high & (high >> 1);
            if ((low >> (kMaskBits - 1)) & high & 1)
                take = kMaskBits - 1;  // the run of three crosses the masks' border
            else if (triple != 0)
                take = kMaskBits + LowestSet(triple);
        }
        if (take < 0) {
            const auto pairAt = [&](int k) {
                return ((k < kMaskBits ? low >> k : high >> (k - kMaskBits)) & 1) != 0;
            };
            if (left < room)
                take = left;  // the source ends inside the room
            else if (pairAt(room - 1))
                take = room - 1;  // a pair would straddle the end
            else if (room >= 2 && pairAt(room - 2))
                take = room - 2;  // a pair would end at byte 128
            else
                take = room;
        }
        CopyLiteralBytes(to, toEnd, s, i, n, take);
        return take;
    }

    // A literal opened by the lone byte s[i], decided and copied to `to` in one step: its bytes up
    // to the next run of three, or a whole literal less the bytes a pair at its end would take
    // (see CutLiteral). Returns how many bytes it holds, and whether it stays open for the next
    // step to decide (`open`); 0 when s[i] is not a lone byte or too few bytes are left to read
    // the masks, leaving the step to the byte-wise path.
    static int WholeLiteral(const uint8_t *s, int i, int n, uint8_t *to, const uint8_t *toEnd, bool *open) {
        if (n - i < kWindow || s[i] == s[i + 1]) return 0;
        const uint64_t low = PairMask(s + i);  // bit 0 is clear: s[i] is a lone byte
        int take = 0;
        *open = false;
        if (const uint64_t tripleLow = low & (low >> 1)) {
            take = LowestSet(tripleLow);
        } else {
            const uint64_t high = PairMask(s + i + kMaskBits);
            const uint64_t triple = high & (high >> 1);
            if ((low >> (kMaskBits - 1)) & high & 1) {
                take = kMaskBits - 1;  // the run of three crosses the masks' border
            } else if (triple != 0 && LowestSet(triple) < kMaxLiteral - 1 - kMaskBits) {
                take = kMaskBits + LowestSet(triple);
            } else {
                // No run of three starts before the literal's last byte; a pair at its end leaves
                // the literal open, one or two bytes short, for the pair to start the next one.
                const bool pairStraddles = (high >> (kMaxLiteral - 1 - kMaskBits)) & 1;
                const bool pairEndsIt = (high >> (kMaxLiteral - 2 - kMaskBits)) & 1;
                take = pairStraddles ? kMaxLiteral - 1 : pairEndsIt ? kMaxLiteral - 2 : kMaxLiteral;
                *open = take < kMaxLiteral;
            }
        }
        CopyLiteralBytes(to, toEnd, s, i, n, take);
        return take;
    }

    // Bits set where the 16 bytes at p differ from c.
    static unsigned Differ16(const uint8_t *p, __m128i c) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p), c))) ^ 0xFFFFu;
    }

    // Most runs end within 16 bytes; the long ones are blank stretches, passed 64 bytes a step
    // with one mask for four compares.
    static int RunEnd(const uint8_t *s, int i, int n) {
        const __m128i c = _mm_set1_epi8(static_cast<char>(s[i]));
        int k = i + 1;
        if (k + 16 <= n) {
            if (const unsigned differ = Differ16(s + k, c)) return k + __builtin_ctz(differ);
            k += 16;
            for (; k + 64 <= n; k += 64) {
                const __m128i e0 = _mm_cmpeq_epi8(Load(s + k), c), e1 = _mm_cmpeq_epi8(Load(s + k + 16), c);
                const __m128i e2 = _mm_cmpeq_epi8(Load(s + k + 32), c), e3 = _mm_cmpeq_epi8(Load(s + k + 48), c);
                if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3))) == 0xFFFF)
                    continue;
                // The run ends in this step: where, from the four masks at once.
                const auto mask = [](__m128i e) { return static_cast<uint64_t>(_mm_movemask_epi8(e)); };
                const uint64_t same = mask(e0) | mask(e1) << 16 | mask(e2) << 32 | mask(e3) << 48;
                return k + LowestSet(~same);
            }
        }
        for (; k + 16 <= n; k += 16) {
            if (const unsigned differ = Differ16(s + k, c)) return k + __builtin_ctz(differ);
        }
        while (k < n && s[k] == s[i]) ++k;
        return k;
    }
};

// Whether the 64 bytes at p are all zero.
bool BlockIsZero(const uint8_t *p) {
    const __m128i *v = reinterpret_cast<const __m128i *>(p);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

namespace vexo::raster {

int PackBitsSse2(uint8_t *destination, const uint8_t *source, int count) {
    return Encode<VectorScan>(destination, source, count);
}

int32_t FirstNonZeroSse2(const uint8_t *data, int32_t from, int32_t to) {
    return FirstNonZeroIn<BlockIsZero>(data, from, to);
}

int32_t LastNonZeroSse2(const uint8_t *data, int32_t from, int32_t to) {
    return LastNonZeroIn<BlockIsZero>(data, from, to);
}

}  // namespace vexo::raster

#endif  // VEXO_HAVE_SSE2_PATHS
