// Built-in layout tables of the separated database: the key layouts and the layouts of table 2004.
#pragma once

#include <stdint.h>

#include "database/database_file.h"

namespace vexo::database {

// Key kinds: which key function composes a record's key field.
enum class KeyKind : int16_t { Key00_01 = 0, Key02_01 = 1, Key02_02 = 2 };

constexpr int kMaxLayoutKeys = 2;

struct KeyLayoutRow {
    int16_t layout;  // -1 ends the table
    int16_t keyCount;
    KeyKind kinds[kMaxLayoutKeys];
};

// clang-format off
// layout, number of keys, key kinds in record order
constexpr KeyLayoutRow kKeyLayouts[] = {
    {0, 2, {KeyKind::Key02_01, KeyKind::Key02_02}},
    {-1, 0, {KeyKind::Key00_01, KeyKind::Key00_01}},
};
// clang-format on

// Entry kinds of table 2004: kind 0 has three 24-byte fields, kind 1 a leading block and two.
enum class EntryKind : int16_t { Kind0 = 0, Kind1 = 1 };

struct Table2004Row {
    EntryKind kind;
    int16_t blockUnits;  // leading block length in 4-byte units (kind 1)
    int32_t kindFlag;    // stored into the kind-1 result record
};

// clang-format off
// indexed by struct type: entry kind, leading block units, kind flag
constexpr Table2004Row kTable2004Layouts[] = {
    {EntryKind::Kind0, 0, 0},
    {EntryKind::Kind1, 6, 0},
    {EntryKind::Kind1, 16, 1},
};
// clang-format on
constexpr int16_t kTable2004StructTypes = sizeof kTable2004Layouts / sizeof kTable2004Layouts[0];

// The 2004 layout of a struct type, or null when it lies outside the table.
inline const Table2004Row *Table2004Layout(int16_t structType) {
    if (structType < 0 || structType >= kTable2004StructTypes) return nullptr;
    return &kTable2004Layouts[structType];
}

// H0 and H1 of a separated table.
struct SeparatedHead {
    int32_t h0;
    uint16_t keyLayout;
    int16_t structType;
};

// False when the table is shorter than the two fields.
inline bool ReadSeparatedHead(const TableView &table, SeparatedHead *head) {
    if (!table.Contains(0, 8)) return false;
    head->h0 = LoadI32(table.At(0));
    const uint32_t h1 = LoadU32(table.At(4));
    head->keyLayout = static_cast<uint16_t>(h1);
    head->structType = static_cast<int16_t>(h1 >> 16);
    return true;
}

}  // namespace vexo::database
