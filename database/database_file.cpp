// Loading and locking a database table, and taking the model data file's name from QxParm.
#include "database/database_file.h"

namespace vexo::database {

bool LockedTable::Take(void *block, int32_t size) {
    if (block == nullptr) return false;
    // The block is already owned here, and block_ stays null, so Release would never free it.
    if (size <= 0) {
        QXVSFreeTablePTR(block);
        return false;
    }
    block_ = block;
    view_.data = static_cast<const uint8_t *>(block);
    view_.size = size;
    return true;
}

bool LockedTable::Load(FILE *file, int32_t tag, int32_t tableID) {
    // Take overwrites block_ without freeing it, so the old table must go first; a failed load
    // therefore leaves the object empty.
    Release();
    int32_t size = 0;
    void *block = QXVSLoadTablePTR(file, tag, tableID, &size);
    return Take(block, size);
}

bool LockedTable::LoadRecord(FILE *file, int32_t recordOffset) {
    Release();
    int32_t size = 0;
    void *block = QXVSLoadTablePTRByIndex(file, recordOffset, &size);
    return Take(block, size);
}

void LockedTable::Release() {
    if (block_ == nullptr) return;
    QXVSFreeTablePTR(block_);
    // Cleared so that a later Release or the destructor does not free the block twice.
    block_ = nullptr;
    view_ = TableView{};
}

const char *DataFileName(const QxParm *parm) {
    if (parm == nullptr) return nullptr;
    // An empty name passes as a pointer to its NUL; the result points into parm and lives no
    // longer.
    for (size_t i = 0; i < sizeof parm->dataFileName; ++i)
        if (parm->dataFileName[i] == 0) return parm->dataFileName;
    return nullptr;
}

}  // namespace vexo::database
