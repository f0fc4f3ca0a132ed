// Combined database query: records of formats 0, 1 and 2 unpacked into their result records, the
// search, the active entry count, and tables that are broken or too short for their header.
#include "tests/database/database_fixture.h"

namespace {

using namespace dbtest;

// Packs combined tables into a model data file, queries them with the settings of this job and
// compares the result record with the values that were packed. FullRecord supplies the input and
// ExpectCommonFields checks the members that both result types share, so the two have to change
// together. The tests reuse the file name c.tbl, and each writes its table before it queries.
// Failure cases start from a result filled with a known byte, which shows whether a refused table
// has written anything.
const KeySettings kJob{4, 300, 2, 17, 1, 3, 6, 5};  // mediaType 5: table 1005

// Counts up from first, so a copy that is shifted or cut short cannot compare equal. With 1 and
// 101 the two long fields hold 1 to 24 and 101 to 124, which also shows them being swapped.
std::array<uint8_t, 24> Field24(uint8_t first) {
    std::array<uint8_t, 24> f{};
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(first + i);
    return f;
}

// A record with a distinct value in every field.
CombinedRecord FullRecord(int format) {
    CombinedRecord r;
    r.keys = kJob;
    r.paramValueA = -2;
    r.paramValueB = 1200;
    for (int i = 0; i < 10; ++i) r.modeValue[i] = 100 + i;
    for (int i = 0; i < 5; ++i) r.extraValue[i] = -(10 + i);
    for (int i = 0; i < 8; ++i) {
        const uint32_t n = static_cast<uint32_t>(i);
        // The values stay within the packed widths. Format 0 gives value 2 five bits and value 3
        // three bits, hence 20 to 27 and 0 to 7, while format 1 has 16 bits for each and gets
        // 60000 to 60007, which would turn negative if read as signed 16-bit numbers. Value 6 runs
        // from 15 down to 8 and fits a nibble.
        r.entries[i] = format == 0 ? ModeEntry{n % 8, 20 + n, (n + 1) % 8, 4000 + n, 500 + n, 15 - n}
                                   : ModeEntry{n % 8, 60000 + n, 200 + n, 4000 + n, 500 + n, 15 - n};
    }
    r.byteFieldA = Field24(1);
    r.byteFieldB = Field24(101);
    r.byteFieldC = {0xC1, 0xC2, 0xC3, 0xC4};
    r.valueC = 0x12345678;
    // Too large for 16 bits and negative, so a narrowed or unsigned read shows.
    r.valueD = -70000;
    r.command = {0x1B, 0x28, 0x64, 0x02, 0x00};
    r.format2Reserved = 0x7777;
    return r;
}

// Leaves count, stride and formatWord unset, so that the packer derives them. Tests that need a
// false header set these members on the returned table.
CombinedTable Combined(int format, int version, std::vector<CombinedRecord> records) {
    CombinedTable t;
    t.format = format;
    t.version = version;
    t.records = std::move(records);
    return t;
}

// The media type chooses the table ID, and a query looks under the ID for its own mediaType. The
// default therefore suits kJob, and another value stores a table that kJob does not find.
void WriteCombined(const CombinedTable &t, int16_t mediaType = kJob.mediaType,
                   const std::string &name = "c.tbl") {
    TableFile tf;
    tf.Add(kDatabaseTag, CombinedTableID(mediaType), PackCombinedTable(t));
    WriteModelFile(tf, name);
}

// A template because the two result records are different types with the same member names. The
// numbers are those set by FullRecord, so the input has to come from there. The caller passes the
// version word, already shifted to bits 16 and up.
template <typename Result>
void ExpectCommonFields(const Result &r, const CombinedRecord &in, uint32_t versionWord) {
    EXPECT_EQ(r.paramValueA, -2);
    EXPECT_EQ(r.paramValueB, 1200);
    EXPECT_EQ(r.valueC, 0x12345678);
    EXPECT_EQ(r.valueD, -70000);
    EXPECT_EQ(0, std::memcmp(r.byteFieldA, in.byteFieldA.data(), 24));
    EXPECT_EQ(0, std::memcmp(r.byteFieldB, in.byteFieldB.data(), 24));
    EXPECT_EQ(0, std::memcmp(r.byteFieldC, in.byteFieldC.data(), 4));
    EXPECT_EQ(r.versionWord, versionWord);
    EXPECT_STREQ(r.fileName, "c.tbl");
    for (int i = 0; i < 8; ++i) {
        const ModeEntry &e = in.entries[i];
        const uint32_t want[6] = {e.v1, e.v2, e.v3, e.v4, e.v5, e.v6};
        for (int v = 0; v < 6; ++v)
            EXPECT_EQ(static_cast<uint32_t>(r.modeEntry[i].value[v]), want[v]) << i << v;
        // The callers fill the result with 0xA5 beforehand, so a zero here was written by the
        // query.
        for (int32_t z : r.modeEntry[i].reserved) EXPECT_EQ(z, 0);
    }
    EXPECT_EQ(r.modeEntry[0].value[5], 15);  // entry 0 takes the top nibble
    // Entry 7 takes the lowest nibble: 15 - 7 = 8.
    EXPECT_EQ(r.modeEntry[7].value[5], 8);
    for (int32_t z : r.reserved1) EXPECT_EQ(z, 0);
    for (int32_t z : r.reserved2) EXPECT_EQ(z, 0);
    for (int32_t z : r.reserved3) EXPECT_EQ(z, 0);
}

TEST(CombinedQuery, Format0FillsEveryField) {
    const CombinedRecord in = FullRecord(0);
    WriteCombined(Combined(0, 3, {in}));
    ModelParm p("c.tbl", kJob);
    Guarded<DataBaseStruct0> out;
    ASSERT_EQ(GetQXDataBase(p.get(), &out.record), 0);
    const DataBaseStruct0 &r = out.record;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.modeValue[i], 100 + i);
    // Format 0 stores four extra values. The first three arrive in the array and the fourth, -13,
    // in a member of its own; the fifth value of the input, -14, has no place in this format.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.extraValue[i], -(10 + i));
    EXPECT_EQ(r.extraValue4, -13);
    EXPECT_EQ(r.activeEntryCount, 7);  // entry 7 has value 3 = 0
    ExpectCommonFields(r, in, 3u << 16);
    EXPECT_TRUE(out.GuardIntact());
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(CombinedQuery, Formats1And2FillEveryField) {
    // Both formats are unpacked into the same result type, although format 2 stores its leading
    // values in 16 bits, so one set of checks serves both.
    for (int format : {1, 2}) {
        const CombinedRecord in = FullRecord(format);
        WriteCombined(Combined(format, 9, {in}));
        ModelParm p("c.tbl", kJob);
        Guarded<DataBaseStruct1> out;
        ASSERT_EQ(GetQXDataBase(p.get(), &out.record), 0) << format;
        const DataBaseStruct1 &r = out.record;
        EXPECT_EQ(r.modeValue[0], 100);
        EXPECT_EQ(r.modeValue[1], 101);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.extraValue[i], -(10 + i));
        EXPECT_EQ(r.extraValue5, -14);
        EXPECT_EQ(r.activeEntryCount, 8);
        // The block starts with its length, 5, and the command bytes follow from index 1.
        EXPECT_EQ(r.commandBlock[0], 5);
        EXPECT_EQ(0, std::memcmp(r.commandBlock + 1, in.command.data(), 5));
        ExpectCommonFields(r, in, 9u << 16);
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(CombinedQuery, Format2ReservedFieldHasNoEffect) {
    CombinedRecord a = FullRecord(2), b = FullRecord(2);
    a.format2Reserved = 0;
    // 0 and -1 differ in every bit of the field, so using any part of it would make the two
    // results differ.
    b.format2Reserved = -1;
    DataBaseStruct1 ra, rb;
    ModelParm p("c.tbl", kJob);
    WriteCombined(Combined(2, 0, {a}));
    ASSERT_EQ(GetQXDataBase(p.get(), &ra), 0);
    // The file is replaced under the same name, so p serves for both queries.
    WriteCombined(Combined(2, 0, {b}));
    ASSERT_EQ(GetQXDataBase(p.get(), &rb), 0);
    EXPECT_EQ(0, std::memcmp(&ra, &rb, sizeof ra));
}

// The count is the number of entries with a non-zero value 3, with one exception seen here:
// exactly four such entries together with 256 in value 5 of entry 0 give 3. The neighbouring
// cases, five entries or a value of 255, keep the plain count.
TEST(CombinedQuery, ActiveEntryCount) {
    struct Case {
        const char *what;
        int withValue3;  // entries 0.. with non-zero value 3
        uint32_t entry0Value5;
        int expected;
    } cases[] = {
        {"all zero", 0, 0, 0},
        {"four, entry 0 value 5 = 256", 4, 256, 3},
        {"five, entry 0 value 5 = 256", 5, 256, 5},
        {"four, entry 0 value 5 = 255", 4, 255, 4},
    };
    for (const Case &c : cases) {
        CombinedRecord r;
        r.keys = kJob;
        // Entries from withValue3 on keep value 3 at zero and are not counted.
        for (int i = 0; i < c.withValue3; ++i) r.entries[i].v3 = 1;
        r.entries[0].v5 = c.entry0Value5;
        WriteCombined(Combined(0, 0, {r}));
        ModelParm p("c.tbl", kJob);
        DataBaseStruct0 out;
        ASSERT_EQ(GetQXDataBase(p.get(), &out), 0) << c.what;
        EXPECT_EQ(out.activeEntryCount, c.expected) << c.what;
    }
}

TEST(CombinedQuery, SearchTakesTheFirstMatchingRecord) {
    KeySettings other = kJob;
    other.printQuality = 5;
    CombinedRecord miss, first, second;
    miss.keys = other;
    miss.paramValueA = 1;
    first.keys = second.keys = kJob;
    first.paramValueA = 2;
    second.paramValueA = 3;
    // The non-matching record comes first and two matching ones follow, so the answer 2 shows both
    // that the search moves on and that it stops at the first match.
    CombinedTable t = Combined(1, 0, {miss, first, second});
    t.stride = 80;  // longer than the record: the extra units are skipped
    WriteCombined(t);
    ModelParm p("c.tbl", kJob);
    DataBaseStruct1 out;
    ASSERT_EQ(GetQXDataBase(p.get(), &out), 0);
    EXPECT_EQ(out.paramValueA, 2);

    // KEY00_01 keeps 8 bits of printHead, so format 0 tells apart what KEY02_01 would not.
    KeySettings head = kJob;
    // 17 + 32 = 49 has the same low five bits as 17, so a five-bit comparison would wrongly match
    // this record.
    head.printHead = 17 + 32;
    CombinedRecord h;
    h.keys = head;
    WriteCombined(Combined(0, 0, {h}));
    EXPECT_EQ(GetQXDataBase(p.get(), &out), -138);
}

TEST(CombinedQuery, FailuresLeaveTheResultUntouched) {
    CombinedRecord r;
    r.keys = kJob;
    KeySettings other = kJob;
    other.setting21 = 1;
    CombinedRecord wrong;
    wrong.keys = other;
    CombinedTable countZero = Combined(0, 0, {r});
    countZero.count = 0;
    CombinedTable format3 = Combined(1, 0, {r});
    // Replaces the header word alone. The record is still packed as format 1, so the refusal comes
    // from the format number.
    format3.formatWord = 3;
    CombinedTable negativeCount = Combined(1, 0, {r});
    negativeCount.count = -1;
    // Tables shorter than their header values: refused without reading past their end.
    CombinedTable countTooBig = Combined(1, 0, {r});
    countTooBig.count = 2;
    CombinedTable strideTooBig = Combined(1, 0, {r});
    strideTooBig.stride = 75;
    // With the records gone the table ends after its 12-byte header, while count 1 and stride 75
    // still promise 300 bytes of record.
    strideTooBig.records.clear();
    strideTooBig.count = 1;
    CombinedTable strideShort = Combined(0, 0, {r, r});
    // 40 units are 160 bytes, but format 0 stores byteFieldC at byte 160, so a record would run
    // over into the next one.
    strideShort.stride = 40;
    CombinedTable hugeCount = Combined(0, 0, {r});
    hugeCount.count = 0x7FFFFFFF;
    // Count and stride both near 2^31: their product in bytes does not fit 64 bits.
    CombinedTable hugeCountAndStride = Combined(0, 0, {r});
    hugeCountAndStride.count = 0x7FFFFFFF;
    Bytes hugeStride = PackCombinedTable(hugeCountAndStride);
    // Bytes 8 to 11 hold the stride, which becomes 0x7FFFFFFF. It is patched after packing because
    // the packer pads records to their stride, which here would take almost 8 GiB. Count times
    // stride times 4 comes close to 2^64, beyond a signed 64-bit number.
    for (int i = 0; i < 4; ++i) hugeStride[8 + i] = i == 3 ? 0x7F : 0xFF;
    struct Case {
        const char *what;
        Bytes table;
        int16_t tableMedia;
    } cases[] = {
        {"no matching key", PackCombinedTable(Combined(0, 0, {wrong})), kJob.mediaType},
        {"record count 0", PackCombinedTable(countZero), kJob.mediaType},
        {"negative record count", PackCombinedTable(negativeCount), kJob.mediaType},
        {"format 3", PackCombinedTable(format3), kJob.mediaType},
        {"table of another media type", PackCombinedTable(Combined(0, 0, {r})), 6},
        {"count beyond the table", PackCombinedTable(countTooBig), kJob.mediaType},
        {"stride beyond the table", PackCombinedTable(strideTooBig), kJob.mediaType},
        {"stride shorter than the record", PackCombinedTable(strideShort), kJob.mediaType},
        {"huge count", PackCombinedTable(hugeCount), kJob.mediaType},
        {"huge count and stride", hugeStride, kJob.mediaType},
        {"table shorter than its header", Bytes{1, 0, 0, 0, 1, 0, 0, 0}, kJob.mediaType},
    };
    for (const Case &c : cases) {
        TableFile tf;
        // One case stores its valid table under the ID for media type 6 while the query asks for
        // 5, so the contents are never the reason for that refusal.
        tf.Add(kDatabaseTag, CombinedTableID(c.tableMedia), c.table);
        WriteModelFile(tf, "c.tbl");
        ModelParm p("c.tbl", kJob);
        Guarded<DataBaseStruct1> out;
        EXPECT_EQ(GetQXDataBase(p.get(), &out.record), -138) << c.what;
        // Looks at the guard area as well as the record, so one changed byte anywhere fails the
        // case.
        EXPECT_TRUE(out.Untouched()) << c.what;
    }
    ModelParm missing("absent.tbl", kJob);
    Guarded<DataBaseStruct1> out;
    EXPECT_EQ(GetQXDataBase(missing.get(), &out.record), -138);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

}  // namespace
