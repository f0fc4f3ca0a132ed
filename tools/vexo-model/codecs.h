// The codecs of the tables a description holds: each turns the JSON object of one decoded table into
// its tag, ID and bytes, and the bytes of one table back into that object (nullopt when it cannot).
#pragma once

#include <cstdint>
#include <optional>

#include "json_node.h"
#include "modelkit/bytes.h"

namespace vexo::model {

struct CompiledTable {
    int32_t tag = 0;
    int32_t id = 0;
    modelkit::Bytes contents;
};

constexpr int32_t kDatabaseTag = 8;
constexpr int32_t kResourceTag = 12;
constexpr int32_t kFirstSwitchedTag = 112;
// A tag is the offset of its slot in the file's head, so the head is as long as the largest tag:
// tags are kept below 64 KiB rather than letting a typing slip ask for a head of gigabytes.
constexpr int32_t kMaxTag = 65532;

inline bool IsResourceTag(int32_t tag) {
    return tag == kResourceTag || (tag >= kFirstSwitchedTag && tag % 4 == 0);
}

// Resource tables (tags 12, 112, 116, ...).
CompiledTable CompileResource(const Node &table);
std::optional<Json> DumpResource(int32_t tag, int32_t id, const modelkit::Bytes &bytes);

// Printer database tables (tag 8): combined tables by media type, separated tables 2000 to 2005.
CompiledTable CompileCombinedTable(const Node &table);
std::optional<Json> DumpCombinedTable(int32_t id, const modelkit::Bytes &bytes);
CompiledTable CompileSeparatedTable(const Node &table);
std::optional<Json> DumpSeparatedTable(int32_t id, const modelkit::Bytes &bytes);

// Entries of the name-list, group and change files (tag 8, one per model ID).
CompiledTable CompileNameEntry(const Node &entry);
std::optional<Json> DumpNameEntry(int32_t id, const modelkit::Bytes &bytes);
CompiledTable CompileGroupEntry(const Node &entry);
std::optional<Json> DumpGroupEntry(int32_t id, const modelkit::Bytes &bytes);
CompiledTable CompileChangeEntry(const Node &entry);
std::optional<Json> DumpChangeEntry(int32_t id, const modelkit::Bytes &bytes);

}  // namespace vexo::model
