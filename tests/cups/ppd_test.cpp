// The generated PPDs: one per model, each passes cupstestppd, and what each offers is what the
// kit says the model prints (sizes and imageable areas, and which media, quality and colour
// choices go together).
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "cups/ppd_names.h"
#include "cups_fixture.h"
#include "filter_process.h"
#include "raster_fixture.h"
#include "vexo/vexohost.h"

namespace vexo::testing {
namespace {

// The two directories must belong together: the tests pair a model file in kModels with the PPD of
// the same stem in kPpds, so PPDs generated from other model data would fail the comparisons.
const std::string kModels = VEXO_SAMPLE_MODELS;
const std::string kPpds = VEXO_PPD_DIR;

// Callback for vexo_models_list: `user` is the vector Models() passes in. push_back makes a
// std::string of `file`, so the list does not depend on how long the kit keeps its own text.
int AddModel(void *user, const char *file) {
    static_cast<std::vector<std::string> *>(user)->push_back(file);
    return 0;
}

std::vector<std::string> Models() {
    std::vector<std::string> models;
    vexo_models_list(kModels.c_str(), AddModel, &models);
    return models;
}

// Cuts at the last dot, so "vexo100card.tbl" gives "vexo100card". A name without a dot comes back
// whole, since substr takes npos as "to the end".
std::string Stem(const std::string &file) { return file.substr(0, file.find_last_of('.')); }

TEST(Ppds, OneForEveryModel) {
    std::vector<std::string> expected;
    for (const std::string &m : Models()) expected.push_back(Stem(m) + ".ppd");
    // An empty model list would let the loops over Models() in the other tests run zero times and
    // pass, so it is ruled out here.
    ASSERT_FALSE(expected.empty());
    // Vector equality checks order as well as names, so GeneratedPpds has to list files in the
    // order the kit lists models. A leftover PPD without a model fails here too.
    EXPECT_EQ(GeneratedPpds(kPpds), expected);
}

// cupstestppd's verdict; its warnings are printed for the record.
TEST(Ppds, PassCupstestppd) {
    // cupstestppd looks for the filters a PPD names under CUPS_SERVERBIN, so the verdict depends
    // on this directory and not on what the machine has installed.
    const std::string serverBin = MakeServerBin(ScratchDir());
    for (const std::string &name : GeneratedPpds(kPpds)) {
        ProcessCall call;
        call.program = "cupstestppd";
        call.args = {kPpds + "/" + name};
        call.env = {"CUPS_SERVERBIN=" + serverBin};
        call.scratch = ScratchDir();
        const ProcessRun run = RunProcess(call);
        EXPECT_EQ(run.status, 0) << name << ":\n" << run.out << run.err;
        // The text is searched besides the exit status, so a printed FAIL counts even when the
        // status is zero.
        EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("WARN") != std::string::npos) std::printf("%s: %s\n", name.c_str(), line.c_str());
    }
}

// Owns the open PPD and closes it when a test returns, including an early return from an ASSERT.
// `ppd` is null when ppdOpenFile fails, so tests check it before use.
struct PpdFile {
    ppd_file_t *ppd;
    explicit PpdFile(const std::string &path) : ppd(ppdOpenFile(path.c_str())) {}
    ~PpdFile() {
        if (ppd) ppdClose(ppd);
    }
};

// ASSERT macros need a function returning void, so a failure is recorded with EXPECT and callers
// stop themselves by asserting that the result is not null.
const vexo_caps *Caps(const std::string &model) {
    const vexo_caps *caps = nullptr;
    char message[256] = "";
    EXPECT_EQ(vexo_caps_get(kModels.c_str(), model.c_str(), &caps, message, sizeof message), VEXO_OK) << message;
    return caps;
}

// Hundredths of a millimetre to PostScript points: 2540 of them make an inch of 72 points, so
// 21000 (210 mm) becomes 595.28. The factor 72.0 makes the product a double, so it cannot overflow
// int32_t.
double Points(int32_t mm100) { return mm100 * 72.0 / 2540.0; }

TEST(Ppds, SizesAndImageableAreasAreTheModelsPapersAndMargins) {
    for (const std::string &model : Models()) {
        SCOPED_TRACE(model);
        const vexo_caps *caps = Caps(model);
        PpdFile file(kPpds + "/" + Stem(model) + ".ppd");
        ASSERT_TRUE(caps && file.ppd);
        int papers = 0;
        for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
            const vexo_paper *p = vexo_caps_paper(caps, i);
            // An entry without a positive width has no dimensions to look up, so it is neither
            // matched nor counted.
            if (p->width_mm100 <= 0) continue;
            ++papers;
            // Find the PPD's size of this paper by its dimensions, whatever it is called.
            const ppd_size_t *size = nullptr;
            // The 0.01 point tolerance absorbs rounding in the PPD's text yet stays below one
            // hundredth of a millimetre (0.028 points), so papers that differ by a single kit unit
            // are still told apart.
            for (int s = 0; s < file.ppd->num_sizes; ++s)
                if (std::fabs(file.ppd->sizes[s].width - Points(p->width_mm100)) < 0.01 &&
                    std::fabs(file.ppd->sizes[s].length - Points(p->height_mm100)) < 0.01)
                    size = &file.ppd->sizes[s];
            ASSERT_NE(size, nullptr) << "no PPD size for paper " << p->name;
            EXPECT_NEAR(size->left, Points(p->left_mm100), 0.01) << p->name;
            EXPECT_NEAR(size->bottom, Points(p->bottom_mm100), 0.01) << p->name;
            // The PPD measures right and top from the sheet's left and bottom edges, while the
            // kit's margins run inwards from their own edge, hence the subtraction. A 21000 wide
            // paper with a right margin of 300 gives Points(20700), or 586.77.
            EXPECT_NEAR(size->right, Points(p->width_mm100 - p->right_mm100), 0.01) << p->name;
            EXPECT_NEAR(size->top, Points(p->height_mm100 - p->top_mm100), 0.01) << p->name;
        }
        int sizes = 0;  // libcups lists the custom size among them
        for (int s = 0; s < file.ppd->num_sizes; ++s) sizes += std::string(file.ppd->sizes[s].name) != "Custom";
        // The loop above only goes from papers to PPD sizes; equal counts catch a PPD size that no
        // paper of the model accounts for.
        EXPECT_EQ(sizes, papers);
        int32_t minW, minH, maxW, maxH;
        vexo_caps_custom_limits(caps, &minW, &minH, &maxW, &maxH);
        EXPECT_EQ(file.ppd->variable_sizes != 0, maxW > 0);
        if (maxW > 0) {
            // In libcups' custom limits index 0 is the width and index 1 the length, both in
            // points.
            EXPECT_NEAR(file.ppd->custom_min[0], Points(minW), 0.01);
            EXPECT_NEAR(file.ppd->custom_max[1], Points(maxH), 0.01);
        }
    }
}

// The PPD's defaults are the model's own, its custom sizes' margins the kit's, and each quality
// asks the finest resolution any of its combinations prints at.
TEST(Ppds, DefaultsMarginsAndResolutionsAreTheKits) {
    for (const std::string &model : Models()) {
        SCOPED_TRACE(model);
        const vexo_caps *caps = Caps(model);
        PpdFile file(kPpds + "/" + Stem(model) + ".ppd");
        ASSERT_TRUE(caps && file.ppd);
        // ppdPageSize with a null name and ppdFindMarkedChoice both read the current marks, so the
        // defaults have to be marked before either is called.
        ppdMarkDefaults(file.ppd);
        vexo_caps_defaults defaults{};
        // The struct carries its own size into the call, so this is set first; the other fields
        // start zeroed.
        defaults.struct_size = sizeof defaults;
        ASSERT_EQ(vexo_caps_get_defaults(caps, &defaults), VEXO_OK);
        ASSERT_TRUE(defaults.paper);
        const ppd_size_t *size = ppdPageSize(file.ppd, nullptr);
        ASSERT_TRUE(size);
        EXPECT_NEAR(size->width, Points(defaults.paper->width_mm100), 0.01);
        EXPECT_NEAR(size->length, Points(defaults.paper->height_mm100), 0.01);
        const ppd_choice_t *media = ppdFindMarkedChoice(file.ppd, "MediaType");
        const ppd_choice_t *quality = ppdFindMarkedChoice(file.ppd, cupsfilter::kQualityOption);
        const ppd_choice_t *color = ppdFindMarkedChoice(file.ppd, "ColorModel");
        ASSERT_TRUE(media && quality && color);
        // The kit names its default medium by code and the PPD by keyword. ChoiceKeyword needs the
        // name as well, so the medium is looked up by its code first.
        for (int i = 0; i < vexo_caps_media_count(caps); ++i) {
            if (vexo_caps_media(caps, i)->code == defaults.media_code) {
                EXPECT_EQ(cupsfilter::ChoiceKeyword(vexo_caps_media(caps, i)->name, defaults.media_code),
                          media->choice);
            }
        }
        for (int i = 0; i < vexo_caps_quality_count(caps); ++i) {
            const vexo_quality *q = vexo_caps_quality(caps, i);
            if (q->code == defaults.quality_code) {
                EXPECT_EQ(cupsfilter::ChoiceKeyword(q->name, q->code), quality->choice);
            }
            // The maximum is taken for each axis on its own, over supported combinations only:
            // 600x1200 and 1200x600 together would ask for 1200x1200.
            int x = 0, y = 0;
            for (int c = 0; c < vexo_caps_combination_count(caps); ++c) {
                const vexo_combination *k = vexo_caps_combination(caps, c);
                if (k->supported && k->quality_code == q->code) {
                    x = std::max(x, k->x_dpi);
                    y = std::max(y, k->y_dpi);
                }
            }
            const ppd_choice_t *choice = ppdFindChoice(ppdFindOption(file.ppd, cupsfilter::kQualityOption),
                                                       cupsfilter::ChoiceKeyword(q->name, q->code).c_str());
            if (!choice) continue;  // a quality that prints nothing is not offered
            // Compared as a whole string, spacing included. QualityResolution in ppd_raster.h
            // scans this same text for its two numbers.
            EXPECT_EQ(std::string(choice->code), "<</HWResolution[" + std::to_string(x) + " " + std::to_string(y) +
                                                     "]>>setpagedevice");
        }
        // The kit's colour mode is used directly as an index, so kColorModels has to stay in the
        // order of the mode values.
        EXPECT_EQ(cupsfilter::kColorModels[defaults.color_mode].choice, std::string(color->choice));
        int32_t left, top, right, bottom;
        // The kit returns left, top, right, bottom, but custom_margins holds left, bottom, right,
        // top, so the indices below cross over. All four are distances from their own edge, so
        // nothing is subtracted here.
        vexo_caps_custom_margins(caps, &left, &top, &right, &bottom);
        if (file.ppd->variable_sizes) {
            EXPECT_NEAR(file.ppd->custom_margins[0], Points(left), 0.01);
            EXPECT_NEAR(file.ppd->custom_margins[1], Points(bottom), 0.01);
            EXPECT_NEAR(file.ppd->custom_margins[2], Points(right), 0.01);
            EXPECT_NEAR(file.ppd->custom_margins[3], Points(top), 0.01);
        }
        // Released last, because the paper, media, quality and combination pointers used above
        // were all obtained through `caps`.
        vexo_caps_release(caps);
    }
}

// A media type added to a model's data alone (tests/common/media_fixture.cmake) is offered by its
// PPD, under the model's own name, and prints.
TEST(Ppds, AMediaAddedToTheModelsDataIsOffered) {
    const std::string out = ScratchDir() + "/card-ppd";
    // The PPD is generated during the test because the card model sits in a directory of its own,
    // VEXO_CARD_MODELS, and not in kModels.
    ProcessCall call{VEXO_PPD_TOOL, {VEXO_CARD_MODELS, out}, {}, "", ScratchDir()};
    const ProcessRun run = RunProcess(call);
    ASSERT_EQ(run.status, 0) << run.err;
    PpdFile file(out + "/vexo100card.ppd");
    ASSERT_TRUE(file.ppd);
    const ppd_choice_t *card = ppdFindChoice(ppdFindOption(file.ppd, "MediaType"), "card");
    ASSERT_TRUE(card);
    EXPECT_STREQ(card->text, "Card");
    // 21 is the medium's code in the model's data; the filter's DEBUG line at the end of this test
    // has to report the same number.
    EXPECT_NE(std::string(card->code).find("/cupsMediaType 21"), std::string::npos) << card->code;
    ppdMarkDefaults(file.ppd);
    ppdMarkOption(file.ppd, "MediaType", "card");
    EXPECT_EQ(ppdConflicts(file.ppd), 0);

    const std::string raster = ScratchDir() + "/card.ras";
    WriteFile(raster, WriteRaster({CornerPage(CUPS_CSPACE_SRGB)}));
    // The filter is run directly, with the arguments CUPS gives one: job id, user, title, copies,
    // options and file, and the PPD's path in the environment.
    ProcessCall filter{VEXO_RASTERTOVEXO, {"1", "tester", "card", "1", "MediaType=card", raster},
                       {"PPD=" + out + "/vexo100card.ppd"}, "", ScratchDir()};
    const ProcessRun printed = RunProcess(filter);
    EXPECT_EQ(printed.status, 0) << printed.err;
    // The space after 21 keeps a longer code such as 210 from matching.
    EXPECT_NE(printed.err.find("DEBUG: vexo100card.tbl: media 21 "), std::string::npos) << printed.err;
}

// Every media x quality x colour choice of the PPD conflicts exactly where the model does not
// print the combination, so CUPS refuses what the filter would refuse.
TEST(Ppds, ChoicesConflictExactlyWhereTheModelDoesNotPrint) {
    using cupsfilter::kColorModels;
    for (const std::string &model : Models()) {
        SCOPED_TRACE(model);
        const vexo_caps *caps = Caps(model);
        PpdFile file(kPpds + "/" + Stem(model) + ".ppd");
        ASSERT_TRUE(caps && file.ppd);
        const ppd_option_t *media = ppdFindOption(file.ppd, "MediaType");
        const ppd_option_t *quality = ppdFindOption(file.ppd, cupsfilter::kQualityOption);
        ASSERT_TRUE(media && quality);
        // Two passes prove the sets equal. The first requires each combination the model prints to
        // be markable without conflict; the second counts the conflict-free markings the PPD
        // offers. As the first set lies within the second, equal counts leave no room for an extra
        // one.
        int supported = 0, printable = 0;
        for (int m = 0; m < vexo_caps_media_count(caps); ++m)
            for (int q = 0; q < vexo_caps_quality_count(caps); ++q)
                for (const auto &color : kColorModels) {
                    const vexo_media *mc = vexo_caps_media(caps, m);
                    const vexo_quality *qc = vexo_caps_quality(caps, q);
                    const vexo_combination *k = vexo_caps_find(caps, mc->code, qc->code, color.mode);
                    // No entry for the three codes and an entry marked unsupported mean the same
                    // here: the model does not print it.
                    if (!k || !k->supported) continue;
                    ++supported;
                    ppdMarkDefaults(file.ppd);
                    const std::string mk = cupsfilter::ChoiceKeyword(mc->name, mc->code);
                    const std::string qk = cupsfilter::ChoiceKeyword(qc->name, qc->code);
                    ppdMarkOption(file.ppd, "MediaType", mk.c_str());
                    ppdMarkOption(file.ppd, cupsfilter::kQualityOption, qk.c_str());
                    ppdMarkOption(file.ppd, "ColorModel", color.choice);
                    // ppdMarkOption leaves the old mark in place when the PPD lacks the choice.
                    // Without reading the marks back, the conflict check could pass on the default
                    // choice instead of the one asked for.
                    const ppd_choice_t *markedMedia = ppdFindMarkedChoice(file.ppd, "MediaType");
                    const ppd_choice_t *markedQuality = ppdFindMarkedChoice(file.ppd, cupsfilter::kQualityOption);
                    const ppd_choice_t *markedColor = ppdFindMarkedChoice(file.ppd, "ColorModel");
                    ASSERT_TRUE(markedMedia && markedQuality && markedColor);
                    EXPECT_EQ(mk, markedMedia->choice);
                    EXPECT_EQ(qk, markedQuality->choice);
                    EXPECT_STREQ(color.choice, markedColor->choice);
                    EXPECT_EQ(ppdConflicts(file.ppd), 0) << mk << " " << qk << " " << color.choice;
                }
        // And every marking of choices the PPD offers that does not conflict is one the model prints.
        for (int m = 0; m < media->num_choices; ++m)
            for (int q = 0; q < quality->num_choices; ++q)
                for (const auto &color : kColorModels) {
                    ppdMarkDefaults(file.ppd);
                    ppdMarkOption(file.ppd, "MediaType", media->choices[m].choice);
                    ppdMarkOption(file.ppd, cupsfilter::kQualityOption, quality->choices[q].choice);
                    // ppdMarkOption returns the number of conflicts, so zero is wanted. The marked
                    // choice is compared too, since a colour model the PPD lacks would leave the
                    // default marked and count that combination a second time.
                    if (ppdMarkOption(file.ppd, "ColorModel", color.choice) == 0 &&
                        std::string(ppdFindMarkedChoice(file.ppd, "ColorModel")->choice) == color.choice)
                        printable += ppdConflicts(file.ppd) == 0;
                }
        // If the model prints 12 combinations and the PPD lacks one constraint, `printable` is 13
        // and this fails, though the first pass found nothing wrong.
        EXPECT_EQ(printable, supported);
    }
}

}  // namespace
}  // namespace vexo::testing
