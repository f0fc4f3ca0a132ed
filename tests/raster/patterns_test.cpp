// Dot patterns: the draw sequence, the tables' contents, and whole lines expanded in every mode
// from a fresh seed, with the seed left behind pinned (it advances once per level that has more
// than one drawing).
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <vector>

#include "vexo/qxraster.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Dots(uint8_t v) {
    return static_cast<int>(std::bitset<8>(v).count());
}

// Each step sets seed = seed * 214013 + 2531011 in 32 bits and returns bits 16 to 30 of the new
// seed: from 0 the seed becomes 2531011, and 2531011 >> 16 is 38. The seed after six draws is
// pinned here, so other tests can tell from a seed how many draws were made.
TEST(MyRand, SequenceFromZero) {
    int32_t seed = 0;
    EXPECT_EQ(MyRand(&seed), 38);
    EXPECT_EQ(seed, 2531011);
    for (int want : {7719, 21238, 2437, 8855, 11797}) EXPECT_EQ(MyRand(&seed), want);
    EXPECT_EQ(seed, 773150046);
    seed = -1;  // wraps modulo 2^32: -214013 + 2531011
    EXPECT_EQ(MyRand(&seed), (2316998 >> 16) & 0x7FFF);
    EXPECT_EQ(seed, 2316998);
}

TEST(PatternTables, SizesAndRows) {
    EXPECT_EQ(sizeof Ptr2bit3_2, 64u);
    EXPECT_EQ(sizeof Ptr4bit5_1, 20u);
    EXPECT_EQ(sizeof Ptr4bit5_2, 30u);
    EXPECT_EQ(sizeof Ptr44bit9_1_5p, 27u);
    EXPECT_EQ(sizeof Ptr44bit9_1_2p, 27u);
    EXPECT_EQ(sizeof Ptr8bit9_1, 54u);
    EXPECT_EQ(sizeof Table8bit9, 630u);

    // Row k must list the bytes with k bits set in ascending order, padded with zeros to 70. The
    // padding never cuts a row short, since the longest one, k = 4, has exactly 70 such bytes. Row
    // 8 is 0xFF followed by 69 zeros.
    for (int k = 0; k <= 8; ++k) {
        Bytes want;
        for (int v = 0; v < 256; ++v) {
            if (Dots(static_cast<uint8_t>(v)) == k) want.push_back(static_cast<uint8_t>(v));
        }
        want.resize(70, 0);
        EXPECT_EQ(Bytes(Table8bit9[k], Table8bit9[k] + 70), want) << "row " << k;
    }
    // The number of ways to set k of 4 bits. Only that many entries of a row are looked at; what
    // lies behind them is not checked.
    const int alternatives4[5] = {1, 4, 6, 4, 1};
    for (int k = 0; k <= 4; ++k) {
        Bytes row(Ptr4bit5_2[k], Ptr4bit5_2[k] + alternatives4[k]);
        for (uint8_t v : row) EXPECT_EQ(Dots(v), k) << "level " << k;
        // std::unique finds equal neighbours only, so the row is sorted first; the table's own
        // order is therefore not pinned here.
        std::sort(row.begin(), row.end());
        EXPECT_EQ(std::unique(row.begin(), row.end()), row.end()) << "level " << k;
    }
    // Up to level 4 the dots lie in the upper nibble alone; from level 5 on that nibble is full
    // and the rest go into the lower one. Level 4 is thus 0xF0 and nothing else, and the counts 4,
    // 6, 4, 1 repeat for levels 5 to 8.
    const int alternatives8[9] = {1, 4, 6, 4, 1, 4, 6, 4, 1};
    for (int k = 0; k <= 8; ++k) {
        for (int a = 0; a < alternatives8[k]; ++a) {
            const uint8_t v = Ptr8bit9_1[k][a];
            EXPECT_EQ(Dots(v), k);
            EXPECT_TRUE(k <= 4 ? (v & 0x0F) == 0 : (v & 0xF0) == 0xF0) << "upper nibble first, level " << k;
        }
    }
}

QxOutputContext FreshContext() {
    // Value initialization zeroes the record, so ditherSeed starts at 0.
    QxOutputContext context{};
    return context;
}

// Expands `line` in `mode` from seed 0; the secondary plane is given in every mode.
struct Expansion {
    Bytes primary, secondary;
    int result;
    int32_t seed;
};

Expansion Expand(int16_t mode, const Bytes &line, uint8_t fill = 0) {
    QxOutputContext context = FreshContext();
    // The doubled modes write two bytes for each input byte, hence the 2n. The one extra byte in
    // each plane keeps the fill value unless something writes past the line.
    Expansion e{Bytes(2 * line.size() + 1, fill), Bytes(line.size() + 1, fill), 0, 0};
    uint8_t *output[2] = {e.primary.data(), e.secondary.data()};
    e.result = SelectRandomIndex(output, line.data(), static_cast<int16_t>(line.size()), mode, &context);
    EXPECT_EQ(output[0], e.primary.data()) << "the caller's addresses stay as they were";
    EXPECT_EQ(output[1], e.secondary.data());
    e.seed = context.ditherSeed;
    return e;
}

// Each nibble of a byte is a level. In mode 3 the levels 1, 2 and 3 draw, while 0, 4 and those
// above 4 do not; this line has six drawing nibbles, so its seed is the one MyRand leaves after
// six draws. In mode 5 ten nibbles draw; mode 6 also draws for level 4, which occurs twice, and so
// makes twelve draws.
TEST(SelectRandomIndex, PinnedLinesInEveryMode) {
    const Bytes line = {0x12, 0x35, 0x59, 0x00, 0x67, 0x88, 0xF1, 0x4A, 0x93, 0x24};
    const Bytes zeros(10, 0);
    const struct {
        int16_t mode;
        Bytes primary, secondary;
        int32_t seed;
        // clang-format off
    } cases[] = {
        {1, {0x12, 0x05, 0xD9, 0x00, 0x60, 0x88, 0x01, 0x4A, 0xB0, 0x24}, zeros, -1462599061},
        {2, {0x8C, 0x70, 0x00, 0x00, 0x00, 0x00, 0x04, 0xF0, 0x07, 0xCF}, zeros, 159719620},
        {3, {0x15, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x0B, 0x6F}, zeros, 773150046},
        {4, {0x00, 0x4C, 0xC0, 0x00, 0xAE, 0xEE, 0x00, 0x80, 0x02, 0x08},
         {0x8C, 0x48, 0x80, 0x00, 0xA8, 0x6C, 0x02, 0xC0, 0x02, 0xCC}, -2129044250},
        {5, {0x80, 0xA0, 0xB0, 0xF8, 0xF4, 0x00, 0x00, 0x00, 0xF9, 0xFD,
             0xFF, 0xFF, 0x00, 0x10, 0xF0, 0x00, 0x00, 0xD0, 0x30, 0xF0}, {}, 2006221698},
        {6, {0x01, 0x11, 0x85, 0x3D, 0x73, 0x00, 0x00, 0x00, 0xBB, 0xDF,
             0xFF, 0xFF, 0x00, 0x80, 0x59, 0x00, 0x00, 0xC4, 0x0A, 0xCA}, {}, -305857012},
        {7, {0x80, 0xA0, 0xB0, 0xF8, 0xF4, 0x00, 0x00, 0x00, 0xF9, 0xFD,
             0xFF, 0xFF, 0x00, 0x10, 0xF0, 0x00, 0x00, 0xD0, 0x30, 0xF0}, {}, 2006221698},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // The equal modes start from 0xEE, so an expected zero must really have been written, in
        // the secondary plane too. The doubled modes start from 0 because they leave the output
        // byte of a zero level as it was.
        const Expansion e = Expand(c.mode, line, c.mode >= 5 ? 0 : 0xEE);
        const bool doubled = c.mode >= 5;
        EXPECT_EQ(e.result, doubled ? 20 : 10);
        EXPECT_EQ(Bytes(e.primary.begin(), e.primary.begin() + e.result), c.primary);
        EXPECT_EQ(e.primary[static_cast<size_t>(e.result)], doubled ? 0 : 0xEE) << "nothing past the line";
        if (!doubled) {
            EXPECT_EQ(Bytes(e.secondary.begin(), e.secondary.end() - 1), c.secondary);
        }
        EXPECT_EQ(e.seed, c.seed);
    }
}

// With a seed of 0 at the start, a seed still 0 afterwards means no draw, and 2531011 means
// exactly one. In the doubled case the low nibble of 0x80 is level 0, so the second output byte
// keeps its 0xEE.
TEST(SelectRandomIndex, SingleBytes) {
    const struct {
        const char *name;
        int16_t mode;
        uint8_t in;
        uint8_t primary, secondary;  // output bytes (secondary for the equal modes only)
        int32_t seed;
        // clang-format off
    } cases[] = {
        {"levels with one drawing make no draw", 2, 0x24, 0xCF, 0x00, 0},
        {"a zero byte is cleared", 2, 0x00, 0x00, 0x00, 0},
        {"levels above the table add nothing and draw nothing", 3, 0x5F, 0x00, 0x00, 0},
        {"two-plane mode draws for a level with no primary dots", 4, 0x01, 0x00, 0x08, 2531011},
        {"doubled mode, full level", 6, 0x80, 0xFF, 0xEE, 0},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Expansion e = Expand(c.mode, {c.in}, 0xEE);
        EXPECT_EQ(e.primary[0], c.primary);
        // For a doubled mode the column named secondary holds the second byte of the primary
        // plane.
        EXPECT_EQ(c.mode >= 5 ? e.primary[1] : e.secondary[0], c.secondary);
        EXPECT_EQ(e.result, c.mode >= 5 ? 2 : 1);
        EXPECT_EQ(e.seed, c.seed);
    }
}

// A mode outside 1 to 7 still returns the line's length, so the result alone does not tell that
// nothing was expanded.
TEST(SelectRandomIndex, OtherModesWriteNothing) {
    for (int16_t mode : {0, 8, -1, 100}) {
        const Expansion e = Expand(mode, {0x12, 0x34, 0x56}, 0xEE);
        EXPECT_EQ(e.result, 3);
        EXPECT_EQ(e.seed, 0);
        EXPECT_EQ(std::count(e.primary.begin(), e.primary.end(), 0xEE), static_cast<long>(e.primary.size()));
        EXPECT_EQ(std::count(e.secondary.begin(), e.secondary.end(), 0xEE),
                  static_cast<long>(e.secondary.size()));
    }
}

// The draws run on across calls: two lines in a row equal the two lines expanded as one.
TEST(SelectRandomIndex, DrawsRunOnAcrossLines) {
    const Bytes line = {0x11, 0x23, 0x45, 0x67, 0x12, 0x34};
    const Expansion whole = Expand(3, line);
    // Both calls share this context, as ditherSeed is what carries the sequence from one to the
    // next; a fresh context for the second half would repeat the first draws.
    QxOutputContext context = FreshContext();
    Bytes out(line.size());
    uint8_t *first[2] = {out.data(), nullptr};
    SelectRandomIndex(first, line.data(), 3, 3, &context);
    uint8_t *second[2] = {out.data() + 3, nullptr};
    SelectRandomIndex(second, line.data() + 3, 3, 3, &context);
    EXPECT_EQ(out, Bytes(whole.primary.begin(), whole.primary.begin() + 6));
    EXPECT_EQ(context.ditherSeed, whole.seed);
}

// Without a secondary plane the two-plane mode writes its primary patterns only.
TEST(SelectRandomIndex, TwoPlaneModeWithoutSecondary) {
    const Bytes line = {0x55, 0x83, 0x01};
    const Expansion both = Expand(4, line);
    QxOutputContext context = FreshContext();
    Bytes out(line.size(), 0xEE);
    uint8_t *output[2] = {out.data(), nullptr};
    EXPECT_EQ(SelectRandomIndex(output, line.data(), 3, 4, &context), 3);
    EXPECT_EQ(out, Bytes(both.primary.begin(), both.primary.begin() + 3));
    // An equal seed shows that the number of draws does not depend on whether a secondary plane is
    // given.
    EXPECT_EQ(context.ditherSeed, both.seed);
}

}  // namespace
