// Requests 7, 4 and 6 of a job on each sample model, through both calling styles, with every
// allocation failing in turn: the request that meets the failure answers an error and frees what
// it took, the same request with memory back succeeds, and the job then holds exactly the records
// and set-up commands of the job that never ran short.
#include "tests/outofmemory/failing_memory.h"

namespace {

using namespace vexo::testjobs;

bool SameRecords(const Composed &a, const Composed &b) {
    return a.rc == b.rc && a.setup == b.setup && std::memcmp(&a.host, &b.host, sizeof a.host) == 0 &&
           std::memcmp(&a.layout, &b.layout, sizeof a.layout) == 0 &&
           std::memcmp(&a.parm, &b.parm, offsetof(QxParm, dataDir)) == 0;
}

struct Case {
    const char *model;
    Settings settings;
};

TEST(ComposingOutOfMemory, EveryAllocationFailingInTurn) {
    const Case cases[] = {{"vexo100.tbl", {}},
                          {"vexo100.tbl", {0, 5, 9, 1, 0, 1, 0}},
                          {"vexo100c.tbl", {52, 0}},
                          {"vexo900.tbl", {}},
                          {"vexo900.tbl", {52, 10, 1, 0, 0, 0, 0}}};
    for (const Case &c : cases) {
        for (Calls calls : {Calls::kPerRequest, Calls::kOpenedOnce}) {
            SCOPED_TRACE(std::string(c.model) +
                         (calls == Calls::kOpenedOnce ? ", opened once" : ", per request"));
            const Composed reference = Compose(VEXO_SAMPLE_MODELS_DIR, c.model, c.settings, calls);
            ASSERT_EQ(reference.rc, 0) << reference.failedCall;
            int32_t k = 0;
            for (; k < 5000; ++k) {
                const int32_t live = VexoTestLiveAllocations();
                FailingMemory memory(k);
                const Composed job = Compose(VEXO_SAMPLE_MODELS_DIR, c.model, c.settings, calls,
                                             memory.Retrying([](int r) { return r != 0; }));
                EXPECT_EQ(VexoTestLiveAllocations(), live) << "allocation " << k;
                if (memory.failed().empty()) {
                    EXPECT_TRUE(SameRecords(job, reference)) << "no failure met at allocation " << k;
                    break;
                }
                SCOPED_TRACE(memory.failed() + " failing at allocation " + std::to_string(k) + " with " +
                             std::to_string(memory.failure()));
                EXPECT_EQ(memory.leaked(), 0);
                EXPECT_EQ(memory.retried(), 0);
                EXPECT_TRUE(SameRecords(job, reference));
                if (HasFailure()) return;
            }
            EXPECT_GT(k, 0) << "the job allocated nothing";
        }
    }
}

}  // namespace
