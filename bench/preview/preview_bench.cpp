// WritePreview on one A4 page of vexo100 at plain fine (720 dpi, planes of 2 and 1 bits): a page
// of colour and grey ramps across the whole printable area, composed once by the kit; each
// iteration reads the stream, decodes its planes and writes the PNG.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "printer-app/preview.h"
#include "tools/common/output_file.h"

namespace {

int Collect(void *user, const void *data, size_t length) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(user);
    bytes->insert(bytes->end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    return 0;
}

void BM_Preview(benchmark::State &state) {
    vexo_settings *settings = vexo_settings_new();
    vexo_settings_parse(settings, "media=plain quality=fine color=color paper=a4", nullptr, 0);
    std::vector<uint8_t> stream;
    vexo_job *job = vexo_job_new();
    if (vexo_job_setup(job, VEXO_SAMPLE_MODELS_DIR, "vexo100.tbl", settings, Collect, &stream) != VEXO_OK) {
        state.SkipWithError(vexo_job_message(job));
        return;
    }
    const vexo_job_info info = *vexo_job_get_info(job);
    vexo_page_format format{};
    format.pixels = VEXO_PIXELS_RGB8;
    format.width = info.printable_width;
    format.height = info.printable_height;
    vexo_page_begin(job, &format);
    std::vector<uint8_t> line(static_cast<size_t>(format.width) * 3);
    for (int y = 0; y < format.height; ++y) {
        // Bands of hue ramps and grey, a quarter of the page each, lighter towards the bottom.
        for (int x = 0; x < format.width; ++x) {
            const int level = 255 * x / format.width, band = 4 * y / format.height;
            uint8_t *p = &line[static_cast<size_t>(x) * 3];
            p[0] = band == 0 ? level : 255 - level;
            p[1] = band == 1 ? level : band == 3 ? 255 - level : static_cast<uint8_t>(255 * y / format.height);
            p[2] = band == 2 ? level : 255 - level / 2;
        }
        vexo_page_write_line(job, line.data());
    }
    vexo_page_end(job);
    vexo_job_finish(job);
    vexo_job_free(job);
    vexo_settings_free(settings);

    const char *tmp = std::getenv("TMPDIR");
    const std::string dir = tmp ? tmp : "/tmp";
    const std::string prn = dir + "/bench-preview-" + std::to_string(getpid()) + ".prn";
    const std::string png = dir + "/bench-preview-" + std::to_string(getpid()) + ".png";
    std::string error;
    if (!vexo::tools::WriteOutputFile(prn, stream, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        int width = 0, height = 0;
        if (!vexo::app::WritePreview(prn, info, png, &width, &height, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
    std::remove(prn.c_str());
    std::remove(png.c_str());
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
