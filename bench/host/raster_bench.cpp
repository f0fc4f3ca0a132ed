// One page through the kit's raster intake, its rows made on the fly and fed one at a time, the
// stream counted and dropped: a raster of the whole paper at a resolution of its own (resampled to
// the job's dots), or an image without one fitted into the printable area. A plain timing program;
// run it under farm-bench or /usr/bin/time -v for the peak memory, pinned with taskset.
//
// usage: vexo-raster-bench MODEL_DIR MODEL SETTINGS raster X_DPI Y_DPI [RUNS]
//        vexo-raster-bench MODEL_DIR MODEL SETTINGS fit WIDTH HEIGHT [RUNS]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "vexo/vexohost.h"

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int Count(void *user, const void *, size_t length) {
    *static_cast<size_t *>(user) += length;
    return 0;
}

int Fail(const char *what, vexo_job *job) {
    fprintf(stderr, "vexo-raster-bench: %s: %s\n", what, job ? vexo_job_message(job) : "");
    return 1;
}

// A photograph-like RGB row: smooth tones, a hairline grid.
void MakeRow(int y, int width, unsigned char *row) {
    for (int x = 0; x < width; ++x) {
        const bool line = x % 97 == 0 || y % 89 == 0;
        row[3 * x] = line ? 0 : static_cast<unsigned char>(x * 255 / width);
        row[3 * x + 1] = line ? 0 : static_cast<unsigned char>((x + y) & 255);
        row[3 * x + 2] = line ? 0 : static_cast<unsigned char>(y * 255 / 8000);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 7 || (strcmp(argv[4], "raster") != 0 && strcmp(argv[4], "fit") != 0)) {
        fprintf(stderr,
                "usage: vexo-raster-bench MODEL_DIR MODEL SETTINGS raster X_DPI Y_DPI [RUNS]\n"
                "       vexo-raster-bench MODEL_DIR MODEL SETTINGS fit WIDTH HEIGHT [RUNS]\n");
        return 2;
    }
    const bool fit = strcmp(argv[4], "fit") == 0;
    const int a = atoi(argv[5]), b = atoi(argv[6]), runs = argc > 7 ? atoi(argv[7]) : 1;
    std::vector<double> times;
    size_t bytes = 0;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        vexo_settings *settings = vexo_settings_new();
        char message[256];
        if (vexo_settings_parse(settings, argv[3], message, sizeof message) != VEXO_OK)
            return Fail(message, nullptr);
        vexo_job *job = vexo_job_new();
        bytes = 0;
        if (vexo_job_setup(job, argv[1], argv[2], settings, Count, &bytes) != VEXO_OK)
            return Fail("set-up", job);
        const vexo_job_info &info = *vexo_job_get_info(job);
        vexo_raster r{};
        r.struct_size = sizeof r;
        r.pixels = VEXO_PIXELS_RGB8;
        if (fit) {
            r.placement = VEXO_PLACE_FIT;
            r.width = a;
            r.height = b;
        } else {
            r.placement = VEXO_PLACE_PAPER;
            r.x_dpi = a;
            r.y_dpi = b;
            r.width = static_cast<int>(int64_t{info.paper_width} * a / info.x_dpi);
            r.height = static_cast<int>(int64_t{info.paper_height} * b / info.y_dpi);
        }
        std::vector<unsigned char> row(vexo_pixels_line_bytes(r.pixels, r.width));
        const double start = Now();
        if (vexo_page_begin_raster(job, &r) != VEXO_OK) return Fail("page", job);
        for (int y = 0; y < r.height; ++y) {
            MakeRow(y, r.width, row.data());
            if (vexo_page_write_line(job, row.data()) != VEXO_OK) return Fail("line", job);
        }
        if (vexo_page_end(job) != VEXO_OK || vexo_job_finish(job) != VEXO_OK) return Fail("end", job);
        times.push_back(Now() - start);
        if (run == 0)
            printf("%s %d x %d RGB pixels on %d x %d dpi: %zu stream bytes\n", fit ? "image" : "raster",
                   r.width, r.height, info.x_dpi, info.y_dpi, bytes);
        vexo_job_free(job);
        vexo_settings_free(settings);
    }
    std::sort(times.begin(), times.end());
    printf("median of %zu: %.1f ms (making the rows included)\n", times.size(),
           1e3 * times[times.size() / 2]);
    return 0;
}
