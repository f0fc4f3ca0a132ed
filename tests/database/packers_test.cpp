// The table packers put each field at its place in the stored layout, read back byte by byte here
// rather than through the library, so a layout slip shared by packer and reader still shows.
#include "tests/database/database_fixture.h"

namespace {

using namespace dbtest;

// Packs records and tables with known values and compares chosen offsets of the bytes with numbers
// written out by hand. Each expected place is a Field, and ExpectFields reads them from the packed
// bytes one at a time. Marked supplies one record for the three combined formats, so the
// expectations differ by layout alone. The query tests build their input with these packers, which
// makes a failure here the one to look at first.
struct Field {
    size_t offset;
    int width;  // 1, 2 or 4 bytes, little-endian
    int64_t value;
};

// Checks the listed offsets and nothing between them. Values are read as signed numbers, so the
// bytes FE FF FF FF at width 4 compare equal to -2.
void ExpectFields(const Bytes &b, const std::vector<Field> &fields, const char *what) {
    for (const Field &f : fields) {
        ByteReader r(b, f.offset);
        EXPECT_EQ(r.Value(f.width), f.value) << what << " at " << f.offset;
    }
}

CombinedRecord Marked() {
    CombinedRecord r;
    // Stored as the key in place of one composed from settings, which gives offset 0 four
    // different bytes.
    r.rawKey = 0x0A0B0C0D;
    r.paramValueA = 11;
    r.paramValueB = 12;
    for (int i = 0; i < 10; ++i) r.modeValue[i] = 20 + i;
    for (int i = 0; i < 5; ++i) r.extraValue[i] = 31 + i;
    r.entries[0] = {1, 2, 3, 4, 5, 6};
    // Entries 0 and 7 sit at the two ends of the nibble word: 6 goes to the top and 9 to the
    // bottom, giving 0x60000009.
    r.entries[7].v6 = 9;
    r.byteFieldA[0] = 0xA1;
    r.byteFieldB[0] = 0xB1;
    r.byteFieldC[0] = 0xC1;
    r.valueC = 41;
    r.valueD = 42;
    r.command = {0x1B, 0x28};
    r.format2Reserved = 99;
    return r;
}

TEST(DatabasePackers, CombinedRecordLayouts) {
    const CombinedRecord r = Marked();
    // Format-0 packing of entry 0: 1 | 2 << 3 | 3 << 8 | 4 << 11 | 5 << 23; nibble word 6 << 28 | 9.
    ExpectFields(PackCombinedRecord(0, r),
                 {{0, 4, 0x0A0B0C0D},
                  {4, 4, 11},
                  {8, 4, 12},
                  {12, 4, 20},
                  {48, 4, 29},
                  {52, 4, 31},
                  {60, 4, 33},
                  {64, 4, 34},
                  {68, 4, 1 | 2 << 3 | 3 << 8 | 4 << 11 | 5 << 23},
                  {100, 4, 0x60000009},
                  {104, 1, 0xA1},
                  {128, 1, 0xB1},
                  {152, 4, 41},
                  {156, 4, 42},
                  {160, 1, 0xC1}},
                 "format 0");
    // Format-1 packing of entry 0: w0 = 1 | 4 << 3 | 5 << 15, w1 = 2 | 3 << 16.
    ExpectFields(PackCombinedRecord(1, r),
                 {{4, 4, 11},
                  {8, 4, 12},
                  {12, 4, 20},
                  {16, 4, 21},
                  {20, 4, 31},
                  {32, 4, 34},
                  {36, 4, 35},
                  {40, 4, 1 | 4 << 3 | 5 << 15},
                  {44, 4, 2 | 3 << 16},
                  {104, 4, 0x60000009},
                  {108, 1, 0xA1},
                  {132, 1, 0xB1},
                  {156, 4, 41},
                  {160, 4, 42},
                  {164, 1, 0xC1},
                  {168, 1, 2},
                  {169, 1, 0x1B}},
                 "format 1");
    // Format 2 stores the leading values in 16 bits. The reserved field at byte 20 moves the fifth
    // extra value to 22, and the entries start at 24, 16 bytes earlier than in format 1.
    ExpectFields(PackCombinedRecord(2, r),
                 {{4, 2, 11},
                  {6, 2, 12},
                  {8, 2, 20},
                  {10, 2, 21},
                  {12, 2, 31},
                  {18, 2, 34},
                  {20, 2, 99},
                  {22, 2, 35},
                  {24, 4, 1 | 4 << 3 | 5 << 15},
                  {28, 4, 2 | 3 << 16},
                  {88, 4, 0x60000009},
                  {92, 1, 0xA1},
                  {116, 1, 0xB1},
                  {140, 4, 41},
                  {144, 4, 42},
                  {148, 1, 0xC1},
                  {152, 1, 2}},
                 "format 2");
    for (int format : {0, 1, 2})
        EXPECT_EQ(PackCombinedRecord(format, r).size(), 4u * CombinedRecordUnits(format));

    CombinedTable t;
    t.format = 0;
    t.version = 3;
    t.records = {r, r};
    // 42 units are 168 bytes, so the second record starts at 12 + 168 = 180 and the table ends at
    // 348.
    t.stride = 42;
    const Bytes table = PackCombinedTable(t);
    ExpectFields(table,
                 {{0, 4, 0x0300}, {4, 4, 2}, {8, 4, 42}, {12, 4, 0x0A0B0C0D}, {12 + 168, 4, 0x0A0B0C0D}},
                 "table");
    EXPECT_EQ(table.size(), 12u + 2 * 168);
    // Format 1 holds the version from bit 16 up, whereas the format 0 table above holds the same
    // version 3 as 0x0300.
    EXPECT_EQ(CombinedFormatWord(1, 3), 0x00030001u);
}

TEST(DatabasePackers, SeparatedTableLayout) {
    const KeySettings k{1, 2, 1, 3, 1, 1, 2, -2};
    // Tables 2002 and 2005 share this builder. Two of the ten values are given and the rest stay
    // zero, but they still take up room in the record.
    const Bytes b = PackSeparatedTable(MakeTable2002(2005, 1, 77, {{k, {5, 6}}}));
    // H0 = 2 (one header int32), H1 = struct type 1 in bits 16-31, then N/A, count, stride, record.
    ExpectFields(b,
                 {{0, 4, 2},
                  {4, 4, 0x10000},
                  {8, 4, 77},
                  {12, 4, 1},
                  {16, 4, 7},
                  {20, 4, ComposeKey02_01(k)},
                  {24, 4, -2},
                  {28, 2, 5},
                  {30, 2, 6}},
                 "table 2005");
    // The stride of 7 is two key words and five words for ten 16-bit values.
    EXPECT_EQ(b.size(), 20u + 4 * 7);
    EXPECT_EQ(PackEntry2000({1, 2, 3}), 0x01020003u);
    EXPECT_EQ(PackEntry2003({1, 10, 11}), 0x0100A00Bu);
    // The middle value has nine bits, so 511 is its maximum and 512 is refused rather than
    // spilling into the bits above.
    EXPECT_THROW(PackEntry2003({0, 512, 0}), std::invalid_argument);
    // Tests that need such a table set structType after building it.
    EXPECT_THROW(MakeTable2004(3, {}, {}, {}), std::invalid_argument);
}

}  // namespace
