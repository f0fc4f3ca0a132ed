// Common parameters (request 7): QxParm is filled from the host's settings record, the model's
// generation, resource 1019, the printer database and resource 1018.
#include <limits.h>
#include <string.h>

#include "composer/composer_internal.h"
#include "database/queries.h"
#include "vexo/qxsptsrc.h"

using namespace vexo::composer;
using vexo::database::RequestDatabase;

namespace {

// Slots of the query vector. Item 28 selects the record of resource 1019 and item 27 carries the
// mode value that resource 1018 converts.
constexpr int kSetting28Item = 28;
constexpr int kModeValueItem = 27;
constexpr int32_t kSeparatedModeTable = 2000;
// Formats 0 to 2 use the combined query. Of the higher ones ChoosePath accepts only
// kSeparatedDatabaseFormat, which is 3.
constexpr int32_t kLastCombinedFormat = 2;
constexpr int16_t kDefaultSetting43 = 99;
constexpr int16_t kKeptSetting41 = 127;
// Values of the header's nibble selector: 1 takes dbNibble from mode value 5, 3 takes it from mode
// value 6.
constexpr int32_t kNibbleFromValue5 = 1, kNibbleFromValue6 = 3;

// The three arrangements of the printer database that the request understands.
enum class Path { kCombined0, kCombined1, kSeparated };

// Where an extended setting comes from.
enum Source : uint8_t { kZero, kHost, kFixed99, kHostIf127 };
// One row serves an inclusive range of format types, and each Source column says where one group
// of settings comes from. The ranges must not overlap, since the search keeps the last match.
// Format type 1 has no row.
struct ExtendedRow {
    int16_t fromFormat, toFormat;
    Source s35to39, s41, s43, s44to46, ext;
};
// clang-format off
// format types from, to; setting35/38/39, setting41, setting43, setting44/45/46, extSetting
constexpr ExtendedRow kExtendedRows[] = {
    {0, 0, kZero, kZero, kFixed99, kZero, kZero},
    {2, 3, kHost, kHostIf127, kFixed99, kZero, kZero},
    {4, 4, kHost, kHost, kFixed99, kZero, kZero},
    {5, 7, kHost, kHost, kHost, kHost, kZero},
    {8, SHRT_MAX, kHost, kHost, kHost, kHost, kHost},
};
// clang-format on

int16_t Take(Source s, int16_t host) {
    // kHostIf127 lets a single value through: a host value of 127 stays 127, while 5 becomes 0.
    switch (s) {
        case kHost:
            return host;
        case kFixed99:
            return kDefaultSetting43;
        case kHostIf127:
            return host == kKeptSetting41 ? kKeptSetting41 : 0;
        case kZero:
            break;
    }
    return 0;
}

// Starts from the first row, which gives 0 everywhere and 99 for setting43, and looks for a better
// one only when hostCode is negative. An extended record with format type 6 thus gets the 5 to 7
// row: all settings from the host, but extSetting 0. With hostCode 0 or more, the first row holds
// for whatever format type is passed.
void CopyExtendedSettings(const HostParm *host, int16_t formatType, QxParm *parm) {
    const ExtendedRow *row = &kExtendedRows[0];
    if (host->hostCode < 0)
        for (const ExtendedRow &r : kExtendedRows)
            if (formatType >= r.fromFormat && formatType <= r.toFormat) row = &r;
    parm->setting35 = Take(row->s35to39, host->setting35);
    parm->setting38 = Take(row->s35to39, host->setting38);
    parm->setting39 = Take(row->s35to39, host->setting39);
    parm->setting41 = Take(row->s41, host->setting41);
    parm->setting43 = Take(row->s43, host->setting43);
    parm->setting44 = Take(row->s44to46, host->setting44);
    parm->setting45 = Take(row->s44to46, host->setting45);
    parm->setting46 = Take(row->s44to46, host->setting46);
    parm->extSetting = Take(row->ext, host->extSetting);
}

// Must run before SetFromDatabase, because the substituted copy used for the database query is
// made from these fields.
void CopyHostSettings(const HostParm *host, QxParm *parm) {
    parm->mediaType = host->mediaType;
    parm->printQuality = host->printQuality;
    parm->paperSize = host->paperSize;
    parm->setting5 = host->setting5;
    parm->bannerFlag = host->bannerFlag;
    parm->printHead = host->printHead;
    parm->setting21 = host->setting21;
    parm->customWidth = host->customWidth;
    parm->customHeight = host->customHeight;
    // A negative hostCode marks an extended record whose code is in extHostCode: -1 with
    // extHostCode 12 stores 12.
    parm->hostCode = host->hostCode >= 0 ? host->hostCode : host->extHostCode;
}

// Chooses the path from the database arrangement, asked through the open model file; false if
// the request cannot use it.
bool ChoosePath(const HostParm *host, QxParm *parm, FILE *file, Path *path, RequestDatabase *db) {
    const int format = vexo::database::FormatOf(parm, file, db);
    if (format < 0) return false;
    if (format <= kLastCombinedFormat) {
        // From here on parm holds the host's media type, even if a later step refuses the request.
        parm->mediaType = host->mediaType;
        const int structType = GetQXDataBaseStructType(format);
        if (structType != 0 && structType != 1) return false;
        *path = structType == 0 ? Path::kCombined0 : Path::kCombined1;
        return true;
    }
    // The struct type of table 2000 is asked only for format 3. It must be 0, the layout that
    // QueryDatabase reads as SeparatedStruct2000.
    if (format != kSeparatedDatabaseFormat ||
        vexo::database::SeparatedStructTypeOf(kSeparatedModeTable, parm, file, db) != 0)
        return false;
    *path = Path::kSeparated;
    return true;
}

// What the request takes from a database result.
struct DatabaseValues {
    // Both are cut to 16 bits when they are stored as dbValue1 and dbValue2.
    int32_t paramA, paramB;
    int32_t mode[10];  // mode values 0 and 1 on every path; 2 to 9 only from DataBaseStruct0
};

// Clears the output first, so mode values a path does not supply read as 0. False means the query
// itself failed.
bool QueryDatabase(Path path, const QxParm *copy, FILE *file, DatabaseValues *out, RequestDatabase *db) {
    memset(out, 0, sizeof *out);
    if (path == Path::kSeparated) {
        SeparatedStruct2000 r;
        memset(&r, 0, sizeof r);
        if (vexo::database::SeparatedQuery(kSeparatedModeTable, copy, &r, file, db) != 0) return false;
        out->paramA = r.paramValueA;
        out->paramB = r.paramValueB;
        out->mode[0] = r.modeValue0;
        out->mode[1] = r.modeValue1;
        return true;
    }
    // Both struct types share this buffer. The path decides which member is read, so it must be
    // the one ChoosePath derived from the same file.
    CombinedResult r;
    memset(&r, 0, sizeof r);
    if (vexo::database::CombinedQuery(copy, &r, file, db) != 0) return false;
    if (path == Path::kCombined0) {
        out->paramA = r.s0.paramValueA;
        out->paramB = r.s0.paramValueB;
        memcpy(out->mode, r.s0.modeValue, sizeof out->mode);
    } else {
        out->paramA = r.s1.paramValueA;
        out->paramB = r.s1.paramValueB;
        out->mode[0] = r.s1.modeValue[0];
        out->mode[1] = r.s1.modeValue[1];
    }
    return true;
}

// Resource 1018 for one mode value: exactly one record of two int16 values.
int ConvertModeValue(Path path, Query *query, int32_t modeValue, FILE *file, int16_t *first,
                     int16_t *second) {
    // Only item 27 changes between calls. Item 28, set for resource 1019, stays in the query and
    // takes part in this lookup too.
    query->items[kModeValueItem] = static_cast<int16_t>(modeValue);
    int16_t pair[2] = {0, 0};
    const Lookup l = LookUp(query, file, kCommonConversionID, pair, sizeof pair, shapes::kConversionPair);
    // The outputs are written only after both checks pass, so a failed conversion leaves them as
    // they were.
    if (!l.Found() || l.count != 1) return COMCOM_ERR_MODEL_HEADER;
    if (l.variant != 0) return path == Path::kCombined0 ? COMCOM_ERR_MODEL_HEADER : COMCOM_ERR_UNSUPPORTED;
    *first = pair[0];
    *second = pair[1];
    return COMCOM_OK;
}

// Works in order: setting22, database query, then the two conversions. Each failure returns at
// once and keeps what was already stored; if the second conversion fails, convValue1 and
// convValue2 are already set.
int SetFromDatabase(const HostParm *host, QxParm *parm, FILE *file, Path path, int16_t formatType,
                    RequestHeader *header, RequestDatabase *request) {
    Query query;
    ClearQuery(&query);
    query.items[kSetting28Item] = host->setting28;
    const Lookup l = LookUp(&query, file, kCommonSetting22ID, &parm->setting22, sizeof parm->setting22,
                            shapes::kSetting22);
    if (!l.Found() || l.count != 1) return COMCOM_ERR_MODEL_HEADER;
    if (l.variant != 0) return COMCOM_ERR_UNSUPPORTED;

    // The query runs on a substituted copy, while the results go into parm, which keeps the host's
    // own values.
    QxParm copy;
    if (FakeQxParm(parm, &copy, file, header) != 0) return COMCOM_ERR_COMMON_SUBSTITUTION;
    DatabaseValues db;
    if (!QueryDatabase(path, &copy, file, &db, request)) return COMCOM_ERR_DATABASE;
    parm->dbValue1 = static_cast<int16_t>(db.paramA);
    parm->dbValue2 = static_cast<int16_t>(db.paramB);

    // The header comes from the request's cache. It is needed on all paths here, although the
    // selector matters only on the kCombined0 path with format type 0.
    const ModelHeader *h = header->Get();
    if (h == nullptr) return COMCOM_ERR_MODEL_HEADER;
    const int16_t selector = static_cast<int16_t>(h->values[kNibbleSelector]);

    // Mode value 0 yields convValue1 and convValue2, mode value 1 yields convValue3 and
    // convValue4.
    int rc = ConvertModeValue(path, &query, db.mode[0], file, &parm->convValue1, &parm->convValue2);
    if (rc != COMCOM_OK) return rc;
    rc = ConvertModeValue(path, &query, db.mode[1], file, &parm->convValue3, &parm->convValue4);
    if (rc != COMCOM_OK) return rc;

    // On the other two paths SetCommonParm has already zeroed the nibble and both bytes.
    if (path != Path::kCombined0) return COMCOM_OK;
    if (!IsFirstGeneration(formatType)) {
        parm->dbNibble = parm->dbByte1 = parm->dbByte2 = 0;
        return COMCOM_OK;
    }
    // With selector 1, a mode value 5 of 0x2B stores 0xB, that is 11. A selector other than 1 or 3
    // leaves dbNibble as the caller passed it.
    if (selector == kNibbleFromValue5) parm->dbNibble = static_cast<int16_t>(db.mode[5] & 0xF);
    if (selector == kNibbleFromValue6) parm->dbNibble = static_cast<int16_t>(db.mode[6] & 0xF);
    // The order is crossed: dbByte1 comes from mode value 9 and dbByte2 from mode value 8. Only
    // the low byte is kept, so 0x1FF gives 255.
    parm->dbByte1 = static_cast<int16_t>(db.mode[9] & 0xFF);
    parm->dbByte2 = static_cast<int16_t>(db.mode[8] & 0xFF);
    return COMCOM_OK;
}

}  // namespace

int vexo::composer::SetCommonParm(const HostParm *host, QxParm *parm, FILE *file, RequestHeader *header) {
    // What the path's choice reads of the database, its query takes from there.
    RequestDatabase db;
    Path path;
    // The path comes first because the error codes further down depend on it.
    if (!ChoosePath(host, parm, file, &path, &db)) return COMCOM_ERR_UNSUPPORTED;
    int16_t formatType = 0;
    const int rc = GetFormatType(header, &formatType);
    if (rc != COMCOM_OK) return rc;
    const bool extended = host->hostCode < 0;
    // A record that is not extended can serve only format type 0. The code returned for other
    // types depends on the path.
    if (!extended && !IsFirstGeneration(formatType))
        return path == Path::kCombined0 ? COMCOM_ERR_UNSUPPORTED : COMCOM_ERR_OPEN;

    CopyHostSettings(host, parm);
    // Format type 1 and negative ones belong to neither generation and are refused here, after the
    // host settings have been copied.
    if (IsFirstGeneration(formatType))
        parm->setting4 = host->setting4;
    else if (IsLaterGeneration(formatType))
        parm->setting4 = 0;
    else
        return COMCOM_ERR_UNSUPPORTED;
    CopyExtendedSettings(host, formatType, parm);
    if (path != Path::kCombined0) parm->dbNibble = parm->dbByte1 = parm->dbByte2 = 0;
    return SetFromDatabase(host, parm, file, path, formatType, header, &db);
}

// Entry for a caller that has an open file but no request header; the header made here is cached
// for this one call. Both records must be non-null.
extern "C" int CM3_SetCommonParm(const HostParm *host, QxParm *parm, FILE *file) {
    RequestHeader header(file);
    return SetCommonParm(host, parm, file, &header);
}
