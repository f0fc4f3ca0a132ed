// Database format and struct types of model data files, the three keys, and version texts.
#include <optional>

#include "tests/database/database_fixture.h"

namespace {

using namespace dbtest;

// Checks how the library classifies a model data file, composes search keys and reads the version
// text. The table tests write small files whose tables hold just the leading bytes the calls look
// at, with Raw spelling those bytes out in stored order. The key tests need no file, since keys
// come from the settings alone. The version tests also write damaged files byte by byte. Expected
// answers are fixed numbers, so a changed error code counts as a failure.
Bytes Raw(std::initializer_list<uint8_t> b) {
    return Bytes(b);
}

// The key as the four bytes a record would store.
Bytes KeyBytes(uint32_t key) {
    Bytes b(4);
    // Copies the key as it lies in memory, so the comparison with LittleEndian checks the byte
    // order and not just the number.
    std::memcpy(b.data(), &key, 4);
    return b;
}
Bytes LittleEndian(uint32_t v) {
    return ByteWriter().I32(v).Take();
}

// Table 2000 is looked at first and gives 3 if it can be read. Otherwise the lowest ID from 1000
// to 1999 with at least four readable bytes decides, whatever the list order. Where an ID occurs
// twice its first entry counts: 1002 is skipped because its first entry is missing, and 1003 then
// answers 5 from its first table. The format is the signed low 16 bits, so 0x8005 gives -32763.
TEST(DatabaseFormat, RecognisesOrganisationAndFormat) {
    constexpr std::nullopt_t kMissing = std::nullopt;  // an entry whose record offset is negative
    struct Case {
        const char *what;
        std::vector<std::pair<int32_t, std::optional<Bytes>>> tables;  // tag-8 tables, in list order
        int expected;
    } cases[] = {
        {"format 0 version 3", {{1000, Raw({0x00, 0x03, 0x00, 0x00})}}, 0},
        {"format 1 version 3", {{1000, Raw({0x01, 0x00, 0x03, 0x00})}}, 1},
        {"format 2", {{1005, Raw({0x02, 0x00, 0x00, 0x00})}}, 2},
        {"table 2000 wins over combined tables", {{1000, Raw({1, 0, 0, 0})}, {2000, Raw({1, 0, 0, 0})}}, 3},
        {"lowest readable table decides", {{1003, Raw({0x02, 0, 0, 0})}, {1001, Raw({0x01, 0, 0, 0})}}, 1},
        {"short table skipped", {{1000, Raw({1, 0})}, {1001, Raw({2, 0, 0, 0})}}, 2},
        {"bits 0-15 signed", {{1000, Raw({0x05, 0x80, 0, 0})}}, -32763},
        {"no database table", {{999, Raw({1, 0, 0, 0})}, {2001, Raw({1, 0, 0, 0})}}, -138},
        {"an ID's first entry decides",
         {{1004, Raw({2, 0, 0, 0})}, {1002, kMissing}, {1002, Raw({1, 0, 0, 0})}, {1003, Raw({5, 0, 0, 0})},
          {1003, Raw({1, 0, 0, 0})}},
         5},
        {"empty tables skipped, later IDs tried", {{1001, Raw({})}, {1000, Raw({})}, {1999, Raw({2, 0, 0, 0})}}, 2},
        {"no readable combined table", {{1000, Raw({1})}, {1001, kMissing}}, -138},
        {"a missing table 2000 leaves the combined tables", {{2000, kMissing}, {1000, Raw({1, 0, 0, 0})}}, 1},
        {"an unreadable table 2000 is an error", {{1000, Raw({1, 0, 0, 0})}, {2000, Raw({})}}, -138},
    };
    for (const Case &c : cases) {
        TableFile tf;
        for (const auto &[id, b] : c.tables) {
            // A missing entry and an empty table are different cases. For table 2000, a missing
            // entry falls back to the combined tables, while an empty table makes the call fail
            // with -138.
            if (b)
                tf.Add(kDatabaseTag, id, *b);
            else
                tf.AddMissing(kDatabaseTag, id);
        }
        WriteModelFile(tf, "format.tbl");
        ModelParm p("format.tbl");
        EXPECT_EQ(GetQXDataBaseFormat(p.get()), c.expected) << c.what;
    }
    ModelParm missing("no-such-file.tbl");
    EXPECT_EQ(GetQXDataBaseFormat(missing.get()), -138);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(DatabaseFormat, UnreadableTagListIsAFileError) {
    TableFile tf;
    tf.Add(kDatabaseTag, 1000, Raw({1, 0, 0, 0}));
    // The tag still holds table 1000, but its list count now says 0. The table must not be found
    // by some other way.
    tf.listCounts[kDatabaseTag] = 0;
    WriteModelFile(tf, "badlist.tbl");
    ModelParm p("badlist.tbl");
    EXPECT_EQ(GetQXDataBaseFormat(p.get()), -138);
}

TEST(DatabaseFormat, UnterminatedFileNameIsNotOpened) {
    ModelParm p("x");
    // Overwrites the terminating zero too, which the ModelParm constructor had left in the last
    // byte.
    std::memset(p.get()->dataFileName, 'a', sizeof p.get()->dataFileName);
    EXPECT_EQ(GetQXDataBaseFormat(p.get()), -138);
}

TEST(DatabaseFormat, StructTypeOfFormat) {
    // Formats 1 and 2 share struct type 1. Only the low 16 bits are looked at, so 0x10001 counts
    // as format 1, and -1 is refused like 3.
    const std::pair<int32_t, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, -128}, {-1, -128}, {0x10001, 1}};
    for (const auto &[format, expected] : cases)
        EXPECT_EQ(GetQXDataBaseStructType(format), expected) << format;
}

TEST(DatabaseFormat, SeparatedStructType) {
    // Builds just H0 and H1, with the struct type in bits 16 to 31 of H1. The cast to uint16_t
    // keeps the sign from spreading: -2 becomes 0xFFFE and is stored as 0xFFFE0000.
    auto head = [](int16_t structType) {
        return ByteWriter().I32(1).I32(static_cast<uint32_t>(static_cast<uint16_t>(structType)) << 16).Take();
    };
    TableFile tf;
    tf.Add(kDatabaseTag, 2000, head(0));
    tf.Add(kDatabaseTag, 2001, head(7));
    tf.Add(kDatabaseTag, 2003, head(-2));
    tf.Add(kDatabaseTag, 2004, head(2));
    tf.Add(kDatabaseTag, 2005, Raw({1, 0, 0}));  // shorter than H0 and H1
    WriteModelFile(tf, "sep.tbl");
    ModelParm p("sep.tbl");
    // An ID from 2000 to 2005 whose table is absent (2002) or too short (2005) gives -118, while
    // an ID outside that range gives -128. The ID is cut to 16 bits first, so 0x10000 + 2001 reads
    // table 2001. Struct type 2 of table 2004 is reported as 1, unlike the others, which return
    // the stored number.
    const std::pair<int32_t, int> cases[] = {
        {2000, 0},    {2001, 7},    {2003, -2},   {2004, 1},           {2002, -118},
        {2005, -118}, {2006, -128}, {1999, -128}, {0x10000 + 2001, 7},
    };
    for (const auto &[id, expected] : cases)
        EXPECT_EQ(GetQXDataBaseSeparatedStructType(id, p.get()), expected) << id;

    // 2004 struct types: 0 gives 0, outside the layout table is refused, negative passed on.
    const std::pair<int16_t, int> kinds[] = {{0, 0}, {1, 1}, {3, -128}, {-1, -1}};
    for (const auto &[type, expected] : kinds) {
        TableFile t2;
        t2.Add(kDatabaseTag, 2004, head(type));
        WriteModelFile(t2, "sep2004.tbl");
        ModelParm q("sep2004.tbl");
        EXPECT_EQ(GetQXDataBaseSeparatedStructType(2004, q.get()), expected) << type;
    }
    ModelParm missing("missing.tbl");
    EXPECT_EQ(GetQXDataBaseSeparatedStructType(2000, missing.get()), -138);
    // The same absent file gave -138 for table 2000, so the ID is checked before the file matters.
    EXPECT_EQ(GetQXDataBaseSeparatedStructType(2006, missing.get()), -128);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

// Quality, setting 22 and setting 21 take 5, 9 and 2 bits and fill the low 16 bits of the first
// two keys. KEY00_01 then keeps eight bits of printHead and KEY02_01 five, so 511 becomes 255 and
// 31. An extSetting of 127 adds nothing, though -1 sets its four bits and gives 0x1FFFFFFF.
// KEY02_02 is mediaType widened with its sign, so -1 gives 0xFFFFFFFF.
TEST(DatabaseKeys, ComposeFromSettings) {
    struct Case {
        const char *what;
        KeySettings k;
        uint32_t key00, key0201, key0202;
    } cases[] = {
        {"zero", {}, 0, 0, 0},
        {"quality, 22, 21", {31, 511, 3, 0, 0, 0, 0, 0}, 0xFFFF, 0xFFFF, 0},
        {"printHead 511", {0, 0, 0, 511, 0, 0, 0, 0}, 255u << 16, 31u << 16, 0},
        {"35, 38, ext 5", {0, 0, 0, 0, 3, 2, 5, 0}, 0, 3u << 21 | 2u << 23 | 5u << 25, 0},
        {"ext 127 contributes nothing", {0, 0, 0, 0, 0, 0, 127, 0}, 0, 0, 0},
        {"negative settings contribute low bits",
         {-1, -1, -1, -1, -1, -1, -1, -1},
         0xFFFFFF,
         0x1FFFFFFF,
         0xFFFFFFFF},
        {"media type", {0, 0, 0, 0, 0, 0, 0, 300}, 0, 0, 300},
    };
    for (const Case &c : cases) {
        ModelParm p("unused", c.k);
        EXPECT_EQ(KeyBytes(GetQXDataBaseKEY00_01(p.get())), LittleEndian(c.key00)) << c.what;
        EXPECT_EQ(KeyBytes(GetQXDataBaseKEY02_01(p.get())), LittleEndian(c.key0201)) << c.what;
        EXPECT_EQ(KeyBytes(GetQXDataBaseKEY02_02(p.get())), LittleEndian(c.key0202)) << c.what;
        // The packers compose the same keys.
        EXPECT_EQ(c.key00, ComposeKey00_01(c.k)) << c.what;
        // The query tests find records by keys the packers composed, so they depend on this
        // agreement. The fixed expected values catch a mistake made on both sides, which a query
        // test would miss.
        EXPECT_EQ(c.key0201, ComposeKey02_01(c.k)) << c.what;
        EXPECT_EQ(c.key0202, ComposeKey02_02(c.k)) << c.what;
    }
}

// The caller's buffer takes 32 bytes including the terminating zero, so 31 characters is the
// longest text accepted.
TEST(DatabaseVersion, ReadsTheVersionText) {
    struct Case {
        const char *what;
        std::string text;
        int expected;
    } cases[] = {
        {"empty", "", 0},
        {"short", "1.02", 0},
        {"31 bytes fit", std::string(31, 'v'), 0},
        {"32 bytes refused", std::string(32, 'v'), -128},
    };
    for (const Case &c : cases) {
        TableFile tf;
        tf.versionText = c.text;
        tf.Add(kDatabaseTag, 1000, Raw({1, 0, 0, 0}));
        WriteModelFile(tf, "ver.tbl");
        // The 16 bytes beyond the promised 32 are there to catch a write past the end.
        char buffer[32 + 16];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(GetDataBaseVersion("ver.tbl", TempDir().c_str(), buffer), c.expected) << c.what;
        if (c.expected == 0) {
            EXPECT_EQ(std::string(buffer), c.text) << c.what;
        } else {
            // A refused text must leave the buffer as it was, not cut the text to fit.
            EXPECT_EQ(buffer[0], 0x5A) << c.what;
        }
        for (size_t i = 32; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x5A) << c.what;
    }
}

TEST(DatabaseVersion, RefusesMissingArgumentsAndBrokenBlocks) {
    char buffer[32];
    const std::string dir = TempDir();
    EXPECT_EQ(GetDataBaseVersion(nullptr, dir.c_str(), buffer), -128);
    EXPECT_EQ(GetDataBaseVersion("ver.tbl", nullptr, buffer), -128);
    EXPECT_EQ(GetDataBaseVersion("ver.tbl", dir.c_str(), nullptr), -128);
    EXPECT_EQ(GetDataBaseVersion("none.tbl", dir.c_str(), buffer), -128);

    // Length beyond the end of the file, a negative length, a position past the end.
    struct Case {
        // In the first case a length of 10 is followed by three bytes of text. The third points to
        // 400 in a file of eight bytes, and the last ends in the middle of its second word.
        const char *what;
        Bytes file;
    } cases[] = {
        {"text cut short", ByteWriter().I32(0).I32(4).I32(10).Raw(std::string("abc")).Take()},
        {"negative length", ByteWriter().I32(0).I32(4).I32(-1).Take()},
        {"position past the end", ByteWriter().I32(0).I32(400).Take()},
        {"file of 6 bytes", ByteWriter().I32(0).I16(4).Take()},
    };
    for (const Case &c : cases) {
        // Writes the bytes directly, because BuildTableFile lays out a complete file.
        ASSERT_TRUE(WriteFileAtomically(dir + "/broken.tbl", c.file));
        EXPECT_EQ(GetDataBaseVersion("broken.tbl", dir.c_str(), buffer), -128) << c.what;
    }
}

}  // namespace
