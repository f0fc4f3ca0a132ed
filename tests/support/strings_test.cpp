// Strings: unsigned comparison, length, copy and append with the source first, null refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "vexo/qxvs.h"

namespace {

TEST(Strings, CompareOrdersAsUnsignedBytes) {
    struct Case {
        const char *a, *b;
        int expected;
    };
    // The results are exactly -1, 0 or 1, and a prefix sorts before the longer string. "\x80"
    // against "\x7f" is 128 against 127, hence 1; compared as signed chars it would be -128
    // against 127 and give -1.
    const Case cases[] = {
        {"abc", "abd", -1}, {"abd", "abc", 1}, {"abc", "abc", 0},   {"ab", "abc", -1}, {"abc", "ab", 1},
        {"", "a", -1},      {"", "", 0},       {"\x80", "\x7f", 1}, {"\xff", "a", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(QXVSCompString(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(QXVSCompString(nullptr, "a"), -128);
    EXPECT_EQ(QXVSCompString("a", nullptr), -128);
}

TEST(Strings, Length) {
    EXPECT_EQ(QXVSGetLenOfString(""), 0);
    EXPECT_EQ(QXVSGetLenOfString("hello"), 5);
    EXPECT_EQ(QXVSGetLenOfString(nullptr), -128);
}

TEST(Strings, CopyWritesTheTerminatorAndNothingBeyond) {
    char dst[8];
    memset(dst, '#', sizeof dst);
    EXPECT_EQ(QXVSCopyString("hello", dst), 5);
    // Seven bytes are compared by explicit length, since a C-string comparison would stop at the
    // terminator: five letters, the zero at index 5, and the untouched '#' at index 6.
    EXPECT_EQ(std::string(dst, 7), std::string("hello\0#", 7));
    EXPECT_EQ(QXVSCopyString("", dst), 0);
    EXPECT_EQ(dst[0], '\0');
    EXPECT_EQ(QXVSCopyString(nullptr, dst), -128);
    EXPECT_EQ(QXVSCopyString("x", nullptr), -128);
}

TEST(Strings, CatAppendsAndReturnsTheNewLength) {
    char dst[16] = "ab";
    // The result is the whole length, 2 + 5 = 7, not the number of characters appended.
    EXPECT_EQ(QXVSCatString("hello", dst), 7);
    EXPECT_STREQ(dst, "abhello");
    EXPECT_EQ(QXVSCatString("", dst), 7);
    // A null source leaves the destination unchanged.
    EXPECT_EQ(QXVSCatString(nullptr, dst), -128);
    EXPECT_STREQ(dst, "abhello");
    EXPECT_EQ(QXVSCatString("x", nullptr), -128);
}

}  // namespace
