// Edge search of a packed pixel line: the span between its first and last non-zero pixel, as
// pixels (search_edge) and as bytes with the partial edge bytes masked (PixelRaster2ByteRaster).
// Blank stretches are stepped over a byte (or a word) at a time, pixels are tested only at the ends.
// Also the portable zero-block scan of a whole plane line (the vector one is in vector_sse2.cpp).
#include <string.h>

#include "raster/vector_paths.h"
#include "raster/zero_blocks.h"
#include "vexo/qxraster.h"

namespace {

constexpr int kBadArguments = -1;
constexpr int kBitsPerByte = 8;

// Indexed by bits per pixel b: the top b bits (the first pixel of a byte) and the bottom b bits
// (the last pixel). Only 1, 2, 4 and 8 are used.
// clang-format off
//                                      b: 0     1     2     3     4     5     6     7     8
constexpr uint8_t kFirstPixelMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
constexpr uint8_t kLastPixelMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
// clang-format on

bool IsPixelDepth(int bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

struct PixelLine {
    const uint8_t *bytes;
    int bits;     // bits per pixel
    int perByte;  // pixels per byte

    // Pixel k of its byte, counted from the front, selected by the shifted first-pixel mask.
    bool FrontPixelSet(int pixel) const {
        const int k = pixel % perByte;
        return (bytes[pixel / perByte] & (kFirstPixelMask[bits] >> (bits * k))) != 0;
    }
    // The same pixel, selected by the last-pixel mask shifted left by its place from the back.
    bool BackPixelSet(int pixel) const {
        const int k = perByte - 1 - pixel % perByte;
        return (bytes[pixel / perByte] & (kLastPixelMask[bits] << (bits * k))) != 0;
    }
};

// First index in [from, to) whose byte is not zero, or `to`.
int SkipZeroBytesForward(const uint8_t *bytes, int from, int to) {
    int i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t w;
        memcpy(&w, bytes + i, sizeof w);
        if (w != 0) break;
    }
    while (i < to && bytes[i] == 0) ++i;
    return i;
}

// Last index in [from, to) whose byte is not zero, or from - 1.
int SkipZeroBytesBackward(const uint8_t *bytes, int from, int to) {
    int i = to;
    for (; i - 8 >= from; i -= 8) {
        uint64_t w;
        memcpy(&w, bytes + i - 8, sizeof w);
        if (w != 0) break;
    }
    while (i > from && bytes[i - 1] == 0) --i;
    return i - 1;
}

// First non-zero pixel in [start, end), or -1.
int FirstSetPixel(const PixelLine &line, int start, int end) {
    int i = start;
    for (; i < end && i % line.perByte != 0; ++i) {
        if (line.FrontPixelSet(i)) return i;
    }
    const int wholeEnd = end / line.perByte;  // bytes before this one lie wholly in the range
    const int byte = SkipZeroBytesForward(line.bytes, i / line.perByte, wholeEnd);
    if (byte * line.perByte > i) i = byte * line.perByte;
    for (; i < end; ++i) {
        if (line.FrontPixelSet(i)) return i;
    }
    return -1;
}

// Last non-zero pixel in [first, end); pixel `first` is known to be non-zero.
int LastSetPixel(const PixelLine &line, int first, int end) {
    int i = end - 1;
    for (; i > first && (i + 1) % line.perByte != 0; --i) {
        if (line.BackPixelSet(i)) return i;
    }
    // Whole bytes after the one holding `first` may be skipped while zero.
    const int firstByte = first / line.perByte;
    if (i > first) {
        // The last non-zero byte after it, or that byte itself; go on at its last pixel.
        const int byte = SkipZeroBytesBackward(line.bytes, firstByte + 1, (i + 1) / line.perByte);
        i = byte * line.perByte + line.perByte - 1;
    }
    for (; i > first; --i) {
        if (line.BackPixelSet(i)) return i;
    }
    return first;
}

// The zero-block scan's block tests (zero_blocks.h), a machine word at a time.
struct WordBlock {
    static constexpr int kWords = kZeroBlock / 8;
    static uint64_t Word(const uint8_t *p, int k) {
        uint64_t w;
        memcpy(&w, p + 8 * k, sizeof w);
        return w;
    }
    static bool Zero(const uint8_t *p) {
        uint64_t any = 0;
        for (int k = 0; k < kWords; ++k) any |= Word(p, k);
        return any == 0;
    }
    static bool Zero2(const uint8_t *p) {
        uint64_t any = 0;
        for (int k = 0; k < 2 * kWords; ++k) any |= Word(p, k);
        return any == 0;
    }
    // The first (last) non-zero word, then its byte: byte order does not matter.
    static int First(const uint8_t *p) {
        int k = 0;
        while (Word(p, k) == 0) ++k;
        int i = 8 * k;
        while (p[i] == 0) ++i;
        return i;
    }
    static int Last(const uint8_t *p) {
        int k = kWords - 1;
        while (Word(p, k) == 0) --k;
        int i = 8 * k + 7;
        while (p[i] == 0) --i;
        return i;
    }
};

}  // namespace

namespace vexo::raster {

int32_t FirstNonZeroPortable(const uint8_t *data, int32_t from, int32_t to) {
    return FirstNonZeroIn<WordBlock>(data, from, to);
}

int32_t LastNonZeroPortable(const uint8_t *data, int32_t from, int32_t to) {
    return LastNonZeroIn<WordBlock>(data, from, to);
}

}  // namespace vexo::raster

extern "C" {

int search_edge(const uint8_t *line, int bitsPerPixel, int16_t *start, int16_t *count) {
    const int bits = static_cast<int16_t>(bitsPerPixel);
    if (line == nullptr || start == nullptr || count == nullptr || !IsPixelDepth(bits)) return kBadArguments;
    const int from = *start, length = *count;
    if (from < 0 || length < 0 || static_cast<int16_t>(from + length) < 0) return kBadArguments;

    const PixelLine pixels{line, bits, kBitsPerByte / bits};
    const int first = length == 0 ? -1 : FirstSetPixel(pixels, from, from + length);
    if (first < 0) {
        *count = 0;
        return 0;
    }
    const int last = LastSetPixel(pixels, first, from + length);
    *start = static_cast<int16_t>(first);
    *count = static_cast<int16_t>(last - first + 1);
    return 0;
}

int PixelRaster2ByteRaster(const uint8_t *line, int bitsPerPixel, int16_t *start, int16_t *count,
                           uint8_t edge[2]) {
    if (line == nullptr || start == nullptr || count == nullptr || edge == nullptr) return kBadArguments;
    edge[0] = edge[1] = 0;
    if (search_edge(line, bitsPerPixel, start, count) != 0) return kBadArguments;
    if (*count == 0) {
        *start = 0;
        return 0;
    }
    const int bits = static_cast<int16_t>(bitsPerPixel);
    const int perByte = kBitsPerByte / bits;
    const int first = *start, end = first + *count;
    const int firstByte = first / perByte, firstRest = first % perByte;
    const int endByte = end / perByte, endRest = end % perByte;

    int16_t wholeBytes = static_cast<int16_t>(endByte - firstByte - 1);
    uint8_t leading = line[firstByte];
    if (firstRest != 0) leading &= static_cast<uint8_t>(0xFF >> (firstRest * bits));
    uint8_t trailing = 0;
    if (endRest != 0)
        trailing = line[endByte] & static_cast<uint8_t>(0xFF << (kBitsPerByte - endRest * bits));
    if (wholeBytes < 0) {  // first and last pixel share one byte
        wholeBytes = 0;
        leading &= trailing;
        trailing = 0;
    }
    *start = static_cast<int16_t>(firstByte);
    *count = wholeBytes;
    edge[0] = leading;
    edge[1] = trailing;
    return 0;
}

}  // extern "C"
