// Every resource the composer reads must have the value width and values per record its reader
// takes them as. A table of another shape that would still fit the reader's room is refused with
// the request's code for a missing table, the same on every host byte order.
#include <gtest/gtest.h>

#include <vector>

#include "job_model.h"

namespace {

using namespace vexo::modelkit;
using namespace vexo::testing;

// Builds a table with no key columns and a single record, so no job setting takes part in finding
// it. The width is the size of one value in bytes: 1 for bytes, 2 for int16, 4 for int32.
ResourceTable Keyless(int16_t width, std::vector<int64_t> values,
                      ResourceType type = ResourceType::kFirstMatch) {
    return KeyedTable({}, width, {{{}, std::move(values)}}, type);
}
// The same entry at any width. The default width 2 is the shape the readers take. Widths 1 and 4
// serve the refusal cases and store six values, 6 or 24 bytes in all.
ResourceTable OneEntry(int16_t width = 2) {
    return Keyless(width, width == 2 ? Entry(60, 1, 0) : std::vector<int64_t>{60, 0, 1, 0, 0, 0},
                   ResourceType::kAllMatches);
}
// Gives 1 to n, so Values(4) is {1, 2, 3, 4}. No value is zero and no two are alike.
std::vector<int64_t> Values(int n) {
    std::vector<int64_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = i + 1;
    return v;
}

// A model with which each request below succeeds. From format type 5 on the database record is
// keyed on setting21 = 2, which only resource 1037's substitution gives the host's setting21.
TableFile FullModel(int16_t formatType) {
    JobModel m;
    m.formatType = formatType;
    const bool substituting = formatType >= 5;
    // Has to be set before BuildJobModel, which takes the keys from m.
    if (substituting) m.keys.setting21 = 2;
    TableFile tf = BuildJobModel(m);
    // All of these are added whatever the format type, so one model serves every request the cases
    // make of that type. 1201 and 1301 are reached through the ID lists below.
    for (int16_t id : {1001, 1002, 1012, 1013, 1014, 1015, 1016, 1017, 1031, 1043, 1055, 1201, 1301})
        AddResource(tf, id, OneEntry());
    AddResource(tf, 1011, Keyless(2, {kMedia}));
    // An ID list: it names 1201, added above, and closes with a 0. 1027 and 1046 below are built
    // the same way, so the tables they name must be in the model too.
    AddResource(tf, 1020, Keyless(2, {1201, 0}));
    AddResource(tf, 1027, Keyless(2, {1100, 0}));
    AddResource(tf, 1100, Keyless(1, LengthPrefixed({0xC1, 0xC2})));
    AddResource(tf, 1029, Keyless(4, Values(17)));
    AddResource(tf, 1046, Keyless(2, {1048, 1301, 0}));
    AddResource(tf, 1048, Keyless(4, {1, 2, 3, 4}));
    // Left out below format type 5, where the database record keeps the key that JobModel gives
    // it.
    if (substituting) AddResource(tf, 1037, Keyless(2, {21, 2}, ResourceType::kAllMatches));
    return tf;
}

// Runs one request on fresh host, list and parm records, so nothing carries over from an earlier
// call. Request 7 is not run first, so JobParm has to supply a parm that is ready for use.
int Request(const TableFile &tf, int16_t formatType, int16_t code) {
    ModelFile f(tf);
    HostParm host = JobHost(formatType == 0 ? 4 : -1);
    // The list below counts only 2 entries, but the array has 400, which leaves room for a request
    // that appends items.
    std::vector<ItemEntry> entries(400, ItemEntry{0, 0, 0});
    entries[0] = {10, kPaper, 0};
    entries[1] = {20, 0, 3};  // the changed setting of requests 1 and 12
    LayoutBlock layout{};
    ItemList list{2, entries.data(), &layout};
    QxParm parm = JobParm(f.name());
    return CommandComp2(&host, &code, &list, &parm);
}

// Many of the replacement tables hold exactly as many bytes as the right one, so a check of the
// size alone would let them through: 18 int16 fill the same 36 bytes as 9 int32, and the single
// int32 0xC000B the same 4 bytes as two int16.
TEST(ValueWidth, TablesOfAnotherShapeAreNotFound) {
    struct Case {
        int16_t id;
        const char *shape;  // the shape the reader takes; the table given has another
        // Selects the shape as well as the resources read: 1003 is taken as 9 int32 at type 0 and
        // as 23 at type 2.
        int16_t formatType;
        int16_t request;
        ResourceTable table;
        int expected;
    };
    // clang-format off
    // resource, expected shape, format type, request, table of another shape, result
    const Case cases[] = {
        {1000, "block of int32",       0, 3, BlockTable(Values(16), 2),                        COMCOM_ERR_MODEL_HEADER},
        {1001, "item entries",         0, 2, OneEntry(1),                                      COMCOM_ERR_ITEMS_1001},
        {1001, "whole item entries",   0, 2, Keyless(2, {60, 1}, ResourceType::kAllMatches),   COMCOM_ERR_ITEMS_1001},
        {1002, "item entries",         0, 3, OneEntry(4),                                      COMCOM_ERR_ITEMS_1002},
        {1003, "9 int32",              0, 4, KeyedTable({10}, 2, {{{kPaper}, Values(18)}}),    COMCOM_ERR_MARGIN},
        {1003, "23 int32",             2, 4, KeyedTable({10}, 2, {{{kPaper}, Values(46)}}),    COMCOM_ERR_MARGIN},
        {1008, "4 bytes",              0, 6, KeyedTable({1}, 2, {{{kMedia}, {0x0102, 0x0003}}}), COMCOM_ERR_MEDIA_COMMAND},
        {1010, "one value",            0, 6, KeyedTable({3}, 2, {{{kQuality}, {0x4321, 0}}}),  COMCOM_ERR_NATIVE_VALUE},
        {1011, "one int16",            0, 1, Keyless(1, {kMedia, 0}),                          COMCOM_ERR_MODE_1011},
        {1014, "item entries",         0, 1, OneEntry(1),                                      COMCOM_ERR_MODE_1014},
        {1018, "two int16",            0, 7, KeyedTable({27}, 4, {{{int16_t(kModeValues[0])}, {0xC000B}}}), COMCOM_ERR_MODEL_HEADER},
        {1019, "one int16",            0, 7, KeyedTable({28}, 1, {{{kSetting28}, {kSetting22, 0}}}), COMCOM_ERR_MODEL_HEADER},
        {1020, "int16 IDs",            2, 1, Keyless(4, {1201}),                               COMCOM_ERR_MODE_LIST},
        {1201, "item entries",         2, 1, OneEntry(4),                                      COMCOM_ERR_LISTED_MODE_TABLE},
        {1027, "int16 IDs",            3, 6, Keyless(4, {1100}),                               COMCOM_ERR_COMMAND_LIST},
        {1100, "bytes",                3, 6, Keyless(2, {0xC102, 0x00C2}),                     COMCOM_ERR_LISTED_COMMAND},
        {1029, "17 int32",             3, 8, Keyless(2, Values(34)),                           COMCOM_ERR_LAYOUT_VALUES},
        {1031, "item entries",         5, 9, OneEntry(4),                                      COMCOM_ERR_ITEMS_1031},
        {1037, "int16 pairs",          5, 7, Keyless(4, {21, 2}, ResourceType::kAllMatches),   COMCOM_ERR_DATABASE},
        {1043, "item entries",         6, 10, OneEntry(1),                                     COMCOM_ERR_ITEMS_1043},
        {1046, "int16 IDs",            7, 11, Keyless(4, {1048, 1301}),                        COMCOM_ERR_TABLE_LIST_1046},
        {1048, "4 int32",              7, 11, Keyless(2, Values(8)),                           COMCOM_ERR_LISTED_ITEMS},
        {1301, "item entries",         7, 11, OneEntry(4),                                     COMCOM_ERR_LISTED_ITEMS},
        {1055, "item entries",         9, 13, OneEntry(1),                                     COMCOM_ERR_ITEMS_1055},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "resource " << c.id << " (" << c.shape << "), request "
                                          << c.request << ", format type " << c.formatType);
        // Built anew for each case, so a table replaced in one case cannot affect the next.
        TableFile tf = FullModel(c.formatType);
        // The control run: the request must succeed on the full model, so that the failure below
        // can come only from the replaced table. A failure here ends the whole test, not just this
        // case.
        ASSERT_EQ(Request(tf, c.formatType, c.request), 0);
        SetResource(tf, c.id, c.table);
        EXPECT_EQ(Request(tf, c.formatType, c.request), c.expected);
    }
}

}  // namespace
