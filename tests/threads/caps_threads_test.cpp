// Capability tables from many threads at once: held, planned on, jobs set up from them and let go
// in any order, so that tables are made, shared and freed again while other threads use their own
// holds (the ThreadSanitizer build runs this).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vexo/vexohost.h"

namespace {

int Discard(void *, const void *, size_t) {
    return 0;
}

TEST(CapsInThreads, HoldsPlansAndReleasesFromEveryThreadAtOnce) {
    constexpr int kThreads = 8, kRounds = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            const char *model = t % 2 ? "vexo900.tbl" : "vexo100.tbl";
            for (int round = 0; round < kRounds; ++round) {
                const vexo_caps *caps = nullptr;
                char message[256];
                if (vexo_caps_get(VEXO_SAMPLE_MODELS_DIR, model, &caps, message, sizeof message) != VEXO_OK) {
                    ++failures;
                    continue;
                }
                vexo_settings *s = vexo_settings_new();
                vexo_settings_parse(s, "media-type=stationery print-quality=3 print-color-mode=monochrome", nullptr, 0);
                vexo_plan plan;
                std::memset(&plan, 0, sizeof plan);
                plan.struct_size = sizeof plan;
                if (vexo_plan_job(caps, s, &plan, message, sizeof message) != VEXO_OK || plan.quality_code != 15 ||
                    plan.print_color_mode != VEXO_COLOR)
                    ++failures;
                vexo_settings_free(s);
                vexo_job *job = vexo_job_new();
                if (vexo_job_setup_plan(job, caps, &plan, Discard, nullptr) != VEXO_OK) ++failures;
                // The table may go before the job: the job keeps nothing of it.
                if (std::string(vexo_caps_model_name(caps)).find("Vexo VX") != 0) ++failures;
                vexo_caps_release(caps);
                const uint8_t grey[1] = {128};
                if (vexo_print_image(job, VEXO_PIXELS_GRAY8, 1, 1, 1, grey) != VEXO_OK) ++failures;
                vexo_job_free(job);
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
