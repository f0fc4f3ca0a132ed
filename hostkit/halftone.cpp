// Separation and Floyd-Steinberg error diffusion. Each plane's diffusion is one serial chain from
// pixel to pixel and line to line, but the planes are independent once a line is separated: a
// batch of lines is separated on the host's thread while the pool diffuses the batch before it,
// each worker its own planes, in the same order whatever the number of threads.
#include "halftone.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vexo::host {

namespace {

// Values of a pixel (amount plus carried error) that the level tables cover; outside they clamp,
// as the nearest level of any value is that of the value clamped to 0..255.
constexpr int kBias = 512;
constexpr int kTableSize = 3 * kBias;

template <Separation S>
void SeparateRgb(const uint8_t *rgb, int count, uint8_t *const inks[4]) {
    uint8_t *c = inks[0], *m = inks[1], *y = inks[2], *k = inks[3];
    for (int x = 0; x < count; ++x, rgb += 3) {
        const int r = rgb[0], g = rgb[1], b = rgb[2];
        if constexpr (S == Separation::Cmyk) {
            const int top = std::max(r, std::max(g, b));
            c[x] = static_cast<uint8_t>(top - r);
            m[x] = static_cast<uint8_t>(top - g);
            y[x] = static_cast<uint8_t>(top - b);
            k[x] = static_cast<uint8_t>(255 - top);
        } else if constexpr (S == Separation::Cmy) {
            c[x] = static_cast<uint8_t>(255 - r);
            m[x] = static_cast<uint8_t>(255 - g);
            y[x] = static_cast<uint8_t>(255 - b);
        } else {
            k[x] = static_cast<uint8_t>(255 - Luminance(r, g, b));
        }
    }
}

void SeparateGray(const uint8_t *gray, int count, Separation separation, uint8_t *const inks[4]) {
    for (int x = 0; x < count; ++x) {
        const uint8_t ink = static_cast<uint8_t>(255 - gray[x]);
        if (separation == Separation::Cmy) {
            inks[0][x] = inks[1][x] = inks[2][x] = ink;
        } else {
            if (separation == Separation::Cmyk) inks[0][x] = inks[1][x] = inks[2][x] = 0;
            inks[3][x] = ink;
        }
    }
}

// Without a black plane or without colour planes, CMYK goes through RGB (RgbOfCmyk).
void SeparateCmykThroughRgb(const uint8_t *cmyk, int count, Separation separation, uint8_t *const inks[4]) {
    uint8_t rgb[3 * 256];
    for (int done = 0; done < count;) {
        const int n = std::min(256, count - done);
        for (int i = 0; i < n; ++i) {
            const uint8_t *p = cmyk + 4 * (done + i);
            for (int ch = 0; ch < 3; ++ch) rgb[3 * i + ch] = RgbOfCmyk(p[ch], p[3]);
        }
        uint8_t *const at[4] = {inks[0] + done, inks[1] + done, inks[2] + done, inks[3] + done};
        if (separation == Separation::Cmy)
            SeparateRgb<Separation::Cmy>(rgb, n, at);
        else
            SeparateRgb<Separation::Black>(rgb, n, at);
        done += n;
    }
}

// The level of a value (amount plus carried error) and the amount it prints. One and two bits are
// comparisons against the levels' midpoints, off the table so that the serial chain from pixel to
// pixel stays short; four bits use the table.
template <int Depth>
inline int Quantize(int v, const uint8_t *levelOf, const int16_t *amountOf, int *amount) {
    if constexpr (Depth == 1) {
        const int level = v > 127;
        *amount = -level & 255;
        return level;
    } else if constexpr (Depth == 2) {
        const int level = (v > 42) + (v > 127) + (v > 212);
        *amount = level * 85;
        return level;
    } else {
        const int i = std::min(std::max(v + kBias, 0), kTableSize - 1);
        *amount = amountOf[i];
        return levelOf[i];
    }
}

// One line's diffusion in progress: its carry to the right, what it leaves below, its packing.
struct LineState {
    const uint8_t *inks;
    uint8_t *out;  // the next byte of the line's packed row
    int carry = 0, below = 0, belowRight = 0;
    uint32_t pack = 0, any = 0;
};

// Pixel x of a line: errors[x + 1] is the error carried into it from the line above, and errors[x]
// becomes what pixel x - 1 of the next line gets (complete once pixel x is done).
template <int Depth>
inline void Step(LineState &s, int16_t *errors, int x, const uint8_t *levelOf, const int16_t *amountOf) {
    const int v = s.inks[x] + errors[x + 1] + s.carry;
    int amount;
    const int level = Quantize<Depth>(v, levelOf, amountOf, &amount);
    const int e = v - amount;
    const int e7 = (e * 7) >> 4, e3 = (e * 3) >> 4, e5 = (e * 5) >> 4;
    s.carry = e7;
    errors[x] = static_cast<int16_t>(s.below + e3);
    s.below = s.belowRight + e5;
    s.belowRight = e - e7 - e3 - e5;
    s.pack = (s.pack << Depth) | static_cast<uint32_t>(level);
    if ((x & 7) == 7) {
        for (int b = Depth - 1; b >= 0; --b) *s.out++ = static_cast<uint8_t>(s.pack >> (8 * b));
        s.any |= s.pack;
        s.pack = 0;
    }
}

// After the span's last pixel: the last group of a line that ends within one, and the errors the
// span leaves past its end.
template <int Depth>
inline void Finish(LineState &s, int16_t *errors, int end, int width) {
    if ((end & 7) != 0) {
        const int bits = (end & 7) * Depth;
        const uint32_t pack = s.pack << (8 * Depth - bits);
        for (int b = 0; b < (bits + 7) / 8; ++b) *s.out++ = static_cast<uint8_t>(pack >> (8 * (Depth - 1 - b)));
        s.any |= pack;
    }
    errors[end] = static_cast<int16_t>(s.below);
    errors[end + 1] = static_cast<int16_t>(end < width ? s.belowRight : 0);
}

// Two lines at once, the second two pixels behind the first: its pixel p needs the first line's
// errors up to pixel p + 1, and writes only where the first line has passed, so both work in the
// one error row, and the two serial chains run side by side. [k0, k1) is a stretch of the first
// line's pixels over which the set of lines at work does not change.
template <int Depth, bool First, bool Second>
inline void Stretch(LineState &a, LineState &b, int16_t *errors, int k0, int k1, const uint8_t *levelOf,
                    const int16_t *amountOf) {
    for (int k = k0; k < k1; ++k) {
        if constexpr (First) Step<Depth>(a, errors, k, levelOf, amountOf);
        if constexpr (Second) Step<Depth>(b, errors, k - 2, levelOf, amountOf);
    }
}

template <int Depth>
void DiffuseTwo(LineState &a, int a0, int a1, LineState &b, int b0, int b1, int16_t *errors, int width,
                const uint8_t *levelOf, const int16_t *amountOf) {
    // The first line's stretch, then the second's shifted by two; cut where either starts or ends.
    int cuts[4] = {a0, a1, b0 + 2, b1 + 2};
    std::sort(cuts, cuts + 4);
    bool finished = a0 >= a1;  // the first line's end is written once, as soon as it is reached
    for (int c = 0; c < 3; ++c) {
        const int k0 = cuts[c], k1 = cuts[c + 1];
        if (k0 >= a1 && !finished) {
            Finish<Depth>(a, errors, a1, width);
            finished = true;
        }
        if (k0 >= k1) continue;
        const bool first = k0 >= a0 && k0 < a1, second = k0 >= b0 + 2 && k0 < b1 + 2;
        if (first && second)
            Stretch<Depth, true, true>(a, b, errors, k0, k1, levelOf, amountOf);
        else if (first)
            Stretch<Depth, true, false>(a, b, errors, k0, k1, levelOf, amountOf);
        else if (second)
            Stretch<Depth, false, true>(a, b, errors, k0, k1, levelOf, amountOf);
    }
    if (!finished) Finish<Depth>(a, errors, a1, width);
    Finish<Depth>(b, errors, b1, width);
}

}  // namespace

Separation SeparationOf(const std::vector<PlaneFormat> &planes) {
    bool black = false, colour = false;
    for (const PlaneFormat &p : planes) {
        black |= p.source == Source::Black;
        colour |= p.source == Source::Cyan || p.source == Source::Magenta || p.source == Source::Yellow;
    }
    return colour ? (black ? Separation::Cmyk : Separation::Cmy) : Separation::Black;
}

void SeparatePixels(const uint8_t *pixels, int format, int count, Separation separation, uint8_t *const inks[4]) {
    if (count <= 0) return;
    if (format == VEXO_PIXELS_GRAY8) {
        SeparateGray(pixels, count, separation, inks);
    } else if (format == VEXO_PIXELS_RGB8) {
        switch (separation) {
            case Separation::Cmyk:
                SeparateRgb<Separation::Cmyk>(pixels, count, inks);
                break;
            case Separation::Cmy:
                SeparateRgb<Separation::Cmy>(pixels, count, inks);
                break;
            case Separation::Black:
                SeparateRgb<Separation::Black>(pixels, count, inks);
                break;
        }
    } else if (separation == Separation::Cmyk) {
        for (int x = 0; x < count; ++x)
            for (int ch = 0; ch < 4; ++ch) inks[ch][x] = pixels[4 * x + ch];
    } else {
        SeparateCmykThroughRgb(pixels, count, separation, inks);
    }
}

void InkSpan(const uint8_t *pixels, int format, int count, int *first, int *last) {
    const uint8_t white = format == VEXO_PIXELS_CMYK8 ? 0 : 255;
    const size_t bytes = static_cast<size_t>(count) * format;
    size_t a = 0, b = bytes;
    while (a < bytes && pixels[a] == white) ++a;
    if (a == bytes) {
        *first = *last = 0;
        return;
    }
    while (pixels[b - 1] == white) --b;
    *first = static_cast<int>(a / format);
    *last = static_cast<int>((b - 1) / format + 1);
}

PlaneDiffuser::PlaneDiffuser(int width, int depth)
    : width_(width), depth_(depth), errors_(static_cast<size_t>(width) + 2, 0), levelOf_(kTableSize),
      amountOf_(kTableSize) {
    assert(width > 0 && (depth == 1 || depth == 2 || depth == 4));
    const int levels = (1 << depth) - 1, step = 255 / levels;
    for (int i = 0; i < kTableSize; ++i) {
        const int v = std::clamp(i - kBias, 0, 255);
        const int level = (v * levels + 127) / 255;
        levelOf_[i] = static_cast<uint8_t>(level);
        amountOf_[i] = static_cast<int16_t>(level * step);
    }
}

void PlaneDiffuser::Align(int *start, int *end) const {
    // Whole groups of 8 pixels fill whole bytes at every depth.
    *start = std::max(0, *start) & ~7;
    *end = std::min(width_, (*end + 7) & ~7);
    if (*start >= *end) *start = *end = 0;
}

void PlaneDiffuser::Clear(int keepFirst, int keepLast) {
    int16_t *const errors = errors_.data();
    if (keepFirst >= keepLast) keepFirst = keepLast = dirtyLast_;
    std::fill(errors + dirtyFirst_, errors + std::max(dirtyFirst_, std::min(dirtyLast_, keepFirst)), int16_t{0});
    std::fill(errors + std::min(dirtyLast_, std::max(dirtyFirst_, keepLast)), errors + dirtyLast_, int16_t{0});
}

PackedLine PlaneDiffuser::Diffuse(const uint8_t *inks, int start, int end, uint8_t *packed) {
    PackedLine none;
    return DiffuseTwo(inks, start, end, packed, nullptr, 0, 0, nullptr, &none);
}

PackedLine PlaneDiffuser::DiffuseTwo(const uint8_t *inksA, int a0, int a1, uint8_t *packedA, const uint8_t *inksB,
                                     int b0, int b1, uint8_t *packedB, PackedLine *second) {
    Align(&a0, &a1);
    Align(&b0, &b1);
    if (inksB == nullptr) b0 = b1 = 0;
    // What the line above left outside the first line's span is dropped (the first line reads
    // only inside it, and overwrites all it reads).
    Clear(a0, a0 < a1 ? a1 + 2 : a0);
    if (a0 >= a1) dirtyFirst_ = dirtyLast_ = 0;
    LineState a{inksA, packedA + static_cast<size_t>(a0) * depth_ / 8};
    LineState b{inksB, packedB ? packedB + static_cast<size_t>(b0) * depth_ / 8 : nullptr};
    const uint8_t *const levelOf = levelOf_.data();
    const int16_t *const amountOf = amountOf_.data();
    int16_t *const errors = errors_.data();
    if (b0 >= b1) {
        // One line: on its own, at the speed of one chain.
        if (a0 < a1) {
            switch (depth_) {
                case 1:
                    Stretch<1, true, false>(a, b, errors, a0, a1, levelOf, amountOf), Finish<1>(a, errors, a1, width_);
                    break;
                case 2:
                    Stretch<2, true, false>(a, b, errors, a0, a1, levelOf, amountOf), Finish<2>(a, errors, a1, width_);
                    break;
                default:
                    Stretch<4, true, false>(a, b, errors, a0, a1, levelOf, amountOf), Finish<4>(a, errors, a1, width_);
                    break;
            }
            dirtyFirst_ = a0;
            dirtyLast_ = a1 + 2;
        }
        if (inksB != nullptr) {
            Clear(0, 0);  // the second line has no ink: every error is dropped
            dirtyFirst_ = dirtyLast_ = 0;
        }
    } else {
        switch (depth_) {
            case 1:
                vexo::host::DiffuseTwo<1>(a, a0, a1, b, b0, b1, errors, width_, levelOf, amountOf);
                break;
            case 2:
                vexo::host::DiffuseTwo<2>(a, a0, a1, b, b0, b1, errors, width_, levelOf, amountOf);
                break;
            default:
                vexo::host::DiffuseTwo<4>(a, a0, a1, b, b0, b1, errors, width_, levelOf, amountOf);
                break;
        }
        // The first line's errors outside the second's span are dropped.
        if (a0 < a1) {
            dirtyFirst_ = a0;
            dirtyLast_ = a1 + 2;
        }
        Clear(b0, b1 + 2);
        dirtyFirst_ = b0;
        dirtyLast_ = b1 + 2;
    }
    assert(0 <= dirtyFirst_ && dirtyFirst_ <= dirtyLast_ && dirtyLast_ <= width_ + 2);
    if (second != nullptr && inksB != nullptr)
        *second = PackedLine{packedB, b0, b1, b.any != 0};
    return PackedLine{packedA, a0, a1, a.any != 0};
}

Halftoner::Halftoner(int width, std::vector<PlaneFormat> planes, int threads)
    : width_(width), planes_(std::move(planes)), separation_(SeparationOf(planes_)) {
    assert(width > 0 && !planes_.empty());
    for (const PlaneFormat &p : planes_) {
        packedAt_.push_back(packedPerLine_);
        diffusers_.emplace_back(width_, p.depth);
        packedPerLine_ += diffusers_.back().BytesPerLine();
    }
    for (Batch &b : batches_) {
        b.lines.resize(kBatchLines);
        b.starts.resize(kBatchLines);
        b.ends.resize(kBatchLines);
        b.inks.assign(static_cast<size_t>(kBatchLines) * 4 * width_, 0);
        b.packed.assign(static_cast<size_t>(kBatchLines) * packedPerLine_, 0);
        b.results.resize(static_cast<size_t>(kBatchLines) * planes_.size());
    }
    const size_t count = std::min<size_t>(planes_.size(), threads > 0 ? static_cast<size_t>(threads) : 0);
    try {
        for (size_t i = 0; i < count; ++i) threads_.emplace_back(&Halftoner::Worker, this, i);
    } catch (const std::exception &) {
        // No thread (or no memory for one) only means less speed: the caller's thread does it all.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    if (stop_) {
        wake_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
        stop_ = false;
    }
}

Halftoner::~Halftoner() {
    Wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void Halftoner::Worker(size_t index) {
    unsigned seen = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        Batch *batch = work_;
        const size_t step = threads_.size();
        lock.unlock();
        HalftonePlanes(*batch, index, step);
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

void Halftoner::HalftonePlanes(Batch &batch, size_t firstPlane, size_t step) {
    const size_t planeCount = planes_.size();
    for (size_t p = firstPlane; p < planeCount; p += step) {
        const PlaneFormat &format = planes_[p];
        PlaneDiffuser &diffuser = diffusers_[p];
        // Line i's slot: its inks (none for a plane without a source), its packed row cleared of
        // what the slot's line before wrote, and its result.
        auto slot = [&](int i, const uint8_t **inks, uint8_t **packed, PackedLine **result) {
            *result = &batch.results[static_cast<size_t>(i) * planeCount + p];
            *packed = batch.packed.data() + static_cast<size_t>(i) * packedPerLine_ + packedAt_[p];
            if ((*result)->end > (*result)->start) {
                const size_t from = static_cast<size_t>((*result)->start) * format.depth / 8;
                const size_t to = (static_cast<size_t>((*result)->end) * format.depth + 7) / 8;
                std::memset(*packed + from, 0, to - from);
            }
            *inks = format.source == Source::None
                        ? nullptr
                        : batch.inks.data() + (static_cast<size_t>(i) * 4 + static_cast<size_t>(format.source)) * width_;
        };
        // Two lines at a time: two serial chains side by side.
        for (int i = 0; i < batch.count; i += 2) {
            const uint8_t *inksA, *inksB = nullptr;
            uint8_t *packedA, *packedB = nullptr;
            PackedLine *resultA, *resultB = nullptr;
            slot(i, &inksA, &packedA, &resultA);
            const bool two = i + 1 < batch.count;
            if (two) slot(i + 1, &inksB, &packedB, &resultB);
            // A plane without a source gets no ink; its lines are blank.
            static const uint8_t kNoInk = 0;
            const int a0 = inksA ? batch.starts[i] : 0, a1 = inksA ? batch.ends[i] : 0;
            const int b0 = two && inksB ? batch.starts[i + 1] : 0, b1 = two && inksB ? batch.ends[i + 1] : 0;
            PackedLine second;
            *resultA = diffuser.DiffuseTwo(inksA ? inksA : &kNoInk, a0, a1, packedA,
                                           two ? (inksB ? inksB : &kNoInk) : nullptr, b0, b1, packedB, &second);
            if (two) *resultB = second;
        }
    }
}

void Halftoner::Dispatch(Batch &batch) {
    if (threads_.empty()) {
        HalftonePlanes(batch, 0, 1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &batch;
        ++generation_;
        pending_ = threads_.size();
    }
    wake_.notify_all();
}

void Halftoner::Wait() {
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
}

void Halftoner::Emit(Batch &batch, Sink &sink) {
    const int count = batch.count;
    batch.count = 0;
    for (int i = 0; i < count; ++i)
        sink.Line(batch.lines[i], &batch.results[static_cast<size_t>(i) * planes_.size()]);
}

void Halftoner::Put(int line, const uint8_t *pixels, int format, int offset, int count, Sink &sink) {
    assert(offset >= 0 && count >= 0 && offset + count <= width_);
    Batch &batch = batches_[filling_];
    const int slot = batch.count++;
    batch.lines[slot] = line;
    int first = 0, last = 0;
    InkSpan(pixels, format, count, &first, &last);
    uint8_t *inks[4];
    for (int ch = 0; ch < 4; ++ch)
        inks[ch] = batch.inks.data() + (static_cast<size_t>(slot) * 4 + ch) * width_;
    if (first < last) {
        first += offset;
        last += offset;
        // The diffusion reads whole groups of 8: the pixels it adds beside the span carry no ink.
        const int from = first & ~7, to = std::min(width_, (last + 7) & ~7);
        for (int ch = 0; ch < 4; ++ch) {
            std::memset(inks[ch] + from, 0, first - from);
            std::memset(inks[ch] + last, 0, to - last);
        }
        uint8_t *const at[4] = {inks[0] + first, inks[1] + first, inks[2] + first, inks[3] + first};
        SeparatePixels(pixels + static_cast<size_t>(first - offset) * format, format, last - first, separation_, at);
    }
    batch.starts[slot] = first;
    batch.ends[slot] = last;
    if (batch.count < kBatchLines) return;
    // The pool takes this batch before the last one goes to the sink, so that the output of one
    // batch overlaps the halftoning of the next.
    const bool emit = inFlight_;
    Wait();
    Dispatch(batch);
    inFlight_ = true;
    filling_ ^= 1;
    if (emit) Emit(batches_[filling_], sink);
}

void Halftoner::Drain(Sink &sink) {
    if (inFlight_) {
        Wait();
        inFlight_ = false;
        Emit(batches_[filling_ ^ 1], sink);
    }
    Batch &batch = batches_[filling_];
    if (batch.count == 0) return;
    Dispatch(batch);
    Wait();
    Emit(batch, sink);
}

void Halftoner::Reset() {
    Wait();
    inFlight_ = false;
    for (Batch &b : batches_) b.count = 0;
    for (size_t p = 0; p < diffusers_.size(); ++p) diffusers_[p] = PlaneDiffuser(width_, planes_[p].depth);
}

}  // namespace vexo::host
