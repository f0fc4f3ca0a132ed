// PackBits encoders for the printer's raster lines: packbits, whose run decisions are sequential
// (pairs join an open literal, a lone byte after a repeat opens one), and LeftPack for blank runs.
// The stretches that go into literals are found and copied with vector compares where the target
// has them and a word at a time elsewhere; the output bytes are the same on every path.
#include <string.h>

#include "raster/packbits_internal.h"
#include "vexo/qxraster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxLiteral = 128;             // bytes one literal run can hold
constexpr int kMaxRepeat = 128;              // repetitions one repeat run can hold
constexpr uint8_t kLongRepeatHeader = 0x81;  // repeat run of kMaxRepeat bytes
constexpr uint8_t kPairLiteralHeader = 1;    // literal of two bytes

inline bool TripleAt(const uint8_t *s, int k, int n) {
    return k + 2 < n && s[k] == s[k + 1] && s[k + 1] == s[k + 2];
}

// First t in [from, limit) at which a run of three starts (s[i + t] == s[i + t + 1] == s[i + t + 2]),
// or limit; byte by byte.
inline int FindTripleBytewise(const uint8_t *s, int i, int n, int from, int limit) {
    for (int t = from; t < limit; ++t) {
        if (TripleAt(s, i + t, n)) return t;
    }
    return limit;
}

// How many bytes from s[i] on join the open literal that has `room` bytes left. Lone bytes and
// pairs join; a run of three or more closes the literal (`triple`: where the first one starts, or
// the smaller of room and the bytes left). A pair may not end at the literal's 128th byte or
// straddle it: a pair arriving at 126 or 127 bytes starts the next literal instead.
// s[i] starts a run, so a pair found at the literal's end is a whole run of two.
inline int CutLiteral(const uint8_t *s, int i, int n, int room, int triple) {
    const int limit = room < n - i ? room : n - i;
    if (triple < limit) return triple;
    if (limit < room) return limit;                          // the source ends inside the literal's room
    const int p = i + room;                                  // first byte beyond a full literal
    if (p < n && s[p - 1] == s[p]) return room - 1;          // a pair would straddle the end
    if (room >= 2 && s[p - 2] == s[p - 1]) return room - 2;  // a pair would end at byte 128
    return room;
}

// Byte scans done eight bytes at a time in a 64-bit word. A word only tells whether its eight
// bytes hold the sought property; the position is then found byte by byte, so the scans do not
// depend on the host's byte order.
struct WordScan {
    static uint64_t Load(const uint8_t *p) {
        uint64_t w;
        memcpy(&w, p, sizeof w);
        return w;
    }
    static bool HasZeroByte(uint64_t x) {
        constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        return ((x - kLow) & ~x & kHigh) != 0;
    }

    // Copies to `to` the bytes from s[i] on that join the open literal (see CutLiteral) and
    // returns their number. Only whole words that certainly join are copied during the scan.
    static int CopyLiteral(const uint8_t *s, int i, int n, uint8_t *to, int room) {
        int c = 0;
        for (; c + 8 <= room - 2 && i + c + 10 <= n; c += 8) {
            const uint64_t w0 = Load(s + i + c), w1 = Load(s + i + c + 1), w2 = Load(s + i + c + 2);
            if (HasZeroByte((w0 ^ w1) | (w1 ^ w2))) break;  // a run of three starts in this word
            memcpy(to + c, &w0, sizeof w0);
        }
        const int limit = room < n - i ? room : n - i;
        const int take = CutLiteral(s, i, n, room, FindTripleBytewise(s, i, n, c, limit));
        for (int k = c; k < take; ++k) to[k] = s[i + k];
        return take;
    }

    // No whole-literal step: literals are opened byte by byte and filled by CopyLiteral.
    static int WholeLiteral(const uint8_t *, int, int, uint8_t *, bool *) { return 0; }

    // First k > i with s[k] != s[i], or n.
    static int RunEnd(const uint8_t *s, int i, int n) {
        const uint64_t c = 0x0101010101010101ull * s[i];
        int k = i + 1;
        while (k + 8 <= n && Load(s + k) == c) k += 8;
        while (k < n && s[k] == s[i]) ++k;
        return k;
    }
};

#if defined(__SSE2__)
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

    // Bit k set where p[k] == p[k + 1], for k from 0 to 63; reads p[0] to p[64].
    static unsigned PairMask16(const uint8_t *p) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p), Load(p + 1))));
    }
    static uint64_t PairMask(const uint8_t *p) {
        const uint64_t low = PairMask16(p) | PairMask16(p + 16) << 16;
        const uint64_t high = PairMask16(p + 32) | PairMask16(p + 48) << 16;
        return low | high << 32;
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
    static int CopyLiteral(const uint8_t *s, int i, int n, uint8_t *to, int room) {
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
            take = __builtin_ctzll(triple);
        } else if (pairs > kMaskBits) {
            if (!haveHigh) high = PairMask(s + i + kMaskBits) & LowBits(pairs - kMaskBits);
            const uint64_t triple = high & (high >> 1);
            if ((low >> (kMaskBits - 1)) & high & 1)
                take = kMaskBits - 1;  // the run of three crosses the masks' border
            else if (triple != 0)
                take = kMaskBits + __builtin_ctzll(triple);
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
        CopyExact(to, s + i, take);
        return take;
    }

    // A literal opened by the lone byte s[i], decided and copied to `to` in one step: its bytes up
    // to the next run of three, or a whole literal less the bytes a pair at its end would take
    // (see CutLiteral). Returns how many bytes it holds, and whether it stays open for the next
    // step to decide (`open`); 0 when s[i] is not a lone byte or too few bytes are left to read
    // the masks, leaving the step to the byte-wise path.
    static int WholeLiteral(const uint8_t *s, int i, int n, uint8_t *to, bool *open) {
        if (n - i < kWindow || s[i] == s[i + 1]) return 0;
        const uint64_t low = PairMask(s + i);  // bit 0 is clear: s[i] is a lone byte
        int take = 0;
        *open = false;
        if (const uint64_t tripleLow = low & (low >> 1)) {
            take = __builtin_ctzll(tripleLow);
        } else {
            const uint64_t high = PairMask(s + i + kMaskBits);
            const uint64_t triple = high & (high >> 1);
            if ((low >> (kMaskBits - 1)) & high & 1) {
                take = kMaskBits - 1;  // the run of three crosses the masks' border
            } else if (triple != 0 && __builtin_ctzll(triple) < kMaxLiteral - 1 - kMaskBits) {
                take = kMaskBits + __builtin_ctzll(triple);
            } else {
                // No run of three starts before the literal's last byte; a pair at its end leaves
                // the literal open, one or two bytes short, for the pair to start the next one.
                const bool pairStraddles = (high >> (kMaxLiteral - 1 - kMaskBits)) & 1;
                const bool pairEndsIt = (high >> (kMaxLiteral - 2 - kMaskBits)) & 1;
                take = pairStraddles ? kMaxLiteral - 1 : pairEndsIt ? kMaxLiteral - 2 : kMaxLiteral;
                *open = take < kMaxLiteral;
            }
        }
        CopyExact(to, s + i, take);
        return take;
    }

    static int RunEnd(const uint8_t *s, int i, int n) {
        const __m128i c = _mm_set1_epi8(static_cast<char>(s[i]));
        int k = i + 1;
        for (; k + 16 <= n; k += 16) {
            const int differ = _mm_movemask_epi8(_mm_cmpeq_epi8(Load(s + k), c)) ^ 0xFFFF;
            if (differ != 0) return k + __builtin_ctz(static_cast<unsigned>(differ));
        }
        while (k < n && s[k] == s[i]) ++k;
        return k;
    }
};
using FastScan = VectorScan;
#else
using FastScan = WordScan;
#endif

// One pass over the source, run by run. The only state is the open literal: where its header
// lies and how many bytes it holds. While a literal is open, lone bytes and pairs are stored in
// it as they are, so the scans copy whole stretches up to the next run of three or the end of
// the literal's room.
template <typename Scan>
int Encode(uint8_t *out, const uint8_t *s, int count) {
    const int n = static_cast<int16_t>(count);
    if (n <= 0 || out == nullptr || s == nullptr) return 0;
    int written = 0;
    int header = -1;  // position of the open literal's header, -1 when none is open
    int held = 0;     // bytes in the open literal
    int i = 0;
    while (i < n) {
        if (header < 0) {
            bool open = false;
            const int taken = Scan::WholeLiteral(s, i, n, out + written + 1, &open);
            if (taken > 0) {
                out[written] = static_cast<uint8_t>(taken - 1);
                if (open) {
                    header = written;
                    held = taken;
                }
                written += taken + 1;
                i += taken;
                continue;
            }
        } else {
            const int joined = Scan::CopyLiteral(s, i, n, out + written, kMaxLiteral - held);
            if (joined > 0) {
                written += joined;
                i += joined;
                held += joined;
                out[header] = static_cast<uint8_t>(held - 1);
                if (held == kMaxLiteral) header = -1;
                continue;
            }
        }
        const uint8_t c = s[i];
        const int end = i + 1 < n && s[i + 1] == c ? Scan::RunEnd(s, i, n) : i + 1;
        int r = end - i;
        i = end;
        if (header >= 0) {
            if (r == 2) {  // the open literal is too full for the pair: it starts the next one
                header = written;
                held = 2;
                out[written++] = kPairLiteralHeader;
                out[written++] = c;
                out[written++] = c;
                continue;
            }
            header = -1;  // a run of three or more closes the literal
        }
        for (; r > kMaxRepeat; r -= kMaxRepeat) {
            out[written++] = kLongRepeatHeader;
            out[written++] = c;
        }
        if (r == 1) {  // a lone byte opens a literal
            header = written;
            held = 1;
            out[written++] = 0;
            out[written++] = c;
        } else {
            out[written++] = static_cast<uint8_t>(1 - r);
            out[written++] = c;
        }
    }
    // The result is the true byte count: for the longest lines (close to 32767 bytes of literal
    // data) it exceeds the 16-bit range, where a narrowed count would read as a failure.
    return written;
}

}  // namespace

namespace vexo::raster {

int PackBitsPortable(uint8_t *destination, const uint8_t *source, int count) {
    return Encode<WordScan>(destination, source, count);
}

}  // namespace vexo::raster

extern "C" {

int packbits(uint8_t *destination, const uint8_t *source, int count) {
    return Encode<FastScan>(destination, source, count);
}

// Blank runs are written without reading any data. A count of 0 or less writes nothing.
int LeftPack(uint8_t *destination, int count) {
    int n = static_cast<int16_t>(count);
    if (n <= 0 || destination == nullptr) return 0;
    int written = 0;
    for (; n > kMaxRepeat; n -= kMaxRepeat) {
        destination[written++] = kLongRepeatHeader;
        destination[written++] = 0;
    }
    destination[written++] = static_cast<uint8_t>(1 - n);  // n = 1 gives the literal header 0
    destination[written++] = 0;
    return written;
}

}  // extern "C"
