// Table files: numbered tables grouped by tag. A tag is the offset of a slot holding the position
// of the tag's list; each list entry names a table ID and the offset of its length-prefixed record.
// All container fields are little-endian int32; table contents are handed over unswapped.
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

// Reads one little-endian int32 at the given absolute offset; the stream is left just after it.
bool ReadInt32At(FILE *file, int32_t offset, int32_t *value) {
    if (QXVSSeekFile(file, offset, QXVS_SEEK_START) != 0) return false;
    if (QXVSReadFile(file, value, 4) != 4) return false;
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
    if (file == nullptr || tag < 0) return Fail(status, QXVS_BAD_ARGUMENT);
    int32_t position = 0;
    int32_t count = 0;
    if (!ReadInt32At(file, tag, &position) || position < 0 || !ReadInt32At(file, position, &count))
        return Fail(status, QXVS_FILE_ERROR);
    // The list's size is computed in 64 bits: a count whose 12-byte entries do not fit a block
    // cannot be allocated, and one larger than the rest of the file cannot be read whole.
    const int64_t bytes = static_cast<int64_t>(count) * kEntryBytes;
    if (count <= 0 || bytes > INT32_MAX) return Fail(status, QXVS_NO_MEMORY);
    if (!MayRead(file, bytes)) return Fail(status, QXVS_FILE_ERROR);
    QXVSTagEntry *list = static_cast<QXVSTagEntry *>(QXVSNewPTR(static_cast<int32_t>(bytes)));
    if (list == nullptr) return Fail(status, QXVS_NO_MEMORY);
    if (QXVSReadFile(file, list, static_cast<int32_t>(bytes)) != bytes) {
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
    if (QXVSReadFile(file, block, length) != length) {
        QXVSDisposePTR(block);
        return Fail(status, QXVS_FILE_ERROR);
    }
    SetStatus(status, length);
    return block;
}

void *QXVSLoadTablePTR(FILE *file, int32_t tag, int32_t tableID, int32_t *status) {
    SetStatus(status, QXVS_NOT_FOUND);
    if (file == nullptr || tag < 0 || tableID < 0) return Fail(status, QXVS_BAD_ARGUMENT);
    int32_t count = 0;
    QXVSTagEntry *list = QXVSLoadTagListOfTable(file, tag, &count);
    if (list == nullptr) return Fail(status, count);
    void *block = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].tag != tag || list[i].tableID != tableID) continue;
        if (list[i].recordOffset >= 0) block = QXVSLoadTablePTRByIndex(file, list[i].recordOffset, status);
        break;
    }
    QXVSFreeTagList(list);
    return block;
}

void QXVSFreeTablePTR(void *block) { QXVSDisposePTR(block); }

void *QXVSLoadTableHNDL(FILE *file, int32_t tag, int32_t tableID, int32_t *status) {
    SetStatus(status, QXVS_NOT_FOUND);
    if (file == nullptr || tag < 0 || tableID < 0) return Fail(status, QXVS_BAD_ARGUMENT);
    int32_t length = 0;
    void *block = QXVSLoadTablePTR(file, tag, tableID, &length);
    if (block == nullptr) return Fail(status, length);
    void *handle = QXVSNewHNDL(length);
    if (handle == nullptr) {
        QXVSFreeTablePTR(block);
        return Fail(status, QXVS_NO_MEMORY);
    }
    QXVSCopyData(block, QXVSLockHNDL(handle), length);
    QXVSUnlockHNDL(handle);
    QXVSFreeTablePTR(block);
    SetStatus(status, length);
    return handle;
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
