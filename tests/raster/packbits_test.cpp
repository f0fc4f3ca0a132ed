// PackBits encoders: the run decisions that set packbits apart from the textbook encoder, the
// size bound, decoding back to the input, and LeftPack's blank runs.
#include <gtest/gtest.h>

#include <string>

#include "raster/vector_paths.h"
#include "tests/raster/packbits_codec.h"
#include "vexo/qxraster.h"

namespace {

using rastertest::Bytes;
using rastertest::DecodePackBits;
using rastertest::ModelEncode;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// n bytes in which no two neighbours are equal.
Bytes Distinct(int n, int first = 0) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>((first + i) % 256));
    return b;
}

Bytes Repeat(int n, uint8_t v) {
    return Bytes(static_cast<size_t>(n), v);
}

size_t Bound(size_t n) {
    return n + n / 126 + 1;
}

using Encoder = int (*)(uint8_t *, const uint8_t *, int);

Bytes Encode(Encoder encode, const Bytes &in) {
    Bytes out(Bound(in.size()));  // exactly the promised room: writing past it trips the sanitizer
    const int n = encode(out.data(), in.data(), static_cast<int>(in.size()));
    EXPECT_GE(n, 0);
    out.resize(static_cast<size_t>(n));
    return out;
}

struct Case {
    const char *name;
    Bytes in;
    Bytes out;
};

TEST(PackBits, RunDecisions) {
    // clang-format off
    const Case cases[] = {
        {"empty", {}, {}},
        {"one byte", {0x05}, {0x00, 0x05}},
        {"pair joins the open literal", {1, 2, 2, 3, 3, 3, 3, 4}, {0x02, 1, 2, 2, 0xFD, 3, 0x00, 4}},
        {"pair without literal is a repeat", {9, 9, 5}, {0xFF, 9, 0x00, 5}},
        {"lone byte after split opens a literal", Concat({Repeat(129, 7), {1, 2}}), {0x81, 7, 0x02, 7, 1, 2}},
        {"lone byte after a repeat takes the next pair in", {0xAA, 0xAA, 0xAA, 0xBB, 0xCC, 0xCC},
         {0xFE, 0xAA, 0x02, 0xBB, 0xCC, 0xCC}},
        {"129 distinct bytes", Distinct(129), Concat({{0x7F}, Distinct(128), {0x00, 128}})},
        {"pair at header 125 starts a new literal", Concat({Distinct(126, 1), {0xAA, 0xAA, 0xBB}}),
         Concat({{0x7D}, Distinct(126, 1), {0x02, 0xAA, 0xAA, 0xBB}})},
        {"pair at header 126 starts a new literal", Concat({Distinct(127, 1), {0xAA, 0xAA}}),
         Concat({{0x7E}, Distinct(127, 1), {0x01, 0xAA, 0xAA}})},
        {"pair at header 124 fills the literal to 127, a lone byte closes it",
         Concat({Distinct(125, 1), {0xAA, 0xAA, 0xBB, 0xCC}}),
         Concat({{0x7F}, Distinct(125, 1), {0xAA, 0xAA, 0xBB, 0x00, 0xCC}})},
        {"long runs split at 128", Repeat(256, 0), {0x81, 0, 0x81, 0}},
        {"split leaving a pair", Repeat(130, 0), {0x81, 0, 0xFF, 0}},
        {"split leaving one byte", Repeat(257, 0), {0x81, 0, 0x81, 0, 0x00, 0}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(packbits, c.in), c.out);
        EXPECT_EQ(Encode(vexo::raster::PackBitsPortable, c.in), c.out);
    }
}

// Random rows of every kind: both scan paths agree with the model, stay within the bound, never
// write the header 0x80 and decode back to the input.
TEST(PackBits, RandomRowsDecodeWithinBound) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(1, 3000);
    for (int trial = 0; trial < 1500; ++trial) {
        const size_t n = trial < 300 ? static_cast<size_t>(trial + 1) : static_cast<size_t>(length(rng));
        const Bytes in = trial % 3 == 0   ? rastertest::NoisyRow(rng, n)
                         : trial % 3 == 1 ? rastertest::SinglesAndPairsRow(rng, n)
                                          : rastertest::MixedRow(rng, n);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(n) + " bytes");
        const Bytes out = Encode(packbits, in);
        ASSERT_EQ(out, ModelEncode(in));
        ASSERT_EQ(Encode(vexo::raster::PackBitsPortable, in), out);
        ASSERT_LE(out.size(), Bound(n));
        ASSERT_EQ(DecodePackBits(out), in);
    }
}

// Literals forced to close at 126 and 127 bytes again and again: the case the bound allows for.
TEST(PackBits, LiteralsClosedByPairsStayWithinBound) {
    for (int singles = 120; singles <= 130; ++singles) {
        Bytes in;
        for (int k = 0; in.size() < 4000; ++k) {
            const Bytes part = Concat({Distinct(singles, 3 * k), Repeat(2, 0xF0)});
            in.insert(in.end(), part.begin(), part.end());
        }
        const Bytes out = Encode(packbits, in);
        EXPECT_LE(out.size(), Bound(in.size())) << singles;
        EXPECT_EQ(DecodePackBits(out), in) << singles;
    }
}

// A pair or a run of three at every place of one or two literals' worth of lone bytes, before a
// tail of every kind of length: the vector scans decide a literal's room 64 bytes at a time and
// read the last bytes of a row apart, so the places around those borders are all covered.
TEST(PackBits, RunAtEveryPlaceOfALongLiteral) {
    const Bytes prefixes[] = {{}, {9, 9, 9, 9}, Concat({Distinct(130, 40), {9, 9}})};
    for (const Bytes &prefix : prefixes) {
        for (int place = 0; place <= 260; ++place) {
            for (int run : {2, 3}) {
                for (int tail : {0, 1, 70, 140}) {
                    const Bytes in =
                        Concat({prefix, Distinct(place, 1), Repeat(run, 0xF0), Distinct(tail, 1)});
                    SCOPED_TRACE(std::to_string(prefix.size()) + " before, run of " + std::to_string(run) +
                                 " at " + std::to_string(place) + ", " + std::to_string(tail) + " after");
                    const Bytes out = Encode(packbits, in);
                    ASSERT_EQ(out, ModelEncode(in));
                    ASSERT_EQ(Encode(vexo::raster::PackBitsPortable, in), out);
                }
            }
        }
    }
}

// A run of every length up to past two repeat runs, after a literal of a few lengths and before
// tails that leave the row's end near or far: the run scan passes long runs in steps of 16 and
// 64 bytes, so its end falls at every place within a step and at the row's end.
TEST(PackBits, RunsOfEveryLengthEndWhereTheyEnd) {
    for (int before : {0, 1, 5, 16}) {
        for (int length = 1; length <= 300; ++length) {
            for (int tail : {0, 1, 15, 70}) {
                const Bytes in = Concat({Distinct(before, 1), Repeat(length, 0), Distinct(tail, 1)});
                SCOPED_TRACE(std::to_string(before) + " before, run of " + std::to_string(length) + ", " +
                             std::to_string(tail) + " after");
                const Bytes out = Encode(packbits, in);
                ASSERT_EQ(out, ModelEncode(in));
                ASSERT_EQ(Encode(vexo::raster::PackBitsPortable, in), out);
            }
        }
    }
}

// Runs of three or more back to back (one's last byte next to the next one's first), and lines
// that are nothing but such runs, placed at every offset around the 32- and 64-byte words in
// which the encoder marks where runs begin and end, up to the line's last byte.
TEST(PackBits, RunsBackToBackAtEveryPlace) {
    for (int place = 0; place <= 70; ++place) {
        for (int first : {3, 4, 129}) {
            for (int second : {3, 5}) {
                for (int tail : {0, 1, 2, 3}) {
                    const Bytes in = Concat({Distinct(place, 1), Repeat(first, 0), Repeat(second, 0xF0),
                                             tail == 3 ? Repeat(3, 7) : Distinct(tail, 1)});
                    SCOPED_TRACE(std::to_string(place) + " before, runs of " + std::to_string(first) + " and " +
                                 std::to_string(second) + ", tail " + std::to_string(tail));
                    const Bytes out = Encode(packbits, in);
                    ASSERT_EQ(out, ModelEncode(in));
                    ASSERT_EQ(Encode(vexo::raster::PackBitsPortable, in), out);
                }
            }
        }
    }
}

TEST(PackBits, CountIsSixteenBits) {
    const Bytes in = Distinct(8);
    Bytes out(16);
    EXPECT_EQ(packbits(out.data(), in.data(), 0x10003), 4);  // used as 3
    EXPECT_EQ(packbits(out.data(), in.data(), -1), 0);
    EXPECT_EQ(packbits(out.data(), in.data(), 0x18000), 0);  // -32768 as 16 bits
}

// The longest line of literal data encodes to more than 32767 bytes; the count comes back whole
// rather than wrapped to a negative 16-bit value.
TEST(PackBits, LongestLineCountIsNotWrapped) {
    Bytes in = Distinct(32767);
    Bytes out(Bound(in.size()));
    const int n = packbits(out.data(), in.data(), 32767);
    EXPECT_GT(n, 32767);
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(DecodePackBits(out), in);
}

TEST(LeftPack, BlankRuns) {
    const struct {
        int count;
        Bytes out;
        // clang-format off
    } cases[] = {
        {1, {0x00, 0x00}},
        {2, {0xFF, 0x00}},
        {128, {0x81, 0x00}},
        {129, {0x81, 0x00, 0x00, 0x00}},
        {300, {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}},
        {0, {}},
        {-5, {}},
    };
    // clang-format on
    for (const auto &c : cases) {
        Bytes out(8, 0xEE);
        const int n = LeftPack(out.data(), c.count);
        out.resize(static_cast<size_t>(n));
        EXPECT_EQ(out, c.out) << c.count;
    }
}

TEST(LeftPack, DecodesToZerosOfTheStatedSize) {
    for (int n = 1; n <= 1200; ++n) {
        const size_t size = 2 * (1 + static_cast<size_t>(n - 1) / 128);
        Bytes out(size);
        ASSERT_EQ(LeftPack(out.data(), n), static_cast<int>(size)) << n;
        ASSERT_EQ(DecodePackBits(out), Bytes(static_cast<size_t>(n), 0)) << n;
    }
}

}  // namespace
