// Combined database query: the table of the job's media type, searched with the key of its
// database format, one record unpacked into DataBaseStruct0 (format 0) or DataBaseStruct1 (1, 2).
#include "database/database_file.h"
#include "database/queries.h"

namespace vexo::database {
namespace {

// Offsets of a combined table's header fields.
constexpr int32_t kFormatWordAt = 0;
constexpr int32_t kCountAt = 4;
constexpr int32_t kStrideAt = 8;
constexpr int32_t kRecordsAt = 12;

constexpr int kEntries = 8;
constexpr int kNoCommand = -1;

// Where a record format keeps its fields. Formats 0 and 1 store int32 values, format 2 int16.
struct RecordLayout {
    int16_t units;       // record length in 4-byte units
    int16_t valueWidth;  // width of the parameter, mode and extra values
    int16_t paramA, paramB;
    int16_t modeValues, modeCount;
    int16_t extraValues, extraCount;
    int16_t lastExtra;  // extra value 4 (format 0) or 5 (formats 1, 2)
    int16_t entries, wordsPerEntry, nibbleWord;
    int16_t byteA, byteB, valueC, valueD, byteC;
    int16_t command;
};

// clang-format off
// format: units, value width, param A, param B, mode values, count, extra values, count, last
// extra, packed entries, words per entry, nibble word, byte field A, B, value C, D, byte field C,
// command block
constexpr RecordLayout kLayouts[3] = {
    {41, 4, 4, 8, 12, 10, 52, 3, 64, 68, 1, 100, 104, 128, 152, 156, 160, kNoCommand},
    {74, 4, 4, 8, 12, 2, 20, 4, 36, 40, 2, 104, 108, 132, 156, 160, 164, 168},
    {70, 2, 4, 6, 8, 2, 12, 4, 22, 24, 2, 88, 92, 116, 140, 144, 148, 152},
};
// clang-format on

constexpr int32_t kCommandBlockBytes = 128;
constexpr uint32_t kActiveValue5 = 256;  // entry 0's value 5 that turns a count of 4 into 3
constexpr int32_t kAdjustedCount = 4;

// A parameter, mode or extra value, sign-extended from int16 in format 2.
int32_t LoadValue(const uint8_t *record, const RecordLayout &l, int32_t offset) {
    return l.valueWidth == 2 ? LoadI16(record + offset) : LoadI32(record + offset);
}

uint32_t Bits(uint32_t word, int first, int count) {
    return (word >> first) & ((1u << count) - 1);
}

void UnpackEntry(const uint8_t *record, const RecordLayout &l, int i, uint32_t nibbles,
                 DataBaseModeEntry *e) {
    const uint8_t *at = record + l.entries + 4 * l.wordsPerEntry * i;
    const uint32_t w0 = LoadU32(at);
    if (l.wordsPerEntry == 1) {
        e->value[0] = static_cast<int32_t>(Bits(w0, 0, 3));
        e->value[1] = static_cast<int32_t>(Bits(w0, 3, 5));
        e->value[2] = static_cast<int32_t>(Bits(w0, 8, 3));
        e->value[3] = static_cast<int32_t>(Bits(w0, 11, 12));
        e->value[4] = static_cast<int32_t>(Bits(w0, 23, 9));
    } else {
        const uint32_t w1 = LoadU32(at + 4);
        e->value[0] = static_cast<int32_t>(Bits(w0, 0, 3));
        e->value[1] = static_cast<int32_t>(Bits(w1, 0, 16));
        e->value[2] = static_cast<int32_t>(Bits(w1, 16, 8));
        e->value[3] = static_cast<int32_t>(Bits(w0, 3, 12));
        e->value[4] = static_cast<int32_t>(Bits(w0, 15, 9));
    }
    e->value[5] = static_cast<int32_t>(Bits(nibbles, 28 - 4 * i, 4));
}

// Entries whose value 3 is non-zero; a count of 4 with entry 0's value 5 at 256 counts as 3.
int32_t ActiveEntries(const DataBaseModeEntry *entries) {
    int32_t count = 0;
    for (int i = 0; i < kEntries; ++i) count += entries[i].value[2] != 0;
    if (static_cast<uint32_t>(entries[0].value[4]) == kActiveValue5 && count == kAdjustedCount) return 3;
    return count;
}

void StoreLastExtra(DataBaseStruct0 *r, int32_t v) {
    r->extraValue4 = v;
}
void StoreLastExtra(DataBaseStruct1 *r, int32_t v) {
    r->extraValue5 = v;
}
void StoreCommand(DataBaseStruct0 *, const uint8_t *) {}
void StoreCommand(DataBaseStruct1 *r, const uint8_t *block) {
    QXVSCopyData(block, r->commandBlock, kCommandBlockBytes);
}

// Fills a whole result record from one record; both result structs share their field names.
template <typename Result>
void FillResult(const uint8_t *record, const RecordLayout &l, uint32_t versionWord, const char *fileName,
                Result *r) {
    QXVSSetData(r, 0, static_cast<int32_t>(sizeof *r));
    QXVSCopyString(fileName, r->fileName);
    r->versionWord = versionWord;
    r->paramValueA = LoadValue(record, l, l.paramA);
    r->paramValueB = LoadValue(record, l, l.paramB);
    for (int i = 0; i < l.modeCount; ++i)
        r->modeValue[i] = LoadValue(record, l, l.modeValues + l.valueWidth * i);
    for (int i = 0; i < l.extraCount; ++i)
        r->extraValue[i] = LoadValue(record, l, l.extraValues + l.valueWidth * i);
    StoreLastExtra(r, LoadValue(record, l, l.lastExtra));
    QXVSCopyData(record + l.byteA, r->byteFieldA, sizeof r->byteFieldA);
    QXVSCopyData(record + l.byteB, r->byteFieldB, sizeof r->byteFieldB);
    QXVSCopyData(record + l.byteC, r->byteFieldC, sizeof r->byteFieldC);
    r->valueC = LoadI32(record + l.valueC);
    r->valueD = LoadI32(record + l.valueD);
    if (l.command != kNoCommand) StoreCommand(r, record + l.command);
    const uint32_t nibbles = LoadU32(record + l.nibbleWord);
    for (int i = 0; i < kEntries; ++i) UnpackEntry(record, l, i, nibbles, &r->modeEntry[i]);
    r->activeEntryCount = ActiveEntries(r->modeEntry);
}

// The first record whose key equals key, or null. A table that does not hold the records its
// count and stride promise, or whose stride is shorter than the record, is refused whole.
const uint8_t *FindRecord(const TableView &table, int32_t count, int32_t stride, const RecordLayout &l,
                          uint32_t key) {
    if (count <= 0 || stride < l.units) return nullptr;
    if (!table.HoldsRecords(kRecordsAt, 4 * static_cast<int64_t>(stride), count)) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *record = table.At(kRecordsAt + 4 * static_cast<int64_t>(stride) * i);
        if (QXVSCompData(record, &key, 4) == 1) return record;
    }
    return nullptr;
}

}  // namespace

int CombinedQuery(const QxParm *parm, void *result, FILE *stream, RequestDatabase *request) {
    const char *name = DataFileName(parm);
    if (name == nullptr || result == nullptr) return kFileError;
    OpenedFile file(parm->dataDir, name, stream);
    if (file.get() == nullptr) return kFileError;
    LockedTable table;
    if (!table.Load(file.get(), kTag, TableID16(QXDB_COMBINED_BASE_ID, parm->mediaType))) return kFileError;
    const TableView &view = table.view();
    if (!view.Contains(0, kRecordsAt)) return kFileError;

    const uint32_t word = LoadU32(view.At(kFormatWordAt));
    const int16_t format = FormatOfWord(word);
    // Format 0 keeps its version number in bits 8-15; the version word holds it in bits 16-23.
    const uint32_t versionWord = format == 0 ? (word & 0xFF00u) << 8 : word & 0xFFFF0000u;
    if (format < 0 || format > 2) return kFileError;
    // The caller passes the result record of the struct type of the file's format, which the
    // first readable combined table decides. A media table whose format calls for the other
    // struct would be written past a smaller record or read with the wrong layout: refused.
    const bool known = stream != nullptr && request != nullptr &&
                       request->firstCombinedFormat != RequestDatabase::kUnknown;
    const int16_t fileFormat =
        known ? static_cast<int16_t>(request->firstCombinedFormat) : FirstCombinedFormat(file.get());
    if (fileFormat < 0 || GetQXDataBaseStructType(fileFormat) != GetQXDataBaseStructType(format))
        return kFileError;
    const RecordLayout &layout = kLayouts[format];
    const uint32_t key = format == 0 ? GetQXDataBaseKEY00_01(parm) : GetQXDataBaseKEY02_01(parm);

    const uint8_t *record =
        FindRecord(view, LoadI32(view.At(kCountAt)), LoadI32(view.At(kStrideAt)), layout, key);
    if (record == nullptr) return kFileError;
    if (format == 0)
        FillResult(record, layout, versionWord, name, static_cast<DataBaseStruct0 *>(result));
    else
        FillResult(record, layout, versionWord, name, static_cast<DataBaseStruct1 *>(result));
    return kOk;
}

}  // namespace vexo::database

extern "C" int GetQXDataBase(const QxParm *parm, void *result) {
    return vexo::database::CombinedQuery(parm, result, nullptr);
}
