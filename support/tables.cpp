// Table files: numbered tables grouped by tag. A tag is the offset of a slot holding the position
// of the tag's list; each list entry names a table ID and the offset of its length-prefixed record.
// All container fields are little-endian int32; table contents are handed over unswapped.
#include "support/stream_reads.h"
#include "vexo/qxvs.h"

namespace {

constexpr int32_t kEntryBytes = static_cast<int32_t>(sizeof(QXVSTagEntry));

void SetStatus(int32_t *status, int32_t value) {
    if (status != nullptr) *status = value;
}

// Every loader's way out without a result: the status says why.
decltype(nullptr) Fail(int32_t *status, int32_t why) {
    SetStatus(status, why);
    return nullptr;
}
bool Refuse(int32_t *status, int32_t why) {
    SetStatus(status, why);
    return false;
}

// Reads one little-endian int32 at the given absolute offset; the stream is left just after it.
bool ReadInt32At(FILE *file, int32_t offset, int32_t *value) {
    if (ReadFileAt(file, offset, value, 4) != 4) return false;
    if (QXVSCheckEndian(QXVS_ORDER_LSB_FIRST, QXVS_ORDER_HOST) == 1) QXVSSwapData(value, 4, 1);
    return true;
}

// Bytes left in the file after the current position, or -1 if they cannot be told.
int32_t BytesLeft(FILE *file) {
    const int32_t here = QXVSGetPosOfFile(file);
    const int32_t size = QXVSGetSizeOfFile(file);
    if (here < 0 || size < 0) return -1;
    return size - here;
}

// Whether `bytes` taken from the file may be read from its current position. A count beyond the
// file would only make the read come up short, which is reported then; what has to be prevented
// is a corrupt count costing a huge allocation first, so only counts above kTrustedLength are
// checked against the file's size before anything is allocated for them. Asking the size on every
// load would cost a system call each time.
constexpr int64_t kTrustedLength = 1 << 16;
bool MayRead(FILE *file, int64_t bytes) {
    if (bytes <= kTrustedLength) return true;
    const int32_t left = BytesLeft(file);
    return left >= 0 && bytes <= left;
}

// Reads the position and count of a tag's list and leaves the stream at its first entry. A
// count's list is computed in 64 bits: a count whose 12-byte entries do not fit a block cannot be
// allocated (-108), and one larger than the rest of the file cannot be read whole (-138).
bool ReadListHead(FILE *file, int32_t tag, int32_t *count, int32_t *status) {
    if (file == nullptr || tag < 0) return Refuse(status, QXVS_BAD_ARGUMENT);
    int32_t position = 0;
    if (!ReadInt32At(file, tag, &position) || position < 0 || !ReadInt32At(file, position, count))
        return Refuse(status, QXVS_FILE_ERROR);
    const int64_t bytes = static_cast<int64_t>(*count) * kEntryBytes;
    if (*count <= 0 || bytes > INT32_MAX) return Refuse(status, QXVS_NO_MEMORY);
    if (!MayRead(file, bytes)) return Refuse(status, QXVS_FILE_ERROR);
    return true;
}

// The record offset of the first entry of `tag`'s list that names the tag and tableID, or -1
// (none, or one without a record). The list is read through in pieces, all of it as when it is
// loaded whole, so that a list the file cuts short is refused the same way, without a copy of it
// being made. False, with the status set, when the list cannot be read.
bool FindRecordOffset(FILE *file, int32_t tag, int32_t tableID, int32_t *recordOffset, int32_t *status) {
    int32_t count = 0;
    if (!ReadListHead(file, tag, &count, status)) return false;
    constexpr int32_t kPiece = 32;
    QXVSTagEntry piece[kPiece];
    bool found = false;
    *recordOffset = -1;
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kPiece ? count - done : kPiece;
        if (ReadFileHere(file, piece, n * kEntryBytes) != n * kEntryBytes) return Refuse(status, QXVS_FILE_ERROR);
        done += n;
        if (found) continue;
        if (QXVSCheckEndian(QXVS_ORDER_LSB_FIRST, QXVS_ORDER_HOST) == 1) QXVSSwapData(piece, 4, 3 * n);
        for (int32_t i = 0; i < n && !found; ++i) {
            if (piece[i].tag != tag || piece[i].tableID != tableID) continue;
            found = true;
            *recordOffset = piece[i].recordOffset;
        }
    }
    return true;
}

QXVSTableRecord *TableRecord(void *table) {
    QXVSTableRecord *record = static_cast<QXVSTableRecord *>(QXVSLockHNDL(table));
    if (record == nullptr) return nullptr;
    if (record->state != QXVS_TABLE_LOADED && record->state != QXVS_TABLE_LOCKED) return nullptr;
    return record;
}

}  // namespace

extern "C" {

QXVSTagEntry *QXVSLoadTagListOfTable(FILE *file, int32_t tag, int32_t *status) {
    SetStatus(status, QXVS_NOT_FOUND);
    int32_t count = 0;
    if (!ReadListHead(file, tag, &count, status)) return nullptr;
    const int32_t bytes = count * kEntryBytes;
    QXVSTagEntry *list = static_cast<QXVSTagEntry *>(QXVSNewPTR(bytes));
    if (list == nullptr) return Fail(status, QXVS_NO_MEMORY);
    if (ReadFileHere(file, list, bytes) != bytes) {
        QXVSDisposePTR(list);
        return Fail(status, QXVS_FILE_ERROR);
    }
    if (QXVSCheckEndian(QXVS_ORDER_LSB_FIRST, QXVS_ORDER_HOST) == 1) QXVSSwapData(list, 4, 3 * count);
    SetStatus(status, count);
    return list;
}

void QXVSFreeTagList(QXVSTagEntry *list) { QXVSDisposePTR(list); }

void *QXVSLoadTablePTRByIndex(FILE *file, int32_t recordOffset, int32_t *status) {
    SetStatus(status, QXVS_NOT_FOUND);
    if (file == nullptr || recordOffset < 0) return Fail(status, QXVS_BAD_ARGUMENT);
    int32_t length = 0;
    if (!ReadInt32At(file, recordOffset, &length)) return Fail(status, QXVS_FILE_ERROR);
    if (length <= 0) return Fail(status, QXVS_BAD_RECORD_LENGTH);
    if (!MayRead(file, length)) return Fail(status, QXVS_FILE_ERROR);
    void *block = QXVSNewPTR(length);
    if (block == nullptr) return Fail(status, QXVS_NO_MEMORY);
    if (ReadFileHere(file, block, length) != length) {
        QXVSDisposePTR(block);
        return Fail(status, QXVS_FILE_ERROR);
    }
    SetStatus(status, length);
    return block;
}

void *QXVSLoadTablePTR(FILE *file, int32_t tag, int32_t tableID, int32_t *status) {
    SetStatus(status, QXVS_NOT_FOUND);
    if (file == nullptr || tag < 0 || tableID < 0) return Fail(status, QXVS_BAD_ARGUMENT);
    int32_t recordOffset = -1;
    int32_t listStatus = QXVS_NOT_FOUND;
    if (!FindRecordOffset(file, tag, tableID, &recordOffset, &listStatus)) return Fail(status, listStatus);
    if (recordOffset < 0) return nullptr;
    return QXVSLoadTablePTRByIndex(file, recordOffset, status);
}

void QXVSFreeTablePTR(void *block) { QXVSDisposePTR(block); }

// A handle is its block's own address (support/memory.cpp), so the loaded block is the handle.
void *QXVSLoadTableHNDL(FILE *file, int32_t tag, int32_t tableID, int32_t *status) {
    SetStatus(status, QXVS_NOT_FOUND);
    if (file == nullptr || tag < 0 || tableID < 0) return Fail(status, QXVS_BAD_ARGUMENT);
    return QXVSLoadTablePTR(file, tag, tableID, status);
}

void QXVSFreeTableHNDL(void **where) { QXVSDisposeHNDL(where); }

void *QXVSLoadTable(FILE *file, int32_t tag, int32_t tableID) {
    if (file == nullptr || tag < 0 || tableID < 0) return nullptr;
    int32_t length = 0;
    void *data = QXVSLoadTableHNDL(file, tag, tableID, &length);
    if (data == nullptr) return nullptr;
    if (length <= 0) {
        QXVSDisposeHNDL(&data);
        return nullptr;
    }
    void *table = QXVSNewHNDL(static_cast<int32_t>(sizeof(QXVSTableRecord)));
    if (table == nullptr) {
        QXVSDisposeHNDL(&data);
        return nullptr;
    }
    QXVSTableRecord *record = static_cast<QXVSTableRecord *>(QXVSLockHNDL(table));
    record->size = length;
    record->dataHandle = data;
    record->lockedAddress = nullptr;
    record->state = QXVS_TABLE_LOADED;
    QXVSUnlockHNDL(table);
    return table;
}

void *QXVSLockTable(void *table) {
    QXVSTableRecord *record = TableRecord(table);
    if (record == nullptr) return nullptr;
    if (record->state == QXVS_TABLE_LOCKED) return record->lockedAddress;
    void *address = QXVSLockHNDL(record->dataHandle);
    if (address == nullptr) return nullptr;
    record->lockedAddress = address;
    record->state = QXVS_TABLE_LOCKED;
    return address;
}

void QXVSUnlockTable(void *table) {
    QXVSTableRecord *record = TableRecord(table);
    if (record == nullptr || record->state != QXVS_TABLE_LOCKED) return;
    QXVSUnlockHNDL(record->dataHandle);
    record->lockedAddress = nullptr;
    record->state = QXVS_TABLE_LOADED;
}

int32_t QXVSGetSizeOfTable(void *table) {
    QXVSTableRecord *record = TableRecord(table);
    return record == nullptr ? QXVS_BAD_ARGUMENT : record->size;
}

void QXVSFreeTable(void *table) {
    QXVSTableRecord *record = TableRecord(table);
    if (record == nullptr || record->state != QXVS_TABLE_LOADED) return;
    record->lockedAddress = nullptr;
    record->state = 0;
    QXVSDisposeHNDL(&record->dataHandle);
    QXVSDisposeHNDL(&table);
}

}  // extern "C"
