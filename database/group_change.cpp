// Group and change information: per-model tables in the group file and the change file, with the
// base-36 name of a model-specific table file.
#include "database/database_file.h"
#include "database/model_files.h"

namespace vexo::database {
namespace {

constexpr int16_t kInfoOk = 0;
constexpr int16_t kOpenFailed = QXDB_INFO_OPEN_FAILED;
constexpr int16_t kNameTooLong = QXDB_INFO_NAME_TOO_LONG;
constexpr int16_t kBadEntryFormat = QXDB_INFO_BAD_ENTRY_FORMAT;
constexpr int16_t kBadRecordFormat = QXDB_INFO_BAD_RECORD_FORMAT;
constexpr int16_t kNoTable = QXDB_INFO_NO_TABLE;
constexpr int16_t kInfoBadArgument = QXDB_INFO_BAD_ARGUMENT;

constexpr int16_t kRecordFormat = 0;
constexpr int32_t kEntryFormat = 1;
constexpr int16_t kNoModelFile = -1;
constexpr int32_t kDigitBase = 36;
constexpr int32_t kMaxModelFileBase = 9;

const char kGroupBase[] = "vexodbg0581";
const char kChangeBase[] = "vexochg0581";
const char kModelFileBase[] = "vexopr581";
const char kTableExtension[] = ".tbl";

// Byte lengths of the tables: entry format, then the int16 fields.
constexpr int32_t kGroupTableBytes = 6;
constexpr int32_t kChangeTableBytes = 10;

// A table loaded whole with QXVSLoadTablePTR and released when it goes out of scope.
class TableBlock {
  public:
    TableBlock(FILE *file, int32_t tableID)
        : data_(static_cast<uint8_t *>(QXVSLoadTablePTR(file, kTag, tableID, &size_))) {}
    ~TableBlock() {
        if (data_ != nullptr) QXVSFreeTablePTR(data_);
    }
    TableBlock(const TableBlock &) = delete;
    TableBlock &operator=(const TableBlock &) = delete;
    // The table's bytes, or null when it is missing, unreadable or shorter than `length`.
    const uint8_t *Holding(int32_t length) const {
        return data_ != nullptr && size_ >= length ? data_ : nullptr;
    }

  private:
    int32_t size_ = 0;
    uint8_t *data_;
};

// Opens the info file of `base` in pathDesc, loads the model's table (at least `length` bytes, entry
// format 1) and hands it to `read`. Answers read's code, or the code of the first step that failed;
// the table is released and the file closed before the answer.
int16_t OpenInfoTable(const char *base, const char *pathDesc, int32_t modelID, int32_t length,
                      int16_t (*read)(const uint8_t *table, void *info), void *info) {
    char name[kNameRoom];
    if (!BuildName(base, kMaxBaseName, kTableExtension, name)) return kNameTooLong;
    OpenedFile file(pathDesc, name);
    if (file.get() == nullptr) return kOpenFailed;
    // The entry format is judged as soon as it can be read; a table of format 1 too short for its
    // fields cannot be read and counts as missing.
    TableBlock table(file.get(), TableID16(QXDB_COMBINED_BASE_ID, static_cast<int16_t>(modelID)));
    const uint8_t *format = table.Holding(4);
    if (format == nullptr) return kNoTable;
    if (LoadI32(format) != kEntryFormat) return kBadEntryFormat;
    const uint8_t *data = table.Holding(length);
    if (data == nullptr) return kNoTable;
    return read(data, info);
}

char Base36Digit(int32_t d) {
    return static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
}

int16_t ReadGroup(const uint8_t *table, void *info) {
    static_cast<QXGroupInfo *>(info)->groupNumber = LoadI16(table + 4);
    return kInfoOk;
}

// Model file numbers 0 to 1295 have two base-36 digits. A number above that still gets the name its
// digit arithmetic gives before it is refused; numbers below -1 are refused before a name is built,
// since their digits would not be characters of a file name.
int16_t ReadChange(const uint8_t *table, void *info) {
    QXChangeInfo *r = static_cast<QXChangeInfo *>(info);
    r->changeValueA = LoadI16(table + 4);
    const int16_t number = LoadI16(table + 6);
    if (number != kNoModelFile) {
        if (number < kNoModelFile) return kInfoBadArgument;
        char digits[kNameRoom] = {};
        if (BoundedLength(kModelFileBase, kNameRoom) > kMaxModelFileBase) return kNameTooLong;
        QXVSCopyString(kModelFileBase, digits);
        const int32_t n = QXVSGetLenOfString(digits);
        digits[n] = Base36Digit(number / kDigitBase % kDigitBase);
        digits[n + 1] = Base36Digit(number % kDigitBase);
        if (!BuildName(digits, kMaxModelFileBase + 2, kTableExtension, r->modelFileName)) return kNameTooLong;
        if (number / kDigitBase > kDigitBase - 1) return kInfoBadArgument;
    }
    r->changeValueB = LoadI16(table + 8);
    return kInfoOk;
}

}  // namespace
}  // namespace vexo::database

using namespace vexo::database;

extern "C" {

int GetGroupInfo(int32_t modelID, QXGroupInfo *info, const char *pathDesc) {
    if (info == nullptr || pathDesc == nullptr) return kInfoBadArgument;
    if (info->recordFormat != kRecordFormat) return kBadRecordFormat;
    info->groupNumber = 0;
    return OpenInfoTable(kGroupBase, pathDesc, modelID, kGroupTableBytes, ReadGroup, info);
}

int GetChangeInfo(int32_t modelID, QXChangeInfo *info, const char *pathDesc) {
    if (info == nullptr || pathDesc == nullptr) return kInfoBadArgument;
    if (info->recordFormat != kRecordFormat) return kBadRecordFormat;
    info->changeValueA = 0;
    info->changeValueB = 0;
    QXVSSetData(info->modelFileName, 0, kNameRoom);
    return OpenInfoTable(kChangeBase, pathDesc, modelID, kChangeTableBytes, ReadChange, info);
}

}  // extern "C"
