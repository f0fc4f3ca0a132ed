// The preview of what a job sent: a page the kit composes and halftones, read back from its
// stream and drawn small, shows each ink where the page has it and paper where it has none.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "printer-app/preview.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"

namespace {

int Collect(void *user, const void *data, size_t length) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    bytes->insert(bytes->end(), p, p + length);
    return 0;
}

std::string Scratch(const std::string &name) {
    const char *dir = std::getenv("VEXO_TEST_TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

struct Rgb {
    int r, g, b;
};

Rgb At(const vexo::tools::RgbImage &image, int x, int y) {
    const uint8_t *p = image.Row(y) + x * 3;
    return {p[0], p[1], p[2]};
}

// One page whose first inch holds three blocks across, cyan, black and white, on the model in the
// settings given; the rest of the page is blank.
TEST(Preview, DrawsEachInkWhereThePageHasIt) {
    // vexo100 plain fine prints cyan and magenta in 2 bits and yellow and black in 1; photo photo
    // the light inks only, each in 2 bits. Full ink of every depth covers its dots whole.
    for (const char *text : {"media=plain quality=fine color=color paper=a4",
                             "media=photo quality=photo color=color paper=a4"}) {
        SCOPED_TRACE(text);
        vexo_settings *settings = vexo_settings_new();
        char message[256] = "";
        ASSERT_EQ(vexo_settings_parse(settings, text, message, sizeof message), VEXO_OK) << message;
        std::vector<uint8_t> stream;
        vexo_job *job = vexo_job_new();
        ASSERT_EQ(vexo_job_setup(job, VEXO_SAMPLE_MODELS_DIR, "vexo100.tbl", settings, Collect, &stream), VEXO_OK)
            << vexo_job_message(job);
        const vexo_job_info info = *vexo_job_get_info(job);
        vexo_page_format format{};
        format.pixels = VEXO_PIXELS_RGB8;
        format.width = info.printable_width;
        format.height = info.printable_height;
        ASSERT_EQ(vexo_page_begin(job, &format), VEXO_OK) << vexo_job_message(job);
        std::vector<uint8_t> line(static_cast<size_t>(format.width) * 3, 255);
        const int third = format.width / 3;
        for (int x = 0; x < 2 * third; ++x) {
            line[x * 3] = 0;                                    // no red: cyan, then black
            if (x >= third) line[x * 3 + 1] = line[x * 3 + 2] = 0;
        }
        for (int y = 0; y < info.y_dpi; ++y) ASSERT_EQ(vexo_page_write_line(job, line.data()), VEXO_OK);
        ASSERT_EQ(vexo_page_end(job), VEXO_OK) << vexo_job_message(job);
        ASSERT_EQ(vexo_job_finish(job), VEXO_OK) << vexo_job_message(job);
        vexo_job_free(job);
        vexo_settings_free(settings);

        const std::string prn = Scratch("preview.prn"), png = Scratch("preview.png");
        std::string error;
        ASSERT_TRUE(vexo::tools::WriteOutputFile(prn, stream, &error)) << error;
        int width = 0, height = 0;
        ASSERT_TRUE(vexo::app::WritePreview(prn, info, png, &width, &height, &error)) << error;
        const vexo::tools::RgbImage image = vexo::tools::LoadImage(png);
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        EXPECT_EQ(width, info.printable_width * vexo::app::kPreviewDpi / info.x_dpi);
        EXPECT_EQ(height, info.printable_height * vexo::app::kPreviewDpi / info.y_dpi);

        // The middle of each block, half an inch down, and a point an inch below the blocks.
        const int y = vexo::app::kPreviewDpi / 2, x0 = width / 6;
        const Rgb cyan = At(image, x0, y), black = At(image, 3 * x0, y), white = At(image, 5 * x0, y);
        const Rgb below = At(image, x0, 2 * vexo::app::kPreviewDpi);
        constexpr int kDarkest = 40;  // of 255: what a fully inked channel keeps at the most
        EXPECT_LE(cyan.r, kDarkest);
        EXPECT_EQ(cyan.g, 255);
        EXPECT_EQ(cyan.b, 255);
        for (int v : {black.r, black.g, black.b}) EXPECT_LE(v, kDarkest);
        for (int v : {white.r, white.g, white.b, below.r, below.g, below.b}) EXPECT_EQ(v, 255);
    }
}

TEST(Preview, SaysWhyThereIsNone) {
    vexo_job_info info{};
    info.x_dpi = info.y_dpi = 720;
    const std::string missing = Scratch("no-such.prn"), empty = Scratch("empty.prn"), png = Scratch("none.png");
    std::string error;
    ASSERT_TRUE(vexo::tools::WriteOutputFile(empty, {}, &error)) << error;
    const struct {
        std::string stream;
        const char *words;
    } cases[] = {
        {missing, "no-such.prn"},
        {empty, "no page"},
    };
    for (const auto &c : cases) {
        int width = 0, height = 0;
        error.clear();
        EXPECT_FALSE(vexo::app::WritePreview(c.stream, info, png, &width, &height, &error));
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

}  // namespace
