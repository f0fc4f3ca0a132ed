// PackBits encoders for the printer's raster lines: packbits, whose run decisions are sequential
// (pairs join an open literal, a lone byte after a repeat opens one), and LeftPack for blank runs.
// This file holds the portable variant, which compares the bytes a machine word at a time;
// vector_sse2.cpp holds the vector one. The output bytes are the same on every path.
#include <string.h>

#include "raster/packbits_encode.h"
#include "raster/vector_paths.h"
#include "vexo/qxraster.h"

namespace {

// The portable variant: pair bits found a machine word of bytes at a time with integer
// arithmetic, literals copied with memcpy.
struct WordVariant {
    static constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

    // The bytes at p as a word whose lowest byte is p[0], in either byte order.
    static BitWord LoadInOrder(const uint8_t *p) {
        BitWord w;
        memcpy(&w, p, sizeof w);
        if (kLittleEndian) return w;
        return sizeof w == 8 ? static_cast<BitWord>(__builtin_bswap64(w)) : static_cast<BitWord>(__builtin_bswap32(w));
    }

    // Bit j set where p[j] == p[j + 1], for the sizeof(BitWord) bytes at p; reads one byte more.
    // The equal bytes are the zero bytes of the two words' difference: their flags (0x80 in each
    // zero byte, exact as no carry crosses a byte) are gathered into the low bits by one multiply
    // whose partial products never meet.
    static BitWord PairFlags(const uint8_t *p) {
        constexpr BitWord kLow7 = ~BitWord{0} / 0xFF * 0x7F;
        const BitWord x = LoadInOrder(p) ^ LoadInOrder(p + 1);
        const BitWord zero = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;  // 1 in the low bit of each equal byte
        if constexpr (sizeof(BitWord) == 8) {
            return static_cast<BitWord>((static_cast<uint64_t>(zero) * 0x0102040810204080ull) >> 56);
        } else {
            return static_cast<BitWord>((static_cast<uint32_t>(zero) * 0x00204081u) >> 21 & 0xF);
        }
    }

    // kWordBits positions from p on; reads kWordBits + 1 bytes. Blank stretches, where all of them
    // are one byte, are told by comparing whole words, without gathering the flags.
    static BitWord PairWord(const uint8_t *p) {
        constexpr int kGroup = static_cast<int>(sizeof(BitWord));
        const BitWord all = ~BitWord{0} / 0xFF * p[0];
        bool same = p[kWordBits] == p[0];
        for (int g = 0; g < kWordBits && same; g += kGroup) same = LoadInOrder(p + g) == all;
        if (same) return ~BitWord{0};
        BitWord word = 0;
        for (int g = 0; g < kWordBits; g += kGroup) word |= PairFlags(p + g) << g;
        return word;
    }

    static void MarkRunEnds(const BitWord *pairs, unsigned last, BitWord *ends) { MarkRunEndsByWord(pairs, last, ends); }

    static void Bytes(uint8_t *to, const uint8_t *, const uint8_t *s, int i, int, int length) {
        memcpy(to, s + i, static_cast<size_t>(length));
    }
};

}  // namespace

namespace vexo::raster {

int PackBitsPortable(uint8_t *destination, const uint8_t *source, int count) {
    return PackBitsWith<WordVariant>(destination, source, count);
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
