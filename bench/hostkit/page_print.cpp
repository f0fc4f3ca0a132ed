// One A4 page of 8-bit RGB through the host kit to the finished printer stream, timed as a whole
// process by the comparison script: the page is read from a raw RGB file of the paper at the job's
// resolution (what a raster filter receives), fed line by line, and the stream written to a file.
//
//   bench_host_page MODEL_DIR MODEL "SETTINGS" PAGE.rgb OUT.prn
//   bench_host_page --describe MODEL_DIR MODEL "SETTINGS"   (prints the paper size in dots and dpi)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vexo/vexohost.h"

namespace {

int Write(void *user, const void *data, size_t length) {
    return std::fwrite(data, 1, length, static_cast<FILE *>(user)) == length ? 0 : 1;
}

int Fail(const char *what, vexo_job *job) {
    std::fprintf(stderr, "bench_host_page: %s: %s\n", what, job ? vexo_job_message(job) : "");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const bool describe = argc == 5 && std::strcmp(argv[1], "--describe") == 0;
    if (!describe && argc != 6) {
        std::fprintf(stderr, "usage: bench_host_page MODEL_DIR MODEL SETTINGS PAGE.rgb OUT.prn\n"
                             "       bench_host_page --describe MODEL_DIR MODEL SETTINGS\n");
        return 2;
    }
    char **a = argv + (describe ? 2 : 1);
    vexo_settings *settings = vexo_settings_new();
    char message[256];
    if (vexo_settings_parse(settings, a[2], message, sizeof message) != VEXO_OK) return Fail(message, nullptr);
    FILE *out = describe ? nullptr : std::fopen(a[4], "wb");
    if (!describe && out == nullptr) return Fail("cannot open the output", nullptr);
    vexo_job *job = vexo_job_new();
    if (vexo_job_setup(job, a[0], a[1], settings, Write, out) != VEXO_OK) return Fail("set-up", job);
    const vexo_job_info &info = *vexo_job_get_info(job);
    if (describe) {
        std::printf("%d %d %d %d\n", info.paper_width, info.paper_height, info.x_dpi, info.y_dpi);
        vexo_job_free(job);
        vexo_settings_free(settings);
        return 0;
    }
    FILE *page = std::fopen(a[3], "rb");
    if (page == nullptr) return Fail("cannot open the page", job);
    const vexo_page_format format{VEXO_PIXELS_RGB8, info.paper_width, info.paper_height, 0, 0};
    if (vexo_page_begin(job, &format) != VEXO_OK) return Fail("page", job);
    std::vector<uint8_t> line(static_cast<size_t>(info.paper_width) * 3);
    for (int y = 0; y < info.paper_height; ++y) {
        if (std::fread(line.data(), 1, line.size(), page) != line.size()) return Fail("short page file", job);
        if (vexo_page_write_line(job, line.data()) != VEXO_OK) return Fail("line", job);
    }
    std::fclose(page);
    if (vexo_page_end(job) != VEXO_OK || vexo_job_finish(job) != VEXO_OK) return Fail("end", job);
    vexo_job_free(job);
    vexo_settings_free(settings);
    return std::fclose(out) == 0 ? 0 : 1;
}
