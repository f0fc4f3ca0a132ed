// The table of job requests every front end must plan alike (tests/common/plan_requests.txt):
// each row's PPD choices and its IPP attributes, given to cupsfilter as a job's options with the
// generated PPD, make the filter plan what the kit's plan answers for the row, or refuse the same
// setting.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ppd_raster.h"
#include "tests/common/plan_requests.h"

namespace vexo::testing {
namespace {

const std::string kModels = VEXO_SAMPLE_MODELS;

// The PPD choices in the kit's words: the test's own reading of the PPD, to ask the plan what a
// row of PPD choices alone means.
std::vector<std::pair<std::string, std::string>> KitSettingsOfChoices(const std::string &text) {
    std::vector<std::pair<std::string, std::string>> settings;
    for (const auto &[option, choice] : ColumnPairs(text)) {
        if (option == "MediaType") settings.emplace_back("media", choice);
        if (option == cupsfilter::kQualityOption) settings.emplace_back("quality", choice);
        if (option == "ColorModel")
            for (const auto &c : cupsfilter::kColorModels)
                if (choice == c.choice) settings.emplace_back("color", c.setting);
        if (option == "PageSize") {
            const pwg_media_t *pwg = pwgMediaForPPD(choice.c_str());
            if (pwg) settings.emplace_back("paper", pwg->pwg);
        }
    }
    return settings;
}

// The filter's DEBUG line about the plan, as the filter writes it.
std::string Described(const std::string &modelFile, const vexo_plan &plan) {
    std::string planes;
    for (int i = 0; i < plan.plane_count; ++i)
        planes += std::string(i ? "," : "") + vexo_ink_name(plan.planes[i].ink) + ":" +
                  std::to_string(plan.planes[i].depth);
    char text[512];
    std::snprintf(
        text, sizeof text,
        "DEBUG: %s: media %d quality %d color %d printed in %d, %d x %d dpi, plane mode %d, planes %s, "
        "paper %d (%d x %d)",
        modelFile.c_str(), plan.media_code, plan.quality_code, plan.color_mode, plan.print_color_mode,
        plan.x_dpi, plan.y_dpi, plan.plane_mode, planes.c_str(), plan.paper_code,
        static_cast<int>(plan.paper_width_mm100), static_cast<int>(plan.paper_height_mm100));
    return text;
}

// What the kit plans for the settings: the filter's DEBUG line, or "refused: SETTING".
std::string Expected(const std::string &modelFile,
                     const std::vector<std::pair<std::string, std::string>> &settings) {
    const vexo_caps *caps = nullptr;
    char message[1024] = "";
    if (vexo_caps_get(kModels.c_str(), modelFile.c_str(), &caps, message, sizeof message) != VEXO_OK)
        return std::string("no model: ") + message;
    vexo_settings *s = vexo_settings_new();
    std::string answer;
    for (const auto &[key, value] : settings)
        if (vexo_settings_set(s, key.c_str(), value.c_str(), message, sizeof message) != VEXO_OK)
            answer = "unreadable " + key + ": " + message;
    vexo_plan plan{};
    plan.struct_size = sizeof plan;
    if (answer.empty()) {
        const int planned = vexo_plan_job(caps, s, &plan, message, sizeof message);
        answer = planned == VEXO_OK ? Described(modelFile, plan)
                                    : std::string("refused: ") + (plan.refused ? plan.refused : "?");
    }
    vexo_settings_free(s);
    vexo_caps_release(caps);
    return answer;
}

// What the filter did: its plan's DEBUG line, or "refused: SETTING".
std::string Answered(const ProcessRun &run, const std::string &modelFile) {
    const std::string plan = "DEBUG: " + modelFile + ": media ", refused = "DEBUG: plan refused: ";
    for (const std::string &start : {plan, refused}) {
        const size_t at = run.err.find(start);
        if (at == std::string::npos) continue;
        const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
        return start == plan ? line : "refused: " + line.substr(refused.size());
    }
    return "no plan in:\n" + run.err;
}

// The size of paper a row asks for, in points; the PPD's default where it asks none.
void PaperOf(ppd_file_t *ppd, const PlanRequest &row, bool ippColumn, float *width, float *height) {
    const ppd_size_t *size = ppdPageSize(ppd, nullptr);
    *width = size->width;
    *height = size->length;
    for (const auto &[name, value] : ColumnPairs(ippColumn ? row.ipp : row.ppd)) {
        const pwg_media_t *pwg = nullptr;
        // libcups reads a custom size only in its self-describing form, custom_NAME_WxHmm.
        if (ippColumn && name == "media")
            pwg = pwgMediaForPWG(
                (value.rfind("custom_", 0) == 0 ? "custom_size_" + value.substr(7) : value).c_str());
        if (!ippColumn && name == "PageSize") pwg = pwgMediaForPPD(value.c_str());
        if (pwg) {
            *width = static_cast<float>(pwg->width * 72.0 / 2540.0);
            *height = static_cast<float>(pwg->length * 72.0 / 2540.0);
        }
    }
}

TEST(Requests, TheFilterPlansEveryRowAsTheKit) {
    const std::string scratch = ScratchDir() + "/requests";
    mkdir(scratch.c_str(), 0755);
    MakeServerBin(scratch);
    int malformed = 0;
    const std::vector<PlanRequest> rows = ReadPlanRequests(VEXO_PLAN_REQUESTS, &malformed);
    ASSERT_FALSE(rows.empty()) << VEXO_PLAN_REQUESTS;
    EXPECT_EQ(malformed, 0) << VEXO_PLAN_REQUESTS;
    int run = 0;
    for (const PlanRequest &row : rows) {
        const std::string modelFile = row.model + ".tbl", ppdPath = TestPpdDir() + "/" + row.model + ".ppd";
        Ppd ppd(ppdPath);
        ASSERT_TRUE(ppd.ppd) << ppdPath;
        ppdMarkDefaults(ppd.ppd);
        const std::string expected = row.ipp != "-" ? Expected(modelFile, ColumnPairs(row.ipp))
                                                    : Expected(modelFile, KitSettingsOfChoices(row.ppd));
        for (const bool ippColumn : {true, false}) {
            if (!(ippColumn ? row.ipp != "-" : row.ppd != "-")) continue;
            SCOPED_TRACE("plan_requests.txt line " + std::to_string(row.line) + ", " +
                         (ippColumn ? "IPP attributes " + row.ipp : "PPD choices " + row.ppd));
            float width = 0, height = 0;
            PaperOf(ppd.ppd, row, ippColumn, &width, &height);
            const RasterPage page = BoxPage(width, height, 360, 360, 100, 200, 16, 16, CUPS_CSPACE_SRGB);
            const std::string file = scratch + "/request.ras";
            WriteFile(file, WriteRaster({page}));
            std::vector<std::string> options;
            for (const auto &[name, value] : ColumnPairs(ippColumn ? row.ipp : row.ppd))
                options.push_back(name + "=" + value);
            const ProcessRun filtered = Cupsfilter(scratch, ppdPath, options, file);
            const std::string answered = Answered(filtered, modelFile);
            EXPECT_EQ(answered, expected);
            EXPECT_EQ(filtered.status == 0, expected.rfind("DEBUG:", 0) == 0) << filtered.err;
            ++run;
        }
    }
    std::printf("%d requests through cupsfilter\n", run);
}

}  // namespace
}  // namespace vexo::testing
