// The sample models compiled from their descriptions in the process, and the settings of every
// record of a model's printer database.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "description.h"
#include "tests/jobs/whole_job.h"

namespace vexo::testjobs {

inline std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compiles every description of `sources` into `dir` as NAME.tbl, in the process (the tool is not
// built on the cross targets, nor in the fuzz build), and copies the calibration lists beside them.
inline void CompileSampleModels(const std::string &sources, const std::string &dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    for (const auto &e : fs::directory_iterator(sources)) {
        const fs::path &p = e.path();
        if (p.extension() == ".ini")
            fs::copy_file(p, dir / p.filename(), fs::copy_options::overwrite_existing);
        if (p.extension() != ".json") continue;
        const model::Json description = model::Json::parse(ReadText(p.string()));
        const Bytes bytes = model::CompileDescription(description, sources);
        std::ofstream out(dir + "/" + p.stem().string() + ".tbl", std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + dir);
    }
}

// The settings of every record of a model's printer database.
inline std::vector<Settings> DatabaseSettings(const std::string &modelPath) {
    const std::string text = ReadText(modelPath);
    const model::Json doc = model::DumpTableFile(Bytes(text.begin(), text.end()), model::FileKind::kModel);
    std::vector<Settings> out;
    for (const model::Json &table : doc.at("database").at("tables")) {
        if (!table.contains("media") && table.value("id", 0) != 2000) continue;
        for (const model::Json &r : table.at("records")) {
            const model::Json &k = r.at("key");
            Settings s;
            s.media = static_cast<int16_t>(table.contains("media") ? table.at("media").get<int>()
                                                                   : k.at("mediaType").get<int>());
            s.quality = k.at("printQuality").get<int16_t>();
            s.setting21 = k.at("setting21").get<int16_t>();
            s.head = k.at("printHead").get<int16_t>();
            out.push_back(s);
        }
    }
    return out;
}

}  // namespace vexo::testjobs
