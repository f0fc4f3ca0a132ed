// packbits output checked by an independent decoder: rows are compressed here, stored as the
// strips of a PackBits TIFF and read back through libtiff, which must return the original rows.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>

#include "tests/raster/packbits_codec.h"
#include "vexo/qxraster.h"

namespace {

using rastertest::Bytes;

constexpr uint32_t kWidth = 1440;
constexpr uint16_t kPackBitsCompression = 32773;

std::string ScratchPath(const char *name) {
    const char *dir = std::getenv("VEXO_TEST_TMPDIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// The generator's seed is fixed, so each run checks the same 52 rows. The all-zero row is one run
// of 1440 bytes, which packs to eleven repeats of 128 and one of 32.
std::vector<Bytes> SampleRows() {
    std::mt19937 rng(11);
    std::vector<Bytes> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(rastertest::MixedRow(rng, kWidth));
    for (int i = 0; i < 10; ++i) rows.push_back(rastertest::NoisyRow(rng, kWidth));
    rows.push_back(Bytes(kWidth, 0));
    Bytes edges(kWidth, 0);  // a literal forced to close at 126 bytes by a pair
    // 125 lone bytes leave the literal's header at 124, the highest value at which a pair still
    // joins, so the 0xAA pair takes it to 126 and the zeros behind it go into repeat runs.
    for (int i = 0; i < 125; ++i) edges[i] = static_cast<uint8_t>(i + 1);
    edges[125] = edges[126] = 0xAA;
    rows.push_back(edges);
    return rows;
}

TEST(PackBitsTiff, LibtiffDecodesEveryRow) {
    const std::vector<Bytes> rows = SampleRows();
    const std::string path = ScratchPath("rows.tif");

    TIFF *out = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, kPackBitsCompression);
    // One row per strip makes strip r the same as row r, so each packed row has to decode by
    // itself.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        // The largest size a packed row may take: 1440 + 11 + 1 = 1452 bytes.
        Bytes packed(kWidth + kWidth / 126 + 1);
        const int n = packbits(packed.data(), rows[r].data(), static_cast<int>(kWidth));
        ASSERT_GT(n, 0);
        // The raw write stores the packed bytes as they are, past libtiff's own encoder, and
        // returns how many it stored.
        ASSERT_EQ(TIFFWriteRawStrip(out, static_cast<uint32_t>(r), packed.data(), n), n);
    }
    // Closing writes the TIFF directory, which the reopening below needs.
    TIFFClose(out);

    TIFF *in = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    uint16_t compression = 0;
    TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(compression, kPackBitsCompression);
    Bytes row(kWidth);
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(TIFFReadScanline(in, row.data(), static_cast<uint32_t>(r), 0), 1) << r;
        EXPECT_EQ(row, rows[r]) << "row " << r;
    }
    TIFFClose(in);
}

}  // namespace
