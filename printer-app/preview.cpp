// Preview drawing: each preview pixel shows how much of its block of dots each plane inks.
#include "printer-app/preview.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "streamkit/stream.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"

namespace vexo::app {

namespace {

// How much full ink of `letter` takes from red, green and blue, in 0..1.
std::array<double, 3> InkAbsorbs(uint8_t letter) {
    // The mask drops the top bit, so 0xC3 is treated as 'C' (0x43). Letters not listed darken all
    // three channels by half.
    switch (letter & 0x7f) {
        case 'C': return {1, 0, 0};
        case 'M': return {0, 1, 0};
        case 'Y': return {0, 0, 1};
        case 'K': return {1, 1, 1};
        default: return {0.5, 0.5, 0.5};
    }
}

// The sum of the levels of the pixels packed into each byte value, at 1, 2 and 4 bits.
std::array<uint8_t, 256> LevelSums(int depth) {
    std::array<uint8_t, 256> sums{};
    for (int b = 0; b < 256; ++b) {
        int sum = 0;
        // At depth 2 the byte 0xB1 holds the levels 2, 3, 0 and 1, so its sum is 6. The largest
        // sum at 4 bits is 30, well within a byte. The depth has to divide 8.
        for (int shift = 0; shift < 8; shift += depth) sum += (b >> shift) & ((1 << depth) - 1);
        sums[b] = static_cast<uint8_t>(sum);
    }
    return sums;
}

}  // namespace

// Works one preview row at a time: each plane's dot levels are summed per pixel into coverage,
// turned into a share of full ink, and used to dim the light left by the planes before it.
bool WritePreview(const std::string &stream_path, const vexo_job_info &info, const std::string &png_path,
                  int *width, int *height, std::string *error) {
    std::vector<uint8_t> bytes;
    if (!tools::ReadFileBytes(stream_path, &bytes, error)) return false;
    const streamkit::Stream stream = streamkit::ParseStream(bytes);
    if (stream.pages.empty()) {
        *error = stream.errors.empty() ? "the stream holds no page" : stream.errors.front().message;
        return false;
    }
    const streamkit::Page &page = stream.pages.front();

    vexo_plane_ink inks[VEXO_MAX_PLANES];
    const int ink_count = vexo_plane_mode_inks(info.plane_mode, inks, VEXO_MAX_PLANES);
    struct Layer {
        const streamkit::Plane *plane;
        int depth;
        double strength;
        std::array<double, 3> absorbs;
        std::array<uint8_t, 256> sums;  // LevelSums(depth)
    };
    std::vector<Layer> layers;
    size_t dots_across = 0;
    for (int i = 0; i < info.plane_count; ++i) {
        const uint8_t letter = streamkit::PlaneLetterOfInk(info.planes[i].ink);
        const streamkit::Plane *plane = page.Find(letter);
        // A plane missing from the page adds no layer and so leaves the paper as it is.
        if (!plane) continue;
        // Strengths come in percent; an ink the plane mode does not list counts as full strength.
        double strength = 1;
        for (int k = 0; k < ink_count; ++k)
            if (inks[k].ink == info.planes[i].ink) strength = inks[k].strength / 100.0;
        const int depth = info.planes[i].depth;
        layers.push_back({plane, depth, strength, InkAbsorbs(letter), LevelSums(depth)});
        dots_across = std::max(dots_across, plane->widthBytes * 8 / depth);
    }
    // The preview shows the printable area, in proportion whatever the dots' aspect.
    dots_across = std::max<size_t>(dots_across, static_cast<size_t>(info.printable_width));
    // Taking the larger height keeps the blank foot of a page whose stream stops early.
    const size_t dots_down = std::max<size_t>(page.rows(), static_cast<size_t>(info.printable_height));
    // For example, 4800 dots at 600 dpi become 4800 * 90 / 600 = 720 pixels.
    const int w = std::max(1, static_cast<int>(dots_across * kPreviewDpi / info.x_dpi));
    const int h = std::max(1, static_cast<int>(dots_down * kPreviewDpi / info.y_dpi));

    std::vector<double> coverage(static_cast<size_t>(w));
    std::vector<double> light(static_cast<size_t>(w) * 3);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const size_t row0 = static_cast<size_t>(y) * info.y_dpi / kPreviewDpi;
        // At 600 dpi the first bands are rows 0 to 5 and 6 to 12, so they differ in height but
        // leave no gap. The max gives each band at least one row when the job has fewer than 90
        // rows per inch.
        const size_t row1 = std::max(row0 + 1, static_cast<size_t>(y + 1) * info.y_dpi / kPreviewDpi);
        std::fill(light.begin(), light.end(), 1.0);
        for (const Layer &layer : layers) {
            const auto &sums = layer.sums;
            const int per_byte = 8 / layer.depth;
            std::fill(coverage.begin(), coverage.end(), 0.0);
            for (size_t r = row0; r < row1 && r < layer.plane->EndRow(); ++r) {
                const streamkit::LineView row = layer.plane->Line(r);
                for (size_t b = 0; b < row.size; ++b) {
                    if (!row.data[b]) continue;
                    // A byte counts towards the preview pixel of its first dot.
                    const size_t x = b * per_byte * kPreviewDpi / info.x_dpi;
                    // Rounding can put the last byte past the edge: at 1200 dpi 1208 dots make 90
                    // pixels, yet a 1-bit byte starting at dot 1200 falls on pixel 90.
                    if (x < coverage.size()) coverage[x] += sums[row.data[b]];
                }
            }
            const double full = static_cast<double>((1 << layer.depth) - 1) * (row1 - row0);
            for (int x = 0; x < w; ++x) {
                if (coverage[x] == 0) continue;
                const size_t x0 = static_cast<size_t>(x) * info.x_dpi / kPreviewDpi;
                const size_t x1 = std::max(x0 + 1, static_cast<size_t>(x + 1) * info.x_dpi / kPreviewDpi);
                // The cap is needed because whole bytes go to one pixel: at 600 dpi and 1 bit,
                // pixel 1 spans 7 dots but receives the 8 dots of byte 1.
                const double c = std::min(1.0, coverage[x] / (full * (x1 - x0))) * layer.strength;
                // Multiplying lets inks overlap: full cyan and full yellow leave only green, and
                // two half covers of one ink leave a quarter of the light.
                for (int k = 0; k < 3; ++k) light[x * 3 + k] *= 1 - c * layer.absorbs[k];
            }
        }
        uint8_t *out = &rgb[static_cast<size_t>(y) * w * 3];
        for (size_t i = 0; i < light.size(); ++i) out[i] = static_cast<uint8_t>(light[i] * 255 + 0.5);
    }
    // WritePng reports failure by throwing; it becomes a false answer here, and width and height
    // are set only on success.
    try {
        tools::WritePng(png_path, w, h, 3, rgb.data());
    } catch (const std::exception &e) {
        *error = e.what();
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

}  // namespace vexo::app
