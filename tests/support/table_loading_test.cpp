// Loading tables by tag and ID from files made by the table-file writer, including broken files,
// allocation failures on every loader path, and the table handle's states.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modelkit/table_file.h"
#include "support/alloc_hook.h"
#include "test_files.h"
#include "vexo/qxvs.h"

namespace {

using vexo::modelkit::Bytes;
using vexo::modelkit::TableEntry;
using vexo::modelkit::TableFile;
using vexo::testing::FailAllocationsAfter;
using OpenTable = vexo::testing::OpenedFile;

constexpr int32_t kNoStatus = 12345;

Bytes Contents(const void *p, int32_t length) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + length);
}

// The file of the loaders' main example: tag 8 with tables 1000 and 1001, tag 12 with one table.
TableFile ExampleFile() {
    TableFile tf;
    tf.Add(8, 1000, {1, 2, 3, 4});
    tf.Add(8, 1001, {5, 6});
    tf.Add(12, 1000, {7, 8, 9});
    return tf;
}

TEST(TableLoading, LoadsByTagAndId) {
    TableFile tf;
    tf.Add(8, 1000, {1, 2, 3, 4});
    tf.Add(8, 1001, {9});
    OpenTable f(tf);
    int32_t status = 0;
    uint8_t *block = static_cast<uint8_t *>(QXVSLoadTablePTR(f.get(), 8, 1000, &status));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(Bytes(block, block + 4), (Bytes{1, 2, 3, 4}));
    QXVSFreeTablePTR(block);
    EXPECT_EQ(QXVSLoadTablePTR(f.get(), 8, 1002, &status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(QXVSLoadTablePTR(f.get(), -4, 1000, &status), nullptr);
    EXPECT_EQ(status, -128);
}

TEST(TableLoading, TagListIsInHostOrder) {
    OpenTable f(ExampleFile());
    int32_t status = 0;
    QXVSTagEntry *list = QXVSLoadTagListOfTable(f.get(), 8, &status);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(status, 2);
    EXPECT_EQ(list[0].tag, 8);
    EXPECT_EQ(list[0].tableID, 1000);
    EXPECT_EQ(list[1].tableID, 1001);
    EXPECT_GT(list[1].recordOffset, list[0].recordOffset);
    // The record offset leads to the table: its length, then its contents.
    int32_t length = 0;
    void *block = QXVSLoadTablePTRByIndex(f.get(), list[1].recordOffset, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Contents(block, length), (Bytes{5, 6}));
    QXVSFreeTablePTR(block);
    QXVSFreeTagList(list);
    QXVSFreeTagList(nullptr);
}

TEST(TableLoading, AllThreeLevelsGiveTheSameBytesInFileOrder) {
    TableFile tf = ExampleFile();
    tf.Add(12, 1001, {1, 0, 0, 0});  // the int32 1, as the file stores it
    OpenTable f(tf);
    struct Case {
        int32_t tag, id;
        Bytes contents;
    };
    const Case cases[] = {
        {8, 1000, {1, 2, 3, 4}}, {8, 1001, {5, 6}}, {12, 1000, {7, 8, 9}}, {12, 1001, {1, 0, 0, 0}}};
    for (const Case &c : cases) {
        const int32_t n = static_cast<int32_t>(c.contents.size());
        int32_t status = 0;
        void *block = QXVSLoadTablePTR(f.get(), c.tag, c.id, &status);
        ASSERT_NE(block, nullptr) << c.id;
        EXPECT_EQ(status, n);
        EXPECT_EQ(Contents(block, n), c.contents);
        QXVSFreeTablePTR(block);

        status = 0;
        void *data = QXVSLoadTableHNDL(f.get(), c.tag, c.id, &status);
        ASSERT_NE(data, nullptr) << c.id;
        EXPECT_EQ(status, n);
        EXPECT_EQ(Contents(QXVSLockHNDL(data), n), c.contents);
        QXVSFreeTableHNDL(&data);
        EXPECT_EQ(data, nullptr);

        void *table = QXVSLoadTable(f.get(), c.tag, c.id);
        ASSERT_NE(table, nullptr) << c.id;
        EXPECT_EQ(QXVSGetSizeOfTable(table), n);
        EXPECT_EQ(Contents(QXVSLockTable(table), n), c.contents);
        QXVSUnlockTable(table);
        QXVSFreeTable(table);
    }
    QXVSFreeTablePTR(nullptr);
    QXVSFreeTableHNDL(nullptr);
    void *none = nullptr;
    QXVSFreeTableHNDL(&none);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(TableLoading, TheFirstMatchingEntryDecides) {
    TableFile tf;
    tf.Add(8, 1000, {1});
    tf.Add(8, 1000, {2});
    tf.AddMissing(8, 1001);
    tf.Add(8, 1001, {3});
    OpenTable f(tf);
    int32_t status = 0;
    void *block = QXVSLoadTablePTR(f.get(), 8, 1000, &status);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Contents(block, status), Bytes{1});
    QXVSFreeTablePTR(block);
    // A negative record offset marks the table missing, even with a later entry for it.
    EXPECT_EQ(QXVSLoadTablePTR(f.get(), 8, 1001, &status), nullptr);
    EXPECT_EQ(status, -1);
}

// Every way a lookup can fail, through the block, data handle and table handle levels; no level
// leaves anything allocated.
TEST(TableLoading, RefusalsAndBrokenFiles) {
    struct Case {
        const char *what;
        std::function<void(TableFile &)> breakFile;
        int32_t tag, id;
        int32_t status;
    };
    const Case cases[] = {
        {"unknown ID", nullptr, 8, 1002, -1},
        {"ID known only under another tag", nullptr, 12, 1001, -1},
        {"negative record offset", [](TableFile &t) { t.entries[1].recordOffset = -1; }, 8, 1001, -1},
        {"record length 0", [](TableFile &t) { t.entries[0].length = 0; }, 8, 1000, -148},
        {"negative record length", [](TableFile &t) { t.entries[0].length = -5; }, 8, 1000, -148},
        {"record length past the end", [](TableFile &t) { t.entries[2].length = 4; }, 12, 1000, -138},
        {"huge record length", [](TableFile &t) { t.entries[0].length = INT32_MAX; }, 8, 1000, -138},
        {"record offset past the end", [](TableFile &t) { t.entries[0].recordOffset = 100000; }, 8, 1000,
         -138},
        {"list count of 0", [](TableFile &t) { t.listCounts[8] = 0; }, 8, 1000, -108},
        {"negative list count", [](TableFile &t) { t.listCounts[8] = -1; }, 8, 1000, -108},
        {"list position past the end", [](TableFile &t) { t.listPositions[8] = 100000; }, 8, 1000, -138},
        {"negative list position", [](TableFile &t) { t.listPositions[8] = -8; }, 8, 1000, -138},
        {"tag slot past the end", nullptr, 4096, 1000, -138},
        {"negative tag", nullptr, -4, 1000, -128},
        {"negative ID", nullptr, 8, -1, -128},
    };
    for (const Case &c : cases) {
        TableFile tf = ExampleFile();
        if (c.breakFile) c.breakFile(tf);
        OpenTable f(tf);
        ASSERT_NE(f.get(), nullptr) << c.what;
        int32_t status = kNoStatus;
        void *block = QXVSLoadTablePTR(f.get(), c.tag, c.id, &status);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(block, nullptr) << c.what;
        status = kNoStatus;
        EXPECT_EQ(QXVSLoadTableHNDL(f.get(), c.tag, c.id, &status), nullptr) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(QXVSLoadTable(f.get(), c.tag, c.id), nullptr) << c.what;
        // The status address may be null.
        EXPECT_EQ(QXVSLoadTablePTR(f.get(), c.tag, c.id, nullptr), nullptr) << c.what;
        EXPECT_EQ(QXVSLoadTableHNDL(f.get(), c.tag, c.id, nullptr), nullptr) << c.what;
        EXPECT_EQ(VexoTestLiveAllocations(), 0) << c.what;
    }
}

// A file many times stdio's buffer, with lists longer than the loader reads at once: tables are
// loaded back and forth across the buffer's edges, some after a byte was pushed back with ungetc
// (which the next load must discard), and each gives its own bytes. The last tag's list is cut
// short by the end of the file after the entry asked for, and is refused as a whole.
TEST(TableLoading, LoadsAcrossTheBufferAndLongLists) {
    auto build = [](size_t firstSize) {
        TableFile tf;
        for (int32_t id = 0; id < 150; ++id) {
            Bytes contents(id == 0 ? firstSize : static_cast<size_t>(1 + (id * 37) % 400));
            for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(id + i);
            tf.Add(id % 2 == 0 ? 8 : 12, 1000 + id, contents);
        }
        return tf;
    };
    // Every load starts at the file's head, so stdio's buffer then holds its first 4096 bytes: the
    // first table is sized so that the next one's length field straddles their end.
    const Bytes probe = vexo::modelkit::BuildTableFile(build(1));
    vexo::modelkit::ByteReader list8(probe, static_cast<size_t>(vexo::modelkit::ByteReader(probe, 8).I32()) + 4);
    list8.I32();
    ASSERT_EQ(list8.I32(), 1000);
    const int32_t firstRecord = list8.I32();
    ASSERT_LT(firstRecord, 4000);
    const TableFile tf = build(static_cast<size_t>(4094 - 4 - firstRecord));
    OpenTable f(tf);
    ASSERT_NE(f.get(), nullptr);
    std::vector<int32_t> order;
    for (int32_t id = 149; id >= 0; id -= 3) order.push_back(id);
    for (int32_t id = 0; id < 150; ++id) order.push_back(id);
    int n = 0;
    for (int32_t id : order) {
        SCOPED_TRACE(id);
        const TableEntry *e = tf.Find(id % 2 == 0 ? 8 : 12, 1000 + id);
        int32_t status = 0;
        void *block = QXVSLoadTablePTR(f.get(), e->tag, e->tableID, &status);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(status, static_cast<int32_t>(e->contents.size()));
        EXPECT_EQ(Contents(block, status), e->contents);
        QXVSFreeTablePTR(block);
        if (++n % 5 == 0) {
            ASSERT_EQ(ungetc('x', f.get()), 'x');
        }
    }

    Bytes cut = vexo::modelkit::BuildTableFile(tf);
    const int32_t list12 = vexo::modelkit::ByteReader(cut, 12).I32();
    cut.resize(static_cast<size_t>(list12) + 4 + 12 * 40);  // 40 of its 75 entries
    OpenTable g(cut, "cut.tbl");
    int32_t status = kNoStatus;
    EXPECT_EQ(QXVSLoadTablePTR(g.get(), 12, 1001, &status), nullptr);
    EXPECT_EQ(status, -138);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(TableLoading, NullFileIsABadArgument) {
    int32_t status = kNoStatus;
    EXPECT_EQ(QXVSLoadTagListOfTable(nullptr, 8, &status), nullptr);
    EXPECT_EQ(status, -128);
    EXPECT_EQ(QXVSLoadTablePTRByIndex(nullptr, 8, &status), nullptr);
    EXPECT_EQ(status, -128);
    EXPECT_EQ(QXVSLoadTablePTR(nullptr, 8, 1000, &status), nullptr);
    EXPECT_EQ(status, -128);
    EXPECT_EQ(QXVSLoadTableHNDL(nullptr, 8, 1000, &status), nullptr);
    EXPECT_EQ(status, -128);
    EXPECT_EQ(QXVSLoadTable(nullptr, 8, 1000), nullptr);
}

TEST(TableLoading, LoadByRecordOffset) {
    OpenTable f(ExampleFile());
    struct Case {
        int32_t offset;
        int32_t status;
    };
    // Offset 0 holds 0 in the writer's files: a record of length 0.
    const Case cases[] = {{-1, -128}, {0, -148}, {1 << 20, -138}};
    for (const Case &c : cases) {
        int32_t status = kNoStatus;
        EXPECT_EQ(QXVSLoadTablePTRByIndex(f.get(), c.offset, &status), nullptr) << c.offset;
        EXPECT_EQ(status, c.status) << c.offset;
        EXPECT_EQ(QXVSLoadTablePTRByIndex(f.get(), c.offset, nullptr), nullptr);
    }
}

// A count read from the file is checked before anything is made for it: 12 bytes an entry must be
// allocatable without wrapping and must be in the file, and the status never claims more entries
// than were read.
TEST(TableLoading, HugeListCountFailsWithoutWrapping) {
    struct Case {
        int32_t count;
        int32_t status;
    };
    const Case cases[] = {
        {0x15555556, -108},                   // 12 x count wraps a 32-bit product to 8
        {0x2AAAAAAB, -108},                   // wraps to 4
        {0x0AAAAAAB, -108},                   // 12 x count just above the largest block
        {INT32_MAX, -108},  {1000000, -138},  // 12 MB: allocatable, but not in the file
        {4, -138},                            // two entries more than the file's list and records hold
    };
    for (const Case &c : cases) {
        TableFile tf;
        tf.Add(8, 1000, {1, 2, 3, 4});
        tf.Add(8, 1001, {5});
        tf.listCounts[8] = c.count;
        OpenTable f(tf);
        int32_t status = 0;
        EXPECT_EQ(QXVSLoadTagListOfTable(f.get(), 8, &status), nullptr) << c.count;
        EXPECT_EQ(status, c.status) << c.count;
        EXPECT_EQ(QXVSLoadTablePTR(f.get(), 8, 1000, &status), nullptr) << c.count;
        EXPECT_EQ(status, c.status) << c.count;
        EXPECT_EQ(VexoTestLiveAllocations(), 0) << c.count;
    }
}

TEST(TableLoading, ListCutShortByTheEndOfTheFile) {
    TableFile tf;
    tf.emptyTags.push_back(8);
    const Bytes whole = vexo::modelkit::BuildTableFile(tf);  // the empty list ends the file
    vexo::modelkit::ByteWriter w;
    w.Raw(whole).I32(8).I32(1000).I32(0).I32(8).I32(1001);  // one entry and two fields of another
    w.PatchI32(whole.size() - 4, 2);
    OpenTable f(w.Get());
    int32_t status = 0;
    EXPECT_EQ(QXVSLoadTagListOfTable(f.get(), 8, &status), nullptr);
    EXPECT_EQ(status, -138);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

// A tag whose slot leads to another tag's list has no list of its own: its tables are not found.
TEST(TableLoading, TagWithoutAListOfItsOwn) {
    TableFile tf = ExampleFile();
    tf.listPositions[16] = 0;
    const Bytes first = vexo::modelkit::BuildTableFile(tf);
    tf.listPositions[16] = vexo::modelkit::ByteReader(first, 8).I32();  // where tag 8's list is
    OpenTable f(tf);
    int32_t status = kNoStatus;
    EXPECT_EQ(QXVSLoadTablePTR(f.get(), 16, 1000, &status), nullptr);
    EXPECT_EQ(status, -1);
    QXVSTagEntry *list = QXVSLoadTagListOfTable(f.get(), 16, &status);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0].tag, 8);
    QXVSFreeTagList(list);
}

// Each loader makes its allocations in turn; failing any one of them fails the load with -108
// and gives back what was made before it.
TEST(TableLoading, AllocationFailureOnEveryPathLeavesNothing) {
    OpenTable f(ExampleFile());
    int32_t count = 0;
    QXVSTagEntry *list = QXVSLoadTagListOfTable(f.get(), 8, &count);
    ASSERT_NE(list, nullptr);
    const int32_t recordOffset = list[1].recordOffset;
    QXVSFreeTagList(list);
    struct Loader {
        const char *name;
        std::function<void *(int32_t *)> load;
        std::function<void(void *)> free;
        bool hasStatus;
    };
    const Loader loaders[] = {
        {"tag list", [&](int32_t *s) { return static_cast<void *>(QXVSLoadTagListOfTable(f.get(), 8, s)); },
         [](void *p) { QXVSFreeTagList(static_cast<QXVSTagEntry *>(p)); }, true},
        {"record", [&](int32_t *s) { return QXVSLoadTablePTRByIndex(f.get(), recordOffset, s); },
         QXVSFreeTablePTR, true},
        {"block", [&](int32_t *s) { return QXVSLoadTablePTR(f.get(), 8, 1001, s); }, QXVSFreeTablePTR, true},
        {"data handle", [&](int32_t *s) { return QXVSLoadTableHNDL(f.get(), 8, 1001, s); },
         [](void *p) { QXVSFreeTableHNDL(&p); }, true},
        {"table handle", [&](int32_t *) { return QXVSLoadTable(f.get(), 8, 1001); }, QXVSFreeTable, false},
    };
    for (const Loader &l : loaders) {
        bool loaded = false;
        for (int32_t allowed = 0; allowed < 8 && !loaded; ++allowed) {
            int32_t status = kNoStatus;
            void *result;
            {
                FailAllocationsAfter fail(allowed);
                result = l.load(&status);
            }
            if (result != nullptr) {
                loaded = true;
                EXPECT_GT(allowed, 0) << l.name;
                l.free(result);
            } else if (l.hasStatus) {
                EXPECT_EQ(status, -108) << l.name << " failing after " << allowed;
            }
            EXPECT_EQ(VexoTestLiveAllocations(), 0) << l.name << " failing after " << allowed;
        }
        EXPECT_TRUE(loaded) << l.name;
    }
}

QXVSTableRecord *Record(void *table) {
    return static_cast<QXVSTableRecord *>(QXVSLockHNDL(table));
}

TEST(TableHandle, StateMachine) {
    OpenTable f(ExampleFile());
    void *table = QXVSLoadTable(f.get(), 8, 1000);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Record(table)->state, QXVS_TABLE_LOADED);
    EXPECT_EQ(Record(table)->lockedAddress, nullptr);
    EXPECT_EQ(QXVSGetSizeOfTable(table), 4);

    // Unlocking a loaded table does nothing.
    QXVSUnlockTable(table);
    EXPECT_EQ(Record(table)->state, QXVS_TABLE_LOADED);

    uint8_t *bytes = static_cast<uint8_t *>(QXVSLockTable(table));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Record(table)->state, QXVS_TABLE_LOCKED);
    EXPECT_EQ(QXVSGetSizeOfTable(table), 4);
    EXPECT_EQ(QXVSLockTable(table), bytes);  // no lock count

    // A locked table is not freed: it stays readable and can be unlocked and freed afterwards.
    QXVSFreeTable(table);
    EXPECT_EQ(Record(table)->state, QXVS_TABLE_LOCKED);
    EXPECT_EQ(bytes[3], 4);

    QXVSUnlockTable(table);  // one unlock is enough
    EXPECT_EQ(Record(table)->state, QXVS_TABLE_LOADED);
    EXPECT_EQ(Record(table)->lockedAddress, nullptr);
    QXVSFreeTable(table);
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

TEST(TableHandle, HandlesThatAreNotTablesAreRefusedQuietly) {
    EXPECT_EQ(QXVSLockTable(nullptr), nullptr);
    EXPECT_EQ(QXVSGetSizeOfTable(nullptr), -128);
    QXVSUnlockTable(nullptr);
    QXVSFreeTable(nullptr);

    void *data = QXVSNewHNDL(4);
    for (uint32_t state : {0u, 0x12345678u, QXVS_TABLE_LOADED + 1}) {
        void *fake = QXVSNewHNDL(static_cast<int32_t>(sizeof(QXVSTableRecord)));
        *Record(fake) = QXVSTableRecord{4, data, nullptr, state};
        const int32_t live = VexoTestLiveAllocations();
        EXPECT_EQ(QXVSLockTable(fake), nullptr) << state;
        EXPECT_EQ(QXVSGetSizeOfTable(fake), -128) << state;
        QXVSUnlockTable(fake);
        QXVSFreeTable(fake);
        EXPECT_EQ(VexoTestLiveAllocations(), live) << state;
        EXPECT_EQ(Record(fake)->state, state);
        QXVSDisposeHNDL(&fake);
    }
    QXVSDisposeHNDL(&data);
}

TEST(TableHandle, ALockThatGivesNullLeavesTheTableLoaded) {
    void *table = QXVSNewHNDL(static_cast<int32_t>(sizeof(QXVSTableRecord)));
    *Record(table) = QXVSTableRecord{4, nullptr, nullptr, QXVS_TABLE_LOADED};
    EXPECT_EQ(QXVSLockTable(table), nullptr);
    EXPECT_EQ(Record(table)->state, QXVS_TABLE_LOADED);
    EXPECT_EQ(QXVSGetSizeOfTable(table), 4);
    QXVSFreeTable(table);  // disposes of the record (its data handle is null)
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

}  // namespace
