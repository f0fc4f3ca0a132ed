/* Support module: memory handles and blocks, strings, byte order and data helpers, files and
 * paths, and the table-file container. Both libraries export the memory, byte-order and data
 * helpers; only the composer library has the string, file and table functions. */
#ifndef VEXO_QXVS_H
#define VEXO_QXVS_H

#include <stdint.h>
#include <stdio.h>

#include "vexo_api.h"

VEXO_BEGIN_DECLS

/* Result codes of the support module. */
enum {
    QXVS_NOT_FOUND = -1,
    QXVS_NO_MEMORY = -108,
    QXVS_BAD_ARGUMENT = -128,
    QXVS_FILE_ERROR = -138,
    QXVS_BAD_RECORD_LENGTH = -148
};

/* Byte-order codes. */
enum { QXVS_ORDER_HOST = 0, QXVS_ORDER_MSB_FIRST = 1, QXVS_ORDER_LSB_FIRST = 2 };

/* File open modes: "rb", "r+b", "w+b", and "r+b" falling back to "w+b" positioned at the end. */
enum { QXVS_MODE_READ = 0, QXVS_MODE_UPDATE = 1, QXVS_MODE_CREATE = 2, QXVS_MODE_APPEND = 3 };

/* Seek origins of QXVSSeekFile. */
enum { QXVS_SEEK_START = 0, QXVS_SEEK_CURRENT = 1, QXVS_SEEK_END = 2 };

/* States of a table handle's control record. */
#define QXVS_TABLE_LOADED 0x882DBCCAu
#define QXVS_TABLE_LOCKED 0x7E29BB8Cu

VEXO_API extern const char QXVSversion[];

/* Memory handles and blocks: zero-filled heap memory. */
VEXO_API void *QXVSNewHNDL(int32_t size);
VEXO_API void QXVSDisposeHNDL(void **where);
VEXO_API void *QXVSLockHNDL(void *handle);
VEXO_API void QXVSUnlockHNDL(void *handle);
VEXO_API void *QXVSNewPTR(int32_t size);
VEXO_API void QXVSDisposePTR(void *block);

/* Strings (composer library only). Copy functions take the source first. */
VEXO_API int QXVSCompString(const char *a, const char *b);
VEXO_API int32_t QXVSGetLenOfString(const char *s);
VEXO_API int32_t QXVSCopyString(const char *source, char *destination);
VEXO_API int32_t QXVSCatString(const char *source, char *destination);

/* Byte order and data helpers. */
VEXO_API int QXVSCheckEndian(int first, int second);
VEXO_API void QXVSSwapData(void *data, int unitSize, int32_t count);
VEXO_API void QXVSCopyData(const void *source, void *destination, int32_t length);
VEXO_API void QXVSSetData(void *destination, int value, int32_t length);
VEXO_API int QXVSCompData(const void *a, const void *b, int32_t length);
VEXO_API int QXVSGetSystemInfo(int selector, int32_t *value);

/* Files and paths (composer library only). A path descriptor is a directory string or null. */
VEXO_API FILE *QXVSOpenFile(const char *pathDesc, const char *fileName, int16_t mode);
VEXO_API int QXVSCloseFile(FILE *file);
VEXO_API int32_t QXVSReadFile(FILE *file, void *buffer, int32_t length);
VEXO_API int32_t QXVSWriteFile(FILE *file, const void *data, int32_t length);
VEXO_API int QXVSSeekFile(FILE *file, int32_t offset, int origin);
VEXO_API int32_t QXVSGetPosOfFile(FILE *file);
VEXO_API int32_t QXVSGetSizeOfFile(FILE *file);
VEXO_API int32_t QXVSGetPathDescSize(const char *pathDesc);
VEXO_API int QXVSDeleteFile(const char *pathDesc, const char *fileName);
VEXO_API FILE *QXVSOpenTempFile(const char *pathDesc, char *nameBuffer, int16_t mode);
VEXO_API int QXVSWriteFileAsString(FILE *file, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Table files (composer library only). */
typedef struct QXVSTagEntry {
    int32_t tag;
    int32_t tableID;
    int32_t recordOffset;
} QXVSTagEntry;

/* Control record behind a table handle. */
typedef struct QXVSTableRecord {
    int32_t size;
    void *dataHandle;
    void *lockedAddress;
    uint32_t state;
} QXVSTableRecord;

VEXO_API QXVSTagEntry *QXVSLoadTagListOfTable(FILE *file, int32_t tag, int32_t *status);
VEXO_API void QXVSFreeTagList(QXVSTagEntry *list);
VEXO_API void *QXVSLoadTablePTRByIndex(FILE *file, int32_t recordOffset, int32_t *status);
VEXO_API void *QXVSLoadTablePTR(FILE *file, int32_t tag, int32_t tableID, int32_t *status);
VEXO_API void QXVSFreeTablePTR(void *block);
VEXO_API void *QXVSLoadTableHNDL(FILE *file, int32_t tag, int32_t tableID, int32_t *status);
VEXO_API void QXVSFreeTableHNDL(void **where);
VEXO_API void *QXVSLoadTable(FILE *file, int32_t tag, int32_t tableID);
VEXO_API void *QXVSLockTable(void *table);
VEXO_API void QXVSUnlockTable(void *table);
VEXO_API int32_t QXVSGetSizeOfTable(void *table);
VEXO_API void QXVSFreeTable(void *table);

VEXO_END_DECLS

#endif
