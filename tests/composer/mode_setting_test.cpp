// Mode setting: the fixed tables of format type 0, the table lists of resource 1020, and the
// cascade of request 1 against request 12.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "composer_fixture.h"
#include "support/alloc_hook.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// A mode table that gives (item 90, value = its own ID - 1000, flag 2) for any query, so the list
// shows which tables were applied.
ResourceTable Marker(int16_t id) {
    // Applied() adds the 1000 back, so Marker(1014) gives (90, 14, 2) and reads back as 1014; both
    // places must use the same offset.
    return KeyedTable({}, 2, {{{}, Entry(90, int16_t(id - 1000), 2)}});
}

TableFile FixedModel() {
    TableFile tf = ModelOfFormat(0);
    for (int16_t id = 1012; id <= 1017; ++id) AddResource(tf, id, Marker(id));
    return tf;
}

struct ModeRun {
    int rc;
    std::vector<ItemEntry> entries;
};

// Sends `sent` and returns the entries; the array has a guard after 300 entries.
ModeRun ModeSet(const TableFile &tf, std::vector<ItemEntry> sent, int cascadeFlag = 0,
                const HostParm *host = nullptr) {
    ModelFile f(tf);
    std::vector<ItemEntry> array(301, ItemEntry{0x5A5A, 0x5A5A, 0x5A5A});
    std::copy(sent.begin(), sent.end(), array.begin());
    LayoutBlock layout{};
    ItemList list{static_cast<int16_t>(sent.size()), array.data(), &layout};
    HostParm defaultHost{};
    QxParm parm{};
    ModeRun r;
    r.rc = CM3_ModeSet(host ? host : &defaultHost, &list, &parm, f.get(), cascadeFlag);
    EXPECT_EQ(array[300].item, 0x5A5A);
    // On return list.count is the number of result entries, or of those kept before a failure, no
    // longer the number sent.
    r.entries.assign(array.begin(), array.begin() + list.count);
    return r;
}

// List order is kept, so comparing the result checks the order of the tables too.
std::vector<int16_t> Applied(const ModeRun &r) {
    std::vector<int16_t> ids;
    for (const ItemEntry &e : r.entries)
        if (e.item == 90) ids.push_back(static_cast<int16_t>(1000 + e.value));
    return ids;
}

// Entry flag 3 marks the setting that changed, and its item picks the tables. Item 3 gives 1015
// and 1016, while item 2 gives none and still returns 0.
TEST(ModeSetting, FixedTablesByChangedItem) {
    TableFile tf = FixedModel();
    AddResource(tf, 1011, KeyedTable({}, 2, {{{}, {7}}}));
    struct Case {
        int16_t changed;
        std::vector<int16_t> tables;
    } cases[] = {
        {1, {1014, 1015, 1016, 1017}},
        {3, {1015, 1016}},
        {17, {1016}},
        {19, {1017}},
        {20, {1012, 1013, 1014, 1015, 1016, 1017}},
        {21, {1016}},
        {2, {}},
    };
    for (const Case &c : cases) {
        const ModeRun r = ModeSet(tf, {{1, 1, 0}, {c.changed, 5, 3}});
        EXPECT_EQ(r.rc, 0) << c.changed;
        EXPECT_EQ(Applied(r), c.tables) << c.changed;
        EXPECT_EQ(r.entries.size(), c.tables.size()) << c.changed;  // the sent entries are not kept
    }
}

// Flag 2 is not a change, so nothing is applied and the sent entries are dropped, yet the request
// succeeds.
TEST(ModeSetting, NoChangedEntryGivesAnEmptyList) {
    const ModeRun r = ModeSet(FixedModel(), {{1, 1, 0}, {3, 5, 2}});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.entries.empty());
}

TEST(ModeSetting, MediaTypeFromResource1011) {
    TableFile tf = FixedModel();
    AddResource(tf, 1011, KeyedTable({20, 26}, 2, {{{kWildcardKey, 2}, {7}}}));  // keyed on the new value
    // 1012 keyed on the media type: it must see 7, not the 1 the host sent.
    SetResource(tf, 1012, KeyedTable({1}, 2, {{{7}, Entry(90, 12, 2)}}));
    // Changing item 20 to 2 meets the key 2 on item 26, so 1011 gives 7. With media type 1 no
    // record of 1012 would agree and the first marker would be absent.
    const ModeRun r = ModeSet(tf, {{1, 1, 0}, {20, 2, 3}});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(Applied(r), (std::vector<int16_t>{1012, 1013, 1014, 1015, 1016, 1017}));
}

TEST(ModeSetting, ChangedEntryOutranksSentItems25And26) {
    // The host's list may name any item, also the two that carry the changed setting; the changed
    // entry decides the tables and the value that 1011 is keyed on wherever those entries stand.
    TableFile tf = FixedModel();
    // Only the new value 2 finds this record. If the sent (26, 9) won, no record of 1011 would
    // agree; if the sent (25, 3) won, just 1015 and 1016 would be applied, as for a change of item
    // 3.
    AddResource(tf, 1011, KeyedTable({20, 26}, 2, {{{kWildcardKey, 2}, {7}}}));
    const std::vector<int16_t> all = {1012, 1013, 1014, 1015, 1016, 1017};
    const std::vector<std::vector<ItemEntry>> lists = {
        {{20, 2, 3}, {25, 3, 0}, {26, 9, 0}},
        {{25, 3, 0}, {26, 9, 0}, {20, 2, 3}},
    };
    for (const std::vector<ItemEntry> &sent : lists) {
        const ModeRun r = ModeSet(tf, sent);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(Applied(r), all);
    }
}

// In the cases, kept is the number of entries left in the list on failure. Tables run in order and
// the results of earlier ones stay: for item 1, tables 1014 and 1015 add one entry each before
// 1016 fails, which leaves 2.
TEST(ModeSetting, FixedTableFailures) {
    struct Case {
        const char *what;
        std::function<void(TableFile &)> change;
        int16_t changed;
        int rc;
        size_t kept;
    } cases[] = {
        {"1011 missing", [](TableFile &) {}, 20, COMCOM_ERR_MODE_1011, 0},
        {"1011 with two records",
         [](TableFile &tf) {
             AddResource(tf, 1011, KeyedTable({}, 2, {{{}, {7}}, {{}, {8}}}, ResourceType::kAllMatches));
         },
         20, COMCOM_ERR_MODE_1011, 0},
        {"1011 variant 1",
         [](TableFile &tf) {
             AddResource(tf, 1011, KeyedTable({}, 2, {{{}, {7}}}, ResourceType::kFirstMatch, 1));
         },
         20, COMCOM_ERR_MODE_1011, 0},
        {"1016 missing", [](TableFile &tf) { RemoveResource(tf, 1016); }, 1, COMCOM_ERR_MODE_1016, 2},
        {"1015 variant 1",
         [](TableFile &tf) { SetResource(tf, 1015, KeyedTable({}, 2, {}, ResourceType::kFirstMatch, 1)); }, 3,
         COMCOM_ERR_MODE_1015, 0},
        {"1017 over 100 entries",
         [](TableFile &tf) {
             ResourceTable t = KeyedTable({}, 2, {}, ResourceType::kAllMatches);
             for (int i = 0; i < 101; ++i) t.Add({}, Entry(91, 1, 2));
             SetResource(tf, 1017, t);
         },
         19, COMCOM_ERR_MODE_1017, 0},
    };
    for (Case &c : cases) {
        TableFile tf = FixedModel();
        c.change(tf);
        const ModeRun r = ModeSet(tf, {{c.changed, 5, 3}});
        EXPECT_EQ(r.rc, c.rc) << c.what;
        EXPECT_EQ(r.entries.size(), c.kept) << c.what;
    }
}

// 1014 gives (3, 10, flag) and 1015, keyed on item 3, gives (91, item 3 it saw, 2).
TEST(ModeSetting, CascadeOfRequestOne) {
    // The value in seen is the item 3 that 1015 was keyed on: 5 as sent, or 10 once the result of
    // 1014 is carried over. With cascadeFlag 0 the flags 1 and 4 carry it and 2 does not; with
    // cascadeFlag 1 neither 1 nor 4 does.
    struct Case {
        int16_t flag;
        int cascadeFlag;
        int16_t seen;
    } cases[] = {
        {1, 0, 10}, {4, 0, 10}, {2, 0, 5}, {1, 1, 5}, {4, 1, 5},
    };
    for (const Case &c : cases) {
        TableFile tf = FixedModel();
        SetResource(tf, 1014, KeyedTable({}, 2, {{{}, Entry(3, 10, c.flag)}}));
        SetResource(tf, 1015, KeyedTable({3}, 2, {{{5}, Entry(91, 5, 2)}, {{10}, Entry(91, 10, 2)}}));
        const ModeRun r = ModeSet(tf, {{3, 5, 0}, {1, 1, 3}}, c.cascadeFlag);
        ASSERT_EQ(r.rc, 0);
        ASSERT_GE(r.entries.size(), 2u);
        EXPECT_EQ(r.entries[0].item, 3);
        EXPECT_EQ(r.entries[0].flag, c.flag);
        EXPECT_EQ(r.entries[1].item, 91);
        EXPECT_EQ(r.entries[1].value, c.seen) << c.flag << " " << c.cascadeFlag;
    }
}

// Format type 2 takes its tables from 1020, keyed here on item 25, the changed item. The record
// has key 1, so only a change of item 1 finds the list. Markers exist for 1100 to 1139.
TableFile ListedModel(int16_t variant, std::vector<int64_t> ids) {
    TableFile tf = ModelOfFormat(2);
    AddResource(tf, 1020, KeyedTable({25}, 2, {{{1}, ids}}, ResourceType::kFirstMatch, variant));
    for (int16_t id = 1100; id < 1140; ++id) AddResource(tf, id, Marker(id));
    return tf;
}

TEST(ModeSetting, TablesListedByResource1020) {
    std::vector<int64_t> ten, forty;
    for (int16_t i = 0; i < 10; ++i) ten.push_back(1100 + i);
    for (int16_t i = 0; i < 40; ++i) forty.push_back(1100 + i);
    std::vector<int64_t> ended = {1103, 1101, 0, 1102};
    auto ids = [](const std::vector<int64_t> &v, size_t n) {
        return std::vector<int16_t>(v.begin(), v.begin() + n);
    };
    // Variant 0 applies at most 8 listed tables, so ten IDs stop after 1107, while variant 1 takes
    // up to 40. An ID of 0 ends the list early: 1102 behind it is not applied.
    struct Case {
        int16_t variant;
        std::vector<int64_t> list;
        std::vector<int16_t> applied;
    } cases[] = {
        {0, ten, ids(ten, 8)},
        {1, ten, ids(ten, 10)},
        {1, forty, ids(forty, 40)},
        {0, ended, {1103, 1101}},
    };
    for (const Case &c : cases) {
        const ModeRun r = ModeSet(ListedModel(c.variant, c.list), {{1, 1, 3}});
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(Applied(r), c.applied);
    }
}

TEST(ModeSetting, TableListFailures) {
    std::vector<int64_t> fortyOne(41, 1100);
    // A change without a record in 1020 is no error: item 3 does not agree with key 1 and the
    // request returns 0.
    struct Case {
        const char *what;
        TableFile model;
        int16_t changed;
        int rc;
    } cases[] = {
        {"no record for the change", ListedModel(0, {1100}), 3, 0},
        {"variant 2", ListedModel(2, {1100}), 1, COMCOM_ERR_UNSUPPORTED},
        {"listed table missing", ListedModel(1, {1100, 1200}), 1, COMCOM_ERR_LISTED_MODE_TABLE},
        {"more than 40 IDs", ListedModel(1, fortyOne), 1, COMCOM_ERR_MODE_LIST},
        {"no resource 1020", ModelOfFormat(3), 1, COMCOM_ERR_MODE_LIST},
        {"format type 1", ModelOfFormat(1), 1, COMCOM_ERR_UNSUPPORTED},
        {"format type -1", ModelOfFormat(-1), 1, COMCOM_ERR_UNSUPPORTED},
        {"no model header", TableFile{}, 1, COMCOM_ERR_MODEL_HEADER},
    };
    for (const Case &c : cases) EXPECT_EQ(ModeSet(c.model, {{c.changed, 1, 3}}).rc, c.rc) << c.what;
}

TEST(ModeSetting, SwitchedTablesNeedAnExtendedHostRecord) {
    // Model and request are the same in both calls and only hostCode differs. With resource 1050
    // present, host code 2 stops the request at 1015, the first table for item 3, and -1 lets it
    // finish.
    TableFile tf = FixedModel();
    AddResource(tf, 1050, BlockTable({1, 0}, 4));
    HostParm basic{};
    basic.hostCode = 2;
    EXPECT_EQ(ModeSet(tf, {{3, 1, 3}}, 0, &basic).rc, COMCOM_ERR_MODE_1015);
    HostParm extended{};
    extended.hostCode = -1;
    EXPECT_EQ(ModeSet(tf, {{3, 1, 3}}, 0, &extended).rc, 0);
}

}  // namespace

namespace {

// Every allocation that can fail during a request is given back, and the request reports a code.
TEST(ModeSetting, AllocationFailuresLeakNothing) {
    TableFile tf = FixedModel();
    ModelFile f(tf);
    bool succeeded = false;
    // Each round lets one more allocation succeed, which moves the failure one step further until
    // the request gets through. The limit of 400 ends the loop if it never does.
    for (int32_t allowed = 0; allowed < 400 && !succeeded; ++allowed) {
        std::vector<ItemEntry> array(100);
        array[0] = {3, 1, 3};
        LayoutBlock layout{};
        ItemList list{1, array.data(), &layout};
        HostParm host{};
        QxParm parm{};
        // Taken after the local array exists and before failures are switched on, so a difference
        // belongs to the request alone.
        const int32_t live = VexoTestLiveAllocations();
        VexoTestFailAllocationsAfter(allowed);
        const int rc = CM3_ModeSet(&host, &list, &parm, f.get(), 0);
        // Switched off before the checks, which may allocate themselves.
        VexoTestFailAllocationsAfter(-1);
        EXPECT_EQ(VexoTestLiveAllocations(), live);
        // A change of item 3 needs the model header, 1015 and 1016, so a failed allocation is
        // reported as one of these codes.
        EXPECT_TRUE(rc == 0 || rc == COMCOM_ERR_MODEL_HEADER || rc == COMCOM_ERR_MODE_1015 ||
                    rc == COMCOM_ERR_MODE_1016)
            << rc;
        succeeded = rc == 0;
    }
    // Without this, reaching the limit would pass unnoticed.
    EXPECT_TRUE(succeeded);
}

}  // namespace
