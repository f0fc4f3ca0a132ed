// Jobs: set-up against the model's capabilities, pages fed line by line (or as whole images),
// halftoned and handed to the output library, every byte of the stream to the write callback.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "caps.h"
#include "compose.h"
#include "halftone.h"
#include "image_fit.h"
#include "kit_error.h"
#include "names.h"
#include "output_session.h"
#include "settings.h"
#include "vexo/vexohost.h"

using namespace vexo::host;

namespace {

// Largest page raster a host may hand in, across or down: a limit on what the kit scans, far
// beyond any paper at any resolution.
constexpr int kMaxPageSide = 1 << 20;

enum class State { New, Ready, InPage, Finished, Failed };

Source SourceOfInk(int ink, const vexo_plane *planes, int count) {
    if (ink < VEXO_INK_CYAN_2) return static_cast<Source>(ink);
    // The second set carries colour only where there is no first set.
    const int base = ink - VEXO_INK_CYAN_2;
    for (int p = 0; p < count; ++p)
        if (planes[p].ink == base) return Source::None;
    return static_cast<Source>(base);
}

int ThreadCount(int planes) {
    if (const char *text = std::getenv("VEXO_HOST_THREADS"); text != nullptr && text[0] != '\0')
        return std::clamp(std::atoi(text), 0, planes);
    return std::min<int>(planes, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace

struct vexo_job : Halftoner::Sink {
    State state = State::New;
    std::string message;
    int library = 0;
    vexo_write_fn write = nullptr;
    void *user = nullptr;
    vexo_plane_fn hook = nullptr;
    void *hookUser = nullptr;
    vexo_progress_fn progress = nullptr;
    void *progressUser = nullptr;

    std::string modelDir;  // the print parameter record points at it
    ComposedJob composed;
    JobChoice choice;
    vexo_job_info info{};
    std::unique_ptr<OutputSession> output;
    std::unique_ptr<Halftoner> halftoner;
    int pages = 0;           // pages begun
    bool pageSetUp = false;  // OutputInitPart done for the next page
    vexo_page_format format{};
    int linesIn = 0;
    int reported = -1;

    void Line(int line, const PackedLine *planes) override {
        const int count = info.plane_count;
        bool any = false;
        for (int p = 0; p < count; ++p) any |= planes[p].dots;
        // Lines without dots are left out: the library fills them in as blank.
        if (!any) return;
        QxRasterInfo raster;
        std::memset(&raster, 0, sizeof raster);
        raster.rasterNumber = line;
        for (int p = 0; p < count; ++p) {
            raster.planes[p].data = planes[p].dots ? planes[p].data : nullptr;
            raster.planes[p].startPixel = static_cast<int16_t>(planes[p].start);
            raster.planes[p].endPixel = static_cast<int16_t>(planes[p].end);
            raster.planes[p].endMargin = 0;
            if (hook != nullptr && planes[p].dots)
                hook(hookUser, pages, line, p, planes[p].data, planes[p].start, planes[p].end);
        }
        output->Produce(raster, pages, line);
    }
};

namespace {

// Sets the job's message for a refused call; a message that cannot be had is left empty.
void Say(vexo_job *job, const char *text) noexcept {
    try {
        job->message = text;
    } catch (const std::bad_alloc &) {
        job->message.clear();
    }
}

int Fail(vexo_job *job, int code, int library, const std::string &message) {
    job->state = State::Failed;
    try {
        job->message = message;
    } catch (const std::bad_alloc &) {
        job->message = "out of memory";  // fits the string's own room: no allocation
    }
    job->library = library;
    // What the job holds is let go now: no byte more is written.
    job->halftoner.reset();
    job->output.reset();
    return code;
}

// Runs a job call: refuses it unless the job is in one of the states it allows, and turns the
// kit's failures into codes.
template <typename F>
int Run(vexo_job *job, const char *call, std::initializer_list<State> allowed, F body) {
    if (job == nullptr) return VEXO_ERR_ARGUMENT;
    if (std::find(allowed.begin(), allowed.end(), job->state) == allowed.end()) {
        const bool stopped = job->state == State::Failed;
        try {
            job->message = std::string(call) +
                           (stopped ? ": the job has stopped after an error" : ": called out of order");
        } catch (const std::bad_alloc &) {
            job->message.clear();
        }
        return VEXO_ERR_ARGUMENT;
    }
    try {
        job->message.clear();
        job->library = 0;
        body();
        return VEXO_OK;
    } catch (const KitError &e) {
        return Fail(job, e.code, e.library, e.message);
    } catch (const std::bad_alloc &) {
        return Fail(job, VEXO_ERR_MEMORY, 0, "out of memory");
    } catch (const std::exception &e) {
        return Fail(job, VEXO_ERR_MEMORY, 0, e.what());
    }
}

[[noreturn]] void Unsupported(const std::string &what) {
    throw KitError{VEXO_ERR_UNSUPPORTED, 0, what};
}

JobChoice Choose(const vexo_caps &caps, const vexo_settings &s) {
    JobChoice choice;
    choice.media = s.mediaSet ? s.media : caps.defaultMedia;
    choice.colorMode = s.colorSet ? s.color : VEXO_COLOR;
    choice.head = s.head;
    choice.banner = s.banner;
    choice.fallbackResolution = s.resolution;
    if (std::none_of(caps.media.begin(), caps.media.end(), [&](const vexo_media &m) { return m.code == choice.media; }))
        Unsupported("media " + MediaText(choice.media) + " is not one the model prints; it prints " + MediaList(caps));
    if (s.qualitySet && s.qualityIpp) {
        // The most ordinary quality of that IPP value the model prints on this media.
        const vexo_quality *best = nullptr;
        for (const vexo_quality &q : caps.qualities) {
            const vexo_combination *c = vexo_caps_find(&caps, choice.media, q.code, choice.colorMode);
            if (q.ipp_quality == s.quality && c && c->supported && (!best || q.rank < best->rank)) best = &q;
        }
        if (!best)
            Unsupported("quality ipp:" + std::to_string(s.quality) + " has no quality the model prints on media " +
                        MediaText(choice.media) + "; it prints " + QualityList(caps));
        choice.quality = best->code;
    } else {
        choice.quality = s.qualitySet ? s.quality : caps.defaultQuality;
    }
    if (std::none_of(caps.qualities.begin(), caps.qualities.end(),
                     [&](const vexo_quality &q) { return q.code == choice.quality; }))
        Unsupported("quality " + QualityText(choice.quality) + " is not one the model prints; it prints " +
                    QualityList(caps));
    if (std::find(caps.colorModes.begin(), caps.colorModes.end(), choice.colorMode) == caps.colorModes.end())
        Unsupported(std::string("color mode ") + vexo_color_mode_name(choice.colorMode) + " is not one the model prints");
    const vexo_combination *c = vexo_caps_find(&caps, choice.media, choice.quality, choice.colorMode);
    if (c == nullptr || !c->supported) {
        std::string qualities;
        for (const vexo_quality &q : caps.qualities) {
            const vexo_combination *other = vexo_caps_find(&caps, choice.media, q.code, choice.colorMode);
            if (other && other->supported) qualities += (qualities.empty() ? "" : ", ") + std::string(q.name);
        }
        Unsupported("quality " + QualityText(choice.quality) + " on media " + MediaText(choice.media) + " in " +
                    vexo_color_mode_name(choice.colorMode) + " is a combination the model does not print; on " +
                    MediaText(choice.media) + " in " + vexo_color_mode_name(choice.colorMode) + " it prints " +
                    (qualities.empty() ? std::string("no quality") : qualities));
    }

    choice.paper = s.paperSet ? s.paper : caps.defaultPaper;
    if (choice.paper == QX_PAPER_CUSTOM) {
        if (!caps.customPaper) Unsupported("paper: the model takes no custom size; it prints " + PaperList(caps));
        choice.paperWidth = s.paperWidth;
        choice.paperHeight = s.paperHeight;
        if (choice.paperWidth < caps.minWidth || choice.paperWidth > caps.maxWidth ||
            choice.paperHeight < caps.minHeight || choice.paperHeight > caps.maxHeight)
            Unsupported("paper: a custom size of " + Millimetres(choice.paperWidth) + " x " +
                        Millimetres(choice.paperHeight) + " mm is outside what it prints: " +
                        PaperList(caps));
    } else {
        const auto paper = std::find_if(caps.papers.begin(), caps.papers.end(),
                                        [&](const vexo_paper &p) { return p.code == choice.paper; });
        if (paper == caps.papers.end())
            Unsupported("paper " + PaperText(choice.paper) + " is not one the model prints; it prints " +
                        PaperList(caps));
        choice.paperWidth = paper->width_mm100;
        choice.paperHeight = paper->height_mm100;
    }
    if (choice.banner && !caps.banner) Unsupported("banner: the model prints no banner paper");
    return choice;
}

void Setup(vexo_job *job, const std::string &dir, const std::string &file, const vexo_settings &settings) {
    job->modelDir = dir;
    {
        // One open of the model file for all the job's requests, the capability table's included.
        ModelFile model(dir, file);
        const vexo_caps &caps = CapsOf(dir, file, &model);
        const JobChoice choice = Choose(caps, settings);
        job->composed = Compose(model, choice);
        job->choice = choice;
    }
    const JobChoice &choice = job->choice;
    job->composed.parm.dataDir = job->modelDir.c_str();
    const ComposedJob &c = job->composed;
    job->output = std::make_unique<OutputSession>();
    job->output->SetWriter(job->write, job->user);
    job->output->InitJob(c.parm);
    job->output->InitPage(c.parm, 1);
    job->pageSetUp = true;

    vexo_job_info &info = job->info;
    info.media_code = choice.media;
    info.quality_code = choice.quality;
    info.paper_code = choice.paper;
    info.color_mode = choice.colorMode;
    info.banner = choice.banner ? 1 : 0;
    info.x_dpi = c.xResolution;
    info.y_dpi = c.yResolution;
    info.paper_width_mm100 = choice.paperWidth;
    info.paper_height_mm100 = choice.paperHeight;
    info.printable_x_mm100 = c.layout.leftMargin;
    info.printable_y_mm100 = c.layout.topMargin;
    info.printable_width_mm100 = c.layout.printableWidth;
    info.printable_height_mm100 = c.layout.printableHeight;
    info.paper_width = DotsOf(choice.paperWidth, c.xResolution);
    info.paper_height = DotsOf(choice.paperHeight, c.yResolution);
    info.printable_x = DotsOf(c.layout.leftMargin, c.xResolution);
    info.printable_y = DotsOf(c.layout.topMargin, c.yResolution);
    info.printable_width = c.printableWidth;
    info.printable_height = c.printableHeight;
    info.band_height = std::max(1, job->output->bandHeight());
    info.plane_mode = job->output->planeMode();
    info.plane_count = job->output->Planes(info.planes);
    info.setup = c.setup.data();
    info.setup_length = c.setup.size();
    if (info.plane_count == 0)
        throw KitError{VEXO_ERR_OUTPUT, 0,
                       "OutputInitPart (page 1) set up plane mode " + std::to_string(info.plane_mode) +
                           ", which has no planes to print"};
    std::vector<PlaneFormat> formats;
    for (int p = 0; p < info.plane_count; ++p)
        formats.push_back({SourceOfInk(info.planes[p].ink, info.planes, info.plane_count), info.planes[p].depth});
    job->halftoner = std::make_unique<Halftoner>(info.printable_width, formats, ThreadCount(info.plane_count));
}

// Why a page format does not fit the job; "" when it does.
std::string FormatProblem(const vexo_page_format &format) {
    if (format.pixels != VEXO_PIXELS_GRAY8 && format.pixels != VEXO_PIXELS_RGB8 && format.pixels != VEXO_PIXELS_CMYK8)
        return "pixel format " + std::to_string(format.pixels) + " is none of 1 (grey), 3 (RGB), 4 (CMYK)";
    if (format.width <= 0 || format.height <= 0 || format.width > kMaxPageSide || format.height > kMaxPageSide ||
        format.origin_x < -kMaxPageSide || format.origin_x > kMaxPageSide || format.origin_y < -kMaxPageSide ||
        format.origin_y > kMaxPageSide)
        return "a page of " + std::to_string(format.width) + " x " + std::to_string(format.height) + " pixels at " +
               std::to_string(format.origin_x) + ", " + std::to_string(format.origin_y) + " does not fit the job";
    return std::string();
}

void BeginPage(vexo_job *job, const vexo_page_format &format) {
    if (std::string problem = FormatProblem(format); !problem.empty())
        throw KitError{VEXO_ERR_PAGE, 0, problem};
    if (!job->pageSetUp) job->output->InitPage(job->composed.parm, job->pages + 1);
    job->pageSetUp = false;
    if (job->pages == 0) job->output->Send(job->composed.setup.data(), job->composed.setup.size());
    ++job->pages;
    job->halftoner->Reset();
    job->format = format;
    job->linesIn = 0;
    job->reported = -1;
    job->state = State::InPage;
}

void Progress(vexo_job *job, int line) {
    if (job->progress == nullptr) return;
    const int percent = static_cast<int>(int64_t{line} * 100 / job->info.printable_height);
    if (percent / 10 != job->reported) {
        job->reported = percent / 10;
        job->progress(job->progressUser, job->pages, percent);
    }
}

// A line of the printable area; `pixels` land at [offset, offset + count).
void PutLine(vexo_job *job, int line, const uint8_t *pixels, int offset, int count) {
    Progress(job, line);
    job->halftoner->Put(line, pixels, job->format.pixels, offset, count, *job);
}

void WriteLine(vexo_job *job, const uint8_t *pixels) {
    const vexo_page_format &f = job->format;
    if (job->linesIn >= f.height)
        throw KitError{VEXO_ERR_PAGE, 0, "line " + std::to_string(job->linesIn + 1) + " of a page of " +
                                             std::to_string(f.height) + " lines"};
    const vexo_job_info &info = job->info;
    const int line = f.origin_y + job->linesIn++ - info.printable_y;
    if (line < 0 || line >= info.printable_height) return;
    // The part of the host's line inside the printable area.
    const int left = f.origin_x - info.printable_x;
    const int from = std::max(0, left), to = std::min(info.printable_width, left + f.width);
    if (from >= to) return PutLine(job, line, pixels, 0, 0);
    PutLine(job, line, pixels + static_cast<size_t>(from - left) * f.pixels, from, to - from);
}

void EndPage(vexo_job *job) {
    job->halftoner->Drain(*job);
    if (job->info.banner) {
        // The next page starts after the band that holds this page's last line.
        const int band = job->info.band_height;
        const int32_t position = (job->info.printable_height + band - 1) / band * band;
        job->output->FormFeed(position, job->pages);
    } else {
        job->output->Flush(job->pages);
    }
    job->state = State::Ready;
    if (job->progress) job->progress(job->progressUser, job->pages, 100);
}

}  // namespace

extern "C" {

vexo_job *vexo_job_new(void) {
    return new (std::nothrow) vexo_job();
}

void vexo_job_free(vexo_job *job) {
    if (job == nullptr) return;
    if (job->state == State::Ready || job->state == State::InPage) vexo_job_finish(job);
    delete job;
}

int vexo_job_setup(vexo_job *job, const char *model_dir, const char *model_file, const vexo_settings *settings,
                   vexo_write_fn write, void *user) {
    if (job != nullptr && (model_file == nullptr || write == nullptr)) {
        Say(job, "vexo_job_setup: the model file and the write callback must not be null");
        return VEXO_ERR_ARGUMENT;
    }
    return Run(job, "vexo_job_setup", {State::New}, [&] {
        job->write = write;
        job->user = user;
        const vexo_settings defaults;
        Setup(job, model_dir ? model_dir : vexo_default_model_dir(), model_file, settings ? *settings : defaults);
        job->state = State::Ready;
    });
}

void vexo_job_set_plane_hook(vexo_job *job, vexo_plane_fn hook, void *user) {
    if (job == nullptr) return;
    job->hook = hook;
    job->hookUser = user;
}

void vexo_job_set_progress(vexo_job *job, vexo_progress_fn progress, void *user) {
    if (job == nullptr) return;
    job->progress = progress;
    job->progressUser = user;
}

const char *vexo_job_message(const vexo_job *job) {
    return job ? job->message.c_str() : "no job";
}

int vexo_job_library_code(const vexo_job *job) {
    return job ? job->library : 0;
}

const vexo_job_info *vexo_job_get_info(const vexo_job *job) {
    if (job == nullptr || job->state == State::New || job->info.plane_count == 0) return nullptr;
    return &job->info;
}

int vexo_page_begin(vexo_job *job, const vexo_page_format *format) {
    if (job != nullptr && format == nullptr) {
        Say(job, "vexo_page_begin: the page format must not be null");
        return VEXO_ERR_ARGUMENT;
    }
    if (job != nullptr && job->state == State::Ready) {
        // A format that does not fit is refused before anything is written: the job goes on.
        try {
            if (const std::string problem = FormatProblem(*format); !problem.empty()) {
                Say(job, problem.c_str());
                job->library = 0;
                return VEXO_ERR_PAGE;
            }
        } catch (const std::bad_alloc &) {
            return Fail(job, VEXO_ERR_MEMORY, 0, "out of memory");
        }
    }
    return Run(job, "vexo_page_begin", {State::Ready}, [&] { BeginPage(job, *format); });
}

int vexo_page_write_line(vexo_job *job, const uint8_t *pixels) {
    if (job != nullptr && pixels == nullptr) {
        Say(job, "vexo_page_write_line: the line must not be null");
        return VEXO_ERR_ARGUMENT;
    }
    return Run(job, "vexo_page_write_line", {State::InPage}, [&] { WriteLine(job, pixels); });
}

int vexo_page_end(vexo_job *job) {
    return Run(job, "vexo_page_end", {State::InPage}, [&] { EndPage(job); });
}

int vexo_print_image(vexo_job *job, int pixels, int width, int height, size_t stride, const uint8_t *data) {
    if (job != nullptr && (data == nullptr || width <= 0 || height <= 0 || width > kMaxPageSide ||
                           height > kMaxPageSide || (pixels != 1 && pixels != 3 && pixels != 4) ||
                           stride < static_cast<size_t>(width) * static_cast<size_t>(std::max(pixels, 1)))) {
        Say(job, "vexo_print_image: an image needs data, a pixel format of 1, 3 or 4, a size of 1 to 1048576 "
                 "a side and rows of at least width x samples bytes");
        return VEXO_ERR_ARGUMENT;
    }
    return Run(job, "vexo_print_image", {State::Ready}, [&] {
        const vexo_job_info &info = job->info;
        const Placement place = FitImage(width, height, info.printable_width, info.printable_height, info.x_dpi,
                                         info.y_dpi);
        BeginPage(job, vexo_page_format{pixels, info.printable_width, info.printable_height, info.printable_x,
                                        info.printable_y});
        ScaledImage image(data, width, height, stride, pixels, place);
        for (int y = 0; y < info.printable_height; ++y) {
            if (y >= place.y && y < place.y + place.height)
                PutLine(job, y, image.Line(y), place.x, place.width);
            else
                Progress(job, y);  // lines beside the image are blank: nothing to hand in
        }
        EndPage(job);
    });
}

int vexo_job_finish(vexo_job *job) {
    return Run(job, "vexo_job_finish", {State::Ready, State::InPage}, [&] {
        if (job->state == State::InPage) EndPage(job);
        // The end of the roll.
        if (job->info.banner && job->pages > 0) job->output->Flush(0);
        job->state = State::Finished;
        job->halftoner.reset();
        job->output.reset();
    });
}

}  // extern "C"
