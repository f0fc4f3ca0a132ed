// Table switching: which tag a switched lookup searches, from the model's switch record (resource
// 1050), the host's table set number and the model's tag map (resource 1051).
#include <string.h>

#include "resources/resource_search.h"
#include "vexo/qxvs.h"

namespace vexo::resources {

namespace {

constexpr int16_t kSwitchRecordID = 1050;
constexpr int16_t kTagMapID = 1051;
constexpr int kTagMapHighItem = 55;  // upper 16 bits of the table set number
constexpr int kTagMapLowItem = 56;   // lower 16 bits
constexpr int16_t kExtendedHostCode = -1;
// The switch record is int32 values (flag, table switch value), at most the pair; a tag map
// record one int32 tag.
constexpr ValueShape kSwitchRecordShape = GroupsOf(sizeof(int32_t), 1);
constexpr ValueShape kTagMapShape = Exactly(sizeof(int32_t), 1);

// The tag a table set number names without the tag map: 112 + 4 k, wrapping in 32 bits as the
// file format computes it.
int32_t SwitchedTag(int32_t tableSetNumber) {
    return static_cast<int32_t>(static_cast<uint32_t>(CM3_SWITCHED_TAG_BASE) +
                                4u * static_cast<uint32_t>(tableSetNumber));
}

// Looks the table set number up in resource 1051; -1 if it maps to nothing.
int32_t MappedTag(FILE *file, int32_t tableSetNumber) {
    int32_t size = 0;
    void *table = QXVSLoadTablePTR(file, CM3_RESOURCE_TAG, kTagMapID, &size);
    if (table == nullptr) return -1;
    int32_t tag = -1;
    CM3HeaderInfo info;
    // Only records of one 32-bit tag are read as tags: any other record would yield part of a tag,
    // or one that depends on the host's byte order.
    if (CheckResourceTable(&info, table, size) == kFound && info.header[CM3_HEADER_TYPE] != CM3_TYPE_BLOCK &&
        HasShape(info, kTagMapShape)) {
        int16_t query[kQueryItems] = {};
        const uint32_t k = static_cast<uint32_t>(tableSetNumber);
        query[kTagMapHighItem] = static_cast<int16_t>(k >> 16);
        query[kTagMapLowItem] = static_cast<int16_t>(k & 0xFFFFu);
        int16_t count = 0;
        int32_t found = -1;
        const int r = MatchResourceRecords(query, &info, &count, &found, GetByteOrder() == 1, sizeof found);
        if (r == kFound && count > 0 && HasTag(file, found)) tag = found;
    }
    QXVSFreeTablePTR(table);
    return tag;
}

}  // namespace

bool HasTag(FILE *file, int32_t tag) {
    QXVSTagEntry *list = QXVSLoadTagListOfTable(file, tag, nullptr);
    const bool present = list != nullptr && list[0].tag == tag;
    QXVSFreeTagList(list);
    return present;
}

int SearchResourceSW(const HostParm *host, const int16_t *query, FILE *file, int16_t resourceID,
                     int16_t *count, int16_t *variant, void *destination, int32_t room, ValueShape shape,
                     int32_t *written) {
    int32_t tag = CM3_RESOURCE_TAG;
    if (host != nullptr) {
        // A record shorter than the pair leaves the rest as set here: off.
        int32_t switchRecord[2] = {0, 0};
        GetTableSwitchFlag(file, switchRecord);
        int32_t request[2] = {switchRecord[1], 0};
        if (switchRecord[0] != 0) {
            if (host->hostCode != kExtendedHostCode) return kNotFound;
            request[1] = host->tableSetNumber;
        }
        tag = GetTagID(request, file);
        if (tag < 0) return kNotFound;
    }
    return SearchResource(query, file, resourceID, tag, count, variant, destination, room, shape, written);
}

}  // namespace vexo::resources

using namespace vexo::resources;

extern "C" {

// A record longer than the pair is refused like a missing one; a shorter one fills only the
// members it holds, so that a caller can tell it from a whole pair by what it set beforehand.
int GetTableSwitchFlag(FILE *file, int32_t *switchRecord) {
    int32_t values[2] = {0, 0};
    int16_t count = 0, variant = 0;
    int32_t written = 0;
    const bool found = SearchResource(nullptr, file, kSwitchRecordID, CM3_RESOURCE_TAG, &count, &variant, values,
                                      sizeof values, kSwitchRecordShape, &written) == kFound;
    memcpy(switchRecord, values, found ? static_cast<size_t>(written) : sizeof values);
    return 0;
}

int32_t GetTagID(const int32_t *tagRequest, FILE *file) {
    if (tagRequest == nullptr) return CM3_RESOURCE_TAG;
    const int32_t tag = tagRequest[0] <= 0 ? CM3_RESOURCE_TAG : SwitchedTag(tagRequest[1]);
    if (HasTag(file, tag)) return tag;
    return MappedTag(file, tagRequest[1]);
}

int SearchCM3ResourceDataSW(const HostParm *host, const int16_t *query, FILE *file, int16_t resourceID,
                            int16_t *count, int16_t *variant, void *destination) {
    const int r = SearchResourceSW(host, query, file, resourceID, count, variant, destination, kUnboundedRoom,
                                   kAnyShape);
    return r == kFound ? CM3_FOUND : CM3_NOT_FOUND;
}

}  // extern "C"
