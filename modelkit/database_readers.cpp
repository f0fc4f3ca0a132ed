// Readers of the printer database tables: the inverse of the packers in database_tables.cpp.
#include <stdexcept>
#include <string>

#include "modelkit/database_tables.h"

namespace vexo::modelkit {

namespace {

// A count of 32 gets its mask from 0 - 1, all ones, because shifting a 32-bit 1 by 32 is
// undefined. Bits(324, 5, 9) is (324 >> 5) & 511 = 10.
uint32_t Bits(uint32_t v, int from, int count) {
    return (v >> from) & ((count == 32 ? 0u : 1u << count) - 1u);
}

// The destination's size N sets how many bytes are consumed, so resizing an array in a record
// struct also changes the stored layout.
template <size_t N>
void Get(ByteReader &r, std::array<uint8_t, N> *a) {
    for (uint8_t &b : *a) b = r.U8();
}

// The conversion back from int32_t is modulo 2^32, so the bit pattern survives: four FF bytes give
// 4294967295.
uint32_t U32(ByteReader &r) {
    return static_cast<uint32_t>(r.I32());
}

// Reads from a table that must hold `size` bytes from `offset`.
ByteReader At(const Bytes &b, size_t offset, size_t size, const char *what) {
    // Checking up front reports a short table as a runtime_error naming the part, where ByteReader
    // alone would throw std::out_of_range midway through a record.
    if (offset + size > b.size())
        throw std::runtime_error(std::string(what) + " runs past the end of the table");
    // The reader holds a reference to `b` and is not itself limited to `size`, so the vector must
    // outlive it and `size` must cover what the caller goes on to read.
    return ByteReader(b, offset);
}

// Value 6 of the eight entries sits in one word after their other values, so the entry words are
// buffered until that word has been read.
void GetEntries(ByteReader &r, int format, std::array<ModeEntry, 8> *entries) {
    uint32_t words[16];
    const int n = format == 0 ? 8 : 16;
    for (int i = 0; i < n; ++i) words[i] = U32(r);
    const uint32_t nibbles = U32(r);
    for (int i = 0; i < 8; ++i)
        (*entries)[i] = format == 0 ? UnpackModeEntryFormat0(words[i], nibbles, i)
                                    : UnpackModeEntryFormat1(words[2 * i], words[2 * i + 1], nibbles, i);
}

// These 60 bytes (24 + 24 + 4 + 4 + 4) are laid out alike in the three formats.
void GetTail(ByteReader &r, CombinedRecord *rec) {
    Get(r, &rec->byteFieldA);
    Get(r, &rec->byteFieldB);
    rec->valueC = r.I32();
    rec->valueD = r.I32();
    Get(r, &rec->byteFieldC);
}

Bytes GetCommandBlock(ByteReader &r) {
    const uint8_t length = r.U8();
    // The 127 bytes are taken whatever the length says, so the reader always moves on by the full
    // 128-byte block.
    Bytes block = r.Take(127);
    if (length > 127) throw std::runtime_error("command block length above 127");
    // CommandBlock pads with zeros, so a nonzero byte here would be lost on repacking; it is
    // refused instead of dropped.
    for (size_t i = length; i < block.size(); ++i)
        if (block[i]) throw std::runtime_error("bytes after the command in its block");
    block.resize(length);
    return block;
}

// The format must already be checked to be 0 to 2, since the last branch takes every other value
// as format 2. The order of reads is the file layout and has to match PackCombinedRecord step by
// step.
CombinedRecord GetCombinedRecord(ByteReader &r, int format) {
    CombinedRecord rec;
    const uint32_t key = U32(r);
    // A key with bits outside its fields stays in rawKey, which PutKey writes in place of a
    // composed one, so the record still packs to the same key.
    const std::optional<KeySettings> keys = format == 0 ? DecomposeKey00_01(key) : DecomposeKey02_01(key);
    if (keys)
        rec.keys = *keys;
    else
        rec.rawKey = key;
    if (format == 0) {
        rec.paramValueA = r.I32();
        rec.paramValueB = r.I32();
        for (int32_t &v : rec.modeValue) v = r.I32();
        // Format 0 stores four extra values; extraValue[4] keeps its default 0.
        for (int i = 0; i < 4; ++i) rec.extraValue[i] = r.I32();
        GetEntries(r, 0, &rec.entries);
        GetTail(r, &rec);
    } else if (format == 1) {
        rec.paramValueA = r.I32();
        rec.paramValueB = r.I32();
        rec.modeValue[0] = r.I32();
        rec.modeValue[1] = r.I32();
        for (int32_t &v : rec.extraValue) v = r.I32();
        GetEntries(r, 1, &rec.entries);
        GetTail(r, &rec);
        rec.command = GetCommandBlock(r);
    } else {
        rec.paramValueA = r.I16();
        rec.paramValueB = r.I16();
        rec.modeValue[0] = r.I16();
        rec.modeValue[1] = r.I16();
        for (int i = 0; i < 4; ++i) rec.extraValue[i] = r.I16();
        // This int16 lies between the fourth and fifth extra values and is kept so that packing
        // gives the same bytes back.
        rec.format2Reserved = r.I16();
        rec.extraValue[4] = r.I16();
        // Format 2 narrows the ten values before this point to int16 but shares format 1's
        // two-word entries.
        GetEntries(r, 1, &rec.entries);
        GetTail(r, &rec);
        rec.command = GetCommandBlock(r);
    }
    return rec;
}

// The fields of the two keys: setting, first bit, width.
struct KeyField {
    // A pointer to member lets one loop in Decompose fill the settings of either key from its
    // table.
    int16_t KeySettings::*field;
    int shift;
    int bits;
};
constexpr KeyField kKey00_01[] = {
    {&KeySettings::printQuality, 0, 5},
    {&KeySettings::setting22, 5, 9},
    {&KeySettings::setting21, 14, 2},
    {&KeySettings::printHead, 16, 8},
};
// The shifts and widths must mirror ComposeKey02_01. The print head has 5 bits here against 8 in
// the other key, which makes room for three more settings.
constexpr KeyField kKey02_01[] = {
    {&KeySettings::printQuality, 0, 5}, {&KeySettings::setting22, 5, 9},  {&KeySettings::setting21, 14, 2},
    {&KeySettings::printHead, 16, 5},   {&KeySettings::setting35, 21, 2}, {&KeySettings::setting38, 23, 2},
    {&KeySettings::extSetting, 25, 4},
};

// The settings of a key whose bits from `usedBits` on are zero.
template <size_t N>
std::optional<KeySettings> Decompose(uint32_t key, const KeyField (&fields)[N], int usedBits) {
    if (key >> usedBits) return std::nullopt;
    KeySettings s;
    // Fields come back unsigned: a printQuality of -1 was masked to 31 and reads as 31, which
    // composes to the same key.
    for (const KeyField &f : fields) s.*(f.field) = static_cast<int16_t>(Bits(key, f.shift, f.bits));
    return s;
}

constexpr size_t kKeySize = 4;
constexpr uint16_t kKeyLayout0 = 0;
constexpr int kLayout0Keys = 2;

}  // namespace

// The four fields fill 5 + 9 + 2 + 8 = 24 bits.
std::optional<KeySettings> DecomposeKey00_01(uint32_t key) {
    return Decompose(key, kKey00_01, 24);
}

// The seven fields fill 5 + 9 + 2 + 5 + 2 + 2 + 4 = 29 bits, so a key with any of its top three
// bits set gives nullopt.
std::optional<KeySettings> DecomposeKey02_01(uint32_t key) {
    return Decompose(key, kKey02_01, 29);
}

// For example, 0x0083228D holds v1 = 5, v2 = 17, v3 = 2, v4 = 100 and v5 = 1. Entry 0 takes its v6
// from the top nibble of nibbleWord, entry 7 from the lowest.
ModeEntry UnpackModeEntryFormat0(uint32_t w, uint32_t nibbleWord, int i) {
    return ModeEntry{Bits(w, 0, 3),   Bits(w, 3, 5),  Bits(w, 8, 3),
                     Bits(w, 11, 12), Bits(w, 23, 9), Bits(nibbleWord, 28 - 4 * i, 4)};
}

// Values 2 and 3 have a word of their own here, which widens them to 16 and 8 bits; w0 = 0x8325
// gives v1 = 5, v4 = 100 and v5 = 1.
ModeEntry UnpackModeEntryFormat1(uint32_t w0, uint32_t w1, uint32_t nibbleWord, int i) {
    return ModeEntry{Bits(w0, 0, 3),  Bits(w1, 0, 16), Bits(w1, 16, 8),
                     Bits(w0, 3, 12), Bits(w0, 15, 9), Bits(nibbleWord, 28 - 4 * i, 4)};
}

CombinedTable ParseCombinedTable(const Bytes &bytes) {
    ByteReader head = At(bytes, 0, 12, "combined table header");
    const uint32_t word = U32(head);
    CombinedTable t;
    // A zero low byte marks format 0: 0x00000300 is format 0, version 3, while 0x00010002 is
    // format 2, version 1.
    if ((word & 0xFF) == 0) {
        t.format = 0;
        t.version = static_cast<int>(Bits(word, 8, 8));
    } else {
        t.format = static_cast<int>(Bits(word, 0, 16));
        t.version = static_cast<int>(Bits(word, 16, 16));
    }
    if (t.format > 2) throw std::runtime_error("database format " + std::to_string(t.format));
    // For format 0 this keeps words with bits set above bit 15, which the version does not cover.
    // The format check has to come first, as CombinedRecordUnits below throws a different
    // exception type for an unknown format.
    if (CombinedFormatWord(t.format, t.version) != word) t.formatWord = word;
    const int32_t count = head.I32(), stride = head.I32();
    const int32_t units = CombinedRecordUnits(t.format);
    if (count < 0 || stride < units) throw std::runtime_error("record count or stride out of range");
    // The stride is recorded only when it differs from the record length, so an ordinary table
    // keeps the packer's default.
    if (stride != units) t.stride = stride;
    for (int32_t i = 0; i < count; ++i) {
        // Records start after the 12-byte header. In format 0 with stride 42, record 2 starts at
        // 12 + 4 * 42 * 2 = 348.
        const size_t start = 12 + 4 * static_cast<size_t>(stride) * static_cast<size_t>(i);
        ByteReader r = At(bytes, start, 4 * static_cast<size_t>(stride), "combined record");
        t.records.push_back(GetCombinedRecord(r, t.format));
        // The packer fills the space between record length and stride with zeros, so other bytes
        // there could not be reproduced and are refused.
        for (size_t p = start + 4 * static_cast<size_t>(units); p < start + 4 * static_cast<size_t>(stride);
             ++p)
            if (bytes[p]) throw std::runtime_error("bytes in the padding of a combined record");
    }
    return t;
}

SeparatedTable ParseSeparatedTable(int32_t tableID, const Bytes &bytes) {
    ByteReader head = At(bytes, 0, 8, "separated table header");
    SeparatedTable t;
    t.tableID = tableID;
    const int32_t h0 = head.I32();
    const uint32_t h1 = U32(head);
    t.keyLayout = static_cast<uint16_t>(h1 & 0xFFFF);
    t.structType = static_cast<int16_t>(h1 >> 16);
    if (h0 < 1) throw std::runtime_error("H0 below 1");
    // H0 counts the units from byte 4 up to the record count. With H0 = 10 the count is at byte 44
    // and the header data are the 36 bytes from byte 8; H0 = 1 means no header data.
    const size_t recordsAt = 4 + 4 * static_cast<size_t>(h0);
    // The extra 8 bytes cover the count and stride that follow the header data.
    ByteReader r = At(bytes, 8, recordsAt - 8 + 8, "separated table header data");
    t.header = r.Take(recordsAt - 8);
    const int32_t count = r.I32(), stride = r.I32();
    // Other key layouts are not interpreted: their keys stay at the front of the record data.
    const int keys = t.keyLayout == kKeyLayout0 ? kLayout0Keys : 0;
    if (count < 0 || stride < keys) throw std::runtime_error("record count or stride out of range");
    // Records of no bytes never run past the table, so nothing else would bound their count.
    if (stride == 0 && count > 0) throw std::runtime_error("records of stride 0");
    // Kept even when it equals the longest record, so a table without records also keeps its
    // stride.
    t.stride = stride;
    for (int32_t i = 0; i < count; ++i) {
        ByteReader rec = At(bytes, recordsAt + 8 + 4 * static_cast<size_t>(stride) * static_cast<size_t>(i),
                            4 * static_cast<size_t>(stride), "separated record");
        SeparatedRecord sr;
        for (int k = 0; k < keys; ++k) sr.keys.push_back(U32(rec));
        // The stride check above guarantees at least the keys' 8 bytes, so this subtraction cannot
        // wrap. The data include any padding at the end of the record.
        sr.data = rec.Take(4 * static_cast<size_t>(stride) - kKeySize * keys);
        t.records.push_back(std::move(sr));
    }
    return t;
}

KeySettings SeparatedKeySettings(const SeparatedRecord &r) {
    if (r.keys.size() != kLayout0Keys) throw std::runtime_error("record without the two keys of layout 0");
    const std::optional<KeySettings> s = DecomposeKey02_01(r.keys[0]);
    if (!s) throw std::runtime_error("first key has bits outside its fields");
    KeySettings out = *s;
    out.mediaType = static_cast<int16_t>(r.keys[1]);
    // Composing the key again checks the sign extension: 0xFFFFFFFF is media type -1 and passes,
    // while 0x0000FFFF also narrows to -1 but composes to 0xFFFFFFFF and is refused.
    if (ComposeKey02_02(out) != r.keys[1]) throw std::runtime_error("second key is not a 16-bit media type");
    return out;
}

Record2000 ReadRecord2000(const SeparatedRecord &r, int32_t entryCount) {
    Record2000 rec;
    rec.keys = SeparatedKeySettings(r);
    // Ten int16 values take 20 bytes and each entry 4. A negative entryCount is clamped for the
    // size and reads no entries, as in MakeTable2000.
    ByteReader d = At(r.data, 0, 20 + 4 * static_cast<size_t>(std::max(entryCount, 0)), "table 2000 record");
    for (int16_t &v : rec.s) v = d.I16();
    for (int32_t i = 0; i < entryCount; ++i) {
        const uint32_t w = U32(d);
        // The first member is in the top byte: 0x0A140064 gives 10, 20 and 100.
        rec.entries.push_back(Entry2000{Bits(w, 24, 8), Bits(w, 16, 8), Bits(w, 0, 16)});
    }
    return rec;
}

Record2001 ReadRecord2001(const SeparatedRecord &r) {
    Record2001 rec;
    rec.keys = SeparatedKeySettings(r);
    ByteReader d = At(r.data, 0, 128, "table 2001 record");
    rec.command = GetCommandBlock(d);
    return rec;
}

Record2002 ReadRecord2002(const SeparatedRecord &r, int16_t structType) {
    Record2002 rec;
    rec.keys = SeparatedKeySettings(r);
    // The choice must agree with MakeTable2002. With six stored values, s[6] to s[9] keep their
    // zeros.
    const int stored = structType == 0 ? 6 : 10;
    ByteReader d = At(r.data, 0, 2 * static_cast<size_t>(stored), "table 2002 record");
    for (int i = 0; i < stored; ++i) rec.s[i] = d.I16();
    return rec;
}

Record2003 ReadRecord2003(const SeparatedRecord &r, int32_t entryCount) {
    Record2003 rec;
    rec.keys = SeparatedKeySettings(r);
    ByteReader d = At(r.data, 0, 4 * static_cast<size_t>(std::max(entryCount, 0)), "table 2003 record");
    for (int32_t i = 0; i < entryCount; ++i) {
        const uint32_t w = U32(d);
        // Bits 21 to 23 belong to no field: 0x0A014064 gives 10, 20 and 100.
        rec.entries.push_back(Entry2003{Bits(w, 24, 8), Bits(w, 12, 9), Bits(w, 0, 12)});
    }
    return rec;
}

Entry2004 ReadEntry2004(const Bytes &bytes, size_t offset, int32_t blockUnits, bool withPresence) {
    // Fields A and B with the two integers take 56 bytes, and field C adds 24 when there is no
    // leading block. Struct types 0 and 1 both come to 80 bytes, struct type 2 to 120, plus 4 for
    // presence.
    const size_t size = 4 * static_cast<size_t>(blockUnits) + (blockUnits ? 56 : 80) + (withPresence ? 4 : 0);
    ByteReader r = At(bytes, offset, size, "table 2004 entry");
    Entry2004 e;
    // The block comes back at its full stored length, including zeros the packer may have added.
    if (blockUnits) e.block = r.Take(4 * static_cast<size_t>(blockUnits));
    Get(r, &e.fieldA);
    Get(r, &e.fieldB);
    if (!blockUnits) Get(r, &e.fieldC);
    e.x = r.I32();
    e.y = r.I32();
    if (withPresence) Get(r, &e.presence);
    return e;
}

}  // namespace vexo::modelkit
