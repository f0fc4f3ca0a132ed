// PNG files: the reader checks a header against the data it has before it allocates, reads
// progressive and interlaced files alike, and the row writer leaves no half file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/common/image_io.h"

namespace vexo::tools {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends one chunk: the big-endian length, the type, the data and a CRC. The length counts the
// data alone, while the CRC covers type and data but not the length. A 13-byte IHDR thus has
// length 13, a CRC over 17 bytes, and takes 25 bytes in all.
void Chunk(Bytes &png, const char *type, const Bytes &data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(length >> shift));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(crc >> shift));
}

// A 68-byte RGBA file whose header claims `side` x `side` pixels.
Bytes HugeHeaderPng(uint32_t side, bool interlaced) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const Bytes ihdr = {uint8_t(side >> 24),
                        uint8_t(side >> 16),
                        uint8_t(side >> 8),
                        uint8_t(side),
                        uint8_t(side >> 24),
                        uint8_t(side >> 16),
                        uint8_t(side >> 8),
                        uint8_t(side),
                        8,
                        6,
                        0,
                        0,
                        uint8_t(interlaced ? 1 : 0)};
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", {0x78, 0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00});
    Chunk(png, "IEND", {});
    return png;
}

// Peak resident memory of a child that runs `work`, in kilobytes.
template <typename Work>
long ChildPeakKb(Work work) {
    const pid_t child = fork();
    if (child == 0) {
        // The work must catch its own exceptions: one that escaped would unwind into the test's
        // code inside the child and never reach _exit.
        work();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child alone, so an earlier child with a higher peak does not
    // affect the figure. Linux gives ru_maxrss in kilobytes.
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return usage.ru_maxrss;
}

// A progressive file is read a row at a time, so it runs out of data holding one row; an
// interlaced one, which is decoded whole, is checked against its data before anything is allocated.
TEST(Png, AHugeHeaderOverLittleDataIsRefusedBeforeAnythingLargeIsAllocated) {
    const struct {
        bool interlaced;
        const char *message;
    } cases[] = {
        {false, "huge.png: bad PNG file: "},
        {true, "huge.png: bad PNG file: truncated file: 16384 x 16384 pixels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.interlaced ? "interlaced" : "progressive");
        const Bytes png = HugeHeaderPng(16384, c.interlaced);
        ASSERT_EQ(png.size(), 68u);
        try {
            DecodeImage(png, "huge.png");
            ADD_FAILURE() << "accepted";
        } catch (const ImageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // A gigabyte of pixels would show in the child's peak; refusing it takes next to nothing.
        const long before = ChildPeakKb([] {});
        const long peak = ChildPeakKb([&] {
            try {
                DecodeImage(png, "huge.png");
            } catch (const ImageError &) {
            }
        });
        EXPECT_LT(peak - before, 64 * 1024) << "peak " << peak << " kB";
    }
}

struct PngMemory {
    Bytes bytes;
};

void AppendToMemory(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<PngMemory *>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

// An RGB file written by libpng itself, interlaced or not.
Bytes LibpngFile(int width, int height, const Bytes &rgb, bool interlaced) {
    PngMemory out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value. The empty result makes
    // the caller's ASSERT_FALSE stop the test.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToMemory, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(height);
    // Rows are packed without padding, width * 3 bytes apart, and point straight into rgb, which
    // therefore has to outlive the write.
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgb.data() + y * width * 3);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

TEST(Png, ReadsProgressiveAndInterlacedFiles) {
    const int width = 13, height = 11;
    Bytes rgb(width * height * 3);
    // 39 is the length of a row in bytes, so i / 39 is the row number. Byte 39, the first of row
    // 1, becomes 273 + 1 = 274, stored as 18. Neighbouring rows differ, so misplaced rows show.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 39);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        const Bytes file = LibpngFile(width, height, rgb, interlaced);
        ASSERT_FALSE(file.empty());
        const RgbImage image = DecodeImage(file, "x.png");
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.rgb, rgb);
        // Cut inside the pixel data: refused, whichever way it is read.
        const Bytes cut(file.begin(), file.begin() + static_cast<long>(file.size()) - 40);
        EXPECT_THROW(DecodeImage(cut, "x.png"), ImageError);
    }
}

TEST(Png, AWriterThatStopsShortLeavesNoFile) {
    const std::string dir = std::getenv("VEXO_TEST_TMPDIR");
    const std::string path = dir + "/short.png";
    std::filesystem::remove(path);
    const uint8_t row[6] = {0, 0, 0, 255, 255, 255};
    {
        PngWriter writer;
        // Three rows of two RGB pixels are announced and only one is written, so Finish has to
        // refuse.
        writer.Begin(path, 2, 3, 3, kPngLevelFast);
        writer.WriteRow(row);
        EXPECT_THROW(writer.Finish(), ImageError);
    }
    // Checked after the writer has gone out of scope, so nothing may remain once its destructor
    // has run either.
    EXPECT_FALSE(std::filesystem::exists(path));
    PngWriter writer;
    writer.Begin(path, 2, 2, 3, kPngLevelFast);
    writer.WriteRow(row);
    writer.WriteRow(row);
    // A row beyond the announced height is refused without spoiling the two already written:
    // Finish still succeeds and the file reads back whole.
    EXPECT_THROW(writer.WriteRow(row), ImageError);
    writer.Finish();
    EXPECT_EQ(LoadImage(path).rgb, (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
}

}  // namespace
}  // namespace vexo::tools
