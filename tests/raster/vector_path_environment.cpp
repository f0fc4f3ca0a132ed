// Runs the raster tests on the path that VEXO_TEST_VECTOR_PATH names ("portable" or "sse2"), or
// on the one the library chooses for this processor when it is not set. A path the processor or
// the target lacks fails the run instead of quietly testing another one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "raster/vector_paths.h"

namespace {

class ForcedVectorPath : public testing::Environment {
  public:
    void SetUp() override {
        const char *name = std::getenv("VEXO_TEST_VECTOR_PATH");
        if (name == nullptr || *name == 0) return;
        const VexoTestVectorPath path = std::strcmp(name, "portable") == 0 ? VEXO_TEST_PATH_PORTABLE
                                        : std::strcmp(name, "sse2") == 0   ? VEXO_TEST_PATH_SSE2
                                                                           : VEXO_TEST_PATH_CHOSEN;
        ASSERT_NE(path, VEXO_TEST_PATH_CHOSEN) << "unknown VEXO_TEST_VECTOR_PATH " << name;
        ASSERT_EQ(VexoTestForceVectorPath(path), 0) << "this processor cannot run the " << name << " path";
    }
    void TearDown() override { VexoTestForceVectorPath(VEXO_TEST_PATH_CHOSEN); }
};

testing::Environment *const kForcedPath = testing::AddGlobalTestEnvironment(new ForcedVectorPath);

}  // namespace
