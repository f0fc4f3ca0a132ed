// Pieces the composer's requests share: the model header, query building from item lists, scratch
// blocks, and the substituted lookups with their rooms.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "resources/resource_search.h"
#include "vexo/comcom.h"
#include "vexo/qxparm.h"
#include "vexo/qxsptsrc.h"

namespace vexo::composer {

using resources::kFound;
using resources::kQueryItems;
using resources::ValueShape;

// Resource IDs read by the composer.
enum ResourceID : int16_t {
    kModelHeaderID = 1000,
    kItems1001 = 1001,
    kItems1002 = 1002,
    kMarginTableID = 1003,
    kMediaCommandID = 1008,
    kNativeValueID = 1010,
    kModeMediaID = 1011,
    kCommonConversionID = 1018,
    kCommonSetting22ID = 1019,
    kModeListID = 1020,
    kCommandListID = 1027,
    kLayoutValuesID = 1029,
    kItems1031 = 1031,
    kSubstitutionID = 1037,
    kItems1043 = 1043,
    kItemTableListID = 1046,
    kCustomLimitsID = 1048,
    kItems1055 = 1055,
};

// Record shapes the composer reads its resources as: value width, values per record (exactly,
// or any multiple with GroupsOf).
namespace shapes {
using resources::Exactly;
using resources::GroupsOf;
using resources::kAnyWidth;
constexpr ValueShape kModelHeader = GroupsOf(4, 1);  // 1000: a block of int32
// Item entries (item, value, flag): 1001, 1002, 1012 to 1017, 1031, 1043, 1055 and the tables
// that 1020 and 1046 list.
constexpr ValueShape kItemEntries = GroupsOf(2, 3);
constexpr ValueShape kMarginFormat1 = Exactly(4, 9);        // 1003, format type 0
constexpr ValueShape kMarginFormat2 = Exactly(4, 23);       // 1003, format type 2 and later
constexpr ValueShape kMediaNibbles = Exactly(1, 4);         // 1008
constexpr ValueShape kNativeValue = Exactly(kAnyWidth, 1);  // 1010: one value of any width
constexpr ValueShape kMediaType = Exactly(2, 1);            // 1011
constexpr ValueShape kConversionPair = Exactly(2, 2);       // 1018
constexpr ValueShape kSetting22 = Exactly(2, 1);            // 1019
constexpr ValueShape kTableList = GroupsOf(2, 1);           // resource IDs: 1020, 1027, 1046
constexpr ValueShape kCommandString = GroupsOf(1, 1);       // bytes: tables listed by 1027
constexpr ValueShape kLayoutValues = Exactly(4, 17);        // 1029
constexpr ValueShape kResultPairs = GroupsOf(2, 2);         // item, value: 1037
constexpr ValueShape kCustomLimits = Exactly(4, 4);         // 1048
}  // namespace shapes

// Values of the model header (resource 1000, up to 16 int32).
enum ModelHeaderValue : int {
    kNibbleSelector = 0,
    kItem24Value = 1,
    kMinCustomWidth = 2,
    kMaxCustomWidth = 3,
    kMinCustomHeight = 4,
    kMaxCustomHeight = 5,
    kFormatTypeValue = 6,
    kRefuseAllValue = 7,
};
constexpr int kModelHeaderValues = 16;

struct ModelHeader {
    int32_t values[kModelHeaderValues];
    int16_t variant;
};

// Reads resource 1000 under tag 12; false if it is missing, unreadable or larger than 16 values.
bool ReadModelHeader(FILE *file, ModelHeader *header);

// The model header as one request reads it: from the file on first use, then given to every reader
// within the request, which would otherwise read it again for each step. It lives only as long as
// the request: the next request reads the file afresh.
class RequestHeader {
  public:
    explicit RequestHeader(FILE *file) : file_(file) {}
    RequestHeader(const RequestHeader &) = delete;
    RequestHeader &operator=(const RequestHeader &) = delete;
    // The header, or null when it cannot be read (every later ask in the request gives null too).
    const ModelHeader *Get();

  private:
    enum class State : uint8_t { kUnread, kRead, kUnreadable };
    FILE *file_;
    State state_ = State::kUnread;
    ModelHeader header_;
};

// CM3_GetFormatType on the request's header.
int GetFormatType(RequestHeader *header, int16_t *formatType);
// CM3FakeQXParm on the request's open file and header.
int FakeQxParm(const QxParm *record, QxParm *copy, FILE *file, RequestHeader *header);
// SetMarginAndEscP_Format1 and 2 with the request's header.
int SetMarginFormat1(const int16_t *query, FILE *file, MarginRecord *record, RequestHeader *header);
int SetMarginFormat2(const int16_t *query, FILE *file, MarginRecord *record, RequestHeader *header);
// The requests CM3_ModeSet, CM3_SetMargin, CM3_SetCommonParm and CM3_SetNativeCommand with the
// request's header.
int ModeSet(const HostParm *host, ItemList *list, QxParm *parm, FILE *file, int cascadeFlag,
            RequestHeader *header);
int SetMargin(ItemList *list, QxParm *parm, FILE *file, RequestHeader *header);
int SetCommonParm(const HostParm *host, QxParm *parm, FILE *file, RequestHeader *header);
int SetNativeCommand(HostParm *host, const QxParm *parm, FILE *file, RequestHeader *header);
// The header variants that every reader accepts.
inline bool HeaderVariantAccepted(int16_t variant) {
    return variant == 0 || variant == 2;
}
inline int16_t FormatTypeOf(const ModelHeader &header) {
    return static_cast<int16_t>(header.values[kFormatTypeValue]);
}

// Format-type gates.
inline bool IsFirstGeneration(int16_t formatType) {
    return formatType == 0;
}
inline bool IsLaterGeneration(int16_t formatType) {
    return formatType >= 2;
}

// Query vectors: cleared, then filled from item entries. Entries naming an item outside 0 to 199
// have no place in the query and are skipped.
struct Query {
    int16_t items[kQueryItems];
};
void ClearQuery(Query *query);
void SetQueryItem(Query *query, int item, int16_t value);
void AddEntriesToQuery(const ItemEntry *entries, int16_t count, Query *query);

// A zero-filled memory handle of a fixed size, locked for the life of the object.
class ScratchBlock {
  public:
    explicit ScratchBlock(int32_t size);
    ~ScratchBlock();
    ScratchBlock(const ScratchBlock &) = delete;
    ScratchBlock &operator=(const ScratchBlock &) = delete;
    void *bytes() const { return bytes_; }
    int32_t size() const { return size_; }

  private:
    void *handle_;
    void *bytes_ = nullptr;
    int32_t size_;
};

// Tag-12 and switched lookups into a destination of `room` bytes, the count set to 0 beforehand. A
// table that does not have the shape the caller reads is not found.
struct Lookup {
    int result;  // kFound, kNotFound or kTooLarge
    int16_t count;
    int16_t variant;
    int32_t bytes;  // bytes written to the destination
    bool Found() const { return result == kFound; }
    bool FoundRecords() const { return result == kFound && count > 0; }
};
Lookup LookUp(const Query *query, FILE *file, int16_t id, void *destination, int32_t room, ValueShape shape);
Lookup LookUpSwitched(const HostParm *host, const Query *query, FILE *file, int16_t id, void *destination,
                      int32_t room, ValueShape shape);

// Size of an item entry as stored in the tables and in the host's entry arrays.
constexpr int32_t kItemEntrySize = 6;
static_assert(sizeof(ItemEntry) == kItemEntrySize, "item entries are three int16 values");

// Database arrangement that holds the separated tables.
constexpr int32_t kSeparatedDatabaseFormat = 3;

// The result of a combined database query: the record of the struct type that the file's format
// calls for (the query refuses a media table of the other type), held in one buffer for both.
union CombinedResult {
    DataBaseStruct0 s0;
    DataBaseStruct1 s1;
};

// Applies one mode table (request 1 and 12): 0, -1 for a failed lookup, or COMCOM_ERR_MEMORY.
int ApplyModeTable(const HostParm *host, int16_t id, Query *query, ItemList *list, FILE *file,
                   int cascadeFlag);

// Page-format commands written from a filled margin record: 13 and 51 bytes.
constexpr int kPageFormat1Size = 13;
constexpr int kPageFormat2Size = 51;
void WritePageFormat1(const MarginRecord &record, uint8_t *out);
void WritePageFormat2(const MarginRecord &record, uint8_t *out);

}  // namespace vexo::composer
