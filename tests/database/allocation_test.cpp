// Every database call frees what it took when allocations fail part-way.
#include "tests/database/database_fixture.h"

namespace {

using namespace dbtest;

// Stores one combined table and one table 2000 in separate files, then hands the format, struct
// type, query and version calls to the allocation helper. The helper first takes each call's
// answer with allocations working, then makes them fail from the k-th on for k = 0, 1, 2 and so on
// until that answer returns. A failing run must answer a negative code and leave no live
// allocation.
TEST(DatabaseAllocation, CallsFreeEverythingWhenAllocationsFail) {
    CombinedRecord c;
    CombinedTable combined;
    combined.format = 1;
    combined.records = {c};
    TableFile tf;
    tf.versionText = "1.0";
    tf.Add(kDatabaseTag, 1000, PackCombinedTable(combined));
    WriteModelFile(tf, "alloc-c.tbl");
    TableFile sf;
    // N = 1 matches the single entry {1, 2, 3}, and the default keys match those of ps.
    sf.Add(kDatabaseTag, 2000, PackSeparatedTable(MakeTable2000(1, {}, {{KeySettings{}, {}, {{1, 2, 3}}}})));
    WriteModelFile(sf, "alloc-s.tbl");

    ModelParm pc("alloc-c.tbl"), ps("alloc-s.tbl");
    DataBaseStruct1 r1;
    SeparatedStruct2000 r2;
    char text[32];
    const std::string dir = TempDir();
    ExpectCleanUnderAllocationFailure([&] { return GetQXDataBaseFormat(pc.get()); }, "format, combined");
    ExpectCleanUnderAllocationFailure([&] { return GetQXDataBaseFormat(ps.get()); }, "format, separated");
    ExpectCleanUnderAllocationFailure([&] { return GetQXDataBaseSeparatedStructType(2000, ps.get()); },
                                      "separated struct type");
    ExpectCleanUnderAllocationFailure([&] { return GetQXDataBase(pc.get(), &r1); }, "combined query");
    ExpectCleanUnderAllocationFailure([&] { return GetQXDataBaseSeparated(2000, ps.get(), &r2); },
                                      "separated query");
    ExpectCleanUnderAllocationFailure([&] { return GetDataBaseVersion("alloc-c.tbl", dir.c_str(), text); },
                                      "version");
}

}  // namespace
