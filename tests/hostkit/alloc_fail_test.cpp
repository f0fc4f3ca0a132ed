// Allocation failure inside the kit: this program replaces the global operator new, which the
// shared library takes from the program, and fails the n-th allocation for every n in turn until a
// whole job runs through. Every failure is VEXO_ERR_MEMORY (or the job succeeds), nothing is left
// behind (the leak check), and a job freed in any state frees all it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "vexo/vexohost.h"

namespace {

std::atomic<long> countdown{-1};  // allocations left before one fails; -1: none fails
std::atomic<long> failed{0};

void *Allocate(size_t size) {
    if (countdown.load() >= 0 && countdown.fetch_sub(1) == 0) {
        ++failed;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}

}  // namespace

void *operator new(size_t size) {
    if (void *p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) {
    return operator new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return Allocate(size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return Allocate(size);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}

namespace {

// The stream, in memory of its own so that the test's bytes never take from the countdown.
struct Stream {
    uint8_t bytes[1 << 20];
    size_t size = 0;
};

int Collect(void *user, const void *data, size_t length) {
    Stream &s = *static_cast<Stream *>(user);
    if (length > sizeof s.bytes - s.size) return 1;
    std::memcpy(s.bytes + s.size, data, length);
    s.size += length;
    return 0;
}

// A small job: set-up on a model not asked about before, a picture, a page fed by lines, a raster
// resampled from its own resolution and a blank page.
int Job(const char *model, Stream *stream) {
    vexo_settings *settings = vexo_settings_new();
    vexo_job *job = vexo_job_new();
    int code = settings && job ? VEXO_OK : VEXO_ERR_MEMORY;
    if (code == VEXO_OK) code = vexo_settings_parse(settings, "paper=custom_89x127mm quality=draft", nullptr, 0);
    if (code == VEXO_OK) code = vexo_job_setup(job, VEXO_SAMPLE_MODELS, model, settings, Collect, stream);
    static const uint8_t picture[2 * 2 * 3] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    if (code == VEXO_OK) code = vexo_print_image(job, VEXO_PIXELS_RGB8, 2, 2, 6, picture);
    const vexo_page_format format{VEXO_PIXELS_GRAY8, 64, 64, 0, 0};
    if (code == VEXO_OK) code = vexo_page_begin(job, &format);
    static const std::vector<uint8_t> line(64, 100);
    for (int y = 0; y < 64 && code == VEXO_OK; ++y) code = vexo_page_write_line(job, line.data());
    // A 1-bit raster at a resolution of its own, resampled by the intake, then a blank page.
    vexo_raster raster{};
    raster.struct_size = sizeof raster;
    raster.pixels = VEXO_PIXELS_BLACK1;
    raster.width = 96;
    raster.height = 40;
    raster.x_dpi = 1440;
    raster.y_dpi = 600;
    raster.placement = VEXO_PLACE_PRINTABLE;
    if (code == VEXO_OK) code = vexo_page_end(job);
    if (code == VEXO_OK) code = vexo_page_begin_raster(job, &raster);
    static const std::vector<uint8_t> bits(12, 0x5a);
    for (int y = 0; y < 40 && code == VEXO_OK; ++y) code = vexo_page_write_line(job, bits.data());
    if (code == VEXO_OK) code = vexo_page_end(job);
    if (code == VEXO_OK) code = vexo_page_begin(job, &format);
    if (code == VEXO_OK) code = vexo_job_finish(job);
    vexo_job_free(job);
    vexo_settings_free(settings);
    return code;
}

TEST(AllocationFailure, EveryAllocationOfAJobFailsInTurn) {
    // vexo100c's capability table is built inside the first runs: its allocations fail too. A
    // failure the kit can do without (a thread of the pool) leaves the job whole, the same bytes.
    static Stream reference, stream;
    for (const char *model : {"vexo100c.tbl", "vexo100c.tbl"}) {
        int n = 0;
        for (;; ++n) {
            failed = 0;
            stream.size = 0;
            countdown = n;
            const int code = Job(model, &stream);
            countdown = -1;
            if (failed == 0) {
                ASSERT_EQ(code, VEXO_OK);
                break;
            }
            ASSERT_TRUE(code == VEXO_ERR_MEMORY || code == VEXO_OK) << model << ": allocation " << n << ": " << code;
            if (code == VEXO_OK) {
                if (reference.size == 0) {
                    reference.size = 0;
                    countdown = -1;
                    ASSERT_EQ(Job(model, &reference), VEXO_OK);
                }
                ASSERT_EQ(stream.size, reference.size) << "allocation " << n;
                EXPECT_EQ(std::memcmp(stream.bytes, reference.bytes, stream.size), 0) << "allocation " << n;
            }
            ASSERT_LT(n, 100000) << "the job never ran through";
        }
        EXPECT_GT(n, 10) << model;
        std::printf("%s: %d allocations\n", model, n);
    }
}

}  // namespace
