// Print-mode tables and override rules, checked against a separate statement of the listing and
// of the rules.
#include <gtest/gtest.h>

#include <set>

#include "tests/output/output_fixture.h"

using namespace outtest;

namespace {

// The listing as ranges: head, quality, media set -> plane mode and plane depths.
struct ListingRow {
    int head, quality;
    std::set<int> media;
    int mode;
    const char *depths;
};
// Media indices 3 and 10 are missing here; the next set includes them.
const std::set<int> kMost{4, 5, 6, 7, 8, 9, 11, 12, 13};
const std::set<int> k3to13{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
// Each depth string has one digit per plane, so "2211000" means two 2-bit planes, two 1-bit planes
// and three unused ones. Head 2 has no row, which makes all its combinations unlisted.
const ListingRow kListing[] = {
    {0, 0, {0}, 5, "1111000"},    {0, 1, {0}, 5, "1111000"},       {0, 2, {0, 1}, 5, "2211000"},
    {0, 2, kMost, 2, "2220000"},  {0, 3, {0}, 5, "2222000"},       {0, 3, {1}, 5, "2211000"},
    {0, 3, k3to13, 2, "2220000"}, {0, 4, {7}, 4, "2220000"},       {1, 0, {0}, 2, "1110000"},
    {1, 1, {0}, 2, "1110000"},    {1, 2, {0, 1}, 2, "2210000"},    {1, 2, kMost, 2, "2220000"},
    {1, 3, {0, 1}, 2, "2210000"}, {1, 3, k3to13, 2, "2220000"},    {1, 4, {7}, 4, "2220000"},
};

// For one head and quality the media sets do not overlap, so the first match is the only one and
// the row order does not matter. Null means the combination is not listed.
const ListingRow *Lookup(int h, int q, int m) {
    for (const ListingRow &row : kListing)
        if (row.head == h && row.quality == q && row.media.count(m)) return &row;
    return nullptr;
}
int ListedMode(int h, int q, int m) {
    const ListingRow *r = Lookup(h, q, m);
    return r ? r->mode : 0;
}
int ListedDepth(int h, int q, int m, int plane) {
    const ListingRow *r = Lookup(h, q, m);
    return r ? r->depths[plane] - '0' : 0;
}

// The first three fields are table indices, not raw codes; the tests convert quality and media
// through kQualityCode and kMediaCode before calling the functions.
struct Job {
    int h, q, m, s21, s35, s38, plane;
};

// The order of the rules matters: with s21 and s35 both 1 on media 0 the result is 2, not 1. Both
// overrides come before the listing, so they also give a mode to combinations without a row, such
// as head 2.
int ExpectedMode(const Job &j) {
    const bool mono = j.s21 == 1 || j.s21 == 2, cmy = j.s35 == 1;
    if (cmy && j.m <= 1) return 2;
    if (mono && !cmy && j.h != 1 && j.m <= 1) return 1;
    return ListedMode(j.h, j.q, j.m);
}

// Restates the depth rules in order of precedence. Head 0, quality 3, media 0 with s21 at 1 gives
// depth 2 while s38 is 0, and depth 1 once s38 is 1. An s38 of 2 matches neither rule and falls
// through to the listing.
int ExpectedDepth(const Job &j) {
    const bool mono = j.s21 == 1 || j.s21 == 2, cmy = j.s35 == 1;
    const int listed = ListedDepth(j.h, j.q, j.m, j.plane);
    if (mono && !cmy && j.s38 == 0 && j.h != 1) return j.m == 0 ? (j.q == 3 ? 2 : 1) : j.m == 1 ? 1 : listed;
    if (j.m == 0 && j.s38 == 1) {
        if (mono && !cmy && j.h != 1) return 1;
        // With s21 and s35 at 0, s38 at 1 turns the listed 2222 into 2211: planes 0 and 1 keep two
        // bits, planes 2 and 3 drop to one.
        if (j.s21 == 0 && !cmy && j.h == 0 && j.q == 3 && j.plane <= 1) return 2;
        if (j.s21 == 0 && !cmy && j.h == 0 && j.q == 3 && j.plane <= 3) return 1;
    }
    return listed;
}

}  // namespace

TEST(PrintModeTest, TablesHaveTheirExportedSizesAndMatchTheListing) {
    // 3 heads by 5 qualities by 14 media make 210 entries, and 7 planes each make 1470, so both
    // sizes hold only with one-byte entries.
    static_assert(sizeof(PrintModeTable) == 210, "PrintModeTable size");
    static_assert(sizeof(ColorBitTable) == 1470, "ColorBitTable size");
    for (int h = 0; h < 3; ++h)
        for (int q = 0; q < 5; ++q)
            for (int m = 0; m < 14; ++m) {
                const int mode = PrintModeTable[h][q][m];
                ASSERT_EQ(mode, ListedMode(h, q, m)) << h << q << m;
                for (int p = 0; p < 7; ++p) {
                    ASSERT_EQ(ColorBitTable[h][q][m][p], ListedDepth(h, q, m, p)) << h << q << m << p;
                    // A listed mode has a depth for exactly its output planes.
                    EXPECT_EQ(ColorBitTable[h][q][m][p] != 0, mode != 0 && p < getOutPlaneNum(mode));
                }
            }
}

TEST(PrintModeTest, IndexMappings) {
    struct Case {
        int (*fn)(int);
        int code;
        int index;
    } cases[] = {
        {GetIndexPrintQuality, 0, 4},  {GetIndexPrintQuality, 1, 0}, {GetIndexPrintQuality, 5, 3},
        {GetIndexPrintQuality, 10, 2}, {GetIndexPrintQuality, 15, 1}, {GetIndexPrintQuality, -3, 0},
        {GetIndexMediaType, 52, 7},    {GetIndexMediaType, 54, 0},   {GetIndexMediaType, -1, 0},
        {GetIndexMediaType, 8, 1},     {GetIndexMediaType, 24, 4},   {GetIndexMediaType, 53, 13},
    };
    // Codes without an entry of their own still get an index: quality -3 and media 54 and -1 fall
    // back to 0, while media 8 and 24 map to 1 and 4.
    for (const Case &c : cases) EXPECT_EQ(c.fn(c.code), c.index) << c.code;
    for (int m = 0; m < 14; ++m) EXPECT_EQ(GetIndexMediaType(kMediaCode[m]), m);
    QxParm p{};
    for (int16_t code : {0, 1, 2, 3, -1}) {
        p.printHead = code;
        EXPECT_EQ(getPrintHead(&p), code == 1 || code == 2 ? code : 0);
    }
}

// The functions take their 16-bit codes in ints and read only the low 16 bits.
TEST(PrintModeTest, CodesArePassedInInts) {
    // Adding this sets only bit 16, so the low 16 bits still carry the plain code: kHigh + 52 must
    // act like 52, and -kHigh + 1 like 1.
    constexpr int kHigh = 0x10000;
    struct Case {
        int (*fn)(int);
        int argument;
        int result;
    } cases[] = {
        {GetIndexPrintQuality, kHigh + 5, 3}, {GetIndexMediaType, kHigh + 52, 7}, {GetIndexMediaType, -kHigh + 1, 2},
        {getInPlaneNum, kHigh + 9, 4},        {getOutPlaneNum, kHigh + 9, 7},    {getBaseClrPos, kHigh + 5, 3},
    };
    for (const Case &c : cases) EXPECT_EQ(c.fn(c.argument), c.result) << c.argument;
    // Assigning the functions to typed pointers makes the compiler check their signatures; a
    // parameter narrowed to 16 bits would no longer build.
    int (*const planeMode)(int, int, int, int, int, int, int) = getPlaneMode;
    int (*const bitDepth)(int, int, int, int, int, int, int, const QxOutputContext *) = GetBitDepth;
    int (*const expansion)(int, int, int, int, int, int, const QxOutputContext *) = IsTglType;
    QxOutputContext context{};
    EXPECT_EQ(planeMode(kHigh, kHigh + 52, kHigh, kHigh, kHigh, kHigh, kHigh), 4);
    // Head 2 has no listed mode, so the 1 can only come from the s21 rule, which means that both
    // s21 and the head were cut to 16 bits.
    EXPECT_EQ(planeMode(kHigh, kHigh, kHigh + 1, kHigh, kHigh, kHigh, kHigh + 2), 1);
    EXPECT_EQ(bitDepth(kHigh + 5, kHigh, kHigh, kHigh, kHigh + 2, kHigh, kHigh + 1, &context), 1);
    EXPECT_EQ(bitDepth(kHigh + 5, kHigh, kHigh, kHigh, kHigh + 2, kHigh, kHigh, &context), 2);
    EXPECT_EQ(expansion(kHigh + 5, kHigh, kHigh, kHigh, kHigh, kHigh, &context), 0);
}

TEST(PrintModeTest, PlaneModeTable) {
    // mode, in, out, base, black
    const int rows[10][5] = {{0, 1, 1, 0, -1}, {1, 1, 1, 0, 0},  {2, 3, 3, 0, -1}, {3, 3, 3, 0, -1},
                             {4, 3, 3, 0, -1}, {5, 4, 4, 3, 3},  {6, 6, 6, 0, -1}, {7, 3, 6, 0, -1},
                             {8, 7, 7, 3, 3},  {9, 4, 7, 3, 3}};
    // Modes 7 and 9 are the ones that put out more planes than they take in: 3 become 6, and 4
    // become 7.
    for (const auto &r : rows) {
        EXPECT_EQ(getInPlaneNum(r[0]), r[1]);
        EXPECT_EQ(getOutPlaneNum(r[0]), r[2]);
        EXPECT_EQ(getBaseClrPos(r[0]), r[3]);
        EXPECT_EQ(getPosition_K(r[0]), r[4]);
    }
    // Modes outside the table get a fallback instead of a read past its end: one output plane, or
    // no black position.
    EXPECT_EQ(getOutPlaneNum(12), 1);
    EXPECT_EQ(getPosition_K(-4), -1);
}

// Every head, quality and media, with every combination of the settings the rules read.
TEST(PrintModeTest, OverrideRulesOverAllJobs) {
    // The loops cover 7560 setting combinations, each with seven planes. The values 3 for s21 and
    // 2 for s35 and s38 check that only the exact values named in the rules trigger them.
    QxOutputContext context{};
    for (int h = 0; h < 3; ++h)
        for (int q = 0; q < 5; ++q)
            for (int m = 0; m < 14; ++m)
                for (int s21 : {0, 1, 2, 3})
                    for (int s35 : {0, 1, 2})
                        for (int s38 : {0, 1, 2}) {
                            // GetBitDepth and IsTglType have no head parameter and take the head
                            // from the context, whereas getPlaneMode gets it as its last argument.
                            context.headIndex = static_cast<int16_t>(h);
                            const Job job{h, q, m, s21, s35, s38, 0};
                            // The 99 fills a parameter that must not influence the result. The
                            // argument order differs between the functions: here it comes after
                            // s38, in the two calls below before s21.
                            ASSERT_EQ(getPlaneMode(kQualityCode[q], kMediaCode[m], s21, s35, s38, 99, h),
                                      ExpectedMode(job))
                                << h << q << m << s21 << s35 << s38;
                            for (int plane = 0; plane < 7; ++plane) {
                                Job pj = job;
                                pj.plane = plane;
                                ASSERT_EQ(GetBitDepth(kQualityCode[q], kMediaCode[m], 99, s21, plane, s35, s38,
                                                      &context),
                                          ExpectedDepth(pj))
                                    << h << q << m << s21 << s35 << s38 << plane;
                                // Every listed high nibble is 0, so no plane is expanded.
                                ASSERT_EQ(IsTglType(kQualityCode[q], kMediaCode[m], 99, s21, plane, s35, &context),
                                          0);
                            }
                        }
}

TEST(PrintModeTest, ListedCases) {
    QxOutputContext context{};
    EXPECT_EQ(getPlaneMode(0, 52, 0, 0, 0, 0, 0), 4);
    EXPECT_EQ(getPlaneMode(0, 52, 0, 0, 0, 0, 2), 0);
    // An s35 of 1 selects mode 2 even for head 2, which has no listed mode.
    EXPECT_EQ(getPlaneMode(0, 0, 0, 1, 0, 0, 2), 2);
    EXPECT_EQ(getPlaneMode(0, 0, 1, 0, 0, 0, 2), 1);
    // Quality code 5 and media code 7 are indices 3 and 1. The s21 rule gives mode 1 on head 0,
    // but head 1 is exempt and keeps its listed mode 2.
    EXPECT_EQ(getPlaneMode(5, 7, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(getPlaneMode(5, 7, 1, 0, 0, 0, 1), 2);
    int depths[4], reduced[4];
    for (int16_t p = 0; p < 4; ++p) {
        // The two calls differ only in s38, the last setting, which lowers planes 2 and 3 to one
        // bit.
        depths[p] = GetBitDepth(5, 0, 0, 0, p, 0, 0, &context);
        reduced[p] = GetBitDepth(5, 0, 0, 0, p, 0, 1, &context);
    }
    EXPECT_EQ(std::vector<int>(depths, depths + 4), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(std::vector<int>(reduced, reduced + 4), (std::vector<int>{2, 2, 1, 1}));
    EXPECT_EQ(GetBitDepth(5, 0, 0, 1, 0, 0, 0, &context), 2);
    EXPECT_EQ(GetBitDepth(5, 0, 0, 1, 0, 0, 1, &context), 1);
    EXPECT_EQ(GetBitDepth(5, 7, 0, 1, 0, 0, 0, &context), 1);

    struct Band {
        int quality, media, expansion, height;
    } bands[] = {{4, 7, 0, 16}, {4, 6, 0, 8}, {3, 7, 0, 8}, {4, 7, 5, 8}, {4, 7, 7, 8}, {4, 7, 4, 16}};
    // Height 16 needs quality index 4 with media index 7, and an expansion mode on plane 0 that
    // does not double the bytes: 0 and 4 keep 16, while 5 and 7 bring it back to 8.
    for (const Band &b : bands) {
        QxParm parm = Parm(b.quality, b.media);
        context.planes[0].dotExpansionMode = static_cast<int16_t>(b.expansion);
        // The context is shared by all rounds, so this is cleared each time to prove that
        // setMaxRaster itself writes the 1.
        context.buffersPerBand = 0;
        setMaxRaster(&context, &parm);
        EXPECT_EQ(context.bandHeight, b.height) << b.quality << b.media << b.expansion;
        EXPECT_EQ(context.buffersPerBand, 1);
    }
}
