// vexo-print end to end: jobs printed on the sample model and read back with the stream reader
// give exactly the halftoned planes the tool handed to the output library; failing jobs say which
// call failed, exit non-zero and leave no output behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "streamkit/stream.h"
#include "tests/vexo-print/run_tool.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"
#include "tools/testchart/testchart.h"

namespace vexo::tools {
namespace {

using vexo::testing::RunTool;
using vexo::testing::Scratch;
using vexo::testing::ToolRun;
using Bytes = std::vector<uint8_t>;

// Runs the print tool as its own process on sample models and checks the files, text and exit
// status it produces. For the round trip, the tool writes its printer stream and its halftoned
// planes side by side; the stream is decoded and compared with the planes pixel by pixel. The
// other tests read the progress messages, the capability listings and the error messages. RunTool
// keeps the tool's output in fixed file names inside the shared scratch folder, so runs in one
// folder must follow one another.
const std::string kModel = "vexo100.tbl";

// A plane written by --write-planes: levels, one byte per pixel.
struct Levels {
    // The depth is in bits per pixel, so a value lies between 0 and (1 << depth) - 1; rows follow
    // each other without padding.
    int width = 0, height = 0, depth = 0;
    std::vector<uint8_t> values;
};

// Parses the text header with stream extraction and then takes the raster in one read. The check
// at the end doesn't stop the test: a bad file is recorded as a failure with its path, and the
// caller still gets a Levels to go on with.
Levels ReadLevels(const std::string &path) {
    Levels l;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> l.width >> l.height >> maxval;
    // Extraction stops right behind the maximum value, so the one whitespace byte before the
    // raster has to be consumed here; without this every pixel would be shifted by one.
    in.get();
    // The maximum value tells the depth: 1 means one bit, 3 means two bits, and other values are
    // taken as four bits.
    l.depth = maxval == 1 ? 1 : maxval == 3 ? 2 : 4;
    l.values.resize(static_cast<size_t>(l.width) * l.height);
    in.read(reinterpret_cast<char *>(l.values.data()), static_cast<std::streamsize>(l.values.size()));
    EXPECT_TRUE(magic == "P5" && in.good()) << path;
    return l;
}

// Pixels are packed with the leftmost in the high bits. At depth 2, pixel 5 starts at bit 10: that
// is byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3. The depths used here (1, 2, 4)
// divide 8, so a pixel lies within one byte.
int LevelAt(const streamkit::Plane &plane, size_t row, size_t x, int depth) {
    const size_t bit = x * depth;
    return (plane.At(row, bit / 8) >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
}

// Rows [first, first + rows) of a decoded page hold exactly the planes handed in, and every pixel
// beyond the handed-in width is blank; handed-in rows from `rows` on are blank.
void ExpectPlanesMatch(const streamkit::Page &page, size_t first, size_t rows,
                       const std::vector<Levels> &planes, const std::string &what) {
    // The loop below indexes page.planes by the handed-in count, so a differing count has to end
    // the comparison. ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(page.planes.size(), planes.size()) << what;
    for (size_t p = 0; p < planes.size(); ++p) {
        const Levels &l = planes[p];
        const streamkit::Plane &plane = page.planes[p];
        // Compares as far as the wider of the two sides. A decoded row of 26 bytes at depth 2
        // holds 104 pixels, so with 100 handed in, pixels 100 to 103 must be blank.
        const size_t width = std::max<size_t>(l.width, plane.widthBytes * 8 / l.depth);
        size_t wrong = 0;
        std::string firstWrong;
        // Runs over the taller of the two sides, so that neither extra decoded rows nor handed-in
        // rows lost from the stream go unnoticed.
        for (size_t y = 0; y < std::max<size_t>(rows, l.height); ++y) {
            for (size_t x = 0; x < width; ++x) {
                const bool handedIn = y < size_t(l.height) && x < size_t(l.width);
                const int expected = handedIn ? l.values[y * l.width + x] : 0;
                // A row the page doesn't have counts as blank instead of being read, so a dot
                // handed in there shows up as a mismatch.
                const int got = y < rows ? LevelAt(plane, first + y, x, l.depth) : 0;
                // The count goes up at each mismatch, since the right-hand side is evaluated only
                // when the values differ; the text is made for the first one alone.
                if (got != expected && wrong++ == 0)
                    firstWrong = "row " + std::to_string(y) + " pixel " + std::to_string(x) + ": " +
                                 std::to_string(got) + " instead of " + std::to_string(expected);
            }
        }
        // One check per plane keeps the log short: a shifted plane gives a single failure with the
        // number of wrong pixels and the position of the first.
        EXPECT_EQ(wrong, 0u) << what << ", plane " << streamkit::PlaneName(plane.letter) << ": first at "
                             << firstWrong;
    }
}

// Bands a page fills up to its last line with dots: what a roll keeps of it.
size_t UsedBands(const std::vector<Levels> &planes, size_t bandHeight) {
    // Row of the lowest dot found in the planes so far. Row 0 is a valid answer too, hence the
    // separate flag that tells a dot in the first row from a blank page.
    size_t last = 0;
    bool any = false;
    for (const Levels &l : planes)
        for (size_t i = 0; i < l.values.size(); ++i)
            if (l.values[i] != 0) {
                // The index divided by the width is the row: with 10 pixels to a row, index 173
                // lies in row 17.
                last = std::max(last, i / l.width);
                any = true;
            }
    // Rounds up to whole bands: with bands of 8, a last dot in row 17 gives 17 / 8 + 1 = 3 bands.
    // A page without dots gives 0.
    return any ? last / bandHeight + 1 : 0;
}

// Draws the bundled test chart at the given resolution, so the picture's pixel size follows from
// the dpi, and returns the path of the PNG in the scratch folder.
std::string WriteChart(const std::string &name, double dpi) {
    const std::string path = Scratch() + "/" + name;
    WritePng(path, RenderChart(BundledChartDescription(), dpi));
    return path;
}

// A small second picture: a diagonal colour ramp.
std::string WriteRamp(const std::string &name) {
    RgbImage image;
    image.width = 120;
    image.height = 90;
    image.rgb.resize(120 * 90 * 3);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            uint8_t *p = image.Row(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 2);
            p[1] = static_cast<uint8_t>(y * 2);
            // Stays within a byte without clamping: the smallest value, at x = 119 and y = 89, is
            // 255 - 208 = 47. The doubled coordinates above reach 238 and 178 at most.
            p[2] = static_cast<uint8_t>(255 - x - y);
        }
    const std::string path = Scratch() + "/" + name;
    WritePng(path, image);
    return path;
}

// Names in a folder that start with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string &dir, const std::string &prefix) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The options that select a model come first; the tests append their own options and the images to
// the returned list.
std::vector<std::string> ModelArgs(const std::string &model = kModel) {
    return {"--model-dir", VEXO_SAMPLE_MODELS, "--model", model};
}

TEST(PrintJob, PrintedJobsDecodeToThePlanesHandedIn) {
    const std::string chart = WriteChart("chart.png", 40), ramp = WriteRamp("ramp.png");
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::vector<std::string> images;
        // Number of plane files the tool is expected to write for a page; the decoded page must
        // have as many planes.
        size_t planes;
        int bandHeight;
        bool roll;  // banner paper: the pages follow each other on one long page
        std::string model = kModel;
    };
    // name, options, images, planes, band height, roll, model
    // clang-format off
    const Case cases[] = {
        {"chart on A4 in draft quality", {"--quality", "draft"}, {chart}, 4, 8, false},
        {"two pages on a small sheet in normal quality", {"--custom-size", "89x127"}, {chart, ramp}, 4, 8, false},
        {"photo quality on photo paper: three planes of the second set, bands of 16",
         {"--media", "photo", "--quality", "photo", "--custom-size", "89x127"}, {ramp}, 3, 16, false},
        {"black only", {"--mono", "--custom-size", "89x127"}, {chart}, 1, 8, false},
        {"banner roll of three pages", {"--banner", "--custom-size", "89x127"}, {ramp, chart, ramp}, 4, 8, true},
        {"the later resource generation: long page format and the model's command strings",
         {"--quality", "fine", "--custom-size", "89x127"}, {chart}, 4, 8, false, "vexo900.tbl"},
    };
    // clang-format on
    int job = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The job number keeps the files of different cases apart: the second case writes job2.prn
        // and its planes as job2-p1-0.pgm and so on.
        const std::string prefix = Scratch() + "/job" + std::to_string(++job), out = prefix + ".prn";
        std::vector<std::string> args = ModelArgs(c.model);
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Quiet mode is what allows the check below that standard error is empty. The planes and
        // the stream come from the same run, so they can be compared exactly.
        args.insert(args.end(), {"-q", "--write-planes", prefix, "-o", out});
        args.insert(args.end(), c.images.begin(), c.images.end());
        const ToolRun run = RunTool(VEXO_PRINT_TOOL, args, Scratch());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(ReadFileBytes(out, &bytes, &error)) << error;
        // The stream is in memory by now, so the file can go before the checks, some of which
        // leave the test early.
        std::remove(out.c_str());
        // Guards the three-byte string built from the start of the stream in the next check.
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "\x1b(d") << "the set-up run comes first";
        streamkit::Options options;
        // On a roll the pages have to be told to the parser as one: with this setting the three
        // banner pictures are expected to come back as a single decoded page.
        if (c.roll) options.pageBreak = streamkit::PageBreak::AtPageStart;
        const streamkit::Stream stream = streamkit::ParseStream(bytes, options);
        for (const auto &e : stream.errors) ADD_FAILURE() << "offset " << e.offset << ": " << e.message;
        // Fatal on a mismatch, because the loop below picks pages by index: always page 0 for a
        // roll, else one page per image.
        ASSERT_EQ(stream.pages.size(), c.roll ? 1 : c.images.size());
        size_t first = 0;  // row of the roll where the page starts
        for (size_t page = 0; page < c.images.size(); ++page) {
            const streamkit::Page &got = stream.pages[c.roll ? 0 : page];
            EXPECT_EQ(got.bandHeight, c.bandHeight);
            std::vector<Levels> planes;
            for (size_t p = 0; p < c.planes; ++p) {
                // The file names count pages from 1 but planes from 0, so the first plane of the
                // second page ends in -p2-0.pgm.
                const std::string path =
                    prefix + "-p" + std::to_string(page + 1) + "-" + std::to_string(p) + ".pgm";
                planes.push_back(ReadLevels(path));
                std::remove(path.c_str());
            }
            // A roll keeps a picture only down to the band with its last dot, and the next picture
            // starts right there. If the first one uses 3 bands of 8, it covers rows 0 to 23 and
            // the second begins at row 24. On single sheets, all decoded rows are compared.
            const size_t rows = c.roll ? UsedBands(planes, c.bandHeight) * c.bandHeight : got.rows();
            ExpectPlanesMatch(got, first, rows, planes, "page " + std::to_string(page + 1));
            if (c.roll) first += rows;
        }
        if (c.roll) {
            // After the loop, first is the sum of the rows of the pictures, so this catches
            // surplus rows at the end of the roll.
            EXPECT_EQ(stream.pages[0].rows(), first);
        }
    }
}

// Leaves out both -o and -q. Giving the same picture twice must still make two pages, and the
// stream must parse cleanly, which it couldn't if progress text were mixed into standard output.
TEST(PrintJob, WithoutAnOutputFileTheStreamGoesToStandardOutputAndProgressToStandardError) {
    const std::string ramp = WriteRamp("progress.png");
    std::vector<std::string> args = ModelArgs();
    args.insert(args.end(), {"--custom-size", "89x127", ramp, ramp});
    const ToolRun run = RunTool(VEXO_PRINT_TOOL, args, Scratch());
    ASSERT_EQ(run.status, 0) << run.err;
    const streamkit::Stream stream = streamkit::ParseStream(Bytes(run.out.begin(), run.out.end()));
    EXPECT_TRUE(stream.ok());
    EXPECT_EQ(stream.pages.size(), 2u);
    // The two directions have different resolutions: 2330 dots at 720 dpi are about 82.2 mm and
    // 1577 at 360 dpi about 111.3 mm, which fits on the 89 x 127 mm sheet with its margins left
    // free.
    for (const char *line :
         {"printable area 2330 x 1577 dots at 720 x 360 dpi", "page 1: planes C M Y K of 2,2,2,2 bits",
          "page 1 of 2:   0%", "page 2 of 2: 100%"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
}

TEST(PrintJob, CapabilitiesComeFromTheKitAsTextAndJson) {
    const ToolRun json = RunTool(
        VEXO_PRINT_TOOL, {"--model-dir", VEXO_SAMPLE_MODELS, "--model", kModel, "--capabilities", "--json"},
        Scratch());
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json table = nlohmann::json::parse(json.out);
    EXPECT_EQ(table["model"], "Vexo VX100");
    EXPECT_EQ(table["vocabulary"], true) << "the names come from the model's description";
    // Compares the object as a whole, so a missing, changed or additional default fails here.
    EXPECT_EQ(table["defaults"],
              nlohmann::json::parse(R"({"paper": 9, "paper_name": "iso_a4_210x297mm", "media": 0,
                 "media_name": "plain", "quality": 5, "quality_name": "normal", "color": "color",
                 "head": 0})"));
    EXPECT_EQ(table["papers"].size(), 2u);
    EXPECT_EQ(table["papers"][1]["pwg"], "iso_a4_210x297mm");
    EXPECT_EQ(table["papers"][1]["printable"],
              nlohmann::json::parse(R"({"x": 340, "y": 300, "width": 20320, "height": 28130})"));
    // Lengths in the JSON are in hundredths of a millimetre: 111800 is the 1118.00 mm that the
    // text listing further down shows for the same limit.
    EXPECT_EQ(table["custom_size"]["max_height"], 111800);
    EXPECT_EQ(table["custom_size"]["margins"], nlohmann::json::array({340, 300, 930, 1270}));
    EXPECT_EQ(table["common_margins"], nlohmann::json::array({635, 300, 930, 1270}));
    EXPECT_EQ(table["heads"], nlohmann::json::array({0}));
    EXPECT_EQ(table["resolutions"].front(), nlohmann::json::array({360, 360}));
    EXPECT_EQ(table["resolutions"].back(), nlohmann::json::array({1440, 1440}));
    EXPECT_EQ(table["media"][2]["pwg"], "photographic-glossy");
    EXPECT_EQ(table["media"][2]["name"], "photo");
    size_t supported = 0, greyPages = 0;
    for (const auto &c : table["combinations"]) {
        // Combinations the model can't print are listed too, with supported set to false; they
        // stay out of both counts.
        if (!c["supported"]) continue;
        ++supported;
        // A differing print_color means the request is served through another combination, as with
        // monochrome drafts that are printed as grey pages on the colour inks.
        if (c["print_color"] != c["color"]) {
            ++greyPages;
            EXPECT_EQ(c["color"], "monochrome") << "only monochrome is printed on another combination";
        }
        if (c["media_name"] == "plain" && c["quality_name"] == "normal" && c["color"] == "color") {
            EXPECT_EQ(c["dpi"], nlohmann::json::array({720, 360}));
            EXPECT_EQ(c["planes"].size(), 4u);
            EXPECT_EQ(c["planes"][3]["ink"], "black");
            EXPECT_EQ(c["planes"][3]["depth"], 2);
        }
        if (c["media_name"] == "plain" && c["quality_name"] == "draft" && c["color"] == "monochrome") {
            EXPECT_EQ(c["print_color"], "color")
                << "no black-only mode at draft: grey pages on the colour inks";
        }
    }
    // The totals pin the sample model's table, so they have to be updated together with that
    // model.
    EXPECT_EQ(supported, 19u);
    EXPECT_EQ(greyPages, 7u);
    const ToolRun text = RunTool(
        VEXO_PRINT_TOOL, {"--model-dir", VEXO_SAMPLE_MODELS, "--model", kModel, "--capabilities"}, Scratch());
    ASSERT_EQ(text.status, 0) << text.err;
    // The strings with a line break at their end also check that nothing follows on that line,
    // such as a further ink or a second head.
    for (const char *line :
         {"plain  normal  color           720 x 360 dpi, cyan:2 magenta:2 yellow:2 black:2\n",
          "plain  draft   monochrome      360 x 360 dpi, cyan:1 magenta:1 yellow:1 black:1 "
          "(from grey pages on the color combination)\n",
          "defaults: paper a4, media plain, quality normal, color, head 0\n", "heads: 0\n",
          "custom   89.00 x 127.00 to 215.90 x 1118.00 mm, margins 3.40 3.00 9.30 12.70 mm\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    // Without the description file beside it the model keeps its codes and the kit's neutral names.
    const std::string bare = Scratch() + "/bare-model";
    mkdir(bare.c_str(), 0755);
    std::vector<uint8_t> model;
    std::string error;
    ASSERT_TRUE(ReadFileBytes(std::string(VEXO_SAMPLE_MODELS) + "/" + kModel, &model, &error)) << error;
    // Copies the model file alone into an empty folder, which takes away the description that the
    // names in the first listing came from.
    ASSERT_TRUE(WriteOutputFile(bare + "/" + kModel, model, &error)) << error;
    const ToolRun neutral = RunTool(
        VEXO_PRINT_TOOL, {"--model-dir", bare, "--model", kModel, "--capabilities", "--json"}, Scratch());
    ASSERT_EQ(neutral.status, 0) << neutral.err;
    const nlohmann::json plain = nlohmann::json::parse(neutral.out);
    EXPECT_EQ(plain["vocabulary"], false);
    EXPECT_EQ(plain["media"].size(), table["media"].size());
    // Codes and the number of entries belong to the model and must stay the same; only the name
    // may differ, which the next check requires.
    EXPECT_EQ(plain["media"][1]["code"], table["media"][1]["code"]);
    EXPECT_NE(plain["media"][1]["name"], "matte");
    EXPECT_EQ(plain["combinations"].size(), table["combinations"].size());

    const ToolRun other = RunTool(
        VEXO_PRINT_TOOL, {"--model-dir", VEXO_SAMPLE_MODELS, "--model", "vexoname581.tbl", "--capabilities"},
        Scratch());
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("is not a model"), std::string::npos) << other.err;
}

TEST(PrintJob, FailuresSayWhatFailedExitNonZeroAndLeaveNoOutput) {
    // A folder of its own, so that the search for leftover job files isn't disturbed by the output
    // of other tests.
    const std::string dir = Scratch() + "/failures";
    mkdir(dir.c_str(), 0755);
    const std::string good = WriteRamp("good.png"), text = dir + "/notes.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(text) << "not a picture\n";
    struct Case {
        const char *name;
        std::vector<std::string> args;  // after the model options unless they replace them
        // Set when a case brings its own --model options, so that the default ones aren't passed
        // as well.
        bool replaceModel;
        int status;
        std::string message;
    };
    // Where a case has two wrong settings, such as media glossy with quality best, the expected
    // message names the media. The messages also list what the model accepts, so these texts
    // depend on the sample models.
    const Case cases[] = {
        {"unknown option", {"--colour", good}, false, 2, "The following argument was not expected: --colour"},
        {"bad image", {text}, false, 2, text + ": not a PNG, PNM, PAM, PWG raster or CUPS raster file"},
        {"missing image", {dir + "/none.png"}, false, 2, "cannot open " + dir + "/none.png"},
        {"missing model file",
         {"--model-dir", VEXO_SAMPLE_MODELS, "--model", "nothere.tbl", good},
         true,
         2,
         std::string("model file ") + VEXO_SAMPLE_MODELS + "/nothere.tbl: No such file or directory"},
        {"settings the model does not know",
         {"--media", "42", good},
         false,
         2,
         "media '42' is not one the model prints; it prints plain (stationery), matte (photographic-matte), "
         "photo (photographic-glossy)"},
        {"names the model's vocabulary does not have, refused by the plan",
         {"--media", "glossy", "--quality", "best", good},
         false,
         2,
         "media 'glossy' is not one the model prints; it prints plain (stationery), matte "
         "(photographic-matte), "
         "photo (photographic-glossy)"},
        {"paper size the model does not know",
         {"--paper", "77", good},
         false,
         2,
         "paper 77 is not one the model prints; it prints letter, a4, custom sizes"},
        {"a print head the model lacks: the setting and the heads it has, before the image is looked at",
         {"--head", "1", dir + "/none.png"},
         false,
         2,
         "head 1 is not a print head the model accepts; it accepts 0"},
        {"the same on the other model",
         {"--model-dir", VEXO_SAMPLE_MODELS, "--model", "vexo900.tbl", "--head", "3", good},
         true,
         2,
         "head 3 is not a print head the model accepts; it accepts 0"},
        {"combination the model does not print",
         {"--media", "matte", "--quality", "draft", good},
         false,
         2,
         "quality draft on media matte in color is a combination the model does not print; on matte in "
         "color it prints normal, fine"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.replaceModel ? std::vector<std::string>{} : ModelArgs();
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Each failing run names an output file; otherwise the check for leftovers at the end of
        // the loop would have nothing to find.
        args.insert(args.end(), {"-o", dir + "/job.prn"});
        const ToolRun run = RunTool(VEXO_PRINT_TOOL, args, Scratch());
        EXPECT_EQ(run.status, c.status);
        // Looks for the message behind the tool's name and lets more text follow, such as the
        // system's reason after a file that can't be opened.
        EXPECT_NE(run.err.find("vexo-print: " + c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FilesStartingWith(dir, "job.prn"), std::vector<std::string>{})
            << "no output, no temporary file";
    }
}

}  // namespace
}  // namespace vexo::tools
