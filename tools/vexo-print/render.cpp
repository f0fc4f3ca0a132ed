// Scaling (bilinear, separable, with a two-row cache), separation and Floyd-Steinberg error
// diffusion, fused per line: the scaled line is produced once and every plane is diffused and
// packed in the same walk over its pixels, so a line's data stays in the first-level cache.
#include "render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace vexo::tools {

namespace {

// Ink letters of the output planes per plane mode: C M Y K, or the second set C3 CD D9 (written
// here as 'c' 'm' 'y'), in plane order.
const char *PlaneLetters(int planeMode) {
    switch (planeMode) {
        case 1: return "K";
        case 2: return "CMY";
        case 3:
        case 4: return "cmy";
        case 5: return "CMYK";
        case 6:
        case 7: return "CMYcmy";
        case 8:
        case 9: return "CMYKcmy";
        default: return "";
    }
}

// How RGB becomes ink amounts, by the inks the planes carry.
enum Separation { kSeparateCmyk, kSeparateCmy, kSeparateBlack };

// Values an error-diffused pixel may take before quantisation: the ink amount 0 to 255 plus the
// error carried in, which stays within about one level step on either side.
constexpr int kValueMin = -512;
constexpr int kValueMax = 767;

struct Quantizer {
    std::array<uint8_t, kValueMax - kValueMin + 1> level;  // nearest level of each value
    std::array<int16_t, 16> value;                       // ink amount of each level
};

Quantizer MakeQuantizer(int depth) {
    Quantizer q{};
    const int levels = (1 << depth) - 1;
    for (int l = 0; l <= levels; ++l) q.value[l] = static_cast<int16_t>(l * 255 / levels);
    for (int v = kValueMin; v <= kValueMax; ++v) {
        const int clamped = std::clamp(v, 0, 255);
        q.level[v - kValueMin] = static_cast<uint8_t>((clamped * levels + 127) / 255);
    }
    return q;
}

const Quantizer &QuantizerFor(int depth) {
    static const Quantizer k1 = MakeQuantizer(1), k2 = MakeQuantizer(2), k4 = MakeQuantizer(4);
    return depth == 1 ? k1 : depth == 2 ? k2 : k4;
}

// Diffusion state of one plane over one line.
struct PlaneWork {
    const Quantizer *quantizer;
    int16_t *errors;  // errors[x + 1] is the error carried into pixel x from the line above
    uint8_t *out;     // first byte of the image span
    int ink;          // index into the pixel's ink amounts: 0 C, 1 M, 2 Y, 3 K
    int depth;
    int carry;        // error carried to the right
    int below;        // pending error for the pixel below-left ... and below
    int belowRight;
    unsigned pack;
    int bits;
    uint8_t any;
};

// Ink amounts of one RGB pixel.
template <Separation S>
inline void Separate(const uint8_t *rgb, int *ink) {
    const int c = 255 - rgb[0], m = 255 - rgb[1], y = 255 - rgb[2];
    if constexpr (S == kSeparateCmyk) {
        const int k = std::min(c, std::min(m, y));
        ink[0] = c - k;
        ink[1] = m - k;
        ink[2] = y - k;
        ink[3] = k;
    } else if constexpr (S == kSeparateCmy) {
        ink[0] = c;
        ink[1] = m;
        ink[2] = y;
        ink[3] = 0;
    } else {
        ink[0] = ink[1] = ink[2] = 0;
        ink[3] = 255 - ((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29 + 128) >> 8);
    }
}

// One pixel of one plane: quantise, spread the error (7/16 right, 3/16 below left, 5/16 below,
// 1/16 below right), pack the level.
inline void DiffusePixel(PlaneWork &p, int amount, int x) {
    int v = amount + p.errors[x + 1] + p.carry;
    v = std::clamp(v, kValueMin, kValueMax);
    const int level = p.quantizer->level[v - kValueMin];
    const int e = v - p.quantizer->value[level];
    const int e7 = (e * 7) >> 4, e3 = (e * 3) >> 4, e5 = (e * 5) >> 4;
    p.carry = e7;
    p.errors[x] = static_cast<int16_t>(p.below + e3);  // pixel x - 1 of the next line is complete
    p.below = p.belowRight + e5;
    p.belowRight = e - e7 - e3 - e5;
    p.pack = (p.pack << p.depth) | static_cast<unsigned>(level);
    p.bits += p.depth;
    if (p.bits == 8) {
        *p.out++ = static_cast<uint8_t>(p.pack);
        p.any |= static_cast<uint8_t>(p.pack);
        p.pack = 0;
        p.bits = 0;
    }
}

template <Separation S, int N>
void DiffuseLine(const uint8_t *rgb, int width, PlaneWork *planes, int count) {
    const int n = N > 0 ? N : count;
    int ink[4];
    for (int x = 0; x < width; ++x, rgb += 3) {
        Separate<S>(rgb, ink);
        for (int p = 0; p < n; ++p) DiffusePixel(planes[p], ink[planes[p].ink], x);
    }
}

template <Separation S>
void DiffuseLineFor(const uint8_t *rgb, int width, PlaneWork *planes, int count) {
    switch (count) {
        case 1: DiffuseLine<S, 1>(rgb, width, planes, count); break;
        case 2: DiffuseLine<S, 2>(rgb, width, planes, count); break;
        case 3: DiffuseLine<S, 3>(rgb, width, planes, count); break;
        case 4: DiffuseLine<S, 4>(rgb, width, planes, count); break;
        default: DiffuseLine<S, 0>(rgb, width, planes, count); break;
    }
}

}  // namespace

std::vector<Ink> InksOfPlaneMode(int planeMode, int inputPlanes) {
    const char *letters = PlaneLetters(planeMode);
    const bool firstSet = std::strchr(letters, 'C') != nullptr;
    std::vector<Ink> inks;
    for (int p = 0; p < inputPlanes && letters[p] != '\0'; ++p) {
        switch (letters[p]) {
            case 'C': inks.push_back(Ink::Cyan); break;
            case 'M': inks.push_back(Ink::Magenta); break;
            case 'Y': inks.push_back(Ink::Yellow); break;
            case 'K': inks.push_back(Ink::Black); break;
            // The second set carries colour only where there is no first set.
            case 'c': inks.push_back(firstSet ? Ink::None : Ink::Cyan); break;
            case 'm': inks.push_back(firstSet ? Ink::None : Ink::Magenta); break;
            case 'y': inks.push_back(firstSet ? Ink::None : Ink::Yellow); break;
        }
    }
    return inks;
}

Placement FitImage(int imageWidth, int imageHeight, int pageWidth, int pageHeight) {
    Placement p;
    p.pageWidth = pageWidth;
    p.pageHeight = pageHeight;
    if (imageWidth <= 0 || imageHeight <= 0 || pageWidth < 8 || pageHeight <= 0) return p;
    // Room for the image: the page width less what aligning the left edge may cost.
    const int64_t roomWidth = pageWidth & ~7;
    int64_t width = roomWidth;
    int64_t height = (width * imageHeight + imageWidth / 2) / imageWidth;
    if (height > pageHeight) {
        height = pageHeight;
        width = std::min<int64_t>(roomWidth, (height * imageWidth + imageHeight / 2) / imageHeight);
    }
    p.width = static_cast<int>(std::max<int64_t>(width, 1));
    p.height = static_cast<int>(std::max<int64_t>(height, 1));
    p.x = ((pageWidth - p.width) / 2) & ~7;
    p.y = (pageHeight - p.height) / 2;
    return p;
}

PageRenderer::PageRenderer(const RgbImage &image, const Placement &placement, std::vector<PlaneFormat> planes)
    : image_(image), placement_(placement), planes_(std::move(planes)) {
    if (placement_.x % 8 != 0 || placement_.x < 0 || placement_.y < 0 ||
        placement_.x + placement_.width > placement_.pageWidth ||
        placement_.y + placement_.height > placement_.pageHeight)
        throw std::invalid_argument("image placement lies outside the page");
    bool black = false, colour = false;
    for (const PlaneFormat &f : planes_) {
        if (f.depth != 1 && f.depth != 2 && f.depth != 4) throw std::invalid_argument("plane depth must be 1, 2 or 4");
        black |= f.ink == Ink::Black;
        colour |= f.ink == Ink::Cyan || f.ink == Ink::Magenta || f.ink == Ink::Yellow;
    }
    separation_ = colour ? (black ? kSeparateCmyk : kSeparateCmy) : kSeparateBlack;
    lines_.resize(planes_.size());
    packed_.resize(planes_.size());
    errors_.resize(planes_.size());
    for (size_t p = 0; p < planes_.size(); ++p) {
        packed_[p].assign((static_cast<size_t>(placement_.pageWidth) * planes_[p].depth + 7) / 8, 0);
        errors_[p].assign(static_cast<size_t>(placement_.width) + 2, 0);
    }
    sourceX_.resize(placement_.width);
    weightX_.resize(placement_.width);
    // Pixel centres map onto pixel centres; the weight is in 1/256.
    for (int x = 0; x < placement_.width; ++x) {
        const int64_t pos = ((2 * int64_t{x} + 1) * image_.width * 256) / (2 * int64_t{placement_.width}) - 128;
        const int64_t clamped = std::clamp<int64_t>(pos, 0, (int64_t{image_.width} - 1) * 256);
        sourceX_[x] = static_cast<int32_t>(clamped >> 8);
        weightX_[x] = static_cast<uint16_t>(sourceX_[x] + 1 < image_.width ? clamped & 255 : 0);
    }
    for (auto &row : scaled_) row.resize(static_cast<size_t>(placement_.width) * 3);
    blended_.resize(static_cast<size_t>(placement_.width) * 3);
}

const uint8_t *PageRenderer::ScaledRow(int sourceRow, int keep) {
    if (placement_.width == image_.width) return image_.Row(sourceRow);
    for (int slot = 0; slot < 2; ++slot)
        if (scaledRow_[slot] == sourceRow) return scaled_[slot].data();
    const int slot = scaledRow_[0] == keep ? 1 : 0;
    const uint8_t *src = image_.Row(sourceRow);
    uint8_t *out = scaled_[slot].data();
    for (int x = 0; x < placement_.width; ++x, out += 3) {
        const uint8_t *a = src + sourceX_[x] * 3;
        const int w = weightX_[x];
        if (w == 0) {
            out[0] = a[0];
            out[1] = a[1];
            out[2] = a[2];
        } else {
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((a[c] * (256 - w) + a[c + 3] * w + 128) >> 8);
        }
    }
    scaledRow_[slot] = sourceRow;
    return scaled_[slot].data();
}

const uint8_t *PageRenderer::SourceLine(int y) {
    const int line = y - placement_.y;
    if (placement_.height == image_.height) return ScaledRow(line, -1);
    const int64_t pos =
        ((2 * int64_t{line} + 1) * image_.height * 256) / (2 * int64_t{placement_.height}) - 128;
    const int64_t clamped = std::clamp<int64_t>(pos, 0, (int64_t{image_.height} - 1) * 256);
    const int row = static_cast<int>(clamped >> 8);
    const int w = row + 1 < image_.height ? static_cast<int>(clamped & 255) : 0;
    const uint8_t *top = ScaledRow(row, -1);
    if (w == 0) return top;
    const uint8_t *bottom = ScaledRow(row + 1, row);
    for (int i = 0, n = placement_.width * 3; i < n; ++i)
        blended_[i] = static_cast<uint8_t>((top[i] * (256 - w) + bottom[i] * w + 128) >> 8);
    return blended_.data();
}

const std::vector<PlaneLine> &PageRenderer::Render(int y) {
    const bool inside = y >= placement_.y && y < placement_.y + placement_.height;
    PlaneWork work[8];
    int count = 0;
    for (size_t p = 0; p < planes_.size(); ++p) {
        PlaneLine &line = lines_[p];
        line.data = packed_[p].data();
        line.start = placement_.x;
        line.end = placement_.x + placement_.width;
        line.dots = false;
        if (!inside || planes_[p].ink == Ink::None) continue;
        PlaneWork &w = work[count++];
        w = PlaneWork{};
        w.quantizer = &QuantizerFor(planes_[p].depth);
        w.errors = errors_[p].data();
        w.out = packed_[p].data() + placement_.x * planes_[p].depth / 8;
        w.ink = static_cast<int>(planes_[p].ink);
        w.depth = planes_[p].depth;
    }
    if (count == 0) return lines_;
    const uint8_t *rgb = SourceLine(y);
    switch (separation_) {
        case kSeparateCmyk: DiffuseLineFor<kSeparateCmyk>(rgb, placement_.width, work, count); break;
        case kSeparateCmy: DiffuseLineFor<kSeparateCmy>(rgb, placement_.width, work, count); break;
        default: DiffuseLineFor<kSeparateBlack>(rgb, placement_.width, work, count); break;
    }
    int k = 0;
    for (size_t p = 0; p < planes_.size(); ++p) {
        if (planes_[p].ink == Ink::None) continue;
        PlaneWork &w = work[k++];
        // The last byte of the span: its pixels beyond the image stay 0.
        if (w.bits != 0) {
            const uint8_t last = static_cast<uint8_t>(w.pack << (8 - w.bits));
            *w.out = last;
            w.any |= last;
        }
        // The last pixel's pending errors for the line below.
        w.errors[placement_.width] = static_cast<int16_t>(w.below);
        w.errors[placement_.width + 1] = 0;
        lines_[p].dots = w.any != 0;
    }
    return lines_;
}

}  // namespace vexo::tools
