// The intact sample models under whatever a host may hand the composer: host records, print
// parameter records, item lists and layout blocks from the input, and the requests in the order
// the input gives.
//
// Input: model (0 to 2), calls (bit 0: opened once), the host record, the parameter record (its
// file name and folder are the model's), the layout block, the count of entries and the entries,
// then one request code a byte (at most 16).
#include "fuzz/composer_calls.h"

#ifndef VEXO_FUZZ_MODELS_DIR
#error "VEXO_FUZZ_MODELS_DIR must name the compiled sample models"
#endif

namespace {

using namespace vexo::fuzz;

constexpr const char *kModels[] = {"vexo100.tbl", "vexo100c.tbl", "vexo900.tbl"};
const std::string kModelsDir = VEXO_FUZZ_MODELS_DIR;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const char *model = kModels[in.Byte() % 3];
    const Calls calls = in.Byte() & 1 ? Calls::kOpenedOnce : Calls::kPerRequest;
    HostParm host;
    std::memset(&host, 0, sizeof host);
    in.Fill(&host, sizeof host);
    QxParm parm;
    std::memset(&parm, 0, sizeof parm);
    in.Fill(&parm, sizeof parm);
    const QxParm names = ModelParm(kModelsDir, model);
    std::memcpy(parm.dataFileName, names.dataFileName, sizeof parm.dataFileName);
    parm.dataDir = names.dataDir;
    LayoutBlock layout;
    std::memset(&layout, 0, sizeof layout);
    in.Fill(&layout, sizeof layout);
    std::vector<ItemEntry> entries(in.Byte());
    for (ItemEntry &e : entries) e = ItemEntry{in.Take<int16_t>(), in.Take<int16_t>(), in.Take<int16_t>()};
    std::vector<int16_t> requests;
    while (!in.empty() && requests.size() < 16) requests.push_back(static_cast<int16_t>(in.Byte() % 16));

    const int32_t live = VexoTestLiveAllocations();
    ComposerHost composer(host, parm, entries, layout);
    composer.Run(requests, calls, false);
    VEXO_FUZZ_CHECK(VexoTestLiveAllocations() == live, VexoTestLiveAllocations() - live);
    return 0;
}
