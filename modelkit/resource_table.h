// Builder and reader of the composer's resource tables: the bytes of one table record, a 48-byte
// header followed by a block of values or by keyed records, stored least significant byte first.
//
// Header (int16 fields): type, variant, keyCount, valueCount, valueWidth, recordCount, reserved,
// unused; then either int32 blockSize and 28 zero bytes (block table) or 16 int16 key item numbers
// (keyed and chain tables). Records follow from byte 48: keyCount int16 keys, then valueCount
// values of valueWidth bytes each. A key of kWildcardKey agrees with every query value.
//
// Typical use:
//   TableFile tf;
//   AddResource(tf, 1000, BlockTable({0, 1, 0, 0, 0, 0, 2, 0}));              // 8 int32 values
//   AddResource(tf, 1019, KeyedTable({28}, 2, {{{5}, {77}}, {{kWildcardKey}, {1}}}));
//   AddResource(tf, 1050, ChainTable({10}, {{{256}, 2001}, {{kWildcardKey}, 2002}}));
//
// BuildResourceTable checks that the table is well formed (throws std::invalid_argument) unless an
// override is set; overrides write header fields as given so that tests can make the malformed
// tables a search must refuse (too many keys, a bad value width, a record count past the end).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "modelkit/bytes.h"
#include "modelkit/table_file.h"

namespace vexo::modelkit {

// Table types as stored in the header's first word.
enum class ResourceType : int16_t {
    kChain = 0,       // keyed like kFirstMatch; the record's single int16 names the next table
    kBlock = 1,       // the data section is the result
    kFirstMatch = 2,  // the data of the first agreeing record
    kAllMatches = 3,  // the data of every agreeing record (any value other than 0, 1, 2)
};

constexpr int16_t kWildcardKey = -32768;
constexpr int kResourceHeaderSize = 48;
constexpr int kMaxResourceKeys = 16;
constexpr int kResourceTag = 12;  // tag of the unswitched resource tables

struct ResourceRecord {
    std::vector<int16_t> keys;    // one per key column, in column order
    std::vector<int64_t> values;  // data values, each written in valueWidth bytes
};

// Header fields written as given instead of the values the builder derives.
struct ResourceOverrides {
    std::optional<int16_t> keyCount;
    std::optional<int16_t> valueCount;
    std::optional<int16_t> valueWidth;
    std::optional<int16_t> recordCount;
    std::optional<int32_t> blockSize;
    std::optional<std::vector<int16_t>> keyItems;  // all 16 header slots, for out-of-range items
};

struct ResourceTable {
    int16_t type = static_cast<int16_t>(ResourceType::kFirstMatch);  // any int16 may be stored
    int16_t variant = 0;
    int16_t valueWidth = 2;  // 1, 2 or 4
    int16_t reserved = 0;    // header word at offset 12

    // Keyed and chain tables.
    std::vector<int16_t> keyItems;      // query item number of each key column (keyCount = size)
    std::optional<int16_t> valueCount;  // per record; derived from the first record when unset
    std::vector<ResourceRecord> records;

    // Block tables.
    std::vector<int64_t> blockValues;  // each written in valueWidth bytes

    ResourceOverrides overrides;

    bool IsBlock() const { return type == static_cast<int16_t>(ResourceType::kBlock); }
    ResourceTable &Add(std::vector<int16_t> keys, std::vector<int64_t> values);
};

// A block table of values of `width` bytes.
ResourceTable BlockTable(std::vector<int64_t> values, int16_t width = 4, int16_t variant = 0);

// A keyed table. `type` is kFirstMatch or kAllMatches (or any other stored type value).
ResourceTable KeyedTable(std::vector<int16_t> keyItems, int16_t width, std::vector<ResourceRecord> records,
                         ResourceType type = ResourceType::kFirstMatch, int16_t variant = 0);

// A chain table: each record's keys lead to the resource ID given as its second member.
struct ChainLink {
    std::vector<int16_t> keys;
    int16_t nextID;
};
ResourceTable ChainTable(std::vector<int16_t> keyItems, std::vector<ChainLink> links);

// Records of command strings and byte lists: a length byte then the bytes, as one-byte values.
std::vector<int64_t> LengthPrefixed(const Bytes &command);

Bytes BuildResourceTable(const ResourceTable &table);

// Reads the bytes of a well-formed table back (the inverse of BuildResourceTable without
// overrides). Throws std::runtime_error naming what is wrong.
ResourceTable ParseResourceTable(const Bytes &bytes);

// Adds the table's bytes to a table file as resource `id` under `tag` (12 unless switched).
TableEntry &AddResource(TableFile &file, int32_t id, const ResourceTable &table, int32_t tag = kResourceTag);

}  // namespace vexo::modelkit
