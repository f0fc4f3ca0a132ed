// Model header, queries, scratch blocks and lookups shared by the composer's requests; the
// composer's version string.
#include <assert.h>
#include <string.h>

#include "composer/composer_internal.h"
#include "vexo/qxvs.h"

extern "C" const char COMCOMversion[] = "KELVARIN_COMCOM_8.00.01.001";

namespace vexo::composer {

bool ReadModelHeader(FILE *file, ModelHeader *header) {
    memset(header, 0, sizeof *header);
    int16_t count = 0;
    return resources::SearchResource(nullptr, file, kModelHeaderID, CM3_RESOURCE_TAG, &count,
                                     &header->variant, header->values, sizeof header->values,
                                     shapes::kModelHeader) == kFound;
}

const ModelHeader *RequestHeader::Get() {
    if (state_ == State::kUnread) state_ = ReadModelHeader(file_, &header_) ? State::kRead : State::kUnreadable;
    return state_ == State::kRead ? &header_ : nullptr;
}

void ClearQuery(Query *query) {
    memset(query->items, 0, sizeof query->items);
}

void SetQueryItem(Query *query, int item, int16_t value) {
    if (item >= 0 && item < kQueryItems) query->items[item] = value;
}

void AddEntriesToQuery(const ItemEntry *entries, int16_t count, Query *query) {
    for (int16_t i = 0; i < count; ++i) SetQueryItem(query, entries[i].item, entries[i].value);
}

ScratchBlock::ScratchBlock(int32_t size) : handle_(QXVSNewHNDL(size)), size_(size) {
    assert(size > 0);
    if (handle_ != nullptr) bytes_ = QXVSLockHNDL(handle_);
}

ScratchBlock::~ScratchBlock() {
    if (handle_ == nullptr) return;
    QXVSUnlockHNDL(handle_);
    QXVSDisposeHNDL(&handle_);
}

namespace {

// Every scratch room and destination a request hands to a lookup is sized for what it reads: the
// lookup writes within it, a whole number of the shape's values, and a count of records only when
// it found some.
void CheckLookup(const Lookup &l, int32_t room, ValueShape shape) {
    assert(l.bytes >= 0 && l.bytes <= room);
    assert(l.count >= 0);
    assert(shape.width == resources::kAnyWidth || l.bytes % shape.width == 0);
    (void)l;
    (void)room;
    (void)shape;
}

}  // namespace

Lookup LookUp(const Query *query, FILE *file, int16_t id, void *destination, int32_t room, ValueShape shape) {
    Lookup l{0, 0, 0, 0};
    l.result = resources::SearchResource(query ? query->items : nullptr, file, id, CM3_RESOURCE_TAG, &l.count,
                                         &l.variant, destination, room, shape, &l.bytes);
    CheckLookup(l, room, shape);
    return l;
}

Lookup LookUpSwitched(const HostParm *host, const Query *query, FILE *file, int16_t id, void *destination,
                      int32_t room, ValueShape shape) {
    Lookup l{0, 0, 0, 0};
    l.result = resources::SearchResourceSW(host, query ? query->items : nullptr, file, id, &l.count,
                                           &l.variant, destination, room, shape, &l.bytes);
    CheckLookup(l, room, shape);
    return l;
}

}  // namespace vexo::composer
