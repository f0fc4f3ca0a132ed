// A model data file from the input under the composer: one request (1 to 13) or the whole
// 7 -> 4 -> 6 job, through CommandComp2 or the CommandComp2Ext calls, with the allocations failing
// from a point the input picks.
//
// Input: style (bit 0: calls opened once, bit 1: the job instead of one request), request,
// allocation failure (0: none, n: after n - 1 allocations), job settings, then the file.
#include "fuzz/composer_calls.h"

namespace {

using namespace vexo::fuzz;

struct Settings {
    int16_t media, quality, paper, setting21, setting35, banner;
};
// Settings of the sample models' jobs: plain, matte and photo paper, every quality, black only,
// without black, a user-defined size, banner paper.
constexpr Settings kSettings[] = {
    {0, 5, 9, 0, 0, 0}, {7, 10, 9, 0, 0, 0},  {52, 0, 1, 0, 0, 0}, {0, 15, 9, 1, 0, 0},
    {0, 5, 9, 0, 1, 0}, {0, 5, 256, 0, 0, 0}, {0, 5, 9, 0, 0, 1},  {7, 5, 1, 0, 0, 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t style = in.Byte();
    const int16_t request = static_cast<int16_t>(1 + in.Byte() % 13);
    const uint8_t fail = in.Byte();
    const Settings &s = kSettings[in.Byte() % (sizeof kSettings / sizeof kSettings[0])];
    const Bytes file = in.Rest();
    const std::string &dir = ScratchFolder();
    WriteFile(dir + "/model.tbl", file.data(), file.size());

    ComposerHost host(JobHostParm(s.media, s.quality, s.paper, s.setting21, s.setting35, s.banner),
                      ModelParm(dir, "model.tbl"), {}, PaperLayout(21000, 29700));
    const Calls calls = style & 1 ? Calls::kOpenedOnce : Calls::kPerRequest;
    const int32_t live = VexoTestLiveAllocations();
    VexoTestFailAllocationsAfter(fail == 0 ? -1 : fail - 1);
    if (style & 2) {
        host.Run({COMCOM_REQ_COMMON_PARM, COMCOM_REQ_MARGIN, COMCOM_REQ_NATIVE_COMMAND}, calls, true);
    } else if (request == COMCOM_REQ_MARGIN || request == COMCOM_REQ_NATIVE_COMMAND) {
        // Both read what the common parameters put into the record, so a host asks for those first.
        host.Run({COMCOM_REQ_COMMON_PARM, request}, calls, false);
    } else {
        host.Run({request}, calls, false);
    }
    VexoTestFailAllocationsAfter(-1);
    VEXO_FUZZ_CHECK(VexoTestLiveAllocations() == live, VexoTestLiveAllocations() - live);
    return 0;
}
