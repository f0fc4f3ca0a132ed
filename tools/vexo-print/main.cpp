// vexo-print: prints images on a model through the host kit, streaming the printer stream to a file
// (which appears only when the whole job succeeded), a device or standard output. Images are read
// one page at a time and the planes of --write-planes written a row at a time, so that memory
// stays flat however many pages a job has.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capabilities.h"
#include "job.h"
#include "tools/common/image_io.h"
#include "tools/common/output_file.h"
#include "tools/common/tool.h"
#include "vexo/vexohost.h"

using namespace vexo::tools;

namespace {

// The halftoned planes of the page in hand as grey images whose values are the levels, written a
// row at a time as the kit shows the lines (rows it does not show are blank).
class PlaneFiles {
  public:
    bool Begin(const std::string &prefix, int page, const vexo_job_info &info, std::string *error) {
        width_ = info.printable_width;
        height_ = info.printable_height;
        files_.clear();
        rows_.assign(static_cast<size_t>(info.plane_count), 0);
        depths_.clear();
        row_.assign(static_cast<size_t>(width_), 0);
        blank_.assign(static_cast<size_t>(width_), 0);
        for (int p = 0; p < info.plane_count; ++p) {
            depths_.push_back(info.planes[p].depth);
            auto &file = files_.emplace_back(std::make_unique<OutputFile>());
            const std::string path = prefix + "-p" + std::to_string(page) + "-" + std::to_string(p) + ".pgm";
            const std::string header = "P5\n" + std::to_string(width_) + " " + std::to_string(height_) + "\n" +
                                       std::to_string((1 << info.planes[p].depth) - 1) + "\n";
            if (!file->Open(path, error) || !file->Write(header.data(), header.size(), error)) return false;
        }
        return true;
    }
    // Line `line` of plane `plane`, packed; lines come top to bottom.
    bool Line(int line, int plane, const uint8_t *packed, int start, int end, std::string *error) {
        if (plane < 0 || static_cast<size_t>(plane) >= files_.size() || line < rows_[plane] || line >= height_) {
            *error = "the kit showed plane " + std::to_string(plane) + " line " + std::to_string(line) + " out of order";
            return false;
        }
        if (!Blank(plane, line, error)) return false;
        const int depth = depths_[plane];
        std::fill(row_.begin(), row_.end(), 0);
        for (int x = std::max(start, 0); x < end && x < width_; ++x) {
            const int bit = x * depth;
            row_[x] = (packed[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        }
        rows_[plane] = line + 1;
        return files_[plane]->Write(row_.data(), row_.size(), error);
    }
    // Ends the page: the rows not shown are blank.
    bool End(std::string *error) {
        for (size_t p = 0; p < files_.size(); ++p)
            if (!Blank(static_cast<int>(p), height_, error) || !files_[p]->Commit(error)) return false;
        files_.clear();
        return true;
    }
    bool open() const { return !files_.empty(); }

  private:
    bool Blank(int plane, int until, std::string *error) {
        for (; rows_[plane] < until; ++rows_[plane])
            if (!files_[plane]->Write(blank_.data(), blank_.size(), error)) return false;
        return true;
    }

    int width_ = 0, height_ = 0;
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<int> rows_;  // rows written per plane
    std::vector<int> depths_;
    std::vector<uint8_t> row_, blank_;  // a row in the making; a white row
};

struct Run {
    OutputFile file;  // bytes go out as the kit hands them over
    std::string error;
    bool tty = false;
    int pages = 0;
    const vexo_job_info *info = nullptr;
    std::string planesPrefix;
    PlaneFiles planes;
    int planesPage = 0;  // the page whose plane files are open
    std::string planesError;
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
    if (!run.planesError.empty()) return;
    if (page != run.planesPage) {
        if ((run.planes.open() && !run.planes.End(&run.planesError)) ||
            !run.planes.Begin(run.planesPrefix, page, *run.info, &run.planesError))
            return;
        run.planesPage = page;
    }
    run.planes.Line(line, plane, packed, start, end, &run.planesError);
}

// Ends the plane files of page `page`, which may have shown no line at all.
bool EndPlanes(Run &run, int page) {
    if (run.planesError.empty() && run.planesPage != page) {
        if (run.planes.Begin(run.planesPrefix, page, *run.info, &run.planesError)) run.planesPage = page;
    }
    return run.planesError.empty() && run.planes.End(&run.planesError);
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

int PrintJob(int argc, char **argv) {
    // Every page's image and rasters are large blocks freed when the page ends. glibc raises its
    // mmap threshold past a block once it is freed, so the next page's blocks would come from the
    // heap and stay there; a fixed threshold hands them back, and memory stays flat in the pages.
    constexpr int kLargeBlock = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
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

    // Images are decoded page by page; one that cannot even be opened stops the job before a byte
    // is written.
    for (const std::string &path : settings.images) {
        if (access(path.c_str(), R_OK) != 0) return Fail(kExitBadInput, "cannot open " + path + ": " + std::strerror(errno));
    }
    Run run;
    run.tty = isatty(STDERR_FILENO);
    run.pages = static_cast<int>(settings.images.size());
    run.planesPrefix = settings.planesPrefix;
    if (!run.file.Open(settings.output, &run.error)) return Fail(kExitJobFailed, run.error);

    vexo_job *job = vexo_job_new();
    if (job == nullptr) return Fail(kExitJobFailed, "out of memory");
    auto finish = [&](int code) {
        const std::string text = vexo_job_message(job);
        const std::string written = run.error;
        vexo_job_free(job);
        if (code == VEXO_OK) return kExitOk;
        return Fail(StatusOf(code), code == VEXO_ERR_WRITE && !written.empty() ? written : text);
    };
    int code = vexo_job_setup(job, dir.c_str(), settings.modelFile.c_str(), settings.kit.get(), Write, &run);
    if (code != VEXO_OK) return finish(code);
    run.info = vexo_job_get_info(job);
    if (!settings.quiet) {
        std::fprintf(stderr, "vexo-print: printable area %d x %d dots at %d x %d dpi\n", run.info->printable_width,
                     run.info->printable_height, run.info->x_dpi, run.info->y_dpi);
        vexo_job_set_progress(job, Progress, &run);
    }
    if (!settings.planesPrefix.empty()) vexo_job_set_plane_hook(job, KeepPlane, &run);
    for (size_t i = 0; i < settings.images.size() && code == VEXO_OK; ++i) {
        // One image in memory at a time.
        RgbImage image;
        try {
            image = LoadImage(settings.images[i]);
        } catch (const ImageError &e) {
            finish(VEXO_OK);
            return Fail(kExitBadInput, e.what());
        }
        if (!settings.quiet) std::fprintf(stderr, "vexo-print: page %zu: planes %s\n", i + 1, PlaneLetters(*run.info).c_str());
        code = vexo_print_image(job, VEXO_PIXELS_RGB8, image.width, image.height, static_cast<size_t>(image.width) * 3,
                                image.rgb.data());
        if (code == VEXO_OK && !settings.planesPrefix.empty() && !EndPlanes(run, static_cast<int>(i + 1))) {
            finish(VEXO_OK);
            return Fail(kExitJobFailed, run.planesError);
        }
    }
    if (code == VEXO_OK) code = vexo_job_finish(job);
    if (code != VEXO_OK) return finish(code);
    finish(VEXO_OK);
    if (!run.file.Commit(&run.error)) return Fail(kExitJobFailed, run.error);
    return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
    return vexo::tools::RunMain("vexo-print", PrintJob, argc, argv);
}
