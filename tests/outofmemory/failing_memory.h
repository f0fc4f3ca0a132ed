// Runs a whole job with the k-th allocation from its start failing, for every k in turn: the call
// that meets the failure must answer an error and leave nothing allocated beyond what it held
// before; called again with memory back, it must succeed, so that the job ends exactly as the job
// without a failure did.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/alloc_hook.h"
#include "tests/jobs/whole_job.h"

namespace vexo::testjobs {

class FailingMemory {
  public:
    // Allocations from the k-th on fail until a call meets the failure.
    explicit FailingMemory(int32_t k) { VexoTestFailAllocationsAfter(k); }
    ~FailingMemory() { VexoTestFailAllocationsAfter(-1); }

    // The hook for the job driver. `isFailure` tells an error answer from success.
    template <typename IsFailure>
    Hook Retrying(IsFailure isFailure) {
        return [this, isFailure](const char *what, const std::function<int()> &call) {
            const int32_t before = VexoTestLiveAllocations();
            int r = call();
            if (!failed_.empty() || !isFailure(r)) return r;
            failed_ = what;
            failure_ = r;
            VexoTestFailAllocationsAfter(-1);
            // A call that took a context or table may keep it; anything else it took is a leak.
            leaked_ = VexoTestLiveAllocations() - before;
            r = call();
            retried_ = r;
            return r;
        };
    }
    // The call that met the failure ("" when the job needed fewer allocations than k).
    const std::string &failed() const { return failed_; }
    int failure() const { return failure_; }
    int retried() const { return retried_; }
    int32_t leaked() const { return leaked_; }

  private:
    std::string failed_;
    int failure_ = 0, retried_ = 0;
    int32_t leaked_ = 0;
};

}  // namespace vexo::testjobs
