// Default model name data from the name-list file and the default model data file it names.
#include "modelkit/database_tables.h"
#include "modelkit/resource_table.h"
#include "tests/modelfiles/modelfiles_fixture.h"

namespace {

using namespace mftest;

// Builds a complete entry whose values all differ, so that a swapped or shifted field shows up in
// the checks; 0x1234 would read 0x3412 with its bytes the wrong way round. The entry format keeps
// the default of NameListEntry.
NameListEntry Entry(const std::string &defaultBase, const std::string &calibrationBase) {
    NameListEntry e;
    e.defaultBase = defaultBase;
    e.calibrationBase = calibrationBase;
    e.valueP = {1, 2, 3, 4};
    e.valueQ = {5, 6, 7, 8};
    e.extraBase = "extra1";
    e.valueR = {9, 10, 11, 12};
    e.valueS = 0x1234;
    return e;
}

// A combined model data file with a table switch record, and a separated one without.
void WriteModelFiles(const std::string &dir) {
    // The second number of the pair in resource 1050 is the one answered as tableSwitchValue, here
    // 42. The separated file has no such resource, and its tests expect 0.
    TableFile combined;
    combined.Add(kDatabaseTag, 1000, {1, 0, 0, 0});
    AddResource(combined, 1050, BlockTable({1, 42}, 4));
    WriteTables(dir, "combined.tbl", combined);
    TableFile separated;
    separated.Add(kDatabaseTag, 2000, {1, 0, 0, 0});
    WriteTables(dir, "separated.tbl", separated);
}

// Fills the record with a pattern, so that a field the call cleared (0) can be told from one it
// never touched (0x5A, or 0x5A5A in a 16-bit field).
QXNameData Filled() {
    QXNameData d;
    std::memset(&d, 0x5A, sizeof d);
    return d;
}

TEST(DefaultName, FillsTheRecordAndAnswersFlags) {
    const std::string dir = Folder("default-name");
    WriteModelFiles(dir);
    NameListEntry noCalibration = Entry("separated", "");
    noCalibration.extraBase = "";
    WriteTables(dir, kNameListFile,
                ModelTables({{7, PackNameListEntry(Entry("combined", "abcde012"))},
                             {8, PackNameListEntry(noCalibration)},
                             {9, PackNameListEntry(Entry("separated", "supportc"))},
                             {10, PackNameListEntry(Entry("combined", "supportc"))},
                             {11, PackNameListEntry(Entry("separated", "unknownc"))},
                             {12, PackNameListEntry(Entry("combined", "abcdefghijk"))}}));
    struct Case {
        // Only the low 16 bits select the entry: 0x10007 & 0xFFFF is 7, so the second row expects
        // just what the first does.
        int32_t modelID;
        // Positive answers are sums of flags. The rows on the separated file all contain 4: 6 is 4
        // + 2, 14 is 8 + 4 + 2 and 20 is 16 + 4. With the same calibration base "supportc", the
        // separated file gives 14 but the combined one the failure -128.
        int expected;
        const char *defaultName, *calibrationName;
        int32_t tableSwitch;
        // False in the rows whose entry names "supportc" or "unknownc": there the calibration name
        // comes back empty and P and Q are zeroed. An entry with no calibration base at all (model
        // 8) keeps both values.
        bool valuesPQ;  // values P and Q kept
    } cases[] = {
        {7, 0, "combined.tbl", "abcde012.dll", 42, true},
        {0x10007, 0, "combined.tbl", "abcde012.dll", 42, true},
        {8, 6, "separated.tbl", "", 0, true},
        {9, 14, "separated.tbl", "", 0, false},
        {10, -128, "combined.tbl", "", 42, false},
        {11, 20, "separated.tbl", "", 0, false},
        {12, 0, "combined.tbl", "abcdefghijk.dll", 42, true},  // 11 characters fit
    };
    for (const Case &c : cases) {
        QXNameData d = Filled();
        // The checks below run for the -128 row as well: that failure still leaves the default
        // name and the switch value filled in.
        EXPECT_EQ(GetDefaultQXNameData(c.modelID, &d, dir.c_str()), c.expected) << c.modelID;
        EXPECT_STREQ(d.defaultDataName, c.defaultName) << c.modelID;
        EXPECT_STREQ(d.calibrationName, c.calibrationName) << c.modelID;
        EXPECT_STREQ(d.calibratedDataName, "") << c.modelID;
        EXPECT_EQ(d.tableSwitchValue, c.tableSwitch) << c.modelID;
        const uint8_t p[4] = {1, 2, 3, 4}, zero[4] = {};
        EXPECT_EQ(0, std::memcmp(d.valueP, c.valuesPQ ? p : zero, 4)) << c.modelID;
        // Values S and R come through in every row, even where P and Q are cleared.
        EXPECT_EQ(d.valueS, 0x1234);
        EXPECT_EQ(d.valueR[3], 12);
        if (c.modelID == 8) {
            EXPECT_EQ(d.extraName[0], 0x5A);  // an empty extra base name leaves the field as it was
        } else {
            EXPECT_STREQ(d.extraName, "extra1.dll");
        }
        for (int32_t r : d.reserved) EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

// Covers entries that are refused or not found, and a default file that is absent, with what each
// leaves in the record. The length limit is met from both sides: 11 characters, a four-character
// extension and the NUL make 16 bytes and pass in the test above, while 12 make 17 and are refused
// here.
TEST(DefaultName, RefusedEntriesAndFiles) {
    const std::string dir = Folder("default-name-bad");
    WriteModelFiles(dir);
    NameListEntry wrongFormat = Entry("combined", "");
    wrongFormat.entryFormat = 2;
    WriteTables(dir, kNameListFile,
                ModelTables({{1, PackNameListEntry(wrongFormat)},
                             {2, PackNameListEntry(Entry("abcdefghijkl", ""))},              // 12 characters
                             {3, PackNameListEntry(Entry("combined", "abcdefghijklmnop"))},  // no NUL
                             {4, PackNameListEntry(Entry("absent", ""))},
                             {5, {1, 0, 0, 0, 'a', 0}},     // shorter than an entry
                             {6, {2, 0, 0, 0, 'a', 0}}}));  // as short, of the wrong entry format
    struct Case {
        int32_t modelID;
        // The entry format is judged before the length: entries 5 and 6 are equally short, but 5
        // has the right format and counts as no entry (3), like the unlisted model 99, while 6
        // answers -138.
        int expected;
        const char *defaultName;
        int32_t tableSwitch;
    } cases[] = {
        {1, -138, "", 0}, {2, -138, "", 0},
        {3, -138, "", 0}, {4, -138, "absent.tbl", -138},  // the names stay; the default file cannot be opened
        {5, 3, "", 0},    {6, -138, "", 0}, {99, 3, "", 0},
    };
    for (const Case &c : cases) {
        QXNameData d = Filled();
        EXPECT_EQ(GetDefaultQXNameData(c.modelID, &d, dir.c_str()), c.expected) << c.modelID;
        EXPECT_STREQ(d.defaultDataName, c.defaultName) << c.modelID;
        EXPECT_EQ(d.tableSwitchValue, c.tableSwitch) << c.modelID;
        EXPECT_EQ(d.calibrationName[0], 0) << c.modelID;
        // Only model 4 gets as far as copying the values, since its entry is good and just the
        // file it names is absent. An answer of 3 clears this field too, although it leaves valueS
        // alone.
        EXPECT_EQ(d.valueP[0], c.modelID == 4 ? 1 : 0) << c.modelID;
        if (c.expected == 3) {
            EXPECT_EQ(d.valueS, 0x5A5A);  // not cleared
        }
    }
    QXNameData d = Filled();
    EXPECT_EQ(GetDefaultQXNameData(7, &d, nullptr), -128);
    const std::string empty = Folder("default-name-none");
    // A folder without the name-list file answers -138, unlike a list that merely lacks the model,
    // which answers 3.
    EXPECT_EQ(GetDefaultQXNameData(7, &d, empty.c_str()), -138);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

// A switch record that exists but is shorter than its pair cannot be read: -118, never 0 (which
// says "no switched tables"). One longer than the pair is refused as no switch record at all.
TEST(DefaultName, SwitchRecordsOfOtherLengths) {
    const std::string dir = Folder("default-name-switch");
    struct Case {
        const char *base;
        // Where a pair is stored its numbers differ, so answering the wrong one would show: {7, 3}
        // must give 3, not 7.
        std::vector<int64_t> record;
        int32_t tableSwitch;
    } cases[] = {
        {"one", {7}, -118},
        {"none", {}, -118},
        {"pair", {7, 3}, 3},
        {"three", {1, 3, 9}, 0},
    };
    std::map<int16_t, std::vector<uint8_t>> entries;
    // Models are numbered from 1 in row order. The second loop starts again at 1 and must walk the
    // rows in the same order, or the expectations would meet the wrong model.
    int32_t id = 1;
    for (const Case &c : cases) {
        TableFile model;
        model.Add(kDatabaseTag, 1000, {1, 0, 0, 0});
        AddResource(model, 1050, BlockTable(c.record, 4));
        WriteTables(dir, std::string(c.base) + ".tbl", model);
        entries[static_cast<int16_t>(id++)] = PackNameListEntry(Entry(c.base, "abcde012"));
    }
    WriteTables(dir, kNameListFile, ModelTables(entries));
    id = 1;
    for (const Case &c : cases) {
        QXNameData d = Filled();
        // The call answers 0 even when the switch record cannot be read; the -118 appears only in
        // tableSwitchValue, so a caller has to look at that field as well.
        EXPECT_EQ(GetDefaultQXNameData(id++, &d, dir.c_str()), 0) << c.base;
        EXPECT_EQ(d.tableSwitchValue, c.tableSwitch) << c.base;
    }
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

}  // namespace
