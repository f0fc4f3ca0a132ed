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

// Copies of up to 32 bytes that write exactly `length` bytes, with fixed-size moves.
inline void CopyShort(uint8_t *to, const uint8_t *from, int length) {
    uint8_t a[16], b[16];
    if (length >= 16) {
        memcpy(a, from, 16);
        memcpy(b, from + length - 16, 16);
        memcpy(to, a, 16);
        memcpy(to + length - 16, b, 16);
    } else if (length >= 8) {
        memcpy(a, from, 8);
        memcpy(b, from + length - 8, 8);
        memcpy(to, a, 8);
        memcpy(to + length - 8, b, 8);
    } else if (length >= 4) {
        memcpy(a, from, 4);
        memcpy(b, from + length - 4, 4);
        memcpy(to, a, 4);
        memcpy(to + length - 4, b, 4);
    } else {
        for (int k = 0; k < length; ++k) to[k] = from[k];
    }
}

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
    static __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

    // Bit k set where a run of three starts at p[k], for k from 0 to 15; reads p[0] to p[17].
    static unsigned TripleMask(const uint8_t *p) {
        const __m128i v0 = Load(p), v1 = Load(p + 1), v2 = Load(p + 2);
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v0, v1), _mm_cmpeq_epi8(v1, v2))));
    }

    static int CopyLiteral(const uint8_t *s, int i, int n, uint8_t *to, int room) {
        int c = 0;
        for (; c + 32 <= room - 2 && i + c + 34 <= n; c += 32) {
            const unsigned found = TripleMask(s + i + c) | TripleMask(s + i + c + 16) << 16;
            if (found != 0) {
                const int t = c + __builtin_ctz(found);
                CopyShort(to + c, s + i + c, t - c);
                return t;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + c), Load(s + i + c));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + c + 16), Load(s + i + c + 16));
        }
        for (; c + 16 <= room - 2 && i + c + 18 <= n; c += 16) {
            const unsigned found = TripleMask(s + i + c);
            if (found != 0) {
                const int t = c + __builtin_ctz(found);
                CopyShort(to + c, s + i + c, t - c);
                return t;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + c), Load(s + i + c));
        }
        // At most 17 positions are left: one more block, the last position byte by byte.
        const int limit = room < n - i ? room : n - i;
        int triple;
        if (i + c + 18 <= n) {
            const int span = limit - c < 16 ? limit - c : 16;
            const unsigned found = TripleMask(s + i + c) & ((1u << span) - 1);
            triple = found != 0 ? c + __builtin_ctz(found) : FindTripleBytewise(s, i, n, c + span, limit);
        } else {
            triple = FindTripleBytewise(s, i, n, c, limit);
        }
        const int take = CutLiteral(s, i, n, room, triple);
        CopyShort(to + c, s + i + c, take - c);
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
        if (header >= 0) {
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
