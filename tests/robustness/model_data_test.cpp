// Damaged model data files against the table loaders, the resource search, table switching and the
// printer database queries: every answer is one the calls document, no caller buffer is written
// past its room, and every call frees what it took.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "modelkit/database_tables.h"
#include "modelkit/resource_table.h"
#include "modelkit/table_file.h"
#include "tests/robustness/mutation.h"
#include "vexo/cm3.h"
#include "vexo/qxsptsrc.h"
#include "vexo/qxvs.h"

namespace {

using namespace vexo::modelkit;
using robust::Guarded;
using robust::IsOneOf;
using robust::LiveAllocations;
using robust::Mutant;

// DamagedFile writes under this name and ParmFor hands the same name to the queries, so calls that
// take a folder reach the same bytes as calls that take the open file.
constexpr const char *kModelName = "model.tbl";

// Reads every byte of a block the library handed over, so that a block shorter than its reported
// size shows up under the address sanitizer.
uint32_t Touch(const void *data, int32_t size) {
    // Unsigned arithmetic lets the sum wrap without undefined behaviour. Callers drop the result,
    // since the reads are the point. A size of zero or less reads nothing.
    uint32_t sum = 0;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (int32_t i = 0; i < size; ++i) sum = sum * 31 + p[i];
    return sum;
}

// ---- the well-formed models that get damaged ----

// Resource tables of every kind under tag 12 and two switched tags, with a switch record and a tag map.
TableFile ResourceModel() {
    TableFile tf;
    tf.versionText = "V1.00";
    AddResource(tf, 1000, BlockTable({0, 1, 100, 200, 300, 400, 0, 0}));
    AddResource(tf, 1001, KeyedTable({24}, 2, {{{1}, {5, 6, 0}}, {{kWildcardKey}, {7, 8, 0}}}));
    // A query with 1 in item 24 and 2 in item 3 fits both rows, which gives this kind of table
    // more than one match to deal with.
    AddResource(tf, 1002,
                KeyedTable({24, 3}, 2, {{{1, 2}, {1, 2, 3}}, {{kWildcardKey, kWildcardKey}, {4, 5, 6}}},
                           ResourceType::kAllMatches));
    // Item 3 of the query picks the next table: 0 leads to resource 1234, another value to 1002.
    AddResource(tf, 1003, ChainTable({3}, {{{0}, 1234}, {{kWildcardKey}, 1002}}));
    AddResource(tf, 1234, BlockTable({11, 22, 33}, 2, 2));
    AddResource(
        tf, 1005,
        KeyedTable({}, 1, {{{}, {1, 2, 3, 4, 5}}, {{}, {6, 7, 8, 9, 10}}}, ResourceType::kAllMatches));
    AddResource(tf, 1050, BlockTable({1, 1}, 4));
    // The map starts without rows. The two added below name the tags 112 and 120, under which the
    // switched resources that follow are stored, so map and tables have to change together.
    ResourceTable map = KeyedTable({55, 56}, 4, {});
    map.Add({0, 2}, {112});
    map.Add({0, 3}, {120});
    AddResource(tf, 1051, map);
    // Resource 1100 holds the number of the tag it is stored under, so the value found tells which
    // tag a switched search ended in.
    AddResource(tf, 1100, BlockTable({112}, 4), 112);
    AddResource(tf, 1001, KeyedTable({24}, 2, {{{kWildcardKey}, {9, 9, 9}}}), 112);
    AddResource(tf, 1100, BlockTable({120}, 4), 120);
    return tf;
}

CombinedRecord Record(int16_t printQuality, int32_t a) {
    CombinedRecord r;
    r.keys.printQuality = printQuality;
    r.paramValueA = a;
    r.modeValue = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    r.entries[0] = {1, 2, 3, 4, 5, 6};
    r.entries[1] = {1, 1, 1, 1, 256, 1};
    r.command = {0x1B, 0x28, 0x63, 0x01, 0x00};
    return r;
}

// Combined tables of all three formats (media types 0 to 2) beside a few resource tables.
// Combined tables for media 0 to 2 of the given formats; a file's tables share one struct type.
TableFile CombinedModelOf(std::array<int, 3> formats) {
    TableFile tf;
    tf.versionText = "DB-1";
    for (int16_t media = 0; media < 3; ++media) {
        CombinedTable t;
        t.format = formats[media];
        t.version = 3;
        // paramValueA is 10 + media and 20 + media, so media 1 holds 11 and 21 and no two records
        // of the file share a value. The record with print quality 0 stands second, behind one
        // that differs from it.
        t.records = {Record(5, 10 + media), Record(0, 20 + media)};
        tf.Add(kDatabaseTag, CombinedTableID(media), PackCombinedTable(t));
    }
    AddResource(tf, 1000, BlockTable({0, 1, 0, 0, 0, 0, 0, 0}));
    return tf;
}
TableFile CombinedModel0() { return CombinedModelOf({0, 0, 0}); }
// Formats 1 and 2 can stand in one file. Format 0 belongs to the other result struct and so gets a
// file of its own.
TableFile CombinedModel12() { return CombinedModelOf({1, 2, 1}); }

// The six separated tables, each with a record that matches the all-zero settings.
TableFile SeparatedModel() {
    TableFile tf;
    tf.versionText = "SEP-2";
    std::array<uint8_t, 32> headerBytes{};
    headerBytes[0] = 7;
    Record2000 r2000;
    r2000.s = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    r2000.entries = {{1, 2, 3}, {4, 5, 6}};
    tf.Add(kDatabaseTag, 2000, PackSeparatedTable(MakeTable2000(2, headerBytes, {r2000})));
    Record2001 r2001;
    r2001.command = {1, 2, 3, 4};
    tf.Add(kDatabaseTag, 2001, PackSeparatedTable(MakeTable2001({r2001})));
    Record2002 r2002;
    r2002.s = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    tf.Add(kDatabaseTag, 2002, PackSeparatedTable(MakeTable2002(2002, 1, 77, {r2002})));
    // Tables 2002 and 2005 share a maker and a record, and SeparatedRoom gives both the same
    // struct.
    tf.Add(kDatabaseTag, 2005, PackSeparatedTable(MakeTable2002(2005, 0, 78, {r2002})));
    Record2003 r2003;
    r2003.entries = {{1, 10, 11}, {255, 0, 0}, {2, 3, 4}};
    tf.Add(kDatabaseTag, 2003, PackSeparatedTable(MakeTable2003(3, {r2003})));
    Entry2004 header;
    header.fieldA[0] = 'a';
    header.x = 1;
    Record2004 r2004;
    r2004.entry.fieldB[0] = 'b';
    r2004.entry.block = {1, 2, 3};
    tf.Add(kDatabaseTag, 2004, PackSeparatedTable(MakeTable2004(1, {1, 0, 0, 0}, {header, header}, {r2004})));
    return tf;
}

// ---- the calls made on every damaged file ----

class DamagedFile {
  public:
    // Writes the bytes, then opens them for reading. An ASSERT macro returns from its function and
    // cannot be used in a constructor, so a failure is recorded with EXPECT and the damaged-model
    // test checks get() before it goes on.
    DamagedFile(const std::string &dir, const Bytes &bytes) : dir_(dir) {
        EXPECT_TRUE(WriteFileAtomically(dir + "/" + kModelName, bytes));
        size_ = bytes.size();
        file_ = QXVSOpenFile(dir.c_str(), kModelName, QXVS_MODE_READ);
        EXPECT_NE(file_, nullptr);
    }
    // The open file belongs to this object and is closed when its scope ends, so a pointer from
    // get() must not be used after that. The null test covers a failed open.
    ~DamagedFile() {
        if (file_ != nullptr) QXVSCloseFile(file_);
    }
    FILE *get() const { return file_; }
    size_t size() const { return size_; }

  private:
    std::string dir_;
    size_t size_ = 0;
    FILE *file_ = nullptr;
};

// ResourceModel fills tags 12, 112 and 120. Tag 116 lies between them without a table, and -4 and
// 0x40000000 lie far outside them.
const int32_t kTags[] = {0, 4, 8, 12, 112, 116, 120, 124, -4, 0x40000000};
// 999 is the one ID here that ResourceModel leaves out.
const int16_t kResourceIDs[] = {1000, 1001, 1002, 1003, 1005, 1050, 1051, 1100, 1234, 999};

// Loads tables as a tag list, by file offset, and by tag and ID in three forms: pointer, handle
// and table object. The status of the pointer load is the yardstick for the other two forms.
// Offsets and IDs are taken from the undamaged file, so in a damaged copy they may lead anywhere.
void CheckLoaders(FILE *f, const std::vector<int32_t> &recordOffsets,
                  const std::vector<std::pair<int32_t, int32_t>> &ids) {
    for (int32_t tag : kTags) {
        // Constructed before the first call of the round, so that what the calls take and do not
        // give back is counted.
        LiveAllocations live;
        // 7 is not among the failure codes, so a call that returns null without setting the status
        // fails the check below.
        int32_t status = 7;
        QXVSTagEntry *list = QXVSLoadTagListOfTable(f, tag, &status);
        EXPECT_TRUE(IsOneOf(status, {-1, -108, -128, -138}, list != nullptr)) << "tag list " << tag;
        if (list != nullptr) {
            EXPECT_GT(status, 0);
            // Here the status counts entries of 12 bytes, so 3 entries make a read of 36 bytes.
            // For the table loads below it is already a size in bytes.
            Touch(list, 12 * status);
        }
        // Also called with a null list: the free call has to accept the result of a failed load,
        // and so do the free calls for blocks and handles below.
        QXVSFreeTagList(list);
        EXPECT_EQ(live.Leaked(), 0) << "tag list " << tag;
    }
    for (int32_t offset : recordOffsets) {
        LiveAllocations live;
        int32_t status = 7;
        void *block = QXVSLoadTablePTRByIndex(f, offset, &status);
        EXPECT_TRUE(IsOneOf(status, {-1, -108, -128, -138, -148}, block != nullptr)) << "record " << offset;
        if (block != nullptr) Touch(block, status);
        QXVSFreeTablePTR(block);
        EXPECT_EQ(live.Leaked(), 0) << "record " << offset;
    }
    for (auto [tag, id] : ids) {
        LiveAllocations live;
        int32_t status = 7;
        void *block = QXVSLoadTablePTR(f, tag, id, &status);
        EXPECT_TRUE(IsOneOf(status, {-1, -108, -128, -138, -148}, block != nullptr)) << tag << "/" << id;
        // A block and a positive size go together, so a block returned with status 0 fails here.
        EXPECT_EQ(block != nullptr, status > 0);
        if (block != nullptr) {
            Touch(block, status);
            // The header information of a resource table reads its 48 header bytes.
            Guarded copy(std::max<int32_t>(status, 48), 0);
            // A table of 20 bytes fills the first 20 of the copy's 48, and the header call reads
            // the copy's own filler for the other 28, not memory past the block.
            std::memcpy(copy.get(), block, static_cast<size_t>(status));
            CM3HeaderInfo info;
            EXPECT_EQ(GetCM3HeaderInfo(&info, copy.get()), copy.get<uint8_t>() + 48);
        }
        QXVSFreeTablePTR(block);
        int32_t handleStatus = 7;
        void *handle = QXVSLoadTableHNDL(f, tag, id, &handleStatus);
        // Failure codes have to agree as well, not just sizes.
        EXPECT_EQ(handleStatus, status) << tag << "/" << id;
        if (handle != nullptr) Touch(QXVSLockHNDL(handle), handleStatus);
        QXVSFreeTableHNDL(&handle);
        void *table = QXVSLoadTable(f, tag, id);
        // This load reports no status of its own, so its success is judged by that of the pointer
        // load.
        EXPECT_EQ(table != nullptr, status > 0);
        if (table != nullptr) {
            const void *bytes = QXVSLockTable(table);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(QXVSGetSizeOfTable(table), status);
            Touch(bytes, status);
            QXVSUnlockTable(table);
            QXVSFreeTable(table);
        }
        EXPECT_EQ(live.Leaked(), 0) << tag << "/" << id;
    }
}

// Tests the search in three layers: with the tag given, then the switch flag and the tag lookup on
// their own, then the search that takes its tag from host settings. The file stays open for the
// caller, and fileSize sets the room of the result buffers.
void CheckResourceSearch(FILE *f, size_t fileSize) {
    int16_t query[QX_QUERY_ITEMS] = {};
    // With 1 in item 24 and 2 in item 3 the query meets the exact rows of 1001 and 1002 and the
    // wildcard row of 1003. The other items stay 0.
    query[24] = 1;
    query[3] = 2;
    // No table yields more than it holds, and no table is larger than the file.
    const size_t room = fileSize;
    for (int32_t tag : {12, 112, 120, 116}) {
        for (int16_t id : kResourceIDs) {
            LiveAllocations live;
            Guarded dest(room);
            // -7 stands for "not written". A found answer may leave the count alone, so the check
            // below accepts -7 beside zero and above, and rejects other negative counts.
            int16_t count = -7, variant = -7;
            // Tag 12 goes through the unswitched wrapper, the others through the tagged search.
            const int r = tag == 12
                              ? SearchCM3ResourceData(query, f, id, &count, &variant, dest.get())
                              : SearchCM3ResourceDataTwo(query, f, id, tag, &count, &variant, dest.get());
            EXPECT_TRUE(IsOneOf(r, {CM3_FOUND, CM3_NOT_FOUND})) << "resource " << id << " tag " << tag;
            EXPECT_TRUE(dest.GuardIntact()) << "resource " << id << " tag " << tag;
            if (r == CM3_FOUND) {
                EXPECT_TRUE(count == -7 || count >= 0) << "count " << count;
            }
            EXPECT_EQ(live.Leaked(), 0) << "resource " << id << " tag " << tag;
        }
    }
    {
        LiveAllocations live;
        // The call has room for two words. The third holds a pattern that would show a write past
        // them.
        int32_t sw[3] = {5, 5, 0x5A5A};
        EXPECT_EQ(GetTableSwitchFlag(f, sw), 0);
        EXPECT_EQ(sw[2], 0x5A5A);
        EXPECT_EQ(live.Leaked(), 0);
    }
    // The second number takes the map's keys 2 and 3, then zero, negative and extreme values.
    // 0x10000 would turn into 0 if it were cut to 16 bits.
    const int32_t requests[][2] = {{0, 0},  {1, 0},         {1, 2},       {1, 3},
                                   {1, -1}, {1, INT32_MAX}, {1, 0x10000}, {-5, 9}};
    for (const auto &request : requests) {
        LiveAllocations live;
        const int32_t tag = GetTagID(request, f);
        // A damaged map can name an arbitrary tag, so a non-negative number passes whatever its
        // value. -1 is the sole negative answer allowed.
        EXPECT_TRUE(tag >= 0 || tag == -1) << "tag request " << request[0] << "," << request[1];
        EXPECT_EQ(live.Leaked(), 0);
    }
    // Without a request the answer is tag 12, and damage to the file must not change that.
    EXPECT_EQ(GetTagID(nullptr, f), 12);
    HostParm hosts[4] = {};
    hosts[0].hostCode = -1;
    hosts[1].hostCode = -1;
    hosts[1].tableSetNumber = 2;
    hosts[2].hostCode = -1;
    hosts[2].tableSetNumber = 3;
    hosts[3].hostCode = 0;
    const HostParm *hostChoices[] = {nullptr, &hosts[0], &hosts[1], &hosts[2], &hosts[3]};
    for (const HostParm *host : hostChoices) {
        // Both IDs exist under two tags, 1001 under 12 and 112 and 1100 under 112 and 120, so the
        // tag chosen decides which table is read.
        for (int16_t id : {int16_t{1001}, int16_t{1100}}) {
            LiveAllocations live;
            Guarded dest(room);
            int16_t count = 0, variant = 0;
            const int r = SearchCM3ResourceDataSW(host, query, f, id, &count, &variant, dest.get());
            EXPECT_TRUE(IsOneOf(r, {CM3_FOUND, CM3_NOT_FOUND})) << "switched " << id;
            EXPECT_TRUE(dest.GuardIntact()) << "switched " << id;
            EXPECT_EQ(live.Leaked(), 0) << "switched " << id;
        }
    }
}

QxParm ParmFor(const std::string &dir, int16_t mediaType) {
    QxParm p{};
    // The struct starts out zeroed, so the last byte, which strncpy leaves alone, ends the name.
    // Settings not assigned here stay zero as well.
    std::strncpy(p.dataFileName, kModelName, sizeof p.dataFileName - 1);
    p.dataDir = dir.c_str();
    p.mediaType = mediaType;
    return p;
}

// Gives the room a result of this table needs. 0 marks an ID without a table, for which
// CheckDatabase demands that nothing be written, so a new table needs its case here first.
size_t SeparatedRoom(int32_t id) {
    switch (id) {
        case 2000:
            return sizeof(SeparatedStruct2000);
        case 2001:
            return sizeof(SeparatedStruct2001);
        case 2002:
        case 2005:
            return sizeof(SeparatedStruct2002);
        case 2003:
            return sizeof(SeparatedStruct2003);
        case 2004:
            return sizeof(SeparatedStruct2004);
        default:
            return 0;
    }
}

// The queries find the file by folder and name, so the damaged copy has to be in place before this
// runs.
void CheckDatabase(const std::string &dir) {
    const int16_t mediaTypes[] = {0, 1, 2, -1000};
    for (int16_t media : mediaTypes) {
        const QxParm parm = ParmFor(dir, media);
        LiveAllocations live;
        const int format = GetQXDataBaseFormat(&parm);
        // Formats and failure codes come back in one int, and damage can put other 16-bit numbers
        // in the format, so the check is on the range alone.
        EXPECT_TRUE(format >= -32768 && format <= 32767) << "format " << format;
        // The caller cannot know the struct type of the media type's table, so it passes room for either.
        Guarded result(std::max(sizeof(DataBaseStruct0), sizeof(DataBaseStruct1)));
        const int r = GetQXDataBase(&parm, result.get());
        EXPECT_TRUE(IsOneOf(r, {0, QXDB_FILE_ERROR})) << "media " << media;
        EXPECT_TRUE(result.GuardIntact()) << "media " << media;
        // This is stricter than for the separated queries below, where a failed query for a known
        // table is checked for staying within its room but not for leaving it untouched.
        if (r != 0) {
            EXPECT_TRUE(result.Untouched()) << "a failed query wrote its result, media " << media;
        }
        EXPECT_EQ(live.Leaked(), 0) << "media " << media;
    }
    const QxParm parm = ParmFor(dir, 0);
    // The range takes in the six table IDs and one neighbour on either side.
    for (int32_t id = 1999; id <= 2006; ++id) {
        LiveAllocations live;
        const int type = GetQXDataBaseSeparatedStructType(id, &parm);
        // A stored struct type is any signed 16-bit number, so the failure codes share its range.
        EXPECT_TRUE(type >= -32768 && type <= 32767) << "struct type of " << id << ": " << type;
        // IDs outside the six tables bring QXDB_BAD_ARGUMENT from this call, while the query below
        // may answer them with 0 or QXDB_FILE_ERROR.
        if (id < 2000 || id > 2005) {
            EXPECT_EQ(type, QXDB_BAD_ARGUMENT);
        }
        // For 1999 the room is 0, and max(0, 1) allots one byte so that Untouched has something to
        // compare.
        Guarded result(std::max<size_t>(SeparatedRoom(id), 1));
        const int r = GetQXDataBaseSeparated(id, &parm, result.get());
        EXPECT_TRUE(IsOneOf(r, {0, QXDB_FILE_ERROR})) << "separated " << id;
        EXPECT_TRUE(result.GuardIntact()) << "separated " << id;
        if (SeparatedRoom(id) == 0) {
            EXPECT_TRUE(result.Untouched()) << "separated " << id;
        }
        EXPECT_EQ(live.Leaked(), 0) << "separated " << id;
    }
    {
        LiveAllocations live;
        Guarded text(32);
        const int r = GetDataBaseVersion(kModelName, dir.c_str(), text.get<char>());
        EXPECT_TRUE(IsOneOf(r, {0, -128})) << "version";
        EXPECT_TRUE(text.GuardIntact()) << "version";
        // The guard alone would not notice a text that fills its 32 bytes to the end without a
        // NUL.
        if (r == 0) {
            EXPECT_TRUE(std::memchr(text.get(), 0, 32) != nullptr) << "version text not terminated";
        }
        EXPECT_EQ(live.Leaked(), 0) << "version";
    }
}

// ---- the suites ----

// The damage starts from files that the searches and queries answer in full.
TEST(UndamagedModelData, IsAnsweredInFull) {
    const std::string dir = robust::ScratchFolder("intact");
    {
        DamagedFile f(dir, BuildTableFile(ResourceModel()));
        int16_t query[QX_QUERY_ITEMS] = {};
        int16_t count = 0, variant = 0, out[8] = {};
        // Item 3 is 0, so the chain in 1003 leads to 1234. Its variant is 2 and its values are 11,
        // 22 and 33, which puts 33 in out[2].
        EXPECT_EQ(SearchCM3ResourceDataTwo(query, f.get(), 1003, 12, &count, &variant, out), CM3_FOUND);
        EXPECT_EQ(variant, 2);
        EXPECT_EQ(out[2], 33);
        HostParm host{};
        host.hostCode = -1;
        host.tableSetNumber = 2;
        int32_t tag = 0;
        EXPECT_EQ(SearchCM3ResourceDataSW(&host, query, f.get(), 1100, &count, &variant, &tag), CM3_FOUND);
        EXPECT_EQ(tag, 120);
    }
    for (auto build : {CombinedModel0, CombinedModel12, SeparatedModel}) {
        DamagedFile f(dir, BuildTableFile(build()));
        // Comparing the build function in the loop conditions skips this loop for the separated
        // model and the next one for the combined models.
        for (int16_t media = 0; media < 3 && build != SeparatedModel; ++media) {
            const QxParm parm = ParmFor(dir, media);
            DataBaseStruct1 result;
            EXPECT_EQ(GetQXDataBase(&parm, &result), 0) << "media " << media;
        }
        for (int32_t id = 2000; id <= 2005 && build == SeparatedModel; ++id) {
            const QxParm parm = ParmFor(dir, 0);
            Guarded result(SeparatedRoom(id));
            EXPECT_EQ(GetQXDataBaseSeparated(id, &parm, result.get()), 0) << "table " << id;
        }
    }
}

// A host that passes the record of the struct type the file's format calls for must never get a
// larger record written into it, even when a damaged file holds tables of two formats: a media
// table whose format calls for the other struct is refused.
TEST(DamagedDatabase, MediaTableOfAnotherFormatStaysInTheRecord) {
    const std::string dir = robust::ScratchFolder("mixed-formats");
    TableFile tf;
    // The format number doubles as the media type: media 0 gets a table of format 0 and media 1
    // one of format 1.
    for (int format : {0, 1}) {
        CombinedTable t;
        t.format = format;
        t.records = {Record(0, 1)};
        tf.Add(kDatabaseTag, CombinedTableID(static_cast<int16_t>(format)), PackCombinedTable(t));
    }
    ASSERT_TRUE(WriteFileAtomically(dir + "/" + kModelName, BuildTableFile(tf)));
    const QxParm parm = ParmFor(dir, 1);
    // These are a host's own steps: ask for the format, turn it into a struct type, size the
    // record by it. The query is for media 1, yet the struct type comes out as 0, so the buffer
    // has room for DataBaseStruct0 alone and the table of format 1 must be refused.
    const int structType = GetQXDataBaseStructType(GetQXDataBaseFormat(&parm));
    ASSERT_EQ(structType, 0);
    Guarded result(sizeof(DataBaseStruct0));
    EXPECT_EQ(GetQXDataBase(&parm, result.get()), QXDB_FILE_ERROR);
    EXPECT_TRUE(result.GuardIntact());
}

// Record counts and strides whose product does not fit 64 bits must be refused like any other
// table too short for its records.
TEST(DamagedDatabase, RecordCountsAndStridesFarBeyondTheTable) {
    const std::string dir = robust::ScratchFolder("huge-counts");
    struct Case {
        int32_t count, stride;
    } cases[] = {{INT32_MAX, INT32_MAX}, {0x40000000, 0x40000001}, {2, INT32_MAX}, {INT32_MAX, 70}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " stride " << c.stride);
        TableFile tf;
        CombinedTable combined;
        combined.format = 1;
        combined.records = {Record(0, 1)};
        // Count and stride follow the format word of a combined table and the header data of a
        // separated one.
        Bytes combinedBytes = PackCombinedTable(combined);
        // Each pair is a byte offset and a width: the count lies at byte 4 and the stride at byte
        // 8, behind the 4-byte format word.
        robust::WriteLE(combinedBytes, {4, 4}, c.count);
        robust::WriteLE(combinedBytes, {8, 4}, c.stride);
        tf.Add(kDatabaseTag, 1000, combinedBytes);
        Record2001 r2001;
        Bytes separatedBytes = PackSeparatedTable(MakeTable2001({r2001}));
        // The table opens with the number of its 4-byte header words, and the section starts
        // behind them. With 2 words that is 4 + 4 * 2 = 12, so the count lies at 12 and the stride
        // at 16.
        const size_t section = 4 + 4 * static_cast<size_t>(robust::ReadLE32(separatedBytes, 0));
        robust::WriteLE(separatedBytes, {section, 4}, c.count);
        robust::WriteLE(separatedBytes, {section + 4, 4}, c.stride);
        tf.Add(kDatabaseTag, 2001, separatedBytes);
        ASSERT_TRUE(WriteFileAtomically(dir + "/" + kModelName, BuildTableFile(tf)));
        const QxParm parm = ParmFor(dir, 0);
        Guarded result(sizeof(DataBaseStruct1));
        EXPECT_EQ(GetQXDataBase(&parm, result.get()), QXDB_FILE_ERROR);
        EXPECT_TRUE(result.Untouched());
        Guarded separatedResult(sizeof(SeparatedStruct2001));
        EXPECT_EQ(GetQXDataBaseSeparated(2001, &parm, separatedResult.get()), QXDB_FILE_ERROR);
        EXPECT_TRUE(separatedResult.GuardIntact());
    }
}

struct Model {
    // Becomes part of the folder name and is the test's name, so it has to be unique and made of
    // letters, digits or underscores.
    const char *name;
    TableFile (*build)();
    uint64_t seed;
    bool resources;  // run the resource searches
    bool database;   // run the database queries
};

class DamagedModel : public ::testing::TestWithParam<Model> {};

// Every damaged copy of each model goes through every loader, search and query.
TEST_P(DamagedModel, AnswersOnlyDocumentedCodesWithinRoom) {
    const Model &model = GetParam();
    const std::string dir = robust::ScratchFolder(std::string("damaged-") + model.name);
    const TableFile tf = model.build();
    const Bytes base = BuildTableFile(tf);
    const std::vector<int32_t> tags = FindTags(base);
    // These offsets lie at or beyond the edges of the file. The 4-byte fields added below make
    // loads start at places inside it as well.
    std::vector<int32_t> recordOffsets{-1, 0, 4, INT32_MAX, static_cast<int32_t>(base.size())};
    // Two tables that the undamaged models do not hold, so that a search without a match is tried
    // too.
    std::vector<std::pair<int32_t, int32_t>> ids{{12, 999}, {8, 1999}};
    for (const TableEntry &e : tf.entries) ids.push_back({e.tag, e.tableID});
    for (const robust::Field &f : robust::TableFileFields(base, tags))
        if (f.width == 4 && f.offset > 8) recordOffsets.push_back(static_cast<int32_t>(f.offset));
    std::sort(recordOffsets.begin(), recordOffsets.end());
    // std::unique removes equal neighbours only, so the sort has to come first.
    recordOffsets.erase(std::unique(recordOffsets.begin(), recordOffsets.end()), recordOffsets.end());
    // After the sort -1, 0 and 4 stand in front and survive the cut, which bounds the loads made
    // on each mutant.
    if (recordOffsets.size() > 24) recordOffsets.resize(24);

    const std::vector<Mutant> mutants =
        robust::Mutants(base, robust::TableFileFields(base, tags), model.seed, 120, 50);
    for (const Mutant &m : mutants) {
        SCOPED_TRACE(m.what);
        {
            // The inner braces close the file before the database queries open it by name and
            // before the next copy replaces it.
            DamagedFile f(dir, m.bytes);
            // Damaged contents must not keep the file from opening, and the checks cannot run
            // without it.
            ASSERT_NE(f.get(), nullptr);
            CheckLoaders(f.get(), recordOffsets, ids);
            if (model.resources) CheckResourceSearch(f.get(), f.size());
        }
        if (model.database) CheckDatabase(dir);
        if (HasFailure()) break;  // one damaged file is enough to show a fault
    }
}

// The two flags send the first model through the resource searches and the other three through the
// database queries. The loaders run on all four.
INSTANTIATE_TEST_SUITE_P(Models, DamagedModel,
                         ::testing::Values(Model{"resources", ResourceModel, 11, true, false},
                                           Model{"combined0", CombinedModel0, 12, false, true},
                                           Model{"combined12", CombinedModel12, 14, false, true},
                                           Model{"separated", SeparatedModel, 13, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
