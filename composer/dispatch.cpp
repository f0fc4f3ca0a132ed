// The composer's entry: opening the model data file, the model header gate, the request dispatch
// and the item-list requests 2, 3, 8, 9, 10, 11 and 13.
#include <string.h>

#include "composer/composer_internal.h"
#include "database/database_file.h"
#include "vexo/qxvs.h"

using namespace vexo::composer;

namespace {

// Marks a request without a format gate: CheckFormat returns before it asks for the format type.
constexpr int16_t kNoMinimum = -32768;
constexpr int kItem24 = 24;
// At 6 bytes an entry, 200 entries make a scratch block of 1200 bytes.
constexpr int kMaxScratchEntries = 200;
constexpr int kMaxListedTables = 20;
// The first value goes to extraHead, the following ones to extraValues.
constexpr int kLayoutValues = 17;
constexpr int kSetting5Item = 5;
// Request 11 is refused when an entry for item 5 has one of these values.
constexpr int16_t kRefusedSetting5[] = {29, 31, 36};
constexpr int kModeSetCascade = 0, kModeSetEntriesOnly = 1;
constexpr int16_t kUnusedRequest = 5;

// What fills the query of an item request: item 24 from the model header, the entries the host
// passed in, or nothing, which leaves all items 0.
enum class QueryFrom : uint8_t { kItem24, kList, kNothing };

// One member of the item-list family.
struct ItemRequest {
    // scratchEntries limits how large a table the lookup may deliver. The notFound code covers a
    // failed lookup as well as one that finds no records.
    int16_t code;
    int16_t minFormat;
    int16_t resource;
    bool switched;
    QueryFrom query;
    int16_t scratchEntries;
    int notFound;
};
// clang-format off
// request, minimum format type, resource, switched, query, scratch entries, code when not found
constexpr ItemRequest kItemRequests[] = {
    {COMCOM_REQ_ITEMS_1001, kNoMinimum, kItems1001, true, QueryFrom::kItem24, kMaxScratchEntries, COMCOM_ERR_ITEMS_1001},
    {COMCOM_REQ_ITEMS_1002, kNoMinimum, kItems1002, true, QueryFrom::kItem24, kMaxScratchEntries, COMCOM_ERR_ITEMS_1002},
    {COMCOM_REQ_ITEMS_1031, 5, kItems1031, false, QueryFrom::kList, kMaxScratchEntries, COMCOM_ERR_ITEMS_1031},
    {COMCOM_REQ_ITEMS_1043, 6, kItems1043, false, QueryFrom::kList, 4, COMCOM_ERR_ITEMS_1043},
    {COMCOM_REQ_ITEMS_1055, 9, kItems1055, true, QueryFrom::kNothing, kMaxScratchEntries, COMCOM_ERR_ITEMS_1055},
};
// clang-format on
constexpr int16_t kLayoutMinFormat = 3;
constexpr int16_t kListedItemsMinFormat = 7;

// Format gate: the format type's failure code, -2030 below the minimum, else 0.
int CheckFormat(RequestHeader *header, int16_t minFormat) {
    if (minFormat == kNoMinimum) return COMCOM_OK;
    int16_t formatType = 0;
    const int rc = GetFormatType(header, &formatType);
    if (rc != COMCOM_OK) return rc;
    return formatType < minFormat ? COMCOM_ERR_UNSUPPORTED : COMCOM_OK;
}

// Tells an unreadable header from one whose variant is not accepted; variants 0 and 2 pass.
int CheckHeader(RequestHeader *header) {
    const ModelHeader *h = header->Get();
    if (h == nullptr) return COMCOM_ERR_MODEL_HEADER;
    return HeaderVariantAccepted(h->variant) ? COMCOM_OK : COMCOM_ERR_UNSUPPORTED;
}

// Expects minimum and maximum width, then minimum and maximum height. Header values 2 to 5 and the
// four values of resource 1048 both have this order, so either can be passed directly.
void SetCustomLimits(LayoutBlock *layout, const int32_t *limits) {
    layout->minCustomWidth = limits[0];
    layout->maxCustomWidth = limits[1];
    layout->minCustomHeight = limits[2];
    layout->maxCustomHeight = limits[3];
}

// Only the switched lookup is given the host record.
Lookup LookUpFor(bool switched, const HostParm *host, const Query *query, FILE *file, int16_t id, void *to,
                 int32_t room, ValueShape shape) {
    return switched ? LookUpSwitched(host, query, file, id, to, room, shape)
                    : LookUp(query, file, id, to, room, shape);
}

// Runs one row of kItemRequests: gates, query, lookup into scratch, then replacement of the list.
// The list's entries and count change only after all checks have passed.
int RunItemRequest(const ItemRequest &req, const HostParm *host, ItemList *list, FILE *file,
                   RequestHeader *header) {
    int rc = CheckFormat(header, req.minFormat);
    if (rc != COMCOM_OK) return rc;
    rc = CheckHeader(header);
    if (rc != COMCOM_OK) return rc;
    // Cannot be null here, since CheckHeader has just succeeded and the header is cached.
    const ModelHeader &h = *header->Get();
    // The limits are written before the lookup and stay set even if no items are found.
    if (req.code == COMCOM_REQ_ITEMS_1001) SetCustomLimits(list->layout, &h.values[kMinCustomWidth]);

    ScratchBlock scratch(req.scratchEntries * kItemEntrySize);
    if (scratch.bytes() == nullptr) return COMCOM_ERR_MEMORY;
    Query query;
    ClearQuery(&query);
    if (req.query == QueryFrom::kItem24)
        query.items[kItem24] = static_cast<int16_t>(h.values[kItem24Value]);
    // Must read the host's entries now, because the result overwrites the same array below.
    if (req.query == QueryFrom::kList) AddEntriesToQuery(list->entries, list->count, &query);

    const Lookup l = LookUpFor(req.switched, host, &query, file, req.resource, scratch.bytes(),
                               scratch.size(), shapes::kItemEntries);
    if (!l.FoundRecords()) return req.notFound;
    if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
    // Entries are counted by bytes, not by l.count, because the shape lets a record hold several
    // entries: 18 bytes are 3 entries.
    list->count = static_cast<int16_t>(l.bytes / kItemEntrySize);
    // The host's array must have room for as many entries as the row's scratchEntries, 200 or 4;
    // the list's count does not tell its capacity.
    memcpy(list->entries, scratch.bytes(), static_cast<size_t>(list->count) * kItemEntrySize);
    return COMCOM_OK;
}

// Request 8: the layout values of resource 1029 into the layout block.
int LayoutValues(const HostParm *host, ItemList *list, FILE *file, RequestHeader *header) {
    const int rc = CheckFormat(header, kLayoutMinFormat);
    if (rc != COMCOM_OK) return rc;
    LayoutBlock *layout = list->layout;
    // Only a layout block whose layoutFlag is 0 is filled.
    if (layout->layoutFlag != 0) return COMCOM_ERR_UNSUPPORTED;
    Query query;
    ClearQuery(&query);
    // If two entries name the same item, the later value wins.
    AddEntriesToQuery(list->entries, list->count, &query);
    int32_t values[kLayoutValues] = {};
    const Lookup l =
        LookUpSwitched(host, &query, file, kLayoutValuesID, values, sizeof values, shapes::kLayoutValues);
    // Values land in a local array first, so a refused lookup leaves the layout block unchanged.
    if (!l.FoundRecords()) return COMCOM_ERR_LAYOUT_VALUES;
    if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
    layout->extraHead = static_cast<int16_t>(values[0]);
    memcpy(layout->extraValues, values + 1, sizeof layout->extraValues);
    return COMCOM_OK;
}

// Checks each entry rather than the query, so a refused value counts even if a later entry for
// item 5 would replace it. Entry (5, 31) refuses the list, while (6, 31) does not.
bool RefusedSetting(const ItemList *list) {
    for (int16_t i = 0; i < list->count; ++i) {
        if (list->entries[i].item != kSetting5Item) continue;
        for (int16_t v : kRefusedSetting5)
            if (list->entries[i].value == v) return true;
    }
    return false;
}

// One table of request 11's list: resource 1048 sets the size limits, any other appends entries.
int AppendListedTable(const HostParm *host, const Query &query, FILE *file, int16_t id, ItemList *list,
                      const ScratchBlock &scratch) {
    // The limits table has another shape, four int32 values, and adds no entries to the list.
    if (id == kCustomLimitsID) {
        int32_t limits[4] = {};
        const Lookup l = LookUpSwitched(host, &query, file, id, limits, sizeof limits, shapes::kCustomLimits);
        if (!l.FoundRecords()) return COMCOM_ERR_LISTED_ITEMS;
        if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
        SetCustomLimits(list->layout, limits);
        return COMCOM_OK;
    }
    // The scratch block is reused for each table; l.bytes tells how much of it belongs to this
    // one.
    const Lookup l =
        LookUpSwitched(host, &query, file, id, scratch.bytes(), scratch.size(), shapes::kItemEntries);
    if (!l.FoundRecords()) return COMCOM_ERR_LISTED_ITEMS;
    if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
    const int16_t n = static_cast<int16_t>(l.bytes / kItemEntrySize);
    // Appends behind the entries of earlier tables: with count 3 and n 2, entries 3 and 4 are
    // written and count becomes 5. The host's array must hold the sum of all listed tables.
    memcpy(list->entries + list->count, scratch.bytes(), static_cast<size_t>(n) * kItemEntrySize);
    list->count = static_cast<int16_t>(list->count + n);
    return COMCOM_OK;
}

// Request 11: the item entries of every table that resource 1046 lists.
int ListedItems(const HostParm *host, ItemList *list, FILE *file, RequestHeader *header) {
    // Zeroed so that a list shorter than 20 IDs ends in 0, which stops the loop below.
    int16_t ids[kMaxListedTables] = {};
    int rc = CheckFormat(header, kListedItemsMinFormat);
    if (rc != COMCOM_OK) return rc;
    rc = CheckHeader(header);
    if (rc != COMCOM_OK) return rc;
    // Built once from the entries the host passed in and used for all tables, so entries appended
    // by one table do not affect the lookup of the next.
    Query query;
    ClearQuery(&query);
    AddEntriesToQuery(list->entries, list->count, &query);
    if (RefusedSetting(list)) return COMCOM_ERR_SETTING;
    ScratchBlock scratch(kMaxScratchEntries * kItemEntrySize);
    if (scratch.bytes() == nullptr) return COMCOM_ERR_MEMORY;

    const Lookup l =
        LookUpSwitched(host, &query, file, kItemTableListID, ids, sizeof ids, shapes::kTableList);
    if (!l.FoundRecords()) return COMCOM_ERR_TABLE_LIST_1046;
    if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
    // The host's entries are dropped only now, after the query and the setting check have used
    // them. If a later table fails, the list keeps what earlier tables appended.
    list->count = 0;
    for (int i = 0; i < kMaxListedTables && ids[i] != 0; ++i) {
        rc = AppendListedTable(host, query, file, ids[i], list, scratch);
        if (rc != COMCOM_OK) return rc;
    }
    return COMCOM_OK;
}

// Code 5 lies inside the range but is refused.
bool ValidRequest(int16_t code) {
    return code >= COMCOM_REQ_MODE_SET && code <= COMCOM_REQ_ITEMS_1055 && code != kUnusedRequest;
}

// The host's records that each request reads or writes besides QxParm.
struct RecordsNeeded {
    // The entry array and the layout block both hang off the list, so needing either one also
    // requires a non-null list.
    int16_t code;
    bool host, entries, layout;
};
// clang-format off
// request, host record, the list's entry array, the list's layout block
constexpr RecordsNeeded kRecordsNeeded[] = {
    {COMCOM_REQ_MODE_SET,       false, true,  false},
    {COMCOM_REQ_ITEMS_1001,     false, true,  true },
    {COMCOM_REQ_ITEMS_1002,     false, true,  false},
    {COMCOM_REQ_MARGIN,         false, true,  true },
    {COMCOM_REQ_NATIVE_COMMAND, true,  false, false},
    {COMCOM_REQ_COMMON_PARM,    true,  false, false},
    {COMCOM_REQ_LAYOUT_VALUES,  false, true,  true },
    {COMCOM_REQ_ITEMS_1031,     false, true,  false},
    {COMCOM_REQ_ITEMS_1043,     false, true,  false},
    {COMCOM_REQ_ITEMS_LISTED,   false, true,  true },
    {COMCOM_REQ_MODE_ENTRIES,   false, true,  false},
    {COMCOM_REQ_ITEMS_1055,     false, true,  false},
};
// clang-format on

// A request whose records are missing (null) cannot be carried out; it is refused before anything
// is read or written, with the code of a request the composer does not take.
bool RecordsPresent(int16_t code, const HostParm *host, const ItemList *list, const QxParm *parm) {
    // QxParm is required for every request, whichever row applies.
    if (parm == nullptr) return false;
    for (const RecordsNeeded &r : kRecordsNeeded) {
        if (r.code != code) continue;
        if (r.host && host == nullptr) return false;
        if ((r.entries || r.layout) && list == nullptr) return false;
        if (r.entries && list->entries == nullptr) return false;
        return !(r.layout && list->layout == nullptr);
    }
    // A code without a row is refused, so a new request needs one here as well as its dispatch.
    return false;
}

}  // namespace

extern "C" {

int CommandComp2Ext_Open(FILE **file, const QxParm *parm) {
    if (file == nullptr) return COMCOM_ERR_OPEN;
    // A name that fills its field without a terminator names no file.
    const char *name = vexo::database::DataFileName(parm);
    *file = name != nullptr ? QXVSOpenFile(parm->dataDir, name, QXVS_MODE_READ) : nullptr;
    return *file != nullptr ? COMCOM_OK : COMCOM_ERR_OPEN;
}

int CommandComp2Ext_Close(FILE *file) {
    return QXVSCloseFile(file);
}

// The model header is read once for the request and handed to each of its steps.
int CommandComp2Ext(HostParm *host, int16_t *requestCode, ItemList *list, QxParm *parm, FILE *file) {
    // The header is tested first, so an unreadable one is reported even when the request code is
    // bad too. A header value 7 above 0 refuses all requests with this model.
    RequestHeader header(file);
    const ModelHeader *h = header.Get();
    if (h == nullptr) return COMCOM_ERR_MODEL_HEADER;
    if (h->values[kRefuseAllValue] > 0) return COMCOM_ERR_UNSUPPORTED;
    if (requestCode == nullptr) return COMCOM_ERR_REQUEST;
    const int16_t code = *requestCode;
    if (!ValidRequest(code)) return COMCOM_ERR_REQUEST;
    // The functions called below use their records without testing them for null, so this check
    // must come before the switch.
    if (!RecordsPresent(code, host, list, parm)) return COMCOM_ERR_REQUEST;
    switch (code) {
        case COMCOM_REQ_MODE_SET:
            return ModeSet(host, list, parm, file, kModeSetCascade, &header);
        case COMCOM_REQ_MODE_ENTRIES:
            return ModeSet(host, list, parm, file, kModeSetEntriesOnly, &header);
        case COMCOM_REQ_MARGIN:
            return SetMargin(list, parm, file, &header);
        case COMCOM_REQ_NATIVE_COMMAND:
            return SetNativeCommand(host, parm, file, &header);
        case COMCOM_REQ_COMMON_PARM:
            return SetCommonParm(host, parm, file, &header);
        case COMCOM_REQ_LAYOUT_VALUES:
            return LayoutValues(host, list, file, &header);
        case COMCOM_REQ_ITEMS_LISTED:
            return ListedItems(host, list, file, &header);
        // The five codes left over are the item requests, which differ only by their row in
        // kItemRequests.
        default:
            break;
    }
    for (const ItemRequest &req : kItemRequests)
        if (req.code == code) return RunItemRequest(req, host, list, file, &header);
    return COMCOM_ERR_REQUEST;
}

// Carries out one request with a file of its own: opens it from the names in parm, runs the
// request and closes it whatever the result. A caller with several requests can keep the file open
// by using the Ext functions.
int CommandComp2(HostParm *host, int16_t *requestCode, ItemList *list, QxParm *parm) {
    FILE *file = nullptr;
    if (CommandComp2Ext_Open(&file, parm) != COMCOM_OK) return COMCOM_ERR_OPEN;
    const int rc = CommandComp2Ext(host, requestCode, list, parm, file);
    CommandComp2Ext_Close(file);
    return rc;
}

}  // extern "C"
