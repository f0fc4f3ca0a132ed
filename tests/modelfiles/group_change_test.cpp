// Group and change information from the group and change files.
#include "tests/modelfiles/modelfiles_fixture.h"

namespace {

using namespace mftest;

// Entries are found by the low 16 bits of the model, so 0x10005 reads entry 5. The entry format is
// checked before the length: 7 and 9 are equally short, but 9 answers -2030 for its format and 7
// answers -2032, the same as the unlisted model 8.
TEST(GroupInfo, ReadsTheGroupNumber) {
    const std::string dir = Folder("group");
    WriteTables(dir, kGroupFile,
                ModelTables({{5, PackGroupEntry({1, 0x1234})},
                             {6, PackGroupEntry({2, 7})},
                             {7, {1, 0, 0, 0}},     // too short for the group number
                             {9, {2, 0, 0, 0}}}));  // as short, but its entry format is wrong
    struct Case {
        int32_t modelID;
        int expected;
        int16_t group;
    } cases[] = {
        {5, 0, 0x1234}, {0x10005, 0, 0x1234}, {6, -2030, 0}, {7, -2032, 0}, {8, -2032, 0}, {9, -2030, 0},
    };
    for (const Case &c : cases) {
        // The first member is the record format and must be 0 on entry. The -9 shows that a failed
        // lookup sets the group number to 0 instead of leaving it.
        QXGroupInfo info{0, -9};
        EXPECT_EQ(GetGroupInfo(c.modelID, &info, dir.c_str()), c.expected) << c.modelID;
        EXPECT_EQ(info.groupNumber, c.group) << c.modelID;
    }
    // A record of another format is refused before anything is written to it, so the -9 survives.
    QXGroupInfo wrongFormat{1, -9};
    EXPECT_EQ(GetGroupInfo(5, &wrongFormat, dir.c_str()), -2031);
    EXPECT_EQ(wrongFormat.groupNumber, -9);
    QXGroupInfo info{0, -9};
    EXPECT_EQ(GetGroupInfo(5, nullptr, dir.c_str()), -2033);
    EXPECT_EQ(GetGroupInfo(5, &info, nullptr), -2033);
    const std::string empty = Folder("group-none");
    EXPECT_EQ(GetGroupInfo(5, &info, empty.c_str()), -2000);
    EXPECT_EQ(info.groupNumber, 0);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(ChangeInfo, ReadsValuesAndModelFileName) {
    struct Case {
        // The number becomes the last two characters of the name in base 36, digits 0-9 then a-z:
        // 47 is 1 * 36 + 11, hence "1b", and 1295 is 35 * 36 + 35, hence "zz". A number of -1
        // means no file name and still succeeds.
        int16_t number;
        int expected;
        const char *name;
        // Stays 0 when the number is refused, whereas value A is filled in for every row, so a
        // failed call can leave a partly filled record.
        int16_t valueB;
    } cases[] = {
        {-1, 0, "", 0x0B0C},
        {0, 0, "vexopr58100.tbl", 0x0B0C},
        {35, 0, "vexopr5810z.tbl", 0x0B0C},
        {36, 0, "vexopr58110.tbl", 0x0B0C},
        {47, 0, "vexopr5811b.tbl", 0x0B0C},
        {1295, 0, "vexopr581zz.tbl", 0x0B0C},
        {1296, -2033, "vexopr58100.tbl", 0},  // built, then refused: both digits wrapped to 0
        {-2, -2033, "", 0},                   // below the format: no name is built
        {-32768, -2033, "", 0},
    };
    const std::string dir = Folder("change");
    for (const Case &c : cases) {
        // The file is written anew for each row, with model 12 as its only entry.
        WriteTables(dir, kChangeFile, ModelTables({{12, PackChangeEntry({1, 0x0A0B, c.number, 0x0B0C})}}));
        QXChangeInfo info;
        std::memset(&info, 0x5A, sizeof info);
        info.recordFormat = 0;
        EXPECT_EQ(GetChangeInfo(12, &info, dir.c_str()), c.expected) << c.number;
        EXPECT_EQ(info.changeValueA, 0x0A0B) << c.number;
        EXPECT_EQ(info.changeValueB, c.valueB) << c.number;
        EXPECT_STREQ(info.modelFileName, c.name) << c.number;
        if (c.number >= 0 && c.number <= 1295) {
            EXPECT_EQ(std::string(info.modelFileName), ModelFileName(c.number));
        }
    }
}

TEST(ChangeInfo, FailuresLeaveClearedFields) {
    const std::string dir = Folder("change-fail");
    WriteTables(dir, kChangeFile,
                ModelTables({{3, PackChangeEntry({2, 1, 2, 3})},
                             {4, Bytes{1, 0, 0, 0, 1, 0, 2, 0}},
                             {6, Bytes{2, 0, 0, 0}}}));  // short, and of the wrong entry format
    // Entry 4 has the right format but ends after eight bytes; none of the values it does hold may
    // reach the record.
    const std::pair<int32_t, int> cases[] = {{3, -2030}, {4, -2032}, {5, -2032}, {6, -2030}};
    for (const auto &[model, expected] : cases) {
        QXChangeInfo info;
        std::memset(&info, 0x5A, sizeof info);
        info.recordFormat = 0;
        EXPECT_EQ(GetChangeInfo(model, &info, dir.c_str()), expected) << model;
        EXPECT_EQ(info.changeValueA, 0);
        EXPECT_EQ(info.changeValueB, 0);
        for (char ch : info.modelFileName) EXPECT_EQ(ch, 0);
    }
    QXChangeInfo wrongFormat;
    std::memset(&wrongFormat, 0x5A, sizeof wrongFormat);
    wrongFormat.recordFormat = 1;
    const QXChangeInfo before = wrongFormat;
    // Entry 3 has a wrong format of its own, which would answer -2030; getting -2031 shows that
    // the caller's record is checked first.
    EXPECT_EQ(GetChangeInfo(3, &wrongFormat, dir.c_str()), -2031);
    EXPECT_EQ(0, std::memcmp(&before, &wrongFormat, sizeof before));
    EXPECT_EQ(GetChangeInfo(3, nullptr, dir.c_str()), -2033);
    const std::string empty = Folder("change-none");
    QXChangeInfo info{};
    // A missing file answers -2000, a missing entry in an existing file -2032.
    EXPECT_EQ(GetChangeInfo(3, &info, empty.c_str()), -2000);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

}  // namespace
