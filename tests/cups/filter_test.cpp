// rastertovexo on raster pages made here: its stream equals the kit's for the same page, a
// damaged raster or an unsupported setting stops it with a CUPS error, a cancel ends the page in
// hand as a valid stream.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cups_fixture.h"
#include "filter_process.h"
#include "kit_reference.h"
#include "raster_fixture.h"
#include "streamkit/stream.h"

namespace vexo::testing {
namespace {

const std::string kModels = VEXO_SAMPLE_MODELS;
constexpr const char *kSmallPaper = "custom_100x150mm";
// What a raster header calls the two papers (cupsPageSizeName, a PWG self-describing name).
constexpr const char *kSmallPaperPwg = "custom_100x150mm_100x150mm";
constexpr const char *kLetter = "na_letter_8.5x11in";

std::string Ppd(const std::string &model) { return TestPpdDir() + "/" + model + ".ppd"; }

ProcessCall Filter(const std::string &model, const std::string &options, const std::string &rasterFile,
                   bool asArgument) {
    ProcessCall call;
    call.program = VEXO_RASTERTOVEXO;
    call.args = {"7", "tester", "filter test", "1", options};
    if (asArgument) call.args.push_back(rasterFile);
    else call.input = rasterFile;
    call.env = {"PPD=" + Ppd(model)};
    call.scratch = ScratchDir();
    return call;
}

ProcessRun RunFilter(const std::string &model, const std::string &options, const std::string &raster,
                     bool asArgument = false) {
    const std::string path = ScratchDir() + "/page.ras";
    WriteFile(path, raster);
    return RunProcess(Filter(model, options, path, asArgument));
}

bool ValidStream(const std::string &bytes, size_t pages) {
    const auto stream = streamkit::ParseStream(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return stream.ok() && stream.pages.size() == pages;
}

struct SameAsKitCase {
    const char *name;
    const char *model, *paper, *media, *quality, *colorModel, *colorSetting;
    unsigned colorSpace;
    unsigned divide;  // the raster's resolution is the printer's divided by this
    cups_mode_t mode;
    bool version1, wholePaper, fileArgument;
    const char *sizeName;  // the header's cupsPageSizeName; null: the paper's PWG name
};

// Version 1 and PWG headers carry the page size in whole points only (PWG raster names it too),
// and version 1 has no imaging box: that case covers the whole of a paper the model names, which
// the filter finds within a point.
const SameAsKitCase kSameAsKit[] = {
    {"colour_v3", "vexo100", kSmallPaper, "plain", "normal", "RGB", "color", CUPS_CSPACE_SRGB, 1, CUPS_RASTER_WRITE, false, false, false, nullptr},
    {"grey_v2_file", "vexo100", kSmallPaper, "plain", "normal", "Gray", "monochrome", CUPS_CSPACE_SW, 1, CUPS_RASTER_WRITE_COMPRESSED, false, false, true, nullptr},
    {"black_ink_v1", "vexo100", kLetter, "plain", "normal", "Gray", "monochrome", CUPS_CSPACE_K, 1, CUPS_RASTER_WRITE, true, true, false, nullptr},
    {"cmyk_half_resolution", "vexo100", kSmallPaper, "plain", "fine", "RGB", "color", CUPS_CSPACE_CMYK, 2, CUPS_RASTER_WRITE_COMPRESSED, false, false, false, nullptr},
    {"no_black", "vexo100", kSmallPaper, "photo", "normal", "CMY", "color-no-black", CUPS_CSPACE_SRGB, 1, CUPS_RASTER_WRITE, false, false, false, nullptr},
    {"pwg_whole_paper", "vexo900", kSmallPaper, "photo", "normal", "RGB", "color", CUPS_CSPACE_SRGB, 1, CUPS_RASTER_WRITE_PWG, false, true, false, nullptr},
    {"calibrated_model", "vexo100c", kSmallPaper, "matte", "normal", "RGB", "color", CUPS_CSPACE_RGB, 1, CUPS_RASTER_WRITE, false, false, true, nullptr},
    // Ghostscript names a custom size as the PPD's Custom.WxH in points with two decimals, which
    // is coarser than the header's own size: at the PPD's smallest custom size it lies below the
    // model's limit.
    {"smallest_custom_size", "vexo100", "custom_89x127mm", "plain", "normal", "RGB", "color", CUPS_CSPACE_SRGB, 1, CUPS_RASTER_WRITE, false, false, false, "Custom.252.28x360.00"},
};

class SameAsKit : public ::testing::TestWithParam<SameAsKitCase> {};

TEST_P(SameAsKit, StreamEqualsTheKitsForTheSamePage) {
    const SameAsKitCase &c = GetParam();
    KitJob kit;
    ASSERT_EQ(kit.SetUp(kModels, std::string(c.model) + ".tbl",
                        {{"media", c.media}, {"quality", c.quality}, {"paper", c.paper}, {"color", c.colorSetting}}),
              VEXO_OK)
        << vexo_job_message(kit.job);
    RasterPage page;
    page.header = HeaderFor(kit.info(), c.colorSpace, c.divide, c.wholePaper);
    std::snprintf(page.header.cupsPageSizeName, sizeof page.header.cupsPageSizeName, "%s",
                  c.sizeName ? c.sizeName : c.paper == kSmallPaper ? kSmallPaperPwg : c.paper);
    FillPattern(page);
    ASSERT_EQ(kit.Print(page, c.divide, c.wholePaper), VEXO_OK) << vexo_job_message(kit.job);
    ASSERT_EQ(vexo_job_finish(kit.job), VEXO_OK);

    const std::string raster = c.version1 ? WriteVersion1({page}) : WriteRaster({page}, c.mode);
    const std::string options =
        std::string("MediaType=") + c.media + " vexoQuality=" + c.quality + " ColorModel=" + c.colorModel;
    const ProcessRun run = RunFilter(c.model, options, raster, c.fileArgument);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PAGE: 1 1"), std::string::npos) << run.err;
    ASSERT_TRUE(ValidStream(run.out, 1));
    EXPECT_TRUE(run.out == kit.stream) << "the filter's stream (" << run.out.size() << " bytes) differs from the kit's ("
                                       << kit.stream.size() << " bytes)";
}

INSTANTIATE_TEST_SUITE_P(Pages, SameAsKit, ::testing::ValuesIn(kSameAsKit),
                         [](const auto &info) { return std::string(info.param.name); });

// A small job of one or two pages at a coarse resolution (the filter places it on the printer's
// dots), damaged in one way per case.
struct Job {
    std::vector<RasterPage> pages;
    static Job Make(int pageCount) {
        KitJob kit;
        EXPECT_EQ(kit.SetUp(kModels, "vexo100.tbl", {{"paper", kSmallPaper}}), VEXO_OK);
        Job job;
        for (int i = 0; i < pageCount; ++i) {
            RasterPage page;
            page.header = HeaderFor(kit.info(), CUPS_CSPACE_SRGB, 4);
            FillPattern(page);
            job.pages.push_back(page);
        }
        return job;
    }
    std::string Raster() const { return WriteRaster(pages); }
    size_t PageBytes(int i) const { return sizeof(cups_page_header2_t) + pages[i].pixels.size(); }
};

struct BadRasterCase {
    const char *name;
    std::string (*raster)();
    const char *error;   // what the ERROR: line says
    size_t pagesWritten;  // pages of the stream that must stay valid
};

const BadRasterCase kBadRaster[] = {
    {"not_raster", [] { return std::string("%!PS-Adobe-3.0\nshowpage\n"); }, "not a CUPS raster", 0},
    {"first_header_truncated", [] { return Job::Make(1).Raster().substr(0, 4 + 300); }, "header of page 1", 0},
    {"second_header_truncated",
     [] {
         const Job job = Job::Make(2);
         return job.Raster().substr(0, 4 + job.PageBytes(0) + 500);
     },
     "header of page 2", 1},
    {"pixels_truncated",
     [] {
         const Job job = Job::Make(1);
         return job.Raster().substr(0, 4 + job.PageBytes(0) / 2);
     },
     "page 1 ends after", 1},
    {"zero_height_page",
     [] {
         Job job = Job::Make(2);
         job.pages[1].header.cupsHeight = 0;
         job.pages[1].pixels.clear();
         return job.Raster();
     },
     "header of page 2", 1},
    {"other_size_mid_job",
     [] {
         Job job = Job::Make(2);
         job.pages[1].header.PageSize[0] += 100;
         job.pages[1].header.cupsPageSize[0] += 100;
         return job.Raster();
     },
     "page 2 is", 1},
    {"two_bits_a_colour",
     [] {
         Job job = Job::Make(1);
         cups_page_header2_t &h = job.pages[0].header;
         h.cupsColorSpace = CUPS_CSPACE_SW;
         h.cupsNumColors = 1;
         h.cupsBitsPerColor = h.cupsBitsPerPixel = 2;
         h.cupsBytesPerLine = (h.cupsWidth * 2 + 7) / 8;
         job.pages[0].pixels.resize(static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight);
         return job.Raster();
     },
     "bits per colour", 0},
    {"colour_space_the_filter_does_not_read",
     [] {
         Job job = Job::Make(1);
         job.pages[0].header.cupsColorSpace = CUPS_CSPACE_KCMY;
         job.pages[0].header.cupsBitsPerPixel = 32;
         job.pages[0].header.cupsBytesPerLine = job.pages[0].header.cupsWidth * 4;
         job.pages[0].pixels.resize(static_cast<size_t>(job.pages[0].header.cupsBytesPerLine) *
                                    job.pages[0].header.cupsHeight);
         return job.Raster();
     },
     "colour space", 0},
    {"planar_colour",
     [] {
         Job job = Job::Make(1);
         job.pages[0].header.cupsColorOrder = CUPS_ORDER_PLANAR;
         return job.Raster();
     },
     "colour order", 0},
};

class BadRaster : public ::testing::TestWithParam<BadRasterCase> {};

TEST_P(BadRaster, StopsWithACupsErrorAndAValidStream) {
    const BadRasterCase &c = GetParam();
    const ProcessRun run = RunFilter("vexo100", "", c.raster());
    EXPECT_EQ(run.status, 1) << run.err;
    const size_t error = run.err.find("ERROR: ");
    ASSERT_NE(error, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.error, error), std::string::npos) << run.err;
    if (c.pagesWritten == 0) EXPECT_TRUE(run.out.empty());
    else EXPECT_TRUE(ValidStream(run.out, c.pagesWritten));
}

INSTANTIATE_TEST_SUITE_P(Input, BadRaster, ::testing::ValuesIn(kBadRaster),
                         [](const auto &info) { return std::string(info.param.name); });

// The PPD's defaults, its choices given as options, and the IPP print-quality, which maps onto
// the model's qualities unless the PPD's own quality choice is given too. The job's resolution
// shows which quality the kit composed.
struct OptionsCase {
    const char *options;
    const char *composed;  // the filter's DEBUG line about the job says this
};
const OptionsCase kOptions[] = {
    {"", "720 x 360 dpi"},
    {"print-quality=3", "360 x 360 dpi"},
    {"cupsPrintQuality=Draft", "360 x 360 dpi"},
    {"print-quality=5 MediaType=photo", "1440 x 720 dpi"},  // the first high quality: fine
    {"vexoQuality=fine print-quality=3", "720 x 720 dpi"},
    {"MediaType=matte vexoQuality=fine", "1440 x 720 dpi"},
    {"ColorModel=Gray", "720 x 360 dpi"},
};

class JobOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(JobOptions, ComposeTheJobTheyName) {
    const ProcessRun run = RunFilter("vexo100", GetParam().options, Job::Make(1).Raster());
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t debug = run.err.find("DEBUG: vexo100.tbl");
    ASSERT_NE(debug, std::string::npos) << run.err;
    EXPECT_NE(run.err.substr(debug, run.err.find('\n', debug) - debug).find(GetParam().composed), std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Ppd, JobOptions, ::testing::ValuesIn(kOptions));

// A refusal is the plan's own message, once, on one ERROR line.
TEST(FilterJob, RefusesASettingTheModelDoesNotPrintAndNamesIt) {
    const ProcessRun run = RunFilter("vexo100", "MediaType=plain vexoQuality=photo", Job::Make(1).Raster());
    EXPECT_EQ(run.status, 1);
    const vexo_caps *caps = nullptr;
    char message[1024] = "";
    ASSERT_EQ(vexo_caps_get(kModels.c_str(), "vexo100.tbl", &caps, message, sizeof message), VEXO_OK);
    vexo_settings *settings = vexo_settings_new();
    vexo_settings_parse(settings, "media=plain quality=photo paper=custom_100x150mm banner=false color=color", nullptr, 0);
    vexo_plan plan{};
    plan.struct_size = sizeof plan;
    EXPECT_EQ(vexo_plan_job(caps, settings, &plan, message, sizeof message), VEXO_ERR_UNSUPPORTED);
    vexo_settings_free(settings);
    vexo_caps_release(caps);
    const size_t error = run.err.find("ERROR: ");
    ASSERT_NE(error, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(error, run.err.find('\n', error) - error), std::string("ERROR: ") + message);
    EXPECT_EQ(run.err.find("ERROR: ", error + 1), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(FilterJob, PrintsEveryPageOfAJobAndCountsThem) {
    const ProcessRun run = RunFilter("vexo100", "", Job::Make(3).Raster());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *line : {"PAGE: 1 1", "PAGE: 2 1", "PAGE: 3 1"}) EXPECT_NE(run.err.find(line), std::string::npos);
    EXPECT_TRUE(ValidStream(run.out, 3));
}

// On banner paper the pages follow on one roll: read as a roll, the stream is one page that holds
// the bands of all three.
TEST(FilterJob, PrintsABannerJobAsOneRoll) {
    const ProcessRun single = RunFilter("vexo100", "", Job::Make(1).Raster());
    const ProcessRun run = RunFilter("vexo100", "vexoBanner=True", Job::Make(3).Raster());
    ASSERT_EQ(run.status, 0) << run.err;
    streamkit::Options roll;
    roll.pageBreak = streamkit::PageBreak::AtPageStart;
    const auto page = streamkit::ParseStream(reinterpret_cast<const uint8_t *>(single.out.data()), single.out.size());
    const auto stream = streamkit::ParseStream(reinterpret_cast<const uint8_t *>(run.out.data()), run.out.size(), roll);
    ASSERT_TRUE(page.ok() && stream.ok());
    ASSERT_EQ(page.pages.size(), 1u);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_GE(stream.pages[0].bandsSent, 3 * page.pages[0].bandsSent);
}

// Where the filter finds the model: VEXO_MODEL_DIR before the PPD's *vexoModelDir, the PPD's
// *vexoModelFile always.
struct ModelPlaceCase {
    const char *name;
    const char *ppdDir;       // replaces the PPD's *vexoModelDir; null: the line is left out
    bool environment;         // VEXO_MODEL_DIR names the sample models
    bool modelFile;           // the PPD keeps its *vexoModelFile line
    const char *error;        // null: the job prints
};
const ModelPlaceCase kModelPlaces[] = {
    {"ppd_folder", VEXO_SAMPLE_MODELS, false, true, nullptr},
    {"environment_before_ppd", "/nonexistent", true, true, nullptr},
    {"environment_alone", nullptr, true, true, nullptr},
    {"missing_folder", "/nonexistent", false, true, "vexo100.tbl"},
    {"no_model_file", VEXO_SAMPLE_MODELS, true, false, "vexoModelFile"},
};

class ModelPlace : public ::testing::TestWithParam<ModelPlaceCase> {};

TEST_P(ModelPlace, DecidesWhereTheModelIsRead) {
    const ModelPlaceCase &c = GetParam();
    std::istringstream lines(ReadFile(Ppd("vexo100")));
    std::string ppd;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("*vexoModelDir:", 0) == 0) {
            if (c.ppdDir) ppd += std::string("*vexoModelDir: \"") + c.ppdDir + "\"\n";
        } else if (line.rfind("*vexoModelFile:", 0) != 0 || c.modelFile) {
            ppd += line + "\n";
        }
    }
    const std::string ppdPath = ScratchDir() + "/place.ppd", rasterPath = ScratchDir() + "/place.ras";
    WriteFile(ppdPath, ppd);
    WriteFile(rasterPath, Job::Make(1).Raster());
    ProcessCall call = Filter("vexo100", "", rasterPath, true);
    call.env = {"PPD=" + ppdPath, std::string("VEXO_MODEL_DIR=") + (c.environment ? VEXO_SAMPLE_MODELS : "")};
    const ProcessRun run = RunProcess(call);
    if (!c.error) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ValidStream(run.out, 1));
    } else {
        EXPECT_EQ(run.status, 1) << run.err;
        const size_t error = run.err.find("ERROR: ");
        ASSERT_NE(error, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.error, error), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Ppd, ModelPlace, ::testing::ValuesIn(kModelPlaces),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FilterJob, EmptyInputPrintsNothing) {
    const ProcessRun run = RunFilter("vexo100", "", "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
}

// SIGTERM while the filter waits for the rest of a page: the page ends (its missing lines blank)
// and so does the job; the stream is valid and nothing else follows.
TEST(FilterJob, CancelEndsThePageInHandAsAValidStream) {
    const Job job = Job::Make(2);
    const std::string raster = job.Raster();
    const std::string head = raster.substr(0, 4 + job.PageBytes(0) / 2);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ProcessCall call = Filter("vexo100", "", "", false);
    call.timeoutSeconds = 60;
    const pid_t pid = StartProcess(call, pipeFds[0]);
    close(pipeFds[0]);
    ASSERT_EQ(write(pipeFds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(call.scratch + "/run.err").find("INFO: Printing page 1") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it reach the end of what it has
    kill(pid, SIGTERM);
    const ProcessRun run = FinishProcess(call, pid);
    close(pipeFds[1]);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("INFO: Job cancelled"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("PAGE: 2"), std::string::npos) << run.err;
    EXPECT_TRUE(ValidStream(run.out, 1));
}

}  // namespace
}  // namespace vexo::testing
