// Default model name data: the model's entry in the name-list file gives the default model data
// file and the calibration name; the default file adds its table switch value and organisation.
#include "database/database_file.h"
#include "database/model_files.h"
#include "vexo/cm3.h"

namespace vexo::database {
namespace {

const char kNameListFile[] = "vexoname581.tbl";
const char kDataExtension[] = ".tbl";
const char kCalibrationExtension[] = ".dll";
const char kSupportMarker[] = "supportc";
const char kUnknownMarker[] = "unknownc";
constexpr int32_t kMarkerLength = 8;

constexpr int32_t kEntryFormat = 1;
constexpr int16_t kNoEntry = QXNAME_NO_ENTRY | QXNAME_NO_CALIBRATION;
constexpr int16_t kLastCombinedFormat = 2;
constexpr int32_t kUnset = -1;  // both switch members before GetTableSwitchFlag

// Name-list entry: field offsets and the whole entry's length.
constexpr int32_t kDefaultBaseAt = 4;
constexpr int32_t kCalibrationBaseAt = 20;
constexpr int32_t kValuePAt = 36;
constexpr int32_t kValueQAt = 40;
constexpr int32_t kExtraBaseAt = 44;
constexpr int32_t kValueRAt = 60;
constexpr int32_t kValueSAt = 64;
constexpr int32_t kEntryBytes = 66;
constexpr int32_t kValueBytes = 4;

// Clears what the name data call fills, leaving the extra name and values R and S as they were.
void ClearNameData(QXNameData *d) {
    QXVSSetData(d->defaultDataName, 0, kNameRoom);
    QXVSSetData(d->calibratedDataName, 0, kNameRoom);
    QXVSSetData(d->calibrationName, 0, kNameRoom);
    QXVSSetData(d->valueP, 0, kValueBytes);
    QXVSSetData(d->valueQ, 0, kValueBytes);
    d->tableSwitchValue = 0;
    QXVSSetData(d->reserved, 0, static_cast<int32_t>(sizeof d->reserved));
}

// A base name that fits its 16-byte name with the extension: at most 11 characters before a NUL.
bool BaseFits(const uint8_t *entry, int32_t at) {
    const int32_t n = BoundedLength(reinterpret_cast<const char *>(entry + at), kNameRoom);
    return n >= 0 && n <= kMaxBaseName;
}

const char *Base(const uint8_t *entry, int32_t at) {
    return reinterpret_cast<const char *>(entry + at);
}

// Reads the model's name-list entry into d. Answers 0, 3 for no readable entry, or -138.
int16_t ReadNameList(int32_t modelID, QXNameData *d, const char *pathDesc) {
    OpenedFile file(pathDesc, kNameListFile);
    if (file.get() == nullptr) return kFileError;
    LockedTable table;
    if (!table.Load(file.get(), kTag, TableID16(QXDB_COMBINED_BASE_ID, static_cast<int16_t>(modelID))))
        return kNoEntry;
    // The entry format is judged as soon as it can be read; an entry of format 1 too short for its
    // fields is no readable entry.
    if (!table.view().Contains(0, 4)) return kNoEntry;
    const uint8_t *e = table.view().At(0);
    if (LoadI32(e) != kEntryFormat) return kFileError;
    if (!table.view().Contains(0, kEntryBytes)) return kNoEntry;
    // Base names of 12 to 16 characters leave no room for the extension and NUL: such an entry is
    // refused like one of the wrong format, before anything is stored.
    if (!BaseFits(e, kDefaultBaseAt) || !BaseFits(e, kCalibrationBaseAt) || !BaseFits(e, kExtraBaseAt))
        return kFileError;
    BuildName(Base(e, kDefaultBaseAt), kMaxBaseName, kDataExtension, d->defaultDataName);
    if (e[kCalibrationBaseAt] != 0)
        BuildName(Base(e, kCalibrationBaseAt), kMaxBaseName, kCalibrationExtension, d->calibrationName);
    QXVSCopyData(e + kValuePAt, d->valueP, kValueBytes);
    QXVSCopyData(e + kValueQAt, d->valueQ, kValueBytes);
    if (e[kExtraBaseAt] != 0)
        BuildName(Base(e, kExtraBaseAt), kMaxBaseName, kCalibrationExtension, d->extraName);
    QXVSCopyData(e + kValueRAt, d->valueR, kValueBytes);
    d->valueS = LoadI16(e + kValueSAt);
    return kOk;
}

// The default file's table switch value: -138 when it cannot be opened, -118 when the switch record
// cannot be read, else the record's second member.
int32_t TableSwitchValue(const char *dataName, const char *pathDesc) {
    OpenedFile file(pathDesc, dataName);
    if (file.get() == nullptr) return kFileError;
    int32_t record[2] = {kUnset, kUnset};
    if (GetTableSwitchFlag(file.get(), record) < 0 || record[0] == kUnset || record[1] == kUnset)
        return kTableMissing;
    return record[1];
}

bool IsMarker(const char *name, const char *marker) {
    return QXVSCompData(name, marker, kMarkerLength) == 1;
}

}  // namespace
}  // namespace vexo::database

using namespace vexo::database;

extern "C" int GetDefaultQXNameData(int32_t modelID, QXNameData *data, const char *pathDesc) {
    if (data == nullptr || pathDesc == nullptr) return kBadArgument;
    ClearNameData(data);
    const int16_t listed = ReadNameList(modelID, data, pathDesc);
    if (listed != kOk) return listed;
    data->tableSwitchValue = TableSwitchValue(data->defaultDataName, pathDesc);

    QxParm parm;
    QXVSSetData(&parm, 0, static_cast<int32_t>(sizeof parm));
    QXVSCopyString(data->defaultDataName, parm.dataFileName);
    parm.dataDir = pathDesc;
    const int format = GetQXDataBaseFormat(&parm);
    if (format < 0) return format;

    int16_t flags = format > kLastCombinedFormat ? QXNAME_SEPARATED : 0;
    if (data->calibrationName[0] == 0) return flags | QXNAME_NO_CALIBRATION;
    const bool support = IsMarker(data->calibrationName, kSupportMarker);
    if (!support && !IsMarker(data->calibrationName, kUnknownMarker)) return flags;
    QXVSSetData(data->calibrationName, 0, kNameRoom);
    QXVSSetData(data->valueP, 0, kValueBytes);
    QXVSSetData(data->valueQ, 0, kValueBytes);
    if ((flags & QXNAME_SEPARATED) == 0) return kBadArgument;
    return flags | (support ? QXNAME_SUPPORT_MARKER | QXNAME_NO_CALIBRATION : QXNAME_UNKNOWN_MARKER);
}
