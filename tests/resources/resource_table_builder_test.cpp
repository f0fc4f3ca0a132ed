// The resource-table builder writes the documented bytes and reads them back.
#include <gtest/gtest.h>

#include <stdexcept>

#include "modelkit/resource_table.h"

namespace {

using namespace vexo::modelkit;

TEST(ResourceTableBuilder, KeyedTableBytes) {
    const Bytes b = BuildResourceTable(KeyedTable({10, 3}, 1, {{{256, kWildcardKey}, {7, 200}}}));
    // The header is 48 bytes, followed by two 2-byte keys and two 1-byte values.
    ASSERT_EQ(b.size(), 48u + 4 + 2);
    // type 2, variant 0, keyCount 2, valueCount 2, valueWidth 1, recordCount 1
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), (Bytes{2, 0, 0, 0, 2, 0, 2, 0, 1, 0, 1, 0}));
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 20), (Bytes{10, 0, 3, 0}));
    // Keys stay two bytes wide even when values take one. 256 is stored low byte first as 00 01,
    // and the wildcard as 00 80, which is -32768.
    EXPECT_EQ(Bytes(b.begin() + 48, b.end()), (Bytes{0x00, 0x01, 0x00, 0x80, 7, 200}));
}

TEST(ResourceTableBuilder, BlockTableBytes) {
    const Bytes b = BuildResourceTable(BlockTable({1, -2}, 4, 2));
    ASSERT_EQ(b.size(), 48u + 8);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 2);  // variant
    // A block table keeps its data size in bytes, two values of 4, where a keyed table has its key
    // items.
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 20), (Bytes{8, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 48, b.end()), (Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(ResourceTableBuilder, RoundTrip) {
    ResourceTable chain = ChainTable({1}, {{{5}, 1100}, {{kWildcardKey}, 1101}});
    ResourceTable all = KeyedTable({20, 21, 22}, 4, {{{1, 2, 3}, {70000, -1}}}, ResourceType::kAllMatches, 1);
    for (const ResourceTable &t : {chain, all, BlockTable({9, 8, 7}, 2)}) {
        const ResourceTable back = ParseResourceTable(BuildResourceTable(t));
        // The rebuilt bytes are compared, so whatever parsing lost from the table would show as a
        // difference.
        EXPECT_EQ(BuildResourceTable(back), BuildResourceTable(t));
    }
}

TEST(ResourceTableBuilder, RefusesMalformedUnlessOverridden) {
    // The three refusals are a value width of 3, two keys for a single column, and a key item past
    // the query's last item, 199.
    EXPECT_THROW(BuildResourceTable(KeyedTable({1}, 3, {{{1}, {1}}})), std::invalid_argument);
    EXPECT_THROW(BuildResourceTable(KeyedTable({1}, 2, {{{1, 2}, {1}}})), std::invalid_argument);
    EXPECT_THROW(BuildResourceTable(KeyedTable({200}, 2, {{{1}, {1}}})), std::invalid_argument);
    ResourceTable t = KeyedTable({1}, 2, {{{1}, {1}}});
    // An override goes into the header unchecked, so building succeeds with a claim of five
    // records where there is one. It is parsing that throws, hence the different exception type.
    t.overrides.recordCount = 5;
    EXPECT_THROW(ParseResourceTable(BuildResourceTable(t)), std::runtime_error);
}

}  // namespace
