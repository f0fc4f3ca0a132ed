// A PDF made here with Ghostscript (text, colour patches, a photo-like gradient and a black
// corner mark) printed through CUPS's own filter chain (cupsfilter: pdftopdf, gstoraster, then
// rastertovexo from the PPD) for every media x quality the PPD offers on each sample model: the
// chain runs to the end, the stream decodes, and the mark lands where the PPD's imageable area
// says.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cups/ppd_names.h"
#include "cups_fixture.h"
#include "kit_reference.h"
#include "ppd_raster.h"
#include "streamkit/stream.h"

namespace vexo::testing {
namespace {

const std::string kModels = VEXO_SAMPLE_MODELS;

// The mark's corner, from the paper's top left corner; nothing else on the page lies above or
// left of it.
constexpr double kMarkMm = 15.0;

struct Paper {
    const char *name;      // for the test's messages
    const char *pageSize;  // the PageSize option, empty for the PPD's default
    double widthMm, heightMm;
};
constexpr Paper kA4{"A4", "", 210.0, 297.0};
constexpr Paper kSmall{"custom 100 x 150 mm", "Custom.100x150mm", 100.0, 150.0};

std::string DocumentSource(const Paper &paper) {
    char text[4096];
    std::snprintf(text, sizeof text, R"(%%!PS
/mm { 72 mul 25.4 div } def
<< /PageSize [%.3f mm %.3f mm] >> setpagedevice
/top %.3f mm def
0 setgray %.1f mm top %.1f mm sub 6 mm sub 6 mm 6 mm rectfill
[[0 1 1] [1 0 1] [1 1 0] [1 0 0] [0 1 0] [0 0 1]] { aload pop setrgbcolor
  /n n 1 add def 15 mm n 10 mm mul add top 32 mm sub 9 mm 9 mm rectfill } /n -1 def forall
0 1 119 { /i exch def i 119 div 0.6 1 i 119 div sub setrgbcolor
  15 mm i 0.5 mm mul add top 62 mm sub 0.55 mm 25 mm rectfill } for
0.2 0.1 0.5 setrgbcolor /Helvetica findfont 16 scalefont setfont
15 mm top 72 mm sub moveto (vexo through the CUPS filter chain) show
showpage
)",
                  paper.widthMm, paper.heightMm, paper.heightMm, kMarkMm, kMarkMm);
    return text;
}

class Chain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = ScratchDir() + "/chain";
        mkdir(scratch_.c_str(), 0755);
        MakeServerBin(scratch_);
        for (const Paper *paper : {&kA4, &kSmall}) {
            const std::string stem = scratch_ + "/" + (paper == &kA4 ? "a4" : "small");
            WriteFile(stem + ".ps", DocumentSource(*paper));
            ProcessCall gs{"gs",
                           {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + stem + ".pdf",
                            stem + ".ps"},
                           {},
                           "",
                           scratch_};
            const ProcessRun run = RunProcess(gs);
            ASSERT_EQ(run.status, 0) << "Ghostscript could not make the test PDF:\n" << run.err;
        }
    }
    static std::string Pdf(const Paper &paper) { return scratch_ + "/" + (&paper == &kA4 ? "a4" : "small") + ".pdf"; }
    static std::string scratch_;
};
std::string Chain::scratch_;

using Combination = PpdCombination;

// The media x quality pairs the PPD lets a user choose, each with the first colour model that
// goes with it.
std::vector<Combination> Offered(ppd_file_t *ppd) {
    std::vector<Combination> found;
    for (const Combination &c : PrintableCombinations(ppd))
        if (found.empty() || found.back().media != c.media || found.back().quality != c.quality) found.push_back(c);
    return found;
}

// The first row and the first dot across of any plane holding dots; -1 for a blank page.
void FirstDots(const streamkit::Page &page, const vexo_job_info &info, long *row, long *column) {
    *row = *column = -1;
    for (size_t p = 0; p < page.planes.size(); ++p) {
        const streamkit::Plane &plane = page.planes[p];
        const int depth = DepthOf(info, plane);
        if (depth == 0) continue;
        for (size_t r = plane.FirstRow(); r < plane.EndRow(); ++r)
            for (size_t b = 0; b < plane.widthBytes; ++b) {
                const uint8_t v = plane.At(r, b);
                if (!v) continue;
                if (*row < 0 || static_cast<long>(r) < *row) *row = static_cast<long>(r);
                int bit = 0;
                while (!((v << bit) & 0x80)) ++bit;
                const long x = static_cast<long>(b * 8 / depth) + bit / depth;
                if (*column < 0 || x < *column) *column = x;
            }
    }
}

long Dots(double mm, int dpi) { return std::lround(mm * dpi / 25.4); }

TEST_F(Chain, EveryOfferedCombinationPrintsTheDocumentInTheImageableArea) {
    const std::string conf = scratch_ + "/cups-files.conf";
    for (const std::string &name : GeneratedPpds(TestPpdDir())) {
        const std::string ppdPath = TestPpdDir() + "/" + name;
        const std::string modelFile = name.substr(0, name.size() - 4) + ".tbl";
        ppd_file_t *ppd = ppdOpenFile(ppdPath.c_str());
        ASSERT_NE(ppd, nullptr) << name;
        const std::vector<Combination> combinations = Offered(ppd);
        EXPECT_FALSE(combinations.empty()) << name;
        const bool custom = ppd->variable_sizes != 0;
        for (size_t i = 0; i < combinations.size(); ++i) {
            const Combination &c = combinations[i];
            // The first combination on A4, the rest on a small paper where the model takes one:
            // the same checks at a fraction of the dots.
            const Paper &paper = i == 0 || !custom ? kA4 : kSmall;
            SCOPED_TRACE(name + " " + c.media + " " + c.quality + " " + c.color + " on " + paper.name);

            ProcessCall call{"cupsfilter",
                             {"-c", conf, "-p", ppdPath, "-m", "printer/vexo", "-e", "-o", "MediaType=" + c.media,
                              "-o", std::string(cupsfilter::kQualityOption) + "=" + c.quality, "-o",
                              "ColorModel=" + c.color},
                             {"TMPDIR=" + scratch_},
                             "",
                             scratch_,
                             300};
            if (*paper.pageSize) call.args.insert(call.args.end(), {"-o", std::string("PageSize=") + paper.pageSize});
            call.args.push_back(Pdf(paper));
            const ProcessRun run = RunProcess(call);
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;

            const auto stream =
                streamkit::ParseStream(reinterpret_cast<const uint8_t *>(run.out.data()), run.out.size());
            ASSERT_TRUE(stream.ok()) << streamkit::ListStream(stream);
            ASSERT_EQ(stream.pages.size(), 1u);

            // The job the filter composed, asked of the kit with the same settings.
            KitJob kit;
            char size[64];
            std::snprintf(size, sizeof size, "custom_%gx%gmm", paper.widthMm, paper.heightMm);
            ASSERT_EQ(kit.SetUp(kModels, modelFile,
                                {{"media", c.media},
                                 {"quality", c.quality},
                                 {"paper", &paper == &kA4 ? "iso_a4_210x297mm" : size},
                                 {"color", cupsfilter::kColorModels[c.mode].setting}}),
                      VEXO_OK)
                << vexo_job_message(kit.job);
            const vexo_job_info &info = kit.info();

            // The PPD's imageable area is the kit's printable area.
            const ppd_size_t *ppdSize = &paper == &kA4 ? ppdPageSize(ppd, "A4") : nullptr;
            const double left = ppdSize ? ppdSize->left : ppd->custom_margins[0];
            const double top = ppdSize ? ppdSize->length - ppdSize->top : ppd->custom_margins[3];
            EXPECT_NEAR(info.printable_x, left * info.x_dpi / 72.0, 1.0);
            EXPECT_NEAR(info.printable_y, top * info.y_dpi / 72.0, 1.0);
            if (ppdSize) {
                EXPECT_NEAR(info.printable_width, (ppdSize->right - ppdSize->left) * info.x_dpi / 72.0, 1.0);
                EXPECT_NEAR(info.printable_height, (ppdSize->top - ppdSize->bottom) * info.y_dpi / 72.0, 1.0);
            }

            const streamkit::Page &page = stream.pages[0];
            ASSERT_EQ(page.planes.size(), static_cast<size_t>(info.plane_count));
            for (const streamkit::Plane &plane : page.planes)
                EXPECT_LE(plane.widthBytes * 8 / std::max(DepthOf(info, plane), 1),
                          static_cast<size_t>(info.printable_width) + 8);
            EXPECT_LE(page.rows(), static_cast<size_t>(info.printable_height + info.band_height));

            // A few dots for the halftone's edge, and a quarter point for Ghostscript, which makes a
            // custom page a whole number of points tall and so moves what is placed from the top.
            long row, column;
            FirstDots(page, info, &row, &column);
            EXPECT_NEAR(row, Dots(kMarkMm, info.y_dpi) - top * info.y_dpi / 72.0, 3.0 + info.y_dpi / 288.0);
            EXPECT_NEAR(column, Dots(kMarkMm, info.x_dpi) - left * info.x_dpi / 72.0, 3.0 + info.x_dpi / 288.0);
        }
        ppdClose(ppd);
    }
}

}  // namespace
}  // namespace vexo::testing
