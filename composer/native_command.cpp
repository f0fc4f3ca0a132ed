// Native command (request 6): the printer's set-up command run, written length-prefixed into
// nativeCommand of the host record: the mode section from the printer database, the page-format
// command, the media section, and the value of resource 1010.
#include <string.h>

#include "composer/composer_internal.h"
#include "database/queries.h"
#include "vexo/qxsptsrc.h"

using namespace vexo::composer;

namespace {

constexpr int32_t kSeparatedCommandTable = 2001;
constexpr int kMaxCommandBytes = 254;  // nativeCommand: a length byte, then the run
constexpr int kMaxListedCommands = 20;
constexpr int32_t kCommandStringRoom = 256;
constexpr int16_t kFirstCommandListFormat = 3;
constexpr int16_t kMediaCommandFormat2 = 2;
constexpr uint8_t kMaxNibble = 15;  // each value of resource 1008 fills four bits

static_assert(sizeof(((HostParm *)nullptr)->nativeCommand) == kMaxCommandBytes + 1, "length byte and run");

// The run being written. The position is kept in an int and every append is tested against the
// room first, so a model whose sections add up to more than 254 bytes is refused before a byte is
// written beyond nativeCommand and before an 8-bit position could wrap.
class CommandRun {
  public:
    explicit CommandRun(uint8_t *nativeCommand) : out_(nativeCommand) {}
    bool Append(const uint8_t *bytes, int n) {
        if (n <= 0) return true;
        if (n > kMaxCommandBytes - position_) return false;
        memcpy(out_ + 1 + position_, bytes, static_cast<size_t>(n));
        position_ += n;
        return true;
    }
    void Finish() { out_[0] = static_cast<uint8_t>(position_); }

  private:
    uint8_t *out_;
    int position_ = 0;
};

// A 128-byte command block: a signed length byte, then that many bytes; 0 or less adds nothing.
bool AppendCommandBlock(CommandRun *run, const uint8_t *block) {
    return run->Append(block + 1, static_cast<int8_t>(block[0]));
}

uint8_t High(int32_t v) {
    return static_cast<uint8_t>(v >> 8);
}
uint8_t Low(int32_t v) {
    return static_cast<uint8_t>(v);
}

// ESC ( d, ESC ( t and ESC ( c from the mode values of a DataBaseStruct0.
bool AppendModeCommands(CommandRun *run, const int32_t *m) {
    const uint8_t d[] = {0x1B, 0x28, 0x64, 0x04, 0x00, High(m[2]), Low(m[2]), High(m[3]), Low(m[3])};
    const uint8_t t[] = {0x1B, 0x28, 0x74, 0x03, 0x00, Low(m[7]), Low(m[8]), Low(m[9])};
    const uint8_t c[] = {0x1B, 0x28, 0x63, 0x03, 0x00, Low(m[4]), Low(m[5]), Low(m[6])};
    return run->Append(d, sizeof d) && run->Append(t, sizeof t) && run->Append(c, sizeof c);
}

int AppendModeSection(CommandRun *run, const QxParm *copy, FILE *file) {
    // What the format's test reads of the database, the query takes from there.
    vexo::database::RequestDatabase db;
    const int format = vexo::database::FormatOf(copy, file, &db);
    if (format < 0 || format > kSeparatedDatabaseFormat) return COMCOM_ERR_DATABASE;
    if (format == kSeparatedDatabaseFormat) {
        SeparatedStruct2001 block;
        memset(&block, 0, sizeof block);
        if (vexo::database::SeparatedStructTypeOf(kSeparatedCommandTable, copy, file, &db) != 0 ||
            vexo::database::SeparatedQuery(kSeparatedCommandTable, copy, &block, file, &db) != 0)
            return COMCOM_ERR_DATABASE;
        return AppendCommandBlock(run, block.commandBlock) ? COMCOM_OK : COMCOM_ERR_COMMAND_TOO_LONG;
    }
    const int structType = GetQXDataBaseStructType(format);
    if (structType != 0 && structType != 1) return COMCOM_ERR_DATABASE;
    CombinedResult r;
    memset(&r, 0, sizeof r);
    if (vexo::database::CombinedQuery(copy, &r, file, &db) != 0) return COMCOM_ERR_DATABASE;
    const bool ok = structType == 1 ? AppendCommandBlock(run, r.s1.commandBlock)
                                    : AppendModeCommands(run, r.s0.modeValue);
    return ok ? COMCOM_OK : COMCOM_ERR_COMMAND_TOO_LONG;
}

int AppendPageFormat(CommandRun *run, const Query &query, const QxParm &copy, FILE *file,
                     int16_t formatType, RequestHeader *header) {
    MarginRecord record;
    memset(&record, 0, sizeof record);
    record.paperWidth = copy.customWidth;
    record.paperHeight = copy.customHeight;
    uint8_t command[kPageFormat2Size];
    int size;
    if (IsFirstGeneration(formatType)) {
        if (SetMarginFormat1(query.items, file, &record, header) != COMCOM_OK) return COMCOM_ERR_MARGIN;
        WritePageFormat1(record, command);
        size = kPageFormat1Size;
    } else if (IsLaterGeneration(formatType)) {
        if (SetMarginFormat2(query.items, file, &record, header) != COMCOM_OK) return COMCOM_ERR_MARGIN;
        WritePageFormat2(record, command);
        size = kPageFormat2Size;
    } else {
        return COMCOM_ERR_UNSUPPORTED;
    }
    return run->Append(command, size) ? COMCOM_OK : COMCOM_ERR_COMMAND_TOO_LONG;
}

// ESC ( l from the four nibbles of resource 1008. A value above 15 would spill into the
// neighbouring nibble and send the printer a wrong media setting, so such a record is refused as
// unreadable.
int AppendMediaCommand(CommandRun *run, const Query &query, FILE *file) {
    uint8_t v[4] = {0, 0, 0, 0};
    const Lookup l = LookUp(&query, file, kMediaCommandID, v, sizeof v, shapes::kMediaNibbles);
    if (!l.FoundRecords()) return COMCOM_ERR_MEDIA_COMMAND;
    if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
    for (uint8_t nibble : v)
        if (nibble > kMaxNibble) return COMCOM_ERR_MEDIA_COMMAND;
    const uint8_t command[] = {0x1B,
                               0x28,
                               0x6C,
                               0x02,
                               0x00,
                               static_cast<uint8_t>((v[0] << 4) | v[1]),
                               static_cast<uint8_t>((v[2] << 4) | v[3])};
    return run->Append(command, sizeof command) ? COMCOM_OK : COMCOM_ERR_COMMAND_TOO_LONG;
}

// The command strings of the tables that resource 1027 lists.
int AppendCommandList(CommandRun *run, const Query &query, FILE *file) {
    int16_t ids[kMaxListedCommands] = {};
    const Lookup list = LookUp(&query, file, kCommandListID, ids, sizeof ids, shapes::kTableList);
    if (!list.FoundRecords()) return COMCOM_ERR_COMMAND_LIST;
    if (list.variant != 0) return COMCOM_ERR_UNSUPPORTED;
    for (int i = 0; i < kMaxListedCommands && ids[i] != 0; ++i) {
        uint8_t command[kCommandStringRoom];
        memset(command, 0, sizeof command);
        const Lookup l = LookUp(&query, file, ids[i], command, sizeof command, shapes::kCommandString);
        // A string whose length byte claims more bytes than its record holds is refused as well.
        if (!l.FoundRecords() || l.bytes < 1 + command[0]) return COMCOM_ERR_LISTED_COMMAND;
        if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
        if (!run->Append(command + 1, command[0])) return COMCOM_ERR_COMMAND_TOO_LONG;
    }
    return COMCOM_OK;
}

// Resource 1010: one value of any width; its low 16 bits. Several agreeing records of a table of
// all matches give one value each, and the first counts: the width is taken per record, so that
// two values are never read as one.
int ReadNativeValue(const Query &query, FILE *file, int16_t *value) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    const Lookup l = LookUp(&query, file, kNativeValueID, bytes, sizeof bytes, shapes::kNativeValue);
    if (!l.FoundRecords()) return COMCOM_ERR_NATIVE_VALUE;
    if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;
    const int32_t width = l.bytes / l.count;
    if (width == 1) {
        *value = bytes[0];
    } else if (width == 2) {
        memcpy(value, bytes, sizeof *value);
    } else {
        int32_t v;
        memcpy(&v, bytes, sizeof v);
        *value = static_cast<int16_t>(v);
    }
    return COMCOM_OK;
}

}  // namespace

int vexo::composer::SetNativeCommand(HostParm *host, const QxParm *parm, FILE *file, RequestHeader *header) {
    QxParm copy;
    if (FakeQxParm(parm, &copy, file, header) != 0) return COMCOM_ERR_NATIVE_SUBSTITUTION;
    CommandRun run(host->nativeCommand);
    int rc = AppendModeSection(&run, &copy, file);
    if (rc != COMCOM_OK) return rc;

    Query query;
    ClearQuery(&query);
    CopyQxParmTOQuery(parm, query.items);
    int16_t formatType = 0;
    rc = GetFormatType(header, &formatType);
    if (rc != COMCOM_OK) return rc;
    rc = AppendPageFormat(&run, query, copy, file, formatType, header);
    if (rc != COMCOM_OK) return rc;

    if (formatType == 0 || formatType == kMediaCommandFormat2)
        rc = AppendMediaCommand(&run, query, file);
    else if (formatType >= kFirstCommandListFormat)
        rc = AppendCommandList(&run, query, file);
    if (rc != COMCOM_OK) return rc;

    int16_t value = 0;
    rc = ReadNativeValue(query, file, &value);
    if (rc != COMCOM_OK) return rc;
    host->nativeValue = value;
    memset(host->commandExtra1, 0, sizeof host->commandExtra1);
    memset(host->commandExtra2, 0, sizeof host->commandExtra2);
    host->commandFlag = 0;
    run.Finish();
    return COMCOM_OK;
}

extern "C" int CM3_SetNativeCommand(HostParm *host, const QxParm *parm, FILE *file) {
    RequestHeader header(file);
    return SetNativeCommand(host, parm, file, &header);
}
