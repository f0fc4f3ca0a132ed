// Byte-order codes and swaps, overlap-safe copy, fill, equality test and system information.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vexo/qxvs.h"

namespace {

// Pins down the byte-level helpers: endian comparison and swapping, copy, fill, equality and the
// system information query. The tests walk tables or nested loops of arguments, and the swap, copy
// and fill tests check the bytes outside the requested range as well as those inside.
// HostIsLittleEndian reads the bytes 1, 0, 0, 0 as one word, and its answer picks the column of
// expected results in the endian comparison.
bool HostIsLittleEndian() {
    const uint8_t bytes[4] = {1, 0, 0, 0};
    uint32_t v;
    memcpy(&v, bytes, 4);
    return v == 1;
}

TEST(ByteOrder, CheckEndianComparesCodesWithZeroMeaningThisHost) {
    struct Case {
        int first, second;
        int onLittle, onBig;
    };
    // 0 stands for this host's own code, 2 on a little-endian machine and 1 on a big-endian one,
    // so {2, 0} is equal (0) on the first and different (1) on the second. A code outside 0 to 2
    // gives -128, even next to a valid one.
    const Case cases[] = {
        {0, 0, 0, 0}, {2, 0, 0, 1}, {1, 0, 1, 0},       {0, 2, 0, 1},       {1, 2, 1, 1},
        {2, 2, 0, 0}, {1, 1, 0, 0}, {3, 0, -128, -128}, {0, 3, -128, -128}, {-1, 2, -128, -128},
    };
    const bool little = HostIsLittleEndian();
    for (const Case &c : cases)
        EXPECT_EQ(QXVSCheckEndian(c.first, c.second), little ? c.onLittle : c.onBig)
            << c.first << "," << c.second;
}

// What every reader of the data files relies on: swapping exactly when asked to turns the file's
// little-endian bytes into the value they stand for.
TEST(ByteOrder, SwappingWhenFilesDifferReadsLittleEndianValues) {
    const uint8_t file[6] = {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF};
    int32_t word;
    int16_t half;
    memcpy(&word, file, 4);
    memcpy(&half, file + 4, 2);
    // Only a big-endian host swaps, since on a little-endian one the copied bytes already form the
    // value. FE FF becomes 0xFFFE, which is -2 in 16 bits.
    if (QXVSCheckEndian(QXVS_ORDER_LSB_FIRST, QXVS_ORDER_HOST) == 1) {
        QXVSSwapData(&word, 4, 1);
        QXVSSwapData(&half, 2, 1);
    }
    EXPECT_EQ(word, 0x12345678);
    EXPECT_EQ(half, -2);
}

TEST(ByteOrder, SwapData) {
    struct Case {
        int unit;
        int32_t count;
        std::vector<uint8_t> head;  // expected start of the buffer; the rest stays 0, 1, 2, ...
    };
    // An empty head means the buffer must stay as it was: units of 8 and 1, and counts of 0 or
    // less, change nothing.
    const Case cases[] = {
        {2, 3, {1, 0, 3, 2, 5, 4}},
        {4, 3, {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8}},
        {4, 1, {3, 2, 1, 0}},
        {8, 2, {}},
        {1, 4, {}},
        {2, 0, {}},
        {4, -1, {}},
    };
    for (const Case &c : cases) {
        uint8_t buf[16];
        for (int i = 0; i < 16; ++i) buf[i] = static_cast<uint8_t>(i);
        QXVSSwapData(buf, c.unit, c.count);
        for (int i = 0; i < 16; ++i) {
            const int expected = i < static_cast<int>(c.head.size()) ? c.head[i] : i;
            EXPECT_EQ(buf[i], expected) << "unit " << c.unit << " count " << c.count << " byte " << i;
        }
    }
    QXVSSwapData(nullptr, 4, 1);
}

// Every pair of source and destination offsets inside one buffer, overlapping or not, aligned to a
// word or not, over lengths that cover the word and byte paths: the result is that of a move.
TEST(Data, CopyIsAnOverlapSafeMove) {
    // The longest range ends at 7 + 24 = 31, so the remaining bytes reveal a write that runs on
    // too far.
    constexpr int kSize = 48;
    alignas(4) uint8_t buf[kSize];
    for (int src = 0; src < 8; ++src)
        for (int dst = 0; dst < 8; ++dst)
            for (int len = -1; len <= 24; ++len) {
                for (int i = 0; i < kSize; ++i) buf[i] = static_cast<uint8_t>(i + 1);
                std::vector<uint8_t> expected(buf, buf + kSize);
                if (len > 0) {
                    // Taking the source bytes out first gives the right answer for overlapping
                    // ranges, where a plain forward copy could read bytes it had already replaced.
                    const std::vector<uint8_t> moved(expected.begin() + src, expected.begin() + src + len);
                    std::copy(moved.begin(), moved.end(), expected.begin() + dst);
                }
                QXVSCopyData(buf + src, buf + dst, len);
                ASSERT_EQ(std::vector<uint8_t>(buf, buf + kSize), expected)
                    << "src " << src << " dst " << dst << " len " << len;
            }
}

TEST(Data, CopyWithNullAddressesDoesNothing) {
    uint8_t a[4] = {1, 2, 3, 4};
    QXVSCopyData(nullptr, a, 4);
    QXVSCopyData(a, nullptr, 4);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[3], 4);
}

TEST(Data, SetFillsExactlyTheRangeWithTheLowByte) {
    constexpr int kSize = 32;
    alignas(4) uint8_t buf[kSize];
    // 0x1C7 and -1 have bits above the low byte, which must be dropped: they fill with 0xC7 and
    // 0xFF.
    for (int value : {0x00, 0x58, 0x80, 0xFF, 0xC7, 0x1C7, -1})
        for (int start = 0; start < 5; ++start)
            for (int len = -1; len <= 13; ++len) {
                memset(buf, 0x11, kSize);
                QXVSSetData(buf + start, value, len);
                for (int i = 0; i < kSize; ++i) {
                    const bool inside = i >= start && i < start + len;
                    ASSERT_EQ(buf[i], inside ? (value & 0xFF) : 0x11)
                        << "value " << value << " start " << start << " len " << len << " byte " << i;
                }
            }
    QXVSSetData(nullptr, 1, 4);
}

TEST(Data, CompTellsOnlyWhetherRangesAreEqual) {
    struct Case {
        const char *a, *b;
        int32_t length;
        int expected;
    };
    // The result is 1 for equal and 0 for different, with no ordering. A length of 0 or less
    // compares nothing and counts as equal, yet a null address gives -128 even then, as the last
    // case shows.
    const Case cases[] = {
        {"abc", "abd", 3, 0}, {"abc", "abd", 2, 1},  {"abd", "abc", 3, 0},      {"abc", "abc", 3, 1},
        {"abc", "xyz", 0, 1}, {"abc", "xyz", -1, 1}, {"abc", nullptr, 3, -128}, {nullptr, "abc", 0, -128},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QXVSCompData(c.a, c.b, c.length), c.expected)
            << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null") << " " << c.length;
}

TEST(Data, SystemInfo) {
    struct Case {
        int selector;
        int result;
        int32_t value;
    };
    const Case cases[] = {{1, 0, 3}, {2, -128, 0}, {0, -128, 0}, {-1, -128, 0}};
    for (const Case &c : cases) {
        // No case expects 55, so a 0 after a refused selector shows that the call cleared the
        // output.
        int32_t v = 55;
        EXPECT_EQ(QXVSGetSystemInfo(c.selector, &v), c.result) << c.selector;
        EXPECT_EQ(v, c.value) << c.selector;
    }
    EXPECT_EQ(QXVSGetSystemInfo(1, nullptr), -128);
}

TEST(Data, VersionText) {
    EXPECT_STREQ(QXVSversion, "KELVARIN_QXVS_1.60.01.001");
}

}  // namespace
