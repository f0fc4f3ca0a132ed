// The host kit driven directly, as the filter should drive it: the reference the filter's
// stream is compared with.
#pragma once

#include <cups/raster.h>

#include <string>
#include <utility>
#include <vector>

#include "raster_fixture.h"
#include "streamkit/stream.h"
#include "vexo/vexohost.h"

namespace vexo::testing {

// The bit depth of a decoded plane (the decoder lists only the planes that carry dots), from the
// job's plane of the same ink; 0 where the job has none.
inline int DepthOf(const vexo_job_info &info, const streamkit::Plane &plane) {
    for (int p = 0; p < info.plane_count; ++p)
        if (info.planes[p].ink == streamkit::InkOfPlaneLetter(plane.letter)) return info.planes[p].depth;
    return 0;
}

struct KitJob {
    vexo_settings *settings = vexo_settings_new();
    vexo_job *job = vexo_job_new();
    std::string stream;
    ~KitJob() {
        vexo_job_free(job);
        vexo_settings_free(settings);
    }
    static int Append(void *user, const void *data, size_t length) {
        static_cast<std::string *>(user)->append(static_cast<const char *>(data), length);
        return 0;
    }
    // Sets the job up; answers the kit's code (the message is vexo_job_message).
    int SetUp(const std::string &modelDir, const std::string &modelFile,
              const std::vector<std::pair<std::string, std::string>> &pairs) {
        for (const auto &[key, value] : pairs)
            if (int set = vexo_settings_set(settings, key.c_str(), value.c_str(), nullptr, 0)) return set;
        return vexo_job_setup(job, modelDir.c_str(), modelFile.c_str(), settings, Append, &stream);
    }
    const vexo_job_info &info() const { return *vexo_job_get_info(job); }

    // Prints `page` (laid out by HeaderFor with `divide`) at the job's resolution, placed at the
    // printable area's corner or, for a page of the whole paper, at the paper's; a page at
    // another resolution through the kit's raster intake.
    int Print(const RasterPage &page, unsigned divide, bool wholePaper = false) {
        if (divide != 1) return PrintRaster(page);
        const cups_page_header2_t &h = page.header;
        const unsigned samples = SamplesOf(h.cupsColorSpace);
        vexo_page_format format{};
        format.pixels = samples == 1   ? VEXO_PIXELS_GRAY8
                        : samples == 3 ? VEXO_PIXELS_RGB8
                                       : VEXO_PIXELS_CMYK8;
        format.origin_x = wholePaper ? 0 : info().printable_x;
        format.origin_y = wholePaper ? 0 : info().printable_y;
        format.width = static_cast<int>(h.cupsWidth * divide);
        format.height = static_cast<int>(h.cupsHeight * divide);
        if (int begun = vexo_page_begin(job, &format)) return begun;
        std::vector<uint8_t> line(static_cast<size_t>(format.width) * samples);
        for (int y = 0; y < format.height; ++y) {
            const uint8_t *from = page.pixels.data() + static_cast<size_t>(y / divide) * h.cupsBytesPerLine;
            for (int x = 0; x < format.width; ++x)
                for (unsigned s = 0; s < samples; ++s) {
                    const uint8_t v = from[static_cast<size_t>(x / divide) * samples + s];
                    line[static_cast<size_t>(x) * samples + s] =
                        h.cupsColorSpace == CUPS_CSPACE_K ? static_cast<uint8_t>(255 - v) : v;
                }
            if (int written = vexo_page_write_line(job, line.data())) return written;
        }
        return vexo_page_end(job);
    }

    // Prints `page` through the kit's raster intake, as its header describes it.
    int PrintRaster(const RasterPage &page) {
        vexo_raster raster{};
        raster.struct_size = sizeof raster;
        if (int read = vexo_raster_from_cups_header(&raster, &page.header, sizeof page.header, nullptr, 0))
            return read;
        if (int begun = vexo_page_begin_raster(job, &raster)) return begun;
        for (unsigned y = 0; y < page.header.cupsHeight; ++y)
            if (int written =
                    vexo_page_write_line(job, page.pixels.data() + size_t{y} * page.header.cupsBytesPerLine))
                return written;
        return vexo_page_end(job);
    }
};

}  // namespace vexo::testing
