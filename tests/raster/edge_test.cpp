// Edge search of packed pixel lines: the listed lines, refused arguments, and random lines
// checked against the plain definition (first and last non-zero pixel of the range); and the
// zero-block scan of a whole line, whose blocks of 64 bytes meet the range's ends everywhere.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "raster/vector_paths.h"
#include "vexo/qxraster.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Pixel(const Bytes &line, int bits, int i) {
    const int perByte = 8 / bits;
    return (line[i / perByte] >> (8 - bits * (i % perByte + 1))) & ((1 << bits) - 1);
}

struct Span {
    int first = -1, last = -1;  // -1: no non-zero pixel
};

Span SimpleSpan(const Bytes &line, int bits, int start, int count) {
    Span s;
    for (int i = start; i < start + count; ++i) {
        if (Pixel(line, bits, i) == 0) continue;
        if (s.first < 0) s.first = i;
        s.last = i;
    }
    return s;
}

struct ByteSpan {
    int16_t start, count;
    uint8_t leading, trailing;
};

// The byte form of a span from its definition: the line with every pixel outside [first, last]
// cleared, cut to the bytes from the first pixel's byte to the last pixel's byte.
ByteSpan SimpleByteSpan(const Bytes &line, int bits, Span s) {
    if (s.first < 0) return {0, 0, 0, 0};
    const int perByte = 8 / bits;
    Bytes masked(line.size(), 0);
    for (int i = s.first; i <= s.last; ++i) {
        masked[i / perByte] |= static_cast<uint8_t>(Pixel(line, bits, i) << (8 - bits * (i % perByte + 1)));
    }
    const int fb = s.first / perByte, lastByte = s.last / perByte;
    const bool lastWhole = (s.last + 1) % perByte == 0;
    if (lastByte == fb) return {static_cast<int16_t>(fb), 0, masked[fb], 0};
    if (lastWhole) return {static_cast<int16_t>(fb), static_cast<int16_t>(lastByte - fb), masked[fb], 0};
    return {static_cast<int16_t>(fb), static_cast<int16_t>(lastByte - fb - 1), masked[fb], masked[lastByte]};
}

struct Case {
    const char *name;
    Bytes line;
    int bits;
    int16_t start, count;
    int16_t edgeStart, edgeCount;  // search_edge
    ByteSpan bytes;                // PixelRaster2ByteRaster
};

TEST(EdgeSearch, ListedLines) {
    // clang-format off
    const Case cases[] = {
        {"2-bit, one pixel inside the range", {0x00, 0x10, 0x00, 0x81}, 2, 1, 9, 5, 1, {1, 0, 0x10, 0x00}},
        {"1-bit, span across two bytes", {0x0F, 0xF0}, 1, 0, 16, 4, 8, {0, 0, 0x0F, 0xF0}},
        {"1-bit, span in one byte", {0x3C}, 1, 0, 8, 2, 4, {0, 0, 0x3C, 0x00}},
        {"8-bit pixels are bytes", {0x00, 0xFF, 0x00, 0x00}, 8, 0, 4, 1, 1, {1, 0, 0xFF, 0x00}},
        {"count 0", {0xFF}, 1, 3, 0, 3, 0, {0, 0, 0, 0}},
        {"all-zero range keeps start", {0x80, 0x00, 0x00, 0x01}, 1, 1, 30, 1, 0, {0, 0, 0, 0}},
        {"4-bit, whole bytes, partial end", {0x01, 0x23, 0x45, 0x60}, 4, 1, 4, 1, 4, {0, 1, 0x01, 0x40}},
        {"4-bit, ending at a byte boundary", {0x01, 0x23, 0x45, 0x60}, 4, 1, 5, 1, 5, {0, 2, 0x01, 0x00}},
        {"bits used as 16 bits", {0x00, 0x01}, 0x10001, 0, 16, 15, 1, {1, 0, 0x01, 0x00}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int16_t start = c.start, count = c.count;
        ASSERT_EQ(search_edge(c.line.data(), c.bits, &start, &count), 0);
        EXPECT_EQ(start, c.edgeStart);
        EXPECT_EQ(count, c.edgeCount);

        start = c.start, count = c.count;
        uint8_t edge[2] = {0xEE, 0xEE};
        ASSERT_EQ(PixelRaster2ByteRaster(c.line.data(), c.bits, &start, &count, edge), 0);
        EXPECT_EQ(start, c.bytes.start);
        EXPECT_EQ(count, c.bytes.count);
        EXPECT_EQ(edge[0], c.bytes.leading);
        EXPECT_EQ(edge[1], c.bytes.trailing);
    }
}

TEST(EdgeSearch, RefusedArguments) {
    const Bytes line(8, 0xFF);
    const struct {
        int bits;
        int16_t start, count;
        // clang-format off
    } cases[] = {
        {3, 0, 8}, {5, 0, 8}, {6, 0, 8}, {7, 0, 8}, {16, 0, 8}, {0, 0, 8}, {-1, 0, 8},
        {1, -1, 8}, {1, 0, -2}, {1, 32767, 1},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " start " << c.start << " count " << c.count);
        int16_t start = c.start, count = c.count;
        EXPECT_EQ(search_edge(line.data(), c.bits, &start, &count), -1);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(count, c.count);
        uint8_t edge[2] = {0xEE, 0xEE};
        EXPECT_EQ(PixelRaster2ByteRaster(line.data(), c.bits, &start, &count, edge), -1);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(edge[0], 0);
        EXPECT_EQ(edge[1], 0);
    }
    int16_t start = 0, count = 8;
    uint8_t edge[2];
    EXPECT_EQ(search_edge(nullptr, 1, &start, &count), -1);
    EXPECT_EQ(search_edge(line.data(), 1, nullptr, &count), -1);
    EXPECT_EQ(PixelRaster2ByteRaster(nullptr, 1, &start, &count, edge), -1);
    EXPECT_EQ(PixelRaster2ByteRaster(line.data(), 1, &start, &count, nullptr), -1);
    EXPECT_EQ(PixelRaster2ByteRaster(line.data(), 1, &start, nullptr, edge), -1);
}

// Sparse random lines (a few non-zero pixels among long zero stretches, sometimes none) and random
// ranges, at every depth.
TEST(EdgeSearch, RandomLinesMatchTheDefinition) {
    std::mt19937 rng(5);
    for (int bits : {1, 2, 4, 8}) {
        const int perByte = 8 / bits;
        for (int trial = 0; trial < 3000; ++trial) {
            const int bytes = 1 + static_cast<int>(rng() % 80);
            Bytes line(static_cast<size_t>(bytes), 0);
            const int dots = static_cast<int>(rng() % 4);
            for (int d = 0; d < dots; ++d) line[rng() % line.size()] = static_cast<uint8_t>(rng());
            const int pixels = bytes * perByte;
            const int start = static_cast<int>(rng() % pixels);
            const int count = static_cast<int>(rng() % (pixels - start + 1));
            SCOPED_TRACE(testing::Message() << "bits " << bits << " trial " << trial);

            const Span want = SimpleSpan(line, bits, start, count);
            int16_t s = static_cast<int16_t>(start), n = static_cast<int16_t>(count);
            ASSERT_EQ(search_edge(line.data(), bits, &s, &n), 0);
            if (want.first < 0) {
                ASSERT_EQ(s, start);
                ASSERT_EQ(n, 0);
            } else {
                ASSERT_EQ(s, want.first);
                ASSERT_EQ(n, want.last - want.first + 1);
            }

            const ByteSpan wantBytes = SimpleByteSpan(line, bits, want);
            s = static_cast<int16_t>(start), n = static_cast<int16_t>(count);
            uint8_t edge[2] = {0xEE, 0xEE};
            ASSERT_EQ(PixelRaster2ByteRaster(line.data(), bits, &s, &n, edge), 0);
            ASSERT_EQ(s, wantBytes.start);
            ASSERT_EQ(n, wantBytes.count);
            ASSERT_EQ(edge[0], wantBytes.leading);
            ASSERT_EQ(edge[1], wantBytes.trailing);
            ASSERT_EQ(edge[0] != 0, want.first >= 0);
        }
    }
}

// One non-zero byte (or two, or none) at every place of ranges that start and end at every offset
// around the 64-byte blocks, in a line whose bytes outside the range are non-zero: a scan that
// reads a block beyond either end of the range finds them.
TEST(ZeroBlockScan, FirstAndLastNonZeroByteOfARange) {
    for (int from : {0, 1, 63, 64, 65}) {
        for (int length : {1, 2, 63, 64, 65, 127, 128, 129, 200}) {
            const int to = from + length - 1;
            for (int dot = -1; dot < length; ++dot) {
                Bytes line(static_cast<size_t>(to + 70), 0xFF);
                std::fill(line.begin() + from, line.begin() + to + 1, 0);
                int first = -1, last = -1;
                if (dot >= 0) {
                    line[static_cast<size_t>(from + dot)] = 0x01;
                    first = last = from + dot;
                    if (dot + 70 < length) {  // a second one further on
                        line[static_cast<size_t>(from + dot + 70)] = 0x80;
                        last = from + dot + 70;
                    }
                }
                SCOPED_TRACE(testing::Message() << "bytes " << from << " to " << to << ", dot at " << dot);
                ASSERT_EQ(vexo::raster::FirstNonZeroByte(line.data(), from, to), first);
                ASSERT_EQ(vexo::raster::LastNonZeroByte(line.data(), from, to), last);
            }
        }
    }
}

}  // namespace
