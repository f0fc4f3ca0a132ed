// Sixteen whole jobs at once, one a thread: requests 7, 4 and 6 on a sample model through both
// calling styles, then pages of seeded random lines, some on banner rolls. The libraries keep no
// state outside a job's records and context, so each thread's stream must equal, byte for byte,
// the same job run alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/jobs/whole_job.h"

namespace {

using namespace vexo::testjobs;

struct Job {
    const char *model;
    Calls calls;
    Settings settings;
    uint64_t seed;
};

constexpr int kPages = 2, kLines = 400, kWidth = 2000;

Printed RunJob(const Job &job) {
    const Composed c = Compose(VEXO_SAMPLE_MODELS_DIR, job.model, job.settings, Calls(job.calls));
    if (c.rc != 0) {
        Printed failed;
        failed.rc = c.rc;
        failed.failedCall = c.failedCall;
        return failed;
    }
    RandomLines lines(job.seed, std::min(kWidth, c.width));
    return PrintPages(c, kPages, kLines, std::ref(lines));
}

// Settings each model's printer database holds, on cut sheets and (the last ones) on banner rolls.
std::vector<Job> Jobs() {
    const Settings plain{}, matteFine{7, 10}, draft{0, 15}, mono{0, 5, 9, 1}, photo{52, 0}, fine{0, 10};
    const Settings plainRoll{0, 5, 9, 0, 0, 1}, photoRoll{52, 5, 9, 0, 0, 1};
    const struct {
        const char *model;
        Settings settings;
    } kinds[] = {{"vexo100.tbl", plain},     {"vexo100.tbl", matteFine},  {"vexo100.tbl", draft},
                 {"vexo100.tbl", mono},      {"vexo100c.tbl", plain},     {"vexo100c.tbl", photo},
                 {"vexo900.tbl", plain},     {"vexo900.tbl", fine},       {"vexo900.tbl", photo},
                 {"vexo100.tbl", plainRoll}, {"vexo100c.tbl", photoRoll}, {"vexo900.tbl", plainRoll}};
    std::vector<Job> jobs;
    for (int i = 0; i < 16; ++i) {
        const auto &k = kinds[i % 12];
        jobs.push_back({k.model, i % 2 ? Calls::kOpenedOnce : Calls::kPerRequest, k.settings,
                        static_cast<uint64_t>(1000 + i)});
    }
    return jobs;
}

TEST(JobsInThreads, EachStreamEqualsTheJobRunAlone) {
    const std::vector<Job> jobs = Jobs();
    std::vector<Printed> alone;
    for (const Job &job : jobs) {
        alone.push_back(RunJob(job));
        ASSERT_EQ(alone.back().rc, 0) << job.model << ": " << alone.back().failedCall;
        ASSERT_GT(alone.back().stream.size(), 1000u) << job.model;
    }
    std::vector<Printed> together(jobs.size());
    std::vector<std::thread> threads;
    // All threads start at once, so that the jobs overlap from their first call.
    std::atomic<int> waiting{static_cast<int>(jobs.size())};
    for (size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            together[i] = RunJob(jobs[i]);
        });
    for (std::thread &t : threads) t.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(together[i].rc, 0) << "job " << i << ": " << together[i].failedCall;
        EXPECT_TRUE(together[i].stream == alone[i].stream) << "job " << i << " on " << jobs[i].model;
    }
}

}  // namespace
