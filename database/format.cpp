// Recognising a model data file's database organisation and format, the struct types of query
// results, and reading a table file's version text.
#include "database/database_file.h"
#include "database/queries.h"
#include "database/separated_layout.h"

namespace vexo::database {
namespace {

constexpr int32_t kSeparatedMarkerID = QXDB_SEPARATED_FIRST_ID;  // its presence means format 3
constexpr int16_t kSeparatedFormat = 3;
constexpr int32_t kCombinedIDs = 1000;  // IDs 1000 to 1999

// database format: struct type
constexpr int16_t kStructTypeOfFormat[3] = {0, 1, 1};

// The first entry of a tag list that names the database tag and tableID, or null.
const QXVSTagEntry *FirstEntry(const QXVSTagEntry *list, int32_t count, int32_t tableID) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i].tag == kTag && list[i].tableID == tableID) return &list[i];
    return nullptr;
}

// Loads a separated table into the request's, unless it holds that table already.
bool LoadSeparated(FILE *file, int32_t tableID, RequestDatabase *request) {
    if (request->table.loaded() && request->tableID == tableID) return true;
    request->tableID = tableID;
    return request->table.Load(file, kTag, tableID);
}

// The stored struct type of a separated table (bits 16-31 of H1), or -138 / -118.
int16_t StoredStructType(int32_t tableID, const QxParm *parm, FILE *stream, RequestDatabase *request) {
    const char *name = DataFileName(parm);
    if (name == nullptr) return kFileError;
    OpenedFile file(parm->dataDir, name, stream);
    if (file.get() == nullptr) return kFileError;
    RequestDatabase own;
    if (stream == nullptr || request == nullptr) request = &own;
    if (!LoadSeparated(file.get(), tableID, request)) return kTableMissing;
    SeparatedHead head;
    // A table too short for H0 and H1 cannot be read and counts as missing.
    if (!ReadSeparatedHead(request->table.view(), &head)) return kTableMissing;
    return head.structType;
}

// FirstCombinedFormat over the database tag's list. The combined tables are tried in the order of
// their IDs, each by its first entry, as loading them one ID after another would; the list is
// read once rather than once for every ID.
int16_t FirstCombinedFormatIn(FILE *file, const QXVSTagEntry *list, int32_t count) {
    int32_t previous = QXDB_COMBINED_BASE_ID - 1;
    for (;;) {
        const QXVSTagEntry *next = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const QXVSTagEntry &e = list[i];
            if (e.tag != kTag || e.tableID <= previous || e.tableID >= QXDB_COMBINED_BASE_ID + kCombinedIDs)
                continue;
            if (next == nullptr || e.tableID < next->tableID) next = &e;
        }
        if (next == nullptr) return kFileError;
        previous = next->tableID;
        if (next->recordOffset < 0) continue;
        LockedTable table;
        // A table too short for its format word is not readable and is skipped like a missing one.
        if (!table.LoadRecord(file, next->recordOffset) || !table.view().Contains(0, 4)) continue;
        return FormatOfWord(LoadU32(table.view().At(0)));
    }
}

// Fixed header room for a version text: callers hand in 32 bytes.
constexpr int32_t kVersionOffset = 4;
constexpr int32_t kVersionRoom = 32;

bool ReadI32At(FILE *file, int32_t offset, int32_t *value) {
    uint8_t bytes[4];
    if (QXVSSeekFile(file, offset, 0) != 0 || QXVSReadFile(file, bytes, 4) != 4) return false;
    *value = LoadI32(bytes);
    return true;
}

}  // namespace

int16_t FirstCombinedFormat(FILE *file) {
    int32_t count = 0;
    QXVSTagEntry *list = QXVSLoadTagListOfTable(file, kTag, &count);
    if (list == nullptr) return kFileError;
    const int16_t format = FirstCombinedFormatIn(file, list, count);
    QXVSFreeTagList(list);
    return format;
}

// The marker table is looked for in the same copy of the tag list that the combined tables are
// then found in. A marker that is there but cannot be loaded is an error, as a list that cannot be
// read is; the loaded marker is the request's separated table 2000.
int FormatOf(const QxParm *parm, FILE *stream, RequestDatabase *request) {
    const char *name = DataFileName(parm);
    if (name == nullptr) return kFileError;
    OpenedFile file(parm->dataDir, name, stream);
    if (file.get() == nullptr) return kFileError;
    if (stream != nullptr && request != nullptr && request->format != RequestDatabase::kUnknown)
        return request->format;
    int32_t count = 0;
    QXVSTagEntry *list = QXVSLoadTagListOfTable(file.get(), kTag, &count);
    if (list == nullptr) return kFileError;
    int format;
    const QXVSTagEntry *marker = FirstEntry(list, count, kSeparatedMarkerID);
    if (marker != nullptr && marker->recordOffset >= 0) {
        RequestDatabase own;
        RequestDatabase *keep = stream != nullptr && request != nullptr ? request : &own;
        keep->tableID = kSeparatedMarkerID;
        format = keep->table.LoadRecord(file.get(), marker->recordOffset) ? kSeparatedFormat : kFileError;
    } else {
        format = FirstCombinedFormatIn(file.get(), list, count);
        if (stream != nullptr && request != nullptr) request->firstCombinedFormat = format;
    }
    QXVSFreeTagList(list);
    if (stream != nullptr && request != nullptr) request->format = format;
    return format;
}

int SeparatedStructTypeOf(int32_t tableID, const QxParm *parm, FILE *stream, RequestDatabase *request) {
    const int16_t id = static_cast<int16_t>(tableID);
    if (id < QXDB_SEPARATED_FIRST_ID || id > QXDB_SEPARATED_LAST_ID) return kBadArgument;
    const int16_t stored = StoredStructType(id, parm, stream, request);
    if (id != QXDB_SEPARATED_FIRST_ID + 4 || stored < 0) return stored;
    // A 2004 struct type outside the layout table has no entry kind and is refused.
    const Table2004Row *layout = Table2004Layout(stored);
    if (layout == nullptr) return kBadArgument;
    return static_cast<int16_t>(layout->kind);
}

}  // namespace vexo::database

using namespace vexo::database;

extern "C" {

int GetQXDataBaseFormat(const QxParm *parm) {
    return FormatOf(parm, nullptr);
}

int GetQXDataBaseSeparatedStructType(int32_t tableID, const QxParm *parm) {
    return SeparatedStructTypeOf(tableID, parm, nullptr);
}

int GetQXDataBaseStructType(int32_t format) {
    const uint16_t index = static_cast<uint16_t>(format);
    if (index >= sizeof kStructTypeOfFormat / sizeof kStructTypeOfFormat[0]) return kBadArgument;
    return kStructTypeOfFormat[index];
}

int GetDataBaseVersion(const char *fileName, const char *pathDesc, char *text) {
    if (fileName == nullptr || pathDesc == nullptr || text == nullptr) return kBadArgument;
    OpenedFile file(pathDesc, fileName);
    if (file.get() == nullptr) return kBadArgument;
    int32_t position = 0;
    int32_t length = 0;
    if (!ReadI32At(file.get(), kVersionOffset, &position)) return kBadArgument;
    if (position > INT32_MAX - 4 || !ReadI32At(file.get(), position + 4, &length)) return kBadArgument;
    // The callers' buffers hold 32 bytes: a longer text (or a negative length) is refused before
    // anything is written into text.
    if (length < 0 || length > kVersionRoom - 1) return kBadArgument;
    char stored[kVersionRoom];
    if (QXVSReadFile(file.get(), stored, length) != length) return kBadArgument;
    QXVSCopyData(stored, text, length);
    text[length] = 0;
    return kOk;
}

}  // extern "C"
