// Model data files for the database tests: written into the test scratch folder from modelkit
// packers, with a QxParm that names them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "modelkit/database_tables.h"
#include "modelkit/table_file.h"
#include "support/alloc_hook.h"
#include "vexo/qxsptsrc.h"

namespace dbtest {

using namespace vexo::modelkit;

inline std::string TempDir() {
    const char *d = std::getenv("VEXO_TEST_TMPDIR");
    return d ? d : "/tmp";
}

inline void WriteModelFile(const TableFile &tf, const std::string &name) {
    ASSERT_TRUE(WriteFileAtomically(TempDir() + "/" + name, BuildTableFile(tf)));
}

// A QxParm naming a model data file in the scratch folder, with the given key settings.
class ModelParm {
  public:
    explicit ModelParm(const std::string &name, const KeySettings &k = {}) : dir_(TempDir()) {
        std::memset(&parm_, 0, sizeof parm_);
        std::strncpy(parm_.dataFileName, name.c_str(), sizeof parm_.dataFileName - 1);
        parm_.dataDir = dir_.c_str();
        Set(k);
    }
    void Set(const KeySettings &k) {
        parm_.printQuality = k.printQuality;
        parm_.setting22 = k.setting22;
        parm_.setting21 = k.setting21;
        parm_.printHead = k.printHead;
        parm_.setting35 = k.setting35;
        parm_.setting38 = k.setting38;
        parm_.extSetting = k.extSetting;
        parm_.mediaType = k.mediaType;
    }
    QxParm *get() { return &parm_; }

  private:
    std::string dir_;
    QxParm parm_;
};

// A result record followed by a guard area, to show that a query writes nothing past the record.
template <typename T>
struct Guarded {
    static constexpr uint8_t kFill = 0xA5;
    union {
        T record;
        uint8_t bytes[sizeof(T) + 64];
    };
    Guarded() { std::memset(bytes, kFill, sizeof bytes); }
    bool GuardIntact() const {
        for (size_t i = sizeof(T); i < sizeof bytes; ++i)
            if (bytes[i] != kFill) return false;
        return true;
    }
    bool Untouched() const {
        for (uint8_t b : bytes)
            if (b != kFill) return false;
        return true;
    }
};

}  // namespace dbtest

namespace dbtest {

// Runs call with every allocation from the k-th on failing, for growing k until it succeeds as
// without failures: every run must answer that result, a negative code or `alsoAllowed`, and free
// all it took.
template <typename Call>
void ExpectCleanUnderAllocationFailure(Call call, const char *what, int alsoAllowed = -1) {
    const int expected = call();
    for (int32_t k = 0; k < 64; ++k) {
        VexoTestFailAllocationsAfter(k);
        const int r = call();
        VexoTestFailAllocationsAfter(-1);
        EXPECT_EQ(VexoTestLiveAllocations(), 0) << what << " k=" << k;
        if (r == expected) return;
        EXPECT_TRUE(r < 0 || r == alsoAllowed) << what << " k=" << k << " answered " << r;
    }
    ADD_FAILURE() << what << " never succeeded";
}

}  // namespace dbtest
