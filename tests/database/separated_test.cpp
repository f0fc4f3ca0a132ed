// Separated database query: tables 2000 to 2005 by struct type, the header step before the search,
// and tables refused because they are too short or hold more than the result records can take.
#include "tests/database/database_fixture.h"

namespace {

using namespace dbtest;

// Packs tables 2000 to 2005, queries them by table ID and compares the result with the input.
// WriteSeparated puts one table into s.tbl and Query reads it with these settings, so a test
// writes before it queries. A query works in two steps: it copies header data into the result,
// then searches the records for both keys. A failed search can therefore leave the header part
// written, and the tests tell that apart from a refusal that writes nothing. Results start out
// filled with 0xA5 for this purpose.
const KeySettings kJob{2, 40, 1, 9, 2, 1, 127, -3};
// Differs from kJob in printQuality alone, so a record with these settings fails on the first key
// while its second key, the media type, still matches.
const KeySettings kOther{3, 40, 1, 9, 2, 1, 127, -3};

// Replaces s.tbl, so the file holds just this table, stored under the ID the table carries.
void WriteSeparated(const SeparatedTable &t) {
    TableFile tf;
    tf.Add(kDatabaseTag, t.tableID, PackSeparatedTable(t));
    WriteModelFile(tf, "s.tbl");
}

// Passes the result on without refilling it, so a second query on the same object shows the bytes
// left by the first. The type has to suit the table ID, since the query writes the record that
// belongs to the ID.
template <typename T>
int Query(int32_t tableID, Guarded<T> *out, const KeySettings &k = kJob) {
    ModelParm p("s.tbl", k);
    return GetQXDataBaseSeparated(tableID, p.get(), &out->record);
}

// Yields 0x40 to 0x5F, values that differ from each other and from the fill byte 0xA5.
std::array<uint8_t, 32> Bytes32() {
    std::array<uint8_t, 32> b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x40 + i);
    return b;
}

TEST(SeparatedQuery, Table2000) {
    Record2000 r{kJob, {-5, 6, 7, 8, 9, 10, -11, 12, 13, 14}, {{1, 2, 3}, {0xFE, 0xFF, 0xFFFF}}};
    // The record for other settings comes first with entries of 9, so taking the wrong record
    // would show in the entry checks.
    WriteSeparated(MakeTable2000(2, Bytes32(), {{kOther, {}, {{9, 9, 9}, {9, 9, 9}}}, r}));
    Guarded<SeparatedStruct2000> out;
    ASSERT_EQ(Query(2000, &out), 0);
    const SeparatedStruct2000 &s = out.record;
    EXPECT_EQ(s.entryCount, 2);
    EXPECT_EQ(0, std::memcmp(s.headerBytes, Bytes32().data(), 32));
    EXPECT_EQ(s.paramValueA, -5);
    EXPECT_EQ(s.paramValueB, 6);
    EXPECT_EQ(s.modeValue0, 7);
    EXPECT_EQ(s.modeValue1, 8);
    EXPECT_EQ(s.value4, 9);
    EXPECT_EQ(s.value5, 10);
    EXPECT_EQ(s.value6to9[0], -11);
    EXPECT_EQ(s.value6to9[3], 14);
    EXPECT_EQ(s.entry[0].a, 1);
    EXPECT_EQ(s.entry[0].b, 2);
    EXPECT_EQ(s.entry[0].c, 3);
    EXPECT_EQ(s.entry[1].a, 0xFE);
    EXPECT_EQ(s.entry[1].b, 0xFF);
    // The third value is a signed 16-bit number, so 0xFFFF comes back as -1, while 0xFF in the
    // second stays 255.
    EXPECT_EQ(s.entry[1].c, -1);
    // The result has room for 32 entries, and those beyond N are set to 255, 0, 0 instead of
    // keeping what the caller had there.
    for (int i = 2; i < 32; ++i) {
        EXPECT_EQ(s.entry[i].a, 255) << i;
        EXPECT_EQ(s.entry[i].b, 0) << i;
        EXPECT_EQ(s.entry[i].c, 0) << i;
    }
    // The query skips these bytes in used and unused entries alike, so they keep the caller's
    // content.
    for (const SeparatedEntry &e : s.entry)
        for (uint8_t u : e.unchanged) EXPECT_EQ(u, Guarded<SeparatedStruct2000>::kFill);
    EXPECT_TRUE(out.GuardIntact());
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(SeparatedQuery, Table2000WithoutEntries) {
    // With N = 0 the records hold no entries. The query still succeeds and resets the 32 places.
    WriteSeparated(MakeTable2000(0, Bytes32(), {{kJob, {}, {}}}));
    Guarded<SeparatedStruct2000> out;
    ASSERT_EQ(Query(2000, &out), 0);
    EXPECT_EQ(out.record.entryCount, 0);
    for (const SeparatedEntry &e : out.record.entry) EXPECT_TRUE(e.a == 255 && e.b == 0 && e.c == 0);
}

TEST(SeparatedQuery, Table2001CopiesTheCommandBlock) {
    const Bytes command = {0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x02, 0x03};
    // A table has one stride for its records, so the one-byte command of the first record must not
    // change where the second is found. The length 8 goes to index 0 of the result, and the
    // command starts at index 1.
    WriteSeparated(MakeTable2001({{kOther, {1}}, {kJob, command}}));
    Guarded<SeparatedStruct2001> out;
    ASSERT_EQ(Query(2001, &out), 0);
    EXPECT_EQ(out.record.commandBlock[0], command.size());
    EXPECT_EQ(Bytes(out.record.commandBlock + 1, out.record.commandBlock + 1 + command.size()), command);
    EXPECT_TRUE(out.GuardIntact());
}

TEST(SeparatedQuery, Tables2002And2005) {
    // 555 at index 4 is the value that tells the struct types apart. Type 0 passes over it and
    // puts the following 6 into place 4, then stops after five values. Type 1 copies the ten
    // values in order.
    const std::array<int16_t, 10> s = {-1, 2, 3, 4, 555, 6, 7, 8, 9, -10};
    struct Case {
        int32_t id;
        int16_t structType;
        std::array<int32_t, 10> expected;  // kFill words where the query leaves a value unchanged
    } cases[] = {
        {2002, 0, {-1, 2, 3, 4, 6, 0, 0, 0, 0, 0}},
        {2005, 0, {-1, 2, 3, 4, 6, 0, 0, 0, 0, 0}},
        {2002, 1, {-1, 2, 3, 4, 555, 6, 7, 8, 9, -10}},
        {2005, 1, {-1, 2, 3, 4, 555, 6, 7, 8, 9, -10}},
    };
    int32_t fill;
    // Four fill bytes as an int32_t, for comparing with values the query must leave alone.
    std::memset(&fill, Guarded<SeparatedStruct2002>::kFill, 4);
    for (const Case &c : cases) {
        WriteSeparated(MakeTable2002(c.id, c.structType, -77, {{kJob, s}}));
        Guarded<SeparatedStruct2002> out;
        // The header value is read for both struct types, so -77 is expected in each case.
        ASSERT_EQ(Query(c.id, &out), 0) << c.id;
        EXPECT_EQ(out.record.headerValue, -77);
        for (int i = 0; i < 10; ++i) {
            const bool unchanged = c.structType == 0 && i >= 5;
            EXPECT_EQ(out.record.value[i], unchanged ? fill : c.expected[i]) << c.id << " " << i;
        }
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(SeparatedQuery, Table2003) {
    // a = 255 is not counted; bits 21-23 of a packed word are not read.
    SeparatedTable t = MakeTable2003(3, {{kJob, {{1, 10, 11}, {255, 3, 4}, {7, 511, 4095}}}});
    // The bits are set in the packed bytes because the packer has no way to give them. The first
    // word {1, 10, 11} changes from 0x0100A00B to 0x01E0A00B and must still read as 1, 10, 11.
    Bytes packed = PackSeparatedTable(t);
    // Set bits 21-23 of the first packed word (record data begin after H0, H1, N, count, stride, 2 keys).
    packed[4 * 7 + 2] |= 0xE0;
    TableFile tf;
    tf.Add(kDatabaseTag, 2003, packed);
    WriteModelFile(tf, "s.tbl");
    Guarded<SeparatedStruct2003> out;
    ASSERT_EQ(Query(2003, &out), 0);
    const SeparatedStruct2003 &r = out.record;
    // Two of the three entries count. The one with 255 is left out of the count but keeps its
    // place and its other values, so the count is not an index limit.
    EXPECT_EQ(r.usedEntryCount, 2);
    EXPECT_TRUE(r.entry[0].a == 1 && r.entry[0].b == 10 && r.entry[0].c == 11);
    EXPECT_TRUE(r.entry[1].a == 255 && r.entry[1].b == 3 && r.entry[1].c == 4);
    EXPECT_TRUE(r.entry[2].a == 7 && r.entry[2].b == 511 && r.entry[2].c == 4095);
    // Unused places have -1 in the last two values, where table 2000 has 0.
    for (int i = 3; i < 32; ++i)
        EXPECT_TRUE(r.entry[i].a == 255 && r.entry[i].b == -1 && r.entry[i].c == -1) << i;
    EXPECT_TRUE(out.GuardIntact());

    // Without entries the count is written as 0, not left at the fill.
    WriteSeparated(MakeTable2003(0, {{kJob, {}}}));
    Guarded<SeparatedStruct2003> none;
    ASSERT_EQ(Query(2003, &none), 0);
    EXPECT_EQ(none.record.usedEntryCount, 0);
}

// Derives the contents from first so that neighbouring fields differ: first = 10 gives fieldA 10,
// fieldB 11, fieldC 12 and a block counting up from 110. Y is the negative of X, which shows the
// two being swapped. The presence value goes into bytes 0 and 3, and the bytes between stay zero.
Entry2004 Entry(uint8_t first, int32_t x, uint8_t presence = 0, size_t blockBytes = 0) {
    Entry2004 e;
    for (size_t i = 0; i < blockBytes; ++i) e.block.push_back(static_cast<uint8_t>(first + 100 + i));
    e.fieldA.fill(first);
    e.fieldB.fill(static_cast<uint8_t>(first + 1));
    e.fieldC.fill(static_cast<uint8_t>(first + 2));
    e.x = x;
    e.y = -x;
    e.presence = {presence, 0, 0, presence};
    return e;
}

TEST(SeparatedQuery, Table2004Kind0) {
    const std::array<uint8_t, 4> lead = {1, 2, 3, 4};
    // Struct type 0 needs exactly these three header entries. Their presence values 7, 8 and 9
    // differ from the leading field, so a mix-up shows.
    const std::vector<Entry2004> header = {Entry(10, 100, 7), Entry(20, 200, 8), Entry(30, 300, 9)};
    struct Case {
        const char *what;
        Entry2004 record;
        bool presenceKept;
    } cases[] = {
        {"full entry keeps the leading presence", Entry(40, 400), true},
        {"empty entry clears it", Entry2004{}, false},
        {"only later bytes set still counts as empty",
         [] {
             Entry2004 e;
             // None of these is the first byte of its field, and X and Y stay zero. The entry
             // counts as empty although it holds data, so a test for emptiness must not look at
             // whole fields.
             e.fieldA[1] = e.fieldB[5] = e.fieldC[23] = 1;
             return e;
         }(),
         false},
        {"X alone makes it non-empty", Entry(0, 1), true},
    };
    for (const Case &c : cases) {
        WriteSeparated(MakeTable2004(0, lead, header, {{kJob, c.record}}));
        Guarded<SeparatedStruct2004> out;
        ASSERT_EQ(Query(2004, &out), 0) << c.what;
        const SeparatedStruct2004Kind0 &r = out.record.kind0;
        for (int j = 0; j < 3; ++j) {
            // Checks the first byte of one field and the last byte of another, so both ends of the
            // copied entry are covered.
            EXPECT_EQ(r.headerEntry[j].entry.fieldA[0], header[j].fieldA[0]);
            EXPECT_EQ(r.headerEntry[j].entry.fieldC[23], header[j].fieldC[23]);
            EXPECT_EQ(r.headerEntry[j].entry.x, header[j].x);
            EXPECT_EQ(r.headerEntry[j].entry.y, header[j].y);
            EXPECT_EQ(0, std::memcmp(r.headerEntry[j].presence, header[j].presence.data(), 4));
        }
        // The fields are copied even when the entry counts as empty; emptiness affects the
        // presence field alone.
        EXPECT_EQ(0, std::memcmp(r.current.fieldA, c.record.fieldA.data(), 24)) << c.what;
        EXPECT_EQ(0, std::memcmp(r.current.fieldC, c.record.fieldC.data(), 24)) << c.what;
        EXPECT_EQ(r.current.x, c.record.x);
        const std::array<uint8_t, 4> zero{};
        // The leading field 1, 2, 3, 4 comes from the table header and is kept for a non-empty
        // record, otherwise it is set to zero.
        EXPECT_EQ(0, std::memcmp(r.currentPresence, (c.presenceKept ? lead : zero).data(), 4)) << c.what;
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(SeparatedQuery, Table2004Kind1) {
    // The first byte, 5, differs from the 9 in the header entries, so slot 1 shows which of the
    // two it received.
    const std::array<uint8_t, 4> lead = {5, 6, 7, 8};
    struct Case {
        int16_t structType;
        size_t headerEntries;
        int32_t kindFlag;
        size_t blockBytes;
    } cases[] = {{1, 1, 0, 24}, {1, 2, 0, 24}, {2, 2, 1, 64}, {2, 0, 1, 64}};
    for (const Case &c : cases) {
        std::vector<Entry2004> header;
        for (size_t j = 0; j < c.headerEntries; ++j)
            header.push_back(
                Entry(static_cast<uint8_t>(10 * (j + 1)), 100 + static_cast<int32_t>(j), 9, c.blockBytes));
        const Entry2004 record = Entry(50, 500, 0, c.blockBytes);
        WriteSeparated(MakeTable2004(c.structType, lead, header, {{kJob, record}}));
        Guarded<SeparatedStruct2004> out;
        ASSERT_EQ(Query(2004, &out), 0) << c.structType;
        const SeparatedStruct2004Kind1 &r = out.record.kind1;
        EXPECT_EQ(r.kindFlag, c.kindFlag);
        // Slot 0 is filled from the first header entry, so without one there is nothing to
        // compare.
        if (c.headerEntries > 0) {
            EXPECT_EQ(Bytes(r.slot[0].block, r.slot[0].block + c.blockBytes), header[0].block);
            EXPECT_EQ(r.slot[0].x, 100);
            EXPECT_EQ(r.slot[0].presence[0], 9);
        }
        const Separated2004Slot &s = r.slot[1];
        EXPECT_EQ(Bytes(s.block, s.block + c.blockBytes), record.block);
        // A 24-byte block is followed by zeros up to the 64 bytes of the slot, so nothing of the
        // caller's fill remains there.
        for (size_t i = c.blockBytes; i < 64; ++i) EXPECT_EQ(s.block[i], 0) << i;
        EXPECT_EQ(0, std::memcmp(s.fieldA, record.fieldA.data(), 24));
        EXPECT_EQ(0, std::memcmp(s.fieldB, record.fieldB.data(), 24));
        // Slot 1 takes X from the record. A second header entry has 101 and must not show through.
        EXPECT_EQ(s.x, 500);
        EXPECT_EQ(s.y, -500);
        // A second header entry replaces the leading presence field in slot 1.
        EXPECT_EQ(s.presence[0], c.headerEntries == 2 ? 9 : 5) << c.structType << " " << c.headerEntries;
        EXPECT_TRUE(out.GuardIntact());
    }
    // An empty record clears slot 1's presence field.
    WriteSeparated(MakeTable2004(1, lead, {}, {{kJob, Entry2004{}}}));
    // The leading field was 5, 6, 7, 8, so four zeros here mean that the query cleared it.
    Guarded<SeparatedStruct2004> out;
    ASSERT_EQ(Query(2004, &out), 0);
    EXPECT_EQ(0, std::memcmp(out.record.kind1.slot[1].presence, "\0\0\0\0", 4));
}

TEST(SeparatedQuery, SearchAndHeaderStep) {
    // The earlier of two matching records is used; no match still leaves the header data written.
    WriteSeparated(MakeTable2002(2002, 1, 31, {{kJob, {1}}, {kJob, {2}}}));
    Guarded<SeparatedStruct2002> first;
    ASSERT_EQ(Query(2002, &first), 0);
    EXPECT_EQ(first.record.value[0], 1);

    // The header step runs before the search, so a caller can see header data next to the error
    // code -138 and must go by the code.
    Guarded<SeparatedStruct2002> miss;
    EXPECT_EQ(Query(2002, &miss, kOther), -138);
    EXPECT_EQ(miss.record.headerValue, 31);
    EXPECT_EQ(miss.record.value[0], miss.record.value[9]);  // both still the caller's fill

    // The second key (mediaType) must match as well.
    KeySettings media = kJob;
    // The first key does not contain the media type, so this query matches on it and fails on the
    // second key alone.
    media.mediaType = 4;
    Guarded<SeparatedStruct2002> wrongMedia;
    EXPECT_EQ(Query(2002, &wrongMedia, media), -138);

    // A key layout outside the built-in table: refused after the header step.
    SeparatedTable layout = MakeTable2002(2002, 0, 32, {{kJob, {}}});
    layout.keyLayout = 1;
    WriteSeparated(layout);
    Guarded<SeparatedStruct2002> badLayout;
    EXPECT_EQ(Query(2002, &badLayout), -138);
    EXPECT_EQ(badLayout.record.headerValue, 32);

    // An unknown struct type reads nothing but still needs the keys to match.
    SeparatedTable other = MakeTable2000(1, Bytes32(), {{kJob, {}, {{1, 1, 1}}}});
    // Changed after building, since MakeTable2000 sets the struct type itself. The query then
    // answers 0 without writing even the header data, so success alone does not mean that the
    // record was filled.
    other.structType = 1;
    WriteSeparated(other);
    Guarded<SeparatedStruct2000> nothing;
    EXPECT_EQ(Query(2000, &nothing), 0);
    EXPECT_TRUE(nothing.Untouched());
    // The same table fails for other settings, which shows that the search is still carried out.
    EXPECT_EQ(Query(2000, &nothing, kOther), -138);
}

TEST(SeparatedQuery, RefusedTablesWriteNothing) {
    // These helpers take the table by value and return the changed copy. The values they set
    // replace those the packer would work out, so the header can disagree with the data behind it.
    auto withCount = [](SeparatedTable t, int32_t count) {
        t.count = count;
        return t;
    };
    auto withStride = [](SeparatedTable t, int32_t stride) {
        t.stride = stride;
        return t;
    };
    auto withH0 = [](SeparatedTable t, int32_t h0) {
        // H0 counts the int32 values from H1 up to the record count. Table 2000 needs one for H1,
        // one for N and eight for its 32 bytes, ten together, so 5 is too short.
        t.h0 = h0;
        return t;
    };
    const std::vector<Entry2004> three = {Entry(1, 1), Entry(2, 2), Entry(3, 3)};
    const Record2000 r2000{kJob, {}, {}};
    struct Case {
        const char *what;
        SeparatedTable table;
        // Tells the two stages apart. Faults in the header leave the result untouched, while
        // faults in count, stride or record data are found after the header has been copied.
        bool headerWritten;        // refused after the header step
        size_t cut = 0;            // bytes cut from the end of the packed table
        // Patched into the packed bytes instead of going through withStride, because the packer
        // pads each record to its stride.
        int32_t storedStride = 0;  // written over the packed stride when not 0
    } cases[] = {
        {"2000 with N = 33", MakeTable2000(33, Bytes32(), {r2000}), false},
        {"2003 with N = 33", MakeTable2003(33, {{kJob, {}}}), false},
        {"2004 struct type 3",
         [&] {
             SeparatedTable t = MakeTable2004(0, {}, three, {{kJob, {}}});
             // Set afterwards because MakeTable2004 throws for struct type 3.
             t.structType = 3;
             return t;
         }(),
         false},
        {"2004 struct type -1",
         [&] {
             SeparatedTable t = MakeTable2004(0, {}, three, {{kJob, {}}});
             t.structType = -1;
             return t;
         }(),
         false},
        {"2004 kind 1 with three header entries", MakeTable2004(1, {}, three, {{kJob, {}}}), false},
        {"2004 kind 0 with header too short", withH0(MakeTable2004(0, {}, three, {{kJob, {}}}), 60), false},
        {"2000 header shorter than N and its bytes", withH0(MakeTable2000(0, Bytes32(), {r2000}), 5), false},
        {"H0 of 0", withH0(MakeTable2001({{kJob, {}}}), 0), false},
        {"H0 past the end", withH0(MakeTable2000(0, Bytes32(), {r2000}), 1000), false},
        {"count past the end", withCount(MakeTable2000(0, Bytes32(), {r2000}), 2), true},
        {"huge count", withCount(MakeTable2000(0, Bytes32(), {r2000}), 0x40000000), true},
        // Count and stride both near 2^31: their product in bytes does not fit 64 bits.
        {"huge count and stride", withCount(MakeTable2000(0, Bytes32(), {r2000}), 0x7FFFFFFF), true, 0,
         0x7FFFFFFF},
        {"last record cut short", MakeTable2000(0, Bytes32(), {r2000, r2000}), true, 4},
        {"stride shorter than the record", withStride(MakeTable2000(2, Bytes32(), {r2000, r2000}), 5), true},
        {"count 0", withCount(MakeTable2000(0, Bytes32(), {r2000}), 0), true},
    };
    for (const Case &c : cases) {
        const int32_t id = c.table.tableID;
        Bytes packed = PackSeparatedTable(c.table);
        packed.resize(packed.size() - c.cut);
        if (c.storedStride != 0) {
            // The stride follows H0, the H0 values it counts, and the record count. With H0 = 10
            // that is 8 + 40 = byte 48. The two low bytes of H0 are enough for the table patched
            // here.
            const size_t at = 8 + 4 * static_cast<size_t>(packed[0] | packed[1] << 8);  // after H0 fields
            for (int i = 0; i < 4; ++i) packed[at + i] = static_cast<uint8_t>(c.storedStride >> (8 * i));
        }
        TableFile tf;
        tf.Add(kDatabaseTag, id, packed);
        WriteModelFile(tf, "s.tbl");
        Guarded<SeparatedStruct2004> out;  // the largest result record
        EXPECT_EQ(Query(id, &out), -138) << c.what;
        EXPECT_TRUE(out.GuardIntact()) << c.what;
        // Checks both directions: a late refusal must have written header data, and an early one
        // must not have changed a byte.
        EXPECT_EQ(!out.Untouched(), c.headerWritten) << c.what;
    }

    // Shorter than H0 and H1, a table ID outside 2000 to 2005, a file that is not there.
    TableFile tf;
    // Five bytes hold H0 but only the first byte of H1.
    tf.Add(kDatabaseTag, 2001, {1, 0, 0, 0, 0});
    WriteModelFile(tf, "s.tbl");
    Guarded<SeparatedStruct2001> out;
    EXPECT_EQ(Query(2001, &out), -138);
    // The query answers -138 for an ID outside the range, where GetQXDataBaseSeparatedStructType
    // answers -128.
    EXPECT_EQ(Query(2006, &out), -138);
    EXPECT_EQ(Query(1999, &out), -138);
    // Table 2002 is a valid ID, but the file holds just 2001.
    EXPECT_EQ(Query(2002, &out), -138);
    ModelParm absent("absent.tbl", kJob);
    EXPECT_EQ(GetQXDataBaseSeparated(2000, absent.get(), &out.record), -138);
    // The same result served for the five calls, so one check covers them together.
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

}  // namespace
