// vexo-decode: reads a printer stream, checks every command frame, lists the commands and writes
// every page as PNG images (a colour preview and, on request, one grey image per plane). The
// parsing and decoding are the stream library's; this program reads, reports and draws.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "streamkit/stream.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"

namespace {

using vexo::streamkit::Page;
using vexo::streamkit::Plane;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;     // the stream was read but an image could not be written
constexpr int kExitMalformed = 2;  // bad options, an unreadable file, or a malformed stream

// Bits per pixel of each plane, in the page's plane order; the last value serves the rest.
struct Depths {
    std::vector<int> bits;
    int Of(size_t plane) const { return bits[std::min(plane, bits.size() - 1)]; }
};

bool ParseDepths(const std::string &text, Depths *depths) {
    depths->bits.clear();
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (part != "1" && part != "2" && part != "4") return false;
        depths->bits.push_back(part[0] - '0');
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !depths->bits.empty();
}

int LevelAt(const Plane &plane, size_t row, size_t x, int depth) {
    const size_t bit = x * depth;
    return (plane.At(row, bit / 8) >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
}

// How much each plane darkens red, green and blue at full ink, in 1/256. The second cyan,
// magenta and yellow set is the lighter one.
void InkOf(uint8_t letter, int *r, int *g, int *b) {
    const bool second = (letter & 0x80) != 0;
    const int full = second ? 128 : 256;
    *r = *g = *b = 0;
    switch (letter & 0x7f) {
        case 'C':
            *r = full;
            break;
        case 'M':
            *g = full;
            break;
        case 'Y':
            *b = full;
            break;
        case 'K':
            *r = *g = *b = 256;
            break;
        default:
            *r = *g = *b = 128;
            break;  // a plane of unknown colour shows as grey
    }
}

size_t PageWidth(const Page &page, const Depths &depths) {
    size_t width = 0;
    for (size_t p = 0; p < page.planes.size(); ++p)
        width = std::max(width, page.planes[p].widthBytes * 8 / depths.Of(p));
    return width;
}

// Printer resolution across and down, from the set-up run's ESC ( d (vertical, then horizontal
// resolution, two bytes each, most significant first); 0 when the stream does not state it.
void ResolutionOf(const vexo::streamkit::Stream &stream, int *across, int *down) {
    *across = *down = 0;
    for (const auto &c : stream.commands) {
        if (c.setup && c.letter == 'd' && c.parameters.size() == 4) {
            *down = c.parameters[0] << 8 | c.parameters[1];
            *across = c.parameters[2] << 8 | c.parameters[3];
            return;
        }
    }
}

// Averages blocks of `fx` x `fy` pixels, so that dots of a resolution that differs across and down
// show with the picture's proportions.
std::vector<uint8_t> Shrink(const std::vector<uint8_t> &rgb, size_t *width, size_t *height, int fx, int fy) {
    const size_t w = std::max<size_t>(1, *width / fx), h = std::max<size_t>(1, *height / fy);
    std::vector<uint8_t> out(w * h * 3);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0, n = 0;
                for (int j = 0; j < fy; ++j)
                    for (int i = 0; i < fx; ++i) {
                        const size_t sx = x * fx + i, sy = y * fy + j;
                        if (sx < *width && sy < *height) {
                            sum += rgb[(sy * *width + sx) * 3 + c];
                            ++n;
                        }
                    }
                out[(y * w + x) * 3 + c] = static_cast<uint8_t>(n ? (sum + n / 2) / n : 255);
            }
    *width = w;
    *height = h;
    return out;
}

void WritePreview(const std::string &path, const Page &page, const Depths &depths, int across, int down) {
    const size_t width = std::max<size_t>(1, PageWidth(page, depths)),
                 height = std::max<size_t>(1, page.rows());
    std::vector<uint8_t> rgb(width * height * 3, 255);
    for (size_t p = 0; p < page.planes.size(); ++p) {
        const Plane &plane = page.planes[p];
        const int depth = depths.Of(p), top = (1 << depth) - 1;
        int ink[3];
        InkOf(plane.letter, &ink[0], &ink[1], &ink[2]);
        for (size_t y = 0; y < page.rows(); ++y) {
            for (size_t x = 0; x < plane.widthBytes * 8 / depth; ++x) {
                const int level = LevelAt(plane, y, x, depth);
                if (level == 0) continue;
                uint8_t *px = &rgb[(y * width + x) * 3];
                for (int c = 0; c < 3; ++c)
                    px[c] = static_cast<uint8_t>(px[c] * (256 * top - ink[c] * level) / (256 * top));
            }
        }
    }
    size_t w = width, h = height;
    if (across > 0 && down > 0 && across != down) {
        // Whole ratios only (such as 720 x 360); anything else is drawn dot for dot.
        if (across > down && across % down == 0) rgb = Shrink(rgb, &w, &h, across / down, 1);
        if (down > across && down % across == 0) rgb = Shrink(rgb, &w, &h, 1, down / across);
    }
    vexo::tools::WritePng(path, static_cast<int>(w), static_cast<int>(h), 3, rgb.data());
}

// A plane as grey: no ink white, full ink black.
void WritePlane(const std::string &path, const Page &page, const Plane &plane, int depth) {
    const size_t width = std::max<size_t>(1, plane.widthBytes * 8 / depth),
                 height = std::max<size_t>(1, page.rows());
    std::vector<uint8_t> grey(width * height, 255);
    const int top = (1 << depth) - 1;
    for (size_t y = 0; y < page.rows(); ++y)
        for (size_t x = 0; x < plane.widthBytes * 8 / depth; ++x)
            grey[y * width + x] = static_cast<uint8_t>(255 - LevelAt(plane, y, x, depth) * 255 / top);
    vexo::tools::WritePng(path, static_cast<int>(width), static_cast<int>(height), 1, grey.data());
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Checks a printer stream, lists its commands and draws its pages."};
    std::string input, prefix, bits = "2";
    bool list = false, planes = false, roll = false, quiet = false;
    app.add_flag("--list", list, "list the commands: offsets, names, parameters, band and skip counts");
    app.add_option("--png", prefix,
                   "write every page as PREFIX-pageN.png, in the picture's proportions when the set-up "
                   "commands state the resolution");
    app.add_flag("--planes", planes, "with --png, also one grey image per plane: PREFIX-pageN-PLANE.png");
    app.add_option("--bits", bits, "bits per pixel of the planes in plane order, e.g. 2 or 2,2,1,1")
        ->capture_default_str();
    app.add_flag("--roll", roll, "read a banner roll as one long page");
    app.add_flag("-q,--quiet", quiet, "no summary");
    app.add_option("stream", input, "printer stream; - for standard input")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "vexo-decode: %s\nRun with --help for more information.\n", e.what());
        return kExitMalformed;
    }
    Depths depths;
    if (!ParseDepths(bits, &depths)) {
        std::fprintf(stderr, "vexo-decode: bad --bits '%s' (1, 2 or 4 per plane, separated by commas)\n",
                     bits.c_str());
        return kExitMalformed;
    }
    if (planes && prefix.empty()) {
        std::fprintf(stderr, "vexo-decode: --planes needs --png\n");
        return kExitMalformed;
    }

    std::vector<uint8_t> bytes;
    std::string error;
    if (input == "-") {
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
    } else if (!vexo::tools::ReadFileBytes(input, &bytes, &error)) {
        std::fprintf(stderr, "vexo-decode: %s\n", error.c_str());
        return kExitMalformed;
    }
    vexo::streamkit::Options options;
    options.pageBreak =
        roll ? vexo::streamkit::PageBreak::AtPageStart : vexo::streamkit::PageBreak::AtPageHeader;
    const vexo::streamkit::Stream stream = vexo::streamkit::ParseStream(bytes, options);
    if (list) std::fputs(vexo::streamkit::ListStream(stream).c_str(), stdout);
    if (!stream.ok()) {
        for (const auto &e : stream.errors)
            std::fprintf(stderr, "vexo-decode: %s: offset %zu (0x%zx): %s\n", input.c_str(), e.offset,
                         e.offset, e.message.c_str());
        return kExitMalformed;
    }
    if (!quiet && !list) {
        for (size_t i = 0; i < stream.pages.size(); ++i) {
            const Page &page = stream.pages[i];
            std::fprintf(stdout, "page %zu: %zu x %zu dots, %d bands sent, %d skipped, %zu planes\n", i + 1,
                         PageWidth(page, depths), page.rows(), page.bandsSent, page.bandsSkipped,
                         page.planes.size());
        }
    }
    if (!prefix.empty()) {
        int across = 0, down = 0;
        ResolutionOf(stream, &across, &down);
        try {
            for (size_t i = 0; i < stream.pages.size(); ++i) {
                const Page &page = stream.pages[i];
                const std::string base = prefix + "-page" + std::to_string(i + 1);
                WritePreview(base + ".png", page, depths, across, down);
                if (planes) {
                    for (size_t p = 0; p < page.planes.size(); ++p)
                        WritePlane(base + "-" + vexo::streamkit::PlaneName(page.planes[p].letter) + ".png",
                                   page, page.planes[p], depths.Of(p));
                }
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "vexo-decode: %s\n", e.what());
            return kExitFailed;
        }
    }
    return kExitOk;
}
