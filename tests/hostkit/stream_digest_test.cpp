// The chart printed on the sample models gives byte for byte the same stream on every target: the
// separation and halftoning are integer arithmetic, and the digests below are pinned on all three.
// The models are compiled from their descriptions here, so that the test needs no native tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "description.h"
#include "vocabulary.h"
#include "tests/hostkit/sha256.h"
#include "tools/testchart/testchart.h"
#include "vexo/vexohost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The models are compiled once, by the initialiser of the static; later calls only answer the
// stored path. Should the lambda throw, the static stays unset and the next call compiles again.
std::string ModelDir() {
    static const std::string dir = [] {
        const std::string out = std::getenv("VEXO_TEST_TMPDIR");
        for (const char *name : {"vexo100", "vexo900"}) {
            std::ifstream in(std::string(VEXO_SAMPLE_SOURCES) + "/" + name + ".json");
            std::stringstream text;
            text << in.rdbuf();
            const auto description = nlohmann::json::parse(text.str());
            const Bytes bytes = vexo::model::CompileDescription(description, VEXO_SAMPLE_SOURCES);
            // Binary mode keeps a 0x0A byte from becoming CR LF where text mode translates line
            // ends. The temporary stream closes at the end of this statement, so the table is
            // written out before a job opens it.
            std::ofstream(out + "/" + name + ".tbl", std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // The names the settings use travel beside the model.
            if (const auto vocabulary = vexo::model::VocabularyOf(description, VEXO_SAMPLE_SOURCES))
                std::ofstream(out + "/" + name + ".vocab.json") << vocabulary->dump();
        }
        return out;
    }();
    return dir;
}

// Receives the job's output, with `user` pointing at the buffer of the running case. Pieces are
// appended as they come, so the digest does not depend on where the output is split.
int Collect(void *user, const void *data, size_t length) {
    auto *stream = static_cast<Bytes *>(user);
    stream->insert(stream->end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    return 0;
}

TEST(StreamDigest, TheChartGivesTheSameBytesOnEveryTarget) {
    const vexo::tools::RgbImage chart = vexo::tools::RenderChart(vexo::tools::BundledChartDescription(), 50);
    struct Case {
        const char *model, *settings, *sha256;
    };
    // The first two rows share a model and differ in settings; the third repeats the first row's
    // settings on the other model.
    const Case cases[] = {
        {"vexo100.tbl", "paper=a4", "cb354c122c00fa0b31dd0c385b4827007b85651abe2bea3c4cf3186401a0031f"},
        {"vexo100.tbl", "paper=letter media=matte quality=fine",
         "f2a6d06d30cf0f0f5ca41ae74953a4abacbc713671b81e2346d96e98c1ab00da"},
        {"vexo900.tbl", "paper=a4", "5d117650c486bbcbc8bc7fa8af213b649138b2a5066168ed2a40a2d794f6be77"},
    };
    for (const auto &c : cases) {
        vexo_settings *settings = vexo_settings_new();
        vexo_job *job = vexo_job_new();
        Bytes stream;
        ASSERT_EQ(vexo_settings_parse(settings, c.settings, nullptr, 0), VEXO_OK);
        ASSERT_EQ(vexo_job_setup(job, ModelDir().c_str(), c.model, settings, Collect, &stream), VEXO_OK)
            << vexo_job_message(job);
        // The rows carry no padding: at 3 bytes a pixel, a width of 400 would give a stride of
        // 1200 bytes.
        ASSERT_EQ(vexo_print_image(job, VEXO_PIXELS_RGB8, chart.width, chart.height,
                                   static_cast<size_t>(chart.width) * 3, chart.rgb.data()),
                  VEXO_OK)
            << vexo_job_message(job);
        // The digest is taken only after the finish, so that it also covers whatever the finish
        // still sends.
        ASSERT_EQ(vexo_job_finish(job), VEXO_OK) << vexo_job_message(job);
        EXPECT_EQ(vexo::testing::Sha256(stream), c.sha256) << c.model << " " << c.settings << ", " << stream.size()
                                                           << " bytes";
        vexo_job_free(job);
        vexo_settings_free(settings);
    }
}

// Checks the hash helper on its own, so that a mismatch in the chart test can be put down to the
// printed stream.
TEST(StreamDigest, DigestsOfKnownTexts) {
    EXPECT_EQ(vexo::testing::Sha256({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(vexo::testing::Sha256(Bytes(abc.begin(), abc.end())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
