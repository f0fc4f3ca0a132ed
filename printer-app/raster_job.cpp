// The raster callbacks: a job is composed on the model in the combination its IPP settings map
// onto, every page line reaches the kit as 8-bit grey, RGB or CMYK at the job's resolution, and
// the stream goes to the device as the kit hands it over. The first page's bytes are also kept
// for the preview on the web page.
#include "printer-app/raster_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "printer-app/app.h"
#include "printer-app/job_choice.h"
#include "printer-app/preview.h"

namespace vexo::app {

namespace {

// How the samples of a raster line are laid out, as PAPPL hands them over.
enum class LineKind { Gray8, Black8, Black1, White1, Rgb8, Cmyk8 };

// Holds what the raster callbacks share during one job. RasterStartJob creates it and attaches it
// to the PAPPL job, the later callbacks fetch it with Of, and FreeJob deletes it, either when the
// start fails or at the end of RasterEndJob. The page fields are set afresh by RasterStartPage,
// and a failure recorded in it makes the later page and line calls answer false.
struct RasterJob {
    PrinterData *printer = nullptr;
    pappl_job_t *job = nullptr;
    pappl_device_t *device = nullptr;
    vexo_job *kit = nullptr;
    // Null until the kit's setup has succeeded; RasterJobResolution answers 0 for both directions
    // until then.
    const vexo_job_info *info = nullptr;
    std::string settings;  // in words, for the web page
    // Never goes back to false: new pages and lines are refused and the kit's finish is skipped.
    bool failed = false;
    // Counts only pages that ended without a failure.
    int pages = 0;

    // The first page's stream, for the preview; closed once that page has ended.
    int tee = -1;
    // Empty means there is no copy to preview or delete.
    std::string tee_path;

    // The page in hand.
    bool page_open = false;
    LineKind kind = LineKind::Gray8;
    int samples = 1;                // kit samples per pixel
    unsigned in_width = 0, in_height = 0;
    int in_xres = 0, in_yres = 0;
    int out_width = 0, out_height = 0;
    int out_y = 0;                  // lines handed to the kit so far
    bool same_across = false;       // lines need no conversion across
    bool direct = false;            // nor any rows repeated or dropped
    std::vector<int> x_source;      // for each kit pixel, the raster pixel it comes from
    std::vector<uint8_t> line;      // a converted line
};

// Null before RasterStartJob and after FreeJob, which is why the callbacks test it.
RasterJob *Of(pappl_job_t *job) { return static_cast<RasterJob *>(papplJobGetData(job)); }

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

JobRequest RequestOf(const pappl_pr_options_t *options) {
    JobRequest r;
    r.media_type = options->media.type;
    r.ipp_quality = options->print_quality;
    // The mode is a set of bits: colour and auto ask for a colour job, and everything else becomes
    // monochrome.
    r.color_mode = options->print_color_mode & (PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO) ? VEXO_COLOR
                                                                                                  : VEXO_MONOCHROME;
    r.size_name = options->media.size_name;
    r.width_mm100 = options->media.size_width;
    r.height_mm100 = options->media.size_length;
    return r;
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

// Decides whether a page can be printed and how its samples are read. Only chunked pixels pass,
// with 8 bits per sample, or 1 bit for a single-channel page. On false neither output has been
// changed.
bool LineKindOf(const cups_page_header2_t &h, LineKind *kind, int *samples) {
    if (h.cupsColorOrder != CUPS_ORDER_CHUNKED) return false;
    const bool eight = h.cupsBitsPerColor == 8, one = h.cupsBitsPerColor == 1 && h.cupsBitsPerPixel == 1;
    switch (h.cupsColorSpace) {
        // In these spaces a larger value is lighter, so a set bit is white; in the K space below a
        // larger value is more ink, so a set bit is black.
        case CUPS_CSPACE_SW:
        case CUPS_CSPACE_W:
            if (eight && h.cupsBitsPerPixel == 8) *kind = LineKind::Gray8;
            else if (one) *kind = LineKind::White1;
            else return false;
            *samples = 1;
            return true;
        case CUPS_CSPACE_K:
            if (eight && h.cupsBitsPerPixel == 8) *kind = LineKind::Black8;
            else if (one) *kind = LineKind::Black1;
            else return false;
            *samples = 1;
            return true;
        // The three RGB spaces are taken alike; their samples go on without any colour conversion.
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_ADOBERGB:
            if (!eight || h.cupsBitsPerPixel != 24) return false;
            *kind = LineKind::Rgb8;
            *samples = 3;
            return true;
        case CUPS_CSPACE_CMYK:
            if (!eight || h.cupsBitsPerPixel != 32) return false;
            *kind = LineKind::Cmyk8;
            *samples = 4;
            return true;
        default:
            return false;
    }
}

int KitPixels(LineKind kind) {
    switch (kind) {
        case LineKind::Rgb8: return VEXO_PIXELS_RGB8;
        case LineKind::Cmyk8: return VEXO_PIXELS_CMYK8;
        // Black and 1-bit lines count as grey here because ConvertLine turns them into 8-bit grey
        // before the kit sees them.
        default: return VEXO_PIXELS_GRAY8;
    }
}

// Converts one raster line into the kit's pixels at the job's resolution across.
void ConvertLine(RasterJob *rj, const unsigned char *in) {
    // RasterStartPage has sized this buffer for out_width pixels and filled x_source, so every
    // kind below repeats or drops pixels by the same table.
    uint8_t *out = rj->line.data();
    const int n = rj->out_width;
    switch (rj->kind) {
        case LineKind::Gray8:
            for (int x = 0; x < n; ++x) out[x] = in[rj->x_source[x]];
            break;
        case LineKind::Black8:
            // Black counts ink and the kit's grey counts light, so 255 (full ink) becomes 0.
            for (int x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(255 - in[rj->x_source[x]]);
            break;
        case LineKind::Black1:
        case LineKind::White1: {
            const uint8_t set = rj->kind == LineKind::Black1 ? 0 : 255;
            for (int x = 0; x < n; ++x) {
                const int s = rj->x_source[x];
                // The leftmost pixel is the top bit of its byte: pixel 10 is bit 5 of byte 1.
                out[x] = (in[s >> 3] >> (7 - (s & 7))) & 1 ? set : static_cast<uint8_t>(255 - set);
            }
            break;
        }
        case LineKind::Rgb8:
        case LineKind::Cmyk8: {
            const int k = rj->samples;
            for (int x = 0; x < n; ++x) std::memcpy(out + x * k, in + rj->x_source[x] * k, k);
            break;
        }
    }
}

}  // namespace

// Picks a combination for the IPP settings, sets up the kit with it and opens the copy for the
// preview. On true the state belongs to the job until RasterEndJob; on false it is already freed
// and the job has its message and reason.
bool RasterStartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    auto *rj = new RasterJob;
    rj->printer = static_cast<PrinterData *>(data.extension);
    rj->job = job;
    rj->device = device;
    papplJobSetData(job, rj);
    const Driver *driver = rj->printer->driver;

    const JobChoice choice = ChooseCombination(driver->caps, RequestOf(options));
    if (!choice.combination) {
        Fail(rj, choice.error);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        FreeJob(rj);
        return false;
    }
    vexo_settings *settings = vexo_settings_new();
    rj->kit = vexo_job_new();
    // Starts empty because the failure branch below tells from it whether the settings parser left
    // a text.
    char message[512] = "";
    // Each later step runs only while the code is still OK, so a single place below frees the
    // settings and handles any failure.
    int code = settings && rj->kit ? VEXO_OK : VEXO_ERR_MEMORY;
    if (code == VEXO_OK)
        code = vexo_settings_parse(settings, SettingsText(choice).c_str(), message, sizeof message);
    if (code == VEXO_OK)
        code = vexo_job_setup(rj->kit, rj->printer->app->model_dir.c_str(), driver->model_file.c_str(), settings,
                              WriteToDevice, rj);
    vexo_settings_free(settings);
    if (code != VEXO_OK) {
        // The parser's text is the most exact, then the kit's; without a kit job only the text of
        // the code is left.
        if (*message) Fail(rj, message);
        else if (rj->kit) FailKit(rj, code);
        else Fail(rj, vexo_strerror(code));
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        FreeJob(rj);
        return false;
    }
    rj->info = vexo_job_get_info(rj->kit);
    // Both names are used in the same snprintf call, so each has a buffer of its own.
    char room[16], room2[16];
    char words[256];
    std::snprintf(words, sizeof words, "%s, %s (%s), %s, %d x %d dpi, %s",
                  vexo_media_name(rj->info->media_code, room, sizeof room),
                  vexo_quality_name(rj->info->quality_code, room2, sizeof room2),
                  IppQualityName(options->print_quality), vexo_color_mode_name(rj->info->color_mode),
                  rj->info->x_dpi, rj->info->y_dpi, choice.paper.c_str());
    rj->settings = words;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing with %s.", words);

    const std::string &spool = rj->printer->app->spool_dir;
    // An empty spool directory means no copy is kept and no preview is drawn.
    if (!spool.empty()) {
        // The printer and job IDs keep copies apart: job 17 on printer 2 writes
        // vexo-sent-2-17.prn.
        rj->tee_path = spool + "/vexo-sent-" + std::to_string(papplPrinterGetID(papplJobGetPrinter(job))) + "-" +
                       std::to_string(papplJobGetID(job)) + ".prn";
        rj->tee = open(rj->tee_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A copy that cannot be opened costs only the preview, and the job goes on.
        if (rj->tee < 0) rj->tee_path.clear();
    }
    return true;
}

// PrintPdf asks for this after RasterStartJob so that its pages are rendered at the kit's
// resolution and need no resampling.
void RasterJobResolution(pappl_job_t *job, int *x_dpi, int *y_dpi) {
    const RasterJob *rj = Of(job);
    *x_dpi = rj && rj->info ? rj->info->x_dpi : 0;
    *y_dpi = rj && rj->info ? rj->info->y_dpi : 0;
}

bool RasterStartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page) {
    (void)device;
    (void)page;
    RasterJob *rj = Of(job);
    if (!rj || rj->failed) return false;
    const cups_page_header2_t &h = options->header;
    // A zero resolution is refused here because the sizes below are divided by it.
    if (!LineKindOf(h, &rj->kind, &rj->samples) || h.HWResolution[0] == 0 || h.HWResolution[1] == 0) {
        Fail(rj, "unsupported raster: " + std::to_string(h.cupsBitsPerColor) + " bits per colour in colour space " +
                     std::to_string(h.cupsColorSpace));
        return false;
    }
    rj->in_width = h.cupsWidth;
    rj->in_height = h.cupsHeight;
    rj->in_xres = static_cast<int>(h.HWResolution[0]);
    rj->in_yres = static_cast<int>(h.HWResolution[1]);
    // Held in 64 bits so that width or height times resolution cannot overflow an int.
    const int64_t xdpi = rj->info->x_dpi, ydpi = rj->info->y_dpi;
    // Rasters at another resolution than the job's (a client picks any listed one) are resampled
    // to the nearest dot, keeping the page size.
    rj->out_width = static_cast<int>((int64_t{h.cupsWidth} * xdpi + rj->in_xres / 2) / rj->in_xres);
    // Adding half the divisor rounds to nearest: 3301 lines at 600 dpi for a 300 dpi job give
    // (3301 * 300 + 300) / 600 = 1651.
    rj->out_height = static_cast<int>((int64_t{h.cupsHeight} * ydpi + rj->in_yres / 2) / rj->in_yres);
    // A very small raster can round down to nothing, not only one with a zero size in its header.
    if (rj->out_width <= 0 || rj->out_height <= 0) {
        Fail(rj, "empty raster page");
        return false;
    }
    // Lines already in the kit's pixels and resolution across go to it as they come; only rows
    // are repeated or dropped for another resolution down.
    rj->same_across = rj->in_xres == xdpi && rj->out_width == static_cast<int>(h.cupsWidth) &&
                      (rj->kind == LineKind::Gray8 || rj->kind == LineKind::Rgb8 || rj->kind == LineKind::Cmyk8);
    rj->direct = rj->same_across && rj->in_yres == ydpi;
    // Going from 300 to 600 dpi the table reads 0, 0, 1, 1 and so on, repeating each pixel; from
    // 600 to 300 it reads 0, 2, 4 and drops every second one.
    rj->x_source.resize(static_cast<size_t>(rj->out_width));
    for (int x = 0; x < rj->out_width; ++x)
        rj->x_source[x] = static_cast<int>(std::min<int64_t>(x * int64_t{rj->in_xres} / xdpi, h.cupsWidth - 1));
    rj->line.assign(static_cast<size_t>(rj->out_width) * rj->samples, 0);
    rj->out_y = 0;

    vexo_page_format format{};
    format.pixels = KitPixels(rj->kind);
    format.width = rj->out_width;
    format.height = rj->out_height;
    const int code = vexo_page_begin(rj->kit, &format);
    if (code != VEXO_OK) {
        FailKit(rj, code);
        return false;
    }
    // Set only once the kit has accepted the page, so RasterEndPage never ends a page that was not
    // begun.
    rj->page_open = true;
    return true;
}

// Hands one raster line to the kit as zero, one or several kit lines. Lines have to come in rising
// order, since out_y only moves forward. When the last raster line has been written out_y equals
// out_height, the height promised to vexo_page_begin.
bool RasterWriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                     const unsigned char *line) {
    (void)options;
    (void)device;
    RasterJob *rj = Of(job);
    if (!rj || rj->failed || !rj->page_open || y >= rj->in_height) return false;
    const uint8_t *pixels = line;
    // In the direct case each raster line is exactly one kit line.
    int end = rj->out_y + 1;
    if (!rj->direct) {
        // Kit lines [out_y, end) show raster line y.
        end = static_cast<int>(std::min<int64_t>(
            rj->out_height, ((int64_t{y} + 1) * rj->info->y_dpi + rj->in_yres - 1) / rj->in_yres));
        if (end <= rj->out_y) return true;
        if (!rj->same_across) {
            ConvertLine(rj, line);
            pixels = rj->line.data();
        }
    }
    for (; rj->out_y < end; ++rj->out_y) {
        const int code = vexo_page_write_line(rj->kit, pixels);
        if (code != VEXO_OK) {
            FailKit(rj, code);
            return false;
        }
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
