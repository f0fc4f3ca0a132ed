// Calibrated model data names: the calibration list named after the calibration name and model ID
// gives the calibrated file for a query; the second form also requires equal version texts.
#include "database/database_file.h"
#include "database/model_files.h"

namespace vexo::database {
namespace {

constexpr int32_t kVersionRoom = 32;

bool ValidMatchType(uint16_t t) {
    return t >= QXCAL_MATCH_B && t <= QXCAL_MATCH_AB;
}

void ClearName(char *name) {
    QXVSSetData(name, 0, kNameRoom);
}

// Reads a whole file into a memory block; null for an empty or unreadable file.
uint8_t *ReadContent(FILE *file, int32_t *length) {
    const int32_t size = QXVSGetSizeOfFile(file);
    if (size <= 0 || QXVSSeekFile(file, 0, 0) != 0) return nullptr;
    uint8_t *content = static_cast<uint8_t *>(QXVSNewPTR(size));
    if (content == nullptr) return nullptr;
    if (QXVSReadFile(file, content, size) != size) {
        QXVSDisposePTR(content);
        return nullptr;
    }
    *length = size;
    return content;
}

// Stores the calibrated data name that the list in pathDesc gives for the query, or leaves it
// empty. The name is kept only if that file can be opened in the same directory.
void SearchList(const QXCalibrationQuery &query, QXNameData *data, const char *pathDesc) {
    ClearName(data->calibratedDataName);
    char listName[kNameRoom];
    if (!CalibrationListName(data->calibrationName, query.modelID, listName)) return;
    {
        OpenedFile list(pathDesc, listName);
        if (list.get() == nullptr) return;
        int32_t length = 0;
        uint8_t *content = ReadContent(list.get(), &length);
        if (content == nullptr) return;
        SearchCalibrationList(content, length, query, data->calibratedDataName);
        QXVSDisposePTR(content);
    }
    if (data->calibratedDataName[0] == 0) return;
    OpenedFile calibrated(pathDesc, data->calibratedDataName);
    if (calibrated.get() == nullptr) ClearName(data->calibratedDataName);
}

// The version text of a model data file into a zeroed 32-byte buffer.
bool ReadVersion(const char *fileName, const char *pathDesc, char *text) {
    QXVSSetData(text, 0, kVersionRoom);
    if (BoundedLength(fileName, kNameRoom) <= 0) return false;
    return GetDataBaseVersion(fileName, pathDesc, text) == kOk;
}

}  // namespace
}  // namespace vexo::database

using namespace vexo::database;

extern "C" {

int GetCalibratedQXNameData(const QXCalibrationQuery *query, QXNameData *data, const char *pathDesc) {
    if (query == nullptr || data == nullptr || pathDesc == nullptr) return kBadArgument;
    if (!ValidMatchType(query->matchType) || data->calibrationName[0] == 0) return kBadArgument;
    SearchList(*query, data, pathDesc);
    return data->calibratedDataName[0] != 0 ? 1 : 0;
}

int GetCalibratedQXNameDataTwo(const QXCalibrationQuery *query, QXNameData *data,
                               const char *calibratedPathDesc, const char *defaultPathDesc) {
    if (data == nullptr) return kBadArgument;
    ClearName(data->calibratedDataName);
    if (query == nullptr || !ValidMatchType(query->matchType)) return kBadArgument;
    if (calibratedPathDesc == nullptr || defaultPathDesc == nullptr) return kBadArgument;
    if (data->defaultDataName[0] == 0 || data->calibrationName[0] == 0) return kBadArgument;
    SearchList(*query, data, calibratedPathDesc);
    if (data->calibratedDataName[0] == 0) return 0;
    char defaultVersion[kVersionRoom];
    char calibratedVersion[kVersionRoom];
    if (!ReadVersion(data->defaultDataName, defaultPathDesc, defaultVersion)) {
        ClearName(data->calibratedDataName);
        return kBadArgument;
    }
    if (!ReadVersion(data->calibratedDataName, calibratedPathDesc, calibratedVersion) ||
        QXVSCompData(defaultVersion, calibratedVersion, kVersionRoom) != 1) {
        ClearName(data->calibratedDataName);
        return 0;
    }
    return 1;
}

}  // extern "C"
