// The filter's main loop over CUPS raster pages (see raster_filter.h).
#include "cups/raster_filter.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cups/format_text.h"
#include "cups/ppd_names.h"

namespace vexo::cupsfilter {
namespace {

// Limits that keep a damaged header from asking for absurd buffers; far beyond any paper the
// models print (a 1.2 m wide page at 9600 dpi is 450 000 dots).
constexpr unsigned kMaxWidth = 500000;
constexpr unsigned kMaxHeight = 2000000;
constexpr unsigned kMaxBytesPerLine = 1u << 24;
constexpr unsigned kMaxDpi = 9600;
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

// The header's enum fields hold whatever the input had; reading one as its enum type when the
// value is none of the enumerators is undefined, so they are read as the numbers they are.
unsigned ColorSpaceOf(const cups_page_header2_t &h) {
    unsigned value;
    std::memcpy(&value, &h.cupsColorSpace, sizeof value);
    return value;
}
unsigned ColorOrderOf(const cups_page_header2_t &h) {
    unsigned value;
    std::memcpy(&value, &h.cupsColorOrder, sizeof value);
    return value;
}
static_assert(sizeof(cups_cspace_t) == sizeof(unsigned) && sizeof(cups_order_t) == sizeof(unsigned),
              "CUPS raster header enums are 32-bit fields");

// How the filter reads a raster colour space: the kit's pixel format, samples per pixel, and
// whether the samples are ink amounts of black that the kit wants as grey.
struct PixelLayout {
    int pixels = 0;
    unsigned samples = 0;
    bool invert = false;
};

bool LayoutOf(unsigned colorSpace, PixelLayout *layout) {
    switch (colorSpace) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
            *layout = {VEXO_PIXELS_GRAY8, 1, false};
            return true;
        case CUPS_CSPACE_K:
            *layout = {VEXO_PIXELS_GRAY8, 1, true};
            return true;
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_ADOBERGB:
            *layout = {VEXO_PIXELS_RGB8, 3, false};
            return true;
        case CUPS_CSPACE_CMYK:
            *layout = {VEXO_PIXELS_CMYK8, 4, false};
            return true;
        default:
            return false;
    }
}

bool IsGray(unsigned colorSpace) {
    return colorSpace == CUPS_CSPACE_W || colorSpace == CUPS_CSPACE_SW || colorSpace == CUPS_CSPACE_K;
}

// Empty when the filter can read the page, else what is wrong with it.
std::string CheckHeader(const cups_page_header2_t &h, int page, PixelLayout *layout) {
    if (h.cupsWidth == 0 || h.cupsHeight == 0)
        return Printf("page %d has no pixels (%u x %u)", page, h.cupsWidth, h.cupsHeight);
    if (h.cupsWidth > kMaxWidth || h.cupsHeight > kMaxHeight)
        return Printf("page %d is %u x %u pixels, more than the filter takes (%u x %u)", page, h.cupsWidth,
                      h.cupsHeight, kMaxWidth, kMaxHeight);
    if (h.HWResolution[0] == 0 || h.HWResolution[1] == 0 || h.HWResolution[0] > kMaxDpi ||
        h.HWResolution[1] > kMaxDpi)
        return Printf("page %d has a resolution of %u x %u dpi (the filter takes 1 to %u)", page,
                      h.HWResolution[0], h.HWResolution[1], kMaxDpi);
    if (h.cupsBitsPerColor != 8)
        return Printf("page %d has %u bits per colour; the filter reads 8-bit pages and halftones them itself",
                      page, h.cupsBitsPerColor);
    if (!LayoutOf(ColorSpaceOf(h), layout))
        return Printf("page %d is in CUPS colour space %u; the filter reads grey (%d, %d, %d), RGB (%d, %d, %d) "
                      "or CMYK (%d)",
                      page, ColorSpaceOf(h), CUPS_CSPACE_W, CUPS_CSPACE_SW, CUPS_CSPACE_K, CUPS_CSPACE_RGB,
                      CUPS_CSPACE_SRGB, CUPS_CSPACE_ADOBERGB, CUPS_CSPACE_CMYK);
    if (layout->samples > 1 && ColorOrderOf(h) != CUPS_ORDER_CHUNKED)
        return Printf("page %d has colour order %u; the filter reads chunky pixels (%d)", page, ColorOrderOf(h),
                      CUPS_ORDER_CHUNKED);
    if (h.cupsBitsPerPixel != 8 * layout->samples)
        return Printf("page %d has %u bits per pixel for %u colours of 8 bits", page, h.cupsBitsPerPixel,
                      layout->samples);
    if (h.cupsBytesPerLine > kMaxBytesPerLine ||
        h.cupsBytesPerLine < static_cast<uint64_t>(h.cupsWidth) * layout->samples)
        return Printf("page %d has %u bytes per line for %u pixels", page, h.cupsBytesPerLine, h.cupsWidth);
    return {};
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

// Where the raster's first pixel lies on the paper, in dots of `dpi`: Ghostscript's raster covers
// the imageable area only (its bounding box, from the lower left corner in points), a raster
// without a box the whole paper.
void RasterOrigin(const cups_page_header2_t &h, unsigned xDpi, unsigned yDpi, int *x, int *y) {
    const bool exact = h.cupsImagingBBox[2] > 0 && h.cupsImagingBBox[3] > 0 && h.cupsPageSize[1] > 0;
    const double left = exact ? h.cupsImagingBBox[0] : h.ImagingBoundingBox[0];
    const double top = exact ? h.cupsImagingBBox[3] : h.ImagingBoundingBox[3];
    const double width = exact ? h.cupsPageSize[0] : h.PageSize[0];
    const double height = exact ? h.cupsPageSize[1] : h.PageSize[1];
    *x = *y = 0;
    if (!std::isfinite(left) || !std::isfinite(top) || !(top > 0 && top <= height && left >= 0 && left < width) ||
        height > kMaxPagePoints || width > kMaxPagePoints)
        return;
    *x = static_cast<int>(std::lround(left * xDpi / kPointsPerInch));
    *y = static_cast<int>(std::lround((height - top) * yDpi / kPointsPerInch));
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

// The kit's paper setting for the raster's page size: the model's paper of that size, else a
// custom size (which the kit checks against the model's limits).
std::string PaperFor(const vexo_caps *caps, const cups_page_header2_t &h) {
    int32_t width = 0, height = 0;
    PageSize_mm100(h, &width, &height);
    const int count = caps ? vexo_caps_paper_count(caps) : 0;
    for (int i = 0; i < count; ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        if (p && p->width_mm100 > 0 && std::abs(p->width_mm100 - width) <= kPaperTolerance_mm100 &&
            std::abs(p->height_mm100 - height) <= kPaperTolerance_mm100)
            return std::to_string(p->code);
    }
    NamedSize_mm100(h, width, height, &width, &height);
    return CustomPaperSetting(width, height);
}

bool SamePageShape(const cups_page_header2_t &a, const cups_page_header2_t &b) {
    return a.cupsWidth == b.cupsWidth && a.cupsHeight == b.cupsHeight && a.HWResolution[0] == b.HWResolution[0] &&
           a.HWResolution[1] == b.HWResolution[1] && ColorSpaceOf(a) == ColorSpaceOf(b) &&
           a.PageSize[0] == b.PageSize[0] && a.PageSize[1] == b.PageSize[1] &&
           std::memcmp(a.ImagingBoundingBox, b.ImagingBoundingBox, sizeof a.ImagingBoundingBox) == 0;
}

std::string DescribeShape(const cups_page_header2_t &h) {
    return Printf("%u x %u pixels of a %u x %u pt page at %u x %u dpi in colour space %u", h.cupsWidth,
                  h.cupsHeight, h.PageSize[0], h.PageSize[1], h.HWResolution[0], h.HWResolution[1],
                  ColorSpaceOf(h));
}

// The raster's pixel nearest to the centre of dot `index` of the job's grid.
unsigned SourceIndex(uint64_t index, unsigned sourceDpi, unsigned jobDpi, unsigned sourceCount) {
    const uint64_t source = ((2 * index + 1) * sourceDpi) / (2 * static_cast<uint64_t>(jobDpi));
    return static_cast<unsigned>(source < sourceCount ? source : sourceCount - 1);
}

unsigned ScaledCount(unsigned count, unsigned sourceDpi, unsigned jobDpi, int limit) {
    const uint64_t scaled = (static_cast<uint64_t>(count) * jobDpi + sourceDpi / 2) / sourceDpi;
    const uint64_t room = limit > 0 ? static_cast<uint64_t>(limit) : 1;
    return static_cast<unsigned>(scaled < room ? (scaled > 0 ? scaled : 1) : room);
}

class Job {
public:
    Job(const JobChoices &choices, const FilterIo &io) : choices_(choices), io_(io) { reader_.io = &io; }
    ~Job() {
        if (job_) vexo_job_free(job_);
        if (settings_) vexo_settings_free(settings_);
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
    bool SetUp(const cups_page_header2_t &h);
    bool Set(const char *key, const std::string &value);
    bool PrintPage(const cups_page_header2_t &h, const PixelLayout &layout, int page);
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
    vexo_settings *settings_ = nullptr;
    vexo_job *job_ = nullptr;
    const vexo_job_info *info_ = nullptr;
    cups_page_header2_t first_{};
    std::vector<uint8_t> line_, out_;
};

bool Job::Set(const char *key, const std::string &value) {
    char message[256] = "";
    if (vexo_settings_set(settings_, key, value.c_str(), message, sizeof message) == VEXO_OK) return true;
    return Fail(Printf("the job's %s setting \"%s\" cannot be read: %s", key, value.c_str(), message));
}

bool Job::SetUp(const cups_page_header2_t &h) {
    if (choices_.modelFile.empty()) return Fail("the PPD names no model file (*vexoModelFile)");
    char message[512] = "";
    const vexo_caps *caps = nullptr;
    const int found = vexo_caps_get(choices_.modelDir.c_str(), choices_.modelFile.c_str(), &caps, message,
                                    sizeof message);
    if (found != VEXO_OK) return Fail(std::string("model ") + choices_.modelFile + ": " + message);

    settings_ = vexo_settings_new();
    job_ = vexo_job_new();
    if (!settings_ || !job_) return Fail("out of memory");
    std::string media = choices_.media;
    if (media.empty()) media.assign(h.MediaType, strnlen(h.MediaType, sizeof h.MediaType));
    std::string color = choices_.color;
    if (color.empty()) color = IsGray(ColorSpaceOf(h)) ? "monochrome" : "color";
    const std::string paper = PaperFor(caps, h);
    if ((!media.empty() && !Set("media", media)) || (!choices_.quality.empty() && !Set("quality", choices_.quality)) ||
        !Set("paper", paper) || !Set("color", color) ||
        (choices_.banner && !Set("banner", "true")))
        return false;

    const int set = vexo_job_setup(job_, choices_.modelDir.c_str(), choices_.modelFile.c_str(), settings_,
                                   io_.write, io_.writeUser);
    if (set != VEXO_OK) return KitFail("job set-up", set);
    vexo_job_set_progress(job_, Progress, this);
    info_ = vexo_job_get_info(job_);
    io_.log(Printf("DEBUG: %s on paper %s (%d x %d mm): %d x %d dpi, printable %d x %d dots at %d, %d",
                   choices_.modelFile.c_str(), paper.c_str(), info_->paper_width_mm100 / 100,
                   info_->paper_height_mm100 / 100, info_->x_dpi, info_->y_dpi, info_->printable_width,
                   info_->printable_height, info_->printable_x, info_->printable_y));
    return true;
}

bool Job::PrintPage(const cups_page_header2_t &h, const PixelLayout &layout, int page) {
    const unsigned rx = h.HWResolution[0], ry = h.HWResolution[1];
    const unsigned jx = static_cast<unsigned>(info_->x_dpi), jy = static_cast<unsigned>(info_->y_dpi);
    // What lies beyond the paper cannot print, so it is not kept.
    vexo_page_format format{};
    format.pixels = layout.pixels;
    RasterOrigin(h, jx, jy, &format.origin_x, &format.origin_y);
    format.origin_x = std::min(format.origin_x, info_->paper_width - 1);
    format.origin_y = std::min(format.origin_y, info_->paper_height - 1);
    format.width = static_cast<int>(ScaledCount(h.cupsWidth, rx, jx, info_->paper_width - format.origin_x));
    format.height = static_cast<int>(ScaledCount(h.cupsHeight, ry, jy, info_->paper_height - format.origin_y));
    if (rx != jx || ry != jy)
        io_.log(Printf("DEBUG: page %d: raster at %u x %u dpi placed on the printer's %u x %u dpi", page, rx, ry,
                       jx, jy));

    line_.resize(h.cupsBytesPerLine);
    const bool direct = rx == jx && !layout.invert && static_cast<unsigned>(format.width) <= h.cupsWidth;
    out_.resize(direct ? 0 : static_cast<size_t>(format.width) * layout.samples);
    std::vector<unsigned> column(direct ? 0 : static_cast<size_t>(format.width));
    for (size_t x = 0; x < column.size(); ++x) column[x] = SourceIndex(x, rx, jx, h.cupsWidth) * layout.samples;

    io_.log(Printf("INFO: Printing page %d", page));
    const int begun = vexo_page_begin(job_, &format);
    if (begun != VEXO_OK) {
        KitFail("page start", begun);
        CloseAfterFailure(false);
        return false;
    }
    unsigned next = 0;  // the job's next line
    for (unsigned y = 0; y < h.cupsHeight && !Cancelled(); ++y) {
        if (cupsRasterReadPixels(raster_, line_.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) {
            if (Cancelled()) break;
            Fail(Printf("page %d ends after %u of its %u lines (the raster input is truncated)", page, y,
                        h.cupsHeight));
            CloseAfterFailure(true);
            return false;
        }
        // At the printer's resolution a line of grey, RGB or CMYK goes to the kit as read.
        bool converted = direct;
        const uint8_t *pixels = direct ? line_.data() : out_.data();
        while (next < static_cast<unsigned>(format.height) && SourceIndex(next, ry, jy, h.cupsHeight) == y) {
            if (!converted) {
                uint8_t *to = out_.data();
                for (unsigned from : column) {
                    for (unsigned s = 0; s < layout.samples; ++s) *to++ = line_[from + s];
                }
                if (layout.invert)
                    for (uint8_t &v : out_) v = static_cast<uint8_t>(255 - v);
                converted = true;
            }
            const int written = vexo_page_write_line(job_, pixels);
            if (written != VEXO_OK) {
                KitFail("page line", written);
                CloseAfterFailure(true);
                return false;
            }
            ++next;
        }
    }
    const int ended = vexo_page_end(job_);
    if (ended != VEXO_OK) {
        KitFail("page end", ended);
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
    while (!Cancelled()) {
        std::memset(&h, 0, sizeof h);
        if (!cupsRasterReadHeader2(raster_, &h)) {
            if (Cancelled()) break;
            std::string what;
            if (reader_.error)
                what = std::string("reading the raster input: ") + std::strerror(reader_.error);
            else if (reader_.delivered > deliveredAtPageEnd)
                what = Printf("the header of page %d is truncated or damaged", page + 1);
            if (what.empty()) break;  // the clean end of the input
            Fail(what);
            if (job_) vexo_job_finish(job_);
            return kExitFailed;
        }
        ++page;
        PixelLayout layout;
        const std::string bad = CheckHeader(h, page, &layout);
        if (!bad.empty()) {
            Fail(bad);
            if (job_) vexo_job_finish(job_);
            return kExitFailed;
        }
        if (page == 1) {
            first_ = h;
            if (!SetUp(h)) return kExitFailed;
        } else if (!SamePageShape(h, first_)) {
            Fail(Printf("page %d is %s, but the job was set up for %s; print pages of another size, resolution or "
                        "colour model as a job of their own",
                        page, DescribeShape(h).c_str(), DescribeShape(first_).c_str()));
            vexo_job_finish(job_);
            return kExitFailed;
        }
        if (!PrintPage(h, layout, page)) return kExitFailed;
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

int DiscardStream(void *, const void *, size_t) { return 0; }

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
