// The raster callbacks: a job's IPP attributes go to the kit's plan as the job gave them, the job is
// set up from the plan, and every page reaches the kit's raster intake as PAPPL hands it over (its
// header and its lines, 1-bit or 8-bit), at whatever resolution it has. The stream goes to the
// device as the kit hands it over; the first page's bytes are also kept for the web page's preview.
#include "printer-app/raster_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "printer-app/app.h"
#include "printer-app/job_plan.h"
#include "printer-app/preview.h"

namespace vexo::app {

namespace {

struct RasterJob {
    PrinterData *printer = nullptr;
    pappl_job_t *job = nullptr;
    pappl_device_t *device = nullptr;
    vexo_job *kit = nullptr;
    const vexo_job_info *info = nullptr;
    std::string settings;  // in words, for the web page
    bool failed = false;
    bool page_open = false;
    int pages = 0;
    // The page header PAPPL made for the job; see RasterStartPage.
    cups_page_header2_t pappl_header{};

    // The first page's stream, for the preview; closed once that page has ended.
    int tee = -1;
    // Empty means there is no copy to preview or delete.
    std::string tee_path;
};

RasterJob *Of(pappl_job_t *job) {
    return static_cast<RasterJob *>(papplJobGetData(job));
}

void Fail(RasterJob *rj, const std::string &message) {
    // Only the first failure is reported, so a follow-on error cannot replace its cause.
    if (rj->failed) return;
    rj->failed = true;
    papplJobSetMessage(rj->job, "%s", message.c_str());
    papplLogJob(rj->job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
}

// Prefers the kit's own message and falls back to the general text for the code. It reads the kit
// job, so it has to be called before FreeJob.
void FailKit(RasterJob *rj, int code) {
    const char *text = vexo_job_message(rj->kit);
    Fail(rj, text && *text ? std::string(text) : std::string(vexo_strerror(code)));
}

// The kit's output callback, which answers 0 on success and 1 when the device refuses the data.
// While the tee is open the bytes go into the copy first; trouble there never changes the answer.
int WriteToDevice(void *user, const void *data, size_t length) {
    RasterJob *rj = static_cast<RasterJob *>(user);
    if (rj->tee >= 0) {
        const char *p = static_cast<const char *>(data);
        size_t left = length;
        while (left > 0) {
            // A write may take only part of the data, so the loop moves on by what was taken and
            // tries again after an interruption.
            const ssize_t n = write(rj->tee, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {  // the preview is lost, not the job
                close(rj->tee);
                rj->tee = -1;
                unlink(rj->tee_path.c_str());
                // The empty path tells RasterEndJob to draw no preview and FreeJob that there is
                // no file to delete.
                rj->tee_path.clear();
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    return papplDeviceWrite(rj->device, data, length) < 0 ? 1 : 0;
}

// May be called again after the tee is closed, as -1 marks it so. The file itself stays on disk
// for WritePreview until FreeJob removes it.
void CloseTee(RasterJob *rj) {
    if (rj->tee >= 0) close(rj->tee);
    rj->tee = -1;
}

// The IPP words of PAPPL's colour modes, as the kit reads print-color-mode.
const char *ColorModeKeyword(pappl_color_mode_t mode) {
    switch (mode) {
        case PAPPL_COLOR_MODE_AUTO:
            return "auto";
        case PAPPL_COLOR_MODE_AUTO_MONOCHROME:
            return "auto-monochrome";
        case PAPPL_COLOR_MODE_BI_LEVEL:
            return "bi-level";
        case PAPPL_COLOR_MODE_COLOR:
            return "color";
        case PAPPL_COLOR_MODE_PROCESS_MONOCHROME:
            return "process-monochrome";
        default:
            return "monochrome";
    }
}

// A job's media size as the kit reads "media": the PWG name, a custom size by its measures.
std::string SizeOf(const pappl_media_col_t &media) {
    if (!*media.size_name || !std::strncmp(media.size_name, "custom_", 7))
        return CustomSizeName(media.size_width, media.size_length);
    return media.size_name;
}

// What the job asks, attribute by attribute: what it carries itself, and where it says nothing a
// default someone set on the printer (which PAPPL's options hold then); where that is still the
// model's own, nothing, so that the kit plans the model's defaults.
IppRequest RequestOf(pappl_job_t *job, const pappl_pr_options_t *options, const Driver &driver) {
    IppRequest request;
    const PrinterDefaults &model = driver.defaults;
    ipp_t *col = nullptr;
    if (ipp_attribute_t *attr = papplJobGetAttribute(job, "media-col")) col = ippGetCollection(attr, 0);
    const bool job_type = col && ippFindAttribute(col, "media-type", IPP_TAG_ZERO);
    const bool job_size = papplJobGetAttribute(job, "media") ||
                          (col && (ippFindAttribute(col, "media-size", IPP_TAG_ZERO) ||
                                   ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)));
    if (job_type || (*options->media.type && model.media_type != options->media.type))
        request.emplace_back("media-type", options->media.type);
    if (job_size || SizeOf(options->media) != model.paper)
        request.emplace_back("media", SizeOf(options->media));
    if (papplJobGetAttribute(job, "print-quality") || options->print_quality != model.ipp_quality)
        request.emplace_back("print-quality", std::to_string(static_cast<int>(options->print_quality)));
    if (ipp_attribute_t *attr = papplJobGetAttribute(job, "print-color-mode"))
        request.emplace_back("print-color-mode",
                             ippGetString(attr, 0, nullptr) ? ippGetString(attr, 0, nullptr) : "");
    else if (options->print_color_mode != PapplColorMode(model.color_mode))
        request.emplace_back("print-color-mode", ColorModeKeyword(options->print_color_mode));
    if (ipp_attribute_t *attr = papplJobGetAttribute(job, "printer-resolution")) {
        ipp_res_t units;
        int y = 0;
        const int x = ippGetResolution(attr, 0, &y, &units);
        request.emplace_back("printer-resolution", ResolutionName(x, y));
    }
    return request;
}

// A cancelled job stops within a page.
int KeepGoing(void *user, int page, int percent) {
    (void)page;
    (void)percent;
    return papplJobIsCanceled(static_cast<RasterJob *>(user)->job) ? 1 : 0;
}

void FreeJob(RasterJob *rj) {
    CloseTee(rj);
    if (!rj->tee_path.empty()) unlink(rj->tee_path.c_str());
    vexo_job_free(rj->kit);
    // Cleared before the delete, so that a later callback gets null from Of and not a dangling
    // pointer.
    papplJobSetData(rj->job, nullptr);
    delete rj;
}

}  // namespace

bool RasterStartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    auto *rj = new RasterJob;
    rj->printer = static_cast<PrinterData *>(data.extension);
    rj->job = job;
    rj->device = device;
    papplJobSetData(job, rj);
    const Driver *driver = rj->printer->driver;

    const IppRequest request = RequestOf(job, options, *driver);
    std::string asked;
    for (const auto &attribute : request) asked += " " + attribute.first + "=" + attribute.second;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Planning%s.",
                asked.empty() ? " the model's defaults" : asked.c_str());
    vexo_plan plan;
    std::string message;
    int code = PlanRequest(driver->caps, request, &plan, &message);
    rj->kit = code == VEXO_OK ? vexo_job_new() : nullptr;
    if (code == VEXO_OK && !rj->kit) code = VEXO_ERR_MEMORY;
    if (code == VEXO_OK) {
        code = vexo_job_setup_plan(rj->kit, driver->caps, &plan, WriteToDevice, rj);
        if (code != VEXO_OK)
            message = *vexo_job_message(rj->kit) ? vexo_job_message(rj->kit) : vexo_strerror(code);
    }
    if (code != VEXO_OK) {
        Fail(rj, message.empty() ? vexo_strerror(code) : message);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        FreeJob(rj);
        return false;
    }
    vexo_job_set_progress_check(rj->kit, KeepGoing, rj);
    rj->info = vexo_job_get_info(rj->kit);
    rj->pappl_header = options->header;
    // What PAPPL renders itself (PNG, JPEG) it has laid out before this call, at the resolution it
    // chose from print-quality: the kit takes it at that resolution, losing no line.
    rj->settings = PlanWords(driver->caps, plan);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing with %s.", rj->settings.c_str());

    const std::string &spool = rj->printer->app->spool_dir;
    if (!spool.empty()) {
        rj->tee_path = spool + "/vexo-sent-" + std::to_string(papplPrinterGetID(papplJobGetPrinter(job))) +
                       "-" + std::to_string(papplJobGetID(job)) + ".prn";
        rj->tee = open(rj->tee_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (rj->tee < 0) rj->tee_path.clear();
    }
    return true;
}

void RasterJobPlan(pappl_job_t *job, int *x_dpi, int *y_dpi, bool *color) {
    const RasterJob *rj = Of(job);
    *x_dpi = rj && rj->info ? rj->info->x_dpi : 0;
    *y_dpi = rj && rj->info ? rj->info->y_dpi : 0;
    *color = !(rj && rj->info && rj->info->color_mode == VEXO_MONOCHROME);
}

bool RasterStartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page) {
    (void)device;
    RasterJob *rj = Of(job);
    if (!rj || rj->failed) return false;
    // The header as PAPPL read it: the kit checks every size and resolution it claims before
    // anything is allocated for the page.
    const cups_page_header2_t &h = options->header;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                "Page %u: %u x %u pixels at %u x %u dpi, %u bits in colour space %u.", page, h.cupsWidth,
                h.cupsHeight, h.HWResolution[0], h.HWResolution[1], h.cupsBitsPerPixel, h.cupsColorSpace);
    vexo_raster raster{};
    raster.struct_size = sizeof raster;
    char message[512] = "";
    int code = vexo_raster_from_cups_header(&raster, &options->header, sizeof options->header, message,
                                            sizeof message);
    if (code != VEXO_OK) {
        Fail(rj, *message ? message : vexo_strerror(code));
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    // PAPPL hands a client's PWG raster page over with the client's own header, except a page it
    // renders again first, at the type and resolution it picked for the job: it does so with a
    // 1-bit page (or a type it does not list), and loses the page's lines there. Such a page
    // carries PAPPL's job header byte for byte, which a client's never does (a PWG raster header
    // names PwgRaster, PAPPL's does not): refused, rather than printed as something else.
    const char *format = papplJobGetFormat(job);
    if (format && !std::strcmp(format, "image/pwg-raster") &&
        !std::memcmp(&options->header, &rj->pappl_header, sizeof options->header)) {
        Fail(rj, "page " + std::to_string(page) +
                     " is not in a raster type the printer takes (pwg-raster-document-type-supported: "
                     "sgray_8, srgb_8); PAPPL would render it again and lose its lines");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    code = vexo_page_begin_raster(rj->kit, &raster);
    if (code != VEXO_OK) {
        FailKit(rj, code);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    rj->page_open = true;
    return true;
}

bool RasterWriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                     const unsigned char *line) {
    (void)options;
    (void)device;
    (void)y;
    RasterJob *rj = Of(job);
    if (!rj || rj->failed || !rj->page_open) return false;
    const int code = vexo_page_write_line(rj->kit, line);
    if (code != VEXO_OK) {
        FailKit(rj, code);
        return false;
    }
    return true;
}

// Also called after a page that failed to start; then there is nothing to end and it only tells
// whether the job is still good.
bool RasterEndPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page) {
    (void)options;
    (void)device;
    (void)page;
    RasterJob *rj = Of(job);
    if (!rj) return false;
    if (rj->page_open) {
        rj->page_open = false;
        const int code = vexo_page_end(rj->kit);
        if (code != VEXO_OK) FailKit(rj, code);
        // Closing the copy after the first good page keeps later pages out of it, while the device
        // goes on receiving everything.
        if (!rj->failed && ++rj->pages == 1) CloseTee(rj);
    }
    return !rj->failed;
}

// Finishes the kit's stream, records the job for the web page with its preview, and frees the
// state. It is to be called once after each successful RasterStartJob, for failed jobs too.
bool RasterEndJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    (void)options;
    RasterJob *rj = Of(job);
    if (!rj) return false;
    if (!rj->failed) {
        const int code = vexo_job_finish(rj->kit);
        if (code != VEXO_OK) FailKit(rj, code);
    }
    // Comes after the kit's finish, which may still send data through WriteToDevice.
    papplDeviceFlush(device);
    // Closed before WritePreview opens the same file; a job without a finished page still has it
    // open here.
    CloseTee(rj);

    SentJob sent;
    sent.job_id = papplJobGetID(job);
    sent.name = papplJobGetName(job) ? papplJobGetName(job) : "";
    sent.settings = rj->settings;
    sent.pages = rj->pages;
    sent.ok = !rj->failed;
    if (rj->failed) sent.message = papplJobGetMessage(job) ? papplJobGetMessage(job) : "";
    // A job that failed later on still gets a preview if its first page was completed.
    if (rj->pages > 0 && !rj->tee_path.empty()) {
        // Cuts the four characters of ".prn", so the picture sits beside the copy under the same
        // name.
        const std::string png = rj->tee_path.substr(0, rj->tee_path.size() - 4) + ".png";
        std::string error;
        // Reads the kit's info and the copy, so it has to run before FreeJob. A failed preview is
        // logged and does not change the job's result.
        if (WritePreview(rj->tee_path, *rj->info, png, &sent.preview_width, &sent.preview_height, &error))
            sent.preview_png = png;
        else
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "No preview: %s", error.c_str());
    }
    rj->printer->app->AddSent(papplPrinterGetID(papplJobGetPrinter(job)), std::move(sent));
    // Saved first, because FreeJob deletes rj. It removes the .prn copy but leaves the .png, whose
    // path has gone to the app.
    const bool ok = !rj->failed;
    FreeJob(rj);
    return ok;
}

namespace {

// A document already in the printer's own stream is copied to the device as it is.
bool PrintStreamFile(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    (void)options;
    // This path uses neither the kit nor a RasterJob, so it draws no preview and adds no entry
    // through AddSent.
    const int fd = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        papplJobSetMessage(job, "cannot open the document: %s", std::strerror(errno));
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the file and a success; a negative count is a read error.
            ok = n == 0;
            break;
        }
        if (papplDeviceWrite(device, buffer, static_cast<size_t>(n)) < 0) {
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

// The five raster callbacks work only as a set, as they share the state RasterStartJob attaches to
// the job; PrintStreamFile stands apart from them.
void InstallRasterCallbacks(pappl_pr_driver_data_t *data) {
    data->rstartjob_cb = RasterStartJob;
    data->rstartpage_cb = RasterStartPage;
    data->rwriteline_cb = RasterWriteLine;
    data->rendpage_cb = RasterEndPage;
    data->rendjob_cb = RasterEndJob;
    data->printfile_cb = PrintStreamFile;
}

}  // namespace vexo::app
