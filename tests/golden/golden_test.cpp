// The golden streams must have exactly the digests of the committed file, on every target. A change
// of output is made deliberate with tests/golden/update-digests, which shows what changed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/golden/golden_streams.h"
#include "tests/hostkit/sha256.h"

namespace {

using namespace vexo::golden;

// Made once for both tests.
const std::map<std::string, Bytes> &Streams() {
    static const std::map<std::string, Bytes> streams = [] {
        const char *d = std::getenv("VEXO_TEST_TMPDIR");
        return GoldenStreams(std::string(d ? d : "/tmp") + "/golden-models");
    }();
    return streams;
}

TEST(GoldenStreams, MatchTheCommittedDigests) {
    std::map<std::string, std::string> expected;
    std::istringstream committed(ReadText(VEXO_GOLDEN_DIGESTS));
    for (std::string digest, name; committed >> digest >> name;) expected[name] = digest;
    ASSERT_FALSE(expected.empty());
    std::map<std::string, std::string> got;
    for (const auto &[name, stream] : Streams()) got[name] = vexo::testing::Sha256(stream);
    for (const auto &[name, digest] : expected) {
        const auto it = got.find(name);
        if (it == got.end())
            ADD_FAILURE() << name << ": no stream (the job or the page set-up failed)";
        else
            EXPECT_EQ(it->second, digest) << name;
    }
    for (const auto &[name, digest] : got)
        EXPECT_TRUE(expected.count(name)) << name << " (" << digest << ") is not in the digest file";
    if (HasFailure())
        ADD_FAILURE()
            << "if the change of output is meant, run tests/golden/update-digests and commit the file";
}

// The digests would not catch anything if the streams were trivial.
TEST(GoldenStreams, PrintTheChartOnEveryModel) {
    const std::map<std::string, Bytes> &streams = Streams();
    for (const char *model : {"vexo100/", "vexo100c/", "vexo900/"}) {
        int count = 0;
        for (const auto &[name, stream] : streams)
            if (name.rfind(model, 0) == 0) {
                ++count;
                EXPECT_GT(stream.size(), 10000u) << name;
            }
        EXPECT_GE(count, 2) << model;
    }
}

}  // namespace
