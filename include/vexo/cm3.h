/* Resource tables of the model data file: header information, keyed and chained search, table switching
 * (composer library). */
#ifndef VEXO_CM3_H
#define VEXO_CM3_H

#include <stdint.h>
#include <stdio.h>

#include "qxparm.h"
#include "vexo_api.h"

VEXO_BEGIN_DECLS

/* Tag of the unswitched resource tables; switched sets lie at CM3_SWITCHED_TAG_BASE + 4 * k. */
#define CM3_RESOURCE_TAG 12
#define CM3_SWITCHED_TAG_BASE 112

/* Table types stored in a resource table's first header word; any other value is a keyed table
 * that gives all agreeing records. */
enum { CM3_TYPE_CHAIN = 0, CM3_TYPE_BLOCK = 1, CM3_TYPE_FIRST_MATCH = 2 };

/* Header words of CM3HeaderInfo.header. */
enum {
    CM3_HEADER_TYPE = 0,
    CM3_HEADER_VARIANT = 1,
    CM3_HEADER_KEY_COUNT = 2,
    CM3_HEADER_VALUE_COUNT = 3,
    CM3_HEADER_VALUE_WIDTH = 4,
    CM3_HEADER_RECORD_COUNT = 5,
    CM3_HEADER_RESERVED = 6
};

/* A key value that agrees with every query value. */
#define CM3_WILDCARD_KEY (-32768)

/* Results of the searches. */
enum { CM3_FOUND = 0, CM3_NOT_FOUND = -1 };

/* A resource table's header in host byte order. */
typedef struct CM3HeaderInfo {
    int16_t header[16];   /* words 0 to 6: type, variant, keyCount, valueCount, valueWidth,
                             recordCount, reserved; the rest are not written */
    int32_t dataSize;     /* bytes of the data section */
    uint8_t *data;        /* the table's data section (table bytes + 48) */
    int16_t keyItems[16]; /* query item of each key column; all 0 for a block table */
} CM3HeaderInfo;

VEXO_API int GetByteOrder(void);
VEXO_API int ChangeByteOrder(int16_t unit, void *data, uint32_t length);
VEXO_API uint8_t *GetCM3HeaderInfo(CM3HeaderInfo *info, void *table);

/* The query is 200 int16 values indexed by item number; it may be null for a block table. The
 * destination must have room for everything the resource may give. */
VEXO_API int SearchCM3ResourceDataTwo(const int16_t *query, FILE *file, int16_t resourceID, int32_t tag,
                                      int16_t *count, int16_t *variant, void *destination);
VEXO_API int SearchCM3ResourceData(const int16_t *query, FILE *file, int16_t resourceID, int16_t *count,
                                   int16_t *variant, void *destination);

/* Table switching. The switch record is {switch flag, table switch value}; the tag request is
 * {table switch value, table set number}. */
VEXO_API int GetTableSwitchFlag(FILE *file, int32_t *switchRecord);
VEXO_API int32_t GetTagID(const int32_t *tagRequest, FILE *file);
VEXO_API int SearchCM3ResourceDataSW(const HostParm *host, const int16_t *query, FILE *file,
                                     int16_t resourceID, int16_t *count, int16_t *variant, void *destination);

VEXO_END_DECLS

#endif
