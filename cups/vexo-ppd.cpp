// vexo-ppd: writes one PPD per model in a model folder, from the host kit's capabilities.
//   vexo-ppd [--installed-model-dir DIR] MODEL_DIR OUT_DIR
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cups/ppd_writer.h"
#include "tools/common/command_line.h"
#include "tools/common/output_file.h"
#include "tools/common/tool.h"

using vexo::tools::Fail;
namespace exitcode = vexo::tools::exitcode;

namespace {

// Callback for vexo_models_list: user is the vector that main passes along. push_back copies the
// name into a std::string, so the list stays valid whatever happens to the pointer after the call.
int AddModel(void *user, const char *modelFile) {
    static_cast<std::vector<std::string> *>(user)->push_back(modelFile);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    vexo::tools::SetToolName("vexo-ppd");
    vexo::tools::CleanUpOnSignals();
    CLI::App app{"Writes one PPD per model in MODEL_DIR into OUT_DIR, from the models' capabilities."};
    std::string modelDir, outDir, installedDir;
    app.add_option("MODEL_DIR", modelDir, "folder of the model files")->required();
    app.add_option("OUT_DIR", outDir, "folder the PPDs are written into (made if missing)")->required();
    app.add_option("--installed-model-dir", installedDir,
                   "folder the filter reads the models from once installed (default: MODEL_DIR)");
    int status = exitcode::kOk;
    if (!vexo::tools::ParseCommandLine(app, argc, argv, &status)) return status;
    // Filled in only after parsing, since the default depends on MODEL_DIR. This folder only goes
    // into the PPD text; the capabilities below are read from modelDir, so the installed folder
    // need not exist yet.
    if (installedDir.empty()) installedDir = modelDir;

    std::vector<std::string> models;
    const int listed = vexo_models_list(modelDir.c_str(), AddModel, &models);
    if (listed < 0) return Fail(exitcode::kFailed, "cannot list the models in " + modelDir + ": " + vexo_strerror(listed));
    if (models.empty()) return Fail(exitcode::kFailed, "no model files in " + modelDir);
    // A folder left by an earlier run is accepted through EEXIST. mkdir makes only the last path
    // component: for out/ppd, out must already exist.
    if (mkdir(outDir.c_str(), 0755) != 0 && errno != EEXIST)
        return Fail(exitcode::kFailed, "cannot make " + outDir + ": " + std::strerror(errno));

    // The first failure ends the run, and PPDs already written stay: if the third of five models
    // fails, two PPDs remain and the last two models are not tried.
    for (const std::string &model : models) {
        char message[512] = "";
        vexo::cupsfilter::PpdSource source;
        const int found = vexo_caps_get(modelDir.c_str(), model.c_str(), &source.caps, message, sizeof message);
        if (found != VEXO_OK) return Fail(exitcode::kFailed, model + ": " + message);
        source.modelFile = model;
        source.modelDir = installedDir;
        std::string error;
        const std::string ppd = vexo::cupsfilter::MakePpd(source, &error);
        // Released before the result is checked, so the failure return below gives the
        // capabilities back too. The PPD text is a string of its own and source is not used again
        // in this pass.
        vexo_caps_release(source.caps);
        if (ppd.empty()) return Fail(exitcode::kFailed, model + ": " + error);
        const std::string path = outDir + "/" + vexo::cupsfilter::PpdFileName(model);
        // Never seen half written: the shared writer goes through a temporary file and a rename.
        if (!vexo::tools::WriteOutputFile(path, std::vector<uint8_t>(ppd.begin(), ppd.end()), &error))
            return Fail(exitcode::kFailed, error);
    }
    return 0;
}
