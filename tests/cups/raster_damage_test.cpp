// Seeded random damage to small raster jobs, run through the filter's loop in this process: one
// to three corner pages (see CornerPage), as version 1, 2, 3 or PWG raster,
// with bytes overwritten and the stream cut short. Every job must end with status 0, or 1 and an
// ERROR line, and what the filter wrote must read as a valid printer stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cups/raster_filter.h"
#include "raster_fixture.h"
#include "streamkit/stream.h"

namespace vexo::testing {
namespace {

constexpr int kMutants = 300;
constexpr cups_cspace_t kSpaces[] = {CUPS_CSPACE_SW, CUPS_CSPACE_SRGB, CUPS_CSPACE_CMYK, CUPS_CSPACE_K};

// xorshift64: the same jobs on every run and target.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

int Keep(void *user, const void *data, size_t length) {
    static_cast<std::string *>(user)->append(static_cast<const char *>(data), length);
    return 0;
}

TEST(RasterDamage, EveryDamagedJobEndsWithAStatusAndAValidStream) {
    cupsfilter::JobChoices choices;
    choices.modelDir = VEXO_SAMPLE_MODELS;
    choices.modelFile = "vexo100.tbl";
    choices.settings = {{"media", "plain"}, {"quality", "normal"}};
    Random random{0x9e3779b97f4a7c15ull};
    const cups_mode_t modes[] = {CUPS_RASTER_WRITE_COMPRESSED, CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_PWG};
    int failed = 0;
    for (int mutant = 0; mutant < kMutants; ++mutant) {
        const int form = static_cast<int>(random.Below(4));
        std::vector<RasterPage> pages(1 + random.Below(3), CornerPage(kSpaces[random.Below(4)]));
        std::string raster = form == 0 ? WriteVersion1(pages) : WriteRaster(pages, modes[form - 1]);
        // Mostly the headers, where one byte changes what the rest means.
        for (uint32_t n = 1 + random.Below(6); n > 0; --n) {
            const size_t header = random.Below(static_cast<uint32_t>(pages.size())) *
                                  (raster.size() / pages.size());
            const size_t at = random.Below(2) ? header + random.Below(1800) : random.Below(static_cast<uint32_t>(raster.size()));
            raster[at % raster.size()] = static_cast<char>(random.Below(4) ? random.Next() : 0xff);
        }
        if (random.Below(3) == 0) raster.resize(random.Below(static_cast<uint32_t>(raster.size())));

        std::string stream, messages;
        const int status = cupsfilter::RunRasterBuffer(
            choices, reinterpret_cast<const uint8_t *>(raster.data()), raster.size(), Keep, &stream,
            [&](const std::string &line) { messages += line + "\n"; });
        SCOPED_TRACE("mutant " + std::to_string(mutant) + " (form " + std::to_string(form) + "):\n" + messages);
        ASSERT_TRUE(status == cupsfilter::kExitOk || status == cupsfilter::kExitFailed) << status;
        EXPECT_EQ(status == cupsfilter::kExitFailed, messages.find("ERROR: ") != std::string::npos);
        const auto parsed = streamkit::ParseStream(reinterpret_cast<const uint8_t *>(stream.data()), stream.size());
        EXPECT_TRUE(parsed.ok()) << streamkit::ListStream(parsed);
        failed += status == cupsfilter::kExitFailed;
    }
    // The damage must reach the filter's checks, not only the libcups reader's.
    EXPECT_GT(failed, kMutants / 10);
    EXPECT_LT(failed, kMutants);
}

}  // namespace
}  // namespace vexo::testing
