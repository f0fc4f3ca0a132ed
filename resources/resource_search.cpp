// Keyed, block and chain search over the resource tables of a model data file, with the byte-order
// conversion of the loaded copy on a big-endian host.
#include "resources/resource_search.h"

#include <string.h>

#include "vexo/qxvs.h"

namespace vexo::resources {

namespace {

// The result GetByteOrder gives on a host that stores the high byte first. Table data is
// little-endian, so this is the one case in which values are reversed.
constexpr int kBigEndian = 1;

// Builds the value from single bytes, so it needs no alignment and gives the same result on either
// host: bytes 2C 01 give 300, FF FF give -1. Record keys are read this way because the in-place
// header conversion stops before the records.
int16_t ReadLE16(const uint8_t *p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// CheckResourceTable and HasShape divide by the width, so a header width of 0 has to be refused
// before either gets that far.
bool ValidWidth(int16_t width) {
    return width == 1 || width == 2 || width == 4;
}

// A loaded table, given back on every path out of a search step.
class LoadedTable {
  public:
    LoadedTable(FILE *file, int32_t tag, int16_t id) : bytes_(QXVSLoadTablePTR(file, tag, id, &size_)) {}
    ~LoadedTable() { QXVSFreeTablePTR(bytes_); }
    // A copy would hand the same table back twice.
    LoadedTable(const LoadedTable &) = delete;
    LoadedTable &operator=(const LoadedTable &) = delete;

    void *bytes() const { return bytes_; }
    int32_t size() const { return size_; }

  private:
    int32_t size_ = 0;  // declared first: the load that initialises bytes_ sets it
    void *bytes_;
};

}  // namespace

// The length is in bytes, not values. With `convert` set and width 4, bytes 01 02 03 04 come out
// as 04 03 02 01. Source and destination must not overlap, and a zero or negative length copies
// nothing.
void CopyResourceValues(void *destination, const void *source, int16_t width, int32_t length, int convert) {
    if (length <= 0) return;
    uint8_t *to = static_cast<uint8_t *>(destination);
    const uint8_t *from = static_cast<const uint8_t *>(source);
    if (width == 1 || !convert || (width != 2 && width != 4)) {
        memcpy(to, from, static_cast<size_t>(length));
        return;
    }
    // Each pass writes a whole value, so the length must be a multiple of the width: 6 bytes at
    // width 4 would touch bytes 4 to 7. Blocks are checked for this, and a record's value bytes
    // are a multiple by construction.
    for (int32_t at = 0; at < length; at += width)
        for (int16_t b = 0; b < width; ++b) to[at + b] = from[at + width - 1 - b];
}

// The size test comes first because taking the header touches all 48 bytes. On a big-endian host
// the header is swapped in place, so a loaded table goes through here once; a second pass would
// swap it back.
int CheckResourceTable(CM3HeaderInfo *info, void *table, int32_t size) {
    if (table == nullptr || size < kHeaderSize) return kNotFound;
    GetCM3HeaderInfo(info, table);
    const int16_t width = info->header[CM3_HEADER_VALUE_WIDTH];
    if (!ValidWidth(width)) return kNotFound;
    const int64_t room = static_cast<int64_t>(size) - kHeaderSize;

    if (info->header[CM3_HEADER_TYPE] == CM3_TYPE_BLOCK) {
        // A block that is not a whole number of values would be converted past its end.
        if (info->dataSize > room || info->dataSize % width != 0) return kNotFound;
        return kFound;
    }

    const int16_t keyCount = info->header[CM3_HEADER_KEY_COUNT];
    const int16_t valueCount = info->header[CM3_HEADER_VALUE_COUNT];
    if (keyCount < 0 || keyCount > kMaxKeys || valueCount < 0) return kNotFound;
    // These items later index the query array without a further test, so a bad one is caught here.
    for (int j = 0; j < keyCount; ++j)
        if (info->keyItems[j] < 0 || info->keyItems[j] >= kQueryItems) return kNotFound;
    const int16_t records = info->header[CM3_HEADER_RECORD_COUNT];
    // Three keys and two 4-byte values make 6 + 8 = 14 bytes a record. The sum is kept in 64 bits
    // because 16 keys and 32767 such values over 32767 records come to more than 4 billion bytes.
    const int64_t recordSize = 2 * keyCount + static_cast<int64_t>(valueCount) * width;
    if (records > 0 && recordSize * records > room) return kNotFound;
    // Chain records hold exactly one int16: the next resource ID.
    if (info->header[CM3_HEADER_TYPE] == CM3_TYPE_CHAIN && (valueCount != 1 || width != 2)) return kNotFound;
    return kFound;
}

// Needs a table that passed CheckResourceTable, since it divides by the width. A block of 24 bytes
// at width 4 holds 6 values: groups of 2 accept it, exactly 2 does not. A grouped shape also
// accepts zero values.
bool HasShape(const CM3HeaderInfo &info, ValueShape shape) {
    if (shape.count <= 0) return false;
    const int16_t width = info.header[CM3_HEADER_VALUE_WIDTH];
    if (shape.width != kAnyWidth && width != shape.width) return false;
    // A checked block holds a whole number of values.
    const int32_t values = info.header[CM3_HEADER_TYPE] == CM3_TYPE_BLOCK
                               ? info.dataSize / width
                               : info.header[CM3_HEADER_VALUE_COUNT];
    return shape.grouped ? values % shape.count == 0 : values == shape.count;
}

int MatchResourceRecords(const int16_t *query, const CM3HeaderInfo *info, int16_t *count, void *destination,
                         int convert, int32_t room, int32_t *written) {
    *count = 0;
    const int16_t records = info->header[CM3_HEADER_RECORD_COUNT];
    if (records <= 0) return kFound;
    const int16_t type = info->header[CM3_HEADER_TYPE];
    const int16_t keyCount = info->header[CM3_HEADER_KEY_COUNT];
    const int16_t width = info->header[CM3_HEADER_VALUE_WIDTH];
    const int32_t valueBytes = info->header[CM3_HEADER_VALUE_COUNT] * width;
    const int32_t keyBytes = keyCount > 0 ? 2 * keyCount : 0;
    const uint8_t *record = info->data;
    uint8_t *to = static_cast<uint8_t *>(destination);
    int32_t done = 0;

    // The record pointer advances in the loop header, so a record skipped by `continue` is still
    // stepped over.
    for (int16_t i = 0; i < records; ++i, record += keyBytes + valueBytes) {
        bool agrees = true;
        // A table without key columns agrees with any query. The wildcard is looked for in the
        // record's key, not in the query.
        for (int16_t j = 0; j < keyCount && agrees; ++j) {
            const int16_t key = ReadLE16(record + 2 * j);
            agrees = key == CM3_WILDCARD_KEY || key == query[info->keyItems[j]];
        }
        if (!agrees) continue;
        // Written as a subtraction so that the sum cannot overflow. With room for 10 bytes and
        // 4-byte records, the third match finds 2 bytes left and stops with a count of 2.
        if (valueBytes > room - done) return kTooLarge;
        CopyResourceValues(to + done, record + keyBytes, width, valueBytes, convert);
        done += valueBytes;
        if (written != nullptr) *written += valueBytes;
        ++*count;
        if (type == CM3_TYPE_CHAIN || type == CM3_TYPE_FIRST_MATCH) break;
    }
    return kFound;
}

int SearchResource(const int16_t *query, FILE *file, int16_t resourceID, int32_t tag, int16_t *count,
                   int16_t *variant, void *destination, int32_t room, ValueShape shape, int32_t *written) {
    if (written != nullptr) *written = 0;
    const int convert = GetByteOrder() == kBigEndian;
    int16_t id = resourceID;
    for (int step = 0; step < kMaxChainSteps; ++step) {
        // The table is released at the end of each step, so the next ID is copied to a local
        // before the chain moves on.
        LoadedTable table(file, tag, id);
        if (table.bytes() == nullptr) return kNotFound;
        CM3HeaderInfo info;
        if (CheckResourceTable(&info, table.bytes(), table.size()) != kFound) return kNotFound;
        const int16_t type = info.header[CM3_HEADER_TYPE];
        // Only a block table may be searched without a query.
        if (query == nullptr && type != CM3_TYPE_BLOCK) return kNotFound;

        if (type == CM3_TYPE_CHAIN) {
            int16_t next = id;
            int16_t found = 0;
            MatchResourceRecords(query, &info, &found, &next, convert, sizeof next);
            if (found != 1) return kNotFound;
            id = next;
            continue;
        }

        // Tested on the table the chain ends at; the chain tables before it have their own fixed
        // shape.
        if (!HasShape(info, shape)) return kNotFound;
        *variant = info.header[CM3_HEADER_VARIANT];
        if (type == CM3_TYPE_BLOCK) {
            if (info.dataSize > room) return kTooLarge;
            CopyResourceValues(destination, info.data, info.header[CM3_HEADER_VALUE_WIDTH], info.dataSize,
                               convert);
            // A block sets no record count, so `written` is how a caller learns how much it got;
            // it stays 0 for an empty block.
            if (written != nullptr && info.dataSize > 0) *written = info.dataSize;
            return kFound;
        }
        return MatchResourceRecords(query, &info, count, destination, convert, room, written);
    }
    return kNotFound;  // the chain did not end within the bound
}

}  // namespace vexo::resources

using namespace vexo::resources;

extern "C" {

int GetByteOrder(void) {
    const uint16_t probe = 0x1234;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first == 0x12 ? 1 : 0;
}

int ChangeByteOrder(int16_t unit, void *data, uint32_t length) {
    if (GetByteOrder() != kBigEndian || data == nullptr) return 0;
    // The swap takes a number of units, not bytes: 16 bytes of unit 2 are 8 units.
    if (unit == 2 || unit == 4)
        QXVSSwapData(data, unit, static_cast<int32_t>(length / static_cast<uint32_t>(unit)));
    return 0;
}

uint8_t *GetCM3HeaderInfo(CM3HeaderInfo *info, void *table) {
    uint8_t *bytes = static_cast<uint8_t *>(table);
    ChangeByteOrder(2, bytes, 16);
    memcpy(info->header, bytes, 7 * sizeof(int16_t));
    // The type decides how the bytes from 16 on are laid out, one int32 or sixteen int16 key
    // items, so it must be read before they are converted.
    if (info->header[CM3_HEADER_TYPE] == CM3_TYPE_BLOCK) {
        ChangeByteOrder(4, bytes + 16, 4);
        memcpy(&info->dataSize, bytes + 16, sizeof info->dataSize);
        memset(info->keyItems, 0, sizeof info->keyItems);
    } else {
        ChangeByteOrder(2, bytes + 16, 32);
        memcpy(info->keyItems, bytes + 16, sizeof info->keyItems);
        const int32_t recordSize =
            2 * info->header[CM3_HEADER_KEY_COUNT] +
            info->header[CM3_HEADER_VALUE_COUNT] * info->header[CM3_HEADER_VALUE_WIDTH];
        // A malformed header may overflow 32 bits here; such a table is refused by its size check.
        info->dataSize =
            static_cast<int32_t>(static_cast<int64_t>(recordSize) * info->header[CM3_HEADER_RECORD_COUNT]);
    }
    info->data = bytes + kHeaderSize;
    return info->data;
}

// No room is tested here, so the destination must be large enough for every record that can agree,
// or for the whole block.
int SearchCM3ResourceDataTwo(const int16_t *query, FILE *file, int16_t resourceID, int32_t tag,
                             int16_t *count, int16_t *variant, void *destination) {
    const int r =
        SearchResource(query, file, resourceID, tag, count, variant, destination, kUnboundedRoom, kAnyShape);
    return r == kFound ? CM3_FOUND : CM3_NOT_FOUND;
}

int SearchCM3ResourceData(const int16_t *query, FILE *file, int16_t resourceID, int16_t *count,
                          int16_t *variant, void *destination) {
    return SearchCM3ResourceDataTwo(query, file, resourceID, CM3_RESOURCE_TAG, count, variant, destination);
}

}  // extern "C"
