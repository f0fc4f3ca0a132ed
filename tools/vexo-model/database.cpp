// JSON form of the printer database tables (tag 8 of a model data file).
//
// Combined table, one per media type (table 1000 + media):
//   {"media": 0, "format": 0, "version": 3, "records": [
//     {"key": {"printQuality": 5, "setting22": 0, "setting21": 0, "printHead": 0},
//      "paramValueA": 1, "paramValueB": 2, "modeValues": [...], "extraValues": [...],
//      "modeEntries": [[v1, v2, v3, v4, v5, v6], ...], "byteFieldA": "...", "byteFieldB": "...",
//      "byteFieldC": "...", "valueC": 0, "valueD": 0, "command": {"hex": "..."}, "reserved": 0}]}
// Separated table 2000 to 2005, by table ID and struct type (see kSeparatedForms), or in general
// form with "header" and record "data" bytes. Keys are always given as the settings they are
// composed from; the tool composes the key words.
#include <algorithm>
#include <string>

#include "codecs.h"
#include "modelkit/database_tables.h"

namespace vexo::model {

namespace {

using modelkit::Bytes;
using modelkit::KeySettings;

// ---- keys ----

enum class KeyKind { k00_01, k02_01, kSeparated };

// Ties a JSON member name to the KeySettings member it fills and to its width in each key layout.
// A width of 0 also serves as "not in this layout", so ParseKey and KeyJson test Bits() for both
// purposes.
struct KeyField {
    const char *name;
    int16_t KeySettings::*field;
    int bits00;  // width in KEY00_01, 0 when absent
    int bits02;  // width in KEY02_01, 0 when absent
};

// name, field, bits in KEY00_01, bits in KEY02_01
constexpr KeyField kKeyFields[] = {
    {"printQuality", &KeySettings::printQuality, 5, 5}, {"setting22", &KeySettings::setting22, 9, 9},
    {"setting21", &KeySettings::setting21, 2, 2},       {"printHead", &KeySettings::printHead, 8, 5},
    {"setting35", &KeySettings::setting35, 0, 2},       {"setting38", &KeySettings::setting38, 0, 2},
    {"extSetting", &KeySettings::extSetting, 0, 4},
};

// KeyKind::kSeparated takes the KEY02_01 column too; separated keys differ from it only by the
// extra "mediaType", which the callers handle themselves.
int Bits(const KeyField &f, KeyKind kind) {
    return kind == KeyKind::k00_01 ? f.bits00 : f.bits02;
}

// Walks the members that are present rather than asking for known names, so a misspelt setting is
// refused instead of being dropped silently. A setting that is left out keeps the value a fresh
// KeySettings gives it.
KeySettings ParseKey(const Node &rec, KeyKind kind) {
    const Node key = rec.Require("key");
    if (!key.IsObject()) key.Fail("an object of the settings the key is composed from");
    KeySettings s;
    for (auto it = key.Value().begin(); it != key.Value().end(); ++it) {
        const Node v(it.value(), MemberPath(key.Path(), it.key()));
        if (it.key() == "comment") continue;
        // "mediaType" has no row in kKeyFields because it takes the full int16 range, negatives
        // included, not a bit width. In the other key kinds it falls through to the lookup and is
        // refused.
        if (kind == KeyKind::kSeparated && it.key() == "mediaType") {
            s.mediaType = static_cast<int16_t>(v.Int(INT16_MIN, INT16_MAX));
            continue;
        }
        // A name matches only if its width in this layout is not 0: "setting35" is found for
        // KEY02_01 but refused for KEY00_01, where it has no bits.
        const KeyField *f =
            std::find_if(std::begin(kKeyFields), std::end(kKeyFields),
                         [&](const KeyField &k) { return it.key() == k.name && Bits(k, kind); });
        if (f == std::end(kKeyFields)) {
            // The expected names come from the same table and the same width test as the lookup,
            // so a new row in kKeyFields shows up in the message without further work.
            std::string list;
            for (const KeyField &k : kKeyFields)
                if (Bits(k, kind)) list += std::string(list.empty() ? "" : ", ") + "\"" + k.name + "\"";
            if (kind == KeyKind::kSeparated) list += ", \"mediaType\"";
            throw DescriptionError(v.Path(),
                                   "unexpected setting \"" + it.key() + "\" in this key; expected " + list);
        }
        // The width sets the upper limit: "printHead" has 8 bits in KEY00_01 and may reach 255,
        // but 5 bits in KEY02_01 and stops at 31. The widest field has 9 bits, so the cast to
        // int16 loses nothing.
        s.*(f->field) = static_cast<int16_t>(v.Int(0, (1 << Bits(*f, kind)) - 1));
    }
    return s;
}

// Counterpart of ParseKey: each setting the layout has is written, zeros included, so the key in a
// dump is complete and reads back under the same kind.
Json KeyJson(const KeySettings &s, KeyKind kind) {
    Json j;
    for (const KeyField &f : kKeyFields)
        if (Bits(f, kind)) j[f.name] = s.*(f.field);
    if (kind == KeyKind::kSeparated) j["mediaType"] = s.mediaType;
    return j;
}

// ---- shared field forms ----

Bytes Command(const Node &rec, const char *member = "command") {
    // A record without the member gets an empty command, which is no fault. 127 bytes pass, 128
    // are refused.
    auto n = rec.Get(member);
    if (!n) return {};
    Bytes b = n->ByteString();
    if (b.size() > 127) n->Fail("a command of at most 127 bytes (a 128-byte command block)");
    return b;
}

// An array of at most `most` integers in [lo, hi], copied into `out` (the rest left as they are).
template <typename T>
void IntArray(const Node &rec, const char *member, size_t most, int64_t lo, int64_t hi, T *out) {
    // `most` must not exceed the length of `out`, and lo and hi must fit its value type: neither
    // the index nor the cast is checked again below. A missing member leaves `out` untouched.
    auto n = rec.Get(member);
    if (!n) return;
    if (n->Size() > most) n->Fail("at most " + std::to_string(most) + " values");
    for (size_t i = 0; i < n->Size(); ++i)
        (*out)[i] = static_cast<typename T::value_type>(n->At(i).Int(lo, hi));
}

// Cuts zeros from the end only, since position carries meaning: 5, 0, 7, 0 becomes [5, 0, 7]. All
// zeros give an empty array, which the caller can leave out.
template <typename It>
Json Trimmed(It begin, It end) {
    while (end != begin && *(end - 1) == 0) --end;
    return Json(std::vector<int64_t>(begin, end));
}

// Records are padded to the stride; a stride of more than 16 KiB per record is a typing slip.
constexpr int64_t kMaxStride = 4096;

// Without the member the optional stays as it was, so an unset stride reaches the packer unset.
// The value counts 4-byte units, not bytes.
void CheckStride(const Node &t, std::optional<int32_t> *stride) {
    if (auto s = t.Get("stride")) *stride = static_cast<int32_t>(s->Int(1, kMaxStride));
}

// Runs a modelkit packer; its refusals (a value that does not fit its field) become faults of the table.
template <typename F>
auto Pack(const Node &n, F pack) -> decltype(pack()) {
    // Only std::invalid_argument is turned into a fault of `n`; other exceptions pass through
    // unchanged. Nothing is returned after Fail, so Fail has to leave by throwing.
    try {
        return pack();
    } catch (const std::invalid_argument &e) {
        n.Fail(std::string("values that fit their fields (") + e.what() + ")");
    }
}

// ---- combined tables ----

// Widths of mode entry values 1 to 6 in the format-0 and format-1 packings.
constexpr int kEntryBits[2][6] = {{3, 5, 3, 12, 9, 4}, {3, 16, 8, 12, 9, 4}};

// Fills the entries from the front in list order. A missing list, or one shorter than 8, leaves
// the remaining entries as the caller's record had them.
void ParseModeEntries(const Node &rec, int format, std::array<modelkit::ModeEntry, 8> *entries) {
    auto list = rec.Get("modeEntries");
    if (!list) return;
    if (list->Size() > 8) list->Fail("at most 8 mode entries");
    // Formats 1 and 2 share the second row. The second value shows the difference: 5 bits allow 0
    // to 31 in format 0, 16 bits allow 0 to 65535 in the others.
    const int *bits = kEntryBits[format == 0 ? 0 : 1];
    for (size_t i = 0; i < list->Size(); ++i) {
        const Node e = list->At(i);
        if (e.Size() != 6) e.Fail("six values (1 to 6) of a mode entry");
        uint32_t v[6];
        for (size_t k = 0; k < 6; ++k) v[k] = static_cast<uint32_t>(e.At(k).Int(0, (1LL << bits[k]) - 1));
        (*entries)[i] = modelkit::ModeEntry{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
}

// Finds the last entry with a non-zero value and writes everything up to it. Empty entries in
// between stay, because an entry is known by its place: if only the third is set, three are
// written, the first two all zeros.
Json ModeEntriesJson(const std::array<modelkit::ModeEntry, 8> &entries) {
    Json list = Json::array();
    size_t used = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const modelkit::ModeEntry &e = entries[i];
        if (e.v1 | e.v2 | e.v3 | e.v4 | e.v5 | e.v6) used = i + 1;
    }
    for (size_t i = 0; i < used; ++i) {
        const modelkit::ModeEntry &e = entries[i];
        list.push_back({e.v1, e.v2, e.v3, e.v4, e.v5, e.v6});
    }
    return list;
}

// Reads one record under the rules of its table's format: format 0 has the KEY00_01 key and no
// command, formats 1 and 2 have the KEY02_01 key and may carry a command.
modelkit::CombinedRecord ParseCombinedRecord(const Node &rec, int format) {
    if (format == 0)
        rec.AllowOnly({"key", "paramValueA", "paramValueB", "modeValues", "extraValues", "modeEntries",
                       "byteFieldA", "byteFieldB", "byteFieldC", "valueC", "valueD"});
    else
        rec.AllowOnly({"key", "paramValueA", "paramValueB", "modeValues", "extraValues", "modeEntries",
                       "byteFieldA", "byteFieldB", "byteFieldC", "valueC", "valueD", "command", "reserved"});
    // Format 2 keeps its first ten values in int16 fields.
    const int64_t lo = format == 2 ? INT16_MIN : INT32_MIN, hi = format == 2 ? INT16_MAX : INT32_MAX;
    modelkit::CombinedRecord r;
    r.keys = ParseKey(rec, format == 0 ? KeyKind::k00_01 : KeyKind::k02_01);
    // In format 2, lo and hi hold both paramValues, two modeValues and five extraValues to int16;
    // with "reserved", checked against the same range below, that makes ten. valueC and valueD
    // keep the int32 range in each format.
    r.paramValueA = static_cast<int32_t>(rec.IntOr("paramValueA", 0, lo, hi));
    r.paramValueB = static_cast<int32_t>(rec.IntOr("paramValueB", 0, lo, hi));
    // The arrays in the record are shared by the formats, so these counts stop a description from
    // setting places its format does not use: 10 and 4 values in format 0, 2 and 5 in formats 1
    // and 2. CombinedRecordJson uses the same counts.
    IntArray(rec, "modeValues", format == 0 ? 10 : 2, lo, hi, &r.modeValue);
    IntArray(rec, "extraValues", format == 0 ? 4 : 5, lo, hi, &r.extraValue);
    ParseModeEntries(rec, format, &r.entries);
    r.byteFieldA = FixedBytes<24>(rec, "byteFieldA");
    r.byteFieldB = FixedBytes<24>(rec, "byteFieldB");
    r.byteFieldC = FixedBytes<4>(rec, "byteFieldC");
    r.valueC = static_cast<int32_t>(rec.IntOr("valueC", 0, INT32_MIN, INT32_MAX));
    r.valueD = static_cast<int32_t>(rec.IntOr("valueD", 0, INT32_MIN, INT32_MAX));
    if (format != 0) r.command = Command(rec);
    // "reserved" is on the allowed list for format 1 as well, so that a record which has it gets
    // as far as this message, which states the rule, rather than a plain refusal of the name.
    if (format == 2)
        r.format2Reserved = static_cast<int16_t>(rec.IntOr("reserved", 0, INT16_MIN, INT16_MAX));
    else if (rec.Has("reserved"))
        rec.Require("reserved").Fail("\"reserved\" only in records of format 2");
    return r;
}

// Leaves out what ParseCombinedRecord fills in by itself, such as a valueC of 0, to keep dumps
// short. A member added to one of the two functions needs its match in the other, or a dumped
// table no longer compiles back to the same bytes.
Json CombinedRecordJson(const modelkit::CombinedRecord &r, int format) {
    Json j;
    j["key"] = KeyJson(r.keys, format == 0 ? KeyKind::k00_01 : KeyKind::k02_01);
    j["paramValueA"] = r.paramValueA;
    j["paramValueB"] = r.paramValueB;
    j["modeValues"] = std::vector<int32_t>(r.modeValue.begin(), r.modeValue.begin() + (format == 0 ? 10 : 2));
    // The cut to the format's count comes before the trimming, so places the format does not use
    // never reach the JSON. "modeValues" above is not trimmed and has its full count each time.
    const Json extra = Trimmed(r.extraValue.begin(), r.extraValue.begin() + (format == 0 ? 4 : 5));
    if (!extra.empty()) j["extraValues"] = extra;
    const Json entries = ModeEntriesJson(r.entries);
    if (!entries.empty()) j["modeEntries"] = entries;
    PutFixedBytes(j, "byteFieldA", r.byteFieldA);
    PutFixedBytes(j, "byteFieldB", r.byteFieldB);
    PutFixedBytes(j, "byteFieldC", r.byteFieldC);
    if (r.valueC) j["valueC"] = r.valueC;
    if (r.valueD) j["valueD"] = r.valueD;
    // Format 0 must not get this member: ParseCombinedRecord does not list it there and would
    // refuse the dump.
    if (format != 0 && !r.command.empty()) j["command"] = ByteStringJson(r.command);
    if (format == 2 && r.format2Reserved) j["reserved"] = r.format2Reserved;
    return j;
}

// ---- separated tables ----

constexpr int32_t kTable2000 = 2000, kTable2001 = 2001, kTable2002 = 2002, kTable2003 = 2003,
                  kTable2004 = 2004, kTable2005 = 2005;
// Limits "entryCount" in tables 2000 and 2003 in both directions: a larger count in a description
// is a fault, and one in table bytes makes TypedJson give up.
constexpr int32_t kMaxEntries = 32;

// The typed forms: table, struct type (-1: any listed in the 2004 layout table).
enum class Form { kGeneral, k2000, k2001, k2002, k2003, k2004 };

// A pair that matches no typed form is not an error here; it yields kGeneral, which can hold the
// table as plain bytes. Tables 2002 and 2005 share one form.
Form FormOf(int32_t id, int16_t structType) {
    if (id == kTable2000 && structType == 0) return Form::k2000;
    if (id == kTable2001 && structType == 0) return Form::k2001;
    if ((id == kTable2002 || id == kTable2005) && (structType == 0 || structType == 1)) return Form::k2002;
    if (id == kTable2003 && structType == 0) return Form::k2003;
    if (id == kTable2004 && structType >= 0 && structType <= 2) return Form::k2004;
    return Form::kGeneral;
}

// An entry has one of two shapes: with block units it starts with "block" and has no "fieldC",
// without them it is the reverse. Entries in the table header also carry "presence", those in
// records do not.
modelkit::Entry2004 ParseEntry2004(const Node &e, int32_t blockUnits, bool header) {
    if (blockUnits)
        header ? e.AllowOnly({"block", "fieldA", "fieldB", "x", "y", "presence"})
               : e.AllowOnly({"block", "fieldA", "fieldB", "x", "y"});
    else
        header ? e.AllowOnly({"fieldA", "fieldB", "fieldC", "x", "y", "presence"})
               : e.AllowOnly({"fieldA", "fieldB", "fieldC", "x", "y"});
    // From here on each member is asked for whatever the shape. That works because AllowOnly has
    // already refused those which the shape lacks, so they count as absent.
    modelkit::Entry2004 out;
    // Only reached with blockUnits above 0, as "block" is refused otherwise. A unit is 4 bytes, so
    // 2 units take up to 8; fewer are accepted, which Entry2004Json relies on when it cuts
    // trailing zeros.
    if (auto b = e.Get("block")) {
        out.block = b->ByteString();
        if (out.block.size() > 4 * static_cast<size_t>(blockUnits))
            b->Fail("a leading block of at most " + std::to_string(4 * blockUnits) + " bytes");
    }
    out.fieldA = FixedBytes<24>(e, "fieldA");
    out.fieldB = FixedBytes<24>(e, "fieldB");
    out.fieldC = FixedBytes<24>(e, "fieldC");
    out.x = static_cast<int32_t>(e.IntOr("x", 0, INT32_MIN, INT32_MAX));
    out.y = static_cast<int32_t>(e.IntOr("y", 0, INT32_MIN, INT32_MAX));
    out.presence = FixedBytes<4>(e, "presence");
    return out;
}

Json Entry2004Json(const modelkit::Entry2004 &e, int32_t blockUnits, bool header) {
    Json j = Json::object();
    if (blockUnits) {
        // A copy, because the trailing zeros are removed from it while the entry itself is const.
        Bytes block = e.block;
        while (!block.empty() && block.back() == 0) block.pop_back();
        if (!block.empty()) j["block"] = ByteStringJson(block);
    }
    PutFixedBytes(j, "fieldA", e.fieldA);
    PutFixedBytes(j, "fieldB", e.fieldB);
    if (!blockUnits) PutFixedBytes(j, "fieldC", e.fieldC);
    if (e.x) j["x"] = e.x;
    if (e.y) j["y"] = e.y;
    if (header) PutOpaqueBytes(j, "presence", e.presence);
    return j;
}

// Reads the [a, b, c] triples of one record, at most as many as the table's entryCount. Fewer are
// fine, and a missing list gives an empty vector.
template <typename Entry>
std::vector<Entry> ParsePackedEntries(const Node &rec, int32_t entryCount, const int (&bits)[3]) {
    std::vector<Entry> out;
    auto list = rec.Get("entries");
    if (!list) return out;
    if (static_cast<int64_t>(list->Size()) > entryCount)
        list->Fail("at most entryCount (" + std::to_string(entryCount) + ") entries");
    for (size_t i = 0; i < list->Size(); ++i) {
        const Node e = list->At(i);
        if (e.Size() != 3) e.Fail("an entry [a, b, c]");
        // Each value is held to its own width: with kBits2003, b has 9 bits and ends at 511, c has
        // 12 bits and ends at 4095.
        out.push_back(Entry{static_cast<uint32_t>(e.At(0).Int(0, (1 << bits[0]) - 1)),
                            static_cast<uint32_t>(e.At(1).Int(0, (1 << bits[1]) - 1)),
                            static_cast<uint32_t>(e.At(2).Int(0, (1 << bits[2]) - 1))});
    }
    return out;
}

// Drops empty entries at the end but keeps those in between, so [0,0,0], [1,2,3], [0,0,0] is
// written as the first two.
template <typename Entry>
Json PackedEntriesJson(const std::vector<Entry> &entries) {
    size_t used = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].a | entries[i].b | entries[i].c) used = i + 1;
    Json list = Json::array();
    for (size_t i = 0; i < used; ++i) list.push_back({entries[i].a, entries[i].b, entries[i].c});
    return list;
}

// entry a, b, c widths
constexpr int kBits2000[3] = {8, 8, 16};
constexpr int kBits2003[3] = {8, 9, 12};

// The loop shared by the typed forms: it checks the member names and reads the key, then `fill`
// reads what is particular to the record type. `members` must include "key", since ParseKey
// requires it.
template <typename Record, typename F>
std::vector<Record> ParseSeparatedRecords(const Node &t, std::initializer_list<const char *> members,
                                          F fill) {
    std::vector<Record> out;
    const Node list = t.Require("records");
    for (size_t i = 0; i < list.Size(); ++i) {
        const Node rec = list.At(i);
        rec.AllowOnly(members);
        Record r;
        r.keys = ParseKey(rec, KeyKind::kSeparated);
        fill(rec, &r);
        out.push_back(std::move(r));
    }
    return out;
}

// Each typed case refuses members of the other forms, then hands the values to the matching Make
// function. "stride" is allowed throughout but not read here: CompileSeparatedTable applies it to
// the finished table.
modelkit::SeparatedTable ParseTyped(const Node &t, int32_t id, int16_t structType, Form form) {
    using namespace modelkit;
    switch (form) {
        case Form::k2000: {
            t.AllowOnly({"id", "structType", "stride", "entryCount", "headerBytes", "records"});
            // Read before the records because it limits the entries of each one: with an
            // entryCount of 4, a record with five triples is refused.
            const int32_t n = static_cast<int32_t>(t.Require("entryCount").Int(0, kMaxEntries));
            const auto records = ParseSeparatedRecords<Record2000>(
                t, {"key", "values", "entries"}, [n](const Node &rec, Record2000 *r) {
                    IntArray(rec, "values", 10, INT16_MIN, INT16_MAX, &r->s);
                    r->entries = ParsePackedEntries<Entry2000>(rec, n, kBits2000);
                });
            return MakeTable2000(n, FixedBytes<32>(t, "headerBytes"), records);
        }
        case Form::k2001: {
            t.AllowOnly({"id", "structType", "stride", "records"});
            return MakeTable2001(ParseSeparatedRecords<Record2001>(
                t, {"key", "command"}, [](const Node &rec, Record2001 *r) { r->command = Command(rec); }));
        }
        case Form::k2002: {
            t.AllowOnly({"id", "structType", "stride", "headerValue", "records"});
            // FormOf lets only struct types 0 and 1 through to this case, so the second count
            // stands for type 1. TypedJson makes the same choice and has to change with this one.
            const size_t stored = structType == 0 ? 6 : 10;
            const auto records = ParseSeparatedRecords<Record2002>(
                t, {"key", "values"}, [stored](const Node &rec, Record2002 *r) {
                    IntArray(rec, "values", stored, INT16_MIN, INT16_MAX, &r->s);
                });
            return MakeTable2002(id, structType,
                                 static_cast<int32_t>(t.IntOr("headerValue", 0, INT32_MIN, INT32_MAX)),
                                 records);
        }
        case Form::k2003: {
            t.AllowOnly({"id", "structType", "stride", "entryCount", "records"});
            const int32_t n = static_cast<int32_t>(t.Require("entryCount").Int(0, kMaxEntries));
            return MakeTable2003(n, ParseSeparatedRecords<Record2003>(
                                        t, {"key", "entries"}, [n](const Node &rec, Record2003 *r) {
                                            r->entries = ParsePackedEntries<Entry2003>(rec, n, kBits2003);
                                        }));
        }
        case Form::k2004: {
            t.AllowOnly({"id", "structType", "stride", "presence", "headerEntries", "records"});
            const int32_t units = Table2004BlockUnits(structType);
            std::vector<Entry2004> header;
            // The list itself is required, but how many entries it needs depends on the shape:
            // exactly three without a leading block, and none, one or two with it.
            const Node list = t.Require("headerEntries");
            if (units == 0 && list.Size() != 3) list.Fail("three header entries (struct type 0)");
            if (units != 0 && list.Size() > 2) list.Fail("at most two header entries (struct types 1 and 2)");
            for (size_t i = 0; i < list.Size(); ++i)
                header.push_back(ParseEntry2004(list.At(i), units, true));
            const auto records = ParseSeparatedRecords<Record2004>(
                t, {"key", "entry"}, [units](const Node &rec, Record2004 *r) {
                    r->entry = ParseEntry2004(rec.Require("entry"), units, false);
                });
            return MakeTable2004(structType, FixedBytes<4>(t, "presence"), header, records);
        }
        // The other cases return, so only the general form reaches the code after the switch.
        case Form::kGeneral:
            break;
    }
    // General form: header data and record data as bytes.
    t.AllowOnly({"id", "structType", "keyLayout", "stride", "header", "records"});
    // A description can arrive here without "header" when its struct type has no typed form, such
    // as table 2000 with struct type 1. It is refused, since the general form must be asked for
    // openly.
    t.Require("header");
    SeparatedTable out;
    out.tableID = id;
    out.structType = structType;
    out.keyLayout = static_cast<uint16_t>(t.IntOr("keyLayout", 0, 0, UINT16_MAX));
    if (auto h = t.Get("header")) {
        out.header = h->ByteString();
        if (out.header.size() % 4) h->Fail("header data of whole 4-byte units");
    }
    const Node list = t.Require("records");
    for (size_t i = 0; i < list.Size(); ++i) {
        const Node rec = list.At(i);
        rec.AllowOnly({"key", "data"});
        SeparatedRecord r;
        // Under another key layout the settings have no known place in the record, so a key is
        // refused rather than ignored; such a record consists of "data" alone.
        if (out.keyLayout == 0)
            r.keys = SeparatedKeys(ParseKey(rec, KeyKind::kSeparated));
        else if (rec.Has("key"))
            rec.Require("key").Fail("no key: only key layout 0 has keys");
        if (auto d = rec.Get("data")) r.data = d->ByteString();
        out.records.push_back(std::move(r));
    }
    return out;
}

// Writes the form that the general part of ParseTyped reads. The stride is not included;
// DumpSeparatedTable adds it when the bytes need one.
Json GeneralJson(const modelkit::SeparatedTable &t) {
    Json j;
    j["id"] = t.tableID;
    j["structType"] = t.structType;
    if (t.keyLayout) j["keyLayout"] = t.keyLayout;
    j["header"] = Json{{"hex", HexText(t.header)}};  // present even when empty: it marks the general form
    Json records = Json::array();
    for (const modelkit::SeparatedRecord &r : t.records) {
        Json rec;
        if (t.keyLayout == 0) rec["key"] = KeyJson(modelkit::SeparatedKeySettings(r), KeyKind::kSeparated);
        rec["data"] = Json{{"hex", HexText(r.data)}};
        records.push_back(rec);
    }
    j["records"] = records;
    return j;
}

// The number comes straight from the table's bytes, so a caller that uses it as a count has to
// check its range first.
int32_t HeaderInt(const modelkit::SeparatedTable &t, size_t offset) {
    modelkit::ByteReader r(t.header, offset);
    return r.I32();
}

// Throws when the header does not have the shape the form expects. That is not the end of a dump:
// DumpSeparatedTable catches it and writes the general form.
Json TypedJson(const modelkit::SeparatedTable &t, Form form) {
    using namespace modelkit;
    Json j;
    j["id"] = t.tableID;
    j["structType"] = t.structType;
    Json records = Json::array();
    switch (form) {
        case Form::k2000: {
            const int32_t n = HeaderInt(t, 0);
            // The header must be 36 bytes, 4 for the count and 32 for "headerBytes"; the copy
            // below relies on that length.
            if (n < 0 || n > kMaxEntries || t.header.size() != 36)
                throw std::runtime_error("table 2000 header");
            j["entryCount"] = n;
            std::array<uint8_t, 32> bytes{};
            std::copy(t.header.begin() + 4, t.header.begin() + 36, bytes.begin());
            PutFixedBytes(j, "headerBytes", bytes);
            for (const SeparatedRecord &sr : t.records) {
                const Record2000 r = ReadRecord2000(sr, n);
                Json rec{{"key", KeyJson(r.keys, KeyKind::kSeparated)}, {"values", r.s}};
                const Json entries = PackedEntriesJson(r.entries);
                if (!entries.empty()) rec["entries"] = entries;
                records.push_back(rec);
            }
            break;
        }
        case Form::k2001:
            for (const SeparatedRecord &sr : t.records) {
                const Record2001 r = ReadRecord2001(sr);
                records.push_back(
                    {{"key", KeyJson(r.keys, KeyKind::kSeparated)}, {"command", ByteStringJson(r.command)}});
            }
            break;
        case Form::k2002: {
            j["headerValue"] = HeaderInt(t, 0);
            const size_t stored = t.structType == 0 ? 6 : 10;
            for (const SeparatedRecord &sr : t.records) {
                const Record2002 r = ReadRecord2002(sr, t.structType);
                records.push_back({{"key", KeyJson(r.keys, KeyKind::kSeparated)},
                                   {"values", std::vector<int16_t>(r.s.begin(), r.s.begin() + stored)}});
            }
            break;
        }
        case Form::k2003: {
            const int32_t n = HeaderInt(t, 0);
            // Only the count is checked. Further header bytes would not show in the JSON, but
            // DumpSeparatedTable would then see that the recompiled bytes differ and drop the
            // typed form.
            if (n < 0 || n > kMaxEntries) throw std::runtime_error("entry count");
            j["entryCount"] = n;
            for (const SeparatedRecord &sr : t.records) {
                const Record2003 r = ReadRecord2003(sr, n);
                Json rec{{"key", KeyJson(r.keys, KeyKind::kSeparated)}};
                const Json entries = PackedEntriesJson(r.entries);
                if (!entries.empty()) rec["entries"] = entries;
                records.push_back(rec);
            }
            break;
        }
        case Form::k2004: {
            const int32_t units = Table2004BlockUnits(t.structType);
            // Two 24-byte fields, x and y make 56 bytes, a third field makes 80, and the last 4
            // are "presence". Without a block an entry thus takes 84 bytes; with 2 block units it
            // takes 8 + 56 + 4 = 68.
            const size_t entrySize = 4 * static_cast<size_t>(units) + (units ? 56 : 80) + 4;
            // The first test keeps the unsigned subtraction from wrapping. The second makes the
            // loop below end exactly at the end of the header: three 84-byte entries after the
            // leading 4 bytes give 256.
            if (t.header.size() < 4 || (t.header.size() - 4) % entrySize)
                throw std::runtime_error("2004 header");
            std::array<uint8_t, 4> presence{};
            std::copy(t.header.begin(), t.header.begin() + 4, presence.begin());
            PutOpaqueBytes(j, "presence", presence);
            Json header = Json::array();
            for (size_t off = 4; off < t.header.size(); off += entrySize)
                header.push_back(Entry2004Json(ReadEntry2004(t.header, off, units, true), units, true));
            j["headerEntries"] = header;
            for (const SeparatedRecord &sr : t.records)
                records.push_back(
                    {{"key", KeyJson(SeparatedKeySettings(sr), KeyKind::kSeparated)},
                     {"entry", Entry2004Json(ReadEntry2004(sr.data, 0, units, false), units, false)}});
            break;
        }
        case Form::kGeneral:
            return GeneralJson(t);
    }
    j["records"] = records;
    return j;
}

}  // namespace

// The format is read first, since the version range, the shortest stride and the shape of the
// records all depend on it.
CompiledTable CompileCombinedTable(const Node &t) {
    t.AllowOnly({"media", "format", "version", "stride", "records"});
    modelkit::CombinedTable table;
    const int16_t media = static_cast<int16_t>(t.Require("media").Int(0, 999));
    table.format = static_cast<int>(t.Require("format").Int(0, 2));
    table.version = static_cast<int>(t.IntOr("version", 0, 0, table.format == 0 ? 255 : 65535));
    CheckStride(t, &table.stride);
    // Checked here although the packer runs later, so that the fault points at "stride" itself and
    // not at the whole table.
    if (table.stride && *table.stride < modelkit::CombinedRecordUnits(table.format))
        t.Require("stride").Fail("a stride of at least the record length (" +
                                 std::to_string(modelkit::CombinedRecordUnits(table.format)) + " units)");
    const Node list = t.Require("records");
    for (size_t i = 0; i < list.Size(); ++i)
        table.records.push_back(ParseCombinedRecord(list.At(i), table.format));
    return CompiledTable{kDatabaseTag, modelkit::CombinedTableID(media),
                         Pack(t, [&] { return modelkit::PackCombinedTable(table); })};
}

// Returns nullopt for an ID outside 1000 to 1999 and for tables the JSON form cannot express.
// Exceptions from the parser are not caught here and go on to the caller.
std::optional<Json> DumpCombinedTable(int32_t id, const Bytes &bytes) {
    if (id < 1000 || id > 1999) return std::nullopt;
    const modelkit::CombinedTable t = modelkit::ParseCombinedTable(bytes);
    // A format word has no member in the JSON form, so writing the table anyway would lose it. The
    // same holds for a raw key in a record below.
    if (t.formatWord) return std::nullopt;
    Json j;
    j["media"] = id - 1000;
    j["format"] = t.format;
    j["version"] = t.version;
    if (t.stride) j["stride"] = *t.stride;
    Json records = Json::array();
    for (const modelkit::CombinedRecord &r : t.records) {
        if (r.rawKey) return std::nullopt;
        records.push_back(CombinedRecordJson(r, t.format));
    }
    j["records"] = records;
    return j;
}

CompiledTable CompileSeparatedTable(const Node &t) {
    const int32_t id = static_cast<int32_t>(t.Require("id").Int(kTable2000, kTable2005));
    const int16_t structType = static_cast<int16_t>(t.IntOr("structType", 0, INT16_MIN, INT16_MAX));
    // A "header" member forces the general form even where a typed one exists. DumpSeparatedTable
    // needs this for tables whose typed form does not give the same bytes.
    const Form form = t.Has("header") ? Form::kGeneral : FormOf(id, structType);
    modelkit::SeparatedTable table = Pack(t, [&] { return ParseTyped(t, id, structType, form); });
    // Most Make functions are not told the ID, so it is set here for all forms. The stride has to
    // follow ParseTyped as well, because that call replaces the whole table.
    table.tableID = id;
    CheckStride(t, &table.stride);
    return CompiledTable{kDatabaseTag, id, Pack(t, [&] { return modelkit::PackSeparatedTable(table); })};
}

// Tries the most readable form first and proves it by compiling it back: typed, then typed with a
// stride, then general.
std::optional<Json> DumpSeparatedTable(int32_t id, const Bytes &bytes) {
    if (id < kTable2000 || id > kTable2005) return std::nullopt;
    modelkit::SeparatedTable t = modelkit::ParseSeparatedTable(id, bytes);
    // The stride is written only when it is not the longest record's length, which the packer derives.
    const int32_t stride = *t.stride;
    // With the stride cleared the packer works out its own; if that gives the same bytes, the
    // general form below can do without the member.
    t.stride.reset();
    const modelkit::Bytes plain = modelkit::PackSeparatedTable(t);
    const bool defaultStride = plain == bytes;

    // The typed form when it gives the bytes back (with the stride if the records are padded
    // beyond their length), else the general form.
    auto same = [&bytes](const Json &j) { return CompileSeparatedTable(Node(j, "")).contents == bytes; };
    Json j;
    try {
        // A throw from TypedJson or from the recompilation in `same` means only that the typed
        // form does not suit these bytes, so the handler is empty and control goes on to the
        // general form.
        j = TypedJson(t, FormOf(id, t.structType));
        if (!same(j)) j["stride"] = stride;
        if (same(j)) return j;
    } catch (const std::exception &) {
    }
    // Assigning anew discards the typed attempt, including a stride added to it.
    j = GeneralJson(t);
    if (!defaultStride) j["stride"] = stride;
    return j;
}

}  // namespace vexo::model
