/* Raster output library: the output context and its records, the output list the host reads,
 * band control blocks, the call-sequence state machine, print-mode tables and the output calls.
 * The context handle is the address of a zero-filled QxOutputContext. */
#ifndef VEXO_QXOUTPUT_H
#define VEXO_QXOUTPUT_H

#include <stdint.h>

#include "qxparm.h"
#include "vexo_api.h"

VEXO_BEGIN_DECLS

/* Number of plane records, spare band blocks and per-plane counters in a context. */
#define QX_MAX_PLANES 7

/* Result codes of the output library. */
enum {
    QXOUT_OPENED = 262,
    QXOUT_OPEN_FAILED = -32506,
    QXOUT_OUT_OF_SEQUENCE = -256,
    QXOUT_BAD_ARGUMENT = -128,
    QXOUT_NOT_SUPPORTED = -148,
    QXOUT_NO_MEMORY = -108
};

/* Model number that OutputInitTwo accepts. */
#define QX_OUTPUT_MODEL 582

/* Room of the item array when a context is opened, in output items. A call that lists more (one
 * item per 32767 skipped blank bands) moves the list to a larger array: read the items through
 * the list's address after every call. */
#define QX_ITEM_ROOM 154

/* Sizes of the band buffers and of the command buffers, in bytes. */
#define QX_BAND_BUFFER_SIZE 45056
#define QX_COMMAND_BUFFER_SIZE 4096

/* Call-sequence operations used by the output calls. */
enum {
    QX_OP_INIT = 1,
    QX_OP_PAGE_SETUP = 3,
    QX_OP_RASTER = 4,
    QX_OP_COMPLETE = 5,
    QX_OP_FLUSH = 6,
    QX_OP_FORM_FEED = 8
};

/* Call-sequence status block. */
typedef struct QxStatus {
    int16_t currentStatus;
    int16_t bannerMode; /* 0 cut-paper tables, 1 banner-paper tables */
} QxStatus;

/* One transition row: the state it applies in, the state it leads to, what a check reports. */
typedef struct QxStatusRow {
    int16_t prevStatus;
    int16_t nextStatus;
    int16_t result;
    int16_t reserved;
} QxStatusRow;

/* Band control block: up to four buffers with their write positions, linked into a chain. */
typedef struct QxBCB {
    void *bufferHandles[4];
    uint8_t *bufferBases[4];     /* while locked, else null */
    uint8_t *writePositions[4];  /* while locked, else null */
    void *nextHandle;
    struct QxBCB *next;
    int32_t bufferSize;
    int32_t recordedLengths[4];  /* bytes used, kept while unlocked */
} QxBCB;

/* State of one raster of one plane. */
typedef struct QxRasterState {
    int32_t left;         /* byte index of the first non-zero byte, 0 when blank */
    int32_t right;        /* byte index of the last non-zero byte, 0 when blank */
    int16_t line;         /* line within its band, -1 = none yet */
    int32_t rasterNumber;
    int32_t bandNumber;
    int16_t blank;        /* 1 blank, 0 has dots */
} QxRasterState;

typedef struct QxPlaneRecord {
    QxBCB bandRing;
    QxRasterState committed;
    QxRasterState current;
    int16_t pixelShift;       /* 3, 2 or 1 for 1, 2 or 4 bits per pixel */
    int16_t dotExpansionMode; /* 0 = none */
} QxPlaneRecord;

/* One entry of the output list: a buffer and how many of its bytes go to the printer. */
typedef struct QxOutputItem {
    uint8_t *buffer;
    int16_t byteCount;
} QxOutputItem;

/* The output list handed to the host after every output call. */
typedef struct QxOutputList {
    int16_t itemCount;
    void *itemArrayHandle;
    QxOutputItem *items;
} QxOutputList;

typedef struct QxOutputContext {
    void *outputListHandle;
    QxOutputList *outputList;      /* while a call runs, else null */
    int16_t bandRingLength;
    QxPlaneRecord planes[QX_MAX_PLANES];
    QxBCB spareBands[QX_MAX_PLANES];
    QxBCB commandChain;
    int16_t bandHeight;
    int16_t buffersPerBand;
    int32_t lastOutputType;        /* 0, 1, 2 raster kinds; 3 flush; 4 form feed */
    int16_t headerState;
    int16_t lastColourSelection;   /* 0 none, 1 black only, 2 all planes */
    int16_t bannerMode;
    int32_t formFeedPosition;
    int32_t pendingBlankBands;
    void *statusHandle;
    void *itemArrayHandle;         /* room for 154 items, more when a call needs it */
    int16_t planeMode;
    int16_t inputPlanes;
    int16_t outputPlanes;
    int16_t baseColourPlane;
    int32_t ditherSeed;
    int32_t fillCounters[QX_MAX_PLANES];
    uint8_t bandBlankFlags[QX_MAX_PLANES];
    int16_t headIndex;
} QxOutputContext;

/* One plane of a raster line as the host delivers it. */
typedef struct QxPlaneDescriptor {
    const uint8_t *data;  /* null when the plane has nothing on this line */
    int16_t endPixel;     /* exclusive */
    int16_t startPixel;
    int16_t endMargin;    /* pixels before endPixel that are not printed */
} QxPlaneDescriptor;

/* One raster line: its position on the page and one descriptor per input plane. */
typedef struct QxRasterInfo {
    int32_t rasterNumber;
    QxPlaneDescriptor planes[QX_MAX_PLANES];
} QxRasterInfo;

VEXO_API extern const char QXOUTPUTversion[];

/* Call-sequence tables: rows of (prevStatus, nextStatus, result, reserved) and, per operation 0 to
 * 10, the first row of its group. */
VEXO_API extern const QxStatusRow CutPaperTable[22];
VEXO_API extern const int16_t CutPaperOffset[11];
VEXO_API extern const QxStatusRow BannerPaperTable[31];
VEXO_API extern const int16_t BannerPaperOffset[11];

/* Call-sequence functions; status is the address of the variable holding the status handle. */
VEXO_API int OpenStatus(void **status);
VEXO_API int ConvCut2BannerStatus(void **status, const QxParm *parm);
VEXO_API int CheckPrevStatus(void **status, int16_t operation);
VEXO_API int SetCurrentStatus(void **status, int16_t operation);
VEXO_API int CloseStatus(void **status);

/* Print-mode tables: [head][quality][media] plane mode in the low nibble, and
 * [head][quality][media][plane] bit depth (low nibble) and dot expansion mode (high nibble). */
VEXO_API extern const uint8_t PrintModeTable[3][5][14];
VEXO_API extern const uint8_t ColorBitTable[3][5][14][7];

/* Their codes, settings, plane numbers and head index are 16-bit values passed in ints: only the low
 * 16 bits are read. quality and media are the raw QxParm codes. */
VEXO_API int GetIndexPrintQuality(int quality);
VEXO_API int GetIndexMediaType(int media);
VEXO_API int getPrintHead(const QxParm *parm);
VEXO_API int getPlaneMode(int quality, int media, int setting21, int setting35, int setting38, int setting22,
                          int headIndex);
VEXO_API int getInPlaneNum(int planeMode);
VEXO_API int getOutPlaneNum(int planeMode);
VEXO_API int getBaseClrPos(int planeMode);
VEXO_API int GetBitDepth(int quality, int media, int setting22, int setting21, int plane, int setting35, int setting38,
                         const QxOutputContext *context);
VEXO_API int IsTglType(int quality, int media, int setting22, int setting21, int plane, int setting35,
                       const QxOutputContext *context);
VEXO_API void setMaxRaster(QxOutputContext *context, const QxParm *parm);
VEXO_API int getPosition_K(int16_t planeMode);

/* Band control blocks. */
VEXO_API QxBCB *GetNextBCB_GMem(QxBCB *block, int32_t bufferSize, int16_t bufferCount);
VEXO_API QxBCB *GetNextBCB(QxBCB *block, int32_t bufferSize, int16_t bufferCount);
VEXO_API QxBCB *GetFreeBCB(QxBCB *first);
VEXO_API QxBCB *GetAdrBCB(QxBCB *first, int32_t bandNumber, int16_t ringLength);
VEXO_API void AllLockBCB_GMem(QxBCB *first);
VEXO_API void AllLockBCB(QxBCB *first);
VEXO_API void AllUnlockBCB_GMem(QxBCB *first);
VEXO_API void AllUnlockBCB(QxBCB *first);
VEXO_API void AllPutBCB_GMem(QxBCB *first);
VEXO_API void AllPutBCB(QxBCB *first);
VEXO_API void lockTempBuf(QxOutputContext *context);
VEXO_API void freeTempBuf(QxOutputContext *context, int16_t release);
VEXO_API void addlength(int count, uint8_t *header);

/* Command emission. */
VEXO_API void setCmd_ESC_b(QxOutputContext *context);
VEXO_API void makeHeaderCommand(QxOutputContext *context, QxBCB *block);
VEXO_API int WriteSkipCommand(int16_t count, uint8_t *destination);
VEXO_API int OutDataSet(QxOutputContext *context);

/* Raster intake. isNullColor: 1 blank, 0 dots found (left and right set), -1 conversion error.
 * The destination pair of WriteRaster2Color is two band blocks, the second null unless the plane
 * also feeds a second output plane. */
VEXO_API int isNullColor(const QxPlaneDescriptor *plane, int16_t pixelShift, int32_t *left, int32_t *right);
VEXO_API int GetImageInfo(QxOutputContext *context, const QxRasterInfo *info);
VEXO_API int ProcDispatcher(QxOutputContext *context);
VEXO_API int TypeA_Proc(QxOutputContext *context, const QxRasterInfo *info, int stage);
VEXO_API int TypeB_Proc(QxOutputContext *context, const QxRasterInfo *info);
VEXO_API int TypeC_Proc(QxOutputContext *context, const QxRasterInfo *info);
VEXO_API int WriteRaster2Color(QxRasterState *state, const uint8_t *data, int16_t mode, QxOutputContext *context,
                               QxBCB *destinations[2]);

/* Host calls; context is the address of the host's variable holding the context handle, and
 * outputList the address of a variable that receives the output list handle. */
VEXO_API int OutputOpen(void **context);
VEXO_API int OutputInit(void);
VEXO_API int OutputInitTwo(void **context, const QxParm *parm, int16_t modelNumber);
VEXO_API int OutputInitPart(void **context, const QxParm *parm);
VEXO_API int OutputProduceTwo(void **context, const QxRasterInfo *info, void **outputList);
VEXO_API int OutputProduce(void **context);
VEXO_API int OutputFlush(void **context, void **outputList);
VEXO_API int OutputFormFeed(void **context, void **outputList, int32_t position);
VEXO_API int OutputComplete(void **context);
VEXO_API void OutputClose(void **context);

VEXO_END_DECLS

#endif
