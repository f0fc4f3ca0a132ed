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
#include "kit_error.h"
#include "output_session.h"
#include "plan.h"
#include "raster_intake.h"
#include "settings.h"
#include "vexo/vexohost.h"

using namespace vexo::host;

namespace {

// A job moves New to Ready in setup, Ready to InPage and back once per page, and to Finished at
// the end. An exception inside a call moves it to Failed. Run checks the state before a call's
// work starts, and nothing leads out of Finished or Failed.
enum class State { New, Ready, InPage, Finished, Failed };

// Picks the colour channel a plane is halftoned from. The direct cast needs Source to number the
// first ink set as the VEXO_INK_* codes do.
Source SourceOfInk(int ink, const vexo_plane *planes, int count) {
    if (ink < VEXO_INK_CYAN_2) return static_cast<Source>(ink);
    // The second set carries colour only where there is no first set.
    const int base = ink - VEXO_INK_CYAN_2;
    // With planes C, M, Y, c, m, y the plane c finds C among them and gets no source. With c, m, y
    // alone it finds none and takes the cyan source itself.
    for (int p = 0; p < count; ++p)
        if (planes[p].ink == base) return Source::None;
    return static_cast<Source>(base);
}

// The environment variable overrides the processor count, held to 0 up to the number of planes.
// Text that is not a number reads as 0.
int ThreadCount(int planes) {
    if (const char *text = std::getenv("VEXO_HOST_THREADS"); text != nullptr && text[0] != '\0')
        return std::clamp(std::atoi(text), 0, planes);
    // hardware_concurrency may return 0 when the count is unknown, so it is raised to 1 before the
    // plane count caps it.
    return std::min<int>(planes, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace

struct vexo_job : Halftoner::Sink, RasterIntake::Sink {
    State state = State::New;
    std::string message;
    int library = 0;
    vexo_write_fn write = nullptr;
    void *user = nullptr;
    vexo_plane_fn hook = nullptr;
    void *hookUser = nullptr;
    vexo_progress_fn progress = nullptr;
    void *progressUser = nullptr;
    vexo_progress_check_fn check = nullptr;  // a progress callback that may stop the job
    void *checkUser = nullptr;

    std::string modelDir;  // the print parameter record points at it
    ComposedJob composed;
    JobChoice choice;
    vexo_job_info info{};
    std::unique_ptr<OutputSession> output;
    std::unique_ptr<Halftoner> halftoner;
    int pages = 0;           // pages begun
    bool pageSetUp = false;  // OutputInitPart done for the next page
    RasterIntake intake;
    bool pageDots = false;  // the page in hand has handed the output library a line
    int reported = -1;

    // Lines of the printable area from the intake; defined with the page calls.
    void Put(int line, const uint8_t *pixels, int format, int offset, int count) override;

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
        pageDots = true;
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

// Stops the job for good: with the state at Failed, Run refuses later calls and vexo_job_free
// deletes without finishing. The return value is the code given, so a caller can pass it straight
// on.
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
    // Without a job there is nowhere to keep a message, so the code alone tells of it.
    if (job == nullptr) return VEXO_ERR_ARGUMENT;
    // A refusal does not change the state: a call made out of order can be made again at the right
    // time. It does replace the message, so the text of an earlier failure has to be read before
    // another call.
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
        // Cleared before the work starts, so a call that succeeds leaves no old message or library
        // code behind.
        job->message.clear();
        job->library = 0;
        body();
        return VEXO_OK;
    } catch (const KitError &e) {
        return Fail(job, e.code, e.library, e.message);
    } catch (const std::bad_alloc &) {
        // Must stand before the std::exception handler, which would otherwise catch it as its base
        // class.
        return Fail(job, VEXO_ERR_MEMORY, 0, "out of memory");
    } catch (const std::exception &e) {
        return Fail(job, VEXO_ERR_MEMORY, 0, e.what());
    }
}

// Sets the job up from its plan: the composed job it holds is the one that prints.
void Setup(vexo_job *job, const std::string &dir, PlannedJob planned) {
    job->modelDir = dir;
    job->composed = std::move(planned.composed);
    job->choice = planned.choice;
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
    info.color_mode = planned.plan.color_mode;  // asked; choice.colorMode is the one printed in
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

// The paper and printable area rasters are placed on.
PageGeometry GeometryOf(const vexo_job_info &info) {
    PageGeometry g;
    g.xDpi = info.x_dpi;
    g.yDpi = info.y_dpi;
    g.paperWidth = info.paper_width;
    g.paperHeight = info.paper_height;
    g.printableX = info.printable_x;
    g.printableY = info.printable_y;
    g.printableWidth = info.printable_width;
    g.printableHeight = info.printable_height;
    return g;
}

// Why a page does not fit the job ("" when it does); fills `page` when it does. Nothing is
// allocated for the raster before this has passed.
std::string FormatProblem(const vexo_job *job, const vexo_page_format *format, const vexo_raster *raster,
                          RasterPage *page) {
    const PageGeometry g = GeometryOf(job->info);
    return raster ? ResolveRaster(*raster, g, page) : ResolvePageFormat(*format, g, page);
}

void BeginPage(vexo_job *job, const RasterPage &page) {
    if (!job->pageSetUp) job->output->InitPage(job->composed.parm, job->pages + 1);
    job->pageSetUp = false;
    if (job->pages == 0) job->output->Send(job->composed.setup.data(), job->composed.setup.size());
    ++job->pages;
    job->halftoner->Reset();
    job->intake.Begin(page, GeometryOf(job->info), job->choice.grey);
    job->pageDots = false;
    job->reported = -1;
    job->state = State::InPage;
}

// Tells the host how far the page has come: at the first line and every further tenth. A check
// that asks to stop ends the job here, with nothing more written.
void Report(vexo_job *job, int percent) {
    if (job->progress) job->progress(job->progressUser, job->pages, percent);
    if (job->check && job->check(job->checkUser, job->pages, percent) != 0)
        throw KitError{VEXO_ERR_STOPPED, 0,
                       "the host's progress check stopped the job on page " + std::to_string(job->pages) + " at " +
                           std::to_string(percent) + "%"};
}

void Progress(vexo_job *job, int line) {
    if (job->progress == nullptr && job->check == nullptr) return;
    const int percent = static_cast<int>(int64_t{line} * 100 / job->info.printable_height);
    if (percent / 10 != job->reported) {
        job->reported = percent / 10;
        Report(job, percent);
    }
}

// A line of the printable area; `pixels` land at [offset, offset + count).
void PutLine(vexo_job *job, int line, const uint8_t *pixels, int format, int offset, int count) {
    Progress(job, line);
    job->halftoner->Put(line, pixels, format, offset, count, *job);
}

void WriteLine(vexo_job *job, const uint8_t *pixels) {
    RasterIntake &intake = job->intake;
    if (intake.rowsIn() == 0) Progress(job, 0);
    if (!intake.Row(pixels, *job))
        throw KitError{VEXO_ERR_PAGE, 0, "line " + std::to_string(intake.rowsIn() + 1) + " of a page of " +
                                             std::to_string(intake.height()) + " lines"};
}

void EndPage(vexo_job *job) {
    job->intake.End(*job);
    job->halftoner->Drain(*job);
    if (job->info.banner) {
        // The next page starts after the band that holds this page's last line.
        const int band = job->info.band_height;
        const int32_t position = (job->info.printable_height + band - 1) / band * band;
        job->output->FormFeed(position, job->pages);
    } else {
        if (!job->pageDots) {
            // A page without ink still feeds its sheet: a blank first line makes the output library
            // send the page start and header as for any page, and the flush sends no band.
            QxRasterInfo blank;
            std::memset(&blank, 0, sizeof blank);
            job->output->Produce(blank, job->pages, 0);
        }
        job->output->Flush(job->pages);
    }
    job->state = State::Ready;
    Report(job, 100);
}

}  // namespace

void vexo_job::Put(int line, const uint8_t *pixels, int format, int offset, int count) {
    PutLine(this, line, pixels, format, offset, count);
}

extern "C" {

// Gives null when memory for the job cannot be had, as no exception may cross the C interface.
vexo_job *vexo_job_new(void) {
    return new (std::nothrow) vexo_job();
}

void vexo_job_free(vexo_job *job) {
    if (job == nullptr) return;
    // Finishing may still send bytes, so the write callback and its user data must be valid until
    // here. The result is dropped, so a host that needs it calls vexo_job_finish itself.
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
        const std::string dir = model_dir ? model_dir : vexo_default_model_dir();
        // One open of the model file for all the job's requests, the capability table's included.
        ModelFile model(dir, model_file);
        const CapsHold caps(dir, model_file, &model);
        Setup(job, dir, PlanJob(*caps, settings ? *settings : defaults, model));
        job->state = State::Ready;
    });
}

int vexo_job_setup_plan(vexo_job *job, const vexo_caps *caps, const vexo_plan *plan, vexo_write_fn write,
                        void *user) {
    if (job != nullptr && (caps == nullptr || plan == nullptr || write == nullptr ||
                           plan->struct_size < sizeof(vexo_plan))) {
        Say(job, "vexo_job_setup_plan: the table, the plan and the write callback must not be null, and "
                 "plan->struct_size must be sizeof(vexo_plan)");
        return VEXO_ERR_ARGUMENT;
    }
    return Run(job, "vexo_job_setup_plan", {State::New}, [&] {
        job->write = write;
        job->user = user;
        // The plan is planned again from its codes: a plan the host changed is checked like any
        // settings, and the job is what the plan says.
        ModelFile model(caps->dir, caps->file);
        Setup(job, caps->dir, PlanJob(*caps, SettingsOfPlan(*plan), model));
        job->state = State::Ready;
    });
}

// Allowed in any state; null turns the hook off.
void vexo_job_set_plane_hook(vexo_job *job, vexo_plane_fn hook, void *user) {
    if (job == nullptr) return;
    job->hook = hook;
    job->hookUser = user;
}

void vexo_job_set_progress(vexo_job *job, vexo_progress_fn progress, void *user) {
    if (job == nullptr) return;
    job->progress = progress;
    job->progressUser = user;
    job->check = nullptr;
}

void vexo_job_set_progress_check(vexo_job *job, vexo_progress_check_fn check, void *user) {
    if (job == nullptr) return;
    job->check = check;
    job->checkUser = user;
    job->progress = nullptr;
}

// The text belongs to the job and lasts until a later call changes the message or frees the job.
const char *vexo_job_message(const vexo_job *job) {
    return job ? job->message.c_str() : "no job";
}

int vexo_job_library_code(const vexo_job *job) {
    return job ? job->library : 0;
}

const vexo_job_info *vexo_job_get_info(const vexo_job *job) {
    // The plane count also rules out a job whose setup failed before the planes were known. After
    // a finished job the info can still be read.
    if (job == nullptr || job->state == State::New || job->info.plane_count == 0) return nullptr;
    return &job->info;
}

}  // extern "C"

namespace {

// Starts a page of a raster or a page format: one that does not fit is refused before anything is
// written or allocated for it, and the job goes on.
int PageBegin(vexo_job *job, const char *call, const vexo_page_format *format, const vexo_raster *raster) {
    RasterPage page;
    if (job != nullptr && job->state == State::Ready) {
        try {
            if (const std::string problem = FormatProblem(job, format, raster, &page); !problem.empty()) {
                Say(job, (std::string(call) + ": " + problem).c_str());
                job->library = 0;
                return VEXO_ERR_PAGE;
            }
        } catch (const std::bad_alloc &) {
            return Fail(job, VEXO_ERR_MEMORY, 0, "out of memory");
        }
    }
    return Run(job, call, {State::Ready}, [&] { BeginPage(job, page); });
}

}  // namespace

extern "C" {

int vexo_page_begin(vexo_job *job, const vexo_page_format *format) {
    if (job != nullptr && format == nullptr) {
        Say(job, "vexo_page_begin: the page format must not be null");
        return VEXO_ERR_ARGUMENT;
    }
    return PageBegin(job, "vexo_page_begin", format, nullptr);
}

int vexo_page_begin_raster(vexo_job *job, const vexo_raster *raster) {
    if (job != nullptr && (raster == nullptr || raster->struct_size < sizeof(vexo_raster))) {
        Say(job, "vexo_page_begin_raster: the raster must not be null, and its struct_size must be "
                 "sizeof(vexo_raster)");
        return VEXO_ERR_ARGUMENT;
    }
    return PageBegin(job, "vexo_page_begin_raster", nullptr, raster);
}

// Lines come in order from the top of the page, each laid out in the width and pixel format given
// to vexo_page_begin.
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
    const size_t row = vexo_pixels_line_bytes(pixels, width);
    if (job != nullptr && (data == nullptr || row == 0 || height <= 0 || width > kMaxRasterSide ||
                           height > kMaxRasterSide || stride < row)) {
        Say(job, "vexo_print_image: an image needs data, a pixel format of 1, 3, 4, 5, 6 or 7, a size of 1 to "
                 "1048576 a side and rows of at least vexo_pixels_line_bytes(pixels, width) bytes");
        return VEXO_ERR_ARGUMENT;
    }
    return Run(job, "vexo_print_image", {State::Ready}, [&] {
        // The image fitted into the printable area, row by row as a host streaming one would feed it.
        vexo_raster raster{};
        raster.struct_size = sizeof raster;
        raster.pixels = pixels;
        raster.width = width;
        raster.height = height;
        raster.placement = VEXO_PLACE_FIT;
        RasterPage page;
        if (const std::string problem = FormatProblem(job, nullptr, &raster, &page); !problem.empty())
            throw KitError{VEXO_ERR_PAGE, 0, problem};
        BeginPage(job, page);
        for (int y = 0; y < height; ++y) WriteLine(job, data + static_cast<size_t>(y) * stride);
        EndPage(job);
    });
}

// Ends the job, first closing a page still open with the lines it has. A second call is refused.
int vexo_job_finish(vexo_job *job) {
    return Run(job, "vexo_job_finish", {State::Ready, State::InPage}, [&] {
        if (job->state == State::InPage) EndPage(job);
        // The end of the roll.
        if (job->info.banner && job->pages > 0) job->output->Flush(0);
        job->state = State::Finished;
        // The info, message and composed job stay until the job is freed.
        job->halftoner.reset();
        job->output.reset();
    });
}

}  // extern "C"
