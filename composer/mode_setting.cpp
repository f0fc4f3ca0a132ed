// Mode setting: which settings follow from the one the user changed, from the model's mode tables
// (the fixed tables 1011 to 1017 of format type 0, or the tables that resource 1020 lists).
#include <array>

#include "composer/composer_internal.h"

using namespace vexo::composer;

namespace {

constexpr int16_t kChangedFlag = 3;                  // in the host's entries
constexpr int16_t kQueryFlagA = 1, kQueryFlagB = 4;  // table entries that enter the query
constexpr int kChangedItemSlot = 25, kChangedValueSlot = 26;
constexpr int kMediaItem = 1;
constexpr int kMaxTableEntries = 100;
constexpr int32_t kModeScratchSize = kMaxTableEntries * kItemEntrySize;  // 600 bytes
constexpr int kMaxListedTables = 40;
constexpr int kFirstEightOnly = 8;
constexpr int16_t kListVariantFirstEight = 0, kListVariantAll = 1;
constexpr int kApplyFailed = -1;

// The fixed tables of format type 0 by changed item; 0 ends a row. A row with the media flag
// first looks up resource 1011 for the media type the following tables see.
struct FixedModeRow {
    int16_t changedItem;
    bool mediaFirst;
    std::array<int16_t, 6> tables;
};
// clang-format off
// changed item, 1011 first, tables applied in order
constexpr FixedModeRow kFixedModeRows[] = {
    {1, false, {1014, 1015, 1016, 1017, 0, 0}},
    {3, false, {1015, 1016, 0, 0, 0, 0}},
    {17, false, {1016, 0, 0, 0, 0, 0}},
    {19, false, {1017, 0, 0, 0, 0, 0}},
    {20, true, {1012, 1013, 1014, 1015, 1016, 1017}},
    {21, false, {1016, 0, 0, 0, 0, 0}},
};
// clang-format on

int FixedTableCode(int16_t id) {
    return -(1000 + id);
}

// Builds the query from the host's entries; returns false if none carries the changed flag. Items
// 25 and 26 are the composer's own: the last changed entry goes there after every sent entry, so
// a sent entry naming item 25 or 26 cannot stand in for the change.
bool QueryFromList(const ItemList *list, Query *query) {
    ClearQuery(query);
    const ItemEntry *changed = nullptr;
    for (int16_t i = 0; i < list->count; ++i) {
        const ItemEntry &e = list->entries[i];
        SetQueryItem(query, e.item, e.value);
        if (e.flag == kChangedFlag) changed = &e;
    }
    if (changed == nullptr) return false;
    query->items[kChangedItemSlot] = changed->item;
    query->items[kChangedValueSlot] = changed->value;
    return true;
}

}  // namespace

namespace vexo::composer {

// Looks one mode table up and appends its entries to the list; with cascading (request 1) the
// entries flagged 1 or 4 also change the query for the tables after it.
int ApplyModeTable(const HostParm *host, int16_t id, Query *query, ItemList *list, FILE *file,
                   int cascadeFlag) {
    ScratchBlock scratch(kModeScratchSize);
    if (scratch.bytes() == nullptr) return COMCOM_ERR_MEMORY;
    const Lookup l =
        LookUpSwitched(host, query, file, id, scratch.bytes(), scratch.size(), shapes::kItemEntries);
    if (!l.Found() || l.variant != 0) return kApplyFailed;
    const ItemEntry *found = static_cast<const ItemEntry *>(scratch.bytes());
    const int16_t n = static_cast<int16_t>(l.bytes / kItemEntrySize);
    ItemEntry *to = list->entries + list->count;
    for (int16_t i = 0; i < n; ++i) {
        to[i] = found[i];
        if (cascadeFlag == 0 && (found[i].flag == kQueryFlagA || found[i].flag == kQueryFlagB))
            SetQueryItem(query, found[i].item, found[i].value);
    }
    list->count = static_cast<int16_t>(list->count + n);
    return COMCOM_OK;
}

}  // namespace vexo::composer

namespace {

int ApplyFixedTables(const HostParm *host, Query *query, ItemList *list, FILE *file, int cascadeFlag) {
    const int16_t changed = query->items[kChangedItemSlot];
    for (const FixedModeRow &row : kFixedModeRows) {
        if (row.changedItem != changed) continue;
        if (row.mediaFirst) {
            int16_t media = 0;
            const Lookup l =
                LookUpSwitched(host, query, file, kModeMediaID, &media, sizeof media, shapes::kMediaType);
            if (!l.Found() || l.count != 1 || l.variant != 0) return COMCOM_ERR_MODE_1011;
            query->items[kMediaItem] = media;
        }
        for (int16_t id : row.tables) {
            if (id == 0) break;
            if (ApplyModeTable(host, id, query, list, file, cascadeFlag) != COMCOM_OK)
                return FixedTableCode(id);
        }
        return COMCOM_OK;
    }
    return COMCOM_OK;
}

int ApplyListedTables(const HostParm *host, Query *query, ItemList *list, FILE *file, int cascadeFlag) {
    int16_t ids[kMaxListedTables] = {};
    const Lookup l = LookUp(query, file, kModeListID, ids, sizeof ids, shapes::kTableList);
    if (!l.Found()) return COMCOM_ERR_MODE_LIST;
    if (l.variant != kListVariantFirstEight && l.variant != kListVariantAll) return COMCOM_ERR_UNSUPPORTED;
    if (l.count == 0) return COMCOM_OK;
    const int limit = l.variant == kListVariantFirstEight ? kFirstEightOnly : kMaxListedTables;
    for (int i = 0; i < limit && ids[i] != 0; ++i)
        if (ApplyModeTable(host, ids[i], query, list, file, cascadeFlag) != COMCOM_OK)
            return COMCOM_ERR_LISTED_MODE_TABLE;
    return COMCOM_OK;
}

}  // namespace

int vexo::composer::ModeSet(const HostParm *host, ItemList *list, QxParm *, FILE *file, int cascadeFlag,
                            RequestHeader *header) {
    int16_t formatType = 0;
    const int rc = GetFormatType(header, &formatType);
    if (rc != COMCOM_OK) return rc;
    Query query;
    const bool changed = QueryFromList(list, &query);
    list->count = 0;
    if (!changed) return COMCOM_OK;
    if (IsFirstGeneration(formatType)) return ApplyFixedTables(host, &query, list, file, cascadeFlag);
    if (IsLaterGeneration(formatType)) return ApplyListedTables(host, &query, list, file, cascadeFlag);
    return COMCOM_ERR_UNSUPPORTED;
}

extern "C" int CM3_ModeSet(const HostParm *host, ItemList *list, QxParm *parm, FILE *file, int cascadeFlag) {
    RequestHeader header(file);
    return ModeSet(host, list, parm, file, cascadeFlag, &header);
}
