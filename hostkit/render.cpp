// Scaling (bilinear, separable, with a two-row cache), separation and Floyd-Steinberg error
// diffusion, line by line: each line is scaled once, separated into interleaved ink amounts, and
// all its planes are diffused and packed together in one walk, so its data stays in the cache.
#include "render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexo::tools {

namespace {

// How RGB becomes ink amounts, by the inks the planes carry.
enum Separation { kSeparateCmyk, kSeparateCmy, kSeparateBlack };

// Ink amounts (0 to 255) of one RGB pixel, indexed by Ink.
template <Separation S>
inline void Separate(const uint8_t *rgb, int *ink) {
    if constexpr (S == kSeparateCmyk) {
        // Full grey replacement: the black share is what the three colours have in common.
        const int top = std::max<int>(rgb[0], std::max(rgb[1], rgb[2]));
        ink[0] = top - rgb[0];
        ink[1] = top - rgb[1];
        ink[2] = top - rgb[2];
        ink[3] = 255 - top;
    } else if constexpr (S == kSeparateCmy) {
        ink[0] = 255 - rgb[0];
        ink[1] = 255 - rgb[1];
        ink[2] = 255 - rgb[2];
        ink[3] = 0;
    } else {
        ink[0] = ink[1] = ink[2] = 0;
        ink[3] = 255 - ((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29 + 128) >> 8);
    }
}

constexpr int kInOrder[4] = {0, 1, 2, 3};
constexpr int kBlackOnly[1] = {3};

// Writes the ink amounts of a line, kLanes per pixel: lane j holds the ink of the j-th diffused plane.
template <Separation S>
void SeparateLine(const uint8_t *rgb, int width, const int *inkOf, int lanes, int16_t *inks) {
    int ink[4];
    // The usual layouts (C M Y K, C M Y, K alone) with constant lane indices, so the stores merge.
    // (The count is compared first: the layouts are no longer than their lanes.)
    const int usual = S == kSeparateCmyk ? 4 : S == kSeparateCmy ? 3 : 1;
    if (lanes == usual && std::equal(inkOf, inkOf + lanes, S == kSeparateBlack ? kBlackOnly : kInOrder)) {
        for (int x = 0; x < width; ++x, rgb += 3, inks += kLanes) {
            Separate<S>(rgb, ink);
            if constexpr (S == kSeparateBlack) {
                inks[0] = static_cast<int16_t>(ink[3]);
            } else {
                for (int j = 0; j < (S == kSeparateCmyk ? 4 : 3); ++j) inks[j] = static_cast<int16_t>(ink[j]);
            }
        }
        return;
    }
    for (int x = 0; x < width; ++x, rgb += 3, inks += kLanes) {
        Separate<S>(rgb, ink);
        for (int j = 0; j < lanes; ++j) inks[j] = static_cast<int16_t>(ink[inkOf[j]]);
    }
}

// The diffusion of one line into up to kLanes planes. Inks and errors are interleaved by pixel,
// kLanes values each; errors[(x + 1) * kLanes + j] is the error carried into pixel x of lane j from
// the line above, and is replaced by the error this line leaves for the line below.
// Floyd-Steinberg weights: 7/16 right, 3/16 below left, 5/16 below, 1/16 below right, each share
// rounded down and the remainder given to the last so that no error is lost.
struct LineJob {
    const int16_t *inks;
    int16_t *errors;
    int width;
    int lanes;
    int depth[kLanes];
    uint8_t *out[kLanes];  // first byte of each plane's image span
    bool dots[kLanes];     // out: the plane got a pixel above 0
};

// The nearest level of a value, the value clamped to 0..255 first.
inline int LevelOf(int v, int depth) {
    const int levels = (1 << depth) - 1;
    return (std::clamp(v, 0, 255) * levels + 127) / 255;
}

// Pixels are packed in groups of 8, which fill whole bytes at every depth; `pixels` pixels of
// depth d fill (pixels * d + 7) / 8 bytes, the first pixel in the most significant bits.
inline uint8_t *StoreGroup(uint8_t *out, uint32_t pack, int pixels, int depth) {
    const int bits = pixels * depth;
    const uint32_t word = pack << (8 * depth - bits);
    for (int b = 0; b < (bits + 7) / 8; ++b) *out++ = static_cast<uint8_t>(word >> (8 * (depth - 1 - b)));
    return out;
}

void DiffuseScalar(LineJob &job) {
    for (int j = 0; j < job.lanes; ++j) {
        const int depth = job.depth[j], step = 255 / ((1 << depth) - 1);
        int carry = 0, below = 0, belowRight = 0;
        uint32_t pack = 0, any = 0;
        uint8_t *out = job.out[j];
        int16_t *errors = job.errors + j;
        const int16_t *inks = job.inks + j;
        for (int x = 0; x < job.width; ++x) {
            const int v = inks[x * kLanes] + errors[(x + 1) * kLanes] + carry;
            const int level = LevelOf(v, depth);
            const int e = v - level * step;
            const int e7 = (e * 7) >> 4, e3 = (e * 3) >> 4, e5 = (e * 5) >> 4;
            carry = e7;
            errors[x * kLanes] =
                static_cast<int16_t>(below + e3);  // pixel x - 1 of the next line is complete
            below = belowRight + e5;
            belowRight = e - e7 - e3 - e5;
            pack = (pack << depth) | static_cast<uint32_t>(level);
            if ((x & 7) == 7 || x + 1 == job.width) {
                uint8_t *start = out;
                out = StoreGroup(out, pack, (x & 7) + 1, depth);
                for (; start < out; ++start) any |= *start;
                pack = 0;
            }
        }
        errors[job.width * kLanes] = static_cast<int16_t>(below);
        errors[(job.width + 1) * kLanes] = 0;
        job.dots[j] = any != 0;
    }
}

#if defined(__SSE2__)
// All planes at once, one 16-bit lane each: the per-pixel dependency chain (add the carried error,
// compare with the level thresholds, subtract the level's amount, take 7/16) is as long for eight
// planes as for one. Planes of 1 and 2 bits only: their levels are found by comparisons, and the
// packed levels of 8 pixels fit a lane. Gives exactly the pixels of DiffuseScalar.
void DiffuseVector(LineJob &job) {
    alignas(16) int16_t t1[kLanes], t2[kLanes], t3[kLanes], step[kLanes], factor[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        const bool twoBits = j < job.lanes && job.depth[j] == 2;
        t1[j] = twoBits ? 42 : 127;  // values above these thresholds round up a level
        t2[j] = twoBits ? 127 : INT16_MAX;
        t3[j] = twoBits ? 212 : INT16_MAX;
        step[j] = twoBits ? 85 : 255;
        factor[j] = twoBits ? 4 : 2;  // shifts the packed levels by the depth
    }
    auto load = [](const int16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); };
    const __m128i vt1 = load(t1), vt2 = load(t2), vt3 = load(t3), vstep = load(step), vfactor = load(factor);
    const __m128i zero = _mm_setzero_si128();
    __m128i carry = zero, below = zero, belowRight = zero, any = zero;
    const __m128i *inks = reinterpret_cast<const __m128i *>(job.inks);
    __m128i *errors = reinterpret_cast<__m128i *>(job.errors);
    uint8_t *out[kLanes];
    for (int j = 0; j < job.lanes; ++j) out[j] = job.out[j];
    for (int x = 0; x < job.width; x += 8) {
        const int pixels = std::min(8, job.width - x);
        __m128i pack = zero;
        for (int i = x; i < x + pixels; ++i) {
            const __m128i v =
                _mm_add_epi16(_mm_add_epi16(_mm_load_si128(inks + i), _mm_load_si128(errors + i + 1)), carry);
            const __m128i m1 = _mm_cmpgt_epi16(v, vt1), m2 = _mm_cmpgt_epi16(v, vt2),
                          m3 = _mm_cmpgt_epi16(v, vt3);
            const __m128i amount = _mm_add_epi16(
                _mm_add_epi16(_mm_and_si128(m1, vstep), _mm_and_si128(m2, vstep)), _mm_and_si128(m3, vstep));
            const __m128i level = _mm_sub_epi16(zero, _mm_add_epi16(_mm_add_epi16(m1, m2), m3));
            const __m128i e = _mm_sub_epi16(v, amount);
            const __m128i e7 = _mm_srai_epi16(_mm_sub_epi16(_mm_slli_epi16(e, 3), e), 4);
            const __m128i e3 = _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(e, 1), e), 4);
            const __m128i e5 = _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(e, 2), e), 4);
            carry = e7;
            _mm_store_si128(errors + i, _mm_add_epi16(below, e3));
            below = _mm_add_epi16(belowRight, e5);
            belowRight = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(e, e7), e3), e5);
            pack = _mm_add_epi16(_mm_mullo_epi16(pack, vfactor), level);
        }
        any = _mm_or_si128(any, pack);
        alignas(16) uint16_t packed[kLanes];
        _mm_store_si128(reinterpret_cast<__m128i *>(packed), pack);
        for (int j = 0; j < job.lanes; ++j) out[j] = StoreGroup(out[j], packed[j], pixels, job.depth[j]);
    }
    _mm_store_si128(errors + job.width, below);
    _mm_store_si128(errors + job.width + 1, zero);
    alignas(16) uint16_t anyLanes[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i *>(anyLanes), any);
    for (int j = 0; j < job.lanes; ++j) job.dots[j] = anyLanes[j] != 0;
}
#endif

}  // namespace

const char *PlaneLetters(int planeMode) {
    switch (planeMode) {
        case 1:
            return "K";
        case 2:
            return "CMY";
        case 3:
        case 4:
            return "cmy";
        case 5:
            return "CMYK";
        case 6:
        case 7:
            return "CMYcmy";
        case 8:
        case 9:
            return "CMYKcmy";
        default:
            return "";
    }
}

std::vector<Ink> InksOfPlaneMode(int planeMode, int inputPlanes) {
    const char *letters = PlaneLetters(planeMode);
    const bool firstSet = std::strchr(letters, 'C') != nullptr;
    std::vector<Ink> inks;
    for (int p = 0; p < inputPlanes && letters[p] != '\0'; ++p) {
        switch (letters[p]) {
            case 'C':
                inks.push_back(Ink::Cyan);
                break;
            case 'M':
                inks.push_back(Ink::Magenta);
                break;
            case 'Y':
                inks.push_back(Ink::Yellow);
                break;
            case 'K':
                inks.push_back(Ink::Black);
                break;
            // The second set carries colour only where there is no first set.
            case 'c':
                inks.push_back(firstSet ? Ink::None : Ink::Cyan);
                break;
            case 'm':
                inks.push_back(firstSet ? Ink::None : Ink::Magenta);
                break;
            case 'y':
                inks.push_back(firstSet ? Ink::None : Ink::Yellow);
                break;
        }
    }
    return inks;
}

Placement FitImage(int imageWidth, int imageHeight, int pageWidth, int pageHeight, int xResolution,
                   int yResolution) {
    Placement p;
    p.pageWidth = pageWidth;
    p.pageHeight = pageHeight;
    if (imageWidth <= 0 || imageHeight <= 0 || pageWidth <= 0 || pageHeight <= 0 || xResolution <= 0 ||
        yResolution <= 0)
        return p;
    // Image pixels are square: in dots, its height is width * imageHeight / imageWidth scaled by
    // the ratio of the resolutions.
    const int64_t across = int64_t{imageWidth} * xResolution, down = int64_t{imageHeight} * yResolution;
    int64_t width = pageWidth;
    int64_t height = (width * down + across / 2) / across;
    if (height > pageHeight) {
        height = pageHeight;
        width = std::min<int64_t>(pageWidth, (height * across + down / 2) / down);
    }
    p.width = static_cast<int>(std::max<int64_t>(width, 1));
    p.height = static_cast<int>(std::max<int64_t>(height, 1));
    // Rounding the left edge down to a byte keeps the image inside the page.
    p.x = ((pageWidth - p.width) / 2) & ~7;
    p.y = (pageHeight - p.height) / 2;
    return p;
}

PageRenderer::PageRenderer(const RgbImage &image, const Placement &placement, std::vector<PlaneFormat> planes,
                           bool scalarKernel)
    : image_(image), placement_(placement), planes_(std::move(planes)), scalarKernel_(scalarKernel) {
    if (planes_.size() > kMaxPlanes) throw std::invalid_argument("too many planes");
    if (placement_.x % 8 != 0 || placement_.x < 0 || placement_.y < 0 ||
        placement_.x + placement_.width > placement_.pageWidth ||
        placement_.y + placement_.height > placement_.pageHeight)
        throw std::invalid_argument("image placement lies outside the page");
    bool black = false, colour = false;
    for (const PlaneFormat &f : planes_) {
        if (f.depth != 1 && f.depth != 2 && f.depth != 4)
            throw std::invalid_argument("plane depth must be 1, 2 or 4");
        black |= f.ink == Ink::Black;
        colour |= f.ink == Ink::Cyan || f.ink == Ink::Magenta || f.ink == Ink::Yellow;
    }
    separation_ = colour ? (black ? kSeparateCmyk : kSeparateCmy) : kSeparateBlack;
    lines_.resize(planes_.size());
    packed_.resize(planes_.size());
    for (size_t p = 0; p < planes_.size(); ++p)
        packed_[p].assign((static_cast<size_t>(placement_.pageWidth) * planes_[p].depth + 7) / 8, 0);
    inks_.assign(static_cast<size_t>(placement_.width) * kLanes, 0);
    errors_.assign((static_cast<size_t>(placement_.width) + 2) * kLanes, 0);
    sourceX_.resize(placement_.width);
    weightX_.resize(placement_.width);
    // Pixel centres map onto pixel centres; the weight is in 1/256.
    for (int x = 0; x < placement_.width; ++x) {
        const int64_t pos =
            ((2 * int64_t{x} + 1) * image_.width * 256) / (2 * int64_t{placement_.width}) - 128;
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
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((a[c] * (256 - w) + a[c + 3] * w + 128) >> 8);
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
    LineJob job{};
    int planeOfLane[kLanes], inkOf[kLanes];
    bool vector = !scalarKernel_;
    for (size_t p = 0; p < planes_.size(); ++p) {
        PlaneLine &line = lines_[p];
        line.data = packed_[p].data();
        line.start = placement_.x;
        line.end = placement_.x + placement_.width;
        line.dots = false;
        if (!inside || planes_[p].ink == Ink::None) continue;
        const int j = job.lanes++;
        planeOfLane[j] = static_cast<int>(p);
        inkOf[j] = static_cast<int>(planes_[p].ink);
        job.depth[j] = planes_[p].depth;
        job.out[j] = packed_[p].data() + placement_.x * planes_[p].depth / 8;
        vector &= planes_[p].depth <= 2;
    }
    if (job.lanes == 0) return lines_;
    const uint8_t *rgb = SourceLine(y);
    switch (separation_) {
        case kSeparateCmyk:
            SeparateLine<kSeparateCmyk>(rgb, placement_.width, inkOf, job.lanes, inks_.data());
            break;
        case kSeparateCmy:
            SeparateLine<kSeparateCmy>(rgb, placement_.width, inkOf, job.lanes, inks_.data());
            break;
        default:
            SeparateLine<kSeparateBlack>(rgb, placement_.width, inkOf, job.lanes, inks_.data());
            break;
    }
    job.inks = inks_.data();
    job.errors = errors_.data();
    job.width = placement_.width;
#if defined(__SSE2__)
    if (vector) {
        DiffuseVector(job);
    } else {
        DiffuseScalar(job);
    }
#else
    (void)vector;
    DiffuseScalar(job);
#endif
    for (int j = 0; j < job.lanes; ++j) lines_[planeOfLane[j]].dots = job.dots[j];
    return lines_;
}

}  // namespace vexo::tools
