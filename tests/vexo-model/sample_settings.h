// The print settings a sample model's printer database holds, read from the compiled model through
// the dumper, so that the tests cover every record without listing them again.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "description.h"
#include "modelkit/table_file.h"

namespace vexo::testing {

struct DatabaseSetting {
    int16_t media, quality, setting21, head;
};

inline std::vector<DatabaseSetting> SampleDatabaseSettings(const std::string &model) {
    modelkit::Bytes bytes;
    if (!modelkit::ReadWholeFile(std::string(VEXO_SAMPLE_MODELS_DIR) + "/" + model, &bytes))
        throw std::runtime_error("cannot read " + model);
    const model::Json doc = model::DumpTableFile(bytes, model::FileKind::kModel);
    std::vector<DatabaseSetting> out;
    for (const model::Json &table : doc.at("database").at("tables")) {
        // Combined tables are per media type; separated table 2000 keys on it.
        if (!table.contains("media") && table.value("id", 0) != 2000) continue;
        for (const model::Json &r : table.at("records")) {
            const model::Json &k = r.at("key");
            const int media =
                table.contains("media") ? table.at("media").get<int>() : k.at("mediaType").get<int>();
            out.push_back({static_cast<int16_t>(media), k.at("printQuality").get<int16_t>(),
                           k.at("setting21").get<int16_t>(), k.at("printHead").get<int16_t>()});
        }
    }
    return out;
}

}  // namespace vexo::testing
