// Pages through the filter as CUPS runs it: hairlines at every combination the PPDs offer survive
// the kit's resampling from the PPD's resolution, blank pages feed their sheets, and damaged page
// headers are refused before the filter grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "kit_reference.h"
#include "ppd_raster.h"
#include "streamkit/stream.h"

namespace vexo::testing {
namespace {

const std::string kModels = VEXO_SAMPLE_MODELS;
constexpr const char *kTime = "/usr/bin/time";

std::string PpdPath(const std::string &model) {
    return TestPpdDir() + "/" + model + ".ppd";
}

streamkit::Stream Parse(const std::string &bytes) {
    return streamkit::ParseStream(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// The dots of every plane of a decoded page, merged: true where any ink lands.
struct Dots {
    const streamkit::Page &page;
    const vexo_job_info &info;
    std::vector<uint8_t> Row(size_t row, size_t width) const {
        std::vector<uint8_t> dots(width, 0);
        for (size_t p = 0; p < page.planes.size(); ++p) {
            const unsigned depth = static_cast<unsigned>(DepthOf(info, page.planes[p]));
            if (depth == 0) continue;
            const streamkit::Bytes bytes = page.planes[p].Row(row);
            for (size_t x = 0; x < width; ++x) {
                const size_t bit = x * depth;
                if (bit / 8 >= bytes.size()) break;
                if ((bytes[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1)) dots[x] = 1;
            }
        }
        return dots;
    }
    bool Any() const {
        for (const streamkit::Plane &plane : page.planes)
            if (plane.FirstRow() < plane.EndRow()) return true;
        return false;
    }
};

// The printer's dot, from the printable area's corner, that raster pixel `pixel` (counted from
// the raster's own origin `origin`) falls into.
long DotOf(unsigned origin, unsigned pixel, int jobDpi, unsigned rasterDpi, int printable) {
    return static_cast<long>((static_cast<uint64_t>(origin + pixel) * static_cast<unsigned>(jobDpi)) /
                             rasterDpi) -
           printable;
}

// 40 horizontal lines one pixel high (rows 40, 49, 58, ...: both parities) left, 40 vertical
// lines one pixel wide (columns 500, 509, ...) right of them.
constexpr unsigned kLines = 40, kStep = 9, kFirstRow = 40, kFirstColumn = 500;
constexpr unsigned kSpanStart = 20, kSpanEnd = 430;  // what each line spans across it
constexpr unsigned kBoxWidth = 900, kBoxHeight = 450;
constexpr double kLineCover = 0.7;  // of a line's dots inked: a line is there

// Lines found along one axis: positions whose coverage reaches kLineCover.
std::vector<long> Found(const std::vector<double> &cover, long first) {
    std::vector<long> lines;
    for (size_t i = 0; i < cover.size(); ++i)
        if (cover[i] >= kLineCover) lines.push_back(first + static_cast<long>(i));
    return lines;
}

// Every expected line has a found one within a dot, and every found one is within a dot of an
// expected line.
void ExpectLines(const char *what, const std::vector<long> &expected, const std::vector<long> &found) {
    for (long e : expected)
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](long f) { return std::labs(f - e) <= 1; }))
            << what << " line at dot " << e
            << " is missing; lines found: " << ::testing::PrintToString(found);
    for (long f : found)
        EXPECT_TRUE(
            std::any_of(expected.begin(), expected.end(), [&](long e) { return std::labs(f - e) <= 1; }))
            << what << " line at dot " << f << " is where none belongs";
}

class Pages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = ScratchDir() + "/pages";
        mkdir(scratch_.c_str(), 0755);
        MakeServerBin(scratch_);
    }
    static ProcessRun Print(const std::string &model, const std::vector<std::string> &options,
                            const std::vector<RasterPage> &pages) {
        const std::string file = scratch_ + "/pages.ras";
        WriteFile(file, WriteRaster(pages));
        return Cupsfilter(scratch_, PpdPath(model), options, file);
    }
    static std::string scratch_;
};
std::string Pages::scratch_;

TEST_F(Pages, HairlinesSurviveEveryCombinationAtThePpdsResolution) {
    for (const char *model : {"vexo100", "vexo900"}) {
        Ppd ppd(PpdPath(model));
        ASSERT_TRUE(ppd.ppd) << model;
        ppdMarkDefaults(ppd.ppd);
        const ppd_size_t *paper = ppdPageSize(ppd.ppd, nullptr);  // the default
        ASSERT_TRUE(paper);
        const std::vector<PpdCombination> combinations = PrintableCombinations(ppd.ppd);
        EXPECT_FALSE(combinations.empty());
        for (const PpdCombination &c : combinations) {
            SCOPED_TRACE(std::string(model) + " " + c.media + " " + c.quality + " " + c.color);
            unsigned rx = 0, ry = 0;
            ASSERT_TRUE(QualityResolution(ppd.ppd, c.quality, &rx, &ry));
            // The box starts at the imageable area's corner, on a whole pixel.
            const unsigned ox = static_cast<unsigned>(std::ceil(paper->left * rx / 72.0 - 1e-6));
            const unsigned oy =
                static_cast<unsigned>(std::ceil((paper->length - paper->top) * ry / 72.0 - 1e-6));
            RasterPage page = BoxPage(paper->width, paper->length, rx, ry, ox, oy, kBoxWidth, kBoxHeight,
                                      ColorSpaceOf(c.color));
            for (unsigned i = 0; i < kLines; ++i)
                for (unsigned s = kSpanStart; s < kSpanEnd; ++s) {
                    Ink(page, s, kFirstRow + i * kStep);
                    Ink(page, kFirstColumn + i * kStep, s);
                }
            const ProcessRun run = Print(
                model, {"MediaType=" + c.media, "vexoQuality=" + c.quality, "ColorModel=" + c.color}, {page});
            ASSERT_EQ(run.status, 0) << run.err;
            const auto stream = Parse(run.out);
            ASSERT_TRUE(stream.ok()) << streamkit::ListStream(stream);
            ASSERT_EQ(stream.pages.size(), 1u);

            KitJob kit;
            ASSERT_EQ(kit.SetUp(kModels, std::string(model) + ".tbl",
                                {{"media", c.media},
                                 {"quality", c.quality},
                                 {"color", cupsfilter::kColorModels[c.mode].setting},
                                 {"paper", "iso_a4_210x297mm"}}),
                      VEXO_OK)
                << vexo_job_message(kit.job);
            const vexo_job_info &info = kit.info();
            auto dotX = [&](unsigned x) { return DotOf(ox, x, info.x_dpi, rx, info.printable_x); };
            auto dotY = [&](unsigned y) { return DotOf(oy, y, info.y_dpi, ry, info.printable_y); };
            const Dots dots{stream.pages[0], info};

            // Coverage of every dot row and column over the part of the lines away from their ends.
            const long rowFirst = dotY(kSpanStart - 10), rowEnd = dotY(kSpanEnd + 10);
            const long colFirst = dotX(kSpanStart - 10), colEnd = dotX(kFirstColumn + kLines * kStep + 10);
            const long hFrom = dotX(kSpanStart + 10), hTo = dotX(kSpanEnd - 10);
            const long vFrom = dotY(kSpanStart + 10), vTo = dotY(kSpanEnd - 10);
            ASSERT_GE(rowFirst, 0);
            ASSERT_GE(colFirst, 0);
            std::vector<double> rowCover(static_cast<size_t>(rowEnd - rowFirst), 0.0);
            std::vector<double> colCover(static_cast<size_t>(colEnd - colFirst), 0.0);
            for (long r = rowFirst; r < rowEnd; ++r) {
                const std::vector<uint8_t> row =
                    dots.Row(static_cast<size_t>(r), static_cast<size_t>(colEnd));
                rowCover[r - rowFirst] =
                    std::count(row.begin() + hFrom, row.begin() + hTo, 1) / static_cast<double>(hTo - hFrom);
                if (r >= vFrom && r < vTo)
                    for (long x = colFirst; x < colEnd; ++x)
                        colCover[x - colFirst] +=
                            row[static_cast<size_t>(x)] / static_cast<double>(vTo - vFrom);
            }
            // The vertical lines' region is right of the horizontal lines' span, so only columns
            // from there on count.
            std::fill(colCover.begin(), colCover.begin() + (dotX(kSpanEnd + 10) - colFirst), 0.0);
            std::vector<long> rows, columns;
            for (unsigned i = 0; i < kLines; ++i) {
                rows.push_back(dotY(kFirstRow + i * kStep));
                columns.push_back(dotX(kFirstColumn + i * kStep));
            }
            ExpectLines("horizontal", rows, Found(rowCover, rowFirst));
            ExpectLines("vertical", columns, Found(colCover, colFirst));
        }
    }
}

// A page with no ink is a sheet like any other: the third page's ink lands on the third sheet,
// and a job of one blank page feeds one.
TEST_F(Pages, BlankPagesFeedTheirSheets) {
    Ppd ppd(PpdPath("vexo100"));
    ASSERT_TRUE(ppd.ppd);
    ppdMarkDefaults(ppd.ppd);
    const ppd_size_t *paper = ppdPageSize(ppd.ppd, nullptr);
    unsigned rx = 0, ry = 0;
    ASSERT_TRUE(QualityResolution(ppd.ppd, ppdFindMarkedChoice(ppd.ppd, cupsfilter::kQualityOption)->choice,
                                  &rx, &ry));
    const unsigned ox = static_cast<unsigned>(std::ceil(paper->left * rx / 72.0));
    const unsigned oy = static_cast<unsigned>(std::ceil((paper->length - paper->top) * ry / 72.0));
    auto pageWithInkAt = [&](int row) {
        RasterPage page = BoxPage(paper->width, paper->length, rx, ry, ox, oy, 200, 200, CUPS_CSPACE_SRGB);
        for (int y = row; row >= 0 && y < row + 10; ++y)
            for (unsigned x = 20; x < 60; ++x) Ink(page, x, static_cast<unsigned>(y));
        return page;
    };
    KitJob kit;
    ASSERT_EQ(kit.SetUp(kModels, "vexo100.tbl", {{"paper", "iso_a4_210x297mm"}}), VEXO_OK);
    const long firstRow = DotOf(oy, 20, kit.info().y_dpi, ry, kit.info().printable_y);
    const long thirdRow = DotOf(oy, 120, kit.info().y_dpi, ry, kit.info().printable_y);

    struct Case {
        std::vector<int> inkRows;  // per page: where its ink starts, -1 for a blank page
    };
    for (const Case &c : {Case{{20, -1, 120}}, Case{{-1}}, Case{{-1, -1}}}) {
        SCOPED_TRACE(::testing::PrintToString(c.inkRows));
        std::vector<RasterPage> pages;
        for (int row : c.inkRows) pages.push_back(pageWithInkAt(row));
        const ProcessRun run = Print("vexo100", {}, pages);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto stream = Parse(run.out);
        ASSERT_TRUE(stream.ok()) << streamkit::ListStream(stream);
        ASSERT_EQ(stream.pages.size(), c.inkRows.size());
        for (size_t i = 0; i < c.inkRows.size(); ++i) {
            EXPECT_NE(run.err.find("PAGE: " + std::to_string(i + 1) + " 1"), std::string::npos) << run.err;
            const Dots dots{stream.pages[i], kit.info()};
            EXPECT_EQ(dots.Any(), c.inkRows[i] >= 0) << "page " << i + 1;
            if (c.inkRows[i] < 0) continue;
            long top = -1;
            for (const streamkit::Plane &plane : stream.pages[i].planes)
                if (plane.FirstRow() < plane.EndRow() &&
                    (top < 0 || static_cast<long>(plane.FirstRow()) < top))
                    top = static_cast<long>(plane.FirstRow());
            EXPECT_NEAR(top, c.inkRows[i] == 20 ? firstRow : thirdRow, 3) << "page " << i + 1;
        }
        EXPECT_EQ(run.err.find("PAGE: " + std::to_string(c.inkRows.size() + 1) + " "), std::string::npos);
    }
}

// Page headers that claim absurd sizes or resolutions: the filter refuses them with an ERROR line
// and its peak memory stays that of a small job (the kit checks them before anything is sized).
TEST_F(Pages, DamagedHeadersAreRefusedBeforeAnythingLargeIsAllocated) {
    if (access(kTime, X_OK) != 0) GTEST_SKIP() << kTime << " (GNU time) measures the filter's peak memory";
    const float a4w = 595.28f, a4h = 841.89f;
    auto small = [&] { return BoxPage(a4w, a4h, 720, 360, 40, 200, 16, 16, CUPS_CSPACE_SRGB); };
    // The damaged header goes into the stream as libcups writes a version 3 header, the struct as
    // it is (libcups would not write some of them), followed by a little of what it claims.
    auto filter = [&](const RasterPage &page, const std::string &name) {
        const std::string file = scratch_ + "/damaged-" + name + ".ras";
        RasterPage valid = small();
        std::string raster = WriteRaster({valid});
        raster.replace(sizeof(unsigned), sizeof page.header,
                       std::string(reinterpret_cast<const char *>(&page.header), sizeof page.header));
        raster.resize(std::min(raster.size(), sizeof(unsigned) + sizeof page.header + 4096));
        WriteFile(file, raster);
        // GNU time forks the filter from its own small process and reports the filter's peak: a
        // child forked from this test would count the test's pages as its own until it execs.
        ProcessCall call{kTime,
                         {"-f", "%M", "-o", scratch_ + "/peak", VEXO_RASTERTOVEXO, "1", "tester", "damaged",
                          "1", "", file},
                         {"PPD=" + PpdPath("vexo100")},
                         "",
                         scratch_,
                         120};
        ProcessRun run = RunProcess(call);
        const std::string peak = ReadFile(scratch_ + "/peak");  // after a line on a non-zero status
        run.maxRssKiB = std::atol(peak.c_str() + peak.find_last_of('\n', peak.size() - 2) + 1);
        return run;
    };
    const ProcessRun baseline = filter(small(), "none");
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    constexpr long kRoomKiB = 16 * 1024;

    struct Case {
        const char *name;
        void (*damage)(cups_page_header2_t &);
    };
    const Case cases[] = {
        {"fifty_million_pixels_at_72_dpi",
         [](cups_page_header2_t &h) {
             h.HWResolution[0] = h.HWResolution[1] = 72;
             h.cupsWidth = 50000000;
         }},
        {"a_million_pixels_at_9600_dpi",
         [](cups_page_header2_t &h) {
             h.HWResolution[0] = h.HWResolution[1] = 9600;
             h.cupsWidth = 1000000;
         }},
        {"two_billion_lines", [](cups_page_header2_t &h) { h.cupsHeight = 2000000000; }},
        {"no_width", [](cups_page_header2_t &h) { h.cupsWidth = 0; }},
        {"no_height", [](cups_page_header2_t &h) { h.cupsHeight = 0; }},
        {"one_dpi", [](cups_page_header2_t &h) { h.HWResolution[0] = h.HWResolution[1] = 1; }},
        {"100000_dpi", [](cups_page_header2_t &h) { h.HWResolution[0] = h.HWResolution[1] = 100000; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RasterPage page = small();
        c.damage(page.header);
        page.header.cupsBytesPerLine = page.header.cupsWidth * 3;
        const ProcessRun run = filter(page, c.name);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("ERROR: "), std::string::npos) << run.err;
        EXPECT_GT(run.maxRssKiB, 0);
        EXPECT_LE(run.maxRssKiB, baseline.maxRssKiB + kRoomKiB) << run.err;
        std::printf("%s: peak %ld KiB (a small job: %ld KiB)\n", c.name, run.maxRssKiB, baseline.maxRssKiB);
        const auto stream = Parse(run.out);
        EXPECT_TRUE(run.out.empty() || stream.ok()) << streamkit::ListStream(stream);
    }
}

}  // namespace
}  // namespace vexo::testing
