// The model header's format type and its gates.
#include <gtest/gtest.h>

#include "composer_fixture.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// The composer's tests name its result codes; their numbers are the interface, pinned here once.
TEST(ResultCodes, NumbersOfTheNames) {
    // Tests that compare by name would still pass if a constant were renumbered, so the numbers
    // are checked here. COMCOM_ERR_UNSUPPORTED and COMCOM_ERR_COMMAND_TOO_LONG share -2030, which
    // means the number alone does not tell them apart.
    struct Case {
        int name, number;
    } cases[] = {
        {COMCOM_OK, 0},
        {COMCOM_ERR_REQUEST, -11},
        {COMCOM_ERR_SETTING, -15},
        {COMCOM_ERR_NATIVE_SUBSTITUTION, -1234},
        {COMCOM_ERR_OPEN, -2000},
        {COMCOM_ERR_MEMORY, -2001},
        {COMCOM_ERR_MODEL_HEADER, -2002},
        {COMCOM_ERR_ITEMS_1001, -2003},
        {COMCOM_ERR_ITEMS_1002, -2004},
        {COMCOM_ERR_MARGIN, -2005},
        {COMCOM_ERR_DATABASE, -2006},
        {COMCOM_ERR_MEDIA_COMMAND, -2007},
        {COMCOM_ERR_NATIVE_VALUE, -2009},
        {COMCOM_ERR_MODE_LIST, -2010},
        {COMCOM_ERR_MODE_1011, -2011},
        {COMCOM_ERR_MODE_1012, -2012},
        {COMCOM_ERR_MODE_1013, -2013},
        {COMCOM_ERR_MODE_1014, -2014},
        {COMCOM_ERR_MODE_1015, -2015},
        {COMCOM_ERR_MODE_1016, -2016},
        {COMCOM_ERR_MODE_1017, -2017},
        {COMCOM_ERR_LISTED_MODE_TABLE, -2020},
        {COMCOM_ERR_LAYOUT_VALUES, -2021},
        {COMCOM_ERR_COMMAND_LIST, -2022},
        {COMCOM_ERR_LISTED_COMMAND, -2023},
        {COMCOM_ERR_ITEMS_1031, -2024},
        {COMCOM_ERR_COMMON_SUBSTITUTION, -2025},
        {COMCOM_ERR_ITEMS_1043, -2026},
        {COMCOM_ERR_TABLE_LIST_1046, -2027},
        {COMCOM_ERR_LISTED_ITEMS, -2028},
        {COMCOM_ERR_ITEMS_1055, -2029},
        {COMCOM_ERR_UNSUPPORTED, -2030},
        {COMCOM_ERR_COMMAND_TOO_LONG, -2030},
    };
    for (const Case &c : cases) EXPECT_EQ(c.name, c.number);
}

TEST(FormatType, FromTheModelHeader) {
    struct Case {
        const char *what;
        TableFile model;
        int rc;
        // Expected output after the call; -7 is the start value and means that nothing was
        // written.
        int16_t formatType;
    } cases[] = {
        {"format 5", ModelOfFormat(5), 0, 5},
        {"variant 2 accepted",
         [] {
             HeaderValues h;
             h.formatType = 3;
             // Header variants 0 and 2 are read alike, while variant 1 is refused.
             h.variant = 2;
             return ModelWithHeader(h);
         }(),
         0, 3},
        {"variant 1",
         [] {
             HeaderValues h;
             h.variant = 1;
             return ModelWithHeader(h);
         }(),
         COMCOM_ERR_UNSUPPORTED, -7},
        {"no header", TableFile{}, COMCOM_ERR_MODEL_HEADER, -7},
        {"only the low 16 bits count",
         [] {
             TableFile tf;
             // The format type is the value at index 6. Its low half 0xFFFE reads as -2 in 16
             // bits, and the upper 0x1234 is dropped. The block ends there, so a header without
             // the refuseAll value is accepted too.
             AddResource(tf, 1000, BlockTable({0, 0, 0, 0, 0, 0, 0x1234FFFE}, 4));
             return tf;
         }(),
         0, -2},
        {"header larger than 16 values",
         [] {
             TableFile tf;
             // One value above the limit makes the whole header unusable, although index 6 does
             // hold a value.
             AddResource(tf, 1000, BlockTable(std::vector<int64_t>(17, 2), 4));
             return tf;
         }(),
         COMCOM_ERR_MODEL_HEADER, -7},
    };
    for (Case &c : cases) {
        ModelFile f(c.model);
        // None of the models holds -7, so finding it afterwards proves that a failing call leaves
        // the caller's variable alone.
        int16_t formatType = -7;
        EXPECT_EQ(CM3_GetFormatType(nullptr, &formatType, f.get()), c.rc) << c.what;
        EXPECT_EQ(formatType, c.formatType) << c.what;
    }
}

// The return value carries either the format type or a negative result code, so a caller has to
// check the sign before using it as a type.
TEST(FormatType, ForANamedFile) {
    {
        // The file object is scoped to the block so that the named file is there while the
        // function looks it up by name and folder.
        ModelFile f(ModelOfFormat(9), "named.dat");
        EXPECT_EQ(GetComComTableFormatType("named.dat", ScratchDir().c_str()), 9);
    }
    {
        ModelFile f(TableFile{}, "empty.dat");
        EXPECT_EQ(GetComComTableFormatType("empty.dat", ScratchDir().c_str()), COMCOM_ERR_MODEL_HEADER);
    }
    // No file of this name is created, so this is the open failure, distinct from the file above
    // that opens but has no header.
    EXPECT_EQ(GetComComTableFormatType("absent.dat", ScratchDir().c_str()), COMCOM_ERR_OPEN);
    EXPECT_STREQ(COMCOMversion, "KELVARIN_COMCOM_8.00.01.001");
}

}  // namespace
