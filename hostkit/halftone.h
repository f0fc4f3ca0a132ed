// Separation of 8-bit lines into ink amounts and their error diffusion into each plane's bit depth,
// line by line, with the planes diffused in parallel: integer arithmetic throughout, so that a job
// gives the same dots on every target.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "vexo/vexohost.h"

namespace vexo::host {

// The ink amount a plane takes from the separation.
enum class Source : uint8_t { Cyan = 0, Magenta = 1, Yellow = 2, Black = 3, None = 4 };

struct PlaneFormat {
    Source source = Source::None;
    int depth = 1;  // bits per pixel: 1, 2 or 4
};

// The grey an RGB pixel prints as on black ink alone (sGray weights, rounded).
inline uint8_t Luminance(int r, int g, int b) {
    return static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

// A CMYK ink amount as the RGB channel it leaves: the channel's complement times the white that
// black leaves, rounded. CMYK goes this way onto planes without black or without colours.
inline uint8_t RgbOfCmyk(int ink, int black) {
    return static_cast<uint8_t>(((255 - ink) * (255 - black) + 127) / 255);
}

// How the host's pixels become the four ink amounts, by the inks the planes carry.
enum class Separation : uint8_t { Cmyk, Cmy, Black };
Separation SeparationOf(const std::vector<PlaneFormat> &planes);

// Separates `count` pixels of `format` (a VEXO_PIXELS_* value, which is the bytes per pixel) into
// the ink amounts of C, M, Y and K at [0, count) of `inks[i]`.
// Grey and RGB use full grey replacement (the black share is what the colours have in common),
// three colours alone the complements, black alone the luminance; CMYK passes through where the
// planes take it and goes through RGB otherwise.
void SeparatePixels(const uint8_t *pixels, int format, int count, Separation separation, uint8_t *const inks[4]);

// The span [first, last) of pixels that are not paper white (255 for grey and RGB, all zero for
// CMYK); first == last for a blank run.
void InkSpan(const uint8_t *pixels, int format, int count, int *first, int *last);

// One halftoned line of one plane: packed pixels (most significant bits first) for the whole
// width, zero outside [start, end); `dots` is whether any pixel is above 0.
struct PackedLine {
    const uint8_t *data = nullptr;
    int start = 0, end = 0;
    bool dots = false;
};

// The diffusion state of one plane: the error carried into the next line.
//
// Floyd-Steinberg weights, 7/16 right, 3/16 below left, 5/16 below, 1/16 below right, each share
// rounded down and the remainder given to the last so that no error is lost within a span. Errors
// travel only inside a line's span of ink (widened to whole groups of 8 pixels): where a line has
// no ink the paper stays white and what error there was is dropped, so blank runs cost nothing.
class PlaneDiffuser {
  public:
    PlaneDiffuser(int width, int depth);

    // Diffuses the amounts in [start, end) of `inks` into `packed` (bytes for the whole width,
    // zero outside the span written). An empty span leaves a blank line.
    PackedLine Diffuse(const uint8_t *inks, int start, int end, uint8_t *packed);
    // Two consecutive lines at once, the same dots as one after the other; the second's result goes
    // to `second`. `inksB` null: the first line alone.
    PackedLine DiffuseTwo(const uint8_t *inksA, int startA, int endA, uint8_t *packedA, const uint8_t *inksB,
                          int startB, int endB, uint8_t *packedB, PackedLine *second);

    int width() const { return width_; }
    int depth() const { return depth_; }
    size_t BytesPerLine() const { return (static_cast<size_t>(width_) * depth_ + 7) / 8; }

  private:
    void Align(int *start, int *end) const;
    // Zeroes the errors that may be non-zero outside [keepFirst, keepLast) (all for an empty range).
    void Clear(int keepFirst, int keepLast);

    int width_, depth_;
    std::vector<int16_t> errors_;  // index i: the error into pixel i - 1; width + 2 entries
    // Every entry of errors_ outside [dirtyFirst_, dirtyLast_) is zero: a line clears only what
    // the one before may have left, so blank runs cost nothing.
    int dirtyFirst_ = 0, dirtyLast_ = 0;
    // Level and amount of a value v + kBias (v clamped to the table's range first).
    std::vector<uint8_t> levelOf_;
    std::vector<int16_t> amountOf_;
};

// Lines of a page, separated as they come and halftoned in batches by a small pool of threads,
// one or more planes each, while the next batch is being separated. Lines leave in order.
class Halftoner {
  public:
    // `width` dots; `threads` 0 halftones on the caller's thread.
    Halftoner(int width, std::vector<PlaneFormat> planes, int threads);
    ~Halftoner();
    Halftoner(const Halftoner &) = delete;
    Halftoner &operator=(const Halftoner &) = delete;

    // Receives each finished line in order: its number and one packed line per plane. A sink that
    // cannot take a line throws; the halftoner is then fit only for Reset or destruction.
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void Line(int line, const PackedLine *planes) = 0;
    };

    // Takes the next line: `count` pixels of `format` that land at [offset, offset + count) of the
    // line, the rest of it white. Hands finished lines to `sink`.
    void Put(int line, const uint8_t *pixels, int format, int offset, int count, Sink &sink);
    // Hands out every line taken.
    void Drain(Sink &sink);
    // Starts a new page: the errors of the last one are dropped and lines not handed out are lost.
    void Reset();

    const std::vector<PlaneFormat> &planes() const { return planes_; }

  private:
    static constexpr int kBatchLines = 32;

    struct Batch {
        int count = 0;
        std::vector<int> lines;                 // line numbers
        std::vector<int> starts, ends;          // ink span per line
        std::vector<uint8_t> inks;              // [line][C M Y K][width]
        std::vector<uint8_t> packed;            // [line][plane][bytes per line of the plane]
        std::vector<PackedLine> results;        // [line][plane]
    };

    void HalftonePlanes(Batch &batch, size_t firstPlane, size_t step);
    void Emit(Batch &batch, Sink &sink);
    void Dispatch(Batch &batch);
    void Wait();
    void Worker(size_t index);

    int width_;
    std::vector<PlaneFormat> planes_;
    Separation separation_;
    std::vector<PlaneDiffuser> diffusers_;
    std::vector<size_t> packedAt_;  // offset of each plane's row within a line of `packed`
    size_t packedPerLine_ = 0;
    Batch batches_[2];
    int filling_ = 0;       // the batch Put fills
    bool inFlight_ = false; // the other batch is with the workers (or done, not yet emitted)

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Batch *work_ = nullptr;
    unsigned generation_ = 0;
    size_t pending_ = 0;
    bool stop_ = false;
};

}  // namespace vexo::host
