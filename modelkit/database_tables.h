// Packers for the printer database tables of a model data file (tag 8): the combined tables of
// database formats 0, 1 and 2, and the separated tables 2000 to 2005.
//
// Records name their fields; keys are composed from named settings exactly as the library composes
// them from QxParm, and every integer is written little-endian. Values that do not fit their field
// throw std::invalid_argument, so a model description with a bad value is refused rather than
// silently truncated. Overrides (count, stride, H0, format word) write broken tables for tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "modelkit/bytes.h"

namespace vexo::modelkit {

constexpr int32_t kDatabaseTag = 8;
constexpr int32_t kCombinedBaseID = 1000;

// The QxParm settings that database keys are composed from.
struct KeySettings {
    int16_t printQuality = 0;
    int16_t setting22 = 0;
    int16_t setting21 = 0;
    int16_t printHead = 0;
    int16_t setting35 = 0;
    int16_t setting38 = 0;
    int16_t extSetting = 0;
    int16_t mediaType = 0;
};

// Key values as numbers; written little-endian they are the bytes a record starts with.
uint32_t ComposeKey00_01(const KeySettings &s);
uint32_t ComposeKey02_01(const KeySettings &s);
uint32_t ComposeKey02_02(const KeySettings &s);

// ---- combined database (tables 1000 + mediaType) ----

// One mode entry: values 1 to 6. Widths, format-0 packing: 3, 5, 3, 12, 9, 4 bits; format-1
// packing: 3, 16, 8, 12, 9, 4 bits.
struct ModeEntry {
    uint32_t v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0, v6 = 0;
};

uint32_t PackModeEntryFormat0(const ModeEntry &e);
std::array<uint32_t, 2> PackModeEntryFormat1(const ModeEntry &e);
// The nibble word: entry i's value 6 in bits (28 - 4i) to (31 - 4i).
uint32_t PackNibbleWord(const std::array<ModeEntry, 8> &entries);

// A combined record. Fields a format does not store are ignored: format 0 stores mode values 0 to 9
// and extra values 1 to 4 (extraValue[0..3]); formats 1 and 2 store mode values 0 and 1, extra values
// 1 to 5 and the command block. Format 2 stores the first ten values in int16 fields.
struct CombinedRecord {
    KeySettings keys;                // format 0 uses KEY00_01, formats 1 and 2 KEY02_01
    std::optional<uint32_t> rawKey;  // written instead of the composed key
    int32_t paramValueA = 0;
    int32_t paramValueB = 0;
    std::array<int32_t, 10> modeValue{};
    std::array<int32_t, 5> extraValue{};  // extra values 1 to 5
    std::array<ModeEntry, 8> entries{};
    std::array<uint8_t, 24> byteFieldA{};
    std::array<uint8_t, 24> byteFieldB{};
    std::array<uint8_t, 4> byteFieldC{};
    int32_t valueC = 0;
    int32_t valueD = 0;
    Bytes command;                // formats 1 and 2: up to 127 command bytes
    int16_t format2Reserved = 0;  // format 2: the unread int16 at record byte 20
};

// Record lengths in 4-byte units: 41, 74 and 70.
int32_t CombinedRecordUnits(int format);
Bytes PackCombinedRecord(int format, const CombinedRecord &r);

// Format word: format 0 keeps the version in bits 8-15 (low byte zero); formats 1 and 2 hold the
// format in bits 0-15 and the version in bits 16-31.
uint32_t CombinedFormatWord(int format, int version);

struct CombinedTable {
    int format = 0;  // record layout, 0 to 2
    int version = 0;
    std::vector<CombinedRecord> records;
    std::optional<uint32_t> formatWord;  // written instead of CombinedFormatWord(format, version)
    std::optional<int32_t> count;        // written instead of records.size()
    std::optional<int32_t> stride;       // records padded to this many units (default: the record length)
};

Bytes PackCombinedTable(const CombinedTable &t);
// The combined table of a media type: mediaType + 1000 computed in 16 bits.
inline int32_t CombinedTableID(int16_t mediaType) {
    return static_cast<int16_t>(mediaType + kCombinedBaseID);
}

// ---- separated database (tables 2000 to 2005) ----

// Keys of a record of key layout 0: KEY02_01, then KEY02_02.
std::vector<uint32_t> SeparatedKeys(const KeySettings &s);

struct SeparatedRecord {
    std::vector<uint32_t> keys;  // key values, written first
    Bytes data;                  // record data after the keys, padded to whole 4-byte units
};

// A separated table in general form: H0, H1, header data, count, stride, records.
struct SeparatedTable {
    int32_t tableID = 2000;
    int16_t structType = 0;
    uint16_t keyLayout = 0;
    Bytes header;  // header data from byte 8 (padded to whole 4-byte units)
    std::vector<SeparatedRecord> records;
    std::optional<int32_t> h0;      // written instead of 1 + header units
    std::optional<int32_t> count;   // written instead of records.size()
    std::optional<int32_t> stride;  // default: the longest record, in units
};

Bytes PackSeparatedTable(const SeparatedTable &t);

// Entries of tables 2000 (a: 8 bits, b: 8 bits, c: 16 bits) and 2003 (a: 8, b: 9, c: 12 bits).
struct Entry2000 {
    uint32_t a = 0, b = 0, c = 0;
};
struct Entry2003 {
    uint32_t a = 0, b = 0, c = 0;
};
uint32_t PackEntry2000(const Entry2000 &e);
uint32_t PackEntry2003(const Entry2003 &e);

// Table 2000, struct type 0. Each record holds entryCount packed words; missing ones are zero.
struct Record2000 {
    KeySettings keys;
    std::array<int16_t, 10> s{};  // s0 to s9
    std::vector<Entry2000> entries;
};
SeparatedTable MakeTable2000(int32_t entryCount, const std::array<uint8_t, 32> &headerBytes,
                             const std::vector<Record2000> &records);

// Table 2001, struct type 0: a 128-byte command block of up to 127 bytes.
struct Record2001 {
    KeySettings keys;
    Bytes command;
};
SeparatedTable MakeTable2001(const std::vector<Record2001> &records);

// Tables 2002 and 2005: struct type 0 stores s0 to s5, struct type 1 s0 to s9.
struct Record2002 {
    KeySettings keys;
    std::array<int16_t, 10> s{};
};
SeparatedTable MakeTable2002(int32_t tableID, int16_t structType, int32_t headerValue,
                             const std::vector<Record2002> &records);

// Table 2003, struct type 0.
struct Record2003 {
    KeySettings keys;
    std::vector<Entry2003> entries;
};
SeparatedTable MakeTable2003(int32_t entryCount, const std::vector<Record2003> &records);

// Table 2004. Struct type 0 uses kind-0 entries (fields A, B, C, X, Y); struct types 1 and 2 use
// kind-1 entries (a leading block of 24 or 64 bytes, fields A and B, X, Y).
struct Entry2004 {
    Bytes block;  // kind 1: leading block, zero-padded to its stored length
    std::array<uint8_t, 24> fieldA{};
    std::array<uint8_t, 24> fieldB{};
    std::array<uint8_t, 24> fieldC{};  // kind 0 only
    int32_t x = 0;
    int32_t y = 0;
    std::array<uint8_t, 4> presence{};  // header entries only
};
struct Record2004 {
    KeySettings keys;
    Entry2004 entry;
};
// Leading block length of a kind-1 struct type in 4-byte units (6 or 16); 0 for struct type 0.
int32_t Table2004BlockUnits(int16_t structType);
// Struct type 0 takes exactly three header entries; struct types 1 and 2 take any number.
SeparatedTable MakeTable2004(int16_t structType, const std::array<uint8_t, 4> &presence,
                             const std::vector<Entry2004> &headerEntries,
                             const std::vector<Record2004> &records);


// ---- readers: the inverse of the packers, for describing an existing model data file ----
// They throw std::runtime_error for a table too short for what its header says.

// The settings a key was composed from; nullopt when bits outside the key's fields are set.
// (An extSetting of 127 composes like 0, so it reads back as 0.)
std::optional<KeySettings> DecomposeKey00_01(uint32_t key);
std::optional<KeySettings> DecomposeKey02_01(uint32_t key);

// Entry i of the eight a record describes.
ModeEntry UnpackModeEntryFormat0(uint32_t word, uint32_t nibbleWord, int i);
ModeEntry UnpackModeEntryFormat1(uint32_t w0, uint32_t w1, uint32_t nibbleWord, int i);

// A combined table. A record whose key does not decompose keeps it in rawKey; the format word is
// kept in formatWord when CombinedFormatWord would not give it back.
CombinedTable ParseCombinedTable(const Bytes &bytes);

// A separated table in general form. Records of key layout 0 carry its two keys; records of any other
// layout none. The data of a record are the rest of its stride.
SeparatedTable ParseSeparatedTable(int32_t tableID, const Bytes &bytes);

// The typed records of a separated table in general form (the inverse of MakeTable2000 to
// MakeTable2004); the key settings come from the two keys of key layout 0.
KeySettings SeparatedKeySettings(const SeparatedRecord &r);
Record2000 ReadRecord2000(const SeparatedRecord &r, int32_t entryCount);
Record2001 ReadRecord2001(const SeparatedRecord &r);
Record2002 ReadRecord2002(const SeparatedRecord &r, int16_t structType);
Record2003 ReadRecord2003(const SeparatedRecord &r, int32_t entryCount);
// An entry of table 2004 at `offset` of `bytes` (with its presence field for a header entry).
Entry2004 ReadEntry2004(const Bytes &bytes, size_t offset, int32_t blockUnits, bool withPresence);

}  // namespace vexo::modelkit
