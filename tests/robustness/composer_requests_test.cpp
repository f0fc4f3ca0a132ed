// Damaged model data files against every composer request: each answer is one of the composer's
// codes, the host's records and entry arrays are not written past their room, and every request
// frees what it took.
#include <algorithm>
#include <string>
#include <vector>

#include "modelkit/database_tables.h"
#include "modelkit/resource_table.h"
#include "modelkit/table_file.h"
#include "tests/composer/job_model.h"
#include "tests/robustness/mutation.h"
#include "vexo/comcom.h"

namespace {

using namespace vexo::modelkit;
using robust::Guarded;
using robust::LiveAllocations;
using robust::Mutant;
using vexo::testing::BuildJobModel;
using vexo::testing::Database;
using vexo::testing::JobHost;
using vexo::testing::JobModel;

constexpr const char *kModelName = "composer.tbl";

// Room the host gives the entry array: 200 entries for most requests, 4 for request 10, and for
// requests 1, 11 and 12 the most their tables may give (40 listed tables of up to 100 or 20 of up to
// 200 entries), after the entries it sends.
constexpr size_t kLargeRoom = 4000;
size_t EntryRoom(int16_t request, size_t sent) {
    switch (request) {
        case COMCOM_REQ_ITEMS_1043:
            return 4;
        case COMCOM_REQ_MODE_SET:
        case COMCOM_REQ_MODE_ENTRIES:
        case COMCOM_REQ_ITEMS_LISTED:
            return sent + kLargeRoom;
        default:
            return 200;
    }
}

bool IsComposerCode(int r) {
    return r == COMCOM_OK || r == COMCOM_ERR_REQUEST || r == COMCOM_ERR_SETTING ||
           r == COMCOM_ERR_NATIVE_SUBSTITUTION || (r <= COMCOM_ERR_OPEN && r >= COMCOM_ERR_UNSUPPORTED);
}

ResourceTable Items(int n, int16_t firstItem) {
    ResourceTable t = KeyedTable({24}, 2, {});
    for (int i = 0; i < n; ++i) t.Add({kWildcardKey}, {firstItem + i, i, 1});
    return t;
}

// The job model of the composer's own tests with every request's resources added.
TableFile RequestModel(Database database) {
    JobModel m;
    m.formatType = 9;
    m.database = database;
    TableFile tf = BuildJobModel(m);
    AddResource(tf, 1001, Items(3, 60));
    AddResource(tf, 1002, Items(2, 70));
    std::vector<int64_t> layout(17, 5);
    AddResource(tf, 1029, KeyedTable({7}, 4, {{{kWildcardKey}, layout}}));
    AddResource(tf, 1031, Items(2, 80));
    AddResource(tf, 1043, Items(4, 84));
    AddResource(tf, 1055, Items(1, 88));
    AddResource(tf, 1046, KeyedTable({}, 2, {{{}, {1048, 1100, 1101, 0}}}));
    AddResource(tf, 1048, KeyedTable({}, 4, {{{}, {10, 20, 30, 40}}}));
    AddResource(tf, 1100, Items(2, 90));
    AddResource(tf, 1101, Items(2, 92));
    AddResource(tf, 1027, KeyedTable({20}, 2, {{{vexo::testing::kHead}, {1110, 0}}}));
    AddResource(tf, 1110, KeyedTable({}, 1, {{{}, LengthPrefixed({0xC1, 0xC2})}}));
    AddResource(tf, 1037, KeyedTable({21}, 2, {{{kWildcardKey}, {-32768, -32768}}}));
    AddResource(tf, 1020, KeyedTable({25}, 2, {{{kWildcardKey}, {1102, 1103, 0}}}));
    AddResource(tf, 1102, KeyedTable({}, 2, {{{}, {21, 2, 1}}}));
    AddResource(tf, 1103, KeyedTable({21}, 2, {{{2}, {95, 1, 2}}, {{kWildcardKey}, {95, 0, 2}}}));
    return tf;
}

const std::vector<ItemEntry> kSent = {
    {10, vexo::testing::kPaper, 0}, {3, vexo::testing::kQuality, 0}, {7, 33, 0}, {25, 1, 3}, {1, 1, 3}};

QxParm Parm(const std::string &dir) {
    QxParm p{};
    std::strncpy(p.dataFileName, kModelName, sizeof p.dataFileName - 1);
    p.dataDir = dir.c_str();
    return p;
}

struct Answer {
    int rc;
    bool withinRoom;
};

// One request as a host makes it, with guards behind the host record, the parameter record, the
// entry array and the layout block.
Answer Request(const std::string &dir, int16_t code) {
    Guarded host(sizeof(HostParm), 0);
    *host.get<HostParm>() = JobHost(-1);
    Guarded parm(sizeof(QxParm), 0);
    *parm.get<QxParm>() = Parm(dir);
    // The array holds the entries sent as well as those that come back.
    const size_t room = std::max(EntryRoom(code, kSent.size()), kSent.size());
    Guarded entries(room * sizeof(ItemEntry), 0);
    std::memcpy(entries.get(), kSent.data(), kSent.size() * sizeof(ItemEntry));
    Guarded layout(sizeof(LayoutBlock), 0);
    layout.get<LayoutBlock>()->paperWidth = 21000;
    layout.get<LayoutBlock>()->paperHeight = 29700;
    ItemList list{static_cast<int16_t>(kSent.size()), entries.get<ItemEntry>(), layout.get<LayoutBlock>()};
    // Margins and the native command read what the common parameters put into QxParm, so a host
    // asks for those first.
    if (code == COMCOM_REQ_MARGIN || code == COMCOM_REQ_NATIVE_COMMAND) {
        int16_t common = COMCOM_REQ_COMMON_PARM;
        const int rc = CommandComp2(host.get<HostParm>(), &common, &list, parm.get<QxParm>());
        if (!IsComposerCode(rc)) return {rc, true};
    }
    int16_t request = code;
    const int rc = CommandComp2(host.get<HostParm>(), &request, &list, parm.get<QxParm>());
    // A native command run is a length byte and at most 254 command bytes.
    const bool commandFits =
        code != COMCOM_REQ_NATIVE_COMMAND || rc != COMCOM_OK || host.get<HostParm>()->nativeCommand[0] <= 254;
    const bool within = commandFits && host.GuardIntact() && parm.GuardIntact() && entries.GuardIntact() &&
                        layout.GuardIntact() && list.count >= 0 && static_cast<size_t>(list.count) <= room;
    return {rc, within};
}

void CheckRequests(const std::string &dir) {
    for (int16_t code = 0; code <= 14; ++code) {
        LiveAllocations live;
        const Answer a = Request(dir, code);
        EXPECT_TRUE(IsComposerCode(a.rc)) << "request " << code << " answered " << a.rc;
        EXPECT_TRUE(a.withinRoom) << "request " << code << " wrote past the host's room";
        EXPECT_EQ(live.Leaked(), 0) << "request " << code;
    }
}

TEST(UndamagedComposerModel, AnswersEveryRequest) {
    const std::string dir = robust::ScratchFolder("composer-intact");
    for (Database db : {Database::kCombined1, Database::kSeparated}) {
        ASSERT_TRUE(WriteFileAtomically(dir + "/" + kModelName, BuildTableFile(RequestModel(db))));
        for (int16_t code : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}) {
            const Answer a = Request(dir, code);
            EXPECT_EQ(a.rc, 0) << "request " << code;
            EXPECT_TRUE(a.withinRoom) << "request " << code;
        }
    }
}

// Each request on the intact model with every allocation from the k-th on failing, for growing k
// until it succeeds: every run answers a composer code, stays within room and frees what it took.
TEST(UndamagedComposerModel, RunningOutOfMemory) {
    const std::string dir = robust::ScratchFolder("composer-memory");
    ASSERT_TRUE(
        WriteFileAtomically(dir + "/" + kModelName, BuildTableFile(RequestModel(Database::kCombined1))));
    for (int16_t code : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}) {
        for (int32_t k = 0; k < 200; ++k) {
            LiveAllocations live;
            VexoTestFailAllocationsAfter(k);
            const Answer a = Request(dir, code);
            VexoTestFailAllocationsAfter(-1);
            EXPECT_TRUE(IsComposerCode(a.rc)) << "request " << code << " k=" << k << " answered " << a.rc;
            EXPECT_TRUE(a.withinRoom) << "request " << code << " k=" << k;
            EXPECT_EQ(live.Leaked(), 0) << "request " << code << " k=" << k;
            if (a.rc == COMCOM_OK) break;
        }
    }
}

// A host that leaves out the records a request works on gets -11 back, not a crash: requests 6
// and 7 need the host record, every other request the item list with the parts it uses.
TEST(UndamagedComposerModel, MissingRecordsAreRefused) {
    const std::string dir = robust::ScratchFolder("composer-missing");
    ASSERT_TRUE(
        WriteFileAtomically(dir + "/" + kModelName, BuildTableFile(RequestModel(Database::kCombined1))));
    for (int16_t code = 1; code <= 13; ++code) {
        HostParm host = JobHost(-1);
        QxParm parm = Parm(dir);
        ItemList empty{0, nullptr, nullptr};
        // A count of entries but no array to hold them: the requests that read the list's entries
        // (request 4 builds its query from them) must not walk a null array.
        LayoutBlock layout{};
        ItemList countedWithoutEntries{3, nullptr, &layout};
        int16_t request = code;
        const bool usesHost = code == COMCOM_REQ_NATIVE_COMMAND || code == COMCOM_REQ_COMMON_PARM;
        const int withoutList = CommandComp2(&host, &request, nullptr, &parm);
        const int emptyList = CommandComp2(&host, &request, &empty, &parm);
        const int withoutEntries = CommandComp2(&host, &request, &countedWithoutEntries, &parm);
        EXPECT_TRUE(IsComposerCode(withoutList)) << "request " << code;
        EXPECT_TRUE(IsComposerCode(emptyList)) << "request " << code;
        EXPECT_TRUE(IsComposerCode(withoutEntries)) << "request " << code;
        if (!usesHost) {
            EXPECT_EQ(withoutList, COMCOM_ERR_REQUEST) << "request " << code;
            EXPECT_EQ(emptyList, COMCOM_ERR_REQUEST) << "request " << code;
            EXPECT_EQ(withoutEntries, COMCOM_ERR_REQUEST) << "request " << code;
        }
        ItemEntry entries[200] = {};
        ItemList list{0, entries, &layout};
        const int withoutHost = CommandComp2(nullptr, &request, &list, &parm);
        EXPECT_TRUE(IsComposerCode(withoutHost)) << "request " << code;
        if (usesHost) {
            EXPECT_EQ(withoutHost, COMCOM_ERR_REQUEST) << "request " << code;
        }
    }
}

class DamagedComposerModel : public ::testing::TestWithParam<Database> {};

TEST_P(DamagedComposerModel, AnswersOnlyComposerCodesWithinRoom) {
    const std::string dir = robust::ScratchFolder("composer-" + std::to_string(static_cast<int>(GetParam())));
    const Bytes base = BuildTableFile(RequestModel(GetParam()));
    const std::vector<robust::Field> fields = robust::TableFileFields(base, FindTags(base));
    for (const Mutant &m : robust::Mutants(base, fields, 31 + static_cast<uint64_t>(GetParam()), 70, 25)) {
        SCOPED_TRACE(m.what);
        ASSERT_TRUE(WriteFileAtomically(dir + "/" + kModelName, m.bytes));
        CheckRequests(dir);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, DamagedComposerModel,
                         ::testing::Values(Database::kCombined1, Database::kSeparated, Database::kCombined0));

}  // namespace
