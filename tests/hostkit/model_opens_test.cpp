// A job opens its model file once for all its requests, the capability table's included: this
// program puts a counter in front of the composer's CommandComp2Ext_Open. (What the composer
// itself opens inside a request is its own business, and not counted here.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "vexo/comcom.h"
#include "vexo/vexohost.h"

namespace {
std::atomic<int> modelOpens{0};
std::string watched;  // the model file's name
}

extern "C" int CommandComp2Ext_Open(FILE **file, const QxParm *parm) {
    using Open = int (*)(FILE **, const QxParm *);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "CommandComp2Ext_Open"));
    if (watched == parm->dataFileName) ++modelOpens;
    return real(file, parm);
}

namespace {

int Discard(void *, const void *, size_t) {
    return 0;
}

TEST(ModelOpens, AJobOpensItsModelOnce) {
    // vexo900 first: its capability table is made inside the first job.
    for (const char *model : {"vexo900.tbl", "vexo900.tbl", "vexo100.tbl"}) {
        vexo_job *job = vexo_job_new();
        watched = model;
        modelOpens = 0;
        ASSERT_EQ(vexo_job_setup(job, VEXO_SAMPLE_MODELS, model, nullptr, Discard, nullptr), VEXO_OK)
            << vexo_job_message(job);
        const uint8_t pixel[3] = {0, 0, 0};
        ASSERT_EQ(vexo_print_image(job, VEXO_PIXELS_RGB8, 1, 1, 3, pixel), VEXO_OK);
        ASSERT_EQ(vexo_job_finish(job), VEXO_OK);
        EXPECT_EQ(modelOpens.load(), 1) << model;
        vexo_job_free(job);
    }
    // A capability table asked for on its own opens the model once, and never again.
    watched = "vexo100c.tbl";
    modelOpens = 0;
    const vexo_caps *caps = nullptr;
    ASSERT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS, "vexo100c.tbl", &caps, nullptr, 0), VEXO_OK);
    ASSERT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS, "vexo100c.tbl", &caps, nullptr, 0), VEXO_OK);
    EXPECT_EQ(modelOpens.load(), 1);
}

}  // namespace
