// Model data files for the composer tests: a model header and the records the requests read.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "modelkit/resource_table.h"
#include "tests/resources/model_file.h"
#include "vexo/comcom.h"
#include "vexo/qxparm.h"

namespace vexo::testing {

struct HeaderValues {
    int16_t formatType = 0;
    int32_t nibbleSelector = 0;
    int32_t item24 = 0;
    int32_t minWidth = 10000, maxWidth = 32900, minHeight = 10000, maxHeight = 50000;
    int32_t refuseAll = 0;
    int16_t variant = 0;
};

inline modelkit::ResourceTable ModelHeaderTable(const HeaderValues &h) {
    return modelkit::BlockTable({h.nibbleSelector, h.item24, h.minWidth, h.maxWidth, h.minHeight, h.maxHeight,
                                 h.formatType, h.refuseAll},
                                4, h.variant);
}

inline modelkit::TableFile ModelWithHeader(const HeaderValues &h) {
    modelkit::TableFile tf;
    modelkit::AddResource(tf, 1000, ModelHeaderTable(h));
    return tf;
}

inline modelkit::TableFile ModelOfFormat(int16_t formatType) {
    HeaderValues h;
    h.formatType = formatType;
    return ModelWithHeader(h);
}

// Replaces resource `id` under tag 12 (or adds it); removes it.
inline void SetResource(modelkit::TableFile &tf, int32_t id, const modelkit::ResourceTable &t) {
    for (modelkit::TableEntry &e : tf.entries)
        if (e.tag == modelkit::kResourceTag && e.tableID == id) {
            e.contents = modelkit::BuildResourceTable(t);
            return;
        }
    modelkit::AddResource(tf, id, t);
}
inline void RemoveResource(modelkit::TableFile &tf, int32_t id) {
    for (auto it = tf.entries.begin(); it != tf.entries.end(); ++it)
        if (it->tag == modelkit::kResourceTag && it->tableID == id) {
            tf.entries.erase(it);
            return;
        }
}

// A QxParm naming a model data file in the scratch folder.
inline QxParm ParmFor(const std::string &name) {
    QxParm p;
    std::memset(&p, 0, sizeof p);
    std::strncpy(p.dataFileName, name.c_str(), sizeof p.dataFileName - 1);
    static const std::string dir = ScratchDir();  // outlives every QxParm of the test run
    p.dataDir = dir.c_str();
    return p;
}

// Item entries of a mode or item table record.
inline std::vector<int64_t> Entry(int16_t item, int16_t value, int16_t flag) {
    return {item, value, flag};
}

}  // namespace vexo::testing
