// Reading PNG, PNM and PAM files into RGB, and what a damaged file is told.
#include "tools/common/image_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/output_file.h"

namespace vexo::tools {
namespace {

// Joins a text header and binary samples. The samples have their own argument because a header
// given as a literal would end at its first zero byte.
std::vector<uint8_t> Bytes(const std::string &header, const std::vector<uint8_t> &raster = {}) {
    std::vector<uint8_t> b(header.begin(), header.end());
    b.insert(b.end(), raster.begin(), raster.end());
    return b;
}

// Every format decodes its 2 x 1 image to a black pixel and a mid pixel (or red for colour).
struct FormatCase {
    const char *name;
    std::vector<uint8_t> bytes;
    // Two pixels of three bytes each, in the order red, green, blue.
    std::vector<uint8_t> rgb;
};

TEST(ImageIo, DecodesEveryPnmAndPamForm) {
    const std::vector<uint8_t> blackGrey = {0, 0, 0, 128, 128, 128};
    const std::vector<uint8_t> blackWhite = {0, 0, 0, 255, 255, 255};
    const std::vector<uint8_t> redWhite = {255, 0, 0, 255, 255, 255};
    // The expected values follow from scaling to 0..255: the 16-bit sample 0x8080 is 32896, and
    // 32896 * 255 / 65535 = 128; with a maximum of 3, sample 3 becomes 255. In the P4 byte 0x80
    // the top bit is the black first pixel, the next bit the white second one, and the other six
    // are padding.
    const FormatCase cases[] = {
        {"P1 ascii bitmap, digits run together", Bytes("P1\n# comment\n2 1\n10"), blackWhite},
        {"P4 raw bitmap, row padded", Bytes("P4 2 1\n", {0x80}), blackWhite},
        {"P2 ascii grey", Bytes("P2 2 1 255\n0 128\n"), blackGrey},
        {"P5 raw grey", Bytes("P5 2 1 255\n", {0, 128}), blackGrey},
        {"P5 16-bit samples, most significant byte first", Bytes("P5 2 1 65535\n", {0, 0, 0x80, 0x80}),
         blackGrey},
        {"P5 small maximum value is scaled", Bytes("P5 2 1 3\n", {0, 3}), blackWhite},
        {"P3 ascii colour", Bytes("P3\n2 1\n255\n255 0 0  255 255 255\n"), redWhite},
        {"P6 raw colour", Bytes("P6 2 1 255\n", {255, 0, 0, 255, 255, 255}), redWhite},
        {"P7 RGB",
         Bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
               {255, 0, 0, 255, 255, 255}),
         redWhite},
        {"P7 grey with alpha: transparent is white paper",
         Bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n", {0, 255, 0, 0}), blackWhite},
        {"P7 RGB with half alpha over white",
         Bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
               {0, 0, 0, 255, 0, 0, 0, 0}),
         blackWhite},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage image = DecodeImage(c.bytes, "x");
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 1);
        // Comparing the whole vectors also catches missing or surplus samples.
        EXPECT_EQ(image.rgb, c.rgb);
    }
}

TEST(ImageIo, PngRoundTripsThroughTheWriter) {
    const std::string dir = std::getenv("VEXO_TEST_TMPDIR");
    RgbImage image;
    image.width = 3;
    image.height = 2;
    // All 18 values differ, so swapped channels, pixels or rows would show.
    image.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    WritePng(dir + "/rgb.png", image);
    EXPECT_EQ(LoadImage(dir + "/rgb.png").rgb, image.rgb);

    const uint8_t grey[] = {0, 100, 200, 255};
    // One channel here: four samples make a 2 x 2 image, and loading repeats each sample for red,
    // green and blue.
    WritePng(dir + "/grey.png", 2, 2, 1, grey);
    const RgbImage g = LoadImage(dir + "/grey.png");
    // The parentheses around the vector keep the preprocessor from splitting the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ(g.rgb, (std::vector<uint8_t>{0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}));
}

// Files come through a pipe in pieces of any size, rows wider than the source's buffer too, and
// read as they do from memory; the first bytes can be looked at before a reader takes them.
TEST(ImageIo, APipeReadsAsMemoryDoes) {
    const std::string dir = std::getenv("VEXO_TEST_TMPDIR");
    RgbImage wide;
    wide.width = 30000;  // 90000 bytes a row: more than the source buffers
    wide.height = 3;
    wide.rgb.resize(size_t{30000} * 3 * 3);
    // i * 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern as it goes on.
    // The three rows start with 0, 86 and 173, so data delivered at the wrong place is noticed.
    for (size_t i = 0; i < wide.rgb.size(); ++i) wide.rgb[i] = static_cast<uint8_t>(i * 7 + i / 251);
    WritePng(dir + "/wide.png", wide);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(ReadFileBytes(dir + "/wide.png", &png, &error)) << error;
    std::vector<uint8_t> ppm = Bytes("P6\n30000 3\n255\n", wide.rgb);
    const std::vector<std::vector<uint8_t>> files = {
        png, ppm, Bytes("P3 2 1 255\n255 0 0 255 255 255\n"), Bytes("P5 2 1 65535\n", {0, 0, 0x80, 0x80}),
        Bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n", {0, 255, 0, 0})};
    for (const auto &file : files) {
        SCOPED_TRACE(std::string(file.begin(), file.begin() + 2));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The writer needs its own thread: a pipe holds a limited amount, and writing the
        // 270000-byte raster before anything reads it would block.
        std::thread writer([&] {
            // The sizes are used in turn, and the first write is a single byte, so even the
            // two-byte signature arrives in two writes.
            static const size_t kPieces[] = {1, 13, 4099, 2};
            for (size_t at = 0, i = 0; at < file.size(); ++i) {
                const size_t n = std::min(kPieces[i % 4], file.size() - at);
                if (write(fds[1], file.data() + at, n) != static_cast<ssize_t>(n)) break;
                at += n;
            }
            // Closing the write end is what lets the reading side see the end of the file.
            close(fds[1]);
        });
        ByteSource source;
        // The /dev/fd path lets Open, which takes a file name, read from the pipe.
        ASSERT_TRUE(source.Open("/dev/fd/" + std::to_string(fds[0]), &error)) << error;
        // This look must leave the bytes in the source, since the reader opened next starts from
        // the same signature and a pipe cannot be rewound.
        EXPECT_TRUE(LooksLikeImage(source));
        const std::unique_ptr<ImageReader> reader = OpenImage(source);
        const RgbImage expected = DecodeImage(file, "memory");
        ASSERT_EQ(reader->width(), expected.width);
        ASSERT_EQ(reader->height(), expected.height);
        std::vector<uint8_t> row(static_cast<size_t>(expected.width) * 3);
        for (int y = 0; y < expected.height; ++y) {
            reader->ReadRow(row.data());
            EXPECT_TRUE(std::equal(row.begin(), row.end(), expected.Row(y))) << "row " << y;
        }
        EXPECT_THROW(reader->ReadRow(row.data()), ImageError) << "no row beyond the last";
        // Joined only after the rows are read; waiting earlier could leave the writer stuck on a
        // full pipe. The read end is closed after that, because writing to a pipe without a reader
        // raises SIGPIPE.
        writer.join();
        close(fds[0]);
    }
}

TEST(ImageIo, DamagedFilesAreRefusedWithTheirFault) {
    struct ErrorCase {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    };
    // A complete PNG signature, then a chunk length of 13 and only half of the chunk's name:
    // enough to be recognised as PNG, too little to decode.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'};
    // Several cases depend on which check comes first. The huge image has no raster at all, yet
    // must be refused for its size and not as truncated; the short raster needs 2 * 1 * 3 = 6
    // bytes and has 3.
    const ErrorCase cases[] = {
        {"empty", {}, "empty file"},
        {"text", Bytes("hello"), "not a PNG, PNM or PAM image"},
        {"truncated PNG", png, "bad PNG file"},
        {"no height", Bytes("P5 2\n"), "no height"},
        {"zero width", Bytes("P5 0 1 255\n"), "image has no pixels"},
        {"huge", Bytes("P5 100000 100000 255\n"), "too large"},
        {"maximum value 0", Bytes("P5 2 1 0\n"), "maximum value must be 1 to 65535"},
        {"short raster", Bytes("P6 2 1 255\n", {1, 2, 3}),
         "truncated pixel data (6 bytes expected, 3 found)"},
        {"sample above maximum", Bytes("P2 1 1 7\n9\n"), "sample value above the maximum value"},
        {"short ascii raster", Bytes("P3 1 1 255\n1 2\n"), "truncated pixel data"},
        {"bad bitmap digit", Bytes("P1 1 1\n2\n"), "expected 0 or 1"},
        {"PAM without depth", Bytes("P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n", {0}), "are all needed"},
        {"PAM depth 5", Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", {0, 0, 0, 0, 0}),
         "unsupported PAM depth 5"},
        {"PAM unknown field", Bytes("P7\nCOLOURS 3\nENDHDR\n"), "unknown field COLOURS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DecodeImage(c.bytes, "pic.pnm");
            ADD_FAILURE() << "accepted";
        } catch (const ImageError &e) {
            // The second argument of DecodeImage is only a label for messages, and each fault must
            // carry it in front.
            EXPECT_NE(std::string(e.what()).find("pic.pnm: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that cannot be opened raises the same exception type as a damaged one.
    EXPECT_THROW(LoadImage(std::string(std::getenv("VEXO_TEST_TMPDIR")) + "/missing.png"), ImageError);
}

}  // namespace
}  // namespace vexo::tools
