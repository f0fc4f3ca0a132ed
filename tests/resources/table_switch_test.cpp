// Which tag a switched lookup searches: the switch record, the host's table set number and the
// model's tag map.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>

#include "model_file.h"
#include "vexo/cm3.h"

namespace {

using namespace vexo::modelkit;
using vexo::testing::ModelFile;
using vexo::testing::Query;

constexpr int16_t kProbe = 1100;

// A model whose resource kProbe under each listed tag is a block holding the tag's number, so a
// lookup tells which tag it searched.
TableFile Model(std::optional<std::pair<int32_t, int32_t>> switchRecord, std::vector<int32_t> tags,
                std::vector<std::pair<int16_t, int32_t>> tagMap = {}) {
    TableFile tf;
    if (switchRecord) AddResource(tf, 1050, BlockTable({switchRecord->first, switchRecord->second}, 4));
    if (!tagMap.empty()) {
        ResourceTable map = KeyedTable({55, 56}, 4, {});
        for (auto [set, tag] : tagMap) map.Add({0, set}, {tag});
        AddResource(tf, 1051, map);
    }
    for (int32_t tag : tags) AddResource(tf, kProbe, BlockTable({tag}, 4), tag);
    return tf;
}

HostParm Host(int16_t hostCode, int32_t tableSetNumber) {
    HostParm h{};
    h.hostCode = hostCode;
    h.tableSetNumber = tableSetNumber;
    return h;
}

// The tag searched, or -1.
int32_t Searched(const TableFile &tf, const HostParm *host) {
    ModelFile f(tf);
    Query q{};
    int16_t count = 0, variant = 0;
    int32_t out = 0;
    if (SearchCM3ResourceDataSW(host, q.data(), f.get(), kProbe, &count, &variant, &out) != 0) return -1;
    return out;
}

TEST(TableSwitch, SwitchRecord) {
    {
        ModelFile f(Model(std::nullopt, {12}));
        int32_t sw[2] = {5, 5};
        EXPECT_EQ(GetTableSwitchFlag(f.get(), sw), 0);
        EXPECT_EQ(sw[0], 0);
        EXPECT_EQ(sw[1], 0);
    }
    {
        ModelFile f(Model(std::make_pair(1, 3), {12}));
        int32_t sw[2] = {};
        EXPECT_EQ(GetTableSwitchFlag(f.get(), sw), 0);
        EXPECT_EQ(sw[0], 1);
        EXPECT_EQ(sw[1], 3);
    }
    // A switch record other than two int32 is refused, switching off: one larger than its room, and
    // one of int16 values that fits the room but would read differently by host byte order.
    for (const ResourceTable &record : {BlockTable({1, 3, 9}, 4), BlockTable({1, 0, 3, 0}, 2)}) {
        TableFile tf = Model(std::nullopt, {12});
        AddResource(tf, 1050, record);
        ModelFile f(tf);
        int32_t sw[3] = {7, 7, 0x5A5A};
        GetTableSwitchFlag(f.get(), sw);
        EXPECT_EQ(sw[0], 0);
        EXPECT_EQ(sw[1], 0);
        EXPECT_EQ(sw[2], 0x5A5A);
    }
    // A record shorter than the pair fills what it holds and leaves the rest as the caller set it,
    // so that a caller that set -1 beforehand can tell it from a whole record.
    struct Short {
        std::vector<int64_t> values;
        int32_t first, second;
    } shorts[] = {{{7}, 7, -1}, {{}, -1, -1}};
    for (const Short &c : shorts) {
        TableFile tf = Model(std::nullopt, {12});
        AddResource(tf, 1050, BlockTable(c.values, 4));
        ModelFile f(tf);
        int32_t sw[3] = {-1, -1, 0x5A5A};
        EXPECT_EQ(GetTableSwitchFlag(f.get(), sw), 0);
        EXPECT_EQ(sw[0], c.first) << c.values.size();
        EXPECT_EQ(sw[1], c.second) << c.values.size();
        EXPECT_EQ(sw[2], 0x5A5A);
    }
}

// The switched lookups read a short switch record as zeros where it holds nothing: a lone
// switch flag turns switching on with no table switch value.
TEST(TableSwitch, ShortSwitchRecordInSwitchedLookups) {
    TableFile tf = Model(std::nullopt, {12, 116});
    AddResource(tf, 1050, BlockTable({1}, 4));
    const HostParm basic = Host(0, 1), extended = Host(-1, 1);
    EXPECT_EQ(Searched(tf, &basic), -1);
    EXPECT_EQ(Searched(tf, &extended), 12);
}

TEST(TableSwitch, SearchedTag) {
    const HostParm basic5 = Host(5, 9), ext2 = Host(-1, 2), basic0 = Host(0, 2);
    struct Case {
        const char *what;
        TableFile model;
        const HostParm *host;
        int32_t tag;
    } cases[] = {
        {"no switch record", Model(std::nullopt, {12, 112}), &ext2, 12},
        {"both off", Model(std::make_pair(0, 0), {12, 112}), &ext2, 12},
        {"flag off, value on: set 0", Model(std::make_pair(0, 3), {12, 112, 120}), &basic5, 112},
        {"flag on: host's set", Model(std::make_pair(1, 1), {12, 112, 120}), &ext2, 120},
        {"set mapped", Model(std::make_pair(1, 1), {12, 112}, {{2, 112}}), &ext2, 112},
        {"set mapped to an absent tag", Model(std::make_pair(1, 1), {12, 112}, {{2, 124}}), &ext2, -1},
        {"set neither present nor mapped", Model(std::make_pair(1, 1), {12, 112}, {{3, 112}}), &ext2, -1},
        {"flag on, basic host record", Model(std::make_pair(1, 0), {12}), &basic0, -1},
        {"null host record", Model(std::make_pair(1, 1), {12, 120}), nullptr, 12},
    };
    for (const Case &c : cases) EXPECT_EQ(Searched(c.model, c.host), c.tag) << c.what;
}

TEST(TableSwitch, NullHostRecordDoesNotReadTheSwitchRecord) {
    // A switch record that would fail every basic host record is never consulted.
    TableFile tf = Model(std::make_pair(1, 1), {12});
    EXPECT_EQ(Searched(tf, nullptr), 12);
}

TEST(TableSwitch, TagID) {
    ModelFile f(Model(std::nullopt, {12, 116}, {{5, 116}, {6, 200}}));
    struct Case {
        int32_t value, set, tag;
    } cases[] = {
        {0, 1, 12},           // switch value off: tag 12 is present
        {1, 1, 116},          // 112 + 4
        {1, 5, 116},          // 132 absent, mapped to 116
        {1, 6, -1},           // mapped to an absent tag
        {1, 7, -1},           // absent and not mapped
        {1, 0x1FFFFFE4, -1},  // the tag computation wraps to a negative tag
    };
    for (const Case &c : cases) {
        const int32_t request[2] = {c.value, c.set};
        EXPECT_EQ(GetTagID(request, f.get()), c.tag) << c.set;
    }
    EXPECT_EQ(GetTagID(nullptr, f.get()), 12);
}

TEST(TableSwitch, TagMapUsesTheUpperBitsOfTheSetNumber) {
    TableFile tf = Model(std::nullopt, {12, 116});
    ResourceTable map = KeyedTable({55, 56}, 4, {{{1, 2}, {116}}});
    AddResource(tf, 1051, map);
    ModelFile f(tf);
    const int32_t hit[2] = {1, 0x10002}, miss[2] = {1, 2};
    EXPECT_EQ(GetTagID(hit, f.get()), 116);
    EXPECT_EQ(GetTagID(miss, f.get()), -1);
}

TEST(TableSwitch, TagMapGivingMoreThanOneTagIsRefused) {
    TableFile tf = Model(std::nullopt, {12, 116});
    AddResource(tf, 1051,
                KeyedTable({55, 56}, 4, {{{0, 2}, {116}}, {{0, 2}, {116}}}, ResourceType::kAllMatches));
    ModelFile f(tf);
    const int32_t request[2] = {1, 2};
    EXPECT_EQ(GetTagID(request, f.get()), -1);
}

TEST(TableSwitch, MalformedTagMapIsRefused) {
    ResourceTable overrun = KeyedTable({55, 56}, 4, {{{0, 2}, {116}}});
    overrun.overrides.recordCount = 4;
    // Records that do not hold one 32-bit tag: read as one, they would give a tag that differs
    // between little- and big-endian hosts, or only half a tag.
    const ResourceTable maps[] = {
        overrun,
        KeyedTable({55, 56}, 2, {{{0, 2}, {116, 0}}}),
        KeyedTable({55, 56}, 2, {{{0, 2}, {116}}}),
        KeyedTable({55, 56}, 4, {{{0, 2}, {116, 116}}}),
    };
    for (size_t i = 0; i < std::size(maps); ++i) {
        TableFile tf = Model(std::nullopt, {12, 116});
        AddResource(tf, 1051, maps[i]);
        ModelFile f(tf);
        const int32_t request[2] = {1, 2};
        EXPECT_EQ(GetTagID(request, f.get()), -1) << i;
    }
}

}  // namespace
