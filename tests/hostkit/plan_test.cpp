// Job plans on the sample models: the cross-front-end request table (tests/common/plan_requests.txt)
// planned from its IPP, PPD and vexo-print columns alike, the monochrome rule and the refusals, the
// capability table's defaults, margins, heads and resolutions, holds and their release, the
// model's vocabulary (damaged, missing, a media added by data alone) and the progress check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/plan_requests.h"
#include "vexo/vexohost.h"

namespace {

using vexo::testing::ColumnPairs;
using vexo::testing::PlanRequest;
using vexo::testing::ReadPlanRequests;
using vexo::testing::VexoPrintSettings;

// The directory is reused when it already exists, since the result of mkdir is not looked at, so
// files from an earlier run can still be there. VEXO_TEST_TMPDIR must be set, because a
// std::string cannot be built from a null pointer.
std::string Scratch(const std::string &name) {
    const std::string dir = std::string(std::getenv("VEXO_TEST_TMPDIR")) + "/" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A file that cannot be opened reads as an empty string, with no failure raised here.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The stream is a temporary, so it is flushed and closed before the
// function returns and the next vexo_caps_get sees the finished file.
void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// With vocabulary false only the table is written; a description already in dir stays there, so a
// test that wants none has to remove it first.
void CopyModel(const std::string &name, const std::string &dir, bool vocabulary) {
    const std::string from = std::string(VEXO_SAMPLE_MODELS) + "/" + name;
    WriteFile(dir + "/" + name + ".tbl", ReadFile(from + ".tbl"));
    if (vocabulary) WriteFile(dir + "/" + name + ".vocab.json", ReadFile(from + ".vocab.json"));
}

// A table held for the length of a scope.
struct Caps {
    // Stays null when the table cannot be had, so check code before using it. Keep a Caps as a
    // local: a copy would release the same hold a second time.
    const vexo_caps *caps = nullptr;
    std::string message;
    int code;
    Caps(const std::string &dir, const std::string &file) {
        char room[512] = "";
        code = vexo_caps_get(dir.c_str(), file.c_str(), &caps, room, sizeof room);
        message = room;
    }
    // Runs after a failed get as well, where the pointer may still be null; the holds test below
    // covers releasing null.
    ~Caps() { vexo_caps_release(caps); }
};

// The outcome of one planning call. The plan starts zeroed, so refused is null until vexo_plan_job
// names a setting there.
struct Planned {
    int code = VEXO_OK;
    vexo_plan plan{};
    std::string message;
};

// Settings as kit key=value pairs, planned.
Planned Plan(const vexo_caps *caps, const std::vector<std::pair<std::string, std::string>> &pairs) {
    Planned p;
    vexo_settings *s = vexo_settings_new();
    char room[512] = "";
    for (const auto &[key, value] : pairs) {
        const int set = vexo_settings_set(s, key.c_str(), value.c_str(), room, sizeof room);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a Planned. A pair that cannot be set fails the test, and planning goes on with
        // the others.
        EXPECT_EQ(set, VEXO_OK) << key << "=" << value << ": " << room;
    }
    // The size has to be filled in before the call; a plan that gives one byte less is refused
    // with VEXO_ERR_ARGUMENT, as a later test shows.
    p.plan.struct_size = sizeof p.plan;
    p.code = vexo_plan_job(caps, s, &p.plan, room, sizeof room);
    p.message = room;
    // The settings go before the plan is returned, so callers read the plan, refused included,
    // without them. The tests do keep the table held while they read it.
    vexo_settings_free(s);
    return p;
}

// The request table's columns in the kit's keys: IPP attributes are kit keys already; PPD choices
// and vexo-print options are mapped as those front ends map them.
std::vector<std::pair<std::string, std::string>> FromPpd(const std::string &column) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &[option, choice] : ColumnPairs(column)) {
        if (option == "MediaType") {
            out.emplace_back("media", choice);
        } else if (option == "vexoQuality") {
            out.emplace_back("quality", choice);
        } else if (option == "ColorModel") {
            // Gray and CMY have their own words; every other choice becomes plain color, so a
            // misspelt ColorModel is not reported here.
            out.emplace_back("color", choice == "Gray"  ? "monochrome"
                                      : choice == "CMY" ? "color-no-black"
                                                        : "color");
        } else if (option == "PageSize" && choice.rfind("Custom.", 0) == 0) {
            // Drops the seven characters of "Custom.", so Custom.100x150mm becomes
            // custom_100x150mm. This branch has to come before the general PageSize one, which
            // would pass the choice on unchanged.
            out.emplace_back("paper", "custom_" + choice.substr(7));
        } else if (option == "PageSize") {
            out.emplace_back("paper", choice);
        } else {
            // An option with no mapping fails the test instead of being dropped, as a dropped one
            // could leave two plans alike by accident.
            ADD_FAILURE() << "unknown PPD option " << option;
        }
    }
    return out;
}

// What two plans must share to print alike.
std::string Summary(const Planned &p) {
    // A refusal is compared by the refused setting and the code alone. The message is left out, so
    // its wording may differ between columns without failing the comparison.
    if (p.code != VEXO_OK)
        return "refused " + std::string(p.plan.refused ? p.plan.refused : "(none)") + " code " +
               std::to_string(p.code);
    const vexo_plan &l = p.plan;
    // The monochrome test cuts this text at " mode " and compares what stands before it, so the
    // order and wording up to there must match the string that test builds.
    std::string s = "media " + std::to_string(l.media_code) + " quality " + std::to_string(l.quality_code) +
                    " color " + std::to_string(l.color_mode) + " on " + std::to_string(l.print_color_mode) +
                    " " + std::to_string(l.x_dpi) + "x" + std::to_string(l.y_dpi) + " mode " +
                    std::to_string(l.plane_mode) + " planes";
    // Planes are written as ink:depth in plan order, so two plans with the same inks in another
    // order count as different.
    for (int i = 0; i < l.plane_count; ++i)
        s += " " + std::to_string(l.planes[i].ink) + ":" + std::to_string(l.planes[i].depth);
    // Lengths are in hundredths of a millimetre, and margins run left, top, right, bottom: 340
    // stands for 3.4 mm.
    return s + " paper " + std::to_string(l.paper_code) + " " + std::to_string(l.paper_width_mm100) + "x" +
           std::to_string(l.paper_height_mm100) + " margins " + std::to_string(l.left_mm100) + " " +
           std::to_string(l.top_mm100) + " " + std::to_string(l.right_mm100) + " " +
           std::to_string(l.bottom_mm100) + " head " + std::to_string(l.head);
}

// Each row gives up to three wordings of one request. The first one present is the reference, and
// the others must give the same Summary, whether that is a plan or a refusal. The reference is
// then checked against the table's own entry for the combination.
TEST(Plans, EveryRequestOfTheTablePlansAlikeFromEachFrontEndsWords) {
    int malformed = 0;
    const std::vector<PlanRequest> table = ReadPlanRequests(VEXO_PLAN_REQUESTS, &malformed);
    ASSERT_FALSE(table.empty()) << VEXO_PLAN_REQUESTS;
    EXPECT_EQ(malformed, 0) << "rows without four columns in " << VEXO_PLAN_REQUESTS;
    int rows = 0, refusals = 0;
    for (const PlanRequest &row : table) {
        SCOPED_TRACE("plan_requests.txt line " + std::to_string(row.line) + ": " + row.model + " | " +
                     row.ipp + " | " + row.ppd + " | " + row.print);
        const std::string columns[4] = {row.model, row.ipp, row.ppd, row.print};
        // Held for the whole row, because the plans' refused strings and the combination found
        // below are read until the end of the loop body.
        Caps caps(VEXO_SAMPLE_MODELS, columns[0] + ".tbl");
        ASSERT_EQ(caps.code, VEXO_OK) << caps.message;
        std::vector<Planned> plans;
        // A column of "-" means that this front end has no wording for the request, so no plan is
        // made from it.
        if (columns[1] != "-") plans.push_back(Plan(caps.caps, ColumnPairs(columns[1])));
        if (columns[2] != "-") plans.push_back(Plan(caps.caps, FromPpd(columns[2])));
        if (columns[3] != "-") plans.push_back(Plan(caps.caps, VexoPrintSettings(columns[3])));
        // A row with "-" in all three columns would check nothing and is an error in the table;
        // front() below also needs at least one plan.
        ASSERT_FALSE(plans.empty());
        ++rows;
        // A reference into the vector, taken once all plans are in. A push_back after this point
        // could move the elements and leave it dangling.
        const Planned &expected = plans.front();
        for (const Planned &p : plans) EXPECT_EQ(Summary(p), Summary(expected)) << p.message;
        if (expected.code != VEXO_OK) {
            ++refusals;
            // Agreement between the columns is not enough: three plans could fail alike for
            // another reason, such as a bad argument, so the code itself is checked too.
            EXPECT_EQ(expected.code, VEXO_ERR_UNSUPPORTED) << expected.message;
            ASSERT_NE(expected.plan.refused, nullptr);
            // The message names what was refused and what the model prints instead.
            const std::string m = expected.message;
            EXPECT_TRUE(m.find("prints") != std::string::npos || m.find("accepts") != std::string::npos) << m;
            continue;
        }
        // The capability table says the same of the combination.
        const vexo_combination *c = vexo_caps_find(caps.caps, expected.plan.media_code,
                                                   expected.plan.quality_code, expected.plan.color_mode);
        ASSERT_NE(c, nullptr);
        // An entry being found does not settle it, as the entry carries its own supported flag.
        EXPECT_TRUE(c->supported);
        // The lookup uses the colour mode asked for, while this is the mode printed with. They
        // differ where monochrome is printed from a colour combination.
        EXPECT_EQ(c->print_color_mode, expected.plan.print_color_mode);
        EXPECT_EQ(c->x_dpi, expected.plan.x_dpi);
        EXPECT_EQ(c->plane_count, expected.plan.plane_count);
    }
    // Floors against a request table that has shrunk or is read only in part. Refused rows count
    // in both numbers, since rows goes up before the refusal branch.
    EXPECT_GE(rows, 60);
    EXPECT_GE(refusals, 15);
}

TEST(Plans, TheMonochromeRuleResolutionsAndRefusalsNameWhatTheyChose) {
    // A case takes one of two forms. With code 0, refused is null and the seven numbers are the
    // expected plan; with a refusal the numbers are unread zeros, and refused and message are
    // checked instead.
    struct Case {
        const char *model, *settings;
        int code;
        const char *refused;  // or the expected media quality color print-color dpi planes
        // color is the mode asked for and print the mode used. Monochrome on vexo100 stationery
        // prints in monochrome with 1 plane at quality 5, but at draft, quality 15, it prints from
        // the colour combination with 4 planes.
        int media, quality, color, print, x, y, planes;
        // A fragment to be found somewhere in the refusal's message, not the whole text.
        const char *message;
    };
    const int C = VEXO_COLOR, M = VEXO_MONOCHROME, U = VEXO_ERR_UNSUPPORTED;
    const Case cases[] = {
        // Black only where the model has it; elsewhere the colour combination from grey pages.
        {"vexo100", "media-type=stationery print-quality=4 print-color-mode=monochrome", 0, nullptr, 0, 5, M,
         M, 720, 360, 1, ""},
        {"vexo100", "media-type=stationery print-quality=3 print-color-mode=monochrome", 0, nullptr, 0, 15, M,
         C, 360, 360, 4, ""},
        {"vexo100", "media=photo color=monochrome", 0, nullptr, 52, 5, M, C, 720, 720, 3, ""},
        {"vexo900", "print-color-mode=monochrome", 0, nullptr, 0, 5, M, C, 720, 360, 4, ""},
        {"vexo900", "color=monochrome quality=fine", 0, nullptr, 0, 10, M, C, 720, 720, 4, ""},
        // IPP print-quality: the most ordinary quality of that value; with a resolution, the one there.
        {"vexo100", "media-type=photographic-glossy print-quality=5", 0, nullptr, 52, 10, C, C, 1440, 720, 3,
         ""},
        {"vexo100", "media-type=photographic print-quality=5 printer-resolution=1440x1440dpi", 0, nullptr, 52,
         0, C, C, 1440, 1440, 3, ""},
        // printer-resolution alone: the default quality where it prints there, else the most ordinary.
        {"vexo900", "media-type=stationery printer-resolution=720x360dpi", 0, nullptr, 0, 5, C, C, 720, 360,
         4, ""},
        {"vexo100", "printer-resolution=360dpi", 0, nullptr, 0, 15, C, C, 360, 360, 4, ""},
        {"vexo100", "print-color-mode=auto", 0, nullptr, 0, 5, C, C, 720, 360, 4, ""},
        // Refusals name the setting and what the model prints instead.
        {"vexo100", "head=1", U, "head", 0, 0, 0, 0, 0, 0, 0,
         "head 1 is not a print head the model accepts; it accepts 0"},
        {"vexo900", "head=-3", U, "head", 0, 0, 0, 0, 0, 0, 0, "it accepts 0"},
        {"vexo900", "color=color-no-black", U, "color", 0, 0, 0, 0, 0, 0, 0,
         "color mode color-no-black is not one the model prints; it prints color, monochrome"},
        {"vexo100", "media=plain color=color-no-black", U, "color", 0, 0, 0, 0, 0, 0, 0,
         "on plain at normal the model prints color, monochrome"},
        {"vexo900", "media-type=photographic-matte", U, "media", 0, 0, 0, 0, 0, 0, 0,
         "it prints plain (stationery), photo (photographic-glossy)"},
        {"vexo100", "media=photo quality=draft", U, "quality", 0, 0, 0, 0, 0, 0, 0,
         "on photo in color it prints normal, fine, photo"},
        {"vexo100", "print-quality=3 printer-resolution=720x720dpi", U, "resolution", 0, 0, 0, 0, 0, 0, 0,
         "draft on plain in color prints at 360dpi"},
        {"vexo100", "printer-resolution=600dpi", U, "resolution", 0, 0, 0, 0, 0, 0, 0,
         "360dpi (draft), 720x360dpi (normal), 720dpi (fine)"},
        {"vexo100", "media=custom_50x50mm", U, "paper", 0, 0, 0, 0, 0, 0, 0, "outside what the model prints"},
        {"vexo100", "paper=a3", U, "paper", 0, 0, 0, 0, 0, 0, 0, "it prints letter, a4, custom sizes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + ": " + c.settings);
        Caps caps(VEXO_SAMPLE_MODELS, std::string(c.model) + ".tbl");
        ASSERT_EQ(caps.code, VEXO_OK) << caps.message;
        const Planned p = Plan(caps.caps, ColumnPairs(c.settings));
        // Stops the test on a mismatch, because the code decides which fields of the case mean
        // anything.
        ASSERT_EQ(p.code, c.code) << p.message;
        if (c.code != VEXO_OK) {
            ASSERT_NE(p.plan.refused, nullptr);
            EXPECT_STREQ(p.plan.refused, c.refused);
            EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
            continue;
        }
        EXPECT_EQ(p.plan.refused, nullptr);
        // Planning must leave the caller's size as it was, so the same plan can be handed on to
        // vexo_job_setup_plan.
        EXPECT_EQ(p.plan.struct_size, sizeof(vexo_plan));
        // Compares media, quality, both colour modes and the resolution only. The first case comes
        // down to media 0, quality 5 and 720x360 with monochrome twice. The cut removes the
        // planes, so their count is checked separately below.
        EXPECT_EQ(Summary(p).substr(0, Summary(p).find(" mode ")),
                  "media " + std::to_string(c.media) + " quality " + std::to_string(c.quality) + " color " +
                      std::to_string(c.color) + " on " + std::to_string(c.print) + " " + std::to_string(c.x) +
                      "x" + std::to_string(c.y));
        EXPECT_EQ(p.plan.plane_count, c.planes);
    }
}

TEST(Plans, AJobSetUpFromAPlanPrintsWhatTheSameSettingsPrint) {
    // The plan made first, the job from it, and a job from the settings: the same stream; a plan
    // the host changed into something the model does not print is refused.
    Caps caps(VEXO_SAMPLE_MODELS, "vexo100.tbl");
    ASSERT_EQ(caps.code, VEXO_OK);
    const char *text = "media=matte quality=fine paper=custom_100x150mm color=monochrome";
    Planned p = Plan(caps.caps, ColumnPairs(text));
    ASSERT_EQ(p.code, VEXO_OK) << p.message;
    // Captures nothing, so it converts to the plain function pointer the library takes. The string
    // to fill comes through user, which lets one lambda serve all three jobs.
    auto collect = [](void *user, const void *data, size_t length) {
        static_cast<std::string *>(user)->append(static_cast<const char *>(data), length);
        return 0;
    };
    // Two rows of two grey pixels. The last size argument of vexo_print_image is the bytes in a
    // row, 2 here, and 3 for the single RGB pixel in the progress test.
    const uint8_t grey[4] = {0, 80, 160, 255};
    // Declared before the jobs, as each job writes through a pointer to its string until it is
    // freed.
    std::string fromPlan, fromSettings;
    vexo_job *a = vexo_job_new();
    ASSERT_EQ(vexo_job_setup_plan(a, caps.caps, &p.plan, collect, &fromPlan), VEXO_OK) << vexo_job_message(a);
    EXPECT_EQ(vexo_job_get_info(a)->color_mode, VEXO_MONOCHROME);
    EXPECT_EQ(vexo_job_get_info(a)->printable_x_mm100, p.plan.left_mm100);
    // What remains of the paper width after the left margin and the printable width must be the
    // plan's right margin, which ties the job's geometry to the plan's.
    EXPECT_EQ(vexo_job_get_info(a)->paper_width_mm100 - vexo_job_get_info(a)->printable_x_mm100 -
                  vexo_job_get_info(a)->printable_width_mm100,
              p.plan.right_mm100);
    ASSERT_EQ(vexo_print_image(a, VEXO_PIXELS_GRAY8, 2, 2, 2, grey), VEXO_OK) << vexo_job_message(a);
    // Neither job calls vexo_job_finish, so both streams end at the same point and can be compared
    // byte for byte.
    vexo_job_free(a);
    vexo_settings *s = vexo_settings_new();
    ASSERT_EQ(vexo_settings_parse(s, text, nullptr, 0), VEXO_OK);
    vexo_job *b = vexo_job_new();
    ASSERT_EQ(vexo_job_setup(b, VEXO_SAMPLE_MODELS, "vexo100.tbl", s, collect, &fromSettings), VEXO_OK);
    vexo_settings_free(s);  // the job keeps nothing of the settings
    ASSERT_EQ(vexo_print_image(b, VEXO_PIXELS_GRAY8, 2, 2, 2, grey), VEXO_OK) << vexo_job_message(b);
    vexo_job_free(b);
    // Two empty streams would be equal as well, so the comparison below means something only with
    // this check.
    EXPECT_FALSE(fromPlan.empty());
    // EXPECT_TRUE on the comparison keeps the binary streams out of the failure output, where
    // EXPECT_EQ would print them.
    EXPECT_TRUE(fromPlan == fromSettings);

    p.plan.quality_code = 15;  // matte has no draft
    vexo_job *c = vexo_job_new();
    std::string none;
    EXPECT_EQ(vexo_job_setup_plan(c, caps.caps, &p.plan, collect, &none), VEXO_ERR_UNSUPPORTED);
    EXPECT_NE(std::string(vexo_job_message(c)).find("quality draft on media matte"), std::string::npos)
        << vexo_job_message(c);
    vexo_job_free(c);
    // The changed plan is refused during setup, before a single byte reaches the callback.
    EXPECT_TRUE(none.empty());
    vexo_plan small{};
    // One byte short of the full structure. The null settings are not what is refused here: the
    // thread test below plans with null settings and succeeds.
    small.struct_size = sizeof small - 1;
    EXPECT_EQ(vexo_plan_job(caps.caps, nullptr, &small, nullptr, 0), VEXO_ERR_ARGUMENT);
}

TEST(Capabilities, DefaultsMarginsHeadsAndResolutionsOfTheSampleModels) {
    struct Case {
        const char *model;
        // Both run left, top, right, bottom. Each common margin is the larger of what custom sizes
        // and the listed papers need: on vexo100 the left rises from 340 to Letter's 635, while
        // the right stays at 930. That 9.3 mm with 3.4 mm and 203.2 mm makes a widest size of
        // 215.9 mm.
        int32_t custom[4], common[4];
        const char *resolutions;
    };
    const Case cases[] = {
        // vexo100's custom sizes keep 3.4 mm left, 3 mm top and 12.7 mm bottom; the right margin is
        // largest at the widest size, where the printable width stops at 203.2 mm. vexo900 keeps 2.5 mm
        // at either side. Letter has 6.35 mm at each side.
        {"vexo100",
         {340, 300, 930, 1270},
         {635, 300, 930, 1270},
         "360x360 720x360 720x720 1440x720 1440x1440"},
        {"vexo900", {250, 300, 250, 1270}, {635, 300, 635, 1270}, "720x360 720x720 1440x720 1440x1440"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        Caps caps(VEXO_SAMPLE_MODELS, std::string(c.model) + ".tbl");
        ASSERT_EQ(caps.code, VEXO_OK) << caps.message;
        vexo_caps_defaults d{};
        d.struct_size = sizeof d;
        ASSERT_EQ(vexo_caps_get_defaults(caps.caps, &d), VEXO_OK);
        EXPECT_EQ(d.media_code, 0);
        EXPECT_EQ(d.quality_code, 5);
        EXPECT_EQ(d.color_mode, VEXO_COLOR);
        EXPECT_EQ(d.head, 0);
        EXPECT_EQ(d.paper_code, 9);
        ASSERT_NE(d.paper, nullptr);
        EXPECT_STREQ(d.paper->pwg_name, "iso_a4_210x297mm");
        // Used twice. After the second call it holds the common margins, and the paper loop below
        // relies on that, so the two calls must keep their order.
        int32_t m[4];
        vexo_caps_custom_margins(caps.caps, &m[0], &m[1], &m[2], &m[3]);
        // Copied into vectors because gtest would compare the bare arrays as pointers; a failure
        // then also lists the four values.
        EXPECT_EQ(std::vector<int32_t>(m, m + 4), std::vector<int32_t>(c.custom, c.custom + 4));
        vexo_caps_common_margins(caps.caps, &m[0], &m[1], &m[2], &m[3]);
        EXPECT_EQ(std::vector<int32_t>(m, m + 4), std::vector<int32_t>(c.common, c.common + 4));
        EXPECT_EQ(vexo_caps_head_count(caps.caps), 1);
        EXPECT_EQ(vexo_caps_head(caps.caps, 0), 0);
        // An index past the last head gives -1, which cannot be confused with head 0.
        EXPECT_EQ(vexo_caps_head(caps.caps, 1), -1);
        std::string resolutions;
        for (int i = 0; i < vexo_caps_resolution_count(caps.caps); ++i) {
            int x = 0, y = 0;
            ASSERT_EQ(vexo_caps_resolution(caps.caps, i, &x, &y), VEXO_OK);
            resolutions += (i ? " " : "") + std::to_string(x) + "x" + std::to_string(y);
        }
        EXPECT_EQ(resolutions, c.resolutions);
        // The count itself is the first index out of range; it is refused even though both output
        // pointers are null.
        EXPECT_EQ(vexo_caps_resolution(caps.caps, vexo_caps_resolution_count(caps.caps), nullptr, nullptr),
                  VEXO_ERR_ARGUMENT);
        EXPECT_EQ(vexo_caps_has_vocabulary(caps.caps), 1);
        EXPECT_STREQ(vexo_caps_ink_name(caps.caps, VEXO_INK_MAGENTA_2), "light magenta");
        // Every custom size and paper prints within the common margins.
        for (const char *paper :
             {"custom_89x127mm", "custom_150x600mm", "na_letter_8.5x11in", "iso_a4_210x297mm"}) {
            const Planned p = Plan(caps.caps, {{"paper", paper}});
            ASSERT_EQ(p.code, VEXO_OK) << paper << ": " << p.message;
            EXPECT_TRUE(p.plan.left_mm100 <= m[0] && p.plan.top_mm100 <= m[1] && p.plan.right_mm100 <= m[2] &&
                        p.plan.bottom_mm100 <= m[3])
                << paper << ": " << Summary(p);
        }
    }
    vexo_caps_defaults old{};
    // Claims room for the size field alone, so no default could be stored; the call has to refuse
    // it.
    old.struct_size = sizeof(size_t);
    Caps caps(VEXO_SAMPLE_MODELS, "vexo100.tbl");
    EXPECT_EQ(vexo_caps_get_defaults(caps.caps, &old), VEXO_ERR_ARGUMENT);
}

TEST(Capabilities, ATableIsSharedWhileHeldAndMadeAgainAfterItsLastRelease) {
    const std::string dir = Scratch("holds");
    // Works on a copy, since the test rewrites the description and the sample models are shared
    // with the other tests.
    CopyModel("vexo100", dir, true);
    const vexo_caps *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(vexo_caps_get(dir.c_str(), "vexo100.tbl", &a, nullptr, 0), VEXO_OK);
    ASSERT_EQ(vexo_caps_get(dir.c_str(), "vexo100.tbl", &b, nullptr, 0), VEXO_OK);
    // The same pointer for the same directory and file shows that the second get added a hold and
    // did not build a second table.
    EXPECT_EQ(a, b);
    vexo_caps_release(a);
    EXPECT_STREQ(vexo_caps_model_name(b), "Vexo VX100");  // still held once
    // A changed description is read when the table is made again, after the last hold went.
    std::string vocab = ReadFile(dir + "/vexo100.vocab.json");
    // Puts two capital letters O in place of the zeros, ten characters for ten, so the model name
    // is the only thing that changes in the JSON.
    vocab.replace(vocab.find("Vexo VX100"), 10, "Vexo VX1OO");
    WriteFile(dir + "/vexo100.vocab.json", vocab);
    ASSERT_EQ(vexo_caps_get(dir.c_str(), "vexo100.tbl", &c, nullptr, 0), VEXO_OK);
    // b still holds the table, so this get returns the one already made, with the old name,
    // although the file on disk has changed.
    EXPECT_STREQ(vexo_caps_model_name(c), "Vexo VX100");
    vexo_caps_release(c);
    // The last hold goes here. The next get has to read the files again and so finds the new name.
    vexo_caps_release(b);
    ASSERT_EQ(vexo_caps_get(dir.c_str(), "vexo100.tbl", &c, nullptr, 0), VEXO_OK);
    EXPECT_STREQ(vexo_caps_model_name(c), "Vexo VX1OO");
    vexo_caps_release(c);
    vexo_caps_release(nullptr);

    // Threads getting, planning on and releasing the same table at once (the thread sanitizer
    // target runs this).
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The main thread has no hold left, so between rounds the table may lose its last hold
            // and be made again while another thread is asking for it.
            for (int i = 0; i < 3; ++i) {
                const vexo_caps *caps = nullptr;
                if (vexo_caps_get(dir.c_str(), "vexo100.tbl", &caps, nullptr, 0) != VEXO_OK) {
                    ++failures;
                    continue;
                }
                vexo_plan plan{};
                plan.struct_size = sizeof plan;
                // Null settings plan the model's defaults, which here means quality 5.
                if (vexo_plan_job(caps, nullptr, &plan, nullptr, 0) != VEXO_OK || plan.quality_code != 5)
                    ++failures;
                vexo_caps_release(caps);
            }
        });
    // The lambdas capture dir and failures by reference, so every thread must have ended before
    // either is read for the result or goes out of scope.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Vocabulary, WithoutADescriptionTheNamesAreNeutralAndADamagedOneIsRefusedByName) {
    const std::string dir = Scratch("vocabulary");
    unlink((dir + "/vexo100.vocab.json").c_str());  // a FIFO an earlier run left
    CopyModel("vexo100", dir, false);
    {
        // This hold must end with the block. While a table is held, a get returns it without
        // reading the description again, and the damaged files below would go unnoticed.
        Caps caps(dir, "vexo100.tbl");
        ASSERT_EQ(caps.code, VEXO_OK) << caps.message;
        EXPECT_EQ(vexo_caps_has_vocabulary(caps.caps), 0);
        EXPECT_STREQ(vexo_caps_model_name(caps.caps), "vexo100");
        std::string media, qualities;
        for (int i = 0; i < vexo_caps_media_count(caps.caps); ++i)
            media += std::string(vexo_caps_media(caps.caps, i)->name) + ":" +
                     vexo_caps_media(caps.caps, i)->pwg_name + " ";
        for (int i = 0; i < vexo_caps_quality_count(caps.caps); ++i)
            qualities += std::string(vexo_caps_quality(caps.caps, i)->name) + ":" +
                         std::to_string(vexo_caps_quality(caps.caps, i)->ipp_quality) + " ";
        // Without a description a media's name is its code in digits, and its keyword is
        // vexo-media- followed by that code.
        EXPECT_EQ(media, "0:vexo-media-0 7:vexo-media-7 52:vexo-media-52 ");
        // Quality 10 answers to IPP quality 4 here, while with the sample's description
        // print-quality=5 on photo media chooses it.
        EXPECT_EQ(qualities, "15:3 5:4 10:4 0:5 ");
        EXPECT_STREQ(vexo_caps_paper(caps.caps, 0)->name, "1");
        EXPECT_EQ(std::string(vexo_caps_paper(caps.caps, 0)->pwg_name).rfind("om_vexo-paper-1_", 0), 0u);
        EXPECT_STREQ(vexo_caps_ink_name(caps.caps, VEXO_INK_CYAN), "cyan");
        EXPECT_EQ(Plan(caps.caps, {{"media", "7"}, {"quality", "10"}}).code, VEXO_OK);
        EXPECT_EQ(Plan(caps.caps, {{"media-type", "vexo-media-52"}}).code, VEXO_OK);
        // The word matte comes from the description alone, so without one it is refused, and the
        // message offers the neutral names in its place.
        const Planned named = Plan(caps.caps, {{"media", "matte"}});
        EXPECT_EQ(named.code, VEXO_ERR_UNSUPPORTED);
        EXPECT_NE(named.message.find("it prints 0 (vexo-media-0), 7 (vexo-media-7)"), std::string::npos)
            << named.message;
    }
    const std::string good = ReadFile(std::string(VEXO_SAMPLE_MODELS) + "/vexo100.vocab.json");
    // text is the whole content of the damaged file; message is the fragment the error must
    // contain to show which field or fault was found.
    struct Damage {
        std::string text, message;
    };
    // Each text carries one fault of its own, from broken JSON through missing, out-of-range and
    // malformed fields to a keyword claimed by two media. In that last case the keyword is a plain
    // string in one entry and inside a list in the other, and the clash must still be found.
    const Damage damages[] = {
        {good.substr(0, good.size() / 2), "not JSON at byte"},
        {"[1, 2]", "(the file): expected an object"},
        {"{\"media\": [{\"code\": 0, \"name\": \"plain\", \"pwg\": \"stationery\"}]}",
         "media[0]: missing \"rank\""},
        {"{\"qualities\": [{\"code\": 5, \"name\": \"normal\", \"ipp\": 7, \"rank\": 0}]}",
         "qualities[0].ipp: expected a number from 3 to 5"},
        {"{\"media\": [{\"code\": 99999, \"name\": \"x\", \"pwg\": \"x\", \"rank\": 0}]}", "media[0].code"},
        {"{\"papers\": [{\"code\": 9, \"name\": \"a 4\", \"pwg\": \"iso_a4_210x297mm\", \"size\": [1, 2]}]}",
         "papers[0].name"},
        {"{\"media\": [{\"code\": 0, \"name\": \"a\", \"pwg\": \"k\", \"rank\": 0}, "
         "{\"code\": 7, \"name\": \"b\", \"pwg\": [\"k\"], \"rank\": 1}]}",
         "keyword 'k' means media a already"},
        {"{\"inks\": {\"orange\": \"orange\"}}", "inks.orange: not an ink"},
        {std::string(40, '[') + std::string(40, ']'), "nested too deeply"},
        {"{\"make_and_model\": \"a\\u0000b\"}", "make_and_model"},
    };
    for (const Damage &d : damages) {
        WriteFile(dir + "/vexo100.vocab.json", d.text);
        // Made and released within one round, so the next damaged text is read afresh.
        Caps caps(dir, "vexo100.tbl");
        EXPECT_EQ(caps.code, VEXO_ERR_MODEL) << d.message;
        EXPECT_NE(caps.message.find(dir + "/vexo100.vocab.json"), std::string::npos) << caps.message;
        EXPECT_NE(caps.message.find(d.message), std::string::npos) << caps.message;
    }
    unlink((dir + "/vexo100.vocab.json").c_str());
    // mkfifo fails if the name exists, hence the unlink just before. An ordinary open for reading
    // would wait here for a writer that never comes, so the get must notice the file type without
    // blocking.
    ASSERT_EQ(mkfifo((dir + "/vexo100.vocab.json").c_str(), 0644), 0);
    Caps fifo(dir, "vexo100.tbl");
    EXPECT_EQ(fifo.code, VEXO_ERR_MODEL);
    EXPECT_NE(fifo.message.find("is not a regular file"), std::string::npos) << fifo.message;
}

#ifdef VEXO_MEDIA_FIXTURE_DIR
TEST(Vocabulary, AMediaAddedByDataAloneIsPlannedAndListed) {
    Caps caps(VEXO_MEDIA_FIXTURE_DIR, "vexo100card.tbl");
    ASSERT_EQ(caps.code, VEXO_OK) << caps.message;
    EXPECT_STREQ(vexo_caps_model_name(caps.caps), "Vexo VX100 with card");
    // The added media is expected last in the list, so it is taken by count and not searched for
    // by code.
    const vexo_media *card = vexo_caps_media(caps.caps, vexo_caps_media_count(caps.caps) - 1);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->code, 21);
    EXPECT_STREQ(card->name, "card");
    EXPECT_STREQ(card->pwg_name, "cardstock");
    const vexo_combination *c = vexo_caps_find(caps.caps, 21, 5, VEXO_COLOR);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->supported);
    // Asks in IPP words only: the keyword must lead to code 21, and print-quality=5 to quality 10.
    const Planned p = Plan(caps.caps, {{"media-type", "cardstock"}, {"print-quality", "5"}});
    ASSERT_EQ(p.code, VEXO_OK) << p.message;
    EXPECT_EQ(p.plan.media_code, 21);
    EXPECT_EQ(p.plan.quality_code, 10);
#ifdef VEXO_PRINT_TOOL
    // The tool's capabilities list it too, from the same data.
    const std::string out = Scratch("fixture") + "/caps.json";
    // The shell splits this line at spaces, so the tool, the model directory and the scratch path
    // must contain none.
    const std::string command = std::string(VEXO_PRINT_TOOL) + " --model-dir " + VEXO_MEDIA_FIXTURE_DIR +
                                " --model vexo100card.tbl --capabilities --json > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string json = ReadFile(out);
    EXPECT_NE(json.find("\"cardstock\""), std::string::npos) << json.substr(0, 400);
    // The closing quote matters: without it the search would already be satisfied by "cardstock".
    EXPECT_NE(json.find("\"card\""), std::string::npos);
#endif
}
#endif

TEST(Jobs, AProgressCheckStopsTheJobAndNothingMoreIsWritten) {
    // Shared by both callbacks of a job: the writer appends to stream, and the progress check
    // reads its length at the moment it says stop.
    struct Stop {
        int page, percent;  // stop when this is reported
        std::string stream;
        size_t atStop = 0;
        int calls = 0;
    };
    // Stops at the start, in the middle and at the end of page 1, and at the start of page 2,
    // which needs a second image to be printed.
    for (const auto &[page, percent] : std::vector<std::pair<int, int>>{{1, 0}, {1, 50}, {2, 0}, {1, 100}}) {
        SCOPED_TRACE("stop at page " + std::to_string(page) + ", " + std::to_string(percent) + "%");
        Stop stop;
        stop.page = page;
        stop.percent = percent;
        vexo_settings *s = vexo_settings_new();
        ASSERT_EQ(vexo_settings_parse(s, "paper=custom_89x127mm quality=draft", nullptr, 0), VEXO_OK);
        vexo_job *job = vexo_job_new();
        auto collect = [](void *user, const void *data, size_t length) {
            static_cast<Stop *>(user)->stream.append(static_cast<const char *>(data), length);
            return 0;
        };
        ASSERT_EQ(vexo_job_setup(job, VEXO_SAMPLE_MODELS, "vexo100.tbl", s, collect, &stop), VEXO_OK);
        vexo_settings_free(s);
        // Set after setup and before the first image, so that the report of page 1 at 0 percent is
        // not missed.
        vexo_job_set_progress_check(
            job,
            [](void *user, int p, int pc) {
                Stop &st = *static_cast<Stop *>(user);
                ++st.calls;
                // At or above, not equal, because the reported percentages may step over the
                // wanted one: for 50, a report of 52 stops the job too. The page has to match
                // exactly.
                if (p == st.page && pc >= st.percent) {
                    st.atStop = st.stream.size();
                    return 1;
                }
                return 0;
            },
            &stop);
        const uint8_t rgb[3] = {10, 200, 90};
        int result = VEXO_OK;
        // Three images are more than the latest stop, on page 2, should need; the loop ends at the
        // first result other than VEXO_OK.
        for (int n = 0; n < 3 && result == VEXO_OK; ++n)
            result = vexo_print_image(job, VEXO_PIXELS_RGB8, 1, 1, 3, rgb);
        EXPECT_EQ(result, VEXO_ERR_STOPPED);
        EXPECT_NE(std::string(vexo_job_message(job)).find("progress check stopped"), std::string::npos);
        // A stopped job is over: a further image and the finish are both refused as wrong calls,
        // not reported as stopped again.
        EXPECT_EQ(vexo_print_image(job, VEXO_PIXELS_RGB8, 1, 1, 3, rgb), VEXO_ERR_ARGUMENT);
        EXPECT_EQ(vexo_job_finish(job), VEXO_ERR_ARGUMENT);
        vexo_job_free(job);
        // Compared after the refused calls and the free, so a byte written by any of them would
        // show as well.
        EXPECT_EQ(stop.stream.size(), stop.atStop) << "bytes written after the check said stop";
    }
}

}  // namespace
