// Whole jobs through the kit on the sample models: the capability tables, every supported
// combination printed and read back, refusals that name the setting, pages fed line by line with
// cropping, the write callback failing at every call, and calls with bad arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "streamkit/stream.h"
#include "tools/testchart/testchart.h"
#include "vexo/vexohost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One page's planes as the plane hook saw them: packed rows of the printable width.
struct Planes {
    int width = 0, height = 0;
    // Bytes in a row of each plane. They differ between planes when the depths do.
    std::vector<size_t> rowBytes;
    std::vector<std::vector<uint8_t>> levels;  // [plane][row * rowBytes + byte]
};

// A job with its settings and a record of all it produced. Setup parses the settings and hands
// Write to the kit, which then fills stream through Write and pages through Hook, so a test can
// compare the two. The kit holds this object's address as user data and the destructor frees both
// handles, so a Job must not be copied or moved.
struct Job {
    vexo_job *job = vexo_job_new();
    vexo_settings *settings = vexo_settings_new();
    Bytes stream;
    std::vector<Planes> pages;
    int writes = 0;
    int failAt = -1;  // the write call that fails, counted from 0
    // The hook is set before set-up, so it is in place for the first page.
    Job() {
        vexo_job_set_plane_hook(job, &Job::Hook, this);
    }
    // Frees both handles however far the job got; several tests leave a job refused, stopped or
    // with a page still open.
    ~Job() {
        vexo_job_free(job);
        vexo_settings_free(settings);
    }
    static int Write(void *user, const void *data, size_t length) {
        Job &j = *static_cast<Job *>(user);
        // Counts each call, then compares the number it had before counting, so failAt = 0 fails
        // the first. The default of -1 never matches. 42 is simply a value that a test can
        // recognise when the kit reports it back.
        if (j.writes++ == j.failAt) return 42;
        const auto *b = static_cast<const uint8_t *>(data);
        j.stream.insert(j.stream.end(), b, b + length);
        return 0;
    }
    static void Hook(void *user, int page, int line, int plane, const uint8_t *packed, int start, int end) {
        Job &j = *static_cast<Job *>(user);
        const vexo_job_info *info = vexo_job_get_info(j.job);
        // Pages are numbered from 1 and get their storage when their first line arrives, with
        // sizes from the job's info. A page the hook is never called for leaves no entry of its
        // own unless a later page follows.
        while (j.pages.size() < static_cast<size_t>(page)) {
            Planes &p = j.pages.emplace_back();
            p.width = info->printable_width;
            p.height = info->printable_height;
            for (int i = 0; i < info->plane_count; ++i) {
                // Rounded up to whole bytes: 101 dots at depth 2 are 202 bits, so 26 bytes.
                p.rowBytes.push_back((static_cast<size_t>(p.width) * info->planes[i].depth + 7) / 8);
                p.levels.emplace_back(p.rowBytes.back() * p.height, 0);
            }
        }
        // Looked up again after the loop, because adding a page may move the vector's elements.
        Planes &p = j.pages[page - 1];
        // The line holds the whole width, zero outside the span.
        EXPECT_TRUE(start >= 0 && start <= end && end <= p.width);
        // Copies the full row, so dots outside the reported span would be kept and compared too.
        // Rows the hook is never given stay zero, which means blank.
        std::memcpy(p.levels[plane].data() + line * p.rowBytes[plane], packed, p.rowBytes[plane]);
    }
    // Returns what vexo_job_setup returned, so that tests can also expect a refusal. Settings text
    // that can't be parsed is recorded as a failure of the test itself.
    int Setup(const char *settingsText, const char *model = "vexo100.tbl") {
        EXPECT_EQ(vexo_settings_parse(settings, settingsText, nullptr, 0), VEXO_OK) << settingsText;
        return vexo_job_setup(job, VEXO_SAMPLE_MODELS, model, settings, &Job::Write, this);
    }
    // Usable only after a successful set-up; before that vexo_job_get_info returns null, as
    // CallsCheckTheirArguments shows, and this would dereference it.
    const vexo_job_info &info() const { return *vexo_job_get_info(job); }
};


// Three bytes a pixel with no padding between rows; callers pass width * 3 as the row length.
struct Image {
    int width, height;
    Bytes rgb;
};

// Rendered on first use and then shared by the tests that print it, so it is handed out as const.
const Image &Chart() {
    static const Image chart = [] {
        const vexo::tools::RgbImage c = vexo::tools::RenderChart(vexo::tools::BundledChartDescription(), 30);
        return Image{c.width, c.height, c.rgb};
    }();
    return chart;
}

// The decoded page holds exactly the planes the hook saw, and nothing beyond them.
void ExpectStreamHoldsThePlanes(const Bytes &bytes, const std::vector<Planes> &pages, const std::string &what) {
    const vexo::streamkit::Stream stream = vexo::streamkit::ParseStream(bytes);
    for (const auto &e : stream.errors) ADD_FAILURE() << what << ": offset " << e.offset << ": " << e.message;
    // Without equal counts the indexing below would run off one of the lists. An ASSERT here
    // leaves this helper only, and the calling test carries on.
    ASSERT_EQ(stream.pages.size(), pages.size()) << what;
    for (size_t page = 0; page < pages.size(); ++page) {
        const vexo::streamkit::Page &got = stream.pages[page];
        const Planes &all = pages[page];
        // A page turned grey prints on black alone: its colour planes carry nothing, and the stream
        // may leave them out.
        Planes want = all;
        // Drops the planes without any dots only when the stream has a different number of them.
        // With four planes of which three are empty, the black one is then compared with the
        // stream's single plane. If the counts agree, planes are compared in place, empty ones
        // included.
        if (got.planes.size() != all.levels.size()) {
            want.levels.clear();
            want.rowBytes.clear();
            for (size_t p = 0; p < all.levels.size(); ++p)
                if (std::any_of(all.levels[p].begin(), all.levels[p].end(), [](uint8_t b) { return b != 0; })) {
                    want.levels.push_back(all.levels[p]);
                    want.rowBytes.push_back(all.rowBytes[p]);
                }
        }
        ASSERT_EQ(got.planes.size(), want.levels.size()) << what;
        for (size_t p = 0; p < want.levels.size(); ++p) {
            const size_t bytes = want.rowBytes[p];
            size_t wrong = 0;
            const Bytes blank(bytes, 0);
            // Runs to the taller of the two, so that rows missing on one side count as blank:
            // extra blank rows are accepted, extra dots are not.
            for (size_t y = 0; y < std::max<size_t>(got.planes[p].height, want.height); ++y) {
                const uint8_t *expected = y < size_t(want.height) ? want.levels[p].data() + y * bytes : blank.data();
                Bytes row = y < got.planes[p].height ? got.planes[p].Row(y) : Bytes();
                // Looks for dots to the right of the printable width. The minimum keeps the
                // starting point inside a row that is shorter than expected.
                const bool beyond = std::any_of(row.begin() + std::min(row.size(), bytes), row.end(),
                                                [](uint8_t b) { return b != 0; });
                // Fills a short or missing row with zeros so that the comparison can read the full
                // length.
                row.resize(bytes, 0);
                // Rows are counted and reported once for the plane, so a shifted picture gives one
                // message and not one for each row.
                wrong += beyond || std::memcmp(row.data(), expected, bytes) != 0;
            }
            EXPECT_EQ(wrong, 0u) << what << ", page " << page + 1 << ", plane " << p << ": rows that differ";
        }
    }
}

// The model's own names of a media and a quality code.
std::string MediaName(const vexo_caps *caps, int code) {
    // A code is not an index, so the list is searched. A code that isn't listed becomes "?" and
    // shows up as a difference in the expected table.
    for (int i = 0; i < vexo_caps_media_count(caps); ++i)
        if (vexo_caps_media(caps, i)->code == code) return vexo_caps_media(caps, i)->name;
    return "?";
}
// The same search over the qualities.
std::string QualityName(const vexo_caps *caps, int code) {
    for (int i = 0; i < vexo_caps_quality_count(caps); ++i)
        if (vexo_caps_quality(caps, i)->code == code) return vexo_caps_quality(caps, i)->name;
    return "?";
}

// One line per supported combination: media quality colour (and the mode it prints in where that
// is another): dpi, ink:depth...
std::vector<std::string> Table(const vexo_caps *caps) {
    std::vector<std::string> rows;
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        // Unsupported combinations are listed by the kit as well, but the expected tables hold
        // only what can be printed.
        if (!c->supported) continue;
        // When color_mode and print_color_mode differ, both are named. Monochrome printed with the
        // colour inks reads "monochrome on color", while a true black mode reads just
        // "monochrome".
        std::string row = MediaName(caps, c->media_code) + " " + QualityName(caps, c->quality_code) + " " +
                          vexo_color_mode_name(c->color_mode) +
                          (c->print_color_mode != c->color_mode
                               ? std::string(" on ") + vexo_color_mode_name(c->print_color_mode)
                               : std::string()) +
                          ": " + std::to_string(c->x_dpi) + "x" +
                          std::to_string(c->y_dpi) + " mode " + std::to_string(c->plane_mode);
        for (int p = 0; p < c->plane_count; ++p)
            row += std::string(" ") + vexo_ink_name(c->planes[p].ink) + ":" + std::to_string(c->planes[p].depth);
        rows.push_back(row);
    }
    return rows;
}

// Puts the papers into one string so that a single comparison covers names, codes, sizes, margins
// and order. Lengths are in hundredths of a millimetre: letter's 21590 is 215.9 mm. The limits for
// custom sizes come last.
std::string Papers(const vexo_caps *caps) {
    std::string text;
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        text += std::string(p->name) + " " + p->pwg_name + " " + std::to_string(p->code) + " " +
                std::to_string(p->width_mm100) + "x" + std::to_string(p->height_mm100) + " margins " +
                std::to_string(p->left_mm100) + " " + std::to_string(p->top_mm100) + " " +
                std::to_string(p->right_mm100) + " " + std::to_string(p->bottom_mm100) + "; ";
    }
    int32_t w0, h0, w1, h1;
    vexo_caps_custom_limits(caps, &w0, &h0, &w1, &h1);
    return text + "custom " + std::to_string(w0) + "x" + std::to_string(h0) + " to " + std::to_string(w1) + "x" +
           std::to_string(h1);
}

TEST(Capabilities, TablesOfTheSampleModels) {
    struct Case {
        const char *model;
        std::string papers;
        std::vector<std::string> combinations;
        // 7 belongs to the model whose table has all three colour modes, 3 to the one with only
        // color and monochrome.
        unsigned colorModes;
    };
    const Case cases[] = {
        {"vexo100.tbl",
         "letter na_letter_8.5x11in 1 21590x27940 margins 635 300 635 1270; "
         "a4 iso_a4_210x297mm 9 21000x29700 margins 340 300 340 1270; custom 8900x12700 to 21590x111800",
         {"plain draft color: 360x360 mode 5 cyan:1 magenta:1 yellow:1 black:1",
          "plain draft monochrome on color: 360x360 mode 5 cyan:1 magenta:1 yellow:1 black:1",
          "plain normal color: 720x360 mode 5 cyan:2 magenta:2 yellow:2 black:2",
          "plain normal monochrome: 720x360 mode 1 black:2",
          "plain fine color: 720x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "plain fine monochrome on color: 720x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "matte normal color: 720x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "matte normal monochrome on color: 720x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "matte fine color: 1440x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "matte fine monochrome on color: 1440x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "photo normal color: 720x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo normal monochrome on color: 720x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo normal color-no-black: 720x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo fine color: 1440x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo fine monochrome on color: 1440x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo fine color-no-black: 1440x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo photo color: 1440x1440 mode 4 light-cyan:2 light-magenta:2 light-yellow:2",
          "photo photo monochrome on color: 1440x1440 mode 4 light-cyan:2 light-magenta:2 light-yellow:2",
          "photo photo color-no-black: 1440x1440 mode 4 light-cyan:2 light-magenta:2 light-yellow:2"},
         7},
        {"vexo900.tbl",
         "letter na_letter_8.5x11in 1 21590x27940 margins 635 300 635 1270; "
         "a4 iso_a4_210x297mm 9 21000x29700 margins 340 300 340 1270; custom 8900x12700 to 32900x111800",
         {"plain draft color: 720x360 mode 5 cyan:1 magenta:1 yellow:1 black:1",
          "plain draft monochrome on color: 720x360 mode 5 cyan:1 magenta:1 yellow:1 black:1",
          "plain normal color: 720x360 mode 5 cyan:2 magenta:2 yellow:2 black:2",
          "plain normal monochrome on color: 720x360 mode 5 cyan:2 magenta:2 yellow:2 black:2",
          "plain fine color: 720x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "plain fine monochrome on color: 720x720 mode 5 cyan:2 magenta:2 yellow:1 black:1",
          "photo normal color: 720x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo normal monochrome on color: 720x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo fine color: 1440x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo fine monochrome on color: 1440x720 mode 2 cyan:2 magenta:2 yellow:2",
          "photo photo color: 1440x1440 mode 4 light-cyan:2 light-magenta:2 light-yellow:2",
          "photo photo monochrome on color: 1440x1440 mode 4 light-cyan:2 light-magenta:2 light-yellow:2"},
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        const vexo_caps *caps = nullptr;
        char message[256];
        // Asserted, because the calls that follow need a table to read.
        ASSERT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS, c.model, &caps, message, sizeof message), VEXO_OK) << message;
        EXPECT_EQ(Papers(caps), c.papers);
        EXPECT_EQ(Table(caps), c.combinations);
        EXPECT_EQ(vexo_caps_color_modes(caps), c.colorModes);
        EXPECT_TRUE(vexo_caps_has_banner(caps));
        // Media and qualities in the order a printer application offers them, with their IPP names.
        std::string media, qualities;
        for (int i = 0; i < vexo_caps_media_count(caps); ++i)
            media += std::string(vexo_caps_media(caps, i)->pwg_name) + " ";
        for (int i = 0; i < vexo_caps_quality_count(caps); ++i)
            qualities += std::string(vexo_caps_quality(caps, i)->name) + ":" +
                         std::to_string(vexo_caps_quality(caps, i)->ipp_quality) + " ";
        // Two qualities share the IPP value 5, so the value alone doesn't name a quality.
        EXPECT_EQ(qualities, "draft:3 normal:4 fine:5 photo:5 ");
        EXPECT_EQ(media, std::string(c.model) == "vexo100.tbl"
                             ? "stationery photographic-matte photographic-glossy "
                             : "stationery photographic-glossy ");
        // Every media x quality x colour mode is listed, supported or not; the cache answers the same table.
        EXPECT_EQ(vexo_caps_combination_count(caps),
                  vexo_caps_media_count(caps) * vexo_caps_quality_count(caps) *
                      3);
        // The folder is spelled with a trailing slash this time and must still lead to the very
        // same table, compared by address.
        const vexo_caps *again = nullptr;
        EXPECT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS "/", c.model, &again, nullptr, 0), VEXO_OK);
        EXPECT_EQ(again, caps);
        // Lookups that find nothing, by an unknown media code or by an index just outside either
        // end, give null and not an error code.
        EXPECT_EQ(vexo_caps_find(caps, 99, 5, VEXO_COLOR), nullptr);
        EXPECT_EQ(vexo_caps_combination(caps, -1), nullptr);
        EXPECT_EQ(vexo_caps_paper(caps, vexo_caps_paper_count(caps)), nullptr);
    }
}

TEST(Capabilities, ModelsAreListedAndOtherFilesRefused) {
    std::vector<std::string> names;
    // Returning 0 asks for the next name. A callback that returns something else ends the listing,
    // and its value comes back from vexo_models_list, which the 7 below checks.
    auto found = [](void *user, const char *name) {
        static_cast<std::vector<std::string> *>(user)->push_back(name);
        return 0;
    };
    ASSERT_EQ(vexo_models_list(VEXO_SAMPLE_MODELS, found, &names), VEXO_OK);
    // The order is part of the check, and so is the absence of the other .tbl name used below,
    // which is refused as not being a model.
    EXPECT_EQ(names, (std::vector<std::string>{"vexo100.tbl", "vexo100c.tbl", "vexo900.tbl"}));
    EXPECT_EQ(vexo_models_list(VEXO_SAMPLE_MODELS, [](void *, const char *) { return 7; }, nullptr), 7);
    EXPECT_EQ(vexo_models_list("/nonexistent", found, &names), VEXO_ERR_MODEL);
    EXPECT_EQ(vexo_models_list(VEXO_SAMPLE_MODELS, nullptr, nullptr), VEXO_ERR_ARGUMENT);
    const vexo_caps *caps = nullptr;
    char message[256];
    EXPECT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS, "vexoname581.tbl", &caps, message, sizeof message), VEXO_ERR_MODEL);
    EXPECT_NE(std::string(message).find("is not a model"), std::string::npos) << message;
    EXPECT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS, "missing.tbl", &caps, message, sizeof message), VEXO_ERR_MODEL);
    // The pointer began as null and two refusals must have left it so; a caller may look at it and
    // not only at the code.
    EXPECT_EQ(caps, nullptr);
    EXPECT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS, nullptr, &caps, nullptr, 0), VEXO_ERR_ARGUMENT);
}

// A folder of damaged model files: each cut short, an empty one and a FIFO, all with a model's name.
TEST(Capabilities, DamagedModelFilesAreRefusedAsModels) {
    // mkdtemp replaces the six X in place, which is why it gets the string's own buffer and why
    // dir afterwards holds the real name.
    std::string dir = ::testing::TempDir() + "vexo-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    FILE *in = std::fopen(VEXO_SAMPLE_MODELS "/vexo100.tbl", "rb");
    ASSERT_NE(in, nullptr);
    // Room for 65536 bytes, then shrunk to what was read. A sample model larger than that would be
    // cut here, and the lengths below would be shares of the shorter piece.
    Bytes model(1 << 16);
    model.resize(std::fread(model.data(), 1, model.size(), in));
    std::fclose(in);
    // Keeps the five lengths apart, since they also name the files. With 101 bytes they are 0, 16,
    // 50, 80 and 100; a very small model could give two files one name.
    ASSERT_GT(model.size(), 100u);
    std::vector<std::string> files;
    for (size_t keep : {size_t{0}, size_t{16}, model.size() / 2, model.size() * 4 / 5, model.size() - 1}) {
        files.push_back("cut" + std::to_string(keep) + ".tbl");
        FILE *out = std::fopen((dir + "/" + files.back()).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(model.data(), 1, keep, out);
        std::fclose(out);
    }
    files.push_back("fifo.tbl");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the kit
    // has to notice what kind of file it is.
    ASSERT_EQ(mkfifo((dir + "/fifo.tbl").c_str(), 0600), 0);
    alarm(60);  // a call that waits on the FIFO ends the test rather than hanging it
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const vexo_caps *caps = nullptr;
        char message[512];
        EXPECT_EQ(vexo_caps_get(dir.c_str(), file.c_str(), &caps, message, sizeof message), VEXO_ERR_MODEL);
        EXPECT_EQ(caps, nullptr);
        // The message must say which file was refused.
        EXPECT_NE(std::string(message).find(file), std::string::npos) << message;
        // Set-up has to refuse the file just as the capability call did, and before anything is
        // written. Null settings are passed, so only the model can be at fault.
        Job j;
        EXPECT_EQ(vexo_job_setup(j.job, dir.c_str(), file.c_str(), nullptr, &Job::Write, &j), VEXO_ERR_MODEL)
            << vexo_job_message(j.job);
        EXPECT_TRUE(j.stream.empty());
    }
    auto found = [](void *user, const char *name) {
        static_cast<std::vector<std::string> *>(user)->push_back(name);
        return 0;
    };
    std::vector<std::string> listed;
    EXPECT_EQ(vexo_models_list(dir.c_str(), found, &listed), VEXO_OK);
    // Only the FIFO is looked for; whether the cut files are listed is left open.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "fifo.tbl"), 0);
    // Cancels the timer, which would otherwise end the process during some later test.
    alarm(0);
    // The files go first because rmdir removes only an empty folder.
    for (const std::string &file : files) std::remove((dir + "/" + file).c_str());
    rmdir(dir.c_str());
}

TEST(Capabilities, ThreadsAskingAtOnceGetOneTable) {
    // Sized before the threads start, so each one writes to a slot of its own and the vector never
    // moves under them.
    std::vector<const vexo_caps *> got(6, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { vexo_caps_get(VEXO_SAMPLE_MODELS, "vexo100c.tbl", &got[i], nullptr, 0); });
    // The slots may be read only after all the threads have ended.
    for (auto &t : threads) t.join();
    // Six failures would leave six nulls, all equal, and pass the comparison below.
    ASSERT_NE(got[0], nullptr);
    for (const vexo_caps *c : got) EXPECT_EQ(c, got[0]);
}

TEST(Jobs, EverySupportedCombinationPrintsTheChartAndDecodesToTheHalftonedPlanes) {
    // Indexed by color_mode, so the order must follow the values of the colour modes.
    const char *colour[] = {"color", "monochrome", "color-no-black"};
    for (const char *model : {"vexo100.tbl", "vexo900.tbl"}) {
        const vexo_caps *caps = nullptr;
        ASSERT_EQ(vexo_caps_get(VEXO_SAMPLE_MODELS, model, &caps, nullptr, 0), VEXO_OK);
        for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
            const vexo_combination *c = vexo_caps_combination(caps, i);
            if (!c->supported) continue;
            // Media and quality are given by code, as the table lists them. The small custom paper
            // keeps the pages short, since the list includes 1440 x 1440 dpi.
            const std::string settings = "paper=custom_89x127mm media=" + std::to_string(c->media_code) +
                                         " quality=" + std::to_string(c->quality_code) + " color=" +
                                         colour[c->color_mode];
            SCOPED_TRACE(std::string(model) + " " + settings);
            Job j;
            ASSERT_EQ(j.Setup(settings.c_str(), model), VEXO_OK) << vexo_job_message(j.job);
            EXPECT_EQ(j.info().x_dpi, c->x_dpi);
            EXPECT_EQ(j.info().y_dpi, c->y_dpi);
            // Asserted before the loop, which reads both lists up to the same count.
            ASSERT_EQ(j.info().plane_count, c->plane_count);
            for (int p = 0; p < c->plane_count; ++p) EXPECT_EQ(j.info().planes[p].depth, c->planes[p].depth);
            const Image &chart = Chart();
            ASSERT_EQ(vexo_print_image(j.job, VEXO_PIXELS_RGB8, chart.width, chart.height, chart.width * 3,
                                       chart.rgb.data()),
                      VEXO_OK)
                << vexo_job_message(j.job);
            ASSERT_EQ(vexo_job_finish(j.job), VEXO_OK) << vexo_job_message(j.job);
            ASSERT_EQ(j.pages.size(), 1u);
            // Makes sure the stream is long enough before a range of setup_length bytes is taken
            // from it.
            ASSERT_GE(j.stream.size(), j.info().setup_length);
            EXPECT_EQ(Bytes(j.stream.begin(), j.stream.begin() + j.info().setup_length),
                      Bytes(j.info().setup, j.info().setup + j.info().setup_length))
                << "the set-up run comes first";
            // The printed picture isn't judged here. What counts is that decoding the stream gives
            // back the dots the halftoner handed to the hook.
            ExpectStreamHoldsThePlanes(j.stream, j.pages, settings);
        }
    }
}

TEST(Jobs, UnsupportedSettingsAreRefusedNamingTheSettingAndWhatTheModelPrints) {
    struct Case {
        const char *settings, *model, *message;
    };
    const Case cases[] = {
        {"media=42", "vexo100.tbl",
         "media '42' is not one the model prints; it prints plain (stationery), matte (photographic-matte), photo "
         "(photographic-glossy)"},
        {"media=matte", "vexo900.tbl",
         "media 'matte' is not one the model prints; it prints plain (stationery), photo (photographic-glossy)"},
        {"quality=3", "vexo100.tbl", "quality '3' is not one the model prints; it prints draft, normal, fine, photo"},
        {"media=matte quality=draft", "vexo100.tbl",
         "quality draft on media matte in color is a combination the model does not print; on matte in color it "
         "prints normal, fine"},
        {"media=plain color=color-no-black", "vexo100.tbl",
         "color mode color-no-black: on plain at normal the model prints color, monochrome"},
        {"color=color-no-black", "vexo900.tbl",
         "color mode color-no-black is not one the model prints; it prints color, monochrome"},
        {"paper=77", "vexo100.tbl", "paper 77 is not one the model prints; it prints letter, a4, custom sizes from 89 x "
                                    "127 to 215.9 x 1118 mm"},
        {"paper=custom_300x400mm", "vexo100.tbl",
         "paper custom_300x400mm: a size of 300 x 400 mm is outside what the model prints"},
        {"quality=ipp:3 media=photo", "vexo100.tbl",
         "IPP print-quality 3 (draft) has no quality the model prints on photo in color; there it prints normal, "
         "fine, photo"},
        {"head=1", "vexo100.tbl", "head 1 is not a print head the model accepts; it accepts 0"},
    };
    for (const auto &c : cases) {
        Job j;
        EXPECT_EQ(j.Setup(c.settings, c.model), VEXO_ERR_UNSUPPORTED) << c.settings;
        // Searches for the text and does not compare the whole message, so words around it may
        // change. The list of what the model does print is part of what must be found.
        EXPECT_NE(std::string(vexo_job_message(j.job)).find(c.message), std::string::npos)
            << c.settings << ": " << vexo_job_message(j.job);
        EXPECT_TRUE(j.stream.empty());
        // After a refused set-up the job takes no pages. The empty literal supplies the one byte
        // of a 1 x 1 grey picture, so the arguments themselves are in order and the refusal comes
        // from the job's state.
        EXPECT_EQ(vexo_print_image(j.job, 1, 1, 1, 1, reinterpret_cast<const uint8_t *>("")), VEXO_ERR_ARGUMENT);
    }
    // An IPP quality picks the most ordinary quality of that value on the media.
    Job high;
    // On this media both fine and photo have IPP value 5, so the kit has two to choose from and
    // must settle on code 10.
    ASSERT_EQ(high.Setup("quality=ipp:5 media=photo"), VEXO_OK) << vexo_job_message(high.job);
    EXPECT_EQ(high.info().quality_code, 10);
}

TEST(Jobs, LinesAreCroppedToThePrintableArea) {
    // The same picture handed in as a raster of the whole paper and as one of the printable area
    // alone, in each pixel format: the same dots.
    struct Format {
        // Also used as the number of bytes in a pixel, 3, 1 or 4, when the line is sized and
        // filled.
        int pixels;
        const char *settings;
    };
    const Format formats[] = {{VEXO_PIXELS_RGB8, "quality=draft"}, {VEXO_PIXELS_GRAY8, "color=monochrome"},
                              {VEXO_PIXELS_CMYK8, "quality=draft"}};
    for (const Format &f : formats) {
        SCOPED_TRACE(f.pixels);
        std::vector<Planes> results;
        for (bool wholePaper : {true, false}) {
            Job j;
            ASSERT_EQ(j.Setup((std::string(f.settings) + " paper=custom_89x127mm").c_str()), VEXO_OK);
            const vexo_job_info &info = j.info();
            // The raster's corner in paper coordinates: the paper's own corner, or that of the
            // printable area, which then needs no cropping.
            const int x0 = wholePaper ? 0 : info.printable_x, y0 = wholePaper ? 0 : info.printable_y;
            const int w = wholePaper ? info.paper_width : info.printable_width;
            const int h = wholePaper ? info.paper_height : info.printable_height;
            vexo_page_format format{f.pixels, w, h, x0, y0};
            ASSERT_EQ(vexo_page_begin(j.job, &format), VEXO_OK) << vexo_job_message(j.job);
            Bytes line(static_cast<size_t>(w) * f.pixels);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    for (int s = 0; s < f.pixels; ++s) {
                        // Paper coordinates, so that both rasters show the same picture.
                        const int px = x + x0, py = y + y0;
                        // A pattern of blocks with inked strips along the left and top edges of
                        // the paper, so that the raster of the whole paper has ink right at its
                        // border.
                        const bool ink = (px / 40 + py / 30) % 3 == 0 || px < 20 || py < 12;
                        const uint8_t v = static_cast<uint8_t>(ink ? (px * 7 + py * 3 + s * 50) & 255 : 255);
                        // CMYK counts ink and the other two formats count light, so the value is
                        // turned round: blank paper is 255 in RGB and 0 in CMYK.
                        line[static_cast<size_t>(x) * f.pixels + s] = f.pixels == 4 ? static_cast<uint8_t>(255 - v) : v;
                    }
                ASSERT_EQ(vexo_page_write_line(j.job, line.data()), VEXO_OK) << vexo_job_message(j.job);
            }
            // Unlike a refused page format, a line too many stops the job, so the finish that
            // follows is refused as well.
            EXPECT_EQ(vexo_page_write_line(j.job, line.data()), VEXO_ERR_PAGE) << "one line too many";
            ASSERT_EQ(vexo_job_finish(j.job), VEXO_ERR_ARGUMENT) << "the job stopped at the refused line";
            // The page had all its lines before the refusal, and the hook has seen it although the
            // job never finished.
            ASSERT_EQ(j.pages.size(), 1u);
            results.push_back(j.pages[0]);
        }
        // Compares packed bytes, so a shift by a single dot would fail.
        EXPECT_EQ(results[0].levels, results[1].levels);
    }
    // Lines not written are blank; a blank page is a page.
    Job j;
    ASSERT_EQ(j.Setup("paper=custom_89x127mm"), VEXO_OK);
    vexo_page_format format{VEXO_PIXELS_GRAY8, 100, 100, 0, 0};
    // The page is ended straight after it begins, with none of its 100 lines written. The stream
    // must still hold one page.
    ASSERT_EQ(vexo_page_begin(j.job, &format), VEXO_OK);
    ASSERT_EQ(vexo_page_end(j.job), VEXO_OK);
    ASSERT_EQ(vexo_job_finish(j.job), VEXO_OK);
    EXPECT_EQ(vexo::streamkit::ParseStream(j.stream).pages.size(), 1u);
}

// A small job of two pages: a strip of colour across the paper, so that it has few bands.
int SmallJob(Job &j, const char *settings = "paper=custom_89x127mm quality=draft") {
    int code = j.Setup(settings);
    if (code != VEXO_OK) return code;
    // 40 pixels by 3 rows by 3 bytes, 360 in all.
    Bytes strip(40 * 3 * 3);
    // Wraps at 256, so neighbouring bytes differ strongly: entry 6 is 222 and entry 7 is 259 - 256
    // = 3.
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 37);
    for (int page = 0; page < 2 && code == VEXO_OK; ++page)
        code = vexo_print_image(j.job, VEXO_PIXELS_RGB8, 40, 3, 40 * 3, strip.data());
    // Finishes only a job that is still sound. After a failure it returns the code of the call
    // that failed, which the write test relies on; finishing a stopped job would give
    // VEXO_ERR_ARGUMENT instead.
    return code == VEXO_OK ? vexo_job_finish(j.job) : code;
}

TEST(Jobs, AWriteCallbackFailingAtAnyCallStopsTheJobWithItsValue) {
    for (const char *settings : {"paper=custom_89x127mm quality=draft", "paper=custom_89x127mm banner=true"}) {
        // An undisturbed run supplies both the number of write calls to go through and the bytes
        // that the interrupted runs are held against.
        Job whole;
        ASSERT_EQ(SmallJob(whole, settings), VEXO_OK) << vexo_job_message(whole.job);
        const int calls = whole.writes;
        // Guards the loop below, which would prove little with hardly any calls to fail.
        ASSERT_GT(calls, 10);
        for (int k = 0; k < calls; ++k) {
            Job j;
            j.failAt = k;
            ASSERT_EQ(SmallJob(j, settings), VEXO_ERR_WRITE) << settings << " call " << k;
            // The callback's own value is kept apart from the kit's VEXO_ERR_WRITE, so a caller
            // can find out why its write failed.
            EXPECT_EQ(vexo_job_library_code(j.job), 42);
            EXPECT_NE(std::string(vexo_job_message(j.job)).find("refused"), std::string::npos);
            // Calls 0 to k were made, k + 1 in all. Later steps of the job, its finish included,
            // must not try to write again.
            EXPECT_EQ(j.writes, k + 1) << "nothing is written after the refusal";
            // What did get out must be the beginning of the full stream, byte for byte. The
            // refused piece isn't in it, because Write returns before it appends.
            EXPECT_EQ(j.stream, Bytes(whole.stream.begin(), whole.stream.begin() + j.stream.size()));
            EXPECT_EQ(vexo_job_finish(j.job), VEXO_ERR_ARGUMENT);
        }
    }
}

TEST(Jobs, TheSameJobGivesTheSameBytesWithAnyNumberOfThreads) {
    Bytes reference;
    for (const char *threads : {"0", "1", "3", ""}) {
        // Set before the job exists, so that it holds from the job's first step on.
        setenv("VEXO_HOST_THREADS", threads, 1);
        Job j;
        ASSERT_EQ(j.Setup("paper=custom_89x127mm media=matte quality=fine"), VEXO_OK);
        const Image &chart = Chart();
        ASSERT_EQ(vexo_print_image(j.job, VEXO_PIXELS_RGB8, chart.width, chart.height, chart.width * 3,
                                   chart.rgb.data()),
                  VEXO_OK);
        ASSERT_EQ(vexo_job_finish(j.job), VEXO_OK);
        // The first run, with the variable at 0, becomes the reference for the others.
        if (reference.empty()) reference = j.stream;
        EXPECT_EQ(j.stream, reference) << "threads " << threads;
    }
    // The environment belongs to the whole process, so it is cleared again for the tests that
    // follow.
    unsetenv("VEXO_HOST_THREADS");
}

TEST(Jobs, CallsCheckTheirArguments) {
    // Each entry point that takes a job is tried with null. The ones returning a code give
    // VEXO_ERR_ARGUMENT, the info call gives null, and freeing null does nothing.
    EXPECT_EQ(vexo_job_setup(nullptr, VEXO_SAMPLE_MODELS, "vexo100.tbl", nullptr, Job::Write, nullptr),
              VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_page_begin(nullptr, nullptr), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_page_write_line(nullptr, nullptr), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_page_end(nullptr), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_job_finish(nullptr), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_print_image(nullptr, 3, 1, 1, 3, nullptr), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_job_get_info(nullptr), nullptr);
    vexo_job_free(nullptr);
    {
        Job j;
        EXPECT_EQ(vexo_job_setup(j.job, VEXO_SAMPLE_MODELS, nullptr, nullptr, Job::Write, &j), VEXO_ERR_ARGUMENT);
        EXPECT_EQ(vexo_job_setup(j.job, VEXO_SAMPLE_MODELS, "vexo100.tbl", nullptr, nullptr, &j), VEXO_ERR_ARGUMENT);
        // Two refused set-ups leave the job as if none had been tried: no info, and a line is
        // still "before set-up".
        EXPECT_EQ(vexo_job_get_info(j.job), nullptr);
        const uint8_t pixel[4] = {};
        EXPECT_EQ(vexo_page_write_line(j.job, pixel), VEXO_ERR_ARGUMENT) << "before set-up";
        EXPECT_NE(std::string(vexo_job_message(j.job)).find("out of order"), std::string::npos);
    }
    {
        Job j;
        // A model is a plain file name within the folder. A name that climbs out of it is a bad
        // argument, not a model that wasn't found.
        EXPECT_EQ(vexo_job_setup(j.job, VEXO_SAMPLE_MODELS, "../vexo100.tbl", nullptr, Job::Write, &j),
                  VEXO_ERR_ARGUMENT);
    }
    struct Case {
        vexo_page_format format;
        int code;
    };
    // An unknown pixel format, an empty or negative size, a width of 2097152 and an extreme offset
    // are refused. A raster lying wholly off the paper at -5000, -5000 is accepted and simply
    // leaves a blank page.
    const Case pages[] = {
        {{2, 10, 10, 0, 0}, VEXO_ERR_PAGE},           {{3, 0, 10, 0, 0}, VEXO_ERR_PAGE},
        {{3, 10, -1, 0, 0}, VEXO_ERR_PAGE},           {{3, 1 << 21, 10, 0, 0}, VEXO_ERR_PAGE},
        {{3, 10, 10, INT32_MIN, 0}, VEXO_ERR_PAGE},   {{4, 10, 10, -5000, -5000}, VEXO_OK},
    };
    for (const auto &c : pages) {
        Job j;
        ASSERT_EQ(j.Setup("paper=custom_89x127mm"), VEXO_OK);
        EXPECT_EQ(vexo_page_begin(j.job, &c.format), c.code) << c.format.pixels << " " << c.format.width;
        // Null is refused both while a page is open and after a refused format. In the second case
        // the job goes on to print below, so this refusal doesn't stop it either.
        EXPECT_EQ(vexo_page_begin(j.job, nullptr), VEXO_ERR_ARGUMENT);
        // The accepted page stays open here, and the job is freed unfinished when j goes out of
        // scope.
        if (c.code == VEXO_OK) continue;
        // A refused format writes nothing and leaves the job as it was: a fitting page follows.
        EXPECT_TRUE(j.stream.empty());
        const vexo_page_format fits{VEXO_PIXELS_GRAY8, 10, 10, 0, 0};
        EXPECT_EQ(vexo_page_begin(j.job, &fits), VEXO_OK) << vexo_job_message(j.job);
        // No vexo_page_end comes before this, so finishing also closes the open page, with its
        // unwritten lines blank.
        EXPECT_EQ(vexo_job_finish(j.job), VEXO_OK) << vexo_job_message(j.job);
    }
    Job j;
    ASSERT_EQ(j.Setup("paper=custom_89x127mm"), VEXO_OK);
    const uint8_t pixel[3] = {};
    // Two RGB pixels need 6 bytes and the row length says 3, so reading the row would run past the
    // end of pixel.
    EXPECT_EQ(vexo_print_image(j.job, 3, 2, 1, 3, pixel), VEXO_ERR_ARGUMENT) << "rows shorter than the width";
    EXPECT_EQ(vexo_print_image(j.job, 2, 1, 1, 5, pixel), VEXO_ERR_ARGUMENT) << "no such pixel format";
    EXPECT_EQ(vexo_page_end(j.job), VEXO_ERR_ARGUMENT) << "no page begun";
    // Comes after three refused calls on the same job and succeeds, so these refusals leave it
    // usable.
    EXPECT_EQ(vexo_print_image(j.job, 3, 1, 1, 3, pixel), VEXO_OK) << vexo_job_message(j.job);
    EXPECT_EQ(vexo_job_finish(j.job), VEXO_OK);
    // Finishing works once; the second call finds the job over and is refused.
    EXPECT_EQ(vexo_job_finish(j.job), VEXO_ERR_ARGUMENT) << "the job is over";
}

TEST(Jobs, DefaultModelFolderComesFromTheEnvironment) {
    // The variable is taken as it stands: this folder needn't exist for its name to be returned.
    setenv("VEXO_MODEL_DIR", "/somewhere/models", 1);
    EXPECT_STREQ(vexo_default_model_dir(), "/somewhere/models");
    // A variable set to nothing counts as not set, so the built-in folder is returned rather than
    // an empty name.
    setenv("VEXO_MODEL_DIR", "", 1);
    EXPECT_STRNE(vexo_default_model_dir(), "");
    unsetenv("VEXO_MODEL_DIR");
    // Only checked to be non-empty, so the test doesn't depend on which folder is built in.
    EXPECT_STRNE(vexo_default_model_dir(), "");
    EXPECT_STREQ(vexo_host_version(), "1.0.0");
}

}  // namespace
