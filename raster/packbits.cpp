// PackBits encoders for the printer's raster lines: packbits, whose run decisions are sequential
// (pairs join an open literal, a lone byte after a repeat opens one), and LeftPack for blank runs.
// This file holds the portable scans, which find and copy the stretches that go into literals a
// word at a time; vector_sse2.cpp holds the vector ones. The output bytes are the same on every path.
#include <string.h>

#include "raster/packbits_encode.h"
#include "raster/vector_paths.h"
#include "vexo/qxraster.h"

namespace {

// Byte scans done a machine word at a time. The literal scan reads each word of the source once
// and takes the position of a run from the word's mask, in the host's byte order; the run scan
// compares eight bytes at a time and finds the end byte by byte.
struct WordScan {
    // The widest integer the target loads in one instruction: 4 bytes on 32-bit targets.
    using Word = unsigned long;
    static constexpr int kWordBytes = static_cast<int>(sizeof(Word));
    static constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

    template <typename T>
    static T Load(const uint8_t *p) {
        T w;
        memcpy(&w, p, sizeof w);
        return w;
    }

    // The word that starts `bytes` (1 or 2) bytes after w, from w and the word after it.
    static Word Ahead(Word w, Word next, int bytes) {
        const int shift = 8 * bytes, back = 8 * kWordBytes - shift;
        return kLittleEndian ? (w >> shift) | (next << back) : (w << shift) | (next >> back);
    }
    // 0x80 in every byte of x that is zero, nothing elsewhere (no carry crosses a byte, so the
    // mask is exact in either byte order).
    static Word ZeroBytes(Word x) {
        constexpr Word kLow7 = ~Word{0} / 0xFF * 0x7F;
        return ~(((x & kLow7) + kLow7) | x | kLow7);
    }
    // Position in memory of the first byte flagged in a non-zero mask.
    static int FirstFlagged(Word mask) {
        return (kLittleEndian ? __builtin_ctzl(mask) : __builtin_clzl(mask)) / 8;
    }

    // Copies to `to` the bytes from s[i] on that join the open literal (see CutLiteral) and
    // returns their number. Whole words are copied while they certainly join: no run of three
    // starts in them, and they end at least two bytes before the literal's room does.
    static int CopyLiteral(const uint8_t *s, int i, int n, uint8_t *to, const uint8_t *, int room) {
        int c = 0;
        if (room >= kWordBytes + 2 && i + 2 * kWordBytes <= n) {
            Word w = Load<Word>(s + i);
            for (; c + kWordBytes <= room - 2 && i + c + 2 * kWordBytes <= n; c += kWordBytes) {
                const Word next = Load<Word>(s + i + c + kWordBytes);
                const Word one = Ahead(w, next, 1), two = Ahead(w, next, 2);
                // Byte k is zero where s[i + c + k] starts a run of three.
                const Word runs = ZeroBytes((w ^ one) | (one ^ two));
                if (runs != 0) {
                    const int k = FirstFlagged(runs);
                    for (int j = 0; j < k; ++j) to[c + j] = s[i + c + j];
                    return c + k;
                }
                memcpy(to + c, &w, sizeof w);
                w = next;
            }
        }
        const int limit = room < n - i ? room : n - i;
        const int take = CutLiteral(s, i, n, room, FindTripleBytewise(s, i, n, c, limit));
        for (int k = c; k < take; ++k) to[k] = s[i + k];
        return take;
    }

    // No whole-literal step: literals are opened byte by byte and filled by CopyLiteral.
    static int WholeLiteral(const uint8_t *, int, int, uint8_t *, const uint8_t *, bool *) { return 0; }

    // First k > i with s[k] != s[i], or n.
    static int RunEnd(const uint8_t *s, int i, int n) {
        const uint64_t c = 0x0101010101010101ull * s[i];
        int k = i + 1;
        while (k + 8 <= n && Load<uint64_t>(s + k) == c) k += 8;
        while (k < n && s[k] == s[i]) ++k;
        return k;
    }
};

}  // namespace

namespace vexo::raster {

int PackBitsPortable(uint8_t *destination, const uint8_t *source, int count) {
    return Encode<WordScan>(destination, source, count);
}

}  // namespace vexo::raster

extern "C" {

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
