// The composer's entry: the model header gate, request codes, and the item-list requests.
#include <gtest/gtest.h>

#include <vector>

#include "composer_fixture.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// The whole array starts out filled with this pattern, so an entry the composer did not write can
// still be recognised. The four entries past the stated room catch a write beyond it.
constexpr int kGuardEntries = 4;
constexpr int16_t kGuard = 0x5A5A;

// Holds copies of the results, because the array and list that a request works on are gone once
// Request returns.
struct Call {
    int rc;
    std::vector<ItemEntry> entries;  // the list's entries after the call
    int16_t count;
    LayoutBlock layout;
    bool guardIntact;
};

// Runs one request through CommandComp2 with an entry array of `room` entries and a guard after it.
Call Request(const TableFile &tf, int16_t code, std::vector<ItemEntry> sent = {}, int room = 200,
             HostParm host = HostParm{}, LayoutBlock layout = LayoutBlock{}) {
    // The file object must outlive the CommandComp2 call, since the QxParm names the model data
    // file instead of holding its contents.
    ModelFile f(tf);
    // `sent` is copied to the front of this array, so it must not be longer than `room`; a longer
    // one would overwrite the guard before the request even runs.
    std::vector<ItemEntry> array(room + kGuardEntries, ItemEntry{kGuard, kGuard, kGuard});
    std::copy(sent.begin(), sent.end(), array.begin());
    Call c{0, {}, static_cast<int16_t>(sent.size()), layout, true};
    // The list points at the layout inside `c`, so whatever the request writes there lands
    // directly in the result.
    ItemList list{c.count, array.data(), &c.layout};
    QxParm parm = ParmFor(f.name());
    c.rc = CommandComp2(&host, &code, &list, &parm);
    c.count = list.count;
    // A count outside 0 to `room` leaves `entries` empty instead of copying guard entries or
    // reading past the array. A test should therefore check the count or the size before it
    // indexes `entries`.
    if (list.count >= 0 && list.count <= room) c.entries.assign(array.begin(), array.begin() + list.count);
    for (int i = room; i < room + kGuardEntries; ++i) c.guardIntact &= array[i].item == kGuard;
    return c;
}

// The four size limits get the distinct values 1 to 4, so a test can tell from a layout which
// limit went into which field.
TableFile Model(int16_t formatType, int32_t item24 = 0, int16_t variant = 0) {
    HeaderValues h;
    h.formatType = formatType;
    h.item24 = item24;
    h.variant = variant;
    h.minWidth = 1;
    h.maxWidth = 2;
    h.minHeight = 3;
    h.maxHeight = 4;
    return ModelWithHeader(h);
}

// An item table with `n` entries (item 60 + i, value i, flag 0) for any query.
ResourceTable Items(int n, int16_t variant = 0) {
    // With no key items there is nothing for a query to disagree with, so every record answers.
    // Items(2) gives (60, 0, 0) and (61, 1, 0).
    ResourceTable t = KeyedTable({}, 2, {}, ResourceType::kAllMatches, variant);
    for (int16_t i = 0; i < n; ++i) t.Add({}, Entry(int16_t(60 + i), i, 0));
    return t;
}

TEST(Dispatch, ModelHeaderGatesEveryRequest) {
    TableFile refusing = Model(9);
    HeaderValues h;
    h.refuseAll = 1;
    SetResource(refusing, 1000, ModelHeaderTable(h));
    // Code 99 is no valid request, yet it gets the header's error here, which shows that the
    // header is checked before the request code.
    for (int16_t code : {1, 2, 5, 7, 13, 99}) {
        EXPECT_EQ(Request(refusing, code).rc, COMCOM_ERR_UNSUPPORTED) << code;
        EXPECT_EQ(Request(TableFile{}, code).rc, COMCOM_ERR_MODEL_HEADER) << code;
    }
    // With a good header the code itself is judged. 0, 14 and -1 lie outside 1 to 13, while 5 lies
    // inside that range and is refused all the same.
    for (int16_t code : {0, 5, 14, -1}) EXPECT_EQ(Request(Model(9), code).rc, COMCOM_ERR_REQUEST) << code;
}

TEST(Dispatch, OpeningTheModelFile) {
    QxParm parm = ParmFor("absent.dat");
    HostParm host{};
    int16_t code = 2;
    // The null item list is acceptable here because opening the file fails before a list is
    // needed.
    EXPECT_EQ(CommandComp2(&host, &code, nullptr, &parm), COMCOM_ERR_OPEN);
    // Starts the handle as a non-null junk pointer, so finding null afterwards proves that the
    // failed open cleared it. It must not be used as a file.
    FILE *file = reinterpret_cast<FILE *>(&parm);
    EXPECT_EQ(CommandComp2Ext_Open(&file, &parm), COMCOM_ERR_OPEN);
    EXPECT_EQ(file, nullptr);
    ModelFile f(Model(0), "open.dat");
    parm = ParmFor("open.dat");
    ASSERT_EQ(CommandComp2Ext_Open(&file, &parm), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(CommandComp2Ext_Close(file), 0);

    // A name filling all 60 bytes without a terminator opens nothing, not the file named by the
    // name and the bytes of the fields after it.
    const std::string name60(60, 'n');
    ModelFile longer(Model(0), name60 + "b");
    // memcpy copies exactly the 60 name bytes and no terminator, which strcpy would have added
    // beyond the field.
    std::memcpy(parm.dataFileName, name60.data(), sizeof parm.dataFileName);
    parm.paperSize = 'b';  // low byte 'b', then 0, on a little-endian host
    file = reinterpret_cast<FILE *>(&parm);
    EXPECT_EQ(CommandComp2Ext_Open(&file, &parm), COMCOM_ERR_OPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(CommandComp2(&host, &code, nullptr, &parm), COMCOM_ERR_OPEN);
}

TEST(Dispatch, ItemRequestsOneFamily) {
    struct Case {
        const char *what;
        int16_t code;
        int16_t formatType;
        int16_t resource;
        bool keyedOnItem24;
        int notFound;
    } cases[] = {
        {"request 2", 2, 0, 1001, true, COMCOM_ERR_ITEMS_1001},
        {"request 3", 3, 1, 1002, true, COMCOM_ERR_ITEMS_1002},
        {"request 9", 9, 5, 1031, false, COMCOM_ERR_ITEMS_1031},
        {"request 10", 10, 6, 1043, false, COMCOM_ERR_ITEMS_1043},
        {"request 13", 13, 9, 1055, false, COMCOM_ERR_ITEMS_1055},
    };
    for (const Case &c : cases) {
        // The room equals the largest count the request accepts, so the guard begins right after
        // the last permitted entry.
        const int room = c.code == 10 ? 4 : 200;
        const int most = c.code == 10 ? 4 : 200;
        // Keyed on item 24 (from the model header's value 1) or on the caller's item 7.
        const int16_t keyItem = c.keyedOnItem24 ? 24 : 7;
        // Builds a model whose one item table has `n` records that all match. Item 24 in the
        // header and item 7 from the caller are both 33, so the same record key serves either kind
        // of lookup; request 13's records use the wildcard key instead.
        auto model = [&](int n, int16_t variant = 0) {
            TableFile tf = Model(c.formatType, 33);
            ResourceTable t = Items(n, variant);
            t.keyItems = {keyItem};
            for (ResourceRecord &r : t.records) r.keys = {c.code == 13 ? kWildcardKey : int16_t(33)};
            AddResource(tf, c.resource, t);
            return tf;
        };
        const std::vector<ItemEntry> sent = {{7, 33, 0}};
        Call r = Request(model(most), c.code, sent, room);
        EXPECT_EQ(r.rc, 0) << c.what;
        EXPECT_EQ(r.count, most) << c.what;
        ASSERT_EQ(r.entries.size(), size_t(most)) << c.what;
        // The last entry shows that the table was copied to its end: item 259 for 200 entries,
        // item 63 for request 10's four.
        EXPECT_EQ(r.entries[most - 1].item, 60 + most - 1) << c.what;
        EXPECT_TRUE(r.guardIntact) << c.what;

        r = Request(model(most + 1), c.code, sent, room);  // one entry more than the room
        EXPECT_EQ(r.rc, c.notFound) << c.what;
        EXPECT_TRUE(r.guardIntact) << c.what;
        // A table without records and, on the next line, a model without the table both count as
        // not found. The two checks after them set a variant, first in the table and then in the
        // model header, and expect the unsupported error instead.
        EXPECT_EQ(Request(model(0), c.code, sent, room).rc, c.notFound) << c.what;
        EXPECT_EQ(Request(Model(c.formatType), c.code, sent, room).rc, c.notFound) << c.what;
        EXPECT_EQ(Request(model(1, 2), c.code, sent, room).rc, COMCOM_ERR_UNSUPPORTED) << c.what;
        EXPECT_EQ(Request(Model(c.formatType, 33, 1), c.code, sent, room).rc, COMCOM_ERR_UNSUPPORTED)
            << c.what;
    }
    // Format gates.
    TableFile four = Model(4);
    AddResource(four, 1031, Items(1));
    EXPECT_EQ(Request(four, 9, {}).rc, COMCOM_ERR_UNSUPPORTED);
    TableFile eight = Model(8);
    AddResource(eight, 1055, Items(1));
    EXPECT_EQ(Request(eight, 13, {}).rc, COMCOM_ERR_UNSUPPORTED);
}

TEST(Dispatch, RequestTwoSetsTheLimitsBeforeItsLookup) {
    // The model has no resource 1001, so the lookup must fail, yet the limits from the header are
    // already in the layout.
    const Call r = Request(Model(0, 33), 2);
    EXPECT_EQ(r.rc, COMCOM_ERR_ITEMS_1001);
    EXPECT_EQ(r.layout.minCustomWidth, 1);
    EXPECT_EQ(r.layout.maxCustomWidth, 2);
    EXPECT_EQ(r.layout.minCustomHeight, 3);
    EXPECT_EQ(r.layout.maxCustomHeight, 4);
}

TEST(Dispatch, SwitchedItemTables) {
    TableFile tf = Model(0);
    AddResource(tf, 1050, BlockTable({1, 1}, 4));
    // The table is stored under tag 116 only. The host record with code -1 and table set 1 reaches
    // it, while the zeroed record looks elsewhere and finds nothing.
    AddResource(tf, 1001, Items(1), 116);  // table set 1
    HostParm extended{};
    extended.hostCode = -1;
    extended.tableSetNumber = 1;
    EXPECT_EQ(Request(tf, 2, {}, 200, extended).rc, 0);
    HostParm basic{};
    EXPECT_EQ(Request(tf, 2, {}, 200, basic).rc, COMCOM_ERR_ITEMS_1001);
}

TEST(Dispatch, LayoutValues) {
    TableFile tf = Model(3);
    std::vector<int64_t> values;
    // Seventeen values: a head and sixteen extras, 101 to 116. The head is wider than 16 bits to
    // show that its low half is kept, 0x12345 becoming 0x2345.
    for (int i = 0; i < 17; ++i) values.push_back(i == 0 ? 0x12345 : 100 + i);
    AddResource(tf, 1029, KeyedTable({7}, 4, {{{8}, values}}));
    const std::vector<ItemEntry> sent = {{7, 8, 0}};
    Call r = Request(tf, 8, sent);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.layout.extraHead, 0x2345);
    EXPECT_EQ(r.layout.extraValues[0], 101);
    EXPECT_EQ(r.layout.extraValues[15], 116);
    EXPECT_EQ(r.count, 1);  // the list is not changed
    EXPECT_EQ(r.entries[0].value, 8);

    // The same model and key succeeded above, so the layout flag alone causes this refusal.
    LayoutBlock flagged{};
    flagged.layoutFlag = 1;
    EXPECT_EQ(Request(tf, 8, sent, 200, HostParm{}, flagged).rc, COMCOM_ERR_UNSUPPORTED);
    EXPECT_EQ(Request(tf, 8, {{7, 9, 0}}).rc, COMCOM_ERR_LAYOUT_VALUES);
    TableFile two = Model(2);
    AddResource(two, 1029, KeyedTable({7}, 4, {{{8}, values}}));
    EXPECT_EQ(Request(two, 8, sent).rc, COMCOM_ERR_UNSUPPORTED);
    TableFile tooLong = Model(3);
    // Eighteen values are one more than the layout takes, and the request fails instead of
    // dropping the last.
    AddResource(tooLong, 1029, KeyedTable({7}, 4, {{{8}, std::vector<int64_t>(18, 1)}}));
    EXPECT_EQ(Request(tooLong, 8, sent).rc, COMCOM_ERR_LAYOUT_VALUES);
}

// Resource 1046 lists the table IDs to read, 1048 holds four size limits, and 1100 to 1119 are
// item tables of two entries each.
TableFile ListModel(std::vector<int64_t> ids, int16_t formatType = 7) {
    TableFile tf = Model(formatType);
    AddResource(tf, 1046, KeyedTable({}, 2, {{{}, ids}}));
    AddResource(tf, 1048, KeyedTable({}, 4, {{{}, {10, 20, 30, 40}}}));
    for (int16_t i = 0; i < 20; ++i) {
        ResourceTable t = Items(2);
        for (ResourceRecord &r : t.records) r.values[1] = 1100 + i;  // value tells the table
        AddResource(tf, 1100 + i, t);
    }
    return tf;
}

TEST(Dispatch, ItemsOfListedTables) {
    // 1048 fills the limits and adds no entries, and the 0 ends the list, so 1100 is not read. The
    // count drops from the one entry sent to 0.
    Call r = Request(ListModel({1048, 0, 1100}), 11, {{1, 1, 0}});
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.layout.minCustomWidth, 10);
    EXPECT_EQ(r.layout.maxCustomHeight, 40);

    std::vector<int64_t> twenty;
    for (int16_t i = 0; i < 20; ++i) twenty.push_back(1100 + i);
    // Twenty tables of two entries fill the room of 40 exactly, and the values 1100 and 1119 at
    // the ends show that list order is kept.
    r = Request(ListModel(twenty), 11, {}, 40);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.count, 40);
    EXPECT_EQ(r.entries[0].value, 1100);
    EXPECT_EQ(r.entries[39].value, 1119);
    EXPECT_TRUE(r.guardIntact);

    // The model has no table 1200, so reading stops there and 1101 adds nothing.
    r = Request(ListModel({1100, 1200, 1101}), 11);
    EXPECT_EQ(r.rc, COMCOM_ERR_LISTED_ITEMS);
    EXPECT_EQ(r.count, 2);  // the entries of the first table stay

    struct Case {
        const char *what;
        TableFile model;
        std::vector<ItemEntry> sent;
        int rc;
    } cases[] = {
        {"item 5 = 29", ListModel({1100}), {{5, 29, 0}, {1, 1, 0}}, COMCOM_ERR_SETTING},
        {"item 5 = 31", ListModel({1100}), {{1, 1, 0}, {5, 31, 0}}, COMCOM_ERR_SETTING},
        {"item 5 = 36", ListModel({1100}), {{5, 36, 0}, {1, 1, 0}}, COMCOM_ERR_SETTING},
        {"item 5 = 30", ListModel({1100}), {{5, 30, 0}}, 0},
        {"format type 6", ListModel({1100}, 6), {}, COMCOM_ERR_UNSUPPORTED},
        {"no 1046", Model(7), {}, COMCOM_ERR_TABLE_LIST_1046},
        {"1046 with 21 IDs", ListModel(std::vector<int64_t>(21, 1100)), {}, COMCOM_ERR_TABLE_LIST_1046},
        {"listed table over 200 entries",
         [] {
             TableFile tf = ListModel({1100});
             // SetResource puts this table in place of the two-entry one from ListModel. Its 201
             // entries are one more than the default room of 200.
             SetResource(tf, 1100, Items(201));
             return tf;
         }(),
         {},
         COMCOM_ERR_LISTED_ITEMS},
        {"1048 with five values",
         [] {
             TableFile tf = ListModel({1048});
             SetResource(tf, 1048, KeyedTable({}, 4, {{{}, {1, 2, 3, 4, 5}}}));
             return tf;
         }(),
         {},
         COMCOM_ERR_LISTED_ITEMS},
        {"listed table variant 1",
         [] {
             TableFile tf = ListModel({1100});
             SetResource(tf, 1100, Items(1, 1));
             return tf;
         }(),
         {},
         COMCOM_ERR_UNSUPPORTED},
    };
    for (const Case &c : cases) {
        r = Request(c.model, 11, c.sent);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        if (c.rc == COMCOM_ERR_SETTING) {
            // Every case expecting this error sends two entries, so a new one must do the same or
            // this check needs changing.
            EXPECT_EQ(r.count, 2) << c.what;  // unchanged
        }
        EXPECT_TRUE(r.guardIntact) << c.what;
    }
}

TEST(Dispatch, ModeRequestsOneAndTwelve) {
    // Format type 0, item 3 changed: 1015 gives (21, 2, flag 1); 1016, keyed on item 21, answers.
    TableFile tf = Model(0);
    AddResource(tf, 1015, KeyedTable({}, 2, {{{}, Entry(21, 2, 1)}}));
    AddResource(tf, 1016, KeyedTable({21}, 2, {{{2}, Entry(90, 1, 2)}, {{0}, Entry(90, 0, 2)}}));
    for (int16_t code : {1, 12}) {
        const Call r = Request(tf, code, {{3, 5, 3}});
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.count, 2);
        // Value 1 comes from the 1016 record keyed on 2, and value 0 from the one keyed on 0.
        // Request 1 thus looks up the 2 that 1015 gave for item 21, while request 12 looks up 0.
        EXPECT_EQ(r.entries[1].value, code == 1 ? 1 : 0) << code;
    }
}

}  // namespace
