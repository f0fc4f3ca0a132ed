// Shared pieces of the database module: little-endian field loads, the model data file and a
// loaded, locked table that are released when they go out of scope, and bounds-checked views.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "vexo/qxparm.h"
#include "vexo/qxsptsrc.h"
#include "vexo/qxvs.h"

namespace vexo::database {

constexpr int32_t kTag = QXDB_TAG;
constexpr int16_t kOk = 0;
constexpr int16_t kTableMissing = QXDB_TABLE_MISSING;
constexpr int16_t kBadArgument = QXDB_BAD_ARGUMENT;
constexpr int16_t kFileError = QXDB_FILE_ERROR;

// True on a host whose byte order differs from the files' (least significant byte first).
inline bool HostDiffersFromFile() {
    return QXVSCheckEndian(QXVS_ORDER_LSB_FIRST, QXVS_ORDER_HOST) == 1;
}

// Multi-byte fields are copied out of the table and reversed in the copy when the host differs, so
// the loaded table itself always keeps its stored bytes.
inline uint32_t LoadU32(const uint8_t *p) {
    uint32_t v;
    QXVSCopyData(p, &v, 4);
    if (HostDiffersFromFile()) QXVSSwapData(&v, 4, 1);
    return v;
}
inline int32_t LoadI32(const uint8_t *p) {
    return static_cast<int32_t>(LoadU32(p));
}
inline int16_t LoadI16(const uint8_t *p) {
    int16_t v;
    QXVSCopyData(p, &v, 2);
    if (HostDiffersFromFile()) QXVSSwapData(&v, 2, 1);
    return v;
}

// A 32-bit value in the files' byte order, for comparison with stored bytes.
inline uint32_t ToFileOrder(uint32_t v) {
    if (HostDiffersFromFile()) QXVSSwapData(&v, 4, 1);
    return v;
}

// The bytes of a loaded table; every access is checked against its size.
struct TableView {
    const uint8_t *data = nullptr;
    int32_t size = 0;

    bool Contains(int64_t offset, int64_t length) const {
        return offset >= 0 && length >= 0 && offset + length <= size;
    }
    // True when count records of recordBytes each, from offset on, lie in the table. The count is
    // compared by division, as count times a stride near 2^31 does not fit 64 bits.
    bool HoldsRecords(int64_t offset, int64_t recordBytes, int32_t count) const {
        return Contains(offset, 0) && recordBytes > 0 && count >= 0 && count <= (size - offset) / recordBytes;
    }
    const uint8_t *At(int64_t offset) const { return data + offset; }
};

// A file opened for reading, closed when the object goes out of scope; or a caller's open stream
// of the same file, borrowed and left open.
class OpenedFile {
  public:
    OpenedFile(const char *pathDesc, const char *fileName, FILE *stream = nullptr)
        : file_(stream != nullptr ? stream : QXVSOpenFile(pathDesc, fileName, QXVS_MODE_READ)),
          owned_(stream == nullptr) {}
    ~OpenedFile() {
        if (owned_ && file_ != nullptr) QXVSCloseFile(file_);
    }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;
    FILE *get() const { return file_; }

  private:
    FILE *file_;
    bool owned_;
};

// A table's bytes loaded with QXVSLoadTablePTR, released when the object goes out of scope.
class LockedTable {
  public:
    LockedTable() = default;
    ~LockedTable() { Release(); }
    LockedTable(const LockedTable &) = delete;
    LockedTable &operator=(const LockedTable &) = delete;

    // False when the table is missing or cannot be loaded.
    bool Load(FILE *file, int32_t tag, int32_t tableID);
    // The same for the record at a tag list entry's offset.
    bool LoadRecord(FILE *file, int32_t recordOffset);
    void Release();
    bool loaded() const { return block_ != nullptr; }
    const TableView &view() const { return view_; }

  private:
    bool Take(void *block, int32_t size);
    void *block_ = nullptr;
    TableView view_;
};

// The model data file's name from QxParm, or null when the 60-byte field holds no terminator.
const char *DataFileName(const QxParm *parm);

// The database format of the first readable combined table (IDs 1000 to 1999) of an open model
// data file, or -138 when none can be read. It decides the format a whole combined file is taken
// to have, and so the struct type of the result record its callers pass.
int16_t FirstCombinedFormat(FILE *file);

// What one request has read of the database through its stream, for the request's later queries
// to use instead of reading it again: the format FormatOf found, the first combined table's format
// when it was read, and the separated table last loaded (FormatOf's marker, or the table whose
// struct type was asked). It is made empty for each request and dropped when the request returns,
// so every request reads the file afresh.
struct RequestDatabase {
    static constexpr int kUnknown = -1000;
    int format = kUnknown;
    int firstCombinedFormat = kUnknown;
    int32_t tableID = 0;
    LockedTable table;
};

// The database format that a combined table's format word names.
inline int16_t FormatOfWord(uint32_t word) {
    return (word & 0xFFu) != 0 ? static_cast<int16_t>(word) : 0;
}

// The table ID of a 16-bit base plus offset, computed in 16 bits like the files' table IDs.
inline int32_t TableID16(int32_t base, int32_t offset) {
    return static_cast<int16_t>(base + offset);
}

}  // namespace vexo::database
