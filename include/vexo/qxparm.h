/* Host records shared by both libraries: the print parameter record QxParm, the host's settings
 * record HostParm, item entries and lists, and the layout block; with the mapping between QxParm
 * fields and query items. Records are plain structs in host byte order with natural alignment. */
#ifndef VEXO_QXPARM_H
#define VEXO_QXPARM_H

#include <stdint.h>

#include "vexo_api.h"

VEXO_BEGIN_DECLS

/* Number of entries in a query vector (items 0 to 199). */
#define QX_QUERY_ITEMS 200

/* Paper size code of a user-defined size. */
#define QX_PAPER_CUSTOM 256

typedef struct QxParm {
    int16_t hostCode;
    int16_t mediaType;    /* item 1 */
    int16_t dbValue1;
    int16_t dbValue2;
    int16_t dbByte1;
    int16_t dbByte2;
    int16_t dbNibble;
    int16_t setting22;    /* item 22 */
    int16_t setting21;    /* item 21 */
    int16_t convValue1;
    int16_t convValue2;
    int16_t convValue3;
    int16_t convValue4;
    int16_t bannerFlag;   /* item 19 */
    char dataFileName[60];
    int16_t paperSize;    /* item 10 */
    int16_t setting5;     /* item 5 */
    int16_t setting4;     /* item 4 */
    int16_t printQuality; /* item 3 */
    int32_t customWidth;
    int32_t customHeight;
    int16_t printHead;    /* item 20 */
    int16_t setting35;    /* item 35 */
    int16_t setting38;    /* item 38 */
    int16_t setting39;    /* item 39 */
    int16_t setting41;    /* item 41 */
    int16_t setting43;    /* item 43 */
    int16_t setting44;    /* item 44 */
    int16_t setting45;    /* item 45 */
    int16_t setting46;    /* item 46 */
    int16_t extSetting;
    uint8_t reserved1[28];
    const char *dataDir;
    uint8_t reserved2[36];
} QxParm;

typedef struct HostParm {
    int16_t hostCode;
    int16_t mediaType;
    int16_t printQuality;
    int16_t setting4;
    int16_t setting5;
    int16_t paperSize;
    int16_t setting28;
    int16_t bannerFlag;
    int16_t printHead;
    int16_t setting21;
    int32_t customWidth;
    int32_t customHeight;
    uint8_t nativeCommand[255]; /* length byte, then up to 254 command bytes */
    uint8_t commandExtra1[8];
    uint8_t commandExtra2[8];
    int16_t commandFlag;
    int16_t nativeValue;
    uint8_t reserved[4];
    int16_t extHostCode;
    int16_t setting35;
    int16_t setting38;
    int16_t setting39;
    int16_t setting41;
    int16_t setting43;
    int16_t setting44;
    int16_t setting45;
    int16_t setting46;
    int32_t tableSetNumber;
    int16_t extSetting;
} HostParm;

typedef struct ItemEntry {
    int16_t item;
    int16_t value;
    int16_t flag;
} ItemEntry;

typedef struct LayoutBlock {
    int32_t minCustomWidth;
    int32_t maxCustomWidth;
    int32_t minCustomHeight;
    int32_t maxCustomHeight;
    int32_t paperWidth;
    int32_t paperHeight;
    int32_t topMargin;
    int32_t leftMargin;
    int32_t printableWidth;
    int32_t printableHeight;
    int16_t layoutFlag;
    int16_t extraHead;
    int32_t extraValues[16];
} LayoutBlock;

typedef struct ItemList {
    int16_t count;
    ItemEntry *entries;
    LayoutBlock *layout;
} ItemList;

VEXO_API extern const char QXPARMversion[];

/* Composer library only. A result list is a run of (item number, value) int16 pairs. */
VEXO_API void CopyQxParmTOQuery(const QxParm *record, int16_t *query);
VEXO_API int CopyResultTOQxParm(const int16_t *resultList, QxParm *record, int16_t count);

VEXO_END_DECLS

#endif
