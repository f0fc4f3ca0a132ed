// Mapping between QxParm fields and query items: the same table drives both directions.
#include <stddef.h>

#include "vexo/qxparm.h"

// Moves int16 settings from a QxParm record into an array indexed by item number, and back from a
// flat list of item and value pairs. Both directions reach a field by adding its byte offset to
// the record's address, so a new setting takes one table row and no new code.
extern "C" const char QXPARMversion[] = "KELVARIN_QXPARM_2.97.01.001";

namespace {

struct ItemField {
    int16_t item;
    size_t offset;  // of an int16 field of QxParm
};

// item, field
// clang-format off
constexpr ItemField kItemFields[17] = {
    { 1, offsetof(QxParm, mediaType)},
    { 3, offsetof(QxParm, printQuality)},
    { 4, offsetof(QxParm, setting4)},
    { 5, offsetof(QxParm, setting5)},
    {10, offsetof(QxParm, paperSize)},
    {19, offsetof(QxParm, bannerFlag)},
    {20, offsetof(QxParm, printHead)},
    {21, offsetof(QxParm, setting21)},
    {22, offsetof(QxParm, setting22)},
    {35, offsetof(QxParm, setting35)},
    {38, offsetof(QxParm, setting38)},
    {39, offsetof(QxParm, setting39)},
    {41, offsetof(QxParm, setting41)},
    {43, offsetof(QxParm, setting43)},
    {44, offsetof(QxParm, setting44)},
    {45, offsetof(QxParm, setting45)},
    {46, offsetof(QxParm, setting46)},
};
// clang-format on

int16_t *FieldOf(QxParm *record, size_t offset) {
    return reinterpret_cast<int16_t *>(reinterpret_cast<char *>(record) + offset);
}

const int16_t *FieldOf(const QxParm *record, size_t offset) {
    return reinterpret_cast<const int16_t *>(reinterpret_cast<const char *>(record) + offset);
}

const ItemField *FindItem(int16_t item) {
    for (const ItemField &f : kItemFields)
        if (f.item == item) return &f;
    return nullptr;
}

}  // namespace

extern "C" {

// Writes only the slots the table names, so the caller clears the rest beforehand; query needs
// room up to index 46.
void CopyQxParmTOQuery(const QxParm *record, int16_t *query) {
    for (const ItemField &f : kItemFields) query[f.item] = *FieldOf(record, f.offset);
}

// The list {3, 2, 10, 9} with count 2 sets printQuality to 2 and paperSize to 9. An item outside
// the table stops the copy with -1, and the pairs before it stay written.
int CopyResultTOQxParm(const int16_t *resultList, QxParm *record, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        const ItemField *f = FindItem(resultList[2 * i]);
        if (f == nullptr) return -1;
        *FieldOf(record, f->offset) = resultList[2 * i + 1];
    }
    return 0;
}

}  // extern "C"
