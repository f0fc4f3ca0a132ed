// vexo-print against the table of job requests every front end must plan alike: each row's
// vexo-print options give what the kit's plan answers for the row's IPP attributes (combination,
// resolution, planes, paper), or the same refusal with exit status 2.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/plan_requests.h"
#include "tests/vexo-print/run_tool.h"
#include "vexo/vexohost.h"

namespace {

using nlohmann::json;
using vexo::testing::PlanRequest;
using vexo::testing::ReadPlanRequests;
using vexo::testing::RunTool;
using vexo::testing::Scratch;
using vexo::testing::ToolRun;

// What the kit plans for the settings: the plan, or the refusal (plan.refused) and its message.
struct Expected {
    // True for every code but VEXO_OK; Plan separately fails the test on codes that are not a real
    // refusal.
    bool refused = false;
    std::string message;
    // Read after a refusal too, when its refused member names the setting. The braces leave that
    // null unless the kit fills it in.
    vexo_plan plan{};
};

// Asks the library directly for the answer the tool is measured against. A setting the library
// will not take fails the test, but the plan is still made from the others, so one run shows both
// problems.
Expected Plan(const vexo_caps *caps, const std::vector<std::pair<std::string, std::string>> &keys) {
    Expected e;
    vexo_settings *settings = vexo_settings_new();
    char message[1024] = "";
    for (const auto &[key, value] : keys)
        EXPECT_EQ(vexo_settings_set(settings, key.c_str(), value.c_str(), message, sizeof message), VEXO_OK)
            << message;
    // The braces left the size 0, so it has to be filled in before the call.
    e.plan.struct_size = sizeof e.plan;
    const int code = vexo_plan_job(caps, settings, &e.plan, message, sizeof message);
    vexo_settings_free(settings);
    // Any other code means the request itself went wrong; without this check it would pass for a
    // refusal.
    EXPECT_TRUE(code == VEXO_OK || code == VEXO_ERR_UNSUPPORTED) << code << ": " << message;
    e.refused = code != VEXO_OK;
    e.message = message;
    return e;
}

void ExpectSamePlan(const json &got, const vexo_plan &want, const std::string &what) {
    EXPECT_EQ(got["media"], want.media_code) << what;
    EXPECT_EQ(got["quality"], want.quality_code) << what;
    EXPECT_EQ(got["color"], vexo_color_mode_name(want.color_mode)) << what;
    EXPECT_EQ(got["print_color"], vexo_color_mode_name(want.print_color_mode)) << what;
    EXPECT_EQ(got["dpi"], json::array({want.x_dpi, want.y_dpi})) << what;
    EXPECT_EQ(got["plane_mode"], want.plane_mode) << what;
    // Must stop here on a mismatch, since the loop below indexes the tool's array by the kit's
    // count.
    ASSERT_EQ(got["planes"].size(), static_cast<size_t>(want.plane_count)) << what;
    for (int p = 0; p < want.plane_count; ++p)
        EXPECT_EQ(got["planes"][p]["depth"], want.planes[p].depth) << what;
    EXPECT_EQ(got["paper"]["code"], want.paper_code) << what;
    EXPECT_EQ(got["paper"]["width"], want.paper_width_mm100) << what;
    EXPECT_EQ(got["paper"]["height"], want.paper_height_mm100) << what;
    EXPECT_EQ(got["paper"]["margins"],
              json::array({want.left_mm100, want.top_mm100, want.right_mm100, want.bottom_mm100}))
        << what;
    EXPECT_EQ(got["head"], want.head) << what;
}

TEST(PlanTable, VexoPrintPlansEveryRowAsTheKitDoes) {
    int malformed = 0;
    const std::vector<PlanRequest> rows = ReadPlanRequests(VEXO_PLAN_REQUESTS, &malformed);
    ASSERT_FALSE(rows.empty()) << VEXO_PLAN_REQUESTS;
    EXPECT_EQ(malformed, 0) << VEXO_PLAN_REQUESTS;
    // Counts the rows really compared, so a table whose rows are all skipped cannot pass.
    size_t run = 0;
    for (const PlanRequest &row : rows) {
        // A dash in this column means the row has no vexo-print options to try.
        if (row.print == "-") continue;
        const std::string what =
            "line " + std::to_string(row.line) + " (" + row.model + ": " + row.print + ")";
        SCOPED_TRACE(what);
        const vexo_caps *caps = nullptr;
        char message[512];
        ASSERT_EQ(
            vexo_caps_get(VEXO_SAMPLE_MODELS, (row.model + ".tbl").c_str(), &caps, message, sizeof message),
            VEXO_OK)
            << message;
        std::string unknown;
        // The IPP column, when filled, gives the kit's settings independently of the tool's
        // options. Otherwise they are derived from the options themselves, and only then can
        // unknown be set.
        const vexo::testing::KitSettings keys = row.ipp != "-"
                                                    ? vexo::testing::ColumnPairs(row.ipp)
                                                    : vexo::testing::VexoPrintSettings(row.print, &unknown);
        EXPECT_EQ(unknown, "") << "an option the table test does not know";
        const Expected want = Plan(caps, keys);
        vexo_caps_release(caps);

        std::vector<std::string> args = {"--model-dir",      VEXO_SAMPLE_MODELS, "--model",
                                         row.model + ".tbl", "--plan",           "--json"};
        std::istringstream options(row.print);
        // Splits on white space only, so "--media photo" becomes two arguments and a value in the
        // table cannot contain a space.
        for (std::string w; options >> w;) args.push_back(w);
        const ToolRun got = RunTool(VEXO_PRINT_TOOL, args, Scratch());
        ++run;
        if (want.refused) {
            // The same setting refused; the message is in the words vexo-print was given.
            EXPECT_EQ(got.status, 2) << got.err;
            // Parsing empty text would throw, so the tool's error output is shown instead.
            ASSERT_FALSE(got.out.empty()) << got.err;
            const json refusal = json::parse(got.out);
            // A refusal that names no setting has a null pointer in the kit's plan and must appear
            // as "" in the JSON.
            EXPECT_EQ(refusal["refused"], want.plan.refused != nullptr ? want.plan.refused : "")
                << want.message;
            // An exact match: the JSON message, prefixed and ended by one newline, is all that may
            // reach standard error.
            EXPECT_EQ(got.err, "vexo-print: " + refusal["message"].get<std::string>() + "\n");
            continue;
        }
        ASSERT_EQ(got.status, 0) << got.err;
        ExpectSamePlan(json::parse(got.out), want.plan, what);
    }
    EXPECT_GT(run, 0u);
}

// The job is set up from the same plan: a real job reports the planned resolution and plane
// depths. Rows where monochrome prints from grey pages on the colour combination, and a black-only
// one.
TEST(PlanTable, AJobPrintsAtWhatItsPlanSays) {
    const std::string image = Scratch() + "/plan-job.pgm";
    std::string pgm = "P5 4 4 255\n";
    // One byte for each dot of the 4 by 4 page: 0, 16, 32 and so on up to 240.
    for (int i = 0; i < 16; ++i) pgm.push_back(static_cast<char>(i * 16));
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(image, std::ios::binary) << pgm;
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"vexo100.tbl", {"--quality", "draft", "--mono"}},
        {"vexo100.tbl", {"--media", "matte", "--quality", "normal", "--mono"}},
        {"vexo100.tbl", {"--mono"}},
        {"vexo900.tbl", {"--mono"}},
    };
    for (const auto &[model, options] : cases) {
        std::vector<std::string> args = {"--model-dir", VEXO_SAMPLE_MODELS, "--model",
                                         model,         "--custom-size",    "89x127"};
        args.insert(args.end(), options.begin(), options.end());
        std::string what = model;
        for (const auto &o : options) what += " " + o;
        SCOPED_TRACE(what);
        // A copy, so that --plan and --json do not reach the real job, while both runs share the
        // model, size and options.
        std::vector<std::string> planArgs = args;
        planArgs.insert(planArgs.end(), {"--plan", "--json"});
        const ToolRun plan = RunTool(VEXO_PRINT_TOOL, planArgs, Scratch());
        ASSERT_EQ(plan.status, 0) << plan.err;
        const json planned = json::parse(plan.out);
        // The printed stream is thrown away; the checks below read what the job reports on
        // standard error.
        args.insert(args.end(), {"-o", "/dev/null", image});
        const ToolRun job = RunTool(VEXO_PRINT_TOOL, args, Scratch());
        ASSERT_EQ(job.status, 0) << job.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(job.err, m, std::regex(R"(dots at (\d+) x (\d+) dpi)"))) << job.err;
        // For example, "dots at 600 x 300 dpi" becomes [600, 300], the same shape as the plan's
        // dpi.
        EXPECT_EQ(json::array({std::stoi(m[1]), std::stoi(m[2])}), planned["dpi"]);
        // Joins the depths in plane order: depths 2, 1 and 1 become "2,1,1", looked for as " of
        // 2,1,1 bits". The words around it keep a shorter list from matching part of a longer one.
        std::string bits;
        for (const auto &p : planned["planes"])
            bits += (bits.empty() ? "" : ",") + std::to_string(p["depth"].get<int>());
        EXPECT_NE(job.err.find(" of " + bits + " bits"), std::string::npos) << job.err;
        // The modes differ when the job prints with another combination than the color asked for,
        // and the report must then say so.
        if (planned["print_color"] != planned["color"]) {
            EXPECT_NE(job.err.find("monochrome from grey pages on the color combination"), std::string::npos)
                << job.err;
        }
    }
}

}  // namespace
