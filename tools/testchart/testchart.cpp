// Chart drawing: every element is made of axis-aligned rectangles, filled with exact pixel
// coverage so that strokes thinner than a pixel still leave their share of ink.
#include "testchart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vexo::tools {

namespace {

using nlohmann::json;

// Draws a JSON chart description into an RGB picture. RenderChart checks the resolution, parses
// the text, makes a white Canvas of the page's size and passes each element, in list order, to the
// code for its type, so later elements paint over earlier ones. The drawing functions read their
// fields through small checking helpers, work in millimetres and end in Canvas::Fill, which
// converts to pixels and clips. Bad builds the error that names the field at fault; any exception
// abandons the whole picture.
struct Colour {
    double r = 255, g = 255, b = 255;
};

// A typical message is "chart description: elements[2].width: expected a number above 0".
[[noreturn]] void Bad(const std::string &path, const std::string &expected) {
    throw std::runtime_error("chart description: " + path + ": expected " + expected);
}

class Canvas {
  public:
    // An inch is 25.4 mm, so 210 mm at 150 dpi is 1240.16 and rounds to 1240 pixels. The lower
    // bound of 1 keeps a tiny page from having no pixels.
    Canvas(double widthMm, double heightMm, double dpi) : scale_(dpi / 25.4) {
        image_.width = std::max(1, static_cast<int>(std::lround(widthMm * scale_)));
        image_.height = std::max(1, static_cast<int>(std::lround(heightMm * scale_)));
        // Checked before the buffer is allocated. The product is taken in 64 bits because 65536 x
        // 65536 does not fit an int.
        if (image_.width > kMaxImageSide || image_.height > kMaxImageSide ||
            int64_t{image_.width} * image_.height > kMaxImagePixels)
            throw std::runtime_error("chart description: the chart is too large at this resolution");
        image_.rgb.assign(static_cast<size_t>(image_.width) * image_.height * 3, 255);
    }

    // Fills a rectangle given in millimetres, blending edge pixels by their covered area.
    void Fill(double x0mm, double y0mm, double x1mm, double y1mm, const Colour &c) {
        // Clipping to the picture here keeps the loops inside the buffer, so elements may reach
        // past the page.
        const double x0 = std::max(0.0, x0mm * scale_), x1 = std::min<double>(image_.width, x1mm * scale_);
        const double y0 = std::max(0.0, y0mm * scale_), y1 = std::min<double>(image_.height, y1mm * scale_);
        // Also drops rectangles that lie wholly outside, whose clipped edges cross.
        if (x1 <= x0 || y1 <= y0) return;
        for (int y = static_cast<int>(y0); y < y1; ++y) {
            const double cy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
            uint8_t *row = image_.Row(y);
            for (int x = static_cast<int>(x0); x < x1; ++x) {
                // The share is covered height times covered width. A span from x = 2.25 to 4.5
                // covers 0.75 of pixel 2, all of pixel 3 and 0.5 of pixel 4.
                const double a = cy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
                uint8_t *p = row + x * 3;
                p[0] = Blend(p[0], c.r, a);
                p[1] = Blend(p[1], c.g, a);
                p[2] = Blend(p[2], c.b, a);
            }
        }
    }

    double PixelMm() const { return 1.0 / scale_; }
    // Moves the pixels out, so nothing may be drawn on the canvas afterwards.
    RgbImage Take() { return std::move(image_); }

  private:
    static uint8_t Blend(uint8_t under, double over, double alpha) {
        // With alpha from 0 to 1 the result stays between the two colours. Black at 0.25 over
        // white gives 191.25, stored as 191.
        return static_cast<uint8_t>(std::lround(under * (1 - alpha) + over * alpha));
    }

    double scale_;
    RgbImage image_;
};

// A NAN fallback marks the field as required. An optional field that is present must still be a
// number.
double Number(const json &e, const std::string &path, const char *key, double fallback = NAN) {
    if (!e.contains(key)) {
        if (std::isnan(fallback)) Bad(path + "." + key, "a number");
        return fallback;
    }
    if (!e[key].is_number()) Bad(path + "." + key, "a number");
    return e[key].get<double>();
}

// Zero has to be refused because DrawLines and DrawText advance by such values, and a step of zero
// would never end their loops.
double Positive(const json &e, const std::string &path, const char *key) {
    const double v = Number(e, path, key);
    if (!(v > 0)) Bad(path + "." + key, "a number above 0");
    return v;
}

Colour ParseColour(const json &v, const std::string &path) {
    if (!v.is_string()) Bad(path, "a colour #rrggbb");
    const std::string s = v.get<std::string>();
    // The digits are checked first because stoul alone would accept spaces, a sign or a 0x prefix,
    // and would stop quietly at a bad character.
    if (s.size() != 7 || s[0] != '#' || s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        Bad(path, "a colour #rrggbb");
    const unsigned long rgb = std::stoul(s.substr(1), nullptr, 16);
    // #ff8000 gives 255, 128 and 0.
    return Colour{static_cast<double>((rgb >> 16) & 255), static_cast<double>((rgb >> 8) & 255),
                  static_cast<double>(rgb & 255)};
}

Colour ColourOf(const json &e, const std::string &path) {
    if (!e.contains("colour")) Bad(path + ".colour", "a colour #rrggbb");
    return ParseColour(e["colour"], path + ".colour");
}

struct Box {
    double x, y, w, h;
};

Box BoxOf(const json &e, const std::string &path) {
    // Braced initialisers are evaluated in order, so with several bad fields the first one
    // reported is x, then y, width and height.
    return Box{Number(e, path, "x"), Number(e, path, "y"), Positive(e, path, "width"),
               Positive(e, path, "height")};
}

void DrawPatches(Canvas &canvas, const json &e, const std::string &path) {
    const Box b = BoxOf(e, path);
    const double columns = Positive(e, path, "columns");
    if (!e.contains("colours") || !e["colours"].is_array() || e["colours"].empty())
        Bad(path + ".colours", "a list of colours");
    const auto &colours = e["colours"];
    const int cols = static_cast<int>(columns);
    // Rounds up: 10 colours in 4 columns need (10 + 3) / 4 = 3 rows. The two cells left over in
    // the last row keep what was drawn before.
    const int rows = static_cast<int>((colours.size() + cols - 1) / cols);
    const double pw = b.w / cols, ph = b.h / rows;
    for (size_t i = 0; i < colours.size(); ++i) {
        const Colour c = ParseColour(colours[i], path + ".colours[" + std::to_string(i) + "]");
        // Cells fill row by row: in 4 columns, colour 6 lands in column 2 of row 1, counting from
        // 0.
        const double x = b.x + (i % cols) * pw, y = b.y + (i / cols) * ph;
        canvas.Fill(x, y, x + pw, y + ph, c);
    }
}

void DrawGradient(Canvas &canvas, const json &e, const std::string &path) {
    const Box b = BoxOf(e, path);
    if (!e.contains("stops") || !e["stops"].is_array() || e["stops"].size() < 2)
        Bad(path + ".stops", "a list of at least two colours");
    std::vector<Colour> stops;
    for (size_t i = 0; i < e["stops"].size(); ++i)
        stops.push_back(ParseColour(e["stops"][i], path + ".stops[" + std::to_string(i) + "]"));
    const std::string direction = e.value("direction", "horizontal");
    if (direction != "horizontal" && direction != "vertical")
        Bad(path + ".direction", "horizontal or vertical");
    const bool horizontal = direction == "horizontal";
    const double length = horizontal ? b.w : b.h;
    // One strip per device pixel along the gradient.
    const double step = canvas.PixelMm();
    for (double t0 = 0; t0 < length; t0 += step) {
        // The last strip is cut short so that the gradient ends exactly at the box edge.
        const double t1 = std::min(length, t0 + step);
        // The stops are evenly spaced, and the strip takes the colour at its middle. With 3 stops,
        // a middle at 0.75 of the length gives f = 1.5, halfway between the second and third.
        const double f = ((t0 + t1) / 2 / length) * (stops.size() - 1);
        // Capped so that stops[i + 1] exists even if f reaches the last stop; the check for two
        // stops keeps the subtraction from wrapping.
        const size_t i = std::min(stops.size() - 2, static_cast<size_t>(f));
        const double u = f - i;
        const Colour c{stops[i].r + (stops[i + 1].r - stops[i].r) * u,
                       stops[i].g + (stops[i + 1].g - stops[i].g) * u,
                       stops[i].b + (stops[i + 1].b - stops[i].b) * u};
        if (horizontal) {
            canvas.Fill(b.x + t0, b.y, b.x + t1, b.y + b.h, c);
        } else {
            canvas.Fill(b.x, b.y + t0, b.x + b.w, b.y + t1, c);
        }
    }
}

void DrawLines(Canvas &canvas, const json &e, const std::string &path) {
    const Box b = BoxOf(e, path);
    const double spacing = Positive(e, path, "spacing"), stroke = Positive(e, path, "stroke");
    const Colour c = ColourOf(e, path);
    const std::string direction = e.value("direction", "vertical");
    if (direction != "horizontal" && direction != "vertical")
        Bad(path + ".direction", "horizontal or vertical");
    if (direction == "vertical") {
        // Spacing runs from the start of one line to the start of the next, and a line is drawn
        // only if its whole stroke fits. Width 10, spacing 4 and stroke 1 give lines at 0, 4 and
        // 8.
        for (double x = b.x; x + stroke <= b.x + b.w; x += spacing)
            canvas.Fill(x, b.y, x + stroke, b.y + b.h, c);
    } else {
        for (double y = b.y; y + stroke <= b.y + b.h; y += spacing)
            canvas.Fill(b.x, y, b.x + b.w, y + stroke, c);
    }
}

// Lines of "words" made of glyph-like strokes: stems of x-height, some ascenders and descenders,
// and bars, so the block has the fine detail and the irregular spans of real type.
void DrawText(Canvas &canvas, const json &e, const std::string &path) {
    const Box b = BoxOf(e, path);
    const double lineHeight = Positive(e, path, "line_height"), stroke = Positive(e, path, "stroke");
    const Colour c = ColourOf(e, path);
    // All variation comes from this state, so the same seed and measures draw the same text each
    // time. Adding, removing or reordering calls to next changes everything drawn after them.
    uint32_t state = static_cast<uint32_t>(Number(e, path, "seed", 1)) * 2654435761u + 1;
    auto next = [&](uint32_t n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    };
    const double xHeight = lineHeight * 0.45, glyph = lineHeight * 0.42;
    // The first baseline lies 0.75 of a line below the top, which leaves room for ascenders of
    // 0.7.
    for (double base = b.y + lineHeight * 0.75; base <= b.y + b.h; base += lineHeight) {
        double x = b.x;
        while (x < b.x + b.w) {
            const uint32_t letters = 2 + next(8);
            // A word of 2 to 9 letters that does not fit ends the line and is dropped, not
            // wrapped. At a line height of 10 a letter takes 4.2 mm, so five need 21 mm.
            if (x + letters * glyph > b.x + b.w) break;
            for (uint32_t l = 0; l < letters; ++l, x += glyph) {
                const double top = base - xHeight;
                // Shape 0 has two stems, the first tall; 1 has two, the first reaching below the
                // base. Shapes 2 and 4 join two stems with a top bar, 3 adds a bottom bar, and 5
                // is one stem with a top bar.
                const uint32_t shape = next(6);
                const double stemTop = shape == 0 ? base - lineHeight * 0.7 : top;
                const double stemBottom = shape == 1 ? base + lineHeight * 0.2 : base;
                canvas.Fill(x, stemTop, x + stroke, stemBottom, c);
                if (shape != 5) canvas.Fill(x + glyph * 0.55, top, x + glyph * 0.55 + stroke, base, c);
                if (shape >= 2) canvas.Fill(x, top, x + glyph * 0.55 + stroke, top + stroke, c);
                if (shape == 3) canvas.Fill(x, base - stroke, x + glyph * 0.55 + stroke, base, c);
            }
            x += glyph;  // word space
        }
    }
}

void DrawFrame(Canvas &canvas, const json &e, const std::string &path) {
    const Box b = BoxOf(e, path);
    const double s = Positive(e, path, "stroke");
    const Colour c = ColourOf(e, path);
    // The four bars lie inside the box, so the frame never grows beyond its stated size, and they
    // overlap at the corners.
    canvas.Fill(b.x, b.y, b.x + b.w, b.y + s, c);
    canvas.Fill(b.x, b.y + b.h - s, b.x + b.w, b.y + b.h, c);
    canvas.Fill(b.x, b.y, b.x + s, b.y + b.h, c);
    canvas.Fill(b.x + b.w - s, b.y, b.x + b.w, b.y + b.h, c);
}

}  // namespace

RgbImage RenderChart(const std::string &descriptionJson, double dpi) {
    // Phrased as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(dpi >= 1 && dpi <= 2880)) throw std::runtime_error("chart resolution must be 1 to 2880 dpi");
    json d;
    try {
        d = json::parse(descriptionJson);
    } catch (const json::parse_error &e) {
        throw std::runtime_error(std::string("chart description: not valid JSON: ") + e.what());
    }
    if (!d.is_object()) Bad("(top)", "an object");
    Canvas canvas(Positive(d, "(top)", "width"), Positive(d, "(top)", "height"), dpi);
    if (!d.contains("elements") || !d["elements"].is_array()) Bad("elements", "a list of elements");
    for (size_t i = 0; i < d["elements"].size(); ++i) {
        const json &e = d["elements"][i];
        const std::string path = "elements[" + std::to_string(i) + "]";
        if (!e.is_object() || !e.contains("type") || !e["type"].is_string())
            Bad(path + ".type", "an element type");
        const std::string type = e["type"].get<std::string>();
        if (type == "patches") {
            DrawPatches(canvas, e, path);
        } else if (type == "gradient") {
            DrawGradient(canvas, e, path);
        } else if (type == "lines") {
            DrawLines(canvas, e, path);
        } else if (type == "text") {
            DrawText(canvas, e, path);
        } else if (type == "frame") {
            DrawFrame(canvas, e, path);
        } else if (type == "empty") {
            const Box b = BoxOf(e, path);
            // A default Colour is white, so this element wipes what earlier ones drew in its box.
            canvas.Fill(b.x, b.y, b.x + b.w, b.y + b.h, Colour{});
        } else {
            // An unknown type stops the drawing, so a misspelt one cannot silently leave a gap in
            // the chart.
            Bad(path + ".type", "patches, gradient, lines, text, frame or empty");
        }
    }
    return canvas.Take();
}

}  // namespace vexo::tools
