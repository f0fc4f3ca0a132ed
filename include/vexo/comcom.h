/* Command composer: result codes, model header and format type, the composer's requests and their entry
 * points (composer library). */
#ifndef VEXO_COMCOM_H
#define VEXO_COMCOM_H

#include <stdint.h>
#include <stdio.h>

#include "qxparm.h"
#include "vexo_api.h"

VEXO_BEGIN_DECLS

/* Result codes of the composer. */
enum {
    COMCOM_OK = 0,
    COMCOM_ERR_REQUEST = -11,               /* request code not 1 to 4 or 6 to 13, or a record
                                             * the request needs is missing (null) */
    COMCOM_ERR_SETTING = -15,               /* request 11 with item 5 set to 29, 31 or 36 */
    COMCOM_ERR_NATIVE_SUBSTITUTION = -1234, /* request 6: the substituted parameter copy failed */
    COMCOM_ERR_OPEN = -2000,          /* model data file not opened; request 7 with a basic host record */
    COMCOM_ERR_MEMORY = -2001,        /* no memory for a scratch block */
    COMCOM_ERR_MODEL_HEADER = -2002,  /* resource 1000 (also 1018, 1019) missing or unreadable */
    COMCOM_ERR_ITEMS_1001 = -2003,    /* request 2 */
    COMCOM_ERR_ITEMS_1002 = -2004,    /* request 3 */
    COMCOM_ERR_MARGIN = -2005,        /* margin computation failed */
    COMCOM_ERR_DATABASE = -2006,      /* printer database query failed */
    COMCOM_ERR_MEDIA_COMMAND = -2007, /* resource 1008 */
    COMCOM_ERR_NATIVE_VALUE = -2009,  /* resource 1010 */
    COMCOM_ERR_MODE_LIST = -2010,     /* resource 1020 */
    COMCOM_ERR_MODE_1011 = -2011,     /* resources 1011 to 1017: -(1000 + ID) */
    COMCOM_ERR_MODE_1012 = -2012,
    COMCOM_ERR_MODE_1013 = -2013,
    COMCOM_ERR_MODE_1014 = -2014,
    COMCOM_ERR_MODE_1015 = -2015,
    COMCOM_ERR_MODE_1016 = -2016,
    COMCOM_ERR_MODE_1017 = -2017,
    COMCOM_ERR_LISTED_MODE_TABLE = -2020,   /* a table listed by resource 1020 */
    COMCOM_ERR_LAYOUT_VALUES = -2021,       /* request 8: resource 1029 */
    COMCOM_ERR_COMMAND_LIST = -2022,        /* resource 1027 */
    COMCOM_ERR_LISTED_COMMAND = -2023,      /* a table listed by resource 1027 */
    COMCOM_ERR_ITEMS_1031 = -2024,          /* request 9 */
    COMCOM_ERR_COMMON_SUBSTITUTION = -2025, /* request 7: the substituted parameter copy failed */
    COMCOM_ERR_ITEMS_1043 = -2026,          /* request 10 */
    COMCOM_ERR_TABLE_LIST_1046 = -2027,     /* request 11: resource 1046 */
    COMCOM_ERR_LISTED_ITEMS = -2028,        /* request 11: a listed table or resource 1048 */
    COMCOM_ERR_ITEMS_1055 = -2029,          /* request 13 */
    COMCOM_ERR_UNSUPPORTED = -2030,         /* the model's resources do not support the request */
    /* Request 6: the model's sections add up to more than the 254 command bytes of nativeCommand. */
    COMCOM_ERR_COMMAND_TOO_LONG = COMCOM_ERR_UNSUPPORTED
};

/* Request codes of CommandComp2Ext. */
enum {
    COMCOM_REQ_MODE_SET = 1,
    COMCOM_REQ_ITEMS_1001 = 2,
    COMCOM_REQ_ITEMS_1002 = 3,
    COMCOM_REQ_MARGIN = 4,
    COMCOM_REQ_NATIVE_COMMAND = 6,
    COMCOM_REQ_COMMON_PARM = 7,
    COMCOM_REQ_LAYOUT_VALUES = 8,
    COMCOM_REQ_ITEMS_1031 = 9,
    COMCOM_REQ_ITEMS_1043 = 10,
    COMCOM_REQ_ITEMS_LISTED = 11,
    COMCOM_REQ_MODE_ENTRIES = 12,
    COMCOM_REQ_ITEMS_1055 = 13
};

/* Margins and the page-format command parameters; lengths in hundredths of a millimetre. */
typedef struct MarginRecord {
    int32_t paperWidth;  /* input for a user-defined size */
    int32_t paperHeight; /* input for a user-defined size */
    int32_t topMargin;
    int32_t leftMargin;
    int32_t printableWidth;
    int32_t printableHeight;
    int16_t pfLength; /* printable height, sixtieths of an inch */
    int16_t pfValue2;
    int16_t pfWidth; /* printable width, sixtieths of an inch */
    int16_t pfValue4;
    /* Format 2 only. */
    int32_t pfExtra1;
    int32_t resolution; /* dots per inch */
    int32_t pfExtra3;
    int32_t pfExtra4;
    int32_t printableWidthDots;
    int32_t printableHeightDots;
    int32_t pfExtra7;
    int32_t pfExtra8;
    int32_t paperWidthDots;
    int32_t paperHeightDots;
} MarginRecord;

VEXO_API extern const char COMCOMversion[];

/* Model header and format type. */
VEXO_API int CM3_GetFormatType(const QxParm *parm, int16_t *formatType, FILE *file);
VEXO_API int GetComComTableFormatType(const char *fileName, const char *pathDesc);

/* Substituted copy of a QxParm for the database query; file may be null. */
VEXO_API int CM3FakeQXParm(const QxParm *record, QxParm *copy, FILE *file);

/* Requests. The cascade flag of CM3_ModeSet is 0 for request 1 and 1 for request 12. */
VEXO_API int CM3_ModeSet(const HostParm *host, ItemList *list, QxParm *parm, FILE *file, int cascadeFlag);
VEXO_API int SetMarginAndEscP_Format1(const int16_t *query, FILE *file, MarginRecord *record);
VEXO_API int SetMarginAndEscP_Format2(const int16_t *query, FILE *file, MarginRecord *record);
VEXO_API int CM3_SetMargin(ItemList *list, QxParm *parm, FILE *file);
VEXO_API int CM3_SetCommonParm(const HostParm *host, QxParm *parm, FILE *file);
VEXO_API int CM3_SetNativeCommand(HostParm *host, const QxParm *parm, FILE *file);

/* Entry. */
VEXO_API int CommandComp2(HostParm *host, int16_t *requestCode, ItemList *list, QxParm *parm);
VEXO_API int CommandComp2Ext_Open(FILE **file, const QxParm *parm);
VEXO_API int CommandComp2Ext(HostParm *host, int16_t *requestCode, ItemList *list, QxParm *parm, FILE *file);
VEXO_API int CommandComp2Ext_Close(FILE *file);

VEXO_END_DECLS

#endif
