// The golden streams: every sample model, in every combination its printer database holds or the
// host kit finds it printing, prints the test chart; where the model takes banner paper, a
// two-page roll of it too. The chart is drawn from its description and separated and halftoned with integer
// arithmetic only, so that every target must produce the same bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/jobs/sample_models.h"
#include "vexo/vexohost.h"
#include "tests/jobs/whole_job.h"

namespace vexo::golden {

using testjobs::Bytes;
using testjobs::ReadText;

// Where the descriptions are.
#ifndef VEXO_MODEL_SOURCES_DIR
#error "VEXO_MODEL_SOURCES_DIR must name the sample model descriptions"
#endif
#ifndef VEXO_CHART_DESCRIPTION
#error "VEXO_CHART_DESCRIPTION must name the chart description"
#endif

// ---- The chart, in micrometres of its description -------------------------------------------

struct Rgb {
    uint8_t r = 255, g = 255, b = 255;
};

// The chart is printed at a third of its size, which keeps each stream a few hundred thousand
// bytes while every element still covers whole dots.
constexpr int64_t kChartShrink = 3;

class Chart {
  public:
    explicit Chart(const std::string &path) : doc_(model::Json::parse(testjobs::ReadText(path))) {}

    // Draws the chart at dpi x dpi dots per inch (of the shrunk chart).
    void Draw(int xDpi, int yDpi, int *width, int *height, std::vector<Rgb> *pixels) const {
        xDpi_ = xDpi;
        yDpi_ = yDpi;
        w_ = Dots(Um(doc_, "width"), xDpi);
        h_ = Dots(Um(doc_, "height"), yDpi);
        pixels_.assign(static_cast<size_t>(w_) * h_, Rgb{});
        for (const model::Json &e : doc_.at("elements")) Element(e);
        *width = w_;
        *height = h_;
        pixels->swap(pixels_);
    }

  private:
    static int64_t Um(const model::Json &e, const char *key) {
        // Lengths have at most three decimals, so this rounding is exact on every target.
        return std::llround(e.at(key).get<double>() * 1000);
    }
    static int Dots(int64_t um, int dpi) { return static_cast<int>(um * dpi / (25400 * kChartShrink)); }
    static Rgb Colour(const std::string &hex) {
        const unsigned long v = std::stoul(hex.substr(1), nullptr, 16);
        return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    // Every dot the box [x0, x1) x [y0, y1) touches.
    void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Rgb c) const {
        const int px0 = Dots(x0, xDpi_), py0 = Dots(y0, yDpi_);
        const int px1 = std::max(px0 + 1, Dots(x1 + 25400 * kChartShrink / xDpi_ - 1, xDpi_));
        const int py1 = std::max(py0 + 1, Dots(y1 + 25400 * kChartShrink / yDpi_ - 1, yDpi_));
        for (int y = std::max(0, py0); y < std::min(h_, py1); ++y)
            for (int x = std::max(0, px0); x < std::min(w_, px1); ++x)
                pixels_[static_cast<size_t>(y) * w_ + x] = c;
    }
    void Element(const model::Json &e) const {
        const std::string type = e.at("type").get<std::string>();
        const int64_t x = Um(e, "x"), y = Um(e, "y"), w = Um(e, "width"), h = Um(e, "height");
        if (type == "empty") {
            Fill(x, y, x + w, y + h, Rgb{});
        } else if (type == "frame") {
            const int64_t s = Um(e, "stroke");
            const Rgb c = Colour(e.at("colour").get<std::string>());
            Fill(x, y, x + w, y + s, c);
            Fill(x, y + h - s, x + w, y + h, c);
            Fill(x, y, x + s, y + h, c);
            Fill(x + w - s, y, x + w, y + h, c);
        } else if (type == "patches") {
            const auto &colours = e.at("colours");
            const int64_t cols = e.at("columns").get<int>();
            const int64_t rows = (static_cast<int64_t>(colours.size()) + cols - 1) / cols;
            const int64_t pw = w / cols, ph = h / rows;
            for (size_t i = 0; i < colours.size(); ++i) {
                const int64_t px = x + static_cast<int64_t>(i) % cols * pw,
                              py = y + static_cast<int64_t>(i) / cols * ph;
                Fill(px + pw / 10, py + ph / 10, px + pw - pw / 10, py + ph - ph / 10,
                     Colour(colours[i].get<std::string>()));
            }
        } else if (type == "gradient") {
            std::vector<Rgb> stops;
            for (const auto &s : e.at("stops")) stops.push_back(Colour(s.get<std::string>()));
            const bool vertical = e.value("direction", "horizontal") == "vertical";
            const int steps = 256;
            for (int i = 0; i < steps; ++i) {
                const int64_t pos = int64_t{i} * (static_cast<int64_t>(stops.size()) - 1) * 256 / (steps - 1);
                const size_t at = std::min<size_t>(static_cast<size_t>(pos / 256), stops.size() - 2);
                const int64_t f = pos - static_cast<int64_t>(at) * 256;
                auto mix = [&](uint8_t a, uint8_t b) {
                    return static_cast<uint8_t>((a * (256 - f) + b * f) / 256);
                };
                const Rgb c{mix(stops[at].r, stops[at + 1].r), mix(stops[at].g, stops[at + 1].g),
                            mix(stops[at].b, stops[at + 1].b)};
                if (vertical)
                    Fill(x, y + h * i / steps, x + w, y + h * (i + 1) / steps, c);
                else
                    Fill(x + w * i / steps, y, x + w * (i + 1) / steps, y + h, c);
            }
        } else if (type == "lines") {
            const int64_t spacing = Um(e, "spacing"), s = Um(e, "stroke");
            const Rgb c = Colour(e.at("colour").get<std::string>());
            if (e.value("direction", "vertical") == "vertical")
                for (int64_t at = x; at + s <= x + w; at += spacing) Fill(at, y, at + s, y + h, c);
            else
                for (int64_t at = y; at + s <= y + h; at += spacing) Fill(x, at, x + w, at + s, c);
        } else if (type == "text") {
            const int64_t lh = Um(e, "line_height"), s = Um(e, "stroke");
            const Rgb c = Colour(e.at("colour").get<std::string>());
            testjobs::Rng rng(static_cast<uint64_t>(e.value("seed", 1)));
            const int64_t glyph = lh / 2;
            for (int64_t top = y; top + lh <= y + h; top += lh) {
                for (int64_t at = x; at + glyph <= x + w;) {
                    const uint32_t letters = 2 + rng.Below(7);
                    for (uint32_t k = 0; k < letters && at + glyph <= x + w; ++k, at += glyph + s) {
                        const uint32_t shape = rng.Below(6);
                        const int64_t base = top + lh * 3 / 4, xTop = top + lh / 3;
                        Fill(at, shape == 1 ? top + lh / 8 : xTop, at + s, shape == 4 ? top + lh : base, c);
                        if (shape != 5) Fill(at + glyph / 2, xTop, at + glyph / 2 + s, base, c);
                        if (shape >= 2) Fill(at, xTop, at + glyph / 2 + s, xTop + s, c);
                    }
                    at += glyph;
                }
            }
        } else {
            throw std::runtime_error("chart element of unknown type " + type);
        }
    }

    model::Json doc_;
    mutable int xDpi_ = 0, yDpi_ = 0, w_ = 0, h_ = 0;
    mutable std::vector<Rgb> pixels_;
};

// ---- Separation and halftoning, integers only -----------------------------------------------

// Ink amounts 0 to 255 of the page's planes: black only; cyan, magenta and yellow; those and black
// with full grey replacement; and a second, lighter set of the three colours after them.
inline void Separate(const Rgb &p, int planes, int *ink) {
    const int r = p.r, g = p.g, b = p.b;
    if (planes == 1) {
        ink[0] = 255 - (r * 299 + g * 587 + b * 114) / 1000;
        return;
    }
    const int k = planes >= 4 ? 255 - std::max(r, std::max(g, b)) : 0;
    ink[0] = 255 - r - k;
    ink[1] = 255 - g - k;
    ink[2] = 255 - b - k;
    if (planes >= 4) ink[3] = k;
    for (int i = 4; i < planes; ++i) ink[i] = ink[i - 4] / 2;
}

// An 8 x 8 ordered dither to 2^depth levels.
inline int Dither(int value, int depth, int x, int y) {
    static constexpr uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};
    const int top = (1 << depth) - 1;
    const int scaled = value * top;
    const int level = scaled / 255, rest = scaled % 255;
    const int threshold = (kBayer[y % 8][x % 8] * 255 + 127) / 64;
    return std::min(top, level + (rest > threshold ? 1 : 0));
}

// The chart's lines as the output library takes them.
class ChartLines {
  public:
    ChartLines(const std::vector<Rgb> &pixels, int width)
        : pixels_(pixels), width_(width), rows_(QX_MAX_PLANES) {}
    bool operator()(int, int y, const testjobs::PageFormat &f, testjobs::PlaneLine *lines) {
        bool dots = false;
        for (int p = 0; p < f.planes; ++p)
            rows_[p].assign((static_cast<size_t>(width_) * f.depth[p] + 7) / 8, 0);
        std::vector<int> first(f.planes, width_), last(f.planes, -1);
        int ink[QX_MAX_PLANES] = {};
        for (int x = 0; x < width_; ++x) {
            Separate(pixels_[static_cast<size_t>(y) * width_ + x], f.planes, ink);
            for (int p = 0; p < f.planes; ++p) {
                const int level = Dither(ink[p], f.depth[p], x, y);
                if (level == 0) continue;
                const int bit = x * f.depth[p];
                rows_[p][bit / 8] |= static_cast<uint8_t>(level << (8 - f.depth[p] - bit % 8));
                first[p] = std::min(first[p], x);
                last[p] = x;
                dots = true;
            }
        }
        for (int p = 0; p < f.planes; ++p)
            lines[p] = last[p] < 0 ? testjobs::PlaneLine{nullptr, 0, 0}
                                   : testjobs::PlaneLine{rows_[p].data(), first[p], last[p] + 1};
        return dots;
    }

  private:
    const std::vector<Rgb> &pixels_;
    int width_;
    std::vector<Bytes> rows_;
};

// ---- The streams ---------------------------------------------------------------------------

inline std::string SettingsName(const testjobs::Settings &s) {
    return "media" + std::to_string(s.media) + "-quality" + std::to_string(s.quality) + "-s21_" +
           std::to_string(s.setting21) + (s.setting35 != 0 ? "-s35_" + std::to_string(s.setting35) : "") +
           "-head" + std::to_string(s.head);
}

// The combinations the host kit finds the model printing, as the kit sets them up: monochrome is
// setting 21, colour without black setting 35. The database's records do not list every one of
// them (a quality that the mode tables send to another record has none of its own).
inline std::vector<testjobs::Settings> KitSettings(const std::string &modelsDir, const std::string &file) {
    const vexo_caps *caps = nullptr;
    char message[512] = "";
    if (vexo_caps_get(modelsDir.c_str(), file.c_str(), &caps, message, sizeof message) != VEXO_OK)
        throw std::runtime_error(file + ": " + message);
    std::vector<testjobs::Settings> out;
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        if (!c->supported) continue;
        testjobs::Settings s;
        s.media = static_cast<int16_t>(c->media_code);
        s.quality = static_cast<int16_t>(c->quality_code);
        s.setting21 = c->color_mode == VEXO_MONOCHROME ? 1 : 0;
        s.setting35 = c->color_mode == VEXO_COLOR_NO_BLACK ? 1 : 0;
        out.push_back(s);
    }
    return out;
}

// Every golden stream by name. A combination that the composer or the output library refuses has
// no stream; the digest file lists the ones there are.
inline std::map<std::string, Bytes> GoldenStreams(const std::string &modelsDir) {
    testjobs::CompileSampleModels(VEXO_MODEL_SOURCES_DIR, modelsDir);
    const Chart chart(VEXO_CHART_DESCRIPTION);
    std::map<std::string, Bytes> out;
    std::map<std::pair<int, int>, std::pair<int, std::vector<Rgb>>> drawn;  // by resolution
    for (const char *model : {"vexo100", "vexo100c", "vexo900"}) {
        const std::string file = std::string(model) + ".tbl";
        std::vector<testjobs::Settings> jobs;
        for (const testjobs::Settings &s : testjobs::DatabaseSettings(modelsDir + "/" + file))
            jobs.push_back(s);
        for (const testjobs::Settings &s : KitSettings(modelsDir, file)) {
            const auto same = [&](const testjobs::Settings &j) { return SettingsName(j) == SettingsName(s); };
            if (std::none_of(jobs.begin(), jobs.end(), same)) jobs.push_back(s);
        }
        testjobs::Settings roll;
        roll.banner = 1;
        jobs.push_back(roll);
        for (const testjobs::Settings &s : jobs) {
            const testjobs::Composed c = testjobs::Compose(modelsDir, file, s, testjobs::Calls::kOpenedOnce);
            if (c.rc != 0) continue;
            auto &page = drawn[{c.xDpi, c.yDpi}];
            int height = 0;
            if (page.second.empty()) chart.Draw(c.xDpi, c.yDpi, &page.first, &height, &page.second);
            height = static_cast<int>(page.second.size() / static_cast<size_t>(page.first));
            if (page.first > c.width || height > c.height)
                throw std::runtime_error("the chart does not fit " + file);
            ChartLines lines(page.second, page.first);
            const testjobs::Printed printed =
                testjobs::PrintPages(c, s.banner ? 2 : 1, height, std::ref(lines));
            if (printed.rc != 0) continue;
            out[std::string(model) + "/" + (s.banner ? "roll-" : "") + SettingsName(s)] = printed.stream;
        }
    }
    return out;
}

}  // namespace vexo::golden
