// vexo-decode: reads a printer stream, checks every command frame, lists the commands and writes
// every page as PNG images (a colour preview of the whole page and, on request, one grey image per
// plane). The parsing and decoding are the stream library's; this program reads, reports and draws.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "streamkit/stream.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"
#include "tools/common/command_line.h"
#include "tools/common/tool.h"
#include "vexo/vexohost.h"

namespace {

using vexo::streamkit::LineView;
using vexo::streamkit::Page;
using vexo::streamkit::Plane;
using vexo::streamkit::Stream;
using namespace vexo::tools;

// The largest preview drawn, in dots: a page beyond it is refused rather than drawn for hours.
constexpr uint64_t kMaxPreviewDots = uint64_t{1} << 30;

// Bits per pixel of each plane, in the page's plane order; the last value serves the rest.
struct Depths {
    std::vector<int> bits;
    int Of(size_t plane) const { return bits[std::min(plane, bits.size() - 1)]; }
    std::string Text() const {
        std::string s;
        for (int b : bits) s += (s.empty() ? "" : ",") + std::to_string(b);
        return s;
    }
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

// Where the page lies, in dots of the raster's resolution, as the set-up commands state it.
struct PageGeometry {
    bool known = false;          // false: no page size, the preview shows the printed area only
    int across = 0, down = 0;    // raster resolution, dots per inch (0: not stated)
    int64_t paperWidth = 0, paperHeight = 0;
    int64_t left = 0, top = 0;   // where the raster's first dot lands on the paper
    int64_t printableWidth = 0, printableHeight = 0;
};

uint32_t Big(const vexo::streamkit::Bytes &p, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[at + i];
    return v;
}

// The resolution from ESC ( d (vertical, then horizontal resolution) and the page from ESC ( p:
// its short form gives the printable length, the top margin, the printable width and the left
// margin in sixtieths of an inch; the long form adds the page-format resolution R and, at R, the
// printable and the paper size in dots. The short form has no paper size: the printable width is
// centred on the paper (as the composer lays it out) and the page ends with the printable area.
PageGeometry GeometryOf(const Stream &stream) {
    constexpr size_t kShortForm = 8, kLongForm = 46;
    constexpr int kPageUnit = 60;
    PageGeometry g;
    const vexo::streamkit::Command *format = nullptr;
    for (const auto &c : stream.commands) {
        if (!c.setup) continue;
        if (c.letter == 'd' && c.parameters.size() == 4 && g.across == 0) {
            g.down = static_cast<int>(Big(c.parameters, 0, 2));
            g.across = static_cast<int>(Big(c.parameters, 2, 2));
        }
        if (c.letter == 'p' && (c.parameters.size() == kShortForm || c.parameters.size() == kLongForm))
            format = &c;
    }
    if (format == nullptr) return g;
    const auto &p = format->parameters;
    const int r = p.size() == kLongForm ? static_cast<int>(Big(p, 12, 2)) : 0;
    if (g.across == 0 && r > 0) g.across = g.down = r;
    if (g.across <= 0 || g.down <= 0) return g;
    auto across = [&](int64_t v, int unit) { return v * g.across / unit; };
    auto down = [&](int64_t v, int unit) { return v * g.down / unit; };
    g.printableHeight = down(Big(p, 0, 2), kPageUnit);
    g.top = down(Big(p, 2, 2), kPageUnit);
    g.printableWidth = across(Big(p, 4, 2), kPageUnit);
    g.left = across(Big(p, 6, 2), kPageUnit);
    g.paperWidth = 2 * g.left + g.printableWidth;
    g.paperHeight = g.top + g.printableHeight;
    if (r > 0) {
        const int64_t printW = Big(p, 22, 4), printH = Big(p, 26, 4), paperW = Big(p, 38, 4), paperH = Big(p, 42, 4);
        if (printW > 0 && printH > 0) {
            g.printableWidth = across(printW, r);
            g.printableHeight = down(printH, r);
        }
        if (paperW > 0 && paperH > 0) {
            g.paperWidth = across(paperW, r);
            g.paperHeight = down(paperH, r);
            g.left = (g.paperWidth - g.printableWidth) / 2;
        }
    }
    g.known = g.printableWidth > 0 && g.printableHeight > 0 && g.paperWidth >= g.printableWidth &&
              g.paperHeight >= g.printableHeight;
    return g;
}

// What each plane is, from the one table the kit separates by: the plane mode whose planes are
// the page's planes, and each plane's ink and strength in it.
struct Ink {
    int r = 0, g = 0, b = 0;  // darkening of red, green and blue at full ink, in 1/256
};

std::vector<Ink> InksOf(const Page &page) {
    constexpr int kModes = 10;
    std::vector<int> inks;
    for (const Plane &p : page.planes) inks.push_back(vexo::streamkit::InkOfPlaneLetter(p.letter));
    std::vector<vexo_plane_ink> table(VEXO_MAX_PLANES);
    std::vector<int> strength(page.planes.size(), 100);
    // The mode with exactly these planes, else the smallest that has them all.
    int best = -1, bestCount = VEXO_MAX_PLANES + 1;
    for (int mode = 1; mode < kModes; ++mode) {
        const int n = vexo_plane_mode_inks(mode, table.data(), VEXO_MAX_PLANES);
        bool all = true;
        for (int ink : inks)
            all = all && std::any_of(table.begin(), table.begin() + n, [&](const vexo_plane_ink &t) { return t.ink == ink; });
        if (all && n < bestCount) {
            best = mode;
            bestCount = n;
        }
    }
    if (best > 0) {
        const int n = vexo_plane_mode_inks(best, table.data(), VEXO_MAX_PLANES);
        for (size_t p = 0; p < inks.size(); ++p)
            for (int t = 0; t < n; ++t)
                if (table[t].ink == inks[p]) strength[p] = table[t].strength;
    }
    std::vector<Ink> out(page.planes.size());
    for (size_t p = 0; p < inks.size(); ++p) {
        const int full = 256 * strength[p] / 100;
        Ink &ink = out[p];
        switch (inks[p]) {
            case VEXO_INK_CYAN:
            case VEXO_INK_CYAN_2: ink.r = full; break;
            case VEXO_INK_MAGENTA:
            case VEXO_INK_MAGENTA_2: ink.g = full; break;
            case VEXO_INK_YELLOW:
            case VEXO_INK_YELLOW_2: ink.b = full; break;
            case VEXO_INK_BLACK: ink.r = ink.g = ink.b = full; break;
            default: ink.r = ink.g = ink.b = 128; break;  // a plane of unknown colour shows as grey
        }
    }
    return out;
}

// The dots of a page to draw: the paper as the set-up commands give it, or, without a page size,
// the rows and columns that carry data.
struct Frame {
    int64_t width = 0, height = 0;
    int64_t originX = 0, originY = 0;  // where raster dot (0, 0) lies in the frame
    int64_t firstRow = 0;              // the raster row at the frame's top (printed area only)
};

int64_t PlaneWidth(const Plane &plane, int depth) {
    return static_cast<int64_t>(plane.widthBytes * 8 / depth);
}

Frame FrameOf(const Page &page, const Depths &depths, const PageGeometry &g, bool roll) {
    Frame f;
    size_t first = SIZE_MAX, end = 0;
    int64_t width = 0;
    for (size_t p = 0; p < page.planes.size(); ++p) {
        const Plane &plane = page.planes[p];
        if (!plane.bands.empty()) {
            first = std::min(first, plane.bands.front().firstRow);
            for (const auto &b : plane.bands) end = std::max(end, b.firstRow + b.ends.size());
        }
        width = std::max(width, PlaneWidth(plane, depths.Of(p)));
    }
    if (first == SIZE_MAX) first = 0;
    if (g.known) {
        f.width = g.paperWidth;
        f.height = roll ? std::max<int64_t>(g.paperHeight, g.top + static_cast<int64_t>(end)) : g.paperHeight;
        f.originX = g.left;
        f.originY = g.top;
        return f;
    }
    f.width = std::max<int64_t>(1, width);
    f.height = std::max<int64_t>(1, static_cast<int64_t>(end - first));
    f.firstRow = static_cast<int64_t>(first);
    f.originY = -f.firstRow;
    return f;
}

// Lines longer than the page is wide at the declared depths: the depths are wrong.
std::string CheckDepths(const Page &page, size_t number, const Depths &depths, const PageGeometry &g) {
    if (!g.known) return "";
    for (size_t p = 0; p < page.planes.size(); ++p) {
        const Plane &plane = page.planes[p];
        const int depth = depths.Of(p);
        const int64_t room = (g.printableWidth * depth + 7) / 8;
        if (static_cast<int64_t>(plane.widthBytes) > room)
            return "page " + std::to_string(number) + ", plane " + vexo::streamkit::PlaneName(plane.letter) +
                   ": lines of " + std::to_string(plane.widthBytes) + " bytes hold " +
                   std::to_string(PlaneWidth(plane, depth)) + " dots at " + std::to_string(depth) +
                   " bits, but the page is " + std::to_string(g.printableWidth) +
                   " dots wide: the planes' depths are not --bits " + depths.Text() +
                   " (vexo-print reports them per page)";
    }
    return "";
}

inline int LevelAt(const uint8_t *bytes, int64_t x, int depth) {
    const int64_t bit = x * depth;
    return (bytes[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
}

// Reports progress on a terminal: the page and how much of it is drawn.
class Progress {
  public:
    explicit Progress(bool show) : show_(show && isatty(STDERR_FILENO)) {}
    void Page(size_t page, size_t pages) {
        page_ = page;
        pages_ = pages;
        last_ = -1;
    }
    void Report(int64_t done, int64_t total) {
        if (!show_) return;
        const int percent = total > 0 ? static_cast<int>(done * 10 / total) * 10 : 100;
        if (percent == last_) return;
        last_ = percent;
        std::fprintf(stderr, "%s: page %zu of %zu: %3d%%%s", ToolName(), page_, pages_, percent,
                     percent < 100 ? "\r" : "\n");
        std::fflush(stderr);
    }

  private:
    bool show_;
    size_t page_ = 0, pages_ = 0;
    int last_ = -1;
};

// Draws the colour preview row by row. Unequal resolutions with a whole ratio (such as 720 x 360)
// average blocks of dots so the picture keeps its proportions; other ratios are drawn dot for dot.
void WritePreview(const std::string &path, const Page &page, const Depths &depths, const PageGeometry &g,
                  const Frame &f, Progress *progress) {
    int fx = 1, fy = 1;
    if (g.across > 0 && g.down > 0 && g.across != g.down) {
        if (g.across > g.down && g.across % g.down == 0) fx = g.across / g.down;
        if (g.down > g.across && g.down % g.across == 0) fy = g.down / g.across;
    }
    const int64_t outW = std::max<int64_t>(1, f.width / fx), outH = std::max<int64_t>(1, f.height / fy);
    const std::vector<Ink> inks = InksOf(page);
    PngWriter png;
    png.Begin(path, static_cast<int>(outW), static_cast<int>(outH), 3, kPngLevelFast);
    std::vector<uint8_t> dots(static_cast<size_t>(f.width) * 3);
    std::vector<uint32_t> sum(static_cast<size_t>(outW) * 3);
    std::vector<uint8_t> out(static_cast<size_t>(outW) * 3);
    const int64_t usedW = outW * fx;
    for (int64_t oy = 0; oy < outH; ++oy) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int j = 0; j < fy; ++j) {
            const int64_t y = oy * fy + j;
            std::fill(dots.begin(), dots.end(), 255);
            const int64_t row = y - f.originY;
            for (size_t p = 0; p < page.planes.size() && row >= 0; ++p) {
                const LineView line = page.planes[p].Line(static_cast<size_t>(row));
                if (line.size == 0) continue;
                const int depth = depths.Of(p), top = (1 << depth) - 1, perByte = 8 / depth;
                const int ink[3] = {inks[p].r, inks[p].g, inks[p].b};
                for (size_t byte = 0; byte < line.size; ++byte) {
                    if (line.data[byte] == 0) continue;
                    for (int i = 0; i < perByte; ++i) {
                        const int level = LevelAt(line.data + byte, i, depth);
                        const int64_t x = f.originX + static_cast<int64_t>(byte) * perByte + i;
                        if (level == 0 || x >= f.width) continue;
                        uint8_t *px = &dots[static_cast<size_t>(x) * 3];
                        for (int c = 0; c < 3; ++c)
                            px[c] = static_cast<uint8_t>(px[c] * (256 * top - ink[c] * level) / (256 * top));
                    }
                }
            }
            if (fx * fy == 1) break;  // drawn dot for dot: `dots` is the row
            for (int64_t x = 0; x < usedW && x < f.width; ++x)
                for (int c = 0; c < 3; ++c) sum[static_cast<size_t>(x / fx) * 3 + c] += dots[static_cast<size_t>(x) * 3 + c];
        }
        const uint32_t n = static_cast<uint32_t>(fx * fy);
        if (n == 1) {
            png.WriteRow(dots.data());
        } else {
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((sum[i] + n / 2) / n);
            png.WriteRow(out.data());
        }
        progress->Report(oy + 1, outH);
    }
    png.Finish();
}

// A plane as grey, dot for dot over the frame's printable part: no ink white, full ink black.
void WritePlane(const std::string &path, const Plane &plane, int depth, const PageGeometry &g, const Frame &f) {
    const int64_t width = g.known ? g.printableWidth : std::max<int64_t>(1, PlaneWidth(plane, depth));
    const int64_t height = g.known ? f.height - f.originY : f.height;
    const int64_t firstRow = g.known ? 0 : f.firstRow;
    PngWriter png;
    png.Begin(path, static_cast<int>(width), static_cast<int>(std::max<int64_t>(1, height)), 1, kPngLevelFast);
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    const int top = (1 << depth) - 1;
    for (int64_t y = 0; y < std::max<int64_t>(1, height); ++y) {
        std::fill(grey.begin(), grey.end(), 255);
        const LineView line = plane.Line(static_cast<size_t>(firstRow + y));
        const int64_t dots = std::min<int64_t>(width, static_cast<int64_t>(line.size) * 8 / depth);
        for (int64_t x = 0; x < dots; ++x) {
            if (line.data[x * depth / 8] == 0) continue;
            grey[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - LevelAt(line.data, x, depth) * 255 / top);
        }
        png.WriteRow(grey.data());
    }
    png.Finish();
}

int Run(int argc, char **argv) {
    CLI::App app{"Checks a printer stream, lists its commands and draws its pages."};
    std::string input, prefix, bits = "2";
    bool list = false, planes = false, roll = false, quiet = false;
    app.add_flag("--list", list, "list the commands: offsets, names, parameters, band and skip counts");
    app.add_option("--png", prefix,
                   "write every page as PREFIX-pageN.png: the whole page as the set-up commands describe it, "
                   "in the picture's proportions");
    app.add_flag("--planes", planes, "with --png, also one grey image per plane: PREFIX-pageN-PLANE.png");
    app.add_option("--bits", bits, "bits per pixel of the planes in plane order, e.g. 2 or 2,2,1,1")
        ->capture_default_str();
    app.add_flag("--roll", roll, "read a banner roll as one long page");
    app.add_flag("-q,--quiet", quiet, "no summary and no progress");
    app.add_option("stream", input, "printer stream; - for standard input")->required();
    int status = exitcode::kOk;
    if (!ParseCommandLine(app, argc, argv, &status)) return status;
    Depths depths;
    if (!ParseDepths(bits, &depths))
        return Fail(exitcode::kBadInput, "bad --bits '" + bits + "' (1, 2 or 4 per plane, separated by commas)");
    if (planes && prefix.empty()) return Fail(exitcode::kBadInput, "--planes needs --png");

    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(input == "-" ? "/dev/stdin" : input, &bytes, &error)) return Fail(exitcode::kBadInput, error);
    const std::string name = input == "-" ? "standard input" : input;
    if (bytes.empty()) return Fail(exitcode::kBadInput, name + ": empty stream, no command in it");
    vexo::streamkit::Options options;
    options.pageBreak =
        roll ? vexo::streamkit::PageBreak::AtPageStart : vexo::streamkit::PageBreak::AtPageHeader;
    const Stream stream = vexo::streamkit::ParseStream(bytes, options);
    if (list) std::fputs(vexo::streamkit::ListStream(stream).c_str(), stdout);
    if (!stream.ok()) {
        for (const auto &e : stream.errors)
            Say(name + ": offset " + std::to_string(e.offset) + " (0x" + [&] {
                char hex[24];
                std::snprintf(hex, sizeof hex, "%zx", e.offset);
                return std::string(hex);
            }() + "): " + e.message);
        return exitcode::kBadInput;
    }
    const bool anyPage = std::any_of(stream.commands.begin(), stream.commands.end(),
                                     [](const vexo::streamkit::Command &c) { return !c.setup; });
    if (!anyPage) return Fail(exitcode::kBadInput, name + ": set-up commands only, no page (no ESC ( b)");

    const PageGeometry geometry = GeometryOf(stream);
    for (size_t i = 0; i < stream.pages.size(); ++i) {
        const std::string wrong = CheckDepths(stream.pages[i], i + 1, depths, geometry);
        if (!wrong.empty()) return Fail(exitcode::kBadInput, name + ": " + wrong);
    }
    std::vector<Frame> frames;
    for (const Page &page : stream.pages) frames.push_back(FrameOf(page, depths, geometry, roll));
    if (!quiet && !list) {
        for (size_t i = 0; i < stream.pages.size(); ++i) {
            const Page &page = stream.pages[i];
            const int64_t w = geometry.known ? geometry.printableWidth : frames[i].width;
            const int64_t h = geometry.known ? static_cast<int64_t>(page.rows()) : frames[i].height;
            std::fprintf(stdout, "page %zu: %lld x %lld dots, %d bands sent, %d skipped, %zu planes\n", i + 1,
                         static_cast<long long>(w), static_cast<long long>(h), page.bandsSent, page.bandsSkipped,
                         page.planes.size());
        }
    }
    if (prefix.empty()) return exitcode::kOk;
    if (!geometry.known && !quiet)
        Say(name + ": the stream gives no page size (no ESC ( p with a resolution): the previews show the printed "
                   "area only");
    for (size_t i = 0; i < frames.size(); ++i) {
        if (static_cast<uint64_t>(frames[i].width) * static_cast<uint64_t>(frames[i].height) > kMaxPreviewDots)
            return Fail(exitcode::kBadInput, name + ": page " + std::to_string(i + 1) + " is " +
                                                 std::to_string(frames[i].width) + " x " +
                                                 std::to_string(frames[i].height) + " dots, more than the " +
                                                 std::to_string(kMaxPreviewDots) + " a preview may have");
    }
    Progress progress(!quiet);
    for (size_t i = 0; i < stream.pages.size(); ++i) {
        const Page &page = stream.pages[i];
        const std::string base = prefix + "-page" + std::to_string(i + 1);
        progress.Page(i + 1, stream.pages.size());
        // Compression takes most of the time: the plane images are written beside the preview, each
        // in a thread of its own (they only read the parsed stream).
        std::mutex lock;
        std::string failure;
        std::vector<std::thread> workers;
        auto attempt = [&](auto draw) {
            try {
                draw();
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> hold(lock);
                if (failure.empty()) failure = e.what();
            }
        };
        if (planes) {
            for (size_t p = 0; p < page.planes.size(); ++p) {
                workers.emplace_back([&, p] {
                    attempt([&] {
                        WritePlane(base + "-" + vexo::streamkit::PlaneName(page.planes[p].letter) + ".png",
                                   page.planes[p], depths.Of(p), geometry, frames[i]);
                    });
                });
            }
        }
        attempt([&] { WritePreview(base + ".png", page, depths, geometry, frames[i], &progress); });
        for (std::thread &t : workers) t.join();
        if (!failure.empty()) return Fail(exitcode::kFailed, failure);
    }
    return exitcode::kOk;
}

}  // namespace

int main(int argc, char **argv) {
    return vexo::tools::RunMain("vexo-decode", Run, argc, argv);
}
