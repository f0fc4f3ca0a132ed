// Loading tables by tag and ID from files made by the table-file writer, including broken files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "modelkit/table_file.h"
#include "support/alloc_hook.h"
#include "vexo/qxvs.h"

namespace {

using vexo::modelkit::Bytes;
using vexo::modelkit::TableFile;

std::string TempDir() {
    const char *d = std::getenv("VEXO_TEST_TMPDIR");
    return d ? d : "/tmp";
}

// Writes a table file and opens it for reading; closes it at the end of the test.
class OpenTable {
public:
    explicit OpenTable(const TableFile &tf, const std::string &name = "t.tbl") {
        path_ = TempDir() + "/" + name;
        EXPECT_TRUE(vexo::modelkit::WriteFileAtomically(path_, vexo::modelkit::BuildTableFile(tf)));
        file_ = QXVSOpenFile(TempDir().c_str(), name.c_str(), QXVS_MODE_READ);
        EXPECT_NE(file_, nullptr);
    }
    ~OpenTable() {
        if (file_) QXVSCloseFile(file_);
    }
    FILE *get() const { return file_; }

private:
    std::string path_;
    FILE *file_ = nullptr;
};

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

TEST(TableLoading, HugeListCountFailsWithoutWrapping) {
    // 0x15555556 entries of 12 bytes wrap a 32-bit product to 8 bytes.
    TableFile tf;
    tf.Add(8, 1000, {1, 2, 3, 4});
    tf.listCounts[8] = 0x15555556;
    OpenTable f(tf);
    int32_t status = 0;
    EXPECT_EQ(QXVSLoadTagListOfTable(f.get(), 8, &status), nullptr);
    EXPECT_TRUE(status == -108 || status == -138) << status;
    EXPECT_EQ(VexoTestLiveAllocations(), 0);
}

}  // namespace
