// vexo-print: prints images on a model through the host kit, streaming the printer stream to a file
// (which appears only when the whole job succeeded), a device or standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capabilities.h"
#include "job.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"
#include "vexo/vexohost.h"

using namespace vexo::tools;

#if defined(__SANITIZE_ADDRESS__)
// Both shared libraries carry their own copy of the support module, exported data included, as a
// host loads them side by side; the sanitizer's one-definition check would refuse that by design.
extern "C" const char *__asan_default_options() {
    return "detect_odr_violation=0";
}
#endif

namespace {

int Fail(int status, const std::string &message) {
    std::fprintf(stderr, "vexo-print: %s\n", message.c_str());
    return status;
}

// One page's halftoned planes as the kit handed them to the output library: levels, one byte per
// pixel, kept only for --write-planes.
struct PagePlanes {
    int width = 0, height = 0;
    std::vector<int> depths;
    std::vector<std::vector<uint8_t>> levels;
};

struct Run {
    OutputFile file;  // bytes go out as the kit hands them over
    std::string error;
    bool tty = false;
    int pages = 0;
    const vexo_job_info *info = nullptr;
    std::vector<PagePlanes> planes;
};

int Write(void *user, const void *data, size_t length) {
    Run &run = *static_cast<Run *>(user);
    return run.file.Write(data, length, &run.error) ? 0 : 1;
}

void Progress(void *user, int page, int percent) {
    const Run &run = *static_cast<Run *>(user);
    std::fprintf(stderr, "vexo-print: page %d of %d: %3d%%%s", page, run.pages, percent,
                 run.tty && percent < 100 ? "\r" : "\n");
    std::fflush(stderr);
}

void KeepPlane(void *user, int page, int line, int plane, const uint8_t *packed, int start, int end) {
    Run &run = *static_cast<Run *>(user);
    while (run.planes.size() < static_cast<size_t>(page)) {
        PagePlanes &p = run.planes.emplace_back();
        p.width = run.info->printable_width;
        p.height = run.info->printable_height;
        for (int i = 0; i < run.info->plane_count; ++i) {
            p.depths.push_back(run.info->planes[i].depth);
            p.levels.emplace_back(static_cast<size_t>(p.width) * p.height, 0);
        }
    }
    PagePlanes &p = run.planes[page - 1];
    const int depth = p.depths[plane];
    uint8_t *row = p.levels[plane].data() + static_cast<size_t>(line) * p.width;
    for (int x = start; x < end; ++x) {
        const int bit = x * depth;
        row[x] = (packed[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
    }
}

// Writes each page's planes as grey images whose values are the levels.
bool WritePlanes(const std::string &prefix, const Run &run, std::string *error) {
    for (size_t page = 0; page < run.planes.size(); ++page) {
        const PagePlanes &p = run.planes[page];
        for (size_t plane = 0; plane < p.levels.size(); ++plane) {
            const std::string header = "P5\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n" +
                                       std::to_string((1 << p.depths[plane]) - 1) + "\n";
            std::vector<uint8_t> bytes(header.begin(), header.end());
            bytes.insert(bytes.end(), p.levels[plane].begin(), p.levels[plane].end());
            const std::string path = prefix + "-p" + std::to_string(page + 1) + "-" + std::to_string(plane) + ".pgm";
            if (!WriteOutputFile(path, bytes, error)) return false;
        }
    }
    return true;
}

std::string PlaneLetters(const vexo_job_info &info) {
    static const char kLetters[] = "CMYKcmy";
    std::string names, bits;
    for (int p = 0; p < info.plane_count; ++p) {
        names += std::string(p ? " " : "") + kLetters[info.planes[p].ink];
        bits += (p ? "," : "") + std::to_string(info.planes[p].depth);
    }
    return names + " of " + bits + " bits";
}

// The exit status of a kit failure: what the user asked for is wrong, or a library call failed.
int StatusOf(int code) {
    return code == VEXO_ERR_SETTING || code == VEXO_ERR_UNSUPPORTED || code == VEXO_ERR_MODEL ||
                   code == VEXO_ERR_ARGUMENT
               ? kExitBadInput
               : kExitJobFailed;
}

}  // namespace

int main(int argc, char **argv) {
    JobSettings settings;
    std::string message;
    int status = kExitOk;
    if (!ParseJobOptions(argc, argv, &settings, &message, &status)) {
        std::fputs(message.c_str(), status == kExitOk ? stdout : stderr);
        return status;
    }
    const std::string dir = settings.modelDir.empty() ? vexo_default_model_dir() : settings.modelDir;
    const std::string modelPath = dir + (dir.back() == '/' ? "" : "/") + settings.modelFile;
    if (access(modelPath.c_str(), R_OK) != 0)
        return Fail(kExitBadInput, "model file " + modelPath + ": " + std::strerror(errno));
    if (settings.capabilities) return PrintCapabilities(dir, settings.modelFile, settings.json);

    std::vector<RgbImage> images;
    try {
        for (const std::string &path : settings.images) images.push_back(LoadImage(path));
    } catch (const ImageError &e) {
        return Fail(kExitBadInput, e.what());
    }

    Run run;
    run.tty = isatty(STDERR_FILENO);
    run.pages = static_cast<int>(images.size());
    if (!run.file.Open(settings.output, &run.error)) return Fail(kExitJobFailed, run.error);

    vexo_settings *kit = vexo_settings_new();
    vexo_job *job = vexo_job_new();
    if (kit == nullptr || job == nullptr) return Fail(kExitJobFailed, "out of memory");
    for (const auto &[key, value] : settings.kit) vexo_settings_set(kit, key.c_str(), value.c_str(), nullptr, 0);
    auto finish = [&](int code) {
        const std::string text = vexo_job_message(job);
        const std::string written = run.error;
        vexo_job_free(job);
        vexo_settings_free(kit);
        if (code == VEXO_OK) return kExitOk;
        return Fail(StatusOf(code), code == VEXO_ERR_WRITE && !written.empty() ? written : text);
    };
    int code = vexo_job_setup(job, dir.c_str(), settings.modelFile.c_str(), kit, Write, &run);
    if (code != VEXO_OK) return finish(code);
    run.info = vexo_job_get_info(job);
    if (!settings.quiet) {
        std::fprintf(stderr, "vexo-print: printable area %d x %d dots at %d x %d dpi\n", run.info->printable_width,
                     run.info->printable_height, run.info->x_dpi, run.info->y_dpi);
        vexo_job_set_progress(job, Progress, &run);
    }
    if (!settings.planesPrefix.empty()) vexo_job_set_plane_hook(job, KeepPlane, &run);
    for (size_t i = 0; i < images.size() && code == VEXO_OK; ++i) {
        if (!settings.quiet) std::fprintf(stderr, "vexo-print: page %zu: planes %s\n", i + 1, PlaneLetters(*run.info).c_str());
        const RgbImage &image = images[i];
        code = vexo_print_image(job, VEXO_PIXELS_RGB8, image.width, image.height, static_cast<size_t>(image.width) * 3,
                                image.rgb.data());
        // A page without a dot still counts: its planes are blank.
        if (code == VEXO_OK && !settings.planesPrefix.empty() && run.planes.size() < i + 1)
            KeepPlane(&run, static_cast<int>(i + 1), 0, 0, nullptr, 0, 0);
    }
    if (code == VEXO_OK) code = vexo_job_finish(job);
    if (code != VEXO_OK) return finish(code);
    finish(VEXO_OK);

    if (!settings.planesPrefix.empty() && !WritePlanes(settings.planesPrefix, run, &run.error))
        return Fail(kExitJobFailed, run.error);
    if (!run.file.Commit(&run.error)) return Fail(kExitJobFailed, run.error);
    return kExitOk;
}
