// Page rasters through whole jobs on the sample models: rasters at half and double the job's
// resolution give the dots of the same picture at the job's own, a blank page still feeds its
// sheet, pages turned grey print on black alone, refused rasters leave the job going, and images
// of every pixel format print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "streamkit/stream.h"
#include "vexo/vexohost.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace sk = vexo::streamkit;

struct Job {
    vexo_job *job = vexo_job_new();
    vexo_settings *settings = vexo_settings_new();
    Bytes stream;
    // Every plane's packed rows per page, as the plane hook saw them: [page][plane][row] -> bytes.
    std::vector<std::vector<std::vector<Bytes>>> planes;
    Job() { vexo_job_set_plane_hook(job, &Job::Hook, this); }
    ~Job() {
        vexo_job_free(job);
        vexo_settings_free(settings);
    }
    static int Write(void *user, const void *data, size_t length) {
        auto &s = static_cast<Job *>(user)->stream;
        s.insert(s.end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
        return 0;
    }
    static void Hook(void *user, int page, int line, int plane, const uint8_t *packed, int, int) {
        Job &j = *static_cast<Job *>(user);
        const vexo_job_info &info = *vexo_job_get_info(j.job);
        if (j.planes.size() < static_cast<size_t>(page)) j.planes.resize(page);
        auto &p = j.planes[page - 1];
        if (p.empty()) p.resize(info.plane_count, std::vector<Bytes>(info.printable_height));
        const size_t bytes = (static_cast<size_t>(info.printable_width) * info.planes[plane].depth + 7) / 8;
        p[plane][line].assign(packed, packed + bytes);
    }
    int Setup(const char *text, const char *model = "vexo100.tbl") {
        EXPECT_EQ(vexo_settings_parse(settings, text, nullptr, 0), VEXO_OK) << text;
        return vexo_job_setup(job, VEXO_SAMPLE_MODELS, model, settings, &Job::Write, this);
    }
    const vexo_job_info &info() const { return *vexo_job_get_info(job); }
    // Prints a raster whose pixel (x, y) is `pixel(x, y, out)`.
    template <typename F>
    int Print(const vexo_raster &r, F pixel) {
        if (const int begun = vexo_page_begin_raster(job, &r)) return begun;
        Bytes line(vexo_pixels_line_bytes(r.pixels, r.width));
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) pixel(x, y, line.data());
            if (const int written = vexo_page_write_line(job, line.data())) return written;
        }
        return vexo_page_end(job);
    }
};

vexo_raster Raster(int pixels, int width, int height, int xDpi, int yDpi, int placement = VEXO_PLACE_PAPER) {
    vexo_raster r{};
    r.struct_size = sizeof r;
    r.pixels = pixels;
    r.width = width;
    r.height = height;
    r.x_dpi = xDpi;
    r.y_dpi = yDpi;
    r.placement = placement;
    return r;
}

// A picture on the paper in units of 1/360 inch: hairline grids, patches of colour, a gradient.
void Picture(int ux, int uy, uint8_t *rgb) {
    const bool line = ux % 37 == 5 || uy % 29 == 3;
    const bool patch = (ux / 60 + uy / 50) % 3 == 0;
    rgb[0] = line ? 0 : patch ? static_cast<uint8_t>(ux * 3) : 255;
    rgb[1] = line ? 0 : patch ? static_cast<uint8_t>(uy * 5) : 255;
    rgb[2] = line ? 0 : patch ? 120 : 255;
}

TEST(PageRasters, HalfAndDoubleResolutionGiveTheSamePictureAsTheJobsOwn) {
    // The picture's pixels are whole blocks of the coarsest raster, so that repeating (half the
    // job's resolution) and merging (double) give exactly the job's raster.
    for (const char *settings :
         {"paper=custom_89x127mm quality=normal", "paper=custom_89x127mm media=matte quality=fine"}) {
        SCOPED_TRACE(settings);
        std::vector<std::vector<std::vector<Bytes>>> reference;
        for (int scale : {2, 1, 4}) {  // raster dpi = job dpi * 2 / scale
            SCOPED_TRACE(scale);
            Job j;
            ASSERT_EQ(j.Setup(settings), VEXO_OK) << vexo_job_message(j.job);
            const vexo_job_info &info = j.info();
            const int rx = info.x_dpi * 2 / scale, ry = info.y_dpi * 2 / scale;
            const int w = static_cast<int>(int64_t{info.paper_width} * 2 / scale);
            const int h = static_cast<int>(int64_t{info.paper_height} * 2 / scale);
            // One picture unit is 2 job dots (4 at double, 1 at half the resolution).
            ASSERT_EQ(j.Print(Raster(VEXO_PIXELS_RGB8, w, h, rx, ry),
                              [&](int x, int y, uint8_t *line) {
                                  Picture(x * scale / 4, y * scale / 4, line + 3 * x);
                              }),
                      VEXO_OK)
                << vexo_job_message(j.job);
            ASSERT_EQ(vexo_job_finish(j.job), VEXO_OK);
            if (reference.empty())
                reference = j.planes;
            else
                EXPECT_TRUE(j.planes == reference) << "raster at " << rx << " x " << ry << " dpi";
        }
    }
}

TEST(PageRasters, ABlankPageFeedsASheet) {
    // ink, blank, ink: three sheets, the blank one without bands, the others alike; blank alone:
    // one sheet. A banner roll keeps its blank page inside the roll.
    struct Case {
        const char *settings;
        std::vector<bool> ink;
        size_t sheets;
    };
    const Case cases[] = {{"paper=custom_89x127mm", {true, false, true}, 3},
                          {"paper=custom_89x127mm", {false}, 1},
                          {"paper=custom_89x127mm", {false, false}, 2},
                          {"paper=custom_89x127mm quality=draft", {false, true}, 2}};
    for (const Case &c : cases) {
        Job j;
        ASSERT_EQ(j.Setup(c.settings), VEXO_OK);
        for (bool ink : c.ink) {
            const vexo_raster r = Raster(VEXO_PIXELS_GRAY8, 200, 100, 0, 0, VEXO_PLACE_PRINTABLE);
            ASSERT_EQ(
                j.Print(r, [&](int x, int y, uint8_t *line) { line[x] = ink && (x + y) % 7 == 0 ? 0 : 255; }),
                VEXO_OK)
                << vexo_job_message(j.job);
        }
        ASSERT_EQ(vexo_job_finish(j.job), VEXO_OK);
        const sk::Stream s = sk::ParseStream(j.stream);
        EXPECT_TRUE(s.ok());
        ASSERT_EQ(s.pages.size(), c.sheets);
        size_t starts = 0;
        for (const sk::Command &command : s.commands) starts += command.letter == 'b';
        EXPECT_EQ(starts, c.sheets) << "one page start per sheet";
        const sk::Page *inked = nullptr;
        for (size_t p = 0; p < c.ink.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            EXPECT_EQ(s.pages[p].bandsSent > 0, c.ink[p]);
            if (!c.ink[p]) continue;
            if (inked == nullptr) inked = &s.pages[p];
            const sk::Plane *k = s.pages[p].Find('K'), *first = inked->Find('K');
            ASSERT_TRUE(k && first);
            EXPECT_EQ(k->FirstRow(), first->FirstRow());
            EXPECT_EQ(k->EndRow(), first->EndRow());
            for (size_t row = k->FirstRow(); row < k->EndRow(); ++row)
                ASSERT_EQ(k->Row(row), first->Row(row));
        }
    }
}

TEST(PageRasters, MonochromeOnAColourCombinationPrintsOnBlackAlone) {
    // vexo900 prints monochrome on its colour combinations, from pages turned grey.
    Job j;
    ASSERT_EQ(j.Setup("paper=a4 color=monochrome", "vexo900.tbl"), VEXO_OK) << vexo_job_message(j.job);
    const vexo_job_info &info = j.info();
    ASSERT_GT(info.plane_count, 1);
    for (int pixels : {VEXO_PIXELS_RGB8, VEXO_PIXELS_CMYK8}) {
        const vexo_raster r = Raster(pixels, 300, 200, 0, 0, VEXO_PLACE_PRINTABLE);
        ASSERT_EQ(j.Print(r,
                          [&](int x, int y, uint8_t *line) {
                              for (int c = 0; c < pixels; ++c)
                                  line[x * pixels + c] = static_cast<uint8_t>(
                                      pixels == 4 ? (c == x % 4 ? 200 : 0) : (x * 5 + y + c * 90));
                          }),
                  VEXO_OK);
    }
    ASSERT_EQ(vexo_job_finish(j.job), VEXO_OK);
    ASSERT_EQ(j.planes.size(), 2u);
    for (const auto &page : j.planes) {
        bool black = false;
        for (int p = 0; p < info.plane_count; ++p)
            for (const Bytes &row : page[p]) {
                const bool dots = std::any_of(row.begin(), row.end(), [](uint8_t b) { return b != 0; });
                if (info.planes[p].ink == VEXO_INK_BLACK)
                    black |= dots;
                else
                    ASSERT_FALSE(dots) << "ink " << info.planes[p].ink;
            }
        EXPECT_TRUE(black);
    }
}

TEST(PageRasters, ARefusedRasterLeavesTheJobGoing) {
    Job j;
    ASSERT_EQ(j.Setup("paper=custom_89x127mm"), VEXO_OK);
    const vexo_raster refused[] = {
        Raster(VEXO_PIXELS_RGB8, 50000000, 10, 72, 72),  // a damaged header's width
        Raster(VEXO_PIXELS_RGB8, 1 << 20, 1 << 20, 72, 72), Raster(VEXO_PIXELS_RGB8, 10, 10, 1, 720),
        Raster(VEXO_PIXELS_RGB8, 10, 10, 720, 100000),      Raster(0, 10, 10, 720, 720),
    };
    for (const vexo_raster &r : refused) {
        EXPECT_EQ(vexo_page_begin_raster(j.job, &r), VEXO_ERR_PAGE) << r.width;
        EXPECT_NE(std::string(vexo_job_message(j.job)).find("vexo_page_begin_raster: "), std::string::npos);
    }
    vexo_raster old = Raster(VEXO_PIXELS_RGB8, 10, 10, 720, 720);
    old.struct_size = sizeof old - 1;
    EXPECT_EQ(vexo_page_begin_raster(j.job, &old), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_page_begin_raster(j.job, nullptr), VEXO_ERR_ARGUMENT);
    EXPECT_TRUE(j.stream.empty()) << "nothing written for a refused page";
    const vexo_raster fits = Raster(VEXO_PIXELS_BLACK1, 20, 4, 0, 0);
    EXPECT_EQ(j.Print(fits, [](int, int, uint8_t *line) { std::memset(line, 0xff, 3); }), VEXO_OK)
        << vexo_job_message(j.job);
    EXPECT_EQ(vexo_job_finish(j.job), VEXO_OK);
}

TEST(PageRasters, ImagesOfEveryPixelFormatPrint) {
    // The same black-and-white picture in every format fitted to the page gives the same dots
    // (CMYK is scaled as ink amounts, whose rounding differs from grey's at half weights).
    const int w = 64, h = 48;
    auto black = [](int x, int y) { return (x / 4 + y / 3) % 2 == 0; };
    std::vector<std::vector<std::vector<Bytes>>> reference;
    for (int pixels :
         {VEXO_PIXELS_GRAY8, VEXO_PIXELS_RGB8, VEXO_PIXELS_BLACK8, VEXO_PIXELS_GRAY1, VEXO_PIXELS_BLACK1}) {
        SCOPED_TRACE(pixels);
        const size_t stride = vexo_pixels_line_bytes(pixels, w) + 3;
        Bytes image(stride * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *row = image.data() + stride * y;
                const bool b = black(x, y);
                switch (pixels) {
                    case VEXO_PIXELS_GRAY8:
                        row[x] = b ? 0 : 255;
                        break;
                    case VEXO_PIXELS_RGB8:
                        std::memset(row + 3 * x, b ? 0 : 255, 3);
                        break;
                    case VEXO_PIXELS_BLACK8:
                        row[x] = b ? 255 : 0;
                        break;
                    case VEXO_PIXELS_GRAY1:
                        row[x / 8] |= b ? 0 : 0x80 >> (x % 8);
                        break;
                    default:
                        row[x / 8] |= b ? 0x80 >> (x % 8) : 0;
                        break;
                }
            }
        Job j;
        ASSERT_EQ(j.Setup("paper=custom_89x127mm color=monochrome"), VEXO_OK);
        ASSERT_EQ(vexo_print_image(j.job, pixels, w, h, stride, image.data()), VEXO_OK)
            << vexo_job_message(j.job);
        ASSERT_EQ(vexo_job_finish(j.job), VEXO_OK);
        if (reference.empty())
            reference = j.planes;
        else
            EXPECT_TRUE(j.planes == reference);
    }
}

}  // namespace
