// The model-level files (name list, group file, change file, calibration list) of the sample
// models, one of them replaced by the input, through every lookup that reads them: names come back
// terminated, nothing is written past the caller's record and nothing stays allocated.
//
// Input: which file (0 to 3), a model ID tried besides the samples' 21 and 37, a calibration
// query (match type, values A, B, C), then the file's bytes.
#include <filesystem>

#include "fuzz/fuzz_input.h"
#include "support/alloc_hook.h"
#include "vexo/qxsptsrc.h"

#ifndef VEXO_FUZZ_MODELS_DIR
#error "VEXO_FUZZ_MODELS_DIR must name the compiled sample models"
#endif

namespace {

using namespace vexo::fuzz;

constexpr const char *kFiles[] = {"vexoname581.tbl", "vexodbg0581.tbl", "vexochg0581.tbl", "vxcal021.ini"};

// The sample files, copied once into the scratch folder with the model data files they name.
const std::string &Folder() {
    static const std::string dir = [] {
        const std::string &d = ScratchFolder();
        for (const auto &e : std::filesystem::directory_iterator(VEXO_FUZZ_MODELS_DIR)) {
            if (!e.is_regular_file()) continue;
            std::filesystem::copy_file(e.path(), d + "/" + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return d;
    }();
    return dir;
}

template <size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, 0, N) != nullptr;
}

void CheckNames(const QXNameData &d) {
    VEXO_FUZZ_CHECK(Terminated(d.defaultDataName) && Terminated(d.calibratedDataName) &&
                        Terminated(d.calibrationName) && Terminated(d.extraName),
                    0);
}

void Lookups(int32_t model, const QXCalibrationQuery &query, const char *dir) {
    const int32_t live = VexoTestLiveAllocations();
    std::unique_ptr<QXNameData> names(new QXNameData{});
    const int r = GetDefaultQXNameData(model, names.get(), dir);
    VEXO_FUZZ_CHECK(r == QXDB_BAD_ARGUMENT || r == QXDB_FILE_ERROR || (r >= 0 && r <= 31), r);
    CheckNames(*names);
    QXCalibrationQuery q = query;
    q.modelID = static_cast<int16_t>(model);
    std::unique_ptr<QXNameData> one(new QXNameData(*names)), two(new QXNameData(*names));
    const int r1 = GetCalibratedQXNameData(&q, one.get(), dir);
    VEXO_FUZZ_CHECK(r1 == 0 || r1 == 1 || r1 == QXDB_BAD_ARGUMENT, r1);
    CheckNames(*one);
    const int r2 = GetCalibratedQXNameDataTwo(&q, two.get(), dir, dir);
    VEXO_FUZZ_CHECK(r2 == 0 || r2 == 1 || r2 == QXDB_BAD_ARGUMENT, r2);
    CheckNames(*two);

    auto infoCode = [](int c) {
        return c == 0 || c == QXDB_INFO_OPEN_FAILED || c == QXDB_INFO_NAME_TOO_LONG ||
               c == QXDB_INFO_BAD_ENTRY_FORMAT || c == QXDB_INFO_BAD_RECORD_FORMAT ||
               c == QXDB_INFO_NO_TABLE || c == QXDB_INFO_BAD_ARGUMENT;
    };
    std::unique_ptr<QXGroupInfo> group(new QXGroupInfo{});
    const int g = GetGroupInfo(model, group.get(), dir);
    VEXO_FUZZ_CHECK(infoCode(g), g);
    std::unique_ptr<QXChangeInfo> change(new QXChangeInfo{});
    const int c = GetChangeInfo(model, change.get(), dir);
    VEXO_FUZZ_CHECK(infoCode(c), c);
    VEXO_FUZZ_CHECK(c == QXDB_INFO_BAD_ARGUMENT || Terminated(change->modelFileName), c);
    VEXO_FUZZ_CHECK(VexoTestLiveAllocations() == live, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &dir = Folder();
    Input in(data, size);
    const size_t which = in.Byte() % 4;
    const char *name = kFiles[which];
    const int32_t model = in.Take<int32_t>();
    QXCalibrationQuery query{0, in.Take<uint16_t>(), in.Take<int32_t>(), in.Take<int32_t>(),
                             in.Take<int32_t>()};
    const std::string path = dir + "/" + name;
    static const std::vector<Bytes> intactFiles = [] {
        std::vector<Bytes> files;
        for (const char *f : kFiles) files.push_back(ReadFile(std::string(VEXO_FUZZ_MODELS_DIR) + "/" + f));
        return files;
    }();
    const Bytes &intact = intactFiles[which];
    const Bytes file = in.Rest();
    WriteFile(path, file.data(), file.size());
    for (int32_t id : {int32_t{21}, int32_t{37}, model}) Lookups(id, query, dir.c_str());
    WriteFile(path, intact.data(), intact.size());
    return 0;
}
