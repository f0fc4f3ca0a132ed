// vexo-print's inputs: images and rasters from a pipe, PWG and CUPS raster pages placed at their own
// resolution (hairlines decoded from the stream where they belong), and pages without ink that
// still feed their sheet.
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "streamkit/stream.h"
#include "tests/vexo-print/run_tool.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"

namespace vexo::tools {
namespace {

using vexo::testing::RunTool;
using vexo::testing::Scratch;
using vexo::testing::ToolRun;
using Bytes = std::vector<uint8_t>;

// Small paper keeps the jobs quick: 89 x 127 mm, the sample model's smallest custom size.
constexpr double kPaperWidthMm = 89, kPaperHeightMm = 127;
const std::vector<std::string> kJob = {"--model-dir", VEXO_SAMPLE_MODELS, "--model",
                                       "vexo100.tbl", "--custom-size",    "89x127"};

std::vector<std::string> Job(std::vector<std::string> more) {
    std::vector<std::string> args = kJob;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

Bytes ReadBytes(const std::string &path) {
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(ReadFileBytes(path, &bytes, &error)) << error;
    return bytes;
}

// A page of hairlines one raster pixel wide, at positions on the paper in millimetres.
struct Hairlines {
    std::vector<double> rowsMm = {10, 25.1, 40.2, 60.3, 80.4, 100.5};   // horizontal lines
    std::vector<double> columnsMm = {8, 20.1, 35.2, 50.3, 65.4, 77.5};  // vertical lines
};

enum class RasterKind { Pwg, CupsCompressed, CupsPlain };

struct RasterPage {
    int xDpi, yDpi;
    const char *type;  // PWG colour space and bits: srgb_8, sgray_8, black_1
    bool ink = true;   // hairlines, or a blank page
    bool box = false;  // only the imageable box (the printable area), as a CUPS queue sends it
    double boxLeftMm = 0, boxTopMm = 0, boxRightMm = 0, boxBottomMm = 0;
};

// The pixel (0, 0) of a page, in its own pixels from the paper's corner, as the kit reads the
// header's imageable box.
void Origin(const RasterPage &p, int *x, int *y) {
    *x = p.box ? static_cast<int>(std::lround(p.boxLeftMm / 25.4 * 72 * p.xDpi / 72)) : 0;
    *y = p.box ? static_cast<int>(std::lround(p.boxTopMm / 25.4 * 72 * p.yDpi / 72)) : 0;
}

// Pixel index of a position in millimetres along an axis at `dpi`, from the raster's origin.
int Pixel(double mm, int dpi, int origin) {
    return static_cast<int>(std::floor(mm / 25.4 * dpi)) - origin;
}

void WriteRaster(const std::string &path, RasterKind kind, const std::vector<RasterPage> &pages,
                 const Hairlines &lines = {}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    cups_raster_t *raster =
        cupsRasterOpen(fd, kind == RasterKind::Pwg              ? CUPS_RASTER_WRITE_PWG
                           : kind == RasterKind::CupsCompressed ? CUPS_RASTER_WRITE_COMPRESSED
                                                                : CUPS_RASTER_WRITE);
    ASSERT_NE(raster, nullptr);
    for (const RasterPage &p : pages) {
        cups_page_header2_t h;
        std::memset(&h, 0, sizeof h);
        pwg_media_t *media =
            pwgMediaForSize(static_cast<int>(kPaperWidthMm * 100), static_cast<int>(kPaperHeightMm * 100));
        ASSERT_NE(media, nullptr);
        ASSERT_TRUE(cupsRasterInitPWGHeader(&h, media, p.type, p.xDpi, p.yDpi, "one-sided", "normal"));
        int ox = 0, oy = 0;
        Origin(p, &ox, &oy);
        if (p.box) {
            const double pt = 72 / 25.4;
            h.cupsImagingBBox[0] = static_cast<float>(p.boxLeftMm * pt);
            h.cupsImagingBBox[1] = static_cast<float>(p.boxBottomMm * pt);
            h.cupsImagingBBox[2] = static_cast<float>((kPaperWidthMm - p.boxRightMm) * pt);
            h.cupsImagingBBox[3] = static_cast<float>((kPaperHeightMm - p.boxTopMm) * pt);
            h.cupsWidth = static_cast<unsigned>(
                std::lround((kPaperWidthMm - p.boxLeftMm - p.boxRightMm) / 25.4 * p.xDpi));
            h.cupsHeight = static_cast<unsigned>(
                std::lround((kPaperHeightMm - p.boxTopMm - p.boxBottomMm) / 25.4 * p.yDpi));
            h.cupsBytesPerLine = (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8;
        }
        ASSERT_TRUE(cupsRasterWriteHeader2(raster, &h));
        const int channels = h.cupsBitsPerPixel >= 8 ? static_cast<int>(h.cupsBitsPerPixel / 8) : 1;
        const bool bits = h.cupsBitsPerPixel == 1;  // 1-bit black: 1 is ink; 8-bit: 0 is ink
        Bytes white(h.cupsBytesPerLine, bits ? 0 : 255), line;
        std::vector<int> rows, columns;
        for (double mm : lines.rowsMm) rows.push_back(Pixel(mm, p.yDpi, oy));
        for (double mm : lines.columnsMm) columns.push_back(Pixel(mm, p.xDpi, ox));
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            line = white;
            const bool across =
                p.ink && std::find(rows.begin(), rows.end(), static_cast<int>(y)) != rows.end();
            for (unsigned x = 0; x < h.cupsWidth && p.ink; ++x) {
                if (!across &&
                    std::find(columns.begin(), columns.end(), static_cast<int>(x)) == columns.end())
                    continue;
                if (bits)
                    line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                else
                    std::memset(&line[x * channels], 0, static_cast<size_t>(channels));
            }
            ASSERT_EQ(cupsRasterWritePixels(raster, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    close(fd);
}

// What vexo-print reported of the job: resolution, where the printable area starts, plane depths.
struct JobReport {
    int xDpi = 0, yDpi = 0, printableX = 0, printableY = 0, width = 0, height = 0;
    std::vector<int> depths;
};

JobReport Report(const std::string &err) {
    JobReport r;
    std::smatch m;
    if (std::regex_search(
            err, m,
            std::regex(R"(printable area (\d+) x (\d+) dots at (\d+) x (\d+) dpi, from dot (\d+), (\d+))"))) {
        r.width = std::stoi(m[1]);
        r.height = std::stoi(m[2]);
        r.xDpi = std::stoi(m[3]);
        r.yDpi = std::stoi(m[4]);
        r.printableX = std::stoi(m[5]);
        r.printableY = std::stoi(m[6]);
    }
    if (std::regex_search(err, m, std::regex(R"(planes [A-Za-z ]+ of ([0-9,]+) bits)"))) {
        const std::string list = m[1];
        for (size_t at = 0; at < list.size();) {
            r.depths.push_back(std::stoi(list.substr(at)));
            at = list.find(',', at);
            at = at == std::string::npos ? list.size() : at + 1;
        }
    }
    return r;
}

// Whether any plane of the decoded page has a dot at printable-area row `row`, column `x`.
bool Dot(const streamkit::Page &page, const JobReport &report, long row, long x) {
    if (row < 0 || x < 0) return false;
    for (size_t p = 0; p < page.planes.size() && p < report.depths.size(); ++p) {
        const int depth = report.depths[p];
        const size_t bit = static_cast<size_t>(x) * depth;
        if ((page.planes[p].At(static_cast<size_t>(row), bit / 8) >> (8 - depth - bit % 8)) &
            ((1 << depth) - 1))
            return true;
    }
    return false;
}

size_t InkedPixels(const streamkit::Page &page) {
    size_t n = 0;
    for (const auto &plane : page.planes)
        for (size_t row = plane.FirstRow(); row < plane.EndRow(); ++row)
            for (uint8_t b : plane.Row(row)) n += b != 0;
    return n;
}

// Each hairline of the page lies within a dot of where its raster pixel falls on the paper, and is
// drawn along nearly all of its length; halfway between two lines there is nothing but the
// crossing lines.
void ExpectHairlines(const streamkit::Page &page, const JobReport &job, const RasterPage &raster,
                     const Hairlines &lines, const std::string &what) {
    int ox = 0, oy = 0;
    Origin(raster, &ox, &oy);
    // The dots a raster pixel covers along an axis, in the printable area's dots.
    auto span = [](int pixel, int origin, int rasterDpi, int jobDpi, int printable) {
        const long first = static_cast<long>(pixel + origin) * jobDpi / rasterDpi - printable;
        const long end = static_cast<long>(pixel + origin + 1) * jobDpi / rasterDpi - printable;
        return std::pair<long, long>(first, std::max(end, first + 1));
    };
    auto dots = [&](double mm, int dpi, int printable) {
        return static_cast<long>(mm / 25.4 * dpi) - printable;
    };
    // Horizontal lines lie at rows and run along x; vertical ones the other way round.
    struct Axis {
        const char *name;
        const std::vector<double> &at, &across;  // the lines' positions; those of the crossing ones
        int rasterDpi, jobDpi, origin, printable;
        int acrossDpi, acrossPrintable;
        bool rows;
    };
    const Axis axes[] = {
        {"horizontal", lines.rowsMm, lines.columnsMm, raster.yDpi, job.yDpi, oy, job.printableY, job.xDpi,
         job.printableX, true},
        {"vertical", lines.columnsMm, lines.rowsMm, raster.xDpi, job.xDpi, ox, job.printableX, job.yDpi,
         job.printableY, false},
    };
    for (const Axis &a : axes) {
        // Dots along a line at `position`, from the first crossing line to the last.
        const long from = dots(a.across.front(), a.acrossDpi, a.acrossPrintable);
        const long to = dots(a.across.back(), a.acrossDpi, a.acrossPrintable);
        auto count = [&](long position) {
            long n = 0;
            for (long t = from; t <= to; ++t)
                n += a.rows ? Dot(page, job, position, t) : Dot(page, job, t, position);
            return n;
        };
        for (size_t i = 0; i < a.at.size(); ++i) {
            const auto [first, end] =
                span(Pixel(a.at[i], a.rasterDpi, a.origin), a.origin, a.rasterDpi, a.jobDpi, a.printable);
            long best = 0;
            for (long position = first - 1; position <= end; ++position)
                best = std::max(best, count(position));
            EXPECT_GE(best, (to - from + 1) * 9 / 10)
                << what << ": " << a.name << " line at " << a.at[i] << " mm, dots " << first << " to " << end;
            if (i + 1 < a.at.size()) {
                const long between = dots((a.at[i] + a.at[i + 1]) / 2, a.jobDpi, a.printable);
                EXPECT_LE(count(between), static_cast<long>(a.across.size()) * 6)
                    << what << ": halfway after the " << a.name << " line at " << a.at[i] << " mm";
            }
        }
    }
}

// vexo100 prints plain paper at normal quality at 720 x 360 dpi: rasters at that resolution, at
// half and at double it, of every kind of stream and pixel format.
TEST(PrintInput, RasterPagesArePlacedAtTheirOwnResolution) {
    // The printable area of the 89 x 127 mm custom size: margins 3.4, 3, 9.3, 12.7 mm.
    RasterPage box{720, 360, "sgray_8"};
    box.box = true;
    box.boxLeftMm = 3.4;
    box.boxTopMm = 3;
    box.boxRightMm = 9.3;
    box.boxBottomMm = 12.7;
    RasterPage halfBox = box;
    halfBox.xDpi = 360;
    halfBox.yDpi = 180;
    struct Case {
        const char *name;
        RasterKind kind;
        RasterPage page;
    };
    const Case cases[] = {
        {"PWG sRGB at the job's resolution", RasterKind::Pwg, {720, 360, "srgb_8"}},
        {"PWG sRGB at half of it", RasterKind::Pwg, {360, 180, "srgb_8"}},
        {"PWG sRGB at double it", RasterKind::Pwg, {1440, 720, "srgb_8"}},
        {"PWG grey at 720 x 720", RasterKind::Pwg, {720, 720, "sgray_8"}},
        {"CUPS raster, compressed, 1-bit black at the job's resolution",
         RasterKind::CupsCompressed,
         {720, 360, "black_1"}},
        {"CUPS raster, compressed, 1-bit black at double it",
         RasterKind::CupsCompressed,
         {1440, 720, "black_1"}},
        {"CUPS raster of the imageable box at the job's resolution", RasterKind::CupsPlain, box},
        {"CUPS raster of the imageable box at half of it", RasterKind::CupsPlain, halfBox},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raster = Scratch() + "/lines" + std::to_string(++n) + ".ras", out = raster + ".prn";
        WriteRaster(raster, c.kind, {c.page});
        const ToolRun run = RunTool(VEXO_PRINT_TOOL, Job({raster, "-o", out}), Scratch());
        ASSERT_EQ(run.status, 0) << run.err;
        const JobReport job = Report(run.err);
        ASSERT_EQ(job.xDpi, 720) << run.err;
        ASSERT_EQ(job.yDpi, 360);
        ASSERT_EQ(job.depths.size(), 4u) << run.err;
        const streamkit::Stream stream = streamkit::ParseStream(ReadBytes(out));
        EXPECT_TRUE(stream.ok());
        ASSERT_EQ(stream.pages.size(), 1u);
        ExpectHairlines(stream.pages[0], job, c.page, Hairlines(), c.name);
    }
}

// A page the host begins and ends is a sheet, ink or not: images and raster pages alike.
TEST(PrintInput, PagesWithoutInkStillFeedTheirSheet) {
    const std::string ink = Scratch() + "/ink.ppm", blank = Scratch() + "/blank.ppm";
    std::string ppm = "P6 8 8 255\n";
    ppm.append(8 * 8 * 3, '\0');
    std::ofstream(ink, std::ios::binary) << ppm;
    ppm = "P6 8 8 255\n";
    ppm.append(8 * 8 * 3, '\xff');
    std::ofstream(blank, std::ios::binary) << ppm;
    const std::string inkBlankInk = Scratch() + "/ink-blank-ink.ras", blankOnly = Scratch() + "/blank.ras";
    WriteRaster(inkBlankInk, RasterKind::Pwg,
                {{360, 180, "srgb_8"}, {360, 180, "srgb_8", false}, {360, 180, "srgb_8"}});
    WriteRaster(blankOnly, RasterKind::Pwg, {{360, 180, "srgb_8", false}});
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        std::vector<bool> inked;  // per sheet
    };
    const Case cases[] = {
        {"images: ink, blank, ink", {ink, blank, ink}, {true, false, true}},
        {"images: blank only", {blank}, {false}},
        {"a raster of ink, blank, ink", {inkBlankInk}, {true, false, true}},
        {"a raster with one blank page", {blankOnly}, {false}},
        {"a blank image, then a raster of three pages", {blank, inkBlankInk}, {false, true, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Scratch() + "/sheets.prn";
        std::vector<std::string> args = {"-q", "-o", out};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const ToolRun run = RunTool(VEXO_PRINT_TOOL, Job(args), Scratch());
        ASSERT_EQ(run.status, 0) << run.err;
        const streamkit::Stream stream = streamkit::ParseStream(ReadBytes(out));
        EXPECT_TRUE(stream.ok());
        ASSERT_EQ(stream.pages.size(), c.inked.size());
        for (size_t p = 0; p < c.inked.size(); ++p)
            EXPECT_EQ(InkedPixels(stream.pages[p]) > 0, c.inked[p]) << "sheet " << p + 1;
    }
}

// "-" reads standard input: a pipe gives the same stream as the file, whatever the input.
TEST(PrintInput, StandardInputIsReadAsItComes) {
    const std::string png = Scratch() + "/pipe.png", pam = Scratch() + "/pipe.pam",
                      raster = Scratch() + "/pipe.ras";
    RgbImage image;
    image.width = 61;
    image.height = 37;
    image.rgb.resize(61 * 37 * 3);
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>(i * 13 + i / 97);
    WritePng(png, image);
    std::string text = "P7\nWIDTH 61\nHEIGHT 37\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (size_t i = 0; i < size_t{61} * 37; ++i) {
        text.append(reinterpret_cast<const char *>(&image.rgb[i * 3]), 3);
        text.push_back(static_cast<char>(i % 256));
    }
    std::ofstream(pam, std::ios::binary) << text;
    WriteRaster(raster, RasterKind::Pwg, {{360, 180, "srgb_8"}, {720, 360, "black_1"}});
    for (const std::string &path : {png, pam, raster}) {
        SCOPED_TRACE(path);
        const ToolRun fromFile = RunTool(VEXO_PRINT_TOOL, Job({"-q", path}), Scratch());
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        const Bytes bytes = ReadBytes(path);
        const std::string input(bytes.begin(), bytes.end());
        const ToolRun fromPipe = RunTool(VEXO_PRINT_TOOL, Job({"-q", "-"}), Scratch(), &input);
        ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
        EXPECT_EQ(fromPipe.err, "");
        EXPECT_TRUE(fromPipe.out == fromFile.out) << "the stream from the pipe differs";
        EXPECT_GT(fromPipe.out.size(), 1000u);
    }
    // Damaged and empty input on a pipe: refused with what is wrong, nothing written.
    struct Bad {
        const char *name;
        std::string input;
        const char *message;
    };
    const std::string rasterBytes = [&] {
        const Bytes b = ReadBytes(raster);
        return std::string(b.begin(), b.end());
    }();
    const Bad bad[] = {
        {"nothing", "", "vexo-print: standard input: empty file, not an image"},
        {"text", "hello there\n",
         "vexo-print: standard input: not a PNG, PNM, PAM, PWG raster or CUPS raster file"},
        {"a PPM cut short", "P6 4 4 255\n" + std::string(20, 'x'),
         "vexo-print: standard input: truncated pixel data (48 bytes expected, 20 found)"},
        {"a raster cut inside its first page", rasterBytes.substr(0, 1796 + 4 + 600),
         "vexo-print: standard input: page 1"},
        {"a raster sync word and no page", "RaS2", "vexo-print: standard input: "},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        const std::string out = Scratch() + "/bad-pipe.prn";
        const ToolRun run = RunTool(VEXO_PRINT_TOOL, Job({"-q", "-o", out, "-"}), Scratch(), &b.input);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::ifstream(out).good()) << "no output";
    }
}

}  // namespace
}  // namespace vexo::tools
