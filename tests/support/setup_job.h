// A job's set-up as a host runs it: the model file opened once with CommandComp2Ext_Open, then
// request 7 (common parameters), request 4 (margins of an A4 page) and request 6 (set-up
// commands) through that one handle. Shared by the read-count test and the set-up benchmark.
#pragma once

#include <stdio.h>
#include <string.h>

#include "vexo/comcom.h"
#include "vexo/qxvs.h"

namespace vexo::testing {

// Result of the first failing call, 0 when the whole set-up succeeded.
inline int RunJobSetup(const char *modelDir, const char *modelFile) {
    QxParm parm;
    memset(&parm, 0, sizeof parm);
    if (strlen(modelFile) >= sizeof parm.dataFileName) return -1;
    strcpy(parm.dataFileName, modelFile);
    parm.dataDir = modelDir;
    HostParm host;
    memset(&host, 0, sizeof host);
    host.hostCode = -1;  // the extended form of the host record
    host.printQuality = 5;
    host.paperSize = 9;  // A4
    host.setting43 = 99;

    FILE *file = nullptr;
    int result = CommandComp2Ext_Open(&file, &parm);
    if (result != 0) return result;
    ItemEntry entries[QX_QUERY_ITEMS];
    LayoutBlock layout;
    memset(&layout, 0, sizeof layout);
    ItemList list{0, entries, &layout};
    int16_t code = COMCOM_REQ_COMMON_PARM;
    result = CommandComp2Ext(&host, &code, &list, &parm, file);
    if (result == 0) {
        // The margins are asked for the mapped items of the completed record, as hosts do.
        static const int16_t kMapped[] = {1, 3, 4, 5, 10, 19, 20, 21, 22, 35, 38, 39, 41, 43, 44, 45, 46};
        int16_t query[QX_QUERY_ITEMS] = {};
        CopyQxParmTOQuery(&parm, query);
        for (int16_t item : kMapped) entries[list.count++] = ItemEntry{item, query[item], 0};
        layout.paperWidth = 21000;
        layout.paperHeight = 29700;
        code = COMCOM_REQ_MARGIN;
        result = CommandComp2Ext(&host, &code, &list, &parm, file);
    }
    if (result == 0) {
        code = COMCOM_REQ_NATIVE_COMMAND;
        result = CommandComp2Ext(&host, &code, &list, &parm, file);
    }
    const int closed = CommandComp2Ext_Close(file);
    return result != 0 ? result : closed;
}

}  // namespace vexo::testing
