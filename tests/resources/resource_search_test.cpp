// Keyed, block and chain searches over model data files built in the test, including malformed
// tables and results that do not fit the caller's room.
#include "resources/resource_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model_file.h"
#include "vexo/cm3.h"

namespace {

using namespace vexo::modelkit;
using vexo::testing::ModelFile;
using vexo::testing::Query;
namespace res = vexo::resources;

constexpr int16_t kId = 1100;

// Items not listed stay 0, so a key column on such an item is compared with 0.
Query QueryWith(std::initializer_list<std::pair<int, int16_t>> items) {
    Query q{};
    for (auto [item, value] : items) q[item] = value;
    return q;
}

struct Result {
    // 0 when the search succeeded, even if no record agreed, and -1 when the table was not found
    // or was refused.
    int rc;
    int16_t count;
    int16_t variant;
    std::vector<int16_t> values;
};

// Searches resource kId (tag 12) of a file holding `table` into int16 values.
Result Search(const ResourceTable &table, const Query &q, int16_t id = kId) {
    TableFile tf;
    AddResource(tf, kId, table);
    ModelFile f(tf);
    // The -7 in count and variant marks them as not written. The call takes no size for its
    // output, so a table searched through this helper must not give more than 32 int16 values.
    Result r{0, -7, -7, std::vector<int16_t>(32, 0)};
    r.rc = SearchCM3ResourceData(q.data(), f.get(), id, &r.count, &r.variant, r.values.data());
    return r;
}

TEST(ResourceSearch, FirstMatchAndAllMatches) {
    // Records: item 3 = 1 -> 10; item 3 = 2 -> 20; wildcard -> 30.
    const std::vector<ResourceRecord> records = {{{1}, {10}}, {{2}, {20}}, {{kWildcardKey}, {30}}};
    // Item 3 = 2 agrees with the second record and the wildcard, so a first-match table gives 20
    // alone and an all-matches table gives 20 and 30. Item 3 = 9 agrees only with the wildcard.
    struct Case {
        ResourceType type;
        int16_t item3;
        int16_t count;
        std::vector<int16_t> values;
    } cases[] = {
        {ResourceType::kFirstMatch, 2, 1, {20}},
        {ResourceType::kAllMatches, 2, 2, {20, 30}},
        {ResourceType::kFirstMatch, 9, 1, {30}},
        {ResourceType::kAllMatches, 1, 2, {10, 30}},
    };
    for (const Case &c : cases) {
        // The table has one key column on item 3, values two bytes wide, and variant 4, which must
        // come back with the result.
        const Result r = Search(KeyedTable({3}, 2, records, c.type, 4), QueryWith({{3, c.item3}}));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.variant, 4);
        EXPECT_EQ(std::vector<int16_t>(r.values.begin(), r.values.begin() + c.count), c.values);
    }
}

TEST(ResourceSearch, EveryKeyColumnMustAgree) {
    // Two key columns; the comparison of item 1 against 7 fails for the first record.
    const ResourceTable t = KeyedTable(
        {1, 10}, 2, {{{6, 256}, {1}}, {{7, kWildcardKey}, {2}}, {{7, 256}, {3}}}, ResourceType::kAllMatches);
    // The first record fails on 6 against 7 although its second key agrees. The second passes
    // through its wildcard and the third by equal keys, leaving values 2 and 3 in record order.
    const Result r = Search(t, QueryWith({{1, 7}, {10, 256}}));
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.values[0], 2);
    EXPECT_EQ(r.values[1], 3);
}

TEST(ResourceSearch, NoKeyColumnsAgreeWithEveryQuery) {
    // With no columns there is nothing to disagree, so both records match even a query of zeros.
    const Result r = Search(KeyedTable({}, 2, {{{}, {5}}, {{}, {6}}}, ResourceType::kAllMatches), Query{});
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.values[1], 6);
}

TEST(ResourceSearch, NoAgreeingRecordIsFoundWithCountZero) {
    const Result r = Search(KeyedTable({3}, 2, {{{1}, {10}}}), QueryWith({{3, 2}}));
    // Finding no agreeing record is still a success. Callers must look at count, since -1 is kept
    // for tables that are missing or refused.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 0);
}

TEST(ResourceSearch, ValuesComeBackInHostOrderForEveryWidth) {
    // The values have unequal bytes, so a wrong swap or a swap of the wrong width would change
    // them. The negative ones check that the sign survives.
    TableFile tf;
    AddResource(tf, 1, KeyedTable({}, 1, {{{}, {0x12, 0xFE}}}));
    AddResource(tf, 2, KeyedTable({}, 2, {{{}, {0x1234, -2}}}));
    AddResource(tf, 4, KeyedTable({}, 4, {{{}, {0x12345678, -70000}}}));
    AddResource(tf, 5, BlockTable({0x0A0B0C0D, 1}, 4));
    ModelFile f(tf);
    Query q{};
    int16_t count = 0, variant = 0;
    // The caller's array must match the table's value width: one byte here, then two, then four.
    uint8_t bytes[2];
    ASSERT_EQ(SearchCM3ResourceData(q.data(), f.get(), 1, &count, &variant, bytes), 0);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0xFE);
    int16_t shorts[2];
    ASSERT_EQ(SearchCM3ResourceData(q.data(), f.get(), 2, &count, &variant, shorts), 0);
    EXPECT_EQ(shorts[0], 0x1234);
    EXPECT_EQ(shorts[1], -2);
    int32_t longs[2];
    ASSERT_EQ(SearchCM3ResourceData(q.data(), f.get(), 4, &count, &variant, longs), 0);
    EXPECT_EQ(longs[0], 0x12345678);
    EXPECT_EQ(longs[1], -70000);
    // A block table has no keys to compare, so it can be searched without a query.
    ASSERT_EQ(SearchCM3ResourceData(nullptr, f.get(), 5, &count, &variant, longs), 0);
    EXPECT_EQ(longs[0], 0x0A0B0C0D);
}

TEST(ResourceSearch, BlockTableIgnoresQueryAndLeavesCount) {
    const Result r = Search(BlockTable({7, 8, 9}, 2, 2), QueryWith({{3, 1}}));
    EXPECT_EQ(r.rc, 0);
    // Count keeps the -7 set by the helper because a block has no matching records to count. The
    // variant is still written.
    EXPECT_EQ(r.count, -7);
    EXPECT_EQ(r.variant, 2);
    EXPECT_EQ(r.values[2], 9);
    // The block holds three int16 values, so the fourth place keeps the zero it started with.
    EXPECT_EQ(r.values[3], 0);
}

TEST(ResourceSearch, ChainsLeadToTheFirstAgreeingRecordsTable) {
    TableFile tf;
    // Two records agree with item 10 = 256; only the first one's link is followed.
    AddResource(tf, 1003, ChainTable({10}, {{{1}, 999}, {{256}, 1234}, {{kWildcardKey}, 999}}));
    AddResource(tf, 1234, BlockTable({41, 42}, 4, 2));
    AddResource(tf, 999, BlockTable({0}, 4));
    ModelFile f(tf);
    // Item 10 = 256 passes over the record keyed 1 and takes the link to 1234. Following either
    // other link would give 0 instead of 41.
    Query q = QueryWith({{10, 256}});
    int16_t count = -7, variant = -7;
    int32_t out[2] = {};
    ASSERT_EQ(SearchCM3ResourceData(q.data(), f.get(), 1003, &count, &variant, out), 0);
    EXPECT_EQ(out[0], 41);
    EXPECT_EQ(out[1], 42);
    // The variant is that of the table at the end of the chain. Count stays at -7 because that
    // table is a block.
    EXPECT_EQ(variant, 2);
    EXPECT_EQ(count, -7);
}

TEST(ResourceSearch, ChainFailuresLeaveCountAndVariant) {
    TableFile tf;
    AddResource(tf, 1, ChainTable({10}, {{{1}, 2}}));  // no record for item 10 = 5
    AddResource(tf, 3, ChainTable({}, {{{}, 4}}));     // leads to a missing table
    AddResource(tf, 5, ChainTable({}, {{{}, 6}}));     // 5 -> 6 -> 5 -> ...
    AddResource(tf, 6, ChainTable({}, {{{}, 5}}));
    AddResource(tf, 7, ChainTable({}, {{{}, 7}}));  // leads to itself
    ModelFile f(tf);
    Query q = QueryWith({{10, 5}});
    // ID 8 is not in the file at all, so a missing first table is checked along with the broken
    // chains. The loops 5 to 6 and 7 to 7 must end with an error instead of running on.
    for (int16_t id : {1, 3, 5, 7, 8}) {
        int16_t count = -7, variant = -7;
        int16_t out[4] = {};
        EXPECT_EQ(SearchCM3ResourceData(q.data(), f.get(), id, &count, &variant, out), -1) << id;
        EXPECT_EQ(count, -7);
        EXPECT_EQ(variant, -7);
    }
}

TEST(ResourceSearch, ChainOfTheLongestAllowedLengthEnds) {
    TableFile tf;
    // Table 100 + i links to 101 + i. With the block at the end the chain has exactly
    // kMaxChainSteps tables, so the last one is reached on the last allowed step.
    for (int16_t i = 0; i < res::kMaxChainSteps - 1; ++i)
        AddResource(tf, 100 + i, ChainTable({}, {{{}, int16_t(101 + i)}}));
    AddResource(tf, 100 + res::kMaxChainSteps - 1, BlockTable({5}, 4));
    ModelFile f(tf);
    int16_t count = 0, variant = 0;
    int32_t out = 0;
    Query q{};
    EXPECT_EQ(SearchCM3ResourceData(q.data(), f.get(), 100, &count, &variant, &out), 0);
    EXPECT_EQ(out, 5);
}

TEST(ResourceSearch, TagIsPassedThrough) {
    TableFile tf;
    AddResource(tf, kId, BlockTable({1}, 4));
    // The same ID is stored under two tags with different contents, so the value returned tells
    // which tag was searched. A tag that is absent gives -1, without falling back to the other
    // table.
    AddResource(tf, kId, BlockTable({2}, 4), 116);
    ModelFile f(tf);
    int16_t count = 0, variant = 0;
    int32_t out = 0;
    ASSERT_EQ(SearchCM3ResourceDataTwo(nullptr, f.get(), kId, 116, &count, &variant, &out), 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(SearchCM3ResourceDataTwo(nullptr, f.get(), kId, 120, &count, &variant, &out), -1);
}

// Malformed tables are refused as not found, without reading beyond the loaded table (the
// sanitizers see the loaded copy's exact size) or writing anything.
TEST(ResourceSearch, MalformedTablesAreNotFound) {
    // Each call builds a fresh table, so one case's override cannot leak into the next. Both
    // records agree with item 3 = 1, so a table wrongly accepted would give values.
    auto keyed = [] { return KeyedTable({3}, 2, {{{1}, {10}}, {{1}, {11}}}, ResourceType::kAllMatches); };
    std::vector<ResourceTable> bad;
    {
        ResourceTable t = keyed();
        // Key items lie between byte 16 and the data at byte 48, two bytes each, so the header has
        // room for 16.
        t.overrides.keyCount = 17;
        bad.push_back(t);
    }
    {
        ResourceTable t = keyed();
        t.overrides.keyCount = -1;
        bad.push_back(t);
    }
    // A query has items 0 to 199, so 200 is the first number past its end and -1 lies just before
    // its start.
    for (int16_t item : {200, -1}) {
        ResourceTable t = keyed();
        t.overrides.keyItems = std::vector<int16_t>{item};
        bad.push_back(t);
    }
    // Values are 1, 2 or 4 bytes wide; zero, a width in between and a larger one must all be
    // refused.
    for (int16_t width : {0, 3, 8}) {
        ResourceTable t = keyed();
        t.overrides.valueWidth = width;
        bad.push_back(t);
    }
    {
        ResourceTable t = keyed();
        t.overrides.recordCount = 3;  // one record more than the table holds
        bad.push_back(t);
    }
    {
        ResourceTable t = keyed();
        t.overrides.valueCount = 3;  // records as long as claimed would run past the end
        bad.push_back(t);
    }
    {
        ResourceTable t = BlockTable({1, 2}, 4);
        // The two values take 8 bytes, so a claim of 12 reaches 4 bytes past the end of the table.
        t.overrides.blockSize = 12;
        bad.push_back(t);
    }
    {
        ResourceTable t = BlockTable({1, 2}, 2);
        t.overrides.blockSize = 3;  // not a whole number of values
        bad.push_back(t);
    }
    {
        ResourceTable t = ChainTable({}, {{{}, kId}});
        t.overrides.valueCount = 0;  // a chain record that holds no resource ID
        bad.push_back(t);
    }
    for (size_t i = 0; i < bad.size(); ++i) {
        const Result r = Search(bad[i], QueryWith({{3, 1}}));
        EXPECT_EQ(r.rc, -1) << i;
        // A refusal must leave the caller's count and values as they were, not merely return -1.
        EXPECT_EQ(r.count, -7) << i;
        EXPECT_EQ(r.values, std::vector<int16_t>(32, 0)) << i;
    }
}

TEST(ResourceSearch, TableShorterThanItsHeaderIsNotFound) {
    TableFile tf;
    Bytes b = BuildResourceTable(BlockTable({}, 4));
    // One byte less than the 48-byte header, the longest table that still lacks a whole one.
    b.resize(47);
    tf.Add(12, kId, b);
    ModelFile f(tf);
    int16_t count = 0, variant = 0;
    int32_t out = 0;
    EXPECT_EQ(SearchCM3ResourceData(nullptr, f.get(), kId, &count, &variant, &out), -1);
}

TEST(ResourceSearch, KeyedTableWithoutQueryIsNotFound) {
    // The same table is first searched with a query of zeros, which succeeds. This shows that the
    // null query causes the refusal below, even though there are no key columns to compare.
    const Result r = Search(KeyedTable({}, 2, {{{}, {1}}}), Query{});
    TableFile tf;
    AddResource(tf, kId, KeyedTable({}, 2, {{{}, {1}}}));
    ModelFile f(tf);
    int16_t count = 0, variant = 0, out = 0;
    EXPECT_EQ(SearchCM3ResourceData(nullptr, f.get(), kId, &count, &variant, &out), -1);
    EXPECT_EQ(r.rc, 0);
}

// The internal search stops at the caller's room: one record (or block byte) too many fails, and
// the guard after the room is untouched.
TEST(ResourceSearch, ResultLargerThanRoomFailsWithoutWritingBeyond) {
    constexpr int kRoomValues = 4;
    std::vector<ResourceRecord> fits, over;
    // The first four records go to fits and the fifth to over.
    for (int16_t i = 0; i < kRoomValues + 1; ++i)
        (i < kRoomValues ? fits : over).push_back({{}, {int64_t(i + 1)}});
    // Putting the four in front of the fifth gives over the values 1 to 5 in order, one record
    // more than the room.
    over.insert(over.begin(), fits.begin(), fits.end());
    struct Case {
        ResourceTable table;
        int rc;
    } cases[] = {
        {KeyedTable({}, 2, fits, ResourceType::kAllMatches), res::kFound},
        {KeyedTable({}, 2, over, ResourceType::kAllMatches), res::kTooLarge},
        {BlockTable({1, 2, 3, 4}, 2), res::kFound},
        {BlockTable({1, 2, 3, 4, 5}, 2), res::kTooLarge},
    };
    for (const Case &c : cases) {
        TableFile tf;
        AddResource(tf, kId, c.table);
        ModelFile f(tf);
        // Two places more than the search is told about serve as the guard.
        int16_t out[kRoomValues + 2];
        for (int16_t &v : out) v = 0x5A5A;
        Query q{};
        int16_t count = 0, variant = 0;
        // The room is given in bytes, so four int16 values are 8.
        EXPECT_EQ(res::SearchResource(q.data(), f.get(), kId, 12, &count, &variant, out, kRoomValues * 2,
                                      res::kAnyShape),
                  c.rc);
        EXPECT_EQ(out[kRoomValues], 0x5A5A);
        EXPECT_EQ(out[kRoomValues + 1], 0x5A5A);
        if (c.rc == res::kFound) {
            // Both tables that fit end with the value 4, so the last place in the room is filled
            // and an exact fit is not refused.
            EXPECT_EQ(out[kRoomValues - 1], 4);
        }
    }
}

TEST(ResourceSearch, ChangeByteOrderSwapsOnlyOnBigEndianHosts) {
    uint8_t data[5] = {1, 2, 3, 4, 5};
    // With a unit of 2 the five bytes are two pairs and a lone last byte, which keeps its place on
    // either kind of host.
    EXPECT_EQ(ChangeByteOrder(2, data, 5), 0);
    const uint8_t swapped[5] = {2, 1, 4, 3, 5}, same[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(data, GetByteOrder() == 1 ? swapped : same, 5), 0);
    uint8_t quad[4] = {1, 2, 3, 4};
    ChangeByteOrder(4, quad, 4);
    EXPECT_EQ(quad[0], GetByteOrder() == 1 ? 4 : 1);
    ChangeByteOrder(3, quad, 4);  // not a unit: nothing changes
    EXPECT_EQ(quad[0], GetByteOrder() == 1 ? 4 : 1);
    // The number 1 has a zero first byte in memory only on a big-endian host, which gives a check
    // independent of the function under test.
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    EXPECT_EQ(GetByteOrder(), first == 0 ? 1 : 0);
}

TEST(ResourceSearch, HeaderInfo) {
    Bytes block = BuildResourceTable(BlockTable({1, 2, 3}, 4, 2));
    for (int i = 20; i < 48; ++i) block[i] = 0x77;  // reserved bytes after blockSize
    // Byte 12 is the low byte of the reserved header word, which is read back below as 9.
    block[12] = 9;
    CM3HeaderInfo info;
    // Filling the structure first makes a member that the call leaves unset show up as 0x55 bytes.
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(GetCM3HeaderInfo(&info, block.data()), block.data() + 48);
    EXPECT_EQ(info.dataSize, 12);
    EXPECT_EQ(info.header[CM3_HEADER_VARIANT], 2);
    EXPECT_EQ(info.header[CM3_HEADER_RESERVED], 9);
    // In a block table these header bytes hold the block size and the 0x77 filler, so they must be
    // reported as zeros, not as key items.
    for (int16_t k : info.keyItems) EXPECT_EQ(k, 0);

    Bytes keyed = BuildResourceTable(KeyedTable({10, 3}, 4, {{{1, 2}, {5, 6, 7}}, {{1, 2}, {5, 6, 7}}}));
    GetCM3HeaderInfo(&info, keyed.data());
    EXPECT_EQ(info.header[CM3_HEADER_KEY_COUNT], 2);
    EXPECT_EQ(info.header[CM3_HEADER_VALUE_COUNT], 3);
    EXPECT_EQ(info.header[CM3_HEADER_RECORD_COUNT], 2);
    // Each record has two 2-byte keys and three 4-byte values, 16 bytes in all, so two records
    // take 32.
    EXPECT_EQ(info.dataSize, (4 + 12) * 2);
    EXPECT_EQ(info.keyItems[0], 10);
    EXPECT_EQ(info.keyItems[1], 3);
    // The data pointer points into the caller's bytes, so those must outlive any use of it.
    EXPECT_EQ(info.data, keyed.data() + 48);
}

}  // namespace
