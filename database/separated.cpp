// Separated database query: one of tables 2000 to 2005, its header data copied into the result
// record, then the record whose key fields equal the keys of the table's key layout.
#include "database/database_file.h"
#include "database/queries.h"
#include "database/separated_layout.h"

namespace vexo::database {
namespace {

constexpr int32_t kFirstID = QXDB_SEPARATED_FIRST_ID;
constexpr int32_t kTableCount = QXDB_SEPARATED_LAST_ID - QXDB_SEPARATED_FIRST_ID + 1;
constexpr int32_t kHeaderDataAt = 8;
constexpr int32_t kMaxEntries = QXDB_SEPARATED_ENTRIES;
constexpr int32_t kMaxSlots = 2;
constexpr int32_t kFieldBytes = 24;
constexpr int32_t kPresenceBytes = 4;
constexpr int32_t kCommandBlockBytes = 128;
constexpr int32_t kBlockRoom = 64;
constexpr int32_t kEntry0Bytes = 3 * kFieldBytes + 8;                  // fields A, B, C, X, Y
constexpr int32_t kHeaderEntry0Bytes = kEntry0Bytes + kPresenceBytes;  // and its presence field
constexpr int32_t kHeaderEntries0 = 3;
constexpr int32_t kHeader2000Bytes = 4 + 32;  // N and the 32 stored bytes
constexpr int32_t kShortValues = 10;
constexpr int32_t kShortValues2002 = 6;
constexpr uint8_t kUnusedEntry = 255;

// What a table of one ID and struct type holds, and how much of it the query reads.
enum class Shape { None, T2000, T2001, T2002Short, T2002Long, T2003, T2004Kind0, T2004Kind1 };

// MakePlan fills this once the table's sizes are checked, and both steps rely on it for their
// bounds. A plan left at Shape::None still goes through the key search, but neither step then
// writes to the result.
struct Plan {
    Shape shape = Shape::None;
    int32_t headerBytes = 0;  // header data the header step reads
    int32_t recordBytes = 0;  // record data after the keys that the record step reads
    int32_t entries = 0;      // N (tables 2000, 2003) or E (table 2004 kind 1)
    const Table2004Row *layout = nullptr;
};

// Leading block, two 24-byte fields, then x and y: 6 block units give 24 + 48 + 8 = 80 bytes, 16
// units give 120.
int32_t Kind1EntryBytes(const Table2004Row &l) {
    return 4 * l.blockUnits + 2 * kFieldBytes + 8;
}

// Works out what the query reads. False refuses the table: its header data are shorter than the
// header step reads, N is above the 32 entries of the result, table 2004 has a struct type outside
// its layout table, or more header entries than the two slots of the kind-1 result.
bool MakePlan(int32_t id, const SeparatedHead &head, const TableView &table, Plan *plan) {
    // H0 counts the 4-byte units after itself, H1 included, so H0 = 10 leaves 36 bytes of header
    // data. The product is taken in 64 bits because H0 comes straight from the file.
    const int64_t headerRoom = 4 * (static_cast<int64_t>(head.h0) - 1);
    if (head.h0 < 1 || !table.Contains(kHeaderDataAt, headerRoom)) return false;
    const uint8_t *header = table.At(kHeaderDataAt);
    switch (id - kFirstID) {
        case 0: {
            if (head.structType != 0) return true;
            if (headerRoom < kHeader2000Bytes) return false;
            int32_t n = LoadI32(header);
            // Refused before n sizes anything: RecordStep writes entry[0] to entry[n - 1] without
            // a further check.
            if (n > kMaxEntries) return false;
            // A negative N counts as no entries, so the record needs just its ten shorts. With N =
            // 3 it needs 20 + 12 = 32 bytes.
            if (n < 0) n = 0;
            *plan = {Shape::T2000, kHeader2000Bytes, 2 * kShortValues + 4 * n, n, nullptr};
            return true;
        }
        case 1:
            if (head.structType == 0) *plan = {Shape::T2001, 0, kCommandBlockBytes, 0, nullptr};
            return true;
        case 2:
        case 5:
            // Both struct types read one header value; type 0 has six shorts in its record and
            // type 1 has ten.
            if (head.structType != 0 && head.structType != 1) return true;
            if (headerRoom < 4) return false;
            if (head.structType == 0)
                *plan = {Shape::T2002Short, 4, 2 * kShortValues2002, 0, nullptr};
            else
                *plan = {Shape::T2002Long, 4, 2 * kShortValues, 0, nullptr};
            return true;
        case 3: {
            if (head.structType != 0) return true;
            if (headerRoom < 4) return false;
            int32_t n = LoadI32(header);
            if (n > kMaxEntries) return false;
            if (n < 0) n = 0;
            *plan = {Shape::T2003, 4, 4 * n, n, nullptr};
            return true;
        }
        case 4: {
            const Table2004Row *layout = Table2004Layout(head.structType);
            if (layout == nullptr) return false;
            if (layout->kind == EntryKind::Kind0) {
                // 4 + 3 * 84 = 256 bytes, so H0 must be at least 65.
                const int32_t bytes = kPresenceBytes + kHeaderEntries0 * kHeaderEntry0Bytes;
                if (headerRoom < bytes) return false;
                *plan = {Shape::T2004Kind0, bytes, kEntry0Bytes, kHeaderEntries0, layout};
                return true;
            }
            // H0 must cover H1 and the leading presence field; this also keeps the dividend below
            // from going negative.
            if (head.h0 < 2) return false;
            // In 4-byte units, an entry is its block plus 12 for the two fields, 2 for x and y and
            // 1 for its presence field. With 6 block units that is 21, so H0 = 44 gives 42 / 21 =
            // 2 entries. Units left over after the last whole entry are ignored.
            const int32_t e = (head.h0 - 2) / (layout->blockUnits + 15);
            if (e > kMaxSlots) return false;
            const int32_t entryBytes = Kind1EntryBytes(*layout);
            *plan = {Shape::T2004Kind1, kPresenceBytes + e * (entryBytes + kPresenceBytes), entryBytes, e,
                     layout};
            return true;
        }
        default:
            return false;
    }
}

// ---- header step ----

void Copy(const uint8_t *from, void *to, int32_t length) {
    QXVSCopyData(from, to, length);
}

// A kind-0 entry: three stored fields, X and Y.
void StoreEntry0(const uint8_t *at, Separated2004Entry0 *e) {
    Copy(at, e->fieldA, kFieldBytes);
    Copy(at + kFieldBytes, e->fieldB, kFieldBytes);
    Copy(at + 2 * kFieldBytes, e->fieldC, kFieldBytes);
    e->x = LoadI32(at + 3 * kFieldBytes);
    e->y = LoadI32(at + 3 * kFieldBytes + 4);
}

// A stored field counts as empty when its first byte is zero, whatever follows it.
bool Entry0Empty(const Separated2004Entry0 &e) {
    return e.fieldA[0] == 0 && e.fieldB[0] == 0 && e.fieldC[0] == 0 && e.x == 0 && e.y == 0;
}

// A kind-1 entry into the first 120 bytes of a slot, its leading block zero-filled to 64 bytes.
void StoreEntry1(const uint8_t *at, const Table2004Row &l, Separated2004Slot *s) {
    // The largest layout has 16 units, 64 bytes, which fills the block exactly; a larger
    // blockUnits in the layout table would need a larger kBlockRoom. A 6-unit block leaves 40 zero
    // bytes behind it.
    const int32_t block = 4 * l.blockUnits;
    QXVSSetData(s->block, 0, kBlockRoom);
    Copy(at, s->block, block);
    Copy(at + block, s->fieldA, kFieldBytes);
    Copy(at + block + kFieldBytes, s->fieldB, kFieldBytes);
    s->x = LoadI32(at + block + 2 * kFieldBytes);
    s->y = LoadI32(at + block + 2 * kFieldBytes + 4);
}

bool Entry1Empty(const Separated2004Slot &s) {
    return s.block[0] == 0 && s.fieldA[0] == 0 && s.fieldB[0] == 0 && s.x == 0 && s.y == 0;
}

// Copies the header data without checking lengths, so it must run after MakePlan has accepted the
// table. It also runs before RecordStep, which may clear presence bytes stored here.
void HeaderStep(const Plan &plan, const uint8_t *header, void *result) {
    switch (plan.shape) {
        case Shape::T2000: {
            SeparatedStruct2000 *r = static_cast<SeparatedStruct2000 *>(result);
            r->entryCount = LoadI32(header);
            Copy(header + 4, r->headerBytes, sizeof r->headerBytes);
            break;
        }
        case Shape::T2002Short:
        case Shape::T2002Long:
            static_cast<SeparatedStruct2002 *>(result)->headerValue = LoadI32(header);
            break;
        case Shape::T2004Kind0: {
            SeparatedStruct2004Kind0 *r = &static_cast<SeparatedStruct2004 *>(result)->kind0;
            // The leading presence field belongs to the current entry, which comes later from the
            // matching record.
            Copy(header, r->currentPresence, kPresenceBytes);
            for (int32_t j = 0; j < kHeaderEntries0; ++j) {
                const uint8_t *at = header + kPresenceBytes + j * kHeaderEntry0Bytes;
                StoreEntry0(at, &r->headerEntry[j].entry);
                Copy(at + kEntry0Bytes, r->headerEntry[j].presence, kPresenceBytes);
            }
            break;
        }
        case Shape::T2004Kind1: {
            SeparatedStruct2004Kind1 *r = &static_cast<SeparatedStruct2004 *>(result)->kind1;
            const int32_t entryBytes = Kind1EntryBytes(*plan.layout);
            // Slot 1 later receives the record's entry, so the leading presence field goes there
            // first. With two header entries the loop's second pass replaces it with the presence
            // field of that entry; with fewer it stays.
            Copy(header, r->slot[1].presence, kPresenceBytes);
            for (int32_t j = 0; j < plan.entries; ++j) {
                const uint8_t *at = header + kPresenceBytes + j * (entryBytes + kPresenceBytes);
                StoreEntry1(at, *plan.layout, &r->slot[j]);
                Copy(at + entryBytes, r->slot[j].presence, kPresenceBytes);
            }
            r->kindFlag = plan.layout->kindFlag;
            break;
        }
        default:  // table 2003 keeps N for the record step; the others have no header data
            break;
    }
}

// ---- record step ----

void SetEntries(SeparatedEntry *entries, uint8_t a, int16_t b, int16_t c) {
    // All 32 entries are reset, so those beyond N carry the unused mark instead of what the
    // caller's record held before.
    for (int32_t i = 0; i < kMaxEntries; ++i) {
        entries[i].a = a;
        entries[i].b = b;
        entries[i].c = c;
    }
}

// Decodes the record data that follow the keys. FindRecord has already checked that the stride
// covers plan.recordBytes, so nothing here tests a length.
void RecordStep(const Plan &plan, const uint8_t *data, void *result) {
    int16_t s[kShortValues] = {};
    // Shapes without leading shorts read none here, since their data start with something else or
    // may be empty.
    const int32_t shorts = plan.shape == Shape::T2002Short                                ? kShortValues2002
                           : plan.shape == Shape::T2000 || plan.shape == Shape::T2002Long ? kShortValues
                                                                                          : 0;
    for (int32_t i = 0; i < shorts; ++i) s[i] = LoadI16(data + 2 * i);
    switch (plan.shape) {
        case Shape::T2000: {
            SeparatedStruct2000 *r = static_cast<SeparatedStruct2000 *>(result);
            SetEntries(r->entry, kUnusedEntry, 0, 0);
            r->paramValueA = s[0];
            r->paramValueB = s[1];
            r->modeValue0 = s[2];
            r->modeValue1 = s[3];
            r->value4 = s[4];
            r->value5 = s[5];
            for (int i = 0; i < 4; ++i) r->value6to9[i] = s[6 + i];
            for (int32_t i = 0; i < plan.entries; ++i) {
                // The top byte is a, the next byte b and the low half c: 0x05120034 gives a = 5, b
                // = 18, c = 52. A low half of 0x8000 or more turns into a negative c.
                const uint32_t w = LoadU32(data + 2 * kShortValues + 4 * i);
                r->entry[i].a = static_cast<uint8_t>(w >> 24);
                r->entry[i].b = static_cast<int16_t>((w >> 16) & 0xFF);
                r->entry[i].c = static_cast<int16_t>(w & 0xFFFF);
            }
            break;
        }
        case Shape::T2001:
            Copy(data, static_cast<SeparatedStruct2001 *>(result)->commandBlock, kCommandBlockBytes);
            break;
        case Shape::T2002Short: {
            // s4 is not stored: values 0 to 4 come from s0, s1, s2, s3 and s5.
            SeparatedStruct2002 *r = static_cast<SeparatedStruct2002 *>(result);
            constexpr int kSource[5] = {0, 1, 2, 3, 5};
            // Elements 5 to 9 of value are not written for this shape and keep what the caller had
            // there.
            for (int i = 0; i < 5; ++i) r->value[i] = s[kSource[i]];
            break;
        }
        case Shape::T2002Long: {
            SeparatedStruct2002 *r = static_cast<SeparatedStruct2002 *>(result);
            for (int i = 0; i < kShortValues; ++i) r->value[i] = s[i];
            break;
        }
        case Shape::T2003: {
            SeparatedStruct2003 *r = static_cast<SeparatedStruct2003 *>(result);
            SetEntries(r->entry, kUnusedEntry, -1, -1);
            int32_t used = 0;
            for (int32_t i = 0; i < plan.entries; ++i) {
                // Packed differently from table 2000: a has 8 bits, b the 9 bits from bit 12 and c
                // the low 12 bits; bits 21 to 23 are dropped. 0x02005010 gives a = 2, b = 5, c =
                // 16. Stored b and c are never negative, so the filler -1 stays distinct from
                // them.
                const uint32_t w = LoadU32(data + 4 * i);
                r->entry[i].a = static_cast<uint8_t>(w >> 24);
                r->entry[i].b = static_cast<int16_t>((w >> 12) & 0x1FF);
                r->entry[i].c = static_cast<int16_t>(w & 0xFFF);
                // An entry within N whose a is 255 is stored but not counted, so the total can be
                // below N.
                used += r->entry[i].a != kUnusedEntry;
            }
            r->usedEntryCount = used;
            break;
        }
        case Shape::T2004Kind0: {
            SeparatedStruct2004Kind0 *r = &static_cast<SeparatedStruct2004 *>(result)->kind0;
            StoreEntry0(data, &r->current);
            // An empty entry must not keep the presence bytes that HeaderStep copied from the
            // header.
            if (Entry0Empty(r->current)) QXVSSetData(r->currentPresence, 0, kPresenceBytes);
            break;
        }
        case Shape::T2004Kind1: {
            // The record's entry always goes to slot 1, over any second header entry that
            // HeaderStep put there.
            Separated2004Slot *slot = &static_cast<SeparatedStruct2004 *>(result)->kind1.slot[1];
            StoreEntry1(data, *plan.layout, slot);
            if (Entry1Empty(*slot)) QXVSSetData(slot->presence, 0, kPresenceBytes);
            break;
        }
        default:
            break;
    }
}

// ---- keys and search ----

const KeyLayoutRow *FindKeyLayout(uint16_t layout) {
    // The end row is tested before the comparison, so a file value of 0xFFFF, equal to -1 as 16
    // bits, finds no layout instead of the end row.
    for (const KeyLayoutRow &row : kKeyLayouts) {
        if (row.layout == -1) break;
        if (static_cast<uint16_t>(row.layout) == layout) return &row;
    }
    return nullptr;
}

bool ComposeKey(KeyKind kind, const QxParm *parm, uint32_t *key) {
    switch (kind) {
        case KeyKind::Key00_01:
            *key = GetQXDataBaseKEY00_01(parm);
            return true;
        case KeyKind::Key02_01:
            *key = GetQXDataBaseKEY02_01(parm);
            return true;
        case KeyKind::Key02_02:
            *key = GetQXDataBaseKEY02_02(parm);
            return true;
    }
    // A kind outside the enumeration ends here, and the caller fails the query instead of
    // searching with an unset key.
    return false;
}

// The record data of the first record whose key fields equal keys, or null. The table must hold
// its count of records of its stride, and the stride must cover the keys and what the query reads.
const uint8_t *FindRecord(const TableView &table, int32_t h0, const uint32_t *keys, int32_t keyCount,
                          int32_t recordBytes) {
    // The record section follows H0 and its H0 units: H0 = 10 puts the count at byte 44, the
    // stride at 48 and the first record at 52.
    const int64_t section = 4 + 4 * static_cast<int64_t>(h0);
    if (!table.Contains(section, 8)) return nullptr;
    const int32_t count = LoadI32(table.At(section));
    const int32_t stride = LoadI32(table.At(section + 4));
    const int64_t strideBytes = 4 * static_cast<int64_t>(stride);
    // The stride is in 4-byte units. Two keys and the 128 bytes of table 2001 need 136 bytes, so a
    // stride of at least 34; a longer one is accepted and its extra bytes are skipped.
    if (count <= 0 || stride <= 0 || strideBytes < 4 * keyCount + recordBytes) return nullptr;
    // This one check covers the whole section, so the loop reads records without testing each.
    if (!table.HoldsRecords(section + 8, strideBytes, count)) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *record = table.At(section + 8 + strideBytes * i);
        bool match = true;
        for (int32_t k = 0; k < keyCount && match; ++k)
            match = QXVSCompData(record + 4 * k, &keys[k], 4) == 1;
        // The first match wins, so a later record with the same keys is not reached.
        if (match) return record + 4 * keyCount;
    }
    return nullptr;
}

}  // namespace

int SeparatedQuery(int32_t tableID, const QxParm *parm, void *result, FILE *stream, RequestDatabase *request) {
    // An ID below the range wraps to a large unsigned index, so one comparison covers both ends:
    // 1999 gives 65535. Only the low 16 bits of the difference count, so the code below uses id,
    // rebuilt from the index, and not tableID.
    const uint16_t index = static_cast<uint16_t>(tableID - kFirstID);
    if (index >= kTableCount) return kFileError;
    const int32_t id = kFirstID + index;
    const char *name = DataFileName(parm);
    if (name == nullptr || result == nullptr) return kFileError;
    OpenedFile file(parm->dataDir, name, stream);
    if (file.get() == nullptr) return kFileError;
    // The request's table when it holds this one; otherwise the table is loaded for the query.
    const bool held = stream != nullptr && request != nullptr && request->table.loaded() && request->tableID == id;
    // Declared outside the branch so that a table loaded here lasts as long as view and data,
    // which are in use until RecordStep returns.
    LockedTable own;
    if (!held && !own.Load(file.get(), kTag, id)) return kFileError;
    const TableView &view = held ? request->table.view() : own.view();
    SeparatedHead head;
    Plan plan;
    // Refusals up to this point leave the result untouched.
    if (!ReadSeparatedHead(view, &head) || !MakePlan(id, head, view, &plan)) return kFileError;

    // From here on a failed query still leaves the header data in the result, so callers must go
    // by the return code.
    HeaderStep(plan, view.At(kHeaderDataAt), result);

    const KeyLayoutRow *layout = FindKeyLayout(head.keyLayout);
    if (layout == nullptr) return kFileError;
    uint32_t keys[kMaxLayoutKeys];
    // Keys are composed in record order, since FindRecord compares keys[k] with the k-th 4-byte
    // field. They are already in file byte order, so the bytes compare directly.
    for (int16_t k = 0; k < layout->keyCount; ++k)
        if (!ComposeKey(layout->kinds[k], parm, &keys[k])) return kFileError;
    const uint8_t *data = FindRecord(view, head.h0, keys, layout->keyCount, plan.recordBytes);
    if (data == nullptr) return kFileError;
    RecordStep(plan, data, result);
    return kOk;
}

}  // namespace vexo::database

extern "C" int GetQXDataBaseSeparated(int32_t tableID, const QxParm *parm, void *result) {
    return vexo::database::SeparatedQuery(tableID, parm, result, nullptr);
}
