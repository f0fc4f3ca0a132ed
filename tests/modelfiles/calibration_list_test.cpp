// The calibration-list search on list contents in memory: numeric fields with wrap-around, the six
// match types, line ends, the lines that end a search, and random and mutated lists.
#include <random>

#include "database/model_files.h"
#include "tests/modelfiles/modelfiles_fixture.h"

namespace {

using namespace mftest;

// Runs the calibration-list search on lists held in memory, without files. Search copies a text to
// a block of its exact size, calls the library and turns the outcome into a string, so that a test
// can compare "-" (no match), an empty name and a stored name alike. The tests go from the fields
// each match type compares, through line ends and malformed lines, to generated lists, where the
// checks inside Search are what counts.
QXCalibrationQuery Query(int16_t model, uint16_t type, int32_t a, int32_t b, int32_t c) {
    return QXCalibrationQuery{model, type, a, b, c};
}

// Runs the search on exactly the bytes of text (a heap block of that size, so reading past it is
// caught), with a guard after the 16-byte name. Answers the stored name, or "-" for none.
std::string Search(const std::string &text, const QXCalibrationQuery &q) {
    std::vector<uint8_t> content(text.begin(), text.end());
    char name[16 + 16];
    // The fill value marks bytes that were not written: bytes 16 to 31 must keep it in every case,
    // and byte 0 must keep it when nothing matched.
    std::memset(name, 0x5A, sizeof name);
    const bool found =
        vexo::database::SearchCalibrationList(content.data(), static_cast<int32_t>(content.size()), q, name);
    for (size_t i = 16; i < sizeof name; ++i) EXPECT_EQ(name[i], 0x5A) << "guard overwritten";
    if (!found) {
        EXPECT_EQ(name[0], 0x5A) << "name written without a match";
        return "-";
    }
    // The NUL must lie within the first 15 bytes, which allows names of up to 14 characters; the
    // conversion to a string below depends on it.
    EXPECT_NE(std::memchr(name, 0, 15), nullptr);
    return name;
}

TEST(CalibrationList, MatchTypes) {
    // The three values differ, so a search that compared the wrong field would miss.
    const std::string line = "7,11,22,33,hit.tbl\r\n";
    // Type 1 compares B, 2 C, 3 A, 4 B and C, 5 A and C, 6 A and B. The matching cases set the
    // fields that are not compared to 0, which shows that they are ignored. Types 0 and 7 match
    // nothing, even with all three values equal.
    struct Case {
        uint16_t type;
        int32_t a, b, c;
        bool match;
    } cases[] = {
        {1, 0, 22, 0, true},    {1, 11, 21, 33, false}, {2, 0, 0, 33, true},  {2, 11, 22, 34, false},
        {3, 11, 0, 0, true},    {3, 12, 22, 33, false}, {4, 0, 22, 33, true}, {4, 11, 22, 34, false},
        {5, 11, 0, 33, true},   {5, 11, 22, 0, false},  {6, 11, 22, 0, true}, {6, 0, 22, 33, false},
        {0, 11, 22, 33, false}, {7, 11, 22, 33, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Search(line, Query(7, c.type, c.a, c.b, c.c)), c.match ? "hit.tbl" : "-") << c.type;
    EXPECT_EQ(Search(line, Query(8, 1, 11, 22, 33)), "-");
}

TEST(CalibrationList, LinesAndFields) {
    // A malformed line stops the search instead of being skipped, even if it belongs to another
    // model: the 15-character name stands on a line of model 1, yet the good line for model 7
    // after it is not reached. A fourth number needs its comma, so "7,0,5,0" finds nothing while
    // "7,0,5,0," finds an empty name.
    struct Case {
        const char *what;
        // Two lists contain a NUL and so give their length, 12 + 11 = 23 and 10 + 9 = 19 bytes.
        // Their literals are split after \0 because a following 7 would be read as part of the
        // octal escape.
        std::string text;
        QXCalibrationQuery q;
        std::string expected;
    } cases[] = {
        {"empty fields are 0", "7,,5,,alt007.tbl\r\n", Query(7, 1, 99, 5, 99), "alt007.tbl"},
        {"empty field 2 matches A = 0", "7,,5,,alt007.tbl\r\n", Query(7, 3, 0, 5, 0), "alt007.tbl"},
        {"empty field 2 is not A = 1", "7,,5,,alt007.tbl\r\n", Query(7, 3, 1, 5, 0), "-"},
        {"first matching line wins", "7,0,5,0,one\r\n7,0,5,0,two\r\n", Query(7, 1, 0, 5, 0), "one"},
        {"LF line ends", "1,0,0,0,a\n2,0,0,0,b\n7,0,5,0,last\n", Query(7, 1, 0, 5, 0), "last"},
        {"CR line ends", "1,0,0,0,a\r2,0,0,0,b\r7,0,5,0,last\r", Query(7, 1, 0, 5, 0), "last"},
        {"CR LF line ends", "1,0,0,0,a\r\n7,0,5,0,last\r\n", Query(7, 1, 0, 5, 0), "last"},
        {"empty lines", "\r\n\n\r\r\n7,0,5,0,x\r\n", Query(7, 1, 0, 5, 0), "x"},
        {"no final line break", "1,0,0,0,a\r\n7,0,5,0,end", Query(7, 1, 0, 5, 0), "end"},
        {"empty name at the end", "7,0,5,0,", Query(7, 1, 0, 5, 0), ""},
        {"unfinished number at the end", "7,0,5", Query(7, 1, 0, 5, 0), "-"},
        {"digits to the end", "7,0,5,0", Query(7, 1, 0, 5, 0), "-"},
        {"letter in a number ends the search", "x,1,2,3,name\r\n7,0,5,0,later\r\n", Query(7, 1, 0, 5, 0),
         "-"},
        {"space in a number ends the search", "7, 0,5,0,a\r\n7,0,5,0,b\r\n", Query(7, 1, 0, 5, 0), "-"},
        {"sign ends the search", "7,-1,5,0,a\r\n", Query(7, 1, 0, 5, 0), "-"},
        {"14-character name accepted", "7,0,5,0,abcdefghij.tbl\r\n", Query(7, 1, 0, 5, 0), "abcdefghij.tbl"},
        {"15-character name ends the search", "1,0,0,0,abcdefghijk.tbl\r\n7,0,5,0,b\r\n",
         Query(7, 1, 0, 5, 0), "-"},
        {"NUL at a line start ends the search",
         std::string("1,0,0,0,a\r\n\0"
                     "7,0,5,0,b\r\n",
                     23),
         Query(7, 1, 0, 5, 0), "-"},
        {"NUL ends a name",
         std::string("7,0,4,0,a\0"
                     "7,0,5,0,b",
                     19),
         Query(7, 1, 0, 5, 0), "b"},
        {"number 1 wraps at 16 bits", "65543,0,5,0,w\r\n", Query(7, 1, 0, 5, 0), "w"},
        {"numbers 2 to 4 wrap at 32 bits", "7,4294967295,4294967301,8589934592,w\r\n", Query(7, 6, -1, 5, 0),
         "w"},
        {"wrapped number 4", "7,0,0,8589934592,w\r\n", Query(7, 2, 0, 0, 0), "w"},
        {"negative model ID by wrap-around", "65535,0,0,0,neg\r\n", Query(-1, 1, 0, 0, 0), "neg"},
        {"only line breaks", "\r\n\r\n", Query(7, 1, 0, 0, 0), "-"},
    };
    // The wrap-around cases work out as 65543 - 65536 = 7 and 65535 = -1 in 16 bits, and
    // 4294967295 = -1, 4294967301 - 4294967296 = 5 and 8589934592 = 0 in 32 bits.
    for (const Case &c : cases) EXPECT_EQ(Search(c.text, c.q), c.expected) << c.what;
}

TEST(CalibrationList, FormattedListsAreFound) {
    // Two lines belong to model 7; type 6 with A = 4 and B = 5 must pass over the first, which has
    // 1 and 2.
    const std::vector<CalibrationLine> lines = {
        {3, 0, 1, 2, "a.tbl"}, {7, 1, 2, 3, "b.tbl"}, {7, 4, 5, 6, "c.tbl"}};
    for (const char *end : {"\r\n", "\n", "\r"})
        EXPECT_EQ(Search(FormatCalibrationList(lines, end), Query(7, 6, 4, 5, 0)), "c.tbl") << end;
}

// Random and mutated lists must never read past the content or write past the name.
TEST(CalibrationList, RandomAndMutatedListsStayInBounds) {
    std::mt19937 rng(581);
    static const char kAlphabet[] = "0123456789,,,,\r\n\r\nabc.tbl \0\xff";
    // The length comes from sizeof because the alphabet holds a NUL of its own; only the closing
    // one is dropped.
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    // Each query below matches a different line of the unchanged list: the first two.tbl, the
    // second one.tbl and the third, with model -1, the line that starts with 65535.
    const std::string valid = FormatCalibrationList(
        {{7, 1, 2, 3, "one.tbl"}, {7, 0, 5, 0, "two.tbl"}, {65535, 4294967295u, 0, 1, "abcdefghij.tbl"}});
    const QXCalibrationQuery queries[] = {Query(7, 1, 0, 5, 0), Query(7, 6, 1, 2, 0), Query(-1, 2, 0, 0, 1)};
    // Answers 0 to n - 1; n must be at least 1, since 0 - 1 would wrap to the largest size.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

    for (int b = 0; b < 256; ++b)
        for (const QXCalibrationQuery &q : queries) Search(std::string(1, static_cast<char>(b)), q);

    for (int iteration = 0; iteration < 1500; ++iteration) {
        std::string text;
        switch (iteration % 4) {
            case 0:  // random bytes from the list alphabet
                for (size_t n = pick(200); n > 0; --n) text += alphabet[pick(alphabet.size())];
                break;
            case 1:  // a valid list with a few bytes replaced, inserted or removed
                text = valid;
                // Removals can shorten the text, so the loop checks for an empty one before it
                // picks a position.
                for (size_t n = 1 + pick(4); n > 0 && !text.empty(); --n) {
                    const size_t at = pick(text.size());
                    const int op = static_cast<int>(pick(3));
                    if (op == 0) text[at] = static_cast<char>(pick(256));
                    if (op == 1) text.insert(at, 1, alphabet[pick(alphabet.size())]);
                    if (op == 2) text.erase(at, 1);
                }
                break;
            case 2:  // a valid list cut anywhere
                // The + 1 lets the cut fall at both ends, giving the empty list as well as the
                // whole one.
                text = valid.substr(0, pick(valid.size() + 1));
                break;
            default:  // very long lines: long numbers, long names, no line ends
                text = std::string(1 + pick(5000), "9,a"[pick(3)]);
                // With this prefix the long run follows four good numbers that match the first
                // query, so it reaches the name field instead of failing as a number.
                if (pick(2)) text = "7,0,5,0," + text;
                break;
        }
        for (const QXCalibrationQuery &q : queries) Search(text, q);
    }
}

}  // namespace
