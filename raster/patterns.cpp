// Multi-level dot patterns: the exported pattern tables, the seeded draw that picks one of a
// level's alternative drawings, the nibble and byte pattern functions and the two line drivers.
#include "vexo/qxraster.h"

namespace {

// Linear congruential draw modulo 2^32.
constexpr uint32_t kRandMultiplier = 214013u;
constexpr uint32_t kRandIncrement = 2531011u;
constexpr int kRandShift = 16;
constexpr int kRandMask = 0x7FFF;
constexpr int kRandMax = 32767;

// Dot expansion modes handled by each driver.
constexpr int16_t kFirstEqualMode = 1, kLastEqualMode = 4;
constexpr int16_t kFirstDoubleMode = 5, kLastDoubleMode = 7;
constexpr int16_t kMode2bit3_2 = 1, kMode4bit5_1 = 2, kMode4bit5_2 = 3, kMode44bit9_1 = 4;
constexpr int16_t kMode8bit9_2 = 6;

constexpr int kNibbleBits = 4;

}  // namespace

// clang-format off
extern "C" {

// Two 2-bit values per level (level / 4 upper, level mod 4 lower): 0 -> 00, 1 -> 01 or 11,
// 2 -> 10; rows with a value of 3 are empty.
// level: alternatives
const uint8_t Ptr2bit3_2[16][4] = {
    {0x00},                    // 0
    {0x01, 0x03},              // 1
    {0x02},                    // 2
    {0x00},                    // 3
    {0x04, 0x0C},              // 4
    {0x05, 0x07, 0x0D, 0x0F},  // 5
    {0x06, 0x0E},              // 6
    {0x00},                    // 7
    {0x08},                    // 8
    {0x09, 0x0B},              // 9
    {0x0A},                    // 10
    {0x00},                    // 11
    {0x00},                    // 12
    {0x00},                    // 13
    {0x00},                    // 14
    {0x00},                    // 15
};

// level: alternatives
const uint8_t Ptr4bit5_1[5][4] = {
    {0x00},                    // 0
    {0x08, 0x04},              // 1
    {0x0C},                    // 2
    {0x07, 0x0B, 0x0D, 0x0E},  // 3
    {0x0F},                    // 4
};

// Every placement of level-many dots in four bits. level: alternatives
const uint8_t Ptr4bit5_2[5][6] = {
    {0x00},                                // 0
    {0x01, 0x02, 0x04, 0x08},              // 1
    {0x0C, 0x05, 0x06, 0x09, 0x0A, 0x03},  // 2
    {0x07, 0x0B, 0x0D, 0x0E},              // 3
    {0x0F},                                // 4
};

// Primary plane of the two-plane nine-level pattern. level: alternatives
const uint8_t Ptr44bit9_1_5p[9][3] = {
    {0x00},              // 0
    {0x00, 0x00, 0x00},  // 1
    {0x00, 0x00, 0x00},  // 2
    {0x08, 0x04, 0x02},  // 3
    {0x08, 0x04, 0x02},  // 4
    {0x0C, 0x0A, 0x06},  // 5
    {0x0C, 0x0A, 0x06},  // 6
    {0x0E, 0x0E, 0x0E},  // 7
    {0x0E, 0x0E, 0x0E},  // 8
};

// Secondary plane of the same pattern, drawn with the same column. level: alternatives
const uint8_t Ptr44bit9_1_2p[9][3] = {
    {0x00},              // 0
    {0x08, 0x04, 0x02},  // 1
    {0x0C, 0x0A, 0x06},  // 2
    {0x08, 0x04, 0x02},  // 3
    {0x0C, 0x0A, 0x06},  // 4
    {0x08, 0x04, 0x02},  // 5
    {0x0C, 0x0A, 0x06},  // 6
    {0x08, 0x04, 0x02},  // 7
    {0x0C, 0x0A, 0x06},  // 8
};

// Level k sets k of 8 dots, the upper nibble first. level: alternatives
const uint8_t Ptr8bit9_1[9][6] = {
    {0x00},                                // 0
    {0x80, 0x40, 0x20, 0x10},              // 1
    {0xC0, 0xA0, 0x90, 0x60, 0x50, 0x30},  // 2
    {0xE0, 0xD0, 0xB0, 0x70},              // 3
    {0xF0},                                // 4
    {0xF8, 0xF4, 0xF2, 0xF1},              // 5
    {0xFC, 0xFA, 0xF9, 0xF6, 0xF5, 0xF3},  // 6
    {0xFE, 0xFD, 0xFB, 0xF7},              // 7
    {0xFF},                                // 8
};

// Row k: every byte value with exactly k one-bits, in ascending order; the rest of the row is 0.
const uint8_t Table8bit9[9][70] = {
    {  // 0 one-bits: 1 values
     0x00,
    },
    {  // 1 one-bits: 8 values
     0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
    },
    {  // 2 one-bits: 28 values
     0x03, 0x05, 0x06, 0x09, 0x0A, 0x0C, 0x11, 0x12, 0x14, 0x18, 0x21, 0x22, 0x24, 0x28,
     0x30, 0x41, 0x42, 0x44, 0x48, 0x50, 0x60, 0x81, 0x82, 0x84, 0x88, 0x90, 0xA0, 0xC0,
    },
    {  // 3 one-bits: 56 values
     0x07, 0x0B, 0x0D, 0x0E, 0x13, 0x15, 0x16, 0x19, 0x1A, 0x1C, 0x23, 0x25, 0x26, 0x29,
     0x2A, 0x2C, 0x31, 0x32, 0x34, 0x38, 0x43, 0x45, 0x46, 0x49, 0x4A, 0x4C, 0x51, 0x52,
     0x54, 0x58, 0x61, 0x62, 0x64, 0x68, 0x70, 0x83, 0x85, 0x86, 0x89, 0x8A, 0x8C, 0x91,
     0x92, 0x94, 0x98, 0xA1, 0xA2, 0xA4, 0xA8, 0xB0, 0xC1, 0xC2, 0xC4, 0xC8, 0xD0, 0xE0,
    },
    {  // 4 one-bits: 70 values
     0x0F, 0x17, 0x1B, 0x1D, 0x1E, 0x27, 0x2B, 0x2D, 0x2E, 0x33, 0x35, 0x36, 0x39, 0x3A,
     0x3C, 0x47, 0x4B, 0x4D, 0x4E, 0x53, 0x55, 0x56, 0x59, 0x5A, 0x5C, 0x63, 0x65, 0x66,
     0x69, 0x6A, 0x6C, 0x71, 0x72, 0x74, 0x78, 0x87, 0x8B, 0x8D, 0x8E, 0x93, 0x95, 0x96,
     0x99, 0x9A, 0x9C, 0xA3, 0xA5, 0xA6, 0xA9, 0xAA, 0xAC, 0xB1, 0xB2, 0xB4, 0xB8, 0xC3,
     0xC5, 0xC6, 0xC9, 0xCA, 0xCC, 0xD1, 0xD2, 0xD4, 0xD8, 0xE1, 0xE2, 0xE4, 0xE8, 0xF0,
    },
    {  // 5 one-bits: 56 values
     0x1F, 0x2F, 0x37, 0x3B, 0x3D, 0x3E, 0x4F, 0x57, 0x5B, 0x5D, 0x5E, 0x67, 0x6B, 0x6D,
     0x6E, 0x73, 0x75, 0x76, 0x79, 0x7A, 0x7C, 0x8F, 0x97, 0x9B, 0x9D, 0x9E, 0xA7, 0xAB,
     0xAD, 0xAE, 0xB3, 0xB5, 0xB6, 0xB9, 0xBA, 0xBC, 0xC7, 0xCB, 0xCD, 0xCE, 0xD3, 0xD5,
     0xD6, 0xD9, 0xDA, 0xDC, 0xE3, 0xE5, 0xE6, 0xE9, 0xEA, 0xEC, 0xF1, 0xF2, 0xF4, 0xF8,
    },
    {  // 6 one-bits: 28 values
     0x3F, 0x5F, 0x6F, 0x77, 0x7B, 0x7D, 0x7E, 0x9F, 0xAF, 0xB7, 0xBB, 0xBD, 0xBE, 0xCF,
     0xD7, 0xDB, 0xDD, 0xDE, 0xE7, 0xEB, 0xED, 0xEE, 0xF3, 0xF5, 0xF6, 0xF9, 0xFA, 0xFC,
    },
    {  // 7 one-bits: 8 values
     0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE,
    },
    {  // 8 one-bits: 1 values
     0xFF,
    },
};

}  // extern "C"
// clang-format on

namespace {

// Number of alternatives of each level (one per row of the matching table).
constexpr uint8_t kAlternatives2bit3_2[16] = {1, 2, 1, 1, 2, 4, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1};
constexpr uint8_t kAlternatives4bit5_1[5] = {1, 2, 1, 4, 1};
constexpr uint8_t kAlternatives4bit5_2[5] = {1, 4, 6, 4, 1};
constexpr uint8_t kAlternatives44bit9_1[9] = {1, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr uint8_t kAlternatives8bit9_1[9] = {1, 4, 6, 4, 1, 4, 6, 4, 1};
constexpr uint8_t kAlternatives8bit9_2[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};

// Index of the alternative to draw: no draw for a level with one drawing.
int ChooseAlternative(int alternatives, QxOutputContext *context) {
    if (alternatives <= 1) return 0;
    return MyRand(&context->ditherSeed) / (kRandMax / alternatives + 1);
}

// One of the first `alternatives` entries of a table row.
uint8_t DrawFromRow(const uint8_t *row, int alternatives, QxOutputContext *context) {
    return row[ChooseAlternative(alternatives, context)];
}

uint8_t ToHalf(uint8_t pattern, int half) {
    return half == QX_HALF_UPPER ? static_cast<uint8_t>(pattern << kNibbleBits) : pattern;
}

template <int Rows, int Columns>
void OrNibblePattern(uint8_t *cursor[2], int level, QxOutputContext *context, int half,
                     const uint8_t (&table)[Rows][Columns], const uint8_t (&alternatives)[Rows]) {
    const uint8_t row = static_cast<uint8_t>(level);
    if (row >= Rows) return;
    *cursor[0] |= ToHalf(DrawFromRow(table[row], alternatives[row], context), half);
}

using NibblePattern = void (*)(uint8_t *cursor[2], int level, QxOutputContext *context, int half);
using BytePattern = uint8_t (*)(int level, QxOutputContext *context);

NibblePattern NibblePatternOf(int16_t mode) {
    switch (mode) {
        case kMode2bit3_2:
            return SetPtr2bit3_2;
        case kMode4bit5_1:
            return SetPtr4bit5_1;
        case kMode4bit5_2:
            return SetPtr4bit5_2;
        case kMode44bit9_1:
            return SetPtr44bit9_1;
        default:
            return nullptr;
    }
}

BytePattern BytePatternOf(int16_t mode) {
    if (mode == kMode8bit9_2) return SetPtr8bit9_2;
    if (mode >= kFirstDoubleMode && mode <= kLastDoubleMode) return SetPtr8bit9_1;
    return nullptr;
}

uint8_t HighLevel(uint8_t b) {
    return static_cast<uint8_t>(b >> kNibbleBits);
}
uint8_t LowLevel(uint8_t b) {
    return static_cast<uint8_t>(b & 0x0F);
}

}  // namespace

extern "C" {

int MyRand(int32_t *seed) {
    const uint32_t next = static_cast<uint32_t>(*seed) * kRandMultiplier + kRandIncrement;
    *seed = static_cast<int32_t>(next);
    return static_cast<int>((next >> kRandShift) & kRandMask);
}

void SetPtr2bit3_2(uint8_t *cursor[2], int level, QxOutputContext *context, int half) {
    OrNibblePattern(cursor, level, context, half, Ptr2bit3_2, kAlternatives2bit3_2);
}

void SetPtr4bit5_1(uint8_t *cursor[2], int level, QxOutputContext *context, int half) {
    OrNibblePattern(cursor, level, context, half, Ptr4bit5_1, kAlternatives4bit5_1);
}

void SetPtr4bit5_2(uint8_t *cursor[2], int level, QxOutputContext *context, int half) {
    OrNibblePattern(cursor, level, context, half, Ptr4bit5_2, kAlternatives4bit5_2);
}

// One draw picks the column of both planes' tables. Without a secondary plane only the primary
// pattern is written.
void SetPtr44bit9_1(uint8_t *cursor[2], int level, QxOutputContext *context, int half) {
    const uint8_t row = static_cast<uint8_t>(level);
    if (row > 8) return;
    const int column = ChooseAlternative(kAlternatives44bit9_1[row], context);
    *cursor[0] |= ToHalf(Ptr44bit9_1_5p[row][column], half);
    if (cursor[1] != nullptr) *cursor[1] |= ToHalf(Ptr44bit9_1_2p[row][column], half);
}

uint8_t SetPtr8bit9_1(int level, QxOutputContext *context) {
    const uint8_t row = static_cast<uint8_t>(level);
    return row > 8 ? 0 : DrawFromRow(Ptr8bit9_1[row], kAlternatives8bit9_1[row], context);
}

uint8_t SetPtr8bit9_2(int level, QxOutputContext *context) {
    const uint8_t row = static_cast<uint8_t>(level);
    return row > 8 ? 0 : DrawFromRow(Table8bit9[row], kAlternatives8bit9_2[row], context);
}

// One output byte per input byte in each plane: cleared, then the high nibble's pattern (drawn
// first) and the low nibble's. A mode this driver does not serve writes nothing.
int SetPtrEqual(int16_t mode, uint8_t *cursor[2], const uint8_t *line, int16_t count,
                QxOutputContext *context) {
    const NibblePattern pattern = NibblePatternOf(mode);
    if (pattern == nullptr) return count;
    for (int i = 0; i < count; ++i) {
        *cursor[0] = 0;
        if (cursor[1] != nullptr) *cursor[1] = 0;
        const uint8_t b = line[i];
        if (HighLevel(b) != 0) pattern(cursor, HighLevel(b), context, QX_HALF_UPPER);
        if (LowLevel(b) != 0) pattern(cursor, LowLevel(b), context, QX_HALF_LOWER);
        ++cursor[0];
        if (cursor[1] != nullptr) ++cursor[1];
    }
    return count;
}

// Two output bytes per input byte in the primary plane, which must be zero-filled: a zero nibble
// leaves its byte untouched.
int SetPtrDouble(int16_t mode, uint8_t *cursor[2], const uint8_t *line, int16_t count,
                 QxOutputContext *context) {
    const BytePattern pattern = BytePatternOf(mode);
    if (pattern == nullptr) return count;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = line[i];
        if (HighLevel(b) != 0) cursor[0][0] = pattern(HighLevel(b), context);
        if (LowLevel(b) != 0) cursor[0][1] = pattern(LowLevel(b), context);
        cursor[0] += 2;
    }
    return 2 * count;
}

// The result is the number of output bytes per plane. Missing buffers or context write nothing
// and give 0.
int SelectRandomIndex(uint8_t *output[2], const uint8_t *line, int16_t count, int16_t mode,
                      QxOutputContext *context) {
    const bool equal = mode >= kFirstEqualMode && mode <= kLastEqualMode;
    const bool doubled = mode >= kFirstDoubleMode && mode <= kLastDoubleMode;
    if (!equal && !doubled) return count;
    if (count <= 0) return doubled ? 2 * count : count;
    if (output == nullptr || output[0] == nullptr || line == nullptr || context == nullptr) return 0;
    uint8_t *cursor[2] = {output[0], output[1]};
    return equal ? SetPtrEqual(mode, cursor, line, count, context)
                 : SetPtrDouble(mode, cursor, line, count, context);
}

}  // extern "C"
