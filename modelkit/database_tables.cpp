// Packers for the combined and separated printer database tables (see database_tables.h).
#include "modelkit/database_tables.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vexo::modelkit {

namespace {

// Throws unless v fits in `bits` unsigned bits.
uint32_t Field(uint32_t v, int bits, const char *what) {
    // The width test comes first because shifting a 32-bit value by 32 is undefined. With 3 bits,
    // 7 passes and 8 throws, since 8 >> 3 is 1.
    if (bits < 32 && v >> bits != 0)
        throw std::invalid_argument(std::string(what) + " " + std::to_string(v) + " does not fit " +
                                    std::to_string(bits) + " bits");
    return v;
}

// Format 2 stores in 16 bits what the record struct holds in 32, so a value such as 40000 is
// refused here while formats 0 and 1 accept it.
int16_t Short(int32_t v, const char *what) {
    if (v < INT16_MIN || v > INT16_MAX)
        throw std::invalid_argument(std::string(what) + " " + std::to_string(v) + " does not fit 16 bits");
    return static_cast<int16_t>(v);
}

// Masks a signed setting to its low bits, as the library does.
uint32_t Low(int16_t v, int bits) {
    // Unlike Field, this never throws: with 5 bits, -1 becomes 31 and 33 becomes 1. Going through
    // uint16_t keeps the two's complement bits of a negative setting.
    return static_cast<uint32_t>(static_cast<uint16_t>(v)) & ((1u << bits) - 1);
}

// Writes the array without a length or padding; the reader relies on the same N.
template <size_t N>
void Put(ByteWriter &w, const std::array<uint8_t, N> &a) {
    for (uint8_t b : a) w.U8(b);
}

// H0 and the stride count 4-byte units, so a part that ends inside a unit could not be described
// by them.
void PadToUnits(ByteWriter &w) {
    while (w.Size() % 4 != 0) w.U8(0);
}

// The result is 128 bytes whatever the command's length: a 10-byte command gives the length byte,
// 10 bytes and 117 zeros. An empty command gives 128 zeros.
Bytes CommandBlock(const Bytes &command) {
    if (command.size() > 127) throw std::invalid_argument("command block longer than 127 bytes");
    ByteWriter w;
    w.U8(static_cast<uint8_t>(command.size())).Raw(command).Zeros(127 - command.size());
    return w.Take();
}

void PutKey(ByteWriter &w, const CombinedRecord &r, int format) {
    // The test is for presence, so a rawKey of 0 is also written as it stands.
    w.I32(r.rawKey ? *r.rawKey : format == 0 ? ComposeKey00_01(r.keys) : ComposeKey02_01(r.keys));
}

// Any format other than 0 gets two words per entry; format 2 callers pass 1. The word with the
// eight values 6 must follow the last entry, where GetEntries looks for it.
void PutEntries(ByteWriter &w, const std::array<ModeEntry, 8> &entries, int format) {
    for (const ModeEntry &e : entries) {
        if (format == 0) {
            w.I32(PackModeEntryFormat0(e));
        } else {
            const std::array<uint32_t, 2> words = PackModeEntryFormat1(e);
            w.I32(words[0]).I32(words[1]);
        }
    }
    w.I32(PackNibbleWord(entries));
}

// Ends the fixed part of a record in the three formats; only the command block can follow.
void PutTail(ByteWriter &w, const CombinedRecord &r) {
    Put(w, r.byteFieldA);
    Put(w, r.byteFieldB);
    w.I32(r.valueC).I32(r.valueD);
    Put(w, r.byteFieldC);
}

// The builders below add 1, 3 and 4 to this for their table IDs; MakeTable2002 takes its ID from
// the caller because two tables share its layout.
constexpr int32_t kSeparatedStart = 2000;

}  // namespace

// Settings are masked, not checked, so two that differ only above their field's width share a key.
// printQuality 4 and setting22 10 give 4 + (10 << 5) = 324.
uint32_t ComposeKey00_01(const KeySettings &s) {
    return Low(s.printQuality, 5) | Low(s.setting22, 9) << 5 | Low(s.setting21, 2) << 14 |
           Low(s.printHead, 8) << 16;
}

uint32_t ComposeKey02_01(const KeySettings &s) {
    constexpr int16_t kNoExtSetting = 127;  // contributes nothing to the key
    // Masking alone would turn 127 into 15, so the special value has to be tested before Low.
    const uint32_t ext = s.extSetting == kNoExtSetting ? 0 : Low(s.extSetting, 4);
    // The print head keeps 5 bits here, so 40 becomes 8, where the format 0 key would hold 40
    // whole.
    return Low(s.printQuality, 5) | Low(s.setting22, 9) << 5 | Low(s.setting21, 2) << 14 |
           Low(s.printHead, 5) << 16 | Low(s.setting35, 2) << 21 | Low(s.setting38, 2) << 23 | ext << 25;
}

// The media type is sign-extended to 32 bits: 5 gives 5 and -1 gives 0xFFFFFFFF.
// SeparatedKeySettings depends on this when it checks the key.
uint32_t ComposeKey02_02(const KeySettings &s) {
    return static_cast<uint32_t>(static_cast<int32_t>(s.mediaType));
}

// The five fields fill the word (3 + 5 + 3 + 12 + 9 = 32 bits), which leaves value 6 to
// PackNibbleWord. Values 5, 17, 2, 100 and 1 give 0x0083228D.
uint32_t PackModeEntryFormat0(const ModeEntry &e) {
    return Field(e.v1, 3, "value 1") | Field(e.v2, 5, "value 2") << 3 | Field(e.v3, 3, "value 3") << 8 |
           Field(e.v4, 12, "value 4") << 11 | Field(e.v5, 9, "value 5") << 23;
}

// Both words use their low 24 bits and leave the top byte zero. Values 5, 100 and 1 for v1, v4 and
// v5 make the first word 0x8325.
std::array<uint32_t, 2> PackModeEntryFormat1(const ModeEntry &e) {
    const uint32_t w0 =
        Field(e.v1, 3, "value 1") | Field(e.v4, 12, "value 4") << 3 | Field(e.v5, 9, "value 5") << 15;
    const uint32_t w1 = Field(e.v2, 16, "value 2") | Field(e.v3, 8, "value 3") << 16;
    return {w0, w1};
}

uint32_t PackNibbleWord(const std::array<ModeEntry, 8> &entries) {
    uint32_t word = 0;
    // Entry 0 lands in the top nibble and entry 7 in the lowest, so values 6 of 1 to 8 give
    // 0x12345678.
    for (size_t i = 0; i < entries.size(); ++i) word |= Field(entries[i].v6, 4, "value 6") << (28 - 4 * i);
    return word;
}

int32_t CombinedRecordUnits(int format) {
    // format: record length in 4-byte units
    constexpr int32_t kUnits[3] = {41, 74, 70};
    // The check guards the array index below; the table functions also rely on it to refuse an
    // unknown format.
    if (format < 0 || format > 2) throw std::invalid_argument("database format " + std::to_string(format));
    return kUnits[format];
}

// Writes the fields in the exact order GetCombinedRecord reads them, so the two must be changed
// together, along with the unit counts in CombinedRecordUnits.
Bytes PackCombinedRecord(int format, const CombinedRecord &r) {
    ByteWriter w;
    PutKey(w, r, format);
    if (format == 0) {
        w.I32(r.paramValueA).I32(r.paramValueB);
        for (int32_t v : r.modeValue) w.I32(v);
        // The fifth extra value has no place in format 0 and is not written.
        for (int i = 0; i < 4; ++i) w.I32(r.extraValue[i]);
        PutEntries(w, r.entries, 0);
        PutTail(w, r);
    } else if (format == 1) {
        w.I32(r.paramValueA).I32(r.paramValueB).I32(r.modeValue[0]).I32(r.modeValue[1]);
        for (int32_t v : r.extraValue) w.I32(v);
        PutEntries(w, r.entries, 1);
        PutTail(w, r);
        w.Raw(CommandBlock(r.command));
    } else if (format == 2) {
        w.I16(Short(r.paramValueA, "parameter value A")).I16(Short(r.paramValueB, "parameter value B"));
        w.I16(Short(r.modeValue[0], "mode value 0")).I16(Short(r.modeValue[1], "mode value 1"));
        for (int i = 0; i < 4; ++i) w.I16(Short(r.extraValue[i], "extra value"));
        // The reserved value comes before the fifth extra value: key 4 bytes, then eight int16
        // values, put it at byte 20.
        w.I16(r.format2Reserved).I16(Short(r.extraValue[4], "extra value 5"));
        PutEntries(w, r.entries, 1);
        PutTail(w, r);
        w.Raw(CommandBlock(r.command));
    }
    // Catches a field list that no longer matches the fixed record length; format 0 must reach 4 *
    // 41 = 164 bytes. A format outside 0 to 2 has written only its key by now and makes
    // CombinedRecordUnits throw std::invalid_argument.
    if (static_cast<int32_t>(w.Size()) != 4 * CombinedRecordUnits(format))
        throw std::logic_error("combined record of format " + std::to_string(format) +
                               " has the wrong length");
    return w.Take();
}

uint32_t CombinedFormatWord(int format, int version) {
    // The low byte stays zero, which is how ParseCombinedTable tells format 0 from the others:
    // version 3 gives 0x300. A negative version converts to a huge unsigned value and throws.
    if (format == 0) return Field(static_cast<uint32_t>(version), 8, "format-0 version") << 8;
    return Field(static_cast<uint32_t>(format), 16, "format") |
           Field(static_cast<uint32_t>(version), 16, "version") << 16;
}

Bytes PackCombinedTable(const CombinedTable &t) {
    // Looked up before anything is written, so a bad format throws even for a table without
    // records.
    const int32_t units = CombinedRecordUnits(t.format);
    const int32_t stride = t.stride ? *t.stride : units;
    ByteWriter w;
    w.I32(t.formatWord ? *t.formatWord : CombinedFormatWord(t.format, t.version));
    w.I32(t.count ? *t.count : static_cast<int64_t>(t.records.size())).I32(stride);
    for (const CombinedRecord &r : t.records) {
        Bytes b = PackCombinedRecord(t.format, r);
        // A longer stride adds zeros and a shorter one cuts the record off: format 0 with stride
        // 42 writes 168 bytes, the last 4 zero. A negative stride writes no record bytes but still
        // appears in the header.
        b.resize(4 * static_cast<size_t>(std::max(stride, 0)), 0);  // a short stride overlaps records
        w.Raw(b);
    }
    return w.Take();
}

// The order matters, as SeparatedKeySettings takes the first key for the settings and the second
// for the media type.
std::vector<uint32_t> SeparatedKeys(const KeySettings &s) {
    return {ComposeKey02_01(s), ComposeKey02_02(s)};
}

Bytes PackSeparatedTable(const SeparatedTable &t) {
    ByteWriter header;
    header.Raw(t.header);
    PadToUnits(header);
    int32_t longest = 0;
    std::vector<Bytes> records;
    // The records are built before the header is written because the default stride is the length
    // of the longest one.
    for (const SeparatedRecord &r : t.records) {
        ByteWriter w;
        for (uint32_t k : r.keys) w.I32(k);
        w.Raw(r.data);
        PadToUnits(w);
        longest = std::max(longest, static_cast<int32_t>(w.Size() / 4));
        records.push_back(w.Take());
    }
    const int32_t stride = t.stride ? *t.stride : longest;
    ByteWriter w;
    // The 1 stands for the H1 word: 36 bytes of header data are 9 units and give H0 = 10.
    w.I32(t.h0 ? *t.h0 : 1 + static_cast<int64_t>(header.Size() / 4));
    // The struct type fills the high half and the key layout the low half, so struct type 1 with
    // layout 0 is 0x00010000.
    w.I32(static_cast<uint32_t>(static_cast<uint16_t>(t.structType)) << 16 | t.keyLayout);
    w.Raw(header.Get());
    w.I32(t.count ? *t.count : static_cast<int64_t>(records.size())).I32(stride);
    for (Bytes &b : records) {
        // Records share one stride, so shorter ones are filled with zeros; a stride override below
        // a record's length cuts it off.
        b.resize(4 * static_cast<size_t>(std::max(stride, 0)), 0);
        w.Raw(b);
    }
    return w.Take();
}

// The fields cover all 32 bits: 10, 20 and 100 give 0x0A140064.
uint32_t PackEntry2000(const Entry2000 &e) {
    return Field(e.a, 8, "entry a") << 24 | Field(e.b, 8, "entry b") << 16 | Field(e.c, 16, "entry c");
}

// These fields take 29 bits and leave bits 21 to 23 zero: 10, 20 and 100 give 0x0A014064.
uint32_t PackEntry2003(const Entry2003 &e) {
    return Field(e.a, 8, "entry a") << 24 | Field(e.b, 9, "entry b") << 12 | Field(e.c, 12, "entry c");
}

SeparatedTable MakeTable2000(int32_t entryCount, const std::array<uint8_t, 32> &headerBytes,
                             const std::vector<Record2000> &records) {
    SeparatedTable t;
    t.tableID = kSeparatedStart;
    ByteWriter h;
    // The count goes into the header data because records carry no entry count; ReadRecord2000 has
    // to be given it.
    h.I32(entryCount);
    Put(h, headerBytes);
    t.header = h.Take();
    for (const Record2000 &r : records) {
        // A negative count is treated as 0 for this check, so only records without entries pass.
        if (static_cast<int64_t>(r.entries.size()) > std::max(entryCount, 0))
            throw std::invalid_argument("table 2000 record has more entries than the header count");
        ByteWriter d;
        for (int16_t v : r.s) d.I16(v);
        // Filling up to entryCount makes the records equally long: with 3 entries each has 2 + 5 +
        // 3 = 10 units.
        for (int32_t i = 0; i < entryCount; ++i)
            d.I32(static_cast<size_t>(i) < r.entries.size() ? PackEntry2000(r.entries[i]) : 0);
        t.records.push_back({SeparatedKeys(r.keys), d.Take()});
    }
    return t;
}

SeparatedTable MakeTable2001(const std::vector<Record2001> &records) {
    SeparatedTable t;
    t.tableID = kSeparatedStart + 1;
    // Header data stay empty, so H0 becomes 1, and each record takes 2 + 32 = 34 units.
    for (const Record2001 &r : records) t.records.push_back({SeparatedKeys(r.keys), CommandBlock(r.command)});
    return t;
}

SeparatedTable MakeTable2002(int32_t tableID, int16_t structType, int32_t headerValue,
                             const std::vector<Record2002> &records) {
    SeparatedTable t;
    t.tableID = tableID;
    t.structType = structType;
    ByteWriter h;
    h.I32(headerValue);
    t.header = h.Take();
    // Struct type 0 leaves out s[6] to s[9] even if they are set. Six values make a stride of 5
    // units with the keys, ten make 7.
    const int stored = structType == 0 ? 6 : 10;
    for (const Record2002 &r : records) {
        ByteWriter d;
        for (int i = 0; i < stored; ++i) d.I16(r.s[i]);
        t.records.push_back({SeparatedKeys(r.keys), d.Take()});
    }
    return t;
}

SeparatedTable MakeTable2003(int32_t entryCount, const std::vector<Record2003> &records) {
    SeparatedTable t;
    t.tableID = kSeparatedStart + 3;
    ByteWriter h;
    h.I32(entryCount);
    t.header = h.Take();
    for (const Record2003 &r : records) {
        // Without this check the loop below would silently drop the surplus entries.
        if (static_cast<int64_t>(r.entries.size()) > std::max(entryCount, 0))
            throw std::invalid_argument("table 2003 record has more entries than the header count");
        ByteWriter d;
        for (int32_t i = 0; i < entryCount; ++i)
            d.I32(static_cast<size_t>(i) < r.entries.size() ? PackEntry2003(r.entries[i]) : 0);
        t.records.push_back({SeparatedKeys(r.keys), d.Take()});
    }
    return t;
}

// A result of 0 doubles as the sign of a kind-0 entry: Pack2004Entry and ReadEntry2004 then use
// field C in place of a leading block.
int32_t Table2004BlockUnits(int16_t structType) {
    // struct type: leading block units
    constexpr int32_t kBlockUnits[3] = {0, 6, 16};
    if (structType < 0 || structType > 2)
        throw std::invalid_argument("table 2004 struct type " + std::to_string(structType));
    return kBlockUnits[structType];
}

namespace {

// Header entries and records share this layout except for the presence bytes, which only header
// entries carry. The order must match ReadEntry2004.
Bytes Pack2004Entry(const Entry2004 &e, int32_t blockUnits, bool withPresence) {
    ByteWriter w;
    if (blockUnits > 0) {
        if (e.block.size() > 4 * static_cast<size_t>(blockUnits))
            throw std::invalid_argument("table 2004 leading block longer than its struct type allows");
        // A short block is filled up so that the fields after it stay at fixed offsets.
        w.Raw(e.block).Zeros(4 * static_cast<size_t>(blockUnits) - e.block.size());
    }
    Put(w, e.fieldA);
    Put(w, e.fieldB);
    if (blockUnits == 0) Put(w, e.fieldC);
    w.I32(e.x).I32(e.y);
    if (withPresence) Put(w, e.presence);
    return w.Take();
}

}  // namespace

SeparatedTable MakeTable2004(int16_t structType, const std::array<uint8_t, 4> &presence,
                             const std::vector<Entry2004> &headerEntries,
                             const std::vector<Record2004> &records) {
    // Must come first, since it also refuses a struct type outside 0 to 2.
    const int32_t blockUnits = Table2004BlockUnits(structType);
    if (blockUnits == 0 && headerEntries.size() != 3)
        throw std::invalid_argument("table 2004 of struct type 0 takes three header entries");
    SeparatedTable t;
    t.tableID = kSeparatedStart + 4;
    t.structType = structType;
    ByteWriter h;
    Put(h, presence);
    // The entries follow the 4 presence bytes, so in the header data entry i starts at 4 + 84 * i
    // for struct types 0 and 1, and at 4 + 124 * i for struct type 2. No entry count is stored.
    for (const Entry2004 &e : headerEntries) h.Raw(Pack2004Entry(e, blockUnits, true));
    t.header = h.Take();
    for (const Record2004 &r : records)
        t.records.push_back({SeparatedKeys(r.keys), Pack2004Entry(r.entry, blockUnits, false)});
    return t;
}

}  // namespace vexo::modelkit
