// The kit's reading of CUPS raster page headers against <cups/raster.h> itself: the field offsets
// it reads by, and headers written by cupsRasterWriteHeader2 and read back, for every colour space
// and depth, the refusals, and placement by the imageable box.
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "vexo/vexohost.h"

namespace {

// Checks how vexo_raster_from_cups_header reads the CUPS page header, first by comparing the
// struct's size and field offsets with fixed numbers, then by the vexo_raster it fills in. Header
// builds a plausible page header in memory, a test changes the fields it cares about, and
// RoundTrip may carry it through a CUPS writer and reader before the kit sees it. The damaged
// headers skip that trip and go in straight from memory. A raster needs its struct_size set before
// the call, so the tests do that first each time.
TEST(CupsHeader, TheOffsetsTheKitReadsAreThoseOfTheHeader) {
    // The kit's fixed offsets (hostkit/cups_header.cpp) against the real layout.
    EXPECT_EQ(sizeof(cups_page_header2_t), 1796u);
    EXPECT_EQ(offsetof(cups_page_header2_t, HWResolution), 276u);
    EXPECT_EQ(offsetof(cups_page_header2_t, ImagingBoundingBox), 284u);
    EXPECT_EQ(offsetof(cups_page_header2_t, PageSize), 352u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsWidth), 372u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsHeight), 376u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsBitsPerColor), 384u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsBitsPerPixel), 388u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsBytesPerLine), 392u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsColorOrder), 396u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsColorSpace), 400u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsPageSize), 428u);
    EXPECT_EQ(offsetof(cups_page_header2_t, cupsImagingBBox), 436u);
}

// A header as a raster stream carries it: written by CUPS and read back.
cups_page_header2_t RoundTrip(const cups_page_header2_t &in) {
    // A file in memory shared by the two callbacks: the writer appends to bytes, the reader moves
    // at forward. Both raster handles hold its address, so it must stay in place until the second
    // one is closed.
    struct Io {
        std::vector<unsigned char> bytes;
        size_t at = 0;
    } io;
    // Neither callback captures anything, which lets it convert to the plain function pointer
    // cupsRasterOpenIO takes; the state travels through ctx instead.
    auto write = [](void *ctx, unsigned char *data, size_t n) -> ssize_t {
        auto *b = static_cast<Io *>(ctx);
        b->bytes.insert(b->bytes.end(), data, data + n);
        return static_cast<ssize_t>(n);
    };
    auto read = [](void *ctx, unsigned char *data, size_t n) -> ssize_t {
        auto *b = static_cast<Io *>(ctx);
        // Cut down to what is left, or the copy would run past the end of bytes. Once everything
        // is read, n is 0, which tells CUPS that the data has ended.
        n = std::min(n, b->bytes.size() - b->at);
        std::memcpy(data, b->bytes.data() + b->at, n);
        b->at += n;
        return static_cast<ssize_t>(n);
    };
    // cupsRasterWriteHeader2 takes a pointer to a non-const header, so it gets a copy and the
    // caller's header stays as it was.
    cups_page_header2_t h = in;
    cups_raster_t *out = cupsRasterOpenIO(write, &io, CUPS_RASTER_WRITE);
    EXPECT_TRUE(cupsRasterWriteHeader2(out, &h));
    // Blank pixels for as many lines as the header promises, so that the stream is a whole page.
    // For 100 RGB pixels by 20 lines that is 20 writes of 300 bytes.
    std::vector<unsigned char> line(h.cupsBytesPerLine, 0);
    for (unsigned y = 0; y < h.cupsHeight; ++y) cupsRasterWritePixels(out, line.data(), h.cupsBytesPerLine);
    cupsRasterClose(out);
    cups_page_header2_t back;
    // Zeroed so that a failed read leaves known values. The EXPECT below only records the failure
    // and the function still returns this struct.
    std::memset(&back, 0, sizeof back);
    cups_raster_t *in2 = cupsRasterOpenIO(read, &io, CUPS_RASTER_READ);
    EXPECT_TRUE(cupsRasterReadHeader2(in2, &back));
    cupsRasterClose(in2);
    return back;
}

// Clearing the struct first means a header has no imageable box and no exact page size until a
// test sets them. The resolution differs between the axes, 600 by 300, so that a mix-up of the two
// would show. 612 x 792 points is US Letter.
cups_page_header2_t Header(cups_cspace_t space, unsigned bits, unsigned colours, unsigned width = 100) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.cupsColorSpace = space;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = bits;
    h.cupsBitsPerPixel = bits * colours;
    h.cupsWidth = width;
    h.cupsHeight = 20;
    // Bits rounded up to whole bytes: 100 pixels of one bit give (100 + 7) / 8 = 13 bytes, 100
    // pixels of RGB give 300.
    h.cupsBytesPerLine = (width * bits * colours + 7) / 8;
    h.HWResolution[0] = 600;
    h.HWResolution[1] = 300;
    h.PageSize[0] = 612;
    h.PageSize[1] = 792;
    h.cupsNumColors = colours;
    return h;
}

// The colour space counts as well as the depth: RGBA and KCMY have the same 8 bits and four
// colours as CMYK and are still refused.
TEST(CupsHeader, ColourSpacesAndDepthsBecomePixelFormats) {
    struct Case {
        cups_cspace_t space;
        unsigned bits, colours;
        int pixels;  // 0: refused
    };
    const Case cases[] = {
        {CUPS_CSPACE_W, 8, 1, VEXO_PIXELS_GRAY8},
        {CUPS_CSPACE_SW, 8, 1, VEXO_PIXELS_GRAY8},
        {CUPS_CSPACE_W, 1, 1, VEXO_PIXELS_GRAY1},
        {CUPS_CSPACE_SW, 1, 1, VEXO_PIXELS_GRAY1},
        {CUPS_CSPACE_K, 8, 1, VEXO_PIXELS_BLACK8},
        {CUPS_CSPACE_K, 1, 1, VEXO_PIXELS_BLACK1},
        {CUPS_CSPACE_RGB, 8, 3, VEXO_PIXELS_RGB8},
        {CUPS_CSPACE_SRGB, 8, 3, VEXO_PIXELS_RGB8},
        {CUPS_CSPACE_ADOBERGB, 8, 3, VEXO_PIXELS_RGB8},
        {CUPS_CSPACE_CMYK, 8, 4, VEXO_PIXELS_CMYK8},
        {CUPS_CSPACE_W, 16, 1, 0},
        {CUPS_CSPACE_RGB, 16, 3, 0},
        {CUPS_CSPACE_W, 2, 1, 0},
        {CUPS_CSPACE_RGB, 1, 3, 0},
        {CUPS_CSPACE_RGBA, 8, 4, 0},
        {CUPS_CSPACE_CMY, 8, 3, 0},
        {CUPS_CSPACE_KCMY, 8, 4, 0},
        {CUPS_CSPACE_CIELab, 8, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.space) + " at " + std::to_string(c.bits));
        const cups_page_header2_t h = RoundTrip(Header(c.space, c.bits, c.colours));
        vexo_raster r{};
        r.struct_size = sizeof r;
        // Starts with text that lacks the expected prefix, so a refusal that leaves the buffer
        // untouched fails the search below.
        char message[256] = "x";
        const int code = vexo_raster_from_cups_header(&r, &h, sizeof h, message, sizeof message);
        if (c.pixels == 0) {
            EXPECT_EQ(code, VEXO_ERR_PAGE);
            EXPECT_NE(std::string(message).find("raster page header: "), std::string::npos) << message;
            continue;
        }
        ASSERT_EQ(code, VEXO_OK) << message;
        EXPECT_EQ(r.struct_size, sizeof r);
        EXPECT_EQ(r.pixels, c.pixels);
        EXPECT_EQ(r.width, 100);
        EXPECT_EQ(r.height, 20);
        EXPECT_EQ(r.x_dpi, 600);
        EXPECT_EQ(r.y_dpi, 300);
        EXPECT_EQ(r.placement, VEXO_PLACE_PAPER);
        // The kit's own line length for the format must agree with the header's, 13 bytes for a
        // one-bit format and 400 for CMYK, or lines of the stream would be read out of step.
        EXPECT_EQ(vexo_pixels_line_bytes(r.pixels, r.width), h.cupsBytesPerLine);
    }
}

// Each case spoils one thing in a header that is otherwise good, so the refusal and its wording
// must come from that field alone.
TEST(CupsHeader, DamagedHeadersAreRefusedWithTheReason) {
    struct Case {
        const char *what;
        void (*damage)(cups_page_header2_t &);
        const char *reason;
    };
    const Case cases[] = {
        {"no width", [](cups_page_header2_t &h) { h.cupsWidth = 0; }, "pixels"},
        {"huge height", [](cups_page_header2_t &h) { h.cupsHeight = 50000000; }, "1 to 1048576"},
        {"1 dpi", [](cups_page_header2_t &h) { h.HWResolution[0] = 1; }, "50 to 9600"},
        {"100000 dpi", [](cups_page_header2_t &h) { h.HWResolution[1] = 100000; }, "50 to 9600"},
        {"short lines", [](cups_page_header2_t &h) { h.cupsBytesPerLine -= 1; }, "bytes per line"},
        {"banded RGB", [](cups_page_header2_t &h) { h.cupsColorOrder = CUPS_ORDER_BANDED; }, "chunky"},
        {"bits per pixel", [](cups_page_header2_t &h) { h.cupsBitsPerPixel = 32; }, "bits per pixel"},
    };
    for (const Case &c : cases) {
        cups_page_header2_t h = Header(CUPS_CSPACE_SRGB, 8, 3);
        // The good header has 300 bytes a line and 24 bits a pixel. The damage makes that 299
        // bytes in one case and 32 bits in another, while the rest of the header still describes
        // RGB.
        c.damage(h);
        vexo_raster r{};
        r.struct_size = sizeof r;
        char message[256];
        EXPECT_EQ(vexo_raster_from_cups_header(&r, &h, sizeof h, message, sizeof message), VEXO_ERR_PAGE)
            << c.what;
        EXPECT_NE(std::string(message).find(c.reason), std::string::npos) << c.what << ": " << message;
    }
    cups_page_header2_t h = Header(CUPS_CSPACE_SRGB, 8, 3);
    vexo_raster r{};
    r.struct_size = sizeof r;
    // A wrong size or a null raster is the caller's mistake and gives VEXO_ERR_ARGUMENT, unlike
    // the damaged pages above, which give VEXO_ERR_PAGE. A null message buffer of length 0 is
    // allowed.
    EXPECT_EQ(vexo_raster_from_cups_header(&r, &h, sizeof h - 4, nullptr, 0), VEXO_ERR_ARGUMENT);
    EXPECT_EQ(vexo_raster_from_cups_header(nullptr, &h, sizeof h, nullptr, 0), VEXO_ERR_ARGUMENT);
    // Too small to be a real vexo_raster. It has to be put back before the last call, which is
    // meant to succeed.
    r.struct_size = 4;
    EXPECT_EQ(vexo_raster_from_cups_header(&r, &h, sizeof h, nullptr, 0), VEXO_ERR_ARGUMENT);
    // A banded grey page is the same bytes as a chunky one.
    h = Header(CUPS_CSPACE_W, 8, 1);
    // Banding keeps each colour's samples apart, and with one colour there is nothing to separate;
    // the RGB header above is refused for the same order.
    h.cupsColorOrder = CUPS_ORDER_BANDED;
    r.struct_size = sizeof r;
    EXPECT_EQ(vexo_raster_from_cups_header(&r, &h, sizeof h, nullptr, 0), VEXO_OK);
}

// Box corners become dots from the top left. {18, 36, 594, 756} gives x = 18 * 600 / 72 = 150 and
// y = (792 - 756) * 300 / 72 = 150. The exact box gives 8.5 * 600 / 72 = 70.8, so 71, and 6.9 *
// 300 / 72 = 28.75, so 29. Its whole-point neighbour would give x = 67, which is how the test
// tells which box was read.
TEST(CupsHeader, AnImageableBoxPlacesTheRasterAtItsCorner) {
    // Letter, 600 x 300 dpi. Boxes in points from the lower left corner.
    struct Case {
        float box[4];     // exact box (cupsImagingBBox); all 0: none
        unsigned old[4];  // ImagingBoundingBox
        int placement, x, y;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, VEXO_PLACE_PAPER, 0, 0},
        {{0, 0, 612, 792}, {0, 0, 612, 792}, VEXO_PLACE_PAPER, 0, 0},                   // the whole page
        {{0, 0, 0, 0}, {18, 36, 594, 756}, VEXO_PLACE_ORIGIN, 150, 150},                // whole points
        {{8.5f, 14.2f, 603.5f, 785.1f}, {8, 14, 603, 785}, VEXO_PLACE_ORIGIN, 71, 29},  // the exact box wins
        {{0, 0, 0, 0}, {700, 0, 800, 792}, VEXO_PLACE_PAPER, 0, 0},  // beyond the page: unread
    };
    for (const Case &c : cases) {
        cups_page_header2_t h = Header(CUPS_CSPACE_SRGB, 8, 3);
        std::memcpy(h.cupsImagingBBox, c.box, sizeof c.box);
        std::memcpy(h.ImagingBoundingBox, c.old, sizeof c.old);
        // The exact page size goes with the exact box. In the other cases it stays 0 and PageSize
        // is the only size the header holds.
        if (c.box[2] > 0) {
            h.cupsPageSize[0] = 612;
            h.cupsPageSize[1] = 792;
        }
        // Done after the boxes are set, so that they too pass through the stream.
        h = RoundTrip(h);
        vexo_raster r{};
        r.struct_size = sizeof r;
        ASSERT_EQ(vexo_raster_from_cups_header(&r, &h, sizeof h, nullptr, 0), VEXO_OK);
        EXPECT_EQ(r.placement, c.placement) << c.old[0];
        EXPECT_EQ(r.origin_x, c.x) << c.old[0];
        EXPECT_EQ(r.origin_y, c.y) << c.old[0];
    }
}

}  // namespace
