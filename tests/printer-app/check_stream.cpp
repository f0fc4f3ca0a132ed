// printer-app-check: what the printer application's tests compare it with, from the host kit alone.
//
// printer-app-check stream MODEL_DIR MODEL_FILE MEDIA_TYPE IPP_QUALITY COLOR_MODE PAPER RASTER DEVICE_FILE
//   prints a PWG raster file through the kit with the settings the application chooses for the same
//   IPP request, and checks a device file the application wrote for it: the file must decode
//   (streamkit), its planes must equal the kit's halftoned planes, and its bytes the kit's stream.
//   COLOR_MODE: color or monochrome.
// printer-app-check kit MODEL_DIR MODEL_FILE MEDIA_TYPE IPP_QUALITY COLOR_MODE PAPER RASTER OUT
//   only prints the raster through the kit into OUT: the kit's own time, for the benchmark.
// printer-app-check caps MODEL_DIR MODEL_FILE
//   prints the IPP lists a printer of the model must show, from the kit's capability table, as
//   "NAME = value,value" in ipptool's notation.
// Exit status 0 when all holds, 1 when not, 2 on bad input.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "printer-app/job_choice.h"
#include "streamkit/stream.h"
#include "tools/common/output_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Kept {
    Bytes stream;
    // (page, plane letter) -> line -> packed bytes of the whole printable width
    std::map<std::pair<int, uint8_t>, std::map<int, Bytes>> planes;
    const vexo_job_info *info = nullptr;
};

uint8_t LetterOf(int ink) {
    static constexpr uint8_t kLetters[] = {'C', 'M', 'Y', 'K', 'C' | 0x80, 'M' | 0x80, 'Y' | 0x80};
    return ink >= 0 && ink < 7 ? kLetters[ink] : 0;
}

int Collect(void *user, const void *data, size_t length) {
    auto *kept = static_cast<Kept *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    kept->stream.insert(kept->stream.end(), p, p + length);
    return 0;
}

void KeepPlane(void *user, int page, int line, int plane, const uint8_t *packed, int start, int end) {
    (void)start;
    auto *kept = static_cast<Kept *>(user);
    const vexo_plane &info = kept->info->planes[plane];
    const size_t bytes = (static_cast<size_t>(kept->info->printable_width) * info.depth + 7) / 8;
    (void)end;
    kept->planes[{page, LetterOf(info.ink)}][line] = Bytes(packed, packed + bytes);
}

int Fail(const std::string &message, int status) {
    std::fprintf(stderr, "printer-app-check: %s\n", message.c_str());
    return status;
}

std::string ResolutionText(int x, int y) {
    return x == y ? std::to_string(x) + "dpi" : std::to_string(x) + "x" + std::to_string(y) + "dpi";
}

int PrintCaps(const char *model_dir, const char *model_file) {
    const vexo_caps *caps = nullptr;
    char message[512] = "";
    if (vexo_caps_get(model_dir, model_file, &caps, message, sizeof message) != VEXO_OK) return Fail(message, 2);
    std::string sizes;
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i)
        sizes += (sizes.empty() ? "" : ",") + std::string(vexo_caps_paper(caps, i)->pwg_name);
    int32_t min_w, min_h, max_w, max_h;
    vexo_caps_custom_limits(caps, &min_w, &min_h, &max_w, &max_h);
    if (max_w > 0) {
        char name[128];
        pwgFormatSizeName(name, sizeof name, "custom", "min", min_w, min_h, nullptr);
        sizes += std::string(",") + name;
        pwgFormatSizeName(name, sizeof name, "custom", "max", max_w, max_h, nullptr);
        sizes += std::string(",") + name;
    }
    std::string types;
    for (int i = 0; i < vexo_caps_media_count(caps); ++i)
        types += (types.empty() ? "" : ",") + std::string(vexo_caps_media(caps, i)->pwg_name);
    // Every resolution a supported combination prints at, as the table gives them.
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        if (c->supported && std::find(seen.begin(), seen.end(), std::make_pair(c->x_dpi, c->y_dpi)) == seen.end())
            seen.push_back({c->x_dpi, c->y_dpi});
    }
    std::string resolutions;
    for (const auto &r : seen) resolutions += (resolutions.empty() ? "" : ",") + ResolutionText(r.first, r.second);
    std::printf("printer-make-and-model = %s\nmedia-supported = %s\nmedia-type-supported = %s\n"
                "printer-resolution-supported = %s\n",
                vexo_caps_model_name(caps), sizes.c_str(), types.c_str(), resolutions.c_str());
    return 0;
}

int CheckStream(int argc, char *argv[], bool kit_only) {
    if (argc != 9) return Fail("usage: stream MODEL_DIR MODEL_FILE MEDIA_TYPE IPP_QUALITY COLOR_MODE PAPER RASTER DEVICE", 2);
    const char *model_dir = argv[1], *model_file = argv[2];
    const vexo_caps *caps = nullptr;
    char message[512] = "";
    if (vexo_caps_get(model_dir, model_file, &caps, message, sizeof message) != VEXO_OK) return Fail(message, 2);
    vexo::app::JobRequest request;
    request.media_type = argv[3];
    request.ipp_quality = std::atoi(argv[4]);
    request.color_mode = std::strcmp(argv[5], "monochrome") == 0 ? VEXO_MONOCHROME : VEXO_COLOR;
    request.size_name = argv[6];
    const vexo::app::JobChoice choice = vexo::app::ChooseCombination(caps, request);
    if (!choice.combination) return Fail(choice.error, 2);

    Kept kept;
    vexo_settings *settings = vexo_settings_new();
    vexo_job *job = vexo_job_new();
    if (vexo_settings_parse(settings, vexo::app::SettingsText(choice).c_str(), message, sizeof message) != VEXO_OK)
        return Fail(message, 2);
    if (vexo_job_setup(job, model_dir, model_file, settings, Collect, &kept) != VEXO_OK)
        return Fail(vexo_job_message(job), 2);
    vexo_settings_free(settings);
    kept.info = vexo_job_get_info(job);
    if (!kit_only) vexo_job_set_plane_hook(job, KeepPlane, &kept);

    const int fd = open(argv[7], O_RDONLY);
    if (fd < 0) return Fail(std::string("cannot open ") + argv[7], 2);
    cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    int pages = 0;
    std::vector<uint8_t> line;
    while (ras && cupsRasterReadHeader2(ras, &h)) {
        if (static_cast<int>(h.HWResolution[0]) != kept.info->x_dpi ||
            static_cast<int>(h.HWResolution[1]) != kept.info->y_dpi)
            return Fail("the raster is not at the job's resolution", 2);
        vexo_page_format format{};
        if (h.cupsColorSpace == CUPS_CSPACE_SW && h.cupsBitsPerPixel == 8) format.pixels = VEXO_PIXELS_GRAY8;
        else if (h.cupsColorSpace == CUPS_CSPACE_SRGB && h.cupsBitsPerPixel == 24) format.pixels = VEXO_PIXELS_RGB8;
        else return Fail("only sgray_8 and srgb_8 rasters are checked", 2);
        format.width = static_cast<int>(h.cupsWidth);
        format.height = static_cast<int>(h.cupsHeight);
        if (vexo_page_begin(job, &format) != VEXO_OK) return Fail(vexo_job_message(job), 1);
        line.resize(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            if (!cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine)) return Fail("short raster", 2);
            if (vexo_page_write_line(job, line.data()) != VEXO_OK) return Fail(vexo_job_message(job), 1);
        }
        if (vexo_page_end(job) != VEXO_OK) return Fail(vexo_job_message(job), 1);
        ++pages;
    }
    if (ras) cupsRasterClose(ras);
    close(fd);
    if (vexo_job_finish(job) != VEXO_OK) return Fail(vexo_job_message(job), 1);

    if (kit_only) {
        FILE *out = std::fopen(argv[8], "wb");
        const bool written = out && std::fwrite(kept.stream.data(), 1, kept.stream.size(), out) == kept.stream.size();
        if (!out || std::fclose(out) != 0 || !written) return Fail(std::string("cannot write ") + argv[8], 2);
        vexo_job_free(job);
        return 0;
    }
    Bytes device;
    std::string error;
    if (!vexo::tools::ReadFileBytes(argv[8], &device, &error)) return Fail(error, 2);
    const auto stream = vexo::streamkit::ParseStream(device);
    if (!stream.ok()) return Fail("the device file does not decode: " + stream.errors.front().message, 1);
    if (static_cast<int>(stream.pages.size()) != pages)
        return Fail("the device file has " + std::to_string(stream.pages.size()) + " pages, the raster " +
                        std::to_string(pages),
                    1);
    int compared = 0;
    for (size_t p = 0; p < stream.pages.size(); ++p) {
        const auto &page = stream.pages[p];
        for (int i = 0; i < kept.info->plane_count; ++i) {
            const uint8_t letter = LetterOf(kept.info->planes[i].ink);
            const auto *plane = page.Find(letter);
            const auto it = kept.planes.find({static_cast<int>(p) + 1, letter});  // the hook counts pages from 1
            const std::map<int, Bytes> empty;
            const auto &rows = it != kept.planes.end() ? it->second : empty;
            const size_t height = page.rows();
            for (size_t r = 0; r < height; ++r) {
                const auto row = rows.find(static_cast<int>(r));
                const size_t width = std::max(plane ? plane->widthBytes : 0, row != rows.end() ? row->second.size() : 0);
                for (size_t b = 0; b < width; ++b) {
                    const uint8_t want = row != rows.end() && b < row->second.size() ? row->second[b] : 0;
                    const uint8_t got = plane ? plane->At(r, b) : 0;
                    if (want != got) {
                        char text[160];
                        std::snprintf(text, sizeof text, "page %zu plane %s row %zu byte %zu: kit %02x, device %02x",
                                      p + 1, vexo::streamkit::PlaneName(letter).c_str(), r, b, want, got);
                        return Fail(text, 1);
                    }
                }
            }
            ++compared;
        }
    }
    if (device != kept.stream) return Fail("the planes agree but the device file differs from the kit's stream", 1);
    std::printf("%d pages, %d planes equal the kit's, stream identical (%zu bytes)\n", pages, compared, device.size());
    vexo_job_free(job);
    return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "caps") == 0 && argc == 4) return PrintCaps(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "stream") == 0) return CheckStream(argc - 1, argv + 1, false);
    if (argc >= 2 && std::strcmp(argv[1], "kit") == 0) return CheckStream(argc - 1, argv + 1, true);
    return Fail("usage: printer-app-check caps|stream ...", 2);
}
