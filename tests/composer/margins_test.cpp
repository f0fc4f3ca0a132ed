// Margins and printable area for known and user-defined sizes, and the page-format command bytes.
#include <gtest/gtest.h>

#include <vector>

#include "composer/composer_internal.h"
#include "composer_fixture.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// Paper size 256 makes the margin functions calculate from the paper's width and height; for a
// known size such as 9 they take the stored values as they are.
constexpr int16_t kCustom = 256;

// Resource 1003 keyed on the paper size.
TableFile MarginModel(int16_t formatType, std::vector<int64_t> values, int16_t paper = kCustom) {
    // The limits are chosen to admit the cases below: width up to 21001 for the rounding case, and
    // height from 0 so that a sheet shorter than its margins can be tried.
    HeaderValues h;
    h.formatType = formatType;
    h.minWidth = 10000;
    h.maxWidth = 21001;
    h.minHeight = 0;
    h.maxHeight = 29700;
    TableFile tf = ModelWithHeader(h);
    AddResource(tf, 1003, KeyedTable({10}, 4, {{{paper}, std::move(values)}}));
    return tf;
}

std::vector<int64_t> Format1(int64_t m3, int64_t m7) {
    // The zeros stand at the printable height and pfLength, which are worked out for a custom
    // size. With height 29700, the printable height is 29700 - 300 - 1270 = 28130.
    return {340, 300, 1270, m3, 0, 0, 6, m7, 8};
}

struct Margins {
    int rc;
    MarginRecord r;
};

// paperWidth and paperHeight of the record are inputs and must be set before the call, which fills
// in the other fields. The query holds only the paper size, in item 10.
Margins Compute(const TableFile &tf, int32_t width, int32_t height, bool format2, int16_t paper = kCustom) {
    ModelFile f(tf);
    Query q{};
    q[10] = paper;
    Margins m{0, MarginRecord{}};
    m.r.paperWidth = width;
    m.r.paperHeight = height;
    m.rc = format2 ? SetMarginAndEscP_Format2(q.data(), f.get(), &m.r)
                   : SetMarginAndEscP_Format1(q.data(), f.get(), &m.r);
    return m;
}

TEST(Margins, UserDefinedSizeFormat1) {
    struct Case {
        int64_t m3, m7;
        int32_t width, height;
        int32_t printableWidth, printableHeight;
        int16_t pfLength, pfWidth;
    } cases[] = {
        {20320, 480, 21000, 29700, 20320, 28130, 665, 480},  // 664.48 upward; 480 exactly
        {20400, 480, 21000, 29700, 20320, 28130, 665, 480},  // the paper is the limit
        {20400, 480, 20000, 29700, 19320, 28130, 665, 457},  // 456.38 upward
        {20000, 480, 21000, 29700, 20000, 28130, 665, 473},  // the table is the limit; 472.44 upward
        {20320, 400, 21000, 29700, 20320, 28130, 665, 400},  // above the limit
        {20320, 480, 21000, 1443, 20320, -127, -3, 480},     // -762 / 254 exactly
        {20320, 480, 21000, 1470, 20320, -100, -1, 480},     // -2.36: truncated, plus 1
    };
    // Printable width is the smaller of m3 and the paper width less twice the left margin: 20000 -
    // 680 = 19320. Lengths become page-format units as x 6 / 254, and a remainder adds 1 after
    // truncation, so 115920 / 254 = 456.38 gives 457, and -600 / 254 gives -2 + 1 = -1. pfWidth is
    // the smaller of this result and m7.
    for (const Case &c : cases) {
        const Margins m = Compute(MarginModel(0, Format1(c.m3, c.m7)), c.width, c.height, false);
        ASSERT_EQ(m.rc, 0);
        EXPECT_EQ(m.r.leftMargin, 340);
        EXPECT_EQ(m.r.topMargin, 300);
        EXPECT_EQ(m.r.printableWidth, c.printableWidth);
        EXPECT_EQ(m.r.printableHeight, c.printableHeight);
        EXPECT_EQ(m.r.pfLength, c.pfLength);
        EXPECT_EQ(m.r.pfWidth, c.pfWidth);
        EXPECT_EQ(m.r.pfValue2, 6);
        EXPECT_EQ(m.r.pfValue4, 8);
    }
}

TEST(Margins, KnownSizesTakeTheRecordAndNeverReadTheHeader) {
    // The model has no header resource, so success proves that a known size does not depend on
    // one.
    TableFile tf;
    AddResource(tf, 1003, KeyedTable({10}, 4, {{{9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}}));
    Margins m = Compute(tf, 0, 0, false, 9);
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(m.r.leftMargin, 1);
    EXPECT_EQ(m.r.topMargin, 2);
    EXPECT_EQ(m.r.printableWidth, 4);
    EXPECT_EQ(m.r.printableHeight, 5);
    EXPECT_EQ(m.r.pfLength, 6);
    EXPECT_EQ(m.r.pfValue2, 7);
    EXPECT_EQ(m.r.pfWidth, 8);
    EXPECT_EQ(m.r.pfValue4, 9);

    TableFile tf2;
    std::vector<int64_t> w;
    // Each value is 100 plus its index, so an expected number names the position it was read from.
    for (int i = 0; i < 23; ++i) w.push_back(100 + i);
    AddResource(tf2, 1003, KeyedTable({10}, 4, {{{9}, w}}, ResourceType::kFirstMatch, 2));
    m = Compute(tf2, 0, 0, true, 9);
    ASSERT_EQ(m.rc, 0);
    // This record form stores two offsets for each margin, and the result is their difference:
    // index 6 less index 2 for the left, index 7 less index 3 for the top.
    EXPECT_EQ(m.r.leftMargin, 106 - 102);
    EXPECT_EQ(m.r.topMargin, 107 - 103);
    EXPECT_EQ(m.r.printableWidth, 104);
    EXPECT_EQ(m.r.printableHeight, 105);
    const int32_t tail[] = {
        m.r.pfLength,   m.r.pfValue2, m.r.pfWidth,        m.r.pfValue4,           m.r.pfExtra1,
        m.r.resolution, m.r.pfExtra3, m.r.pfExtra4,       m.r.printableWidthDots, m.r.printableHeightDots,
        m.r.pfExtra7,   m.r.pfExtra8, m.r.paperWidthDots, m.r.paperHeightDots};
    // The last fourteen values, indexes 9 to 22, go into the fields in exactly this order;
    // swapping two of them breaks the check.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(tail[i], 109 + i);
}

// w2 = 20, w6 = 360: left margin 340; w3 = 0, w7 = 300: top 300; w8 = 1270; R = 600.
std::vector<int64_t> Format2(int64_t w4) {
    // The zeros from index 5 on mark what a custom size has calculated. That includes index 11, so
    // pfWidth is not capped by the table here as it is by m7 in the shorter record.
    return {0, 0, 20, 0, w4, 0, 360, 300, 1270, 0, 6, 0, 8, 13, 600, 15, 16, 0, 0, 19, 20, 0, 0};
}

TEST(Margins, UserDefinedSizeFormat2) {
    struct Case {
        int64_t w4;
        int32_t width;
        int32_t printableWidth, widthDots, paperWidthDots;
        int16_t pfWidth;
    } cases[] = {
        {20320, 21000, 20320, 4800, 4961, 480},  // 20320 x 600 / 2540 exactly; 21000: 4960.6 upward
        {20321, 21001, 20321, 4801, 4961, 481},  // 4800.2 upward; the limit is 480.02 upward
        {20400, 20000, 19320, 4564, 4725, 457},
    };
    // Dots are hundredths of a millimetre x resolution / 2540, rounded up. In the third case the
    // paper leaves 20000 - 680 = 19320, which gives 4563.8 and so 4564 dots, and the full 20000
    // gives 4724.4 and so 4725.
    for (const Case &c : cases) {
        const Margins m = Compute(MarginModel(2, Format2(c.w4)), c.width, 29700, true);
        ASSERT_EQ(m.rc, 0);
        EXPECT_EQ(m.r.leftMargin, 340);
        EXPECT_EQ(m.r.topMargin, 300);
        EXPECT_EQ(m.r.printableWidth, c.printableWidth);
        EXPECT_EQ(m.r.printableHeight, 28130);
        EXPECT_EQ(m.r.printableWidthDots, c.widthDots);
        EXPECT_EQ(m.r.printableHeightDots, 6645);  // 6644.9 upward
        EXPECT_EQ(m.r.paperWidthDots, c.paperWidthDots);
        EXPECT_EQ(m.r.paperHeightDots, 7016);  // 7015.7 upward
        EXPECT_EQ(m.r.pfLength, 665);
        EXPECT_EQ(m.r.pfWidth, c.pfWidth);
        EXPECT_EQ(m.r.resolution, 600);
        EXPECT_EQ(m.r.pfExtra1, 13);
        EXPECT_EQ(m.r.pfExtra8, 20);
    }
}

TEST(Margins, Refusals) {
    auto header = [](int16_t variant) {
        HeaderValues h;
        h.variant = variant;
        h.maxWidth = 21000;
        h.maxHeight = 29700;
        TableFile tf = ModelWithHeader(h);
        AddResource(tf, 1003, KeyedTable({10}, 4, {{{kCustom}, Format1(20320, 480)}}));
        return tf;
    };
    // Both records match the custom size, and a calculation needs exactly one, so the lookup is
    // refused instead of the first record being used.
    TableFile two = header(0);
    SetResource(two, 1003,
                KeyedTable({10}, 4, {{{kCustom}, Format1(20320, 480)}, {{kCustom}, Format1(1, 1)}},
                           ResourceType::kAllMatches));
    TableFile variant1;
    AddResource(variant1, 1003, KeyedTable({10}, 4, {{{9}, Format1(1, 1)}}, ResourceType::kFirstMatch, 1));
    TableFile tooLong;
    // The shorter margin record has 9 values, and a tenth makes it invalid even for a known size.
    AddResource(tooLong, 1003, KeyedTable({10}, 4, {{{9}, std::vector<int64_t>(10, 1)}}));
    struct Case {
        const char *what;
        TableFile model;
        int32_t width, height;
        int16_t paper;
        int rc;
    } cases[] = {
        {"largest width", header(0), 21000, 20000, kCustom, 0},
        {"width over", header(0), 21001, 20000, kCustom, COMCOM_ERR_MARGIN},
        {"width under", header(0), 9999, 20000, kCustom, COMCOM_ERR_MARGIN},
        {"height over", header(0), 21000, 29701, kCustom, COMCOM_ERR_MARGIN},
        {"header variant 1", header(1), 21000, 20000, kCustom, COMCOM_ERR_MODEL_HEADER},
        {"no header", TableFile{}, 21000, 20000, kCustom, COMCOM_ERR_MODEL_HEADER},
        {"two records", two, 21000, 20000, kCustom, COMCOM_ERR_MARGIN},
        {"no record", header(0), 21000, 20000, 5, COMCOM_ERR_MARGIN},
        {"margin variant 1", variant1, 0, 0, 9, COMCOM_ERR_MARGIN},
        {"record longer than 9 values", tooLong, 0, 0, 9, COMCOM_ERR_MARGIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Compute(c.model, c.width, c.height, false, c.paper).rc, c.rc) << c.what;
}

struct Request4 {
    int rc;
    LayoutBlock layout;
};

Request4 SetMargin(const TableFile &tf, std::vector<ItemEntry> entries, int32_t width, int32_t height) {
    ModelFile f(tf);
    Request4 r{0, LayoutBlock{}};
    r.layout.paperWidth = width;
    r.layout.paperHeight = height;
    // The preset 77 separates results that were cleared from results that were never touched.
    r.layout.topMargin = r.layout.leftMargin = r.layout.printableWidth = r.layout.printableHeight = 77;
    ItemList list{static_cast<int16_t>(entries.size()), entries.data(), &r.layout};
    QxParm parm{};
    r.rc = CM3_SetMargin(&list, &parm, f.get());
    return r;
}

TEST(Margins, RequestFour) {
    Request4 r =
        SetMargin(MarginModel(0, Format1(20320, 480)), {{10, kCustom, 0}, {250, 1, 0}}, 21000, 29700);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.layout.topMargin, 300);
    EXPECT_EQ(r.layout.leftMargin, 340);
    EXPECT_EQ(r.layout.printableWidth, 20320);
    EXPECT_EQ(r.layout.printableHeight, 28130);

    // Format type 3 reads the longer record, where the left margin is 360 - 20 = 340.
    r = SetMargin(MarginModel(3, Format2(20320)), {{10, kCustom, 0}}, 21000, 29700);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.layout.leftMargin, 340);

    struct Case {
        const char *what;
        TableFile model;
        int rc;
        // An unreadable header ends the request before the results are touched, leaving 77. Past
        // that point they are zeroed first, so a refused format type or size leaves 0.
        int32_t left;  // the results after the failure
    } cases[] = {
        {"format type 1", MarginModel(1, Format1(20320, 480)), COMCOM_ERR_UNSUPPORTED, 0},
        {"size outside the limits", MarginModel(0, Format1(20320, 480)), COMCOM_ERR_MARGIN, 0},
        {"header with variant 1",
         [] {
             HeaderValues h;
             h.variant = 1;
             return ModelWithHeader(h);
         }(),
         COMCOM_ERR_UNSUPPORTED, 77},
    };
    for (const Case &c : cases) {
        // Width 30000 exceeds the model's 21001, which is what fails the second case; the other
        // two are refused on their header or format type.
        r = SetMargin(c.model, {{10, kCustom, 0}}, 30000, 29700);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        EXPECT_EQ(r.layout.leftMargin, c.left) << c.what;
        EXPECT_EQ(r.layout.printableHeight, c.left) << c.what;
    }
}

TEST(Margins, PageFormatCommands) {
    MarginRecord r{};
    r.pfLength = 665;
    r.pfValue2 = -2;
    r.pfWidth = 480;
    r.pfValue4 = 8;
    // The buffer is one byte longer than the command, and the marker in the last byte must
    // survive.
    uint8_t one[vexo::composer::kPageFormat1Size + 1] = {};
    one[13] = 0xEE;
    vexo::composer::WritePageFormat1(r, one);
    // The length 8 is stored low byte first, but the four 16-bit values after it are high byte
    // first: 665 is 02 99 and -2 is FF FE.
    EXPECT_EQ(Bytes(one, one + 14),
              (Bytes{0x1B, 0x28, 0x70, 0x08, 0x00, 0x02, 0x99, 0xFF, 0xFE, 0x01, 0xE0, 0x00, 0x08, 0xEE}));

    r.pfExtra1 = 0x01020304;
    r.resolution = 0x12340258;  // low 16 bits only: 600
    r.pfExtra3 = 3;
    r.pfExtra4 = 4;
    r.printableWidthDots = 4800;
    r.printableHeightDots = 6645;
    r.pfExtra7 = -1;
    r.pfExtra8 = 8;
    r.paperWidthDots = 4961;
    r.paperHeightDots = 7016;
    uint8_t two[vexo::composer::kPageFormat2Size + 1] = {};
    two[51] = 0xEE;
    vexo::composer::WritePageFormat2(r, two);
    // The length 0x2E is 46: four 16-bit values, the 32-bit pfExtra1, the 16-bit resolution and
    // eight 32-bit values, 8 + 4 + 2 + 32. With the 5 bytes before them that makes 51, and a -1
    // fills all four of its bytes with FF.
    const Bytes expected = {0x1B, 0x28, 0x70, 0x2E, 0x00, 0x02, 0x99, 0xFF, 0xFE, 0x01, 0xE0, 0x00, 0x08,
                            0x01, 0x02, 0x03, 0x04, 0x02, 0x58, 0,    0,    0,    3,    0,    0,    0,
                            4,    0,    0,    0x12, 0xC0, 0,    0,    0x19, 0xF5, 0xFF, 0xFF, 0xFF, 0xFF,
                            0,    0,    0,    8,    0,    0,    0x13, 0x61, 0,    0,    0x1B, 0x68, 0xEE};
    EXPECT_EQ(Bytes(two, two + 52), expected);
}

}  // namespace
