// The model-level calls free what they took when allocations fail part-way.
#include "tests/database/database_fixture.h"
#include "tests/modelfiles/modelfiles_fixture.h"

namespace {

using namespace mftest;

TEST(ModelFilesAllocation, CallsFreeEverythingWhenAllocationsFail) {
    const std::string dir = Folder("alloc");
    NameListEntry e;
    e.defaultBase = "model";
    e.calibrationBase = "abcde012";
    WriteTables(dir, kNameListFile, ModelTables({{7, PackNameListEntry(e)}}));
    TableFile model;
    model.versionText = "v";
    model.Add(8, 1000, {1, 0, 0, 0});
    WriteTables(dir, "model.tbl", model);
    WriteTables(dir, "alt.tbl", model);
    WriteText(dir, "abcde007.ini", "7,0,5,0,alt.tbl\r\n");
    WriteTables(dir, kGroupFile, ModelTables({{7, PackGroupEntry({1, 3})}}));
    WriteTables(dir, kChangeFile, ModelTables({{7, PackChangeEntry({1, 1, 47, 2})}}));

    const QXCalibrationQuery q{7, 1, 0, 5, 0};
    QXNameData d{};
    QXGroupInfo g{};
    QXChangeInfo c{};
    // A name-list table that cannot be loaded answers 3 (no entry), whatever the reason.
    dbtest::ExpectCleanUnderAllocationFailure([&] { return GetDefaultQXNameData(7, &d, dir.c_str()); },
                                              "default", 3);
    // A failed allocation in the list search leaves no name: answer 0 rather than a failure code.
    for (int32_t k = 0; k < 32; ++k) {
        VexoTestFailAllocationsAfter(k);
        const int one = GetCalibratedQXNameData(&q, &d, dir.c_str());
        const int two = GetCalibratedQXNameDataTwo(&q, &d, dir.c_str(), dir.c_str());
        VexoTestFailAllocationsAfter(-1);
        EXPECT_TRUE(one == 0 || one == 1) << k;
        EXPECT_TRUE(two == 0 || two == 1 || two == -128) << k;
        EXPECT_EQ(VexoTestLiveAllocations(), 0) << k;
    }
    EXPECT_EQ(GetCalibratedQXNameDataTwo(&q, &d, dir.c_str(), dir.c_str()), 1);
    dbtest::ExpectCleanUnderAllocationFailure([&] { return GetGroupInfo(7, &g, dir.c_str()); }, "group");
    dbtest::ExpectCleanUnderAllocationFailure([&] { return GetChangeInfo(7, &c, dir.c_str()); }, "change");
}

}  // namespace
