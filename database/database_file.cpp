// Loading and locking a database table, and taking the model data file's name from QxParm.
#include "database/database_file.h"

namespace vexo::database {

bool LockedTable::Load(FILE *file, int32_t tag, int32_t tableID) {
    Release();
    table_ = QXVSLoadTable(file, tag, tableID);
    if (table_ == nullptr) return false;
    const int32_t size = QXVSGetSizeOfTable(table_);
    const uint8_t *data = static_cast<const uint8_t *>(QXVSLockTable(table_));
    if (data == nullptr || size <= 0) {
        Release();
        return false;
    }
    view_.data = data;
    view_.size = size;
    return true;
}

void LockedTable::Release() {
    if (table_ == nullptr) return;
    QXVSUnlockTable(table_);
    QXVSFreeTable(table_);
    table_ = nullptr;
    view_ = TableView{};
}

const char *DataFileName(const QxParm *parm) {
    if (parm == nullptr) return nullptr;
    for (size_t i = 0; i < sizeof parm->dataFileName; ++i)
        if (parm->dataFileName[i] == 0) return parm->dataFileName;
    return nullptr;
}

}  // namespace vexo::database
