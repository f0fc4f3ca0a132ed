// vexo-print: prints images and rasters on a model through the host kit, streaming the printer
// stream to a file (which appears only when the whole job succeeded), a device or standard output.
// Inputs (files or standard input) are read and handed to the kit a row at a time and the planes of
// --write-planes written a row at a time, so that memory grows neither with the image nor with the
// pages.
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
#include "raster_input.h"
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
            const std::string header = "P5\n" + std::to_string(width_) + " " + std::to_string(height_) +
                                       "\n" + std::to_string((1 << info.planes[p].depth) - 1) + "\n";
            if (!file->Open(path, error) || !file->Write(header.data(), header.size(), error)) return false;
        }
        return true;
    }
    // Line `line` of plane `plane`, packed; lines come top to bottom.
    bool Line(int line, int plane, const uint8_t *packed, int start, int end, std::string *error) {
        if (plane < 0 || static_cast<size_t>(plane) >= files_.size() || line < rows_[plane] ||
            line >= height_) {
            *error = "the kit showed plane " + std::to_string(plane) + " line " + std::to_string(line) +
                     " out of order";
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
    const std::string of = run.pages > 0 ? " of " + std::to_string(run.pages) : "";
    std::fprintf(stderr, "vexo-print: page %d%s: %3d%%%s", page, of.c_str(), percent,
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

// The exit status of a kit failure: what the user asked for or handed in is wrong, or a library
// call failed.
int StatusOf(int code) {
    return code == VEXO_ERR_SETTING || code == VEXO_ERR_UNSUPPORTED || code == VEXO_ERR_MODEL ||
                   code == VEXO_ERR_ARGUMENT || code == VEXO_ERR_PAGE
               ? kExitBadInput
               : kExitJobFailed;
}

// Feeds pages to the kit and keeps the plane files and the page report in step with them.
class Pages {
  public:
    Pages(Run &run, vexo_job *job, bool quiet) : run_(run), job_(job), quiet_(quiet) {}

    int Begin(const vexo_raster &raster) {
        ++page_;
        if (!quiet_)
            std::fprintf(stderr, "vexo-print: page %d: planes %s\n", page_, PlaneLetters(*run_.info).c_str());
        const int code = vexo_page_begin_raster(job_, &raster);
        if (code == VEXO_OK) line_.resize(vexo_pixels_line_bytes(raster.pixels, raster.width));
        return code;
    }
    uint8_t *line() { return line_.data(); }
    size_t lineBytes() const { return line_.size(); }
    int Write() { return vexo_page_write_line(job_, line_.data()); }
    // Ends the page; answers a kit code, or kPlanesFailed with the reason in run.planesError.
    int End() {
        const int code = vexo_page_end(job_);
        if (code == VEXO_OK && !run_.planesPrefix.empty() && !EndPlanes(run_, page_)) return kPlanesFailed;
        return code;
    }

    static constexpr int kPlanesFailed = 1;

  private:
    Run &run_;
    vexo_job *job_;
    bool quiet_;
    int page_ = 0;
    std::vector<uint8_t> line_;
};

// An image without a resolution of its own: the kit fits it into the printable area as its rows
// come.
int PrintImage(Pages &pages, ImageReader &image) {
    vexo_raster raster{};
    raster.struct_size = sizeof raster;
    raster.pixels = VEXO_PIXELS_RGB8;
    raster.width = image.width();
    raster.height = image.height();
    raster.placement = VEXO_PLACE_FIT;
    int code = pages.Begin(raster);
    for (int y = 0; y < image.height() && code == VEXO_OK; ++y) {
        image.ReadRow(pages.line());
        code = pages.Write();
    }
    return code == VEXO_OK ? pages.End() : code;
}

// Every page of a raster stream, each at its own resolution and where its header places it.
int PrintRaster(Pages &pages, RasterReader &reader) {
    vexo_raster raster;
    while (reader.NextPage(&raster)) {
        int code = pages.Begin(raster);
        for (int y = 0; y < raster.height && code == VEXO_OK; ++y) {
            reader.ReadLine(pages.line(), pages.lineBytes());
            code = pages.Write();
        }
        if (code == VEXO_OK) code = pages.End();
        if (code != VEXO_OK) return code;
    }
    return VEXO_OK;
}

using CapsHold = std::unique_ptr<const vexo_caps, void (*)(const vexo_caps *)>;

int PrintJob(int argc, char **argv) {
    // Rows and lines are blocks of a page freed when the page ends. glibc raises its mmap
    // threshold past a block once it is freed, so the next page's blocks would come from the heap
    // and stay there; a fixed threshold hands them back, and memory stays flat in the pages.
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
    const vexo_caps *table = nullptr;
    char why[1024] = "";
    int code = vexo_caps_get(dir.c_str(), settings.modelFile.c_str(), &table, why, sizeof why);
    if (code != VEXO_OK) return Fail(code == VEXO_ERR_MEMORY ? kExitJobFailed : kExitBadInput, why);
    const CapsHold caps(table, vexo_caps_release);
    if (settings.capabilities) return PrintCapabilities(caps.get(), settings.json);

    // The kit plans the settings once; the job is set up from that plan.
    vexo_plan plan{};
    plan.struct_size = sizeof plan;
    code = vexo_plan_job(caps.get(), settings.kit.get(), &plan, why, sizeof why);
    if (code != VEXO_OK) {
        if (settings.plan && settings.json && code == VEXO_ERR_UNSUPPORTED) PrintRefusal(plan, why);
        return Fail(StatusOf(code), why);
    }
    if (settings.plan) return PrintPlan(caps.get(), plan, settings.json);

    // Inputs are read page by page; a file that cannot even be opened stops the job before a byte
    // is written.
    for (const std::string &path : settings.images) {
        if (path != "-" && access(path.c_str(), R_OK) != 0)
            return Fail(kExitBadInput, "cannot open " + path + ": " + std::strerror(errno));
    }
    Run run;
    run.tty = isatty(STDERR_FILENO);
    run.pages = static_cast<int>(settings.images.size());
    run.planesPrefix = settings.planesPrefix;
    if (!run.file.Open(settings.output, &run.error)) return Fail(kExitJobFailed, run.error);

    vexo_job *job = vexo_job_new();
    if (job == nullptr) return Fail(kExitJobFailed, "out of memory");
    auto finish = [&](int result) {
        const std::string text = vexo_job_message(job);
        const std::string written = run.error;
        vexo_job_free(job);
        if (result == VEXO_OK) return kExitOk;
        return Fail(StatusOf(result), result == VEXO_ERR_WRITE && !written.empty() ? written : text);
    };
    code = vexo_job_setup_plan(job, caps.get(), &plan, Write, &run);
    if (code != VEXO_OK) return finish(code);
    run.info = vexo_job_get_info(job);
    if (!settings.quiet) {
        std::fprintf(stderr, "vexo-print: %s\n", PlanSummary(caps.get(), plan).c_str());
        std::fprintf(stderr,
                     "vexo-print: printable area %d x %d dots at %d x %d dpi, from dot %d, %d of the paper\n",
                     run.info->printable_width, run.info->printable_height, run.info->x_dpi, run.info->y_dpi,
                     run.info->printable_x, run.info->printable_y);
        vexo_job_set_progress(job, Progress, &run);
    }
    if (!settings.planesPrefix.empty()) vexo_job_set_plane_hook(job, KeepPlane, &run);
    Pages pages(run, job, settings.quiet);
    for (size_t i = 0; i < settings.images.size() && code == VEXO_OK; ++i) {
        // One input open at a time, read as it comes: a pipe needs no seeking.
        ByteSource source;
        std::string error;
        try {
            if (!source.Open(settings.images[i], &error)) throw ImageError(error);
            if (RasterReader::Looks(source)) {
                run.pages = 0;  // a raster's pages are known only as they come
                RasterReader raster(source);
                code = PrintRaster(pages, raster);
            } else if (LooksLikeImage(source) || source.Peek() < 0) {
                const std::unique_ptr<ImageReader> image = OpenImage(source);
                code = PrintImage(pages, *image);
            } else {
                throw ImageError(source.name() + ": not a PNG, PNM, PAM, PWG raster or CUPS raster file");
            }
        } catch (const ImageError &e) {
            finish(VEXO_OK);
            return Fail(kExitBadInput, e.what());
        }
        if (code == Pages::kPlanesFailed) {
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
