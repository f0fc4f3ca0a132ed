/* Printer database: format and struct types, keys, combined and separated queries, model name data,
 * group and change information (composer library). Records are plain structs in host byte order. */
#ifndef VEXO_QXSPTSRC_H
#define VEXO_QXSPTSRC_H

#include <stdint.h>

#include "qxparm.h"
#include "vexo_api.h"

VEXO_BEGIN_DECLS

/* Result codes of the database queries. */
enum {
    QXDB_TABLE_MISSING = -118, /* a separated table is missing or cannot be locked */
    QXDB_BAD_ARGUMENT = -128,
    QXDB_FILE_ERROR = -138
};

/* Result codes of the group and change functions. */
enum {
    QXDB_INFO_OPEN_FAILED = -2000,
    QXDB_INFO_NAME_TOO_LONG = -2001,
    QXDB_INFO_BAD_ENTRY_FORMAT = -2030,
    QXDB_INFO_BAD_RECORD_FORMAT = -2031,
    QXDB_INFO_NO_TABLE = -2032,
    QXDB_INFO_BAD_ARGUMENT = -2033
};

/* Tag of every database, name-list, group and change table; IDs of the tables. */
#define QXDB_TAG 8
#define QXDB_COMBINED_BASE_ID 1000
#define QXDB_SEPARATED_FIRST_ID 2000
#define QXDB_SEPARATED_LAST_ID 2005

VEXO_API extern const char QXSPTSRCversion[];

/* One unpacked mode entry of a combined query: values 1 to 6, then ten reserved fields. */
typedef struct DataBaseModeEntry {
    int32_t value[6];
    int32_t reserved[10];
} DataBaseModeEntry;

/* Result of a combined query on a table of database format 0 (struct type 0). */
typedef struct DataBaseStruct0 {
    int32_t modeValue[10];
    int32_t paramValueA;
    int32_t paramValueB;
    int32_t reserved1[10];
    int32_t extraValue[3]; /* extra values 1 to 3 */
    int32_t valueC;
    int32_t valueD;
    uint8_t byteFieldA[24];
    uint8_t byteFieldB[24];
    uint8_t byteFieldC[4];
    uint32_t versionWord;
    int32_t reserved2[10];
    int32_t extraValue4;
    int32_t activeEntryCount;
    DataBaseModeEntry modeEntry[8];
    int32_t reserved3[10];
    char fileName[320];
} DataBaseStruct0;

/* Result of a combined query on a table of database format 1 or 2 (struct type 1). */
typedef struct DataBaseStruct1 {
    int32_t modeValue[2];
    int32_t paramValueA;
    int32_t paramValueB;
    uint8_t commandBlock[128]; /* length byte, then that many command bytes */
    int32_t reserved1[10];
    int32_t extraValue[4]; /* extra values 1 to 4 */
    int32_t valueC;
    int32_t valueD;
    uint8_t byteFieldA[24];
    uint8_t byteFieldB[24];
    uint8_t byteFieldC[4];
    uint32_t versionWord;
    int32_t reserved2[10];
    int32_t extraValue5;
    int32_t activeEntryCount;
    DataBaseModeEntry modeEntry[8];
    int32_t reserved3[10];
    char fileName[320];
} DataBaseStruct1;

/* Entry of tables 2000 and 2003: `unchanged` is never written by a query. */
typedef struct SeparatedEntry {
    uint8_t a;
    uint8_t unchanged[3];
    int16_t b;
    int16_t c;
} SeparatedEntry;

#define QXDB_SEPARATED_ENTRIES 32

/* Table 2000, struct type 0: mode values and packed entries. */
typedef struct SeparatedStruct2000 {
    int32_t entryCount;
    uint8_t headerBytes[32];
    int32_t modeValue0;
    int32_t modeValue1;
    int32_t paramValueA;
    int32_t paramValueB;
    int32_t value4;
    int32_t value5;
    int16_t value6to9[4];
    SeparatedEntry entry[QXDB_SEPARATED_ENTRIES];
} SeparatedStruct2000;

/* Table 2001, struct type 0: a command block. */
typedef struct SeparatedStruct2001 {
    uint8_t commandBlock[128];
} SeparatedStruct2001;

/* Tables 2002 and 2005: a header value and ten values. */
typedef struct SeparatedStruct2002 {
    int32_t headerValue;
    int32_t value[10];
} SeparatedStruct2002;

/* Table 2003, struct type 0: packed entries and the number of used ones. */
typedef struct SeparatedStruct2003 {
    int32_t usedEntryCount;
    SeparatedEntry entry[QXDB_SEPARATED_ENTRIES];
} SeparatedStruct2003;

/* Table 2004, kind-0 entry and header entry (the entry followed by its presence field). */
typedef struct Separated2004Entry0 {
    uint8_t fieldA[24];
    uint8_t fieldB[24];
    uint8_t fieldC[24];
    int32_t x;
    int32_t y;
} Separated2004Entry0;

typedef struct Separated2004HeaderEntry0 {
    Separated2004Entry0 entry;
    uint8_t presence[4];
} Separated2004HeaderEntry0;

/* Table 2004, struct type 0. */
typedef struct SeparatedStruct2004Kind0 {
    Separated2004HeaderEntry0 headerEntry[3];
    Separated2004Entry0 current;
    uint8_t currentPresence[4];
} SeparatedStruct2004Kind0;

/* Table 2004, struct types 1 and 2: a slot holds one kind-1 entry with its presence field. */
typedef struct Separated2004Slot {
    uint8_t block[64]; /* the leading block, zero-filled beyond its stored length */
    uint8_t fieldA[24];
    uint8_t fieldB[24];
    int32_t x;
    int32_t y;
    uint8_t presence[4];
} Separated2004Slot;

typedef struct SeparatedStruct2004Kind1 {
    int32_t kindFlag;
    Separated2004Slot slot[2];
} SeparatedStruct2004Kind1;

/* The record passed for table 2004 has room for either form. */
typedef union SeparatedStruct2004 {
    SeparatedStruct2004Kind0 kind0;
    SeparatedStruct2004Kind1 kind1;
} SeparatedStruct2004;

/* Model name data: the default and calibrated model data file names of a model. */
typedef struct QXNameData {
    char defaultDataName[16];
    char calibratedDataName[16];
    char calibrationName[16];
    uint8_t valueP[4];
    uint8_t valueQ[4];
    char extraName[16];
    uint8_t valueR[4];
    int16_t valueS;
    int32_t tableSwitchValue;
    int32_t reserved[19];
} QXNameData;

/* Flags in the answer of GetDefaultQXNameData. */
enum {
    QXNAME_NO_ENTRY = 1,
    QXNAME_NO_CALIBRATION = 2,
    QXNAME_SEPARATED = 4,
    QXNAME_SUPPORT_MARKER = 8,
    QXNAME_UNKNOWN_MARKER = 16
};

/* Match types of a calibration query: the list fields compared besides the model ID. */
enum {
    QXCAL_MATCH_B = 1,
    QXCAL_MATCH_C = 2,
    QXCAL_MATCH_A = 3,
    QXCAL_MATCH_BC = 4,
    QXCAL_MATCH_AC = 5,
    QXCAL_MATCH_AB = 6
};

typedef struct QXCalibrationQuery {
    int16_t modelID;
    uint16_t matchType;
    int32_t valueA;
    int32_t valueB;
    int32_t valueC;
} QXCalibrationQuery;

typedef struct QXGroupInfo {
    int16_t recordFormat; /* set by the caller, must be 0 */
    int16_t groupNumber;
} QXGroupInfo;

typedef struct QXChangeInfo {
    int16_t recordFormat; /* set by the caller, must be 0 */
    int16_t changeValueA;
    int16_t changeValueB;
    char modelFileName[16];
} QXChangeInfo;

/* Format, struct types, keys and version text. A path descriptor is a directory string or null. */
VEXO_API int GetQXDataBaseFormat(const QxParm *parm);
VEXO_API int GetQXDataBaseStructType(int32_t format);
VEXO_API int GetQXDataBaseSeparatedStructType(int32_t tableID, const QxParm *parm);
VEXO_API uint32_t GetQXDataBaseKEY00_01(const QxParm *parm);
VEXO_API uint32_t GetQXDataBaseKEY02_01(const QxParm *parm);
VEXO_API uint32_t GetQXDataBaseKEY02_02(const QxParm *parm);
/* text must have room for the stored text and a NUL; stored texts longer than 31 bytes are refused. */
VEXO_API int GetDataBaseVersion(const char *fileName, const char *pathDesc, char *text);

/* Queries. result is a DataBaseStruct0/1 or the SeparatedStruct of the table asked for. For
 * GetQXDataBase it is the struct of GetQXDataBaseStructType(GetQXDataBaseFormat(parm)); a media
 * table whose own format calls for the other struct is refused with -138, never written past. */
VEXO_API int GetQXDataBase(const QxParm *parm, void *result);
VEXO_API int GetQXDataBaseSeparated(int32_t tableID, const QxParm *parm, void *result);

/* Model name data, group and change information. */
VEXO_API int GetDefaultQXNameData(int32_t modelID, QXNameData *data, const char *pathDesc);
VEXO_API int GetCalibratedQXNameData(const QXCalibrationQuery *query, QXNameData *data, const char *pathDesc);
VEXO_API int GetCalibratedQXNameDataTwo(const QXCalibrationQuery *query, QXNameData *data,
                                        const char *calibratedPathDesc, const char *defaultPathDesc);
VEXO_API int GetGroupInfo(int32_t modelID, QXGroupInfo *info, const char *pathDesc);
VEXO_API int GetChangeInfo(int32_t modelID, QXChangeInfo *info, const char *pathDesc);

VEXO_END_DECLS

#endif
