// The host kit's raster intake on any raster a host or a damaged header may claim: the claim is
// refused or every line handed on lies in the printable area, in order, and what the intake holds
// follows the printable area, never the raster's size.
//
// Input: job resolution index (bits 0-1 across, 2-3 down) and grey (bit 4); paper width and height
// (uint16, dots); four margins (uint8); the raster record's pixels (uint8), width, height (int32),
// x and y dpi (int16), placement (uint8), origin x and y (int32); the rows to feed (uint8); then
// the rows' bytes, used round and round.
#include "hostkit/raster_intake.h"

#include <algorithm>
#include <string>

#include "fuzz/fuzz_input.h"

namespace {

struct Lines : vexo::host::RasterIntake::Sink {
    const vexo::host::PageGeometry *g = nullptr;
    int last = -1;
    void Put(int line, const uint8_t *pixels, int format, int offset, int count) override {
        VEXO_FUZZ_CHECK(line > last && line < g->printableHeight, line);
        VEXO_FUZZ_CHECK(
            format == VEXO_PIXELS_GRAY8 || format == VEXO_PIXELS_RGB8 || format == VEXO_PIXELS_CMYK8, format);
        VEXO_FUZZ_CHECK(offset >= 0 && count >= 0 && offset + count <= g->printableWidth, offset);
        unsigned sum = 0;  // every byte handed on is read, for the sanitizer
        for (size_t i = 0, n = static_cast<size_t>(count) * format; i < n; ++i) sum += pixels[i];
        (void)sum;
        last = line;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexo::fuzz;
    static const int kDpi[] = {180, 360, 720, 1440};
    Input in(data, size);
    const uint8_t flags = in.Byte();
    vexo::host::PageGeometry g;
    g.xDpi = kDpi[flags & 3];
    g.yDpi = kDpi[(flags >> 2) & 3];
    const bool grey = flags & 16;
    g.paperWidth = 1 + in.Take<uint16_t>() % 2048;
    g.paperHeight = 1 + in.Take<uint16_t>() % 2048;
    g.printableX = std::min<int>(in.Byte() % 64, g.paperWidth - 1);
    g.printableY = std::min<int>(in.Byte() % 64, g.paperHeight - 1);
    g.printableWidth = std::max(1, g.paperWidth - g.printableX - in.Byte() % 64);
    g.printableHeight = std::max(1, g.paperHeight - g.printableY - in.Byte() % 64);
    vexo_raster r{};
    r.struct_size = sizeof r;
    r.pixels = in.Byte();
    r.width = in.Take<int32_t>();
    r.height = in.Take<int32_t>();
    r.x_dpi = in.Take<int16_t>();
    r.y_dpi = in.Take<int16_t>();
    r.placement = in.Byte();
    r.origin_x = in.Take<int32_t>();
    r.origin_y = in.Take<int32_t>();
    const int rows = in.Byte();
    const Bytes bytes = in.Rest();

    vexo::host::RasterPage page;
    const std::string problem = vexo::host::ResolveRaster(r, g, &page);
    if (!problem.empty()) return 0;
    VEXO_FUZZ_CHECK(vexo_pixels_line_bytes(r.pixels, r.width) > 0, r.width);
    vexo::host::RasterIntake intake;
    intake.Begin(page, g, grey);
    // Per printable dot: a few lines of four bytes, the tables, and the pixels of a dot at the
    // raster's resolution when it is finer.
    const int64_t finer = std::max<int64_t>(1, (int64_t{page.xDpi} + g.xDpi - 1) / g.xDpi);
    const int64_t bound = (int64_t{g.printableWidth} + 8) * (40 + 4 * finer) + 64;
    VEXO_FUZZ_CHECK(static_cast<int64_t>(intake.BufferBytes()) <= bound, intake.BufferBytes());
    Bytes row(vexo_pixels_line_bytes(r.pixels, r.width));
    Lines lines;
    lines.g = &g;
    for (size_t i = 0; i < row.size() && !bytes.empty(); ++i) row[i] = bytes[i % bytes.size()];
    // At most a few megabytes of rows, so that a wide raster stays quick.
    const int fed =
        static_cast<int>(std::min<size_t>(rows, std::max<size_t>(1, (size_t{4} << 20) / row.size())));
    for (int y = 0; y < fed; ++y) {
        if (!bytes.empty())
            row[static_cast<size_t>(y) % row.size()] ^= bytes[static_cast<size_t>(y) % bytes.size()];
        const bool taken = intake.Row(row.data(), lines);
        VEXO_FUZZ_CHECK(taken == (y < r.height), y);
    }
    intake.End(lines);
    return 0;
}
