// Internal interface of the resource search: the record scan and the searches that are told the
// room their caller has. The composer calls these; the exported searches are wrappers over them.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "vexo/cm3.h"

namespace vexo::resources {

// Results of the internal searches. kTooLarge: the table would give more than the room; nothing
// was written beyond it. The exported searches report it as not found.
enum SearchResult : int { kFound = CM3_FOUND, kNotFound = CM3_NOT_FOUND, kTooLarge = -2 };

// Room for callers that cannot state one (the exported searches).
constexpr int32_t kUnboundedRoom = INT32_MAX;

// A chain longer than this is taken to loop back on itself and fails.
constexpr int kMaxChainSteps = 32;

constexpr int32_t kHeaderSize = 48;
constexpr int kMaxKeys = 16;
constexpr int kQueryItems = QX_QUERY_ITEMS;

// The record shape a reader expects of the table it finally reads: the width of each value
// (kAnyWidth: 1, 2 or 4) and the number of values in each record (in the whole block of a block
// table), exactly `count` or, with `grouped` set, any multiple of `count`. A table of another shape
// is outside the format; a search refuses it as not found rather than read it in a way that would
// differ between little- and big-endian hosts.
struct ValueShape {
    int16_t width;
    int16_t count;
    bool grouped;
};
constexpr int16_t kAnyWidth = 0;
constexpr ValueShape Exactly(int16_t width, int16_t count) {
    return {width, count, false};
}
constexpr ValueShape GroupsOf(int16_t width, int16_t count) {
    return {width, count, true};
}
// For callers that take the values as they come (the exported searches).
constexpr ValueShape kAnyShape = GroupsOf(kAnyWidth, 1);

// True if a checked table has the shape.
bool HasShape(const CM3HeaderInfo &info, ValueShape shape);

// Copies `length` bytes; with `convert` set and a width of 2 or 4 each value is reversed.
void CopyResourceValues(void *destination, const void *source, int16_t width, int32_t length, int convert);

// Takes the header information of a loaded table of `size` bytes (converting its header in place
// on a big-endian host) and checks that the table lies within those bytes: a header, a value width
// of 1, 2 or 4, and for keyed and chain tables 0 to 16 key columns naming items 0 to 199 and
// records that end within the table. Returns kFound or kNotFound.
int CheckResourceTable(CM3HeaderInfo *info, void *table, int32_t size);

// Scans the records of a checked keyed or chain table. Writes at most `room` bytes; a further
// agreeing record makes it return kTooLarge with count holding the records copied. The bytes
// written are added to *written when it is not null.
int MatchResourceRecords(const int16_t *query, const CM3HeaderInfo *info, int16_t *count, void *destination,
                         int convert, int32_t room, int32_t *written = nullptr);

// SearchCM3ResourceDataTwo with the destination's room in bytes and the shape the caller reads
// the values as: the table a chain ends at must have it, or the search gives kNotFound. The
// bytes written are stored in *written when it is not null (records may hold several entries or
// pairs each).
int SearchResource(const int16_t *query, FILE *file, int16_t resourceID, int32_t tag, int16_t *count,
                   int16_t *variant, void *destination, int32_t room, ValueShape shape,
                   int32_t *written = nullptr);

// SearchCM3ResourceDataSW with the destination's room in bytes and the expected shape.
int SearchResourceSW(const HostParm *host, const int16_t *query, FILE *file, int16_t resourceID,
                     int16_t *count, int16_t *variant, void *destination, int32_t room, ValueShape shape,
                     int32_t *written = nullptr);

// True if the file has a tag list for `tag`.
bool HasTag(FILE *file, int32_t tag);

}  // namespace vexo::resources
