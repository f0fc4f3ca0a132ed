// Resource table builder and reader (see resource_table.h for the layout).
#include "modelkit/resource_table.h"

#include <stdexcept>
#include <string>

namespace vexo::modelkit {

namespace {

// Converts a ResourceTable to the bytes of one table record and back. BuildResourceTable settles
// the value count, runs Check before writing anything, then emits the 48-byte header and the data.
// Overrides change what the header claims and relax some checks, while the data still comes from
// the table's real contents. ParseResourceTable goes the other way and compares the claimed sizes
// with the real length before it reads the data. BlockTable, KeyedTable and ChainTable only fill
// in the struct that the builder takes.
bool ValidWidth(int width) {
    return width == 1 || width == 2 || width == 4;
}

void Require(bool ok, const std::string &what) {
    if (!ok) throw std::invalid_argument("resource table: " + what);
}

void Check(const ResourceTable &t, int16_t valueCount) {
    Require(t.overrides.valueWidth || ValidWidth(t.valueWidth), "value width must be 1, 2 or 4");
    // Keys, records and the chain rule do not apply to a block table, so only its width is
    // checked.
    if (t.IsBlock()) return;
    Require(t.overrides.keyCount || t.overrides.keyItems || t.keyItems.size() <= kMaxResourceKeys,
            "more than 16 key columns");
    for (int16_t item : t.keyItems)
        Require(t.overrides.keyItems || (item >= 0 && item < 200), "key item outside 0..199");
    for (const ResourceRecord &r : t.records) {
        // No override lifts the two record checks: the reader computes one record size for the
        // whole table, so records of unequal shape would shift everything after them.
        Require(r.keys.size() == t.keyItems.size(), "record key count differs from the key columns");
        Require(static_cast<int16_t>(r.values.size()) == valueCount, "record value count differs");
    }
    if (t.type == static_cast<int16_t>(ResourceType::kChain))
        Require(t.overrides.valueWidth || (t.valueWidth == 2 && valueCount == 1),
                "chain records hold one int16");
}

int16_t ValueCountOf(const ResourceTable &t) {
    // An explicit count wins, which matters when there are no records to derive it from: a chain
    // table without links still reports 1, not 0.
    if (t.valueCount) return *t.valueCount;
    return t.records.empty() ? 0 : static_cast<int16_t>(t.records.front().values.size());
}

}  // namespace

ResourceTable &ResourceTable::Add(std::vector<int16_t> keys, std::vector<int64_t> values) {
    // Insertion order is the stored order. In a kFirstMatch table a record of wildcards therefore
    // belongs last, or it would agree before the specific records.
    records.push_back(ResourceRecord{std::move(keys), std::move(values)});
    return *this;
}

ResourceTable BlockTable(std::vector<int64_t> values, int16_t width, int16_t variant) {
    ResourceTable t;
    t.type = static_cast<int16_t>(ResourceType::kBlock);
    t.variant = variant;
    t.valueWidth = width;
    t.blockValues = std::move(values);
    return t;
}

ResourceTable KeyedTable(std::vector<int16_t> keyItems, int16_t width, std::vector<ResourceRecord> records,
                         ResourceType type, int16_t variant) {
    ResourceTable t;
    t.type = static_cast<int16_t>(type);
    t.variant = variant;
    t.valueWidth = width;
    t.keyItems = std::move(keyItems);
    t.records = std::move(records);
    return t;
}

ResourceTable ChainTable(std::vector<int16_t> keyItems, std::vector<ChainLink> links) {
    ResourceTable t = KeyedTable(std::move(keyItems), 2, {}, ResourceType::kChain);
    // Width 2 and a count of 1 are what Check demands of a chain table; setting the count here
    // keeps it right even when links is empty.
    t.valueCount = 1;
    for (ChainLink &l : links) t.Add(std::move(l.keys), {l.nextID});
    return t;
}

std::vector<int64_t> LengthPrefixed(const Bytes &command) {
    // A three-byte command becomes four values, the first being 3. Check wants equal value counts,
    // so commands of different lengths cannot share a keyed table as they are.
    std::vector<int64_t> v{static_cast<int64_t>(command.size())};
    v.insert(v.end(), command.begin(), command.end());
    return v;
}

Bytes BuildResourceTable(const ResourceTable &t) {
    const ResourceOverrides &o = t.overrides;
    const int16_t valueCount = ValueCountOf(t);
    Check(t, valueCount);
    // Values are written at the real width even when the header claims another one.
    const int width = ValidWidth(t.valueWidth) ? t.valueWidth : 1;

    ByteWriter w;
    w.I16(t.type).I16(t.variant);
    if (t.IsBlock()) {
        const int64_t size = static_cast<int64_t>(t.blockValues.size()) * width;
        w.I16(o.keyCount.value_or(0)).I16(o.valueCount.value_or(0)).I16(o.valueWidth.value_or(t.valueWidth));
        w.I16(o.recordCount.value_or(0)).I16(t.reserved).I16(0);
        // Eight int16 words, the int32 size and 28 zero bytes make 16 + 4 + 28 = 48, so the values
        // start where the reader seeks to.
        w.I32(o.blockSize ? *o.blockSize : size).Zeros(28);
        for (int64_t v : t.blockValues) w.Value(v, width);
        return w.Take();
    }

    w.I16(o.keyCount.value_or(static_cast<int16_t>(t.keyItems.size())));
    w.I16(o.valueCount.value_or(valueCount)).I16(o.valueWidth.value_or(t.valueWidth));
    w.I16(o.recordCount.value_or(static_cast<int16_t>(t.records.size()))).I16(t.reserved).I16(0);
    std::vector<int16_t> slots = o.keyItems ? *o.keyItems : t.keyItems;
    // Padding or cutting to 16 slots keeps the header at 16 + 32 = 48 bytes, whatever the number
    // of key columns or overridden items.
    slots.resize(kMaxResourceKeys, 0);
    for (int16_t item : slots) w.I16(item);
    for (const ResourceRecord &r : t.records) {
        for (int16_t k : r.keys) w.I16(k);
        for (int64_t v : r.values) w.Value(v, width);
    }
    return w.Take();
}

ResourceTable ParseResourceTable(const Bytes &bytes) {
    auto fail = [](const std::string &what) { throw std::runtime_error("resource table: " + what); };
    if (bytes.size() < kResourceHeaderSize) fail("shorter than its header");
    ByteReader r(bytes);
    ResourceTable t;
    t.type = r.I16();
    t.variant = r.I16();
    const int16_t keyCount = r.I16();
    const int16_t valueCount = r.I16();
    t.valueWidth = r.I16();
    const int16_t recordCount = r.I16();
    t.reserved = r.I16();
    // Steps over the unused word, leaving the reader at offset 16, where the block size or the key
    // items begin.
    r.I16();
    if (!ValidWidth(t.valueWidth)) fail("value width " + std::to_string(t.valueWidth));

    if (t.IsBlock()) {
        const int32_t size = r.I32();
        // The size must be a whole number of values: 10 bytes at width 4 is refused, while 0 is a
        // valid empty block.
        if (size < 0 || size % t.valueWidth != 0) fail("block size " + std::to_string(size));
        if (kResourceHeaderSize + static_cast<size_t>(size) > bytes.size()) fail("block runs past the end");
        r.Seek(kResourceHeaderSize);
        for (int32_t i = 0; i < size / t.valueWidth; ++i) t.blockValues.push_back(r.Value(t.valueWidth));
        return t;
    }

    if (keyCount < 0 || keyCount > kMaxResourceKeys) fail("key count " + std::to_string(keyCount));
    if (valueCount < 0 || recordCount < 0) fail("negative value or record count");
    for (int j = 0; j < kMaxResourceKeys; ++j) {
        const int16_t item = r.I16();
        // Unused slots are still read, so that the reader ends at byte 48, but their contents are
        // neither checked nor kept.
        if (j >= keyCount) continue;
        if (item < 0 || item >= 200) fail("key item " + std::to_string(item));
        t.keyItems.push_back(item);
    }
    // Two keys and three 4-byte values take 4 + 12 = 16 bytes; five such records need 48 + 80 =
    // 128 bytes in all. Extra bytes after the last record are accepted.
    const size_t recordSize = 2u * keyCount + static_cast<size_t>(valueCount) * t.valueWidth;
    if (kResourceHeaderSize + recordSize * recordCount > bytes.size()) fail("records run past the end");
    // Kept explicitly so that a table with no records is rebuilt with the same count in its
    // header.
    t.valueCount = valueCount;
    for (int i = 0; i < recordCount; ++i) {
        ResourceRecord rec;
        for (int j = 0; j < keyCount; ++j) rec.keys.push_back(r.I16());
        for (int j = 0; j < valueCount; ++j) rec.values.push_back(r.Value(t.valueWidth));
        t.records.push_back(std::move(rec));
    }
    return t;
}

// The returned reference points into file.entries, so set length or recordOffset through it before
// adding another entry, which may move the storage.
TableEntry &AddResource(TableFile &file, int32_t id, const ResourceTable &table, int32_t tag) {
    return file.Add(tag, id, BuildResourceTable(table));
}

}  // namespace vexo::modelkit
