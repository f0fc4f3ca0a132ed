// printer-app-check: what the printer application's tests compare it with, from the host kit alone,
// and the rasters they print.
//
// printer-app-check caps MODEL_DIR MODEL_FILE
//   the IPP lists and defaults a printer of the model must show, from the kit's capability table,
//   as "NAME = value,value" in ipptool's notation.
// printer-app-check plan MODEL_DIR MODEL_FILE [KEY=VALUE...]
//   the kit's plan of IPP attributes (vexo_settings_set keys): "ok media=N quality=N color=MODE
//   prints=MODE resolution=XxY planes=K2,C2,... paper=N size=WxH" (hundredths of a mm), or "refused SETTING:
//   message" (status 0).
// printer-app-check stream MODEL_DIR MODEL_FILE RASTER DEVICE_FILE [KEY=VALUE...]
//   prints a PWG raster file through the kit, planned from the same IPP attributes the job gave
//   and each page through the kit's raster intake, and checks a device file the application wrote
//   for it: it must decode (streamkit), its planes must equal the kit's, its bytes the kit's stream.
// printer-app-check kit MODEL_DIR MODEL_FILE MEDIA_TYPE IPP_QUALITY COLOR_MODE PAPER RASTER OUT
//   only prints the raster through the kit into OUT: the kit's own time, for the benchmark.
// printer-app-check raster OUT X_DPI Y_DPI TYPE WIDTH_MM100 HEIGHT_MM100 PAGES
//   writes a PWG raster of the paper, one page per letter of PAGES: h the hairline page, b blank.
//   TYPE: sgray_8, srgb_8 or black_1.
// printer-app-check hairlines DEVICE_FILE MODEL_DIR MODEL_FILE X_DPI Y_DPI PAGES [KEY=VALUE...]
//   checks a device file printed from such a raster at X_DPI x Y_DPI with these IPP attributes:
//   one decoded page per letter, every line of an h page present in the planes within one dot of
//   its place (and no ink elsewhere near them), a b page without ink.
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

#include "printer-app/job_plan.h"
#include "streamkit/stream.h"
#include "tools/common/output_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vexo::app::IppRequest;

struct Kept {
    Bytes stream;
    // (page, plane letter) -> line -> packed bytes of the whole printable width
    std::map<std::pair<int, uint8_t>, std::map<int, Bytes>> planes;
    const vexo_job_info *info = nullptr;
};

uint8_t LetterOf(int ink) {
    return vexo::streamkit::PlaneLetterOfInk(ink);
}

int Collect(void *user, const void *data, size_t length) {
    auto *kept = static_cast<Kept *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    kept->stream.insert(kept->stream.end(), p, p + length);
    return 0;
}

void KeepPlane(void *user, int page, int line, int plane, const uint8_t *packed, int start, int end) {
    (void)start;
    (void)end;
    auto *kept = static_cast<Kept *>(user);
    const vexo_plane &info = kept->info->planes[plane];
    const size_t bytes = (static_cast<size_t>(kept->info->printable_width) * info.depth + 7) / 8;
    kept->planes[{page, LetterOf(info.ink)}][line] = Bytes(packed, packed + bytes);
}

int Fail(const std::string &message, int status) {
    std::fprintf(stderr, "printer-app-check: %s\n", message.c_str());
    return status;
}

const vexo_caps *Caps(const char *model_dir, const char *model_file, std::string *error) {
    const vexo_caps *caps = nullptr;
    char message[512] = "";
    if (vexo_caps_get(model_dir, model_file, &caps, message, sizeof message) != VEXO_OK) *error = message;
    return caps;
}

// KEY=VALUE words into a request.
bool RequestOf(int argc, char *argv[], IppRequest *request) {
    for (int i = 0; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq) return false;
        request->emplace_back(std::string(argv[i], static_cast<size_t>(eq - argv[i])), eq + 1);
    }
    return true;
}

std::string Joined(const std::vector<std::string> &words) {
    std::string text;
    for (const auto &w : words) text += (text.empty() ? "" : ",") + w;
    return text;
}

int PrintCaps(const char *model_dir, const char *model_file) {
    std::string error;
    const vexo_caps *caps = Caps(model_dir, model_file, &error);
    if (!caps) return Fail(error, 2);
    vexo::app::PrinterDefaults defaults;
    if (!vexo::app::DefaultsOf(caps, &defaults, &error)) return Fail(error, 2);
    std::vector<std::string> sizes, types, resolutions, qualities, modes;
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) sizes.push_back(vexo_caps_paper(caps, i)->pwg_name);
    int32_t min_w, min_h, max_w, max_h;
    vexo_caps_custom_limits(caps, &min_w, &min_h, &max_w, &max_h);
    if (max_w > 0) {
        char name[128];
        pwgFormatSizeName(name, sizeof name, "custom", "min", min_w, min_h, nullptr);
        sizes.push_back(name);
        pwgFormatSizeName(name, sizeof name, "custom", "max", max_w, max_h, nullptr);
        sizes.push_back(name);
    }
    for (int i = 0; i < vexo_caps_media_count(caps); ++i) types.push_back(vexo_caps_media(caps, i)->pwg_name);
    // PAPPL lists four resolutions.
    for (const auto &r : vexo::app::ListedResolutions(caps, 4, {defaults.x_dpi, defaults.y_dpi}))
        resolutions.push_back(vexo::app::ResolutionName(r.first, r.second));
    const unsigned color_modes = vexo_caps_color_modes(caps);
    modes.push_back("auto");
    if (color_modes & (1u << VEXO_COLOR)) modes.push_back("color");
    if (color_modes & (1u << VEXO_MONOCHROME)) {
        modes.push_back("monochrome");
        modes.push_back("process-monochrome");
    }
    int32_t left, top, right, bottom;
    vexo_caps_common_margins(caps, &left, &top, &right, &bottom);
    std::printf(
        "printer-make-and-model = %s\nmedia-supported = %s\nmedia-type-supported = %s\n"
        "printer-resolution-supported = %s\nprint-color-mode-supported = %s\n"
        "media-default = %s\nprint-quality-default = %s\nprint-color-mode-default = %s\n"
        "printer-resolution-default = %s\nmedia-type-default = %s\n"
        "media-left-margin-supported = %d\nmedia-right-margin-supported = %d\n"
        "media-top-margin-supported = %d\nmedia-bottom-margin-supported = %d\n",
        vexo_caps_model_name(caps), Joined(sizes).c_str(), Joined(types).c_str(), Joined(resolutions).c_str(),
        Joined(modes).c_str(), defaults.paper.c_str(),
        defaults.ipp_quality == VEXO_IPP_DRAFT  ? "draft"
        : defaults.ipp_quality == VEXO_IPP_HIGH ? "high"
                                                : "normal",
        defaults.color_mode == VEXO_MONOCHROME ? "monochrome" : "color",
        vexo::app::ResolutionName(defaults.x_dpi, defaults.y_dpi).c_str(), defaults.media_type.c_str(),
        static_cast<int>(std::max(left, right)), static_cast<int>(std::max(left, right)),
        static_cast<int>(std::max(top, bottom)), static_cast<int>(std::max(top, bottom)));
    vexo_caps_release(caps);
    return 0;
}

int PrintPlan(int argc, char *argv[]) {
    if (argc < 2) return Fail("usage: plan MODEL_DIR MODEL_FILE [KEY=VALUE...]", 2);
    std::string error;
    const vexo_caps *caps = Caps(argv[0], argv[1], &error);
    if (!caps) return Fail(error, 2);
    IppRequest request;
    if (!RequestOf(argc - 2, argv + 2, &request)) return Fail("attributes are KEY=VALUE", 2);
    vexo_plan plan;
    const int code = vexo::app::PlanRequest(caps, request, &plan, &error);
    if (code == VEXO_ERR_UNSUPPORTED) {
        std::printf("refused %s: %s\n", plan.refused ? plan.refused : "?", error.c_str());
    } else if (code != VEXO_OK) {
        std::printf("error %s\n", error.c_str());
    } else {
        std::vector<std::string> planes;
        for (int i = 0; i < plan.plane_count; ++i)
            planes.push_back(vexo::streamkit::PlaneName(LetterOf(plan.planes[i].ink)) +
                             std::to_string(plan.planes[i].depth));
        std::printf(
            "ok media=%d quality=%d color=%s prints=%s resolution=%dx%d planes=%s paper=%d size=%dx%d\n",
            plan.media_code, plan.quality_code, vexo_color_mode_name(plan.color_mode),
            vexo_color_mode_name(plan.print_color_mode), plan.x_dpi, plan.y_dpi, Joined(planes).c_str(),
            plan.paper_code, static_cast<int>(plan.paper_width_mm100),
            static_cast<int>(plan.paper_height_mm100));
    }
    vexo_caps_release(caps);
    return 0;
}

// A job set up from the plan of a request on the model; null with the reason in `error`.
vexo_job *PlannedJob(const char *model_dir, const char *model_file, const IppRequest &request, Kept *kept,
                     std::string *error) {
    const vexo_caps *caps = Caps(model_dir, model_file, error);
    if (!caps) return nullptr;
    vexo_plan plan;
    vexo_job *job = nullptr;
    if (vexo::app::PlanRequest(caps, request, &plan, error) == VEXO_OK) {
        job = vexo_job_new();
        if (vexo_job_setup_plan(job, caps, &plan, Collect, kept) != VEXO_OK) {
            *error = vexo_job_message(job);
            vexo_job_free(job);
            job = nullptr;
        }
    }
    vexo_caps_release(caps);
    if (job) kept->info = vexo_job_get_info(job);
    return job;
}

// Prints every page of a PWG raster file through the kit's intake; answers the pages or -1.
int PrintRaster(vexo_job *job, const char *file, std::string *error) {
    const int fd = open(file, O_RDONLY);
    if (fd < 0) {
        *error = std::string("cannot open ") + file;
        return -1;
    }
    cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    int pages = 0;
    Bytes line;
    while (ras && pages >= 0 && cupsRasterReadHeader2(ras, &h)) {
        vexo_raster raster{};
        raster.struct_size = sizeof raster;
        char message[512] = "";
        if (vexo_raster_from_cups_header(&raster, &h, sizeof h, message, sizeof message) != VEXO_OK) {
            *error = message;
            pages = -1;
            break;
        }
        if (vexo_page_begin_raster(job, &raster) != VEXO_OK) {
            *error = vexo_job_message(job);
            pages = -1;
            break;
        }
        line.resize(h.cupsBytesPerLine);
        for (unsigned y = 0; pages >= 0 && y < h.cupsHeight; ++y) {
            if (!cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine)) {
                *error = "short raster";
                pages = -1;
            } else if (vexo_page_write_line(job, line.data()) != VEXO_OK) {
                *error = vexo_job_message(job);
                pages = -1;
            }
        }
        if (pages >= 0 && vexo_page_end(job) != VEXO_OK) {
            *error = vexo_job_message(job);
            pages = -1;
        }
        if (pages >= 0) ++pages;
    }
    if (ras) cupsRasterClose(ras);
    close(fd);
    if (pages >= 0 && vexo_job_finish(job) != VEXO_OK) {
        *error = vexo_job_message(job);
        pages = -1;
    }
    return pages;
}

bool ReadStream(const char *file, Bytes *device, vexo::streamkit::Stream *stream, std::string *error) {
    if (!vexo::tools::ReadFileBytes(file, device, error)) return false;
    *stream = vexo::streamkit::ParseStream(*device);
    if (!stream->ok()) {
        *error = "the device file does not decode: " + stream->errors.front().message;
        return false;
    }
    return true;
}

int CheckStream(int argc, char *argv[]) {
    if (argc < 4) return Fail("usage: stream MODEL_DIR MODEL_FILE RASTER DEVICE [KEY=VALUE...]", 2);
    IppRequest request;
    if (!RequestOf(argc - 4, argv + 4, &request)) return Fail("attributes are KEY=VALUE", 2);
    Kept kept;
    std::string error;
    vexo_job *job = PlannedJob(argv[0], argv[1], request, &kept, &error);
    if (!job) return Fail(error, 2);
    vexo_job_set_plane_hook(job, KeepPlane, &kept);
    const int pages = PrintRaster(job, argv[2], &error);
    if (pages < 0) return Fail(error, 1);

    Bytes device;
    vexo::streamkit::Stream stream;
    if (!ReadStream(argv[3], &device, &stream, &error)) return Fail(error, 1);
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
            const auto it =
                kept.planes.find({static_cast<int>(p) + 1, letter});  // the hook counts pages from 1
            const std::map<int, Bytes> empty;
            const auto &rows = it != kept.planes.end() ? it->second : empty;
            // Every row either side has: a page the device got empty is compared all the same.
            const size_t height =
                std::max(page.rows(), rows.empty() ? 0 : static_cast<size_t>(rows.rbegin()->first) + 1);
            for (size_t r = 0; r < height; ++r) {
                const auto row = rows.find(static_cast<int>(r));
                const size_t width =
                    std::max(plane ? plane->widthBytes : 0, row != rows.end() ? row->second.size() : 0);
                for (size_t b = 0; b < width; ++b) {
                    const uint8_t want = row != rows.end() && b < row->second.size() ? row->second[b] : 0;
                    const uint8_t got = plane ? plane->At(r, b) : 0;
                    if (want != got) {
                        char text[160];
                        std::snprintf(text, sizeof text,
                                      "page %zu plane %s row %zu byte %zu: kit %02x, device %02x", p + 1,
                                      vexo::streamkit::PlaneName(letter).c_str(), r, b, want, got);
                        return Fail(text, 1);
                    }
                }
            }
            ++compared;
        }
    }
    if (device != kept.stream)
        return Fail("the planes agree but the device file differs from the kit's stream", 1);
    std::printf("%d pages, %d planes equal the kit's, stream identical (%zu bytes)\n", pages, compared,
                device.size());
    vexo_job_free(job);
    return 0;
}

int KitOnly(int argc, char *argv[]) {
    if (argc != 8)
        return Fail("usage: kit MODEL_DIR MODEL_FILE MEDIA_TYPE IPP_QUALITY COLOR_MODE PAPER RASTER OUT", 2);
    const IppRequest request = {{"media-type", argv[2]},
                                {"print-quality", argv[3]},
                                {"print-color-mode", argv[4]},
                                {"media", argv[5]}};
    Kept kept;
    std::string error;
    vexo_job *job = PlannedJob(argv[0], argv[1], request, &kept, &error);
    if (!job) return Fail(error, 2);
    if (PrintRaster(job, argv[6], &error) < 0) return Fail(error, 1);
    FILE *out = std::fopen(argv[7], "wb");
    const bool written =
        out && std::fwrite(kept.stream.data(), 1, kept.stream.size(), out) == kept.stream.size();
    if (!out || std::fclose(out) != 0 || !written) return Fail(std::string("cannot write ") + argv[7], 2);
    vexo_job_free(job);
    return 0;
}

// The hairline page, in the raster's pixels: 40 horizontal lines one pixel high and 40 vertical
// ones one pixel wide, at even and odd positions alike, in two blocks that do not meet.
struct Hairlines {
    static constexpr int kCount = 40, kStep = 8, kLength = 160;
    int h_x0, h_y0;  // the horizontal lines: rows h_y0 + Offset(i), columns [h_x0, h_x0 + kLength)
    int v_x0, v_y0;  // the vertical lines: columns v_x0 + Offset(i), rows [v_y0, v_y0 + kLength)
    static int Offset(int i) { return i * kStep + (i & 1); }
    Hairlines(int x_dpi, int y_dpi) {
        // 10 mm in from the paper's top left corner, the vertical block 5 mm below the other, so
        // that the page fits a 100 x 150 mm paper at 180 dpi.
        h_x0 = x_dpi * 100 / 254;
        h_y0 = y_dpi * 100 / 254;
        v_x0 = h_x0;
        v_y0 = h_y0 + Offset(kCount) + y_dpi * 50 / 254;
    }
    bool Ink(int x, int y) const {
        for (int i = 0; i < kCount; ++i) {
            if (y == h_y0 + Offset(i) && x >= h_x0 && x < h_x0 + kLength) return true;
            if (x == v_x0 + Offset(i) && y >= v_y0 && y < v_y0 + kLength) return true;
        }
        return false;
    }
};

int WriteRaster(int argc, char *argv[]) {
    if (argc != 7) return Fail("usage: raster OUT X_DPI Y_DPI TYPE WIDTH_MM100 HEIGHT_MM100 PAGES", 2);
    const int x_dpi = std::atoi(argv[1]), y_dpi = std::atoi(argv[2]);
    const std::string type = argv[3];
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    const std::string pages = argv[6];
    if (x_dpi < 1 || y_dpi < 1 || width < 1 || height < 1 ||
        (type != "sgray_8" && type != "srgb_8" && type != "black_1"))
        return Fail("bad raster settings", 2);
    pwg_media_t *media = pwgMediaForSize(width, height);
    const int fd = open(argv[0], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || !media) return Fail(std::string("cannot write ") + argv[0], 2);
    cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    const Hairlines lines(x_dpi, y_dpi);
    bool ok = ras != nullptr;
    for (size_t p = 0; ok && p < pages.size(); ++p) {
        cups_page_header2_t h;
        ok = cupsRasterInitPWGHeader(&h, media, type.c_str(), x_dpi, y_dpi, "one-sided", nullptr) &&
             cupsRasterWriteHeader2(ras, &h);
        const int samples = type == "srgb_8" ? 3 : 1;
        const bool one_bit = type == "black_1";
        Bytes row(h.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < h.cupsHeight; ++y) {
            std::fill(row.begin(), row.end(), one_bit ? 0 : 255);
            for (unsigned x = 0; pages[p] == 'h' && x < h.cupsWidth; ++x) {
                if (!lines.Ink(static_cast<int>(x), static_cast<int>(y))) continue;
                if (one_bit)
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                else
                    std::memset(&row[x * samples], 0, samples);
            }
            ok = cupsRasterWritePixels(ras, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        }
    }
    if (ras) cupsRasterClose(ras);
    if (close(fd) != 0 || !ok) return Fail(std::string("cannot write ") + argv[0], 2);
    return 0;
}

// Whether a dot of the printable area carries ink in any plane of a page.
struct InkMap {
    const vexo::streamkit::Page *page;
    const vexo_job_info *info;
    bool At(int x, int y) const {
        if (x < 0 || y < 0 || x >= info->printable_width || static_cast<size_t>(y) >= page->rows())
            return false;
        for (int i = 0; i < info->plane_count; ++i) {
            const auto *plane = page->Find(LetterOf(info->planes[i].ink));
            const int depth = info->planes[i].depth, bit = x * depth;
            if (plane && (plane->At(y, bit / 8) >> (8 - depth - bit % 8) & ((1 << depth) - 1))) return true;
        }
        return false;
    }
    bool Blank() const {
        for (const auto &plane : page->planes)
            for (size_t y = plane.FirstRow(); y < plane.EndRow(); ++y) {
                const auto line = plane.Line(y);
                if (std::any_of(line.data, line.data + line.size, [](uint8_t b) { return b != 0; }))
                    return false;
            }
        return true;
    }
};

// The dots [first, end) of raster pixels [p, p + n) at `from` dpi in a job at `to` dpi, counted
// from the printable area's edge at `offset` dots.
std::pair<int, int> DotsOf(int p, int n, int from, int to, int offset) {
    const int first = static_cast<int>(int64_t{p} * to / from);
    const int end = static_cast<int>((int64_t{p + n} * to + from - 1) / from);
    return {first - offset, std::max(end, first + 1) - offset};
}

// Checks the horizontal or the vertical lines of a hairline page.
void CheckLines(const InkMap &map, const Hairlines &lines, bool vertical, int x_dpi, int y_dpi,
                const vexo_job_info &info, int page, std::vector<std::string> *faults, int *found) {
    // Along the line and across it, in dots of the printable area.
    const int along_dpi = vertical ? info.y_dpi : info.x_dpi, across_dpi = vertical ? info.x_dpi : info.y_dpi;
    const int along_from = vertical ? y_dpi : x_dpi, across_from = vertical ? x_dpi : y_dpi;
    const int along_offset = vertical ? info.printable_y : info.printable_x;
    const int across_offset = vertical ? info.printable_x : info.printable_y;
    const int along0 = vertical ? lines.v_y0 : lines.h_x0, across0 = vertical ? lines.v_x0 : lines.h_y0;
    auto span = DotsOf(along0, Hairlines::kLength, along_from, along_dpi, along_offset);
    span.first += 2;  // the line's ends may round either way
    span.second -= 2;
    const auto ink = [&](int along, int across) {
        return vertical ? map.At(across, along) : map.At(along, across);
    };
    std::vector<std::pair<int, int>> places;
    for (int i = 0; i < Hairlines::kCount; ++i) {
        const auto at = DotsOf(across0 + Hairlines::Offset(i), 1, across_from, across_dpi, across_offset);
        places.push_back(at);
        bool present = false;
        for (int c = at.first - 1; c <= at.second && !present; ++c) {
            int inked = 0;
            for (int a = span.first; a < span.second; ++a) inked += ink(a, c);
            present = inked * 10 >= (span.second - span.first) * 9;
        }
        if (present)
            ++*found;
        else
            faults->push_back("page " + std::to_string(page) + ": the " +
                              (vertical ? "vertical" : "horizontal") + " line " + std::to_string(i) +
                              " (dots " + std::to_string(at.first) + " to " + std::to_string(at.second - 1) +
                              ") is missing");
    }
    // No ink across the block but at the lines, one dot either side.
    const int from = places.front().first - 4, to = places.back().second + 4;
    for (int c = from; c < to; ++c) {
        bool near = false;
        for (const auto &p : places) near = near || (c >= p.first - 1 && c <= p.second);
        if (near) continue;
        for (int a = span.first; a < span.second; ++a)
            if (ink(a, c)) {
                faults->push_back("page " + std::to_string(page) + ": ink at " +
                                  (vertical ? "column " : "row ") + std::to_string(c) + ", between the " +
                                  (vertical ? "vertical" : "horizontal") + " lines");
                break;
            }
    }
}

int CheckHairlines(int argc, char *argv[]) {
    if (argc < 6)
        return Fail("usage: hairlines DEVICE MODEL_DIR MODEL_FILE X_DPI Y_DPI PAGES [KEY=VALUE...]", 2);
    IppRequest request;
    if (!RequestOf(argc - 6, argv + 6, &request)) return Fail("attributes are KEY=VALUE", 2);
    Kept kept;
    std::string error;
    vexo_job *job = PlannedJob(argv[1], argv[2], request, &kept, &error);
    if (!job) return Fail(error, 2);
    const vexo_job_info &info = *kept.info;
    const int x_dpi = std::atoi(argv[3]), y_dpi = std::atoi(argv[4]);
    const std::string pages = argv[5];
    Bytes device;
    vexo::streamkit::Stream stream;
    if (!ReadStream(argv[0], &device, &stream, &error)) return Fail(error, 1);
    if (stream.pages.size() != pages.size())
        return Fail("the device file has " + std::to_string(stream.pages.size()) + " pages, the job " +
                        std::to_string(pages.size()),
                    1);
    const Hairlines lines(x_dpi, y_dpi);
    std::vector<std::string> faults;
    int found = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        const InkMap map{&stream.pages[p], &info};
        if (pages[p] == 'b') {
            if (!map.Blank())
                faults.push_back("page " + std::to_string(p + 1) + " should be blank and has ink");
            continue;
        }
        CheckLines(map, lines, false, x_dpi, y_dpi, info, static_cast<int>(p) + 1, &faults, &found);
        CheckLines(map, lines, true, x_dpi, y_dpi, info, static_cast<int>(p) + 1, &faults, &found);
    }
    const int x_printed = info.x_dpi, y_printed = info.y_dpi;
    vexo_job_free(job);
    for (size_t i = 0; i < faults.size() && i < 6; ++i)
        std::fprintf(stderr, "printer-app-check: %s\n", faults[i].c_str());
    if (!faults.empty())
        return Fail(std::to_string(faults.size()) + " faults, " + std::to_string(found) + " lines found", 1);
    std::printf("%zu pages, %d lines found at %d x %d dpi\n", pages.size(), found, x_printed, y_printed);
    return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "caps" && argc == 4) return PrintCaps(argv[2], argv[3]);
    if (command == "plan") return PrintPlan(argc - 2, argv + 2);
    if (command == "stream") return CheckStream(argc - 2, argv + 2);
    if (command == "kit") return KitOnly(argc - 2, argv + 2);
    if (command == "raster") return WriteRaster(argc - 2, argv + 2);
    if (command == "hairlines") return CheckHairlines(argc - 2, argv + 2);
    return Fail("usage: printer-app-check caps|plan|stream|kit|raster|hairlines ...", 2);
}
