// JSON form of the composer's resource tables.
//
//   {"id": 1003, "tag": 12, "type": "first-match", "variant": 0, "width": 4, "keys": [10],
//    "records": [{"key": [9], "values": [340, 300, ...]}, {"key": ["*"], "values": [...]}]}
//   {"id": 1000, "type": "block", "width": 4, "values": [1, 0, ...]}
//   {"id": 1050, "type": "chain", "keys": [1], "records": [{"key": [0], "next": 1060}]}
//   {"id": 1100, "type": "first-match", "width": 1, "keys": [], "records": [{"command": {"hex": "1b 28"}}]}
//
// "type" is "chain", "block", "first-match", "all-matches" or the stored number; "tag" defaults to
// 12. A record's data are "values" (numbers of "width" bytes), "command" (a length byte and the
// bytes, width 1) or "next" (the resource ID a chain record leads to). Every record has the same
// number of values: "valueCount" when given, else the longest record; command records are padded
// with zero bytes up to it.
#include <algorithm>
#include <string>

#include "codecs.h"
#include "modelkit/resource_table.h"

namespace vexo::model {

namespace {

using modelkit::Bytes;
using modelkit::ResourceRecord;
using modelkit::ResourceTable;
using modelkit::ResourceType;

struct TypeName {
    ResourceType type;
    const char *name;
};
// type, name in "type"
constexpr TypeName kTypeNames[] = {
    {ResourceType::kChain, "chain"},
    {ResourceType::kBlock, "block"},
    {ResourceType::kFirstMatch, "first-match"},
    {ResourceType::kAllMatches, "all-matches"},
};

constexpr int kMaxItem = 199;
constexpr int kMaxCommand = 255;  // a length byte counts up to 255 command bytes
// Width-1 records longer than this that all hold a length byte, its bytes and zero padding are
// dumped as commands; shorter ones (four nibble values of a media command, say) stay numbers.
constexpr int16_t kShortestCommandRecord = 5;

// A plain number is taken as the stored type, so a type without a name, which TypeJson writes as
// its number, can be read back.
int16_t ParseType(const Node &n) {
    if (n.IsNumber()) return static_cast<int16_t>(n.Int(INT16_MIN, INT16_MAX));
    // Choice answers a position that is used as a row of kTypeNames, so the names here must stay
    // in the order of that table; otherwise a name would compile to another type.
    return static_cast<int16_t>(kTypeNames[n.Choice({"chain", "block", "first-match", "all-matches"})].type);
}

Json TypeJson(int16_t type) {
    for (const TypeName &t : kTypeNames)
        if (static_cast<int16_t>(t.type) == type) return t.name;
    return type;
}

// MinValue and MaxValue span the signed and the unsigned reading of a width, so a one-byte value
// may be written as -1 or as 200. Widths other than 1 and 2 get the four-byte range.
int64_t MinValue(int width) {
    return width == 1 ? -128 : width == 2 ? INT16_MIN : INT32_MIN;
}
int64_t MaxValue(int width) {
    return width == 1 ? 255 : width == 2 ? UINT16_MAX : UINT32_MAX;
}

std::vector<int64_t> ParseValues(const Node &list, int width) {
    std::vector<int64_t> values;
    const size_t n = list.Size();
    // The range depends on the width, so the table's width must be settled before any values are
    // read.
    for (size_t i = 0; i < n; ++i) values.push_back(list.At(i).Int(MinValue(width), MaxValue(width)));
    return values;
}

std::vector<int16_t> ParseKeyItems(const Node &list) {
    // The message spells out the limit, so it has to change together with the constant.
    if (list.Size() > modelkit::kMaxResourceKeys) list.Fail("at most 16 key item numbers");
    std::vector<int16_t> items;
    for (size_t i = 0; i < list.Size(); ++i)
        items.push_back(static_cast<int16_t>(list.At(i).Int(0, kMaxItem)));
    return items;
}

std::vector<int16_t> ParseKey(const Node &rec, size_t keyCount) {
    std::vector<int16_t> key;
    auto list = rec.Get("key");
    if (!list) {
        // A table without key items may leave "key" out. Otherwise Require throws its
        // missing-member error, so list holds a value from here on.
        if (keyCount == 0) return key;
        rec.Require("key");
    }
    if (list->Size() != keyCount)
        list->Fail("one key value for each of the table's " + std::to_string(keyCount) + " key items");
    for (size_t i = 0; i < keyCount; ++i) {
        const Node k = list->At(i);
        if (k.IsString() && k.String() == "*") {
            key.push_back(modelkit::kWildcardKey);
            continue;
        }
        // The number that stands for the wildcard is refused, so that a record can match any value
        // only by an explicit "*".
        if (!k.IsNumber() || k.Value().get<int64_t>() == modelkit::kWildcardKey)
            k.Fail("an integer from -32767 to 32767, or \"*\" for any value");
        key.push_back(static_cast<int16_t>(k.Int(INT16_MIN + 1, INT16_MAX)));
    }
    return key;
}

// A record's data before padding, and whether it may be padded (command records).
struct RecordData {
    // For a command these start with the length byte: 1b 28 becomes 2, 27, 40.
    std::vector<int64_t> values;
    bool padded = false;
};

RecordData ParseRecordData(const Node &rec, const ResourceTable &t) {
    const bool hasValues = rec.Has("values"), hasCommand = rec.Has("command"), hasNext = rec.Has("next");
    // The three flags add up as 0 or 1 each, so both a record without data and one with two kinds
    // of data are refused.
    if (hasValues + hasCommand + hasNext != 1)
        rec.Fail("a record with one of \"values\", \"command\" or \"next\"");
    RecordData d;
    if (hasValues) {
        d.values = ParseValues(rec.Require("values"), t.valueWidth);
    } else if (hasCommand) {
        const Node c = rec.Require("command");
        if (t.valueWidth != 1) c.Fail("a command only in a table of width 1");
        const Bytes bytes = c.ByteString();
        if (bytes.size() > kMaxCommand) c.Fail("a command of at most 255 bytes");
        d.values = modelkit::LengthPrefixed(bytes);
        d.padded = true;
    } else {
        // The target becomes the record's single value; whether a resource with that ID exists is
        // not checked here.
        const Node next = rec.Require("next");
        if (t.valueWidth != 2) next.Fail("\"next\" only in a table of width 2");
        d.values = {next.Int(0, INT16_MAX)};
    }
    return d;
}

// Works in two passes, since the number of values per record is known only after the longest
// record has been seen. Needs t's keyItems and valueWidth to be set already.
void ParseRecords(const Node &table, ResourceTable *t) {
    const Node list = table.Require("records");
    const size_t n = list.Size();
    std::vector<RecordData> data;
    int64_t longest = 0;
    for (size_t i = 0; i < n; ++i) {
        const Node rec = list.At(i);
        rec.AllowOnly({"key", "values", "command", "next"});
        // The values stay empty until the second pass; records and data share the same index.
        t->records.push_back(ResourceRecord{ParseKey(rec, t->keyItems.size()), {}});
        data.push_back(ParseRecordData(rec, *t));
        longest = std::max<int64_t>(longest, static_cast<int64_t>(data.back().values.size()));
    }
    int64_t count = longest;
    if (auto vc = table.Get("valueCount")) {
        count = vc->Int(0, INT16_MAX);
        // A given count may exceed the longest record, which makes command records longer, but it
        // may not cut one short.
        if (count < longest) vc->Fail("at least " + std::to_string(longest) + " (the longest record)");
    } else if (longest > INT16_MAX) {
        list.Fail("records of at most 32767 values");
    }
    t->valueCount = static_cast<int16_t>(count);
    for (size_t i = 0; i < n; ++i) {
        // Only commands are filled up. Commands of 2 and 4 bytes take 3 and 5 values, so the first
        // gets two zeros; number records of 3 and 1 values are a fault at the shorter one.
        std::vector<int64_t> &v = data[i].values;
        if (!data[i].padded && static_cast<int64_t>(v.size()) != count)
            list.At(i).Require("values").Fail(std::to_string(count) +
                                              " values, as many as the table's records hold");
        v.resize(static_cast<size_t>(count), 0);
        t->records[i].values = std::move(v);
    }
}

// Whether a width-1 record reads as a length byte, that many bytes and zero padding.
bool IsCommandRecord(const std::vector<int64_t> &v) {
    // The empty test comes first because v[0] is read next. The record 2, 27, 40, 0, 0 qualifies,
    // as 3 values fit in 5 and the rest are zero; 4, 1, 2, 3 does not, as it would need 5 values.
    if (v.empty() || v[0] + 1 > static_cast<int64_t>(v.size())) return false;
    return std::all_of(v.begin() + 1 + v[0], v.end(), [](int64_t x) { return x == 0; });
}

Json KeyJson(const std::vector<int16_t> &keys) {
    Json key = Json::array();
    // The reverse of ParseKey: the wildcard goes back to "*", since its number would be refused on
    // reading.
    for (int16_t k : keys) key.push_back(k == modelkit::kWildcardKey ? Json("*") : Json(k));
    return key;
}

}  // namespace

CompiledTable CompileResource(const Node &n) {
    // The list covers block and keyed tables together; members that do not suit the table's type
    // are refused further down, with a message of their own.
    n.AllowOnly(
        {"id", "tag", "type", "variant", "width", "reserved", "keys", "valueCount", "records", "values"});
    CompiledTable out;
    out.tag = static_cast<int32_t>(n.IntOr("tag", kResourceTag, 8, kMaxTag));
    out.id = static_cast<int32_t>(n.Require("id").Int(0, INT16_MAX));

    ResourceTable t;
    // Type comes before width, because a chain may leave its width out, and width before values,
    // because it sets their range.
    t.type = ParseType(n.Require("type"));
    t.variant = static_cast<int16_t>(n.IntOr("variant", 0, INT16_MIN, INT16_MAX));
    t.reserved = static_cast<int16_t>(n.IntOr("reserved", 0, INT16_MIN, INT16_MAX));
    const bool chain = t.type == static_cast<int16_t>(ResourceType::kChain);
    if (auto w = n.Get("width")) {
        t.valueWidth = static_cast<int16_t>(w->Int(1, 4));
        // Int has let 3 through as part of the range 1 to 4.
        if (t.valueWidth == 3) w->Fail("a value width of 1, 2 or 4");
    } else if (chain) {
        t.valueWidth = 2;
    } else {
        // The member is known to be absent, so this only throws the missing-member error.
        n.Require("width");
    }

    if (t.IsBlock()) {
        // Has comes first because Require would fail on an absent member; here it is wanted for
        // the path of one that is present.
        for (const char *keyed : {"keys", "valueCount", "records"})
            if (n.Has(keyed))
                n.Require(keyed).Fail("no \"keys\", \"valueCount\" or \"records\" in a block table");
        t.blockValues = ParseValues(n.Require("values"), t.valueWidth);
    } else {
        if (n.Has("values"))
            n.Require("values").Fail("\"values\" only in a block table; keyed tables have \"records\"");
        // The key items must be read before the records, whose keys are checked against their
        // number.
        t.keyItems = ParseKeyItems(n.Require("keys"));
        ParseRecords(n, &t);
        if (t.records.size() > static_cast<size_t>(INT16_MAX))
            n.Require("records").Fail("at most 32767 records");
        // Can be tested only once ParseRecords has set valueCount. A chain with no records has a
        // count of 0 and fails as well, unless "valueCount": 1 is given.
        if (chain && !(t.valueWidth == 2 && t.valueCount == 1))
            n.Require("records").Fail("chain records that each lead to one resource (\"next\")");
    }
    out.contents = modelkit::BuildResourceTable(t);
    return out;
}

std::optional<Json> DumpResource(int32_t tag, int32_t id, const Bytes &bytes) {
    const ResourceTable t = modelkit::ParseResourceTable(bytes);
    Json j;
    // Json keeps members in the order they are added, so the order of these assignments is the
    // order in the dump.
    j["id"] = id;
    if (tag != kResourceTag) j["tag"] = tag;
    j["type"] = TypeJson(t.type);
    if (t.variant) j["variant"] = t.variant;
    j["width"] = t.valueWidth;
    if (t.reserved) j["reserved"] = t.reserved;
    if (t.IsBlock()) {
        j["values"] = t.blockValues;
        return j;
    }
    const int16_t valueCount = t.valueCount.value_or(0);
    // The type alone is not enough: "next" stands for exactly one two-byte value, so a chain of
    // another shape is dumped with "values".
    const bool chain =
        t.type == static_cast<int16_t>(ResourceType::kChain) && t.valueWidth == 2 && valueCount == 1;
    // Records of exactly kShortestCommandRecord values already count. One record that does not
    // read as a command keeps the whole table as numbers.
    const bool commands = t.valueWidth == 1 && valueCount >= kShortestCommandRecord && !t.records.empty() &&
                          std::all_of(t.records.begin(), t.records.end(),
                                      [](const ResourceRecord &r) { return IsCommandRecord(r.values); });
    // Written even when empty, because CompileResource requires "keys" in a keyed table.
    j["keys"] = t.keyItems;
    int64_t longest = 0;
    Json records = Json::array();
    for (const ResourceRecord &r : t.records) {
        Json rec;
        if (!r.keys.empty()) rec["key"] = KeyJson(r.keys);
        if (chain) {
            rec["next"] = r.values[0];
            longest = 1;
        } else if (commands) {
            // Takes the bytes after the length byte and drops the padding, which compiling puts
            // back.
            const Bytes command(r.values.begin() + 1, r.values.begin() + 1 + r.values[0]);
            rec["command"] = ByteStringJson(command);
            longest = std::max<int64_t>(longest, r.values[0] + 1);
        } else {
            rec["values"] = r.values;
            longest = valueCount;
        }
        records.push_back(rec);
    }
    // Written only where compiling could not work the count out from the records. A lone record 2,
    // 27, 40, 0, 0 has a longest of 3 against a count of 5, so 5 is written; a chain without
    // records keeps its count of 1 this way.
    if (valueCount != longest) j["valueCount"] = valueCount;
    j["records"] = records;
    return j;
}

}  // namespace vexo::model
