// How the printer application maps a job's IPP media-type, print-quality and colour mode onto the
// sample models' combinations, and what it says when the model does not print the request.
#include <gtest/gtest.h>

#include <string>

#include "printer-app/job_choice.h"

namespace {

using vexo::app::ChooseCombination;
using vexo::app::JobRequest;

const vexo_caps *Caps(const char *model) {
    const vexo_caps *caps = nullptr;
    char message[256] = "";
    EXPECT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS_DIR, model, &caps, message, sizeof message), VEXO_OK) << message;
    return caps;
}

struct Case {
    const char *model;
    const char *media_type;
    int ipp_quality;
    int color_mode;
    // What prints: the kit's media and quality names, colour mode and resolution; or, when
    // `media` is null, the words the refusal must hold.
    const char *media, *quality;
    int printed_color, x_dpi, y_dpi;
    const char *refusal = nullptr;
};

constexpr int C = VEXO_COLOR, K = VEXO_MONOCHROME;
constexpr int D = VEXO_IPP_DRAFT, N = VEXO_IPP_NORMAL, H = VEXO_IPP_HIGH;

const Case kCases[] = {
    // the model's most ordinary media when the job names none
    {"vexo100.tbl", "", N, C, "plain", "normal", C, 720, 360},
    {"vexo100.tbl", "stationery", D, C, "plain", "draft", C, 360, 360},
    {"vexo100.tbl", "stationery", H, C, "plain", "fine", C, 720, 720},
    // the same quality prints finer on matte paper
    {"vexo100.tbl", "photographic-matte", N, C, "matte", "normal", C, 720, 720},
    {"vexo100.tbl", "matte", H, C, "matte", "fine", C, 1440, 720},  // the kit's own name
    // of the two qualities that are IPP high, the faster one that prints on the media
    {"vexo100.tbl", "photographic-glossy", H, C, "photo", "fine", C, 1440, 720},
    {"vexo100.tbl", "stationery", N, K, "plain", "normal", K, 720, 360},
    // no monochrome mode for plain draft: grey pages go through the colour mode
    {"vexo100.tbl", "stationery", D, K, "plain", "draft", C, 360, 360},
    {"vexo900.tbl", "stationery", D, C, "plain", "draft", C, 720, 360},
    {"vexo900.tbl", "stationery", N, K, "plain", "normal", C, 720, 360},
    {"vexo900.tbl", "photographic-glossy", H, C, "photo", "fine", C, 1440, 720},
    // refusals name the setting, the media and what that media does print at
    {"vexo100.tbl", "photographic-matte", D, C, nullptr, nullptr, 0, 0, 0,
     "print-quality 'draft' is not supported with media-type 'photographic-matte' in color (this media prints "
     "at: normal, high)"},
    {"vexo900.tbl", "photographic-glossy", D, C, nullptr, nullptr, 0, 0, 0,
     "print-quality 'draft' is not supported with media-type 'photographic-glossy'"},
    {"vexo900.tbl", "photographic-matte", N, C, nullptr, nullptr, 0, 0, 0,
     "media-type 'photographic-matte' is not supported (supported: stationery, photographic-glossy)"},
    {"vexo100.tbl", "stationery", 7, C, nullptr, nullptr, 0, 0, 0, "print-quality 'unknown' is not supported"},
};

TEST(JobChoice, MapsIppSettingsOntoTheModelsCombinations) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.media_type + " " + std::to_string(c.ipp_quality) + " " +
                     std::to_string(c.color_mode));
        const vexo_caps *caps = Caps(c.model);
        ASSERT_NE(caps, nullptr);
        JobRequest request;
        request.media_type = c.media_type;
        request.ipp_quality = c.ipp_quality;
        request.color_mode = c.color_mode;
        const auto choice = ChooseCombination(caps, request);
        if (!c.media) {
            EXPECT_EQ(choice.combination, nullptr);
            EXPECT_NE(choice.error.find(c.refusal), std::string::npos) << choice.error;
            continue;
        }
        ASSERT_NE(choice.combination, nullptr) << choice.error;
        char room[16];
        EXPECT_STREQ(vexo_media_name(choice.combination->media_code, room, sizeof room), c.media);
        EXPECT_STREQ(vexo_quality_name(choice.combination->quality_code, room, sizeof room), c.quality);
        EXPECT_EQ(choice.combination->color_mode, c.printed_color);
        EXPECT_EQ(choice.combination->x_dpi, c.x_dpi);
        EXPECT_EQ(choice.combination->y_dpi, c.y_dpi);
        EXPECT_TRUE(choice.combination->supported);
    }
}

// The settings text is what the kit composes the job from: it must set up, at the chosen
// combination's resolution, for standard and custom sizes alike.
TEST(JobChoice, SettingsComposeTheChosenCombination) {
    const vexo_caps *caps = Caps("vexo100.tbl");
    ASSERT_NE(caps, nullptr);
    struct Size {
        const char *name;
        int width, height;
        int paper_width_mm100;
    };
    const Size sizes[] = {{"iso_a4_210x297mm", 21000, 29700, 21000},
                          {"na_letter_8.5x11in", 21590, 27940, 21590},
                          {"custom_100x150mm_100x150mm", 10000, 15000, 10000},
                          {"", 0, 0, 21590}};  // the first paper
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        JobRequest request;
        request.media_type = "photographic-matte";
        request.size_name = size.name;
        request.width_mm100 = size.width;
        request.height_mm100 = size.height;
        const auto choice = ChooseCombination(caps, request);
        ASSERT_NE(choice.combination, nullptr) << choice.error;
        vexo_settings *settings = vexo_settings_new();
        char message[256] = "";
        ASSERT_EQ(vexo_settings_parse(settings, vexo::app::SettingsText(choice).c_str(), message, sizeof message),
                  VEXO_OK)
            << message;
        vexo_job *job = vexo_job_new();
        const auto ignore = [](void *, const void *, size_t) { return 0; };
        ASSERT_EQ(vexo_job_setup(job, VEXO_SAMPLE_MODELS_DIR, "vexo100.tbl", settings, ignore, nullptr), VEXO_OK)
            << vexo_job_message(job);
        const vexo_job_info *info = vexo_job_get_info(job);
        EXPECT_EQ(info->x_dpi, 720);
        EXPECT_EQ(info->y_dpi, 720);
        EXPECT_EQ(info->paper_width_mm100, size.paper_width_mm100);
        vexo_job_free(job);
        vexo_settings_free(settings);
    }
}

// Five resolutions print on the first sample model; they are listed coarsest first, once each.
TEST(JobChoice, ListsEachResolutionOnce) {
    const auto list = vexo::app::SupportedResolutions(Caps("vexo100.tbl"));
    const vexo::app::Resolution want[] = {{360, 360}, {720, 360}, {720, 720}, {1440, 720}, {1440, 1440}};
    ASSERT_EQ(list.size(), std::size(want));
    for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(list[i] == want[i]) << i;
}

}  // namespace
