// The filter's main loop over CUPS raster pages (see raster_filter.h).
#include "cups/raster_filter.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cups/format_text.h"
#include "cups/ppd_names.h"

namespace vexo::cupsfilter {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kMaxPagePoints = 1e6;  // 350 m: beyond any paper, small enough to compute with
constexpr int kMm100PerInch = 2540;
// Two page sizes in hundredths of a millimetre are the same paper within half a millimetre: CUPS
// raster headers carry whole points.
constexpr int kPaperTolerance_mm100 = 50;

std::string OneLine(std::string text) {
    for (char &c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Counts what the raster reader took, so that a header cut short can be told from the clean end
// of the input (the reader answers 0 for both).
struct Reader {
    const FilterIo *io = nullptr;
    uint64_t delivered = 0;
    int error = 0;  // errno of a failed read
    bool cancelled() const { return io->cancel && *io->cancel; }
};

ssize_t ReadRaster(void *context, unsigned char *buffer, size_t length) {
    auto *reader = static_cast<Reader *>(context);
    if (reader->cancelled()) return -1;
    const ssize_t got = reader->io->read(buffer, length);
    if (got < 0) {
        reader->error = errno ? errno : EIO;
        return -1;
    }
    reader->delivered += static_cast<uint64_t>(got);
    return got;
}

bool IsGray(const vexo_raster &r) {
    return r.pixels != VEXO_PIXELS_RGB8 && r.pixels != VEXO_PIXELS_CMYK8;
}

// The page size of a header in hundredths of a millimetre: the exact size where the header has
// one (version 2 and 3), else the whole points.
void PageSize_mm100(const cups_page_header2_t &h, int32_t *width, int32_t *height) {
    double w = h.cupsPageSize[0] > 0 ? h.cupsPageSize[0] : h.PageSize[0];
    double l = h.cupsPageSize[1] > 0 ? h.cupsPageSize[1] : h.PageSize[1];
    if (!(w >= 0 && w <= kMaxPagePoints)) w = 0;
    if (!(l >= 0 && l <= kMaxPagePoints)) l = 0;
    *width = static_cast<int32_t>(std::lround(w * kMm100PerInch / kPointsPerInch));
    *height = static_cast<int32_t>(std::lround(l * kMm100PerInch / kPointsPerInch));
}

// The page size a header names (cupsPageSizeName, as a PWG or PPD size name), in hundredths of a
// millimetre, where the name agrees with the header's page size within the tolerance: exact
// where the header's own size is whole points. A header with its exact size (version 2 and 3)
// keeps it: a PPD's custom size name, Custom.WxH in points with two decimals, is coarser.
bool NamedSize_mm100(const cups_page_header2_t &h, int32_t width, int32_t height, int32_t *namedWidth,
                     int32_t *namedHeight) {
    if (h.cupsPageSize[0] > 0 && h.cupsPageSize[1] > 0) return false;
    char name[sizeof h.cupsPageSizeName + 1] = "";
    std::memcpy(name, h.cupsPageSizeName, sizeof h.cupsPageSizeName);
    if (!name[0]) return false;
    const pwg_media_t *media = pwgMediaForPWG(name);
    if (!media) media = pwgMediaForPPD(name);
    if (!media || std::abs(media->width - width) > kPaperTolerance_mm100 ||
        std::abs(media->length - height) > kPaperTolerance_mm100)
        return false;
    *namedWidth = media->width;
    *namedHeight = media->length;
    return true;
}

// The kit's paper setting for the raster's page size: the kit finds the model's paper of that size.
std::string PaperFor(const cups_page_header2_t &h) {
    int32_t width = 0, height = 0;
    PageSize_mm100(h, &width, &height);
    NamedSize_mm100(h, width, height, &width, &height);
    return RasterPaperSetting(width, height);
}

std::string Planes(const vexo_plan &plan) {
    std::string text;
    for (int i = 0; i < plan.plane_count && i < VEXO_MAX_PLANES; ++i)
        text += Printf("%s%s:%d", i ? "," : "", vexo_ink_name(plan.planes[i].ink), plan.planes[i].depth);
    return text;
}

class Job {
  public:
    Job(const JobChoices &choices, const FilterIo &io) : choices_(choices), io_(io) { reader_.io = &io; }
    ~Job() {
        if (job_) vexo_job_free(job_);
        vexo_caps_release(caps_);
        if (raster_) cupsRasterClose(raster_);
    }
    int Run();

  private:
    bool Fail(const std::string &what) {
        io_.log("ERROR: " + OneLine(what));
        return false;
    }
    bool KitFail(const char *call, int code) {
        const char *message = job_ ? vexo_job_message(job_) : "";
        return Fail(std::string(call) + ": " + (message && *message ? message : vexo_strerror(code)));
    }
    bool Cancelled() const { return io_.cancel && *io_.cancel; }
    bool SetUp(const cups_page_header2_t &h, const vexo_raster &raster);
    bool PrintPage(const vexo_raster &raster, unsigned bytesPerLine, int page);
    // Ends the stream as the printer expects after a failure mid-job: what was sent stays a
    // valid job.
    void CloseAfterFailure(bool pageOpen) {
        if (pageOpen) vexo_page_end(job_);
        vexo_job_finish(job_);
    }
    static void Progress(void *user, int page, int percent) {
        static_cast<Job *>(user)->io_.log(Printf("INFO: Printing page %d, %d%%", page, percent));
    }

    const JobChoices &choices_;
    const FilterIo &io_;
    Reader reader_;
    cups_raster_t *raster_ = nullptr;
    const vexo_caps *caps_ = nullptr;
    vexo_job *job_ = nullptr;
    std::string paper_;  // the job's paper setting, from the first page
    std::vector<uint8_t> line_;
};

struct Settings {
    vexo_settings *settings = vexo_settings_new();
    ~Settings() { vexo_settings_free(settings); }
};

// Plans the job from the choices and the first page (its paper; its colour where no colour was
// chosen) and sets it up from the plan: a refusal is the plan's own message.
bool Job::SetUp(const cups_page_header2_t &h, const vexo_raster &raster) {
    if (choices_.modelFile.empty()) return Fail("the PPD names no model file (*vexoModelFile)");
    char message[1024] = "";
    const int found =
        vexo_caps_get(choices_.modelDir.c_str(), choices_.modelFile.c_str(), &caps_, message, sizeof message);
    if (found != VEXO_OK) {
        caps_ = nullptr;
        return Fail(std::string("model ") + choices_.modelFile + ": " + message);
    }
    Settings s;
    if (!s.settings) return Fail("out of memory");
    paper_ = PaperFor(h);
    bool colorChosen = false;
    auto set = [&](const std::string &key, const std::string &value) {
        colorChosen |= key == "color" || key == "print-color-mode";
        if (vexo_settings_set(s.settings, key.c_str(), value.c_str(), message, sizeof message) == VEXO_OK)
            return true;
        return Fail(Printf("the job's %s \"%s\" cannot be read: %s", key.c_str(), value.c_str(), message));
    };
    for (const auto &[key, value] : choices_.settings)
        if (!set(key, value)) return false;
    if (!set("paper", paper_) || (!colorChosen && !set("color", IsGray(raster) ? "monochrome" : "color")))
        return false;

    vexo_plan plan{};
    plan.struct_size = sizeof plan;
    message[0] = '\0';
    const int planned = vexo_plan_job(caps_, s.settings, &plan, message, sizeof message);
    if (planned != VEXO_OK) {
        if (plan.refused) io_.log(Printf("DEBUG: plan refused: %s", plan.refused));
        return Fail(*message ? message : vexo_strerror(planned));
    }
    io_.log(Printf(
        "DEBUG: %s: media %d quality %d color %d printed in %d, %d x %d dpi, plane mode %d, planes %s, "
        "paper %d (%d x %d)",
        choices_.modelFile.c_str(), plan.media_code, plan.quality_code, plan.color_mode,
        plan.print_color_mode, plan.x_dpi, plan.y_dpi, plan.plane_mode, Planes(plan).c_str(), plan.paper_code,
        plan.paper_width_mm100, plan.paper_height_mm100));
    job_ = vexo_job_new();
    if (!job_) return Fail("out of memory");
    const int set_up = vexo_job_setup_plan(job_, caps_, &plan, io_.write, io_.writeUser);
    if (set_up != VEXO_OK) return KitFail("job set-up", set_up);
    vexo_job_set_progress(job_, Progress, this);
    return true;
}

// The page's header was accepted by the kit; the kit checks it against the job's paper and limits
// before the filter sizes a line for it.
bool Job::PrintPage(const vexo_raster &raster, unsigned bytesPerLine, int page) {
    io_.log(Printf("INFO: Printing page %d", page));
    const int begun = vexo_page_begin_raster(job_, &raster);
    if (begun != VEXO_OK) {
        KitFail(Printf("page %d", page).c_str(), begun);
        CloseAfterFailure(false);
        return false;
    }
    line_.resize(bytesPerLine);
    for (int y = 0; y < raster.height && !Cancelled(); ++y) {
        if (cupsRasterReadPixels(raster_, line_.data(), bytesPerLine) != bytesPerLine) {
            if (Cancelled()) break;
            Fail(Printf("page %d ends after %d of its %d lines (the raster input is truncated)", page, y,
                        raster.height));
            CloseAfterFailure(true);
            return false;
        }
        const int written = vexo_page_write_line(job_, line_.data());
        if (written != VEXO_OK) {
            KitFail(Printf("page %d", page).c_str(), written);
            CloseAfterFailure(true);
            return false;
        }
    }
    const int ended = vexo_page_end(job_);
    if (ended != VEXO_OK) {
        KitFail(Printf("page %d", page).c_str(), ended);
        vexo_job_finish(job_);
        return false;
    }
    io_.log(Printf("PAGE: %d 1", page));
    return true;
}

int Job::Run() {
    raster_ = cupsRasterOpenIO(ReadRaster, &reader_, CUPS_RASTER_READ);
    if (!raster_) {
        if (Cancelled()) return kExitOk;
        if (reader_.error)
            Fail(std::string("reading the raster input: ") + std::strerror(reader_.error));
        else if (reader_.delivered > 0)
            Fail("the input is not a CUPS raster stream (no raster synchronisation word)");
        else {
            io_.log("INFO: The raster input is empty; nothing to print");
            return kExitOk;
        }
        return kExitFailed;
    }
    int page = 0;
    uint64_t deliveredAtPageEnd = reader_.delivered;
    cups_page_header2_t h;
    auto stop = [&](const std::string &what) {
        Fail(what);
        if (job_) vexo_job_finish(job_);
        return kExitFailed;
    };
    while (!Cancelled()) {
        std::memset(&h, 0, sizeof h);
        if (!cupsRasterReadHeader2(raster_, &h)) {
            if (Cancelled()) break;
            if (reader_.error)
                return stop(std::string("reading the raster input: ") + std::strerror(reader_.error));
            if (reader_.delivered > deliveredAtPageEnd)
                return stop(Printf("the header of page %d is truncated or damaged", page + 1));
            break;  // the clean end of the input
        }
        ++page;
        vexo_raster raster{};
        raster.struct_size = sizeof raster;
        char message[512] = "";
        if (vexo_raster_from_cups_header(&raster, &h, sizeof h, message, sizeof message) != VEXO_OK)
            return stop(Printf("page %d: %s", page, message));
        if (page == 1) {
            if (!SetUp(h, raster)) return kExitFailed;
        } else if (const std::string paper = PaperFor(h); paper != paper_) {
            return stop(
                Printf("page %d is on paper %s, but the job was set up for paper %s; print pages of "
                       "another size as a job of their own",
                       page, paper.c_str(), paper_.c_str()));
        }
        if (!PrintPage(raster, h.cupsBytesPerLine, page)) return kExitFailed;
        deliveredAtPageEnd = reader_.delivered;
    }
    if (job_) {
        const int finished = vexo_job_finish(job_);
        if (finished != VEXO_OK) {
            KitFail("job end", finished);
            return kExitFailed;
        }
    }
    if (Cancelled()) io_.log("INFO: Job cancelled");
    return kExitOk;
}

int DiscardStream(void *, const void *, size_t) {
    return 0;
}

}  // namespace

int RunRasterJob(const JobChoices &choices, const FilterIo &io) {
    Job job(choices, io);
    return job.Run();
}

int RunRasterBuffer(const JobChoices &choices, const uint8_t *data, size_t size, vexo_write_fn write,
                    void *writeUser, const LogFn &log) {
    size_t at = 0;
    FilterIo io;
    io.read = [&](uint8_t *buffer, size_t length) -> ssize_t {
        const size_t n = std::min(length, size - at);
        if (n) std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    };
    io.write = write ? write : DiscardStream;
    io.writeUser = writeUser;
    io.log = log ? log : LogFn([](const std::string &) {});
    return RunRasterJob(choices, io);
}

}  // namespace vexo::cupsfilter
