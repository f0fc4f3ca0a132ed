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
    void *itemArrayHandle;         /* room for 154 items */
    int16_t planeMode;
    int16_t inputPlanes;
    int16_t outputPlanes;
    int16_t baseColourPlane;
    int32_t ditherSeed;
    int32_t fillCounters[QX_MAX_PLANES];
    uint8_t bandBlankFlags[QX_MAX_PLANES];
    int16_t headIndex;
} QxOutputContext;

VEXO_END_DECLS

#endif
