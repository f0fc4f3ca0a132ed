// Files and paths: bounded joining, the four open modes, reads, writes, seeks, sizes, deletion and
// uniquely named temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "support/paths.h"
#include "test_files.h"
#include "vexo/qxvs.h"

namespace {

using vexo::testing::FileExists;
using vexo::testing::TempDir;

// A folder inside the scratch folder whose path has exactly `length` characters (nested, so that
// no single name exceeds the file system's limit).
std::string MakeDirOfLength(const std::string &name, size_t length) {
    // length must be no shorter than this first path; otherwise the loop is not entered and the
    // longer path is returned.
    std::string dir = TempDir() + "/" + name;
    mkdir(dir.c_str(), 0755);
    while (dir.size() < length) {
        // The 1 leaves space for the slash: going from 150 characters to 200, the piece is 49
        // long.
        const size_t piece = std::min<size_t>(100, length - dir.size() - 1);
        if (piece == 0) {  // one character short: lengthen the last name instead
            // A slash with nothing behind it would name no new folder. The lengthened name does
            // not exist yet, so the mkdir after the loop creates it.
            dir.insert(dir.size(), "d");
            continue;
        }
        dir += "/" + std::string(piece, 'd');
        mkdir(dir.c_str(), 0755);
    }
    // Needed when the last name was lengthened. Otherwise the folder is already there and the call
    // fails without effect.
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Byte i holds i modulo 256, so a test can tell from a value which position it was read from. A
// failed write is reported but does not stop the test, and the path is returned regardless.
std::string WriteFile(const std::string &name, size_t size) {
    vexo::modelkit::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
    const std::string path = TempDir() + "/" + name;
    EXPECT_TRUE(vexo::modelkit::WriteFileAtomically(path, bytes));
    return path;
}

TEST(Paths, BuildFilePathJoinsWithinTheBuffer) {
    struct Case {
        const char *dir, *name;
        int32_t room;
        int32_t result;
        const char *joined;
    };
    // The room includes the terminator and the result does not: abc/de is 6 characters and needs a
    // room of 7. A null directory means the name alone, whereas an empty directory, an empty or
    // null name, or a room of 0 or less gives -128. A slash is added only if the directory does
    // not end in one.
    const Case cases[] = {
        {"/data/model", "a.tbl", 288, 17, "/data/model/a.tbl"},
        {"/data/model/", "a.tbl", 288, 17, "/data/model/a.tbl"},
        {nullptr, "a.tbl", 288, 5, "a.tbl"},
        {"/", "a", 288, 2, "/a"},
        {"", "a.tbl", 288, -128, nullptr},
        {"/data", "", 288, -128, nullptr},
        {"/data", nullptr, 288, -128, nullptr},
        {"/data", "a", 0, -128, nullptr},
        {"/data", "a", -1, -128, nullptr},
        // Exact fits and one character over, for each of the three bounds.
        {"abc", "de", 7, 6, "abc/de"},
        {"abc", "de", 6, -128, nullptr},
        {"ab/", "d", 5, 4, "ab/d"},
        {"ab/", "d", 4, -128, nullptr},
        {"abc", "d", 4, -128, nullptr},
        {"abcd", "d", 4, -128, nullptr},
        {nullptr, "abc", 4, 3, "abc"},
        {nullptr, "abcd", 4, -128, nullptr},
    };
    for (const Case &c : cases) {
        char buf[300];
        // The buffer is larger than the greatest room, 288, and filled beforehand, so a write past
        // the room shows up even when the call fails.
        memset(buf, '#', sizeof buf);
        const int32_t r = BuildFilePath(c.dir, c.name, buf, c.room);
        EXPECT_EQ(r, c.result) << (c.dir ? c.dir : "null") << " + " << (c.name ? c.name : "null") << " in "
                               << c.room;
        if (c.joined != nullptr) {
            EXPECT_STREQ(buf, c.joined);
        }
        // Nothing is ever written at or beyond the room.
        for (int32_t i = c.room > 0 ? c.room : 0; i < static_cast<int32_t>(sizeof buf); ++i)
            ASSERT_EQ(buf[i], '#') << "byte " << i << " written for room " << c.room;
    }
    EXPECT_EQ(BuildFilePath("/d", "a", nullptr, 10), -128);
}

TEST(Paths, OpenAndDeleteAcceptJoinedPathsUpTo287Characters) {
    const std::string dir = MakeDirOfLength("long", 200);
    // 200 + 1 + 86 makes 287 characters, which with the terminator fill 288 bytes; the other name
    // is one character longer. The nested folders keep both names within what a file system
    // accepts.
    const std::string fits(287 - dir.size() - 1, 'n');
    const std::string over(288 - dir.size() - 1, 'n');

    FILE *f = QXVSOpenFile(dir.c_str(), fits.c_str(), QXVS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(QXVSCloseFile(f), 0);
    EXPECT_TRUE(FileExists(dir + "/" + fits));

    EXPECT_EQ(QXVSOpenFile(dir.c_str(), over.c_str(), QXVS_MODE_CREATE), nullptr);
    EXPECT_FALSE(FileExists(dir + "/" + over));
    // A path that cannot be built is a refused argument. It must not pass for a missing file,
    // which would give 0.
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), over.c_str()), -128);

    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), fits.c_str()), 0);
    EXPECT_FALSE(FileExists(dir + "/" + fits));
}

TEST(Paths, PathDescSizeCountsTheTerminator) {
    EXPECT_EQ(QXVSGetPathDescSize("/tmp"), 5);
    EXPECT_EQ(QXVSGetPathDescSize(""), 1);
    EXPECT_EQ(QXVSGetPathDescSize(nullptr), 0);  // no descriptor occupies nothing
}

// The stream functions answer a null handle instead of handing it to the C library.
TEST(Files, NullHandles) {
    char buf[4];
    // The failure code depends on the function: closing and asking for the size give -1, the
    // others -138.
    EXPECT_EQ(QXVSCloseFile(nullptr), -1);
    EXPECT_EQ(QXVSReadFile(nullptr, buf, 4), -138);
    EXPECT_EQ(QXVSWriteFile(nullptr, buf, 4), -138);
    EXPECT_EQ(QXVSSeekFile(nullptr, 0, QXVS_SEEK_START), -138);
    EXPECT_EQ(QXVSGetPosOfFile(nullptr), -138);
    EXPECT_EQ(QXVSGetSizeOfFile(nullptr), -1);
}

TEST(Files, OpenModes) {
    struct Case {
        int mode;
        bool exists;  // whether a 100-byte file is there before the call
        bool opens;
        int32_t position;  // right after opening
        int32_t size;      // of the file after closing
    };
    // Update needs an existing file and keeps its content, create empties it, and append starts at
    // its end. An unknown mode opens nothing and leaves the file alone. A size of -1 means that no
    // file is there afterwards.
    const Case cases[] = {
        {QXVS_MODE_READ, false, false, 0, -1},
        {QXVS_MODE_READ, true, true, 0, 100},
        {QXVS_MODE_UPDATE, false, false, 0, -1},
        {QXVS_MODE_UPDATE, true, true, 0, 100},
        {QXVS_MODE_CREATE, false, true, 0, 0},
        {QXVS_MODE_CREATE, true, true, 0, 0},
        {QXVS_MODE_APPEND, false, true, 0, 0},
        {QXVS_MODE_APPEND, true, true, 100, 100},
        {4, true, false, 0, 100},
        {-1, false, false, 0, -1},
    };
    const std::string dir = TempDir();
    for (const Case &c : cases) {
        const std::string name = "mode.bin";
        // Removes what the previous case left behind, so that the exists column alone decides the
        // starting state. A file that is not there is no error.
        QXVSDeleteFile(dir.c_str(), name.c_str());
        if (c.exists) WriteFile(name, 100);
        FILE *f = QXVSOpenFile(dir.c_str(), name.c_str(), static_cast<int16_t>(c.mode));
        EXPECT_EQ(f != nullptr, c.opens) << "mode " << c.mode << " exists " << c.exists;
        if (f != nullptr) {
            EXPECT_EQ(QXVSGetPosOfFile(f), c.position) << "mode " << c.mode;
            QXVSCloseFile(f);
        }
        struct stat st;
        const int32_t size =
            stat((dir + "/" + name).c_str(), &st) == 0 ? static_cast<int32_t>(st.st_size) : -1;
        EXPECT_EQ(size, c.size) << "mode " << c.mode << " exists " << c.exists;
    }
}

TEST(Files, ANullDirectoryOpensTheNameAlone) {
    // The name is resolved against the working directory here, so the file lies outside the
    // scratch folder and has to be deleted again below.
    FILE *f = QXVSOpenFile(nullptr, "relative.bin", QXVS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    QXVSCloseFile(f);
    EXPECT_TRUE(FileExists("relative.bin"));
    EXPECT_EQ(QXVSDeleteFile(nullptr, "relative.bin"), 0);
    EXPECT_FALSE(FileExists("relative.bin"));
    // An empty directory is not treated like a null one: it is refused, as is an empty name.
    EXPECT_EQ(QXVSOpenFile("", "relative.bin", QXVS_MODE_CREATE), nullptr);
    EXPECT_EQ(QXVSOpenFile(nullptr, "", QXVS_MODE_CREATE), nullptr);
    EXPECT_FALSE(FileExists("relative.bin"));
}

TEST(Files, ReadWriteSeekAndSize) {
    FILE *f = QXVSOpenFile(TempDir().c_str(), "rw.bin", QXVS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(QXVSWriteFile(f, data, 100), 100);
    // Neither the refused write nor the empty one may add anything; the size check below still
    // expects 100.
    EXPECT_EQ(QXVSWriteFile(f, data, -1), -138);
    EXPECT_EQ(QXVSWriteFile(f, data, 0), 0);

    EXPECT_EQ(QXVSSeekFile(f, 10, QXVS_SEEK_START), 0);
    EXPECT_EQ(QXVSGetSizeOfFile(f), 100);
    EXPECT_EQ(QXVSGetPosOfFile(f), 10);

    uint8_t buf[8] = {};
    EXPECT_EQ(QXVSReadFile(f, buf, 4), 4);
    EXPECT_EQ(buf[0], 10);
    // The read of 4 bytes from 10 left the position at 14, so moving on by 2 gives 16.
    EXPECT_EQ(QXVSSeekFile(f, 2, QXVS_SEEK_CURRENT), 0);
    EXPECT_EQ(QXVSGetPosOfFile(f), 16);
    // Lands on byte 97, which leaves only 97, 98 and 99 for the read of 8.
    EXPECT_EQ(QXVSSeekFile(f, -3, QXVS_SEEK_END), 0);
    EXPECT_EQ(QXVSReadFile(f, buf, 8), 3);  // fewer at the end of the file
    EXPECT_EQ(buf[0], 97);
    EXPECT_EQ(QXVSReadFile(f, buf, 0), 0);
    EXPECT_EQ(QXVSReadFile(f, buf, -1), -138);

    EXPECT_EQ(QXVSSeekFile(f, 5, QXVS_SEEK_START), 0);
    EXPECT_EQ(QXVSSeekFile(f, 0, 3), -138);
    EXPECT_EQ(QXVSSeekFile(f, 0, -1), -138);
    EXPECT_EQ(QXVSGetPosOfFile(f), 5);  // a refused origin does not move the position
    // A target before the start of the file is refused with the same code as an unknown origin.
    EXPECT_EQ(QXVSSeekFile(f, -1, QXVS_SEEK_START), -138);
    EXPECT_EQ(QXVSCloseFile(f), 0);
}

// The size of a read-only stream is taken without moving it, wherever it stands; a stream at its
// end seeks back to where it is and reads again; an update stream counts the bytes it has not
// written out yet.
TEST(Files, SizeAndSeeksKeepTheStreamWhereItIs) {
    const std::string dir = TempDir();
    WriteFile("sized.bin", 100);
    FILE *f = QXVSOpenFile(dir.c_str(), "sized.bin", QXVS_MODE_READ);
    ASSERT_NE(f, nullptr);
    uint8_t buf[128] = {};
    for (int32_t at : {0, 10, 99, 100}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(QXVSSeekFile(f, at, QXVS_SEEK_START), 0);
        EXPECT_EQ(QXVSGetSizeOfFile(f), 100);
        EXPECT_EQ(QXVSGetPosOfFile(f), at);
        ASSERT_EQ(QXVSSeekFile(f, at, QXVS_SEEK_START), 0);  // already there
        EXPECT_EQ(QXVSReadFile(f, buf, 128), 100 - at);
        if (at < 100) {
            EXPECT_EQ(buf[0], at);
        }
    }
    ASSERT_EQ(QXVSReadFile(f, buf, 1), 0);  // at the end, with the end flag set
    // The stream already stands at 100, but the seek must still clear the end flag, as fseek does.
    // Skipping it as a move to the same place would leave feof true.
    EXPECT_EQ(QXVSSeekFile(f, 100, QXVS_SEEK_START), 0);
    EXPECT_FALSE(feof(f));
    EXPECT_EQ(QXVSSeekFile(f, 98, QXVS_SEEK_START), 0);
    EXPECT_EQ(QXVSReadFile(f, buf, 4), 2);
    EXPECT_EQ(buf[1], 99);
    QXVSCloseFile(f);

    // Forward, backward, past the end and back again, on a file larger than stdio's buffer.
    WriteFile("long.bin", 10000);
    f = QXVSOpenFile(dir.c_str(), "long.bin", QXVS_MODE_READ);
    ASSERT_NE(f, nullptr);
    // 12000 lies past the 10000 bytes: the seek succeeds and the position is reported, but the
    // read gives 0, and the seek back to 5000 must work again. Elsewhere the byte read is the
    // offset modulo 256, for example 44 at offset 300.
    for (int32_t at : {0, 1, 300, 4000, 4001, 8097, 9999, 10000, 12000, 5000, 5001, 2, 6000}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(QXVSSeekFile(f, at, QXVS_SEEK_START), 0);
        EXPECT_EQ(QXVSGetPosOfFile(f), at);
        const int32_t got = QXVSReadFile(f, buf, 1);
        EXPECT_EQ(got, at < 10000 ? 1 : 0);
        if (got == 1) {
            EXPECT_EQ(buf[0], static_cast<uint8_t>(at));
        }
    }
    QXVSCloseFile(f);

    f = QXVSOpenFile(dir.c_str(), "sized.bin", QXVS_MODE_APPEND);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(QXVSWriteFile(f, buf, 50), 50);  // still in the stream's buffer
    // The file system knows of 100 bytes and the stream holds 50 more, so a size taken from the
    // file system alone would be too small.
    EXPECT_EQ(QXVSGetSizeOfFile(f), 150);
    EXPECT_EQ(QXVSGetPosOfFile(f), 150);
    ASSERT_EQ(QXVSSeekFile(f, 0, QXVS_SEEK_START), 0);
    ASSERT_EQ(QXVSReadFile(f, buf, 1), 1);
    // C requires a positioning call between a read and a write on an update stream, so this seek
    // must take effect although it does not move. In append mode the byte then goes to the end of
    // the file, whatever the position.
    ASSERT_EQ(QXVSSeekFile(f, 1, QXVS_SEEK_START), 0);  // where it is, between a read and a write
    EXPECT_EQ(QXVSWriteFile(f, buf, 1), 1);
    EXPECT_EQ(QXVSCloseFile(f), 0);
}

// Seeks back and forth inside the stretch stdio holds, reads that run on past it, and a byte pushed
// back with ungetc, which a seek discards: every read gives the file's own bytes from the target.
TEST(Files, SeeksWithinTheBufferReadTheFileBytes) {
    const std::string dir = TempDir();
    WriteFile("buffered.bin", 10000);
    FILE *f = QXVSOpenFile(dir.c_str(), "buffered.bin", QXVS_MODE_READ);
    ASSERT_NE(f, nullptr);
    struct Step {
        int32_t at, length;
        bool pushBack;  // push a byte back after reading, before the next seek
    };
    // The hardest pair is the second push back and the step after it. That read ends at 4010 and
    // ungetc moves the position back to 4009, exactly where the next step seeks. A seek left out
    // because the position already matches would let the pushed 'x' be read in place of the file's
    // byte, which is 4009 modulo 256 = 169.
    const Step steps[] = {{0, 10, false},    {3, 1, false},     {0, 4096, false}, {4095, 2, false},
                          {100, 4000, false}, {4000, 300, true}, {4000, 10, true}, {4009, 3, false},
                          {9990, 20, false},  {9000, 5, false},  {10000, 1, false}, {9999, 1, false}};
    uint8_t buf[4096];
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        ASSERT_EQ(QXVSSeekFile(f, step.at, QXVS_SEEK_START), 0);
        EXPECT_EQ(QXVSGetPosOfFile(f), step.at);
        // Reads stop at the end of the file: 20 bytes at 9990 give 10, and 1 byte at 10000 gives
        // 0.
        const int32_t want = std::min(step.length, 10000 - step.at);
        ASSERT_EQ(QXVSReadFile(f, buf, step.length), want);
        for (int32_t i = 0; i < want; ++i) {
            ASSERT_EQ(buf[i], static_cast<uint8_t>(step.at + i)) << i;
        }
        if (step.pushBack) {
            ASSERT_EQ(ungetc('x', f), 'x');
        }
    }
    EXPECT_EQ(QXVSCloseFile(f), 0);
}

TEST(Files, WriteFileAsString) {
    const std::string dir = TempDir();
    FILE *f = QXVSOpenFile(dir.c_str(), "text.txt", QXVS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    // The result is the number of characters written, 5 for 42-ab. The refused calls after it add
    // nothing, as reading the file back shows.
    EXPECT_EQ(QXVSWriteFileAsString(f, "%d-%s", 42, "ab"), 5);
    EXPECT_EQ(QXVSWriteFileAsString(f, nullptr), -138);
    EXPECT_EQ(QXVSWriteFileAsString(nullptr, "x"), -138);
    QXVSCloseFile(f);
    vexo::modelkit::Bytes bytes;
    ASSERT_TRUE(vexo::modelkit::ReadWholeFile(dir + "/text.txt", &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "42-ab");
}

TEST(Files, DeleteCountsAMissingFileAsDeleted) {
    const std::string dir = TempDir();
    WriteFile("gone.bin", 3);
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), "gone.bin"), 0);
    EXPECT_FALSE(FileExists(dir + "/gone.bin"));
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), "gone.bin"), 0);
    // Arguments that cannot form a path give -128, which keeps them apart from the -138 of the
    // file errors below.
    EXPECT_EQ(QXVSDeleteFile("", "gone.bin"), -128);
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), ""), -128);
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), nullptr), -128);

    // Other failures are file errors: a name below a plain file, a folder that is not empty.
    WriteFile("plain.bin", 3);
    // plain.bin is a file and cannot hold anything. The system reports this differently from a
    // missing name, and it must not count as deleted.
    EXPECT_EQ(QXVSDeleteFile((dir + "/plain.bin").c_str(), "x"), -138);
    const std::string full = dir + "/full";
    mkdir(full.c_str(), 0755);
    WriteFile("full/inside.bin", 1);
    // Deleting must not take a folder's content along, so the file inside is checked afterwards.
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), "full"), -138);
    EXPECT_TRUE(FileExists(full + "/inside.bin"));
}

TEST(TempFiles, CreatesAUniqueFileAndLeavesItsNameInTheBuffer) {
    const std::string dir = TempDir();
    // The array is input and output at once: it brings the prefix and receives the finished name,
    // which is 8 characters longer, so the caller must provide the space for both.
    char name[32] = "job";
    FILE *f = QXVSOpenTempFile(dir.c_str(), name, QXVS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(strlen(name), 11u);
    // Two X stay in the name and the six after them are replaced, the way mkstemp fills in a
    // template: 3 + 2 + 6 = 11 characters.
    EXPECT_EQ(std::string(name, 5), "jobXX");
    EXPECT_NE(std::string(name + 5), "XXXXXX");
    EXPECT_TRUE(FileExists(dir + "/" + name));
    // The stream reads and writes the new, empty file.
    EXPECT_EQ(QXVSGetSizeOfFile(f), 0);
    EXPECT_EQ(QXVSWriteFile(f, "abc", 3), 3);
    // Besides going back to the start, this is the positioning call that C requires between
    // writing and reading.
    EXPECT_EQ(QXVSSeekFile(f, 0, QXVS_SEEK_START), 0);
    char back[3];
    EXPECT_EQ(QXVSReadFile(f, back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    QXVSCloseFile(f);

    char second[32] = "job";
    // The first file still exists at this point, so the same prefix has to lead to another name.
    FILE *g = QXVSOpenTempFile(dir.c_str(), second, QXVS_MODE_CREATE);
    ASSERT_NE(g, nullptr);
    EXPECT_STRNE(second, name);
    QXVSCloseFile(g);
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), name), 0);
    EXPECT_EQ(QXVSDeleteFile(dir.c_str(), second), 0);
}

TEST(TempFiles, LongestPrefixFitsTheThirtyTwoByteBuffer) {
    const std::string prefix(23, 'p');
    char name[32];
    // The # fill makes a missing terminator show up in the length. 23 + 8 gives 31 characters, and
    // the terminator takes the last of the 32 bytes.
    memset(name, '#', sizeof name);
    memcpy(name, prefix.c_str(), prefix.size() + 1);
    FILE *f = QXVSOpenTempFile(TempDir().c_str(), name, QXVS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    QXVSCloseFile(f);
    EXPECT_EQ(strlen(name), 31u);
    EXPECT_EQ(QXVSDeleteFile(TempDir().c_str(), name), 0);
}

TEST(TempFiles, Refusals) {
    struct Case {
        const char *what;
        const char *dir;  // "@" stands for the scratch folder
        const char *prefix;
        int mode;
    };
    // A prefix of 24 would need 24 + 8 + 1 = 33 bytes, one more than the buffer has. Read and
    // append are refused as modes even though QXVSOpenFile accepts them.
    const Case cases[] = {
        {"prefix of 24 characters", "@", "pppppppppppppppppppppppp", QXVS_MODE_CREATE},
        {"empty prefix", "@", "", QXVS_MODE_CREATE},
        {"mode 0", "@", "job", QXVS_MODE_READ},
        {"mode 3", "@", "job", QXVS_MODE_APPEND},
        {"empty directory", "", "job", QXVS_MODE_CREATE},
        {"missing directory", "/nonexistent-vexo-dir", "job", QXVS_MODE_CREATE},
    };
    const std::string dir = TempDir();
    for (const Case &c : cases) {
        char name[32];
        memcpy(name, c.prefix, strlen(c.prefix) + 1);
        // Puts in the scratch folder, whose path is known only at run time and so cannot stand in
        // the table.
        const char *d = strcmp(c.dir, "@") == 0 ? dir.c_str() : c.dir;
        EXPECT_EQ(QXVSOpenTempFile(d, name, static_cast<int16_t>(c.mode)), nullptr) << c.what;
        // A refusal must leave the prefix as it came, without any added X, so that the caller can
        // use the buffer again. This holds even when the arguments are well formed and the folder
        // is missing.
        EXPECT_STREQ(name, c.prefix) << c.what;
    }
    EXPECT_EQ(QXVSOpenTempFile(dir.c_str(), nullptr, QXVS_MODE_CREATE), nullptr);
}

TEST(TempFiles, DirectoryAndPrefixJoinToAtMost279Characters) {
    // The 8 characters added to the prefix bring 279 to 287, the longest path that QXVSOpenFile
    // accepts above. With a prefix of four the path would come to 288 and is refused.
    const std::string dir = MakeDirOfLength("tmpbound", 275);  // + "/" + prefix
    char fits[32] = "abc";                                     // 275 + 1 + 3 = 279
    FILE *f = QXVSOpenTempFile(dir.c_str(), fits, QXVS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    QXVSCloseFile(f);
    EXPECT_TRUE(FileExists(dir + "/" + fits));
    char over[32] = "abcd";
    EXPECT_EQ(QXVSOpenTempFile(dir.c_str(), over, QXVS_MODE_CREATE), nullptr);
    EXPECT_STREQ(over, "abcd");
}

}  // namespace
