// One raster, four ways to print it: a job on the kit alone, the CUPS filter through cupsfilter
// with the generated PPD, vexo-print, and the printer application's file device. A table across
// both sample models, several combinations, raster resolutions of half, once and twice the job's,
// and pages of the whole paper (PWG raster) or of the printable area (CUPS raster with an imaging
// box): every front end that can say the row must write the kit job's bytes exactly.
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/cups/cups_fixture.h"
#include "tests/cups/ppd_raster.h"
#include "tests/cups/raster_fixture.h"
#include "vexo/vexohost.h"

namespace vexo::testing {
namespace {

const std::string kModels = VEXO_SAMPLE_MODELS;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A small paper every sample model takes as a custom size: pages at twice the finest job's
// resolution stay a few hundred megabytes of pixels, written and read a line at a time.
constexpr int kPaperWidth_mm100 = 10000, kPaperHeight_mm100 = 15000;
const char *const kPaperName = "custom_100x150mm";
const char *const kPaperOption = "100x150";

// A combination in every front end's words.
struct Combination {
    const char *model;
    Pairs ipp;                       // the job's IPP attributes (the app's, and the kit's keys)
    std::vector<std::string> ppd;    // the PPD's choices, as cupsfilter -o takes them
    std::vector<std::string> print;  // vexo-print's options
    const char *pixels;              // the raster's PWG type: sgray_8, srgb_8 or black_1
};

const Combination kCombinations[] = {
    {"vexo100",
     {{"media-type", "stationery"}, {"print-quality", "4"}, {"print-color-mode", "color"}},
     {"MediaType=plain", "vexoQuality=normal", "ColorModel=RGB"},
     {"--media", "plain", "--quality", "normal"},
     "srgb_8"},
    {"vexo100",
     {{"media-type", "photographic-matte"}, {"print-quality", "5"}, {"print-color-mode", "color"}},
     {"MediaType=matte", "vexoQuality=fine", "ColorModel=RGB"},
     {"--media", "matte", "--quality", "fine"},
     "srgb_8"},
    // Black only.
    {"vexo100",
     {{"media-type", "stationery"}, {"print-quality", "4"}, {"print-color-mode", "monochrome"}},
     {"MediaType=plain", "vexoQuality=normal", "ColorModel=Gray"},
     {"--media", "plain", "--quality", "normal", "--mono"},
     "sgray_8"},
    // The same from 1-bit pages, as a bi-level document is sent.
    {"vexo100",
     {{"media-type", "stationery"}, {"print-quality", "4"}, {"print-color-mode", "monochrome"}},
     {"MediaType=plain", "vexoQuality=normal", "ColorModel=Gray"},
     {"--media", "plain", "--quality", "normal", "--mono"},
     "black_1"},
    // Monochrome without a black-only mode: grey pages on the colour combination.
    {"vexo100",
     {{"media-type", "photographic-matte"}, {"print-quality", "4"}, {"print-color-mode", "monochrome"}},
     {"MediaType=matte", "vexoQuality=normal", "ColorModel=Gray"},
     {"--media", "matte", "--quality", "normal", "--mono"},
     "sgray_8"},
    {"vexo900",
     {{"media-type", "stationery"}, {"print-quality", "4"}, {"print-color-mode", "color"}},
     {"MediaType=plain", "vexoQuality=normal", "ColorModel=RGB"},
     {"--media", "plain", "--quality", "normal"},
     "srgb_8"},
    {"vexo900",
     {{"media-type", "photographic-glossy"}, {"print-quality", "5"}, {"print-color-mode", "color"}},
     {"MediaType=photo", "vexoQuality=fine", "ColorModel=RGB"},
     {"--media", "photo", "--quality", "fine"},
     "srgb_8"},
    {"vexo900",
     {{"media-type", "stationery"}, {"print-quality", "3"}, {"print-color-mode", "monochrome"}},
     {"MediaType=plain", "vexoQuality=draft", "ColorModel=Gray"},
     {"--media", "plain", "--quality", "draft", "--mono"},
     "sgray_8"},
};

// The raster's resolution against the job's: half, the same, twice.
struct Scale {
    int num, den;
    const char *name, *words;
};
constexpr Scale kScales[] = {{1, 2, "half", "half the job's resolution"},
                             {1, 1, "same", "the job's resolution"},
                             {2, 1, "double", "double the job's resolution"}};

std::string Words(const Pairs &pairs) {
    std::string text;
    for (const auto &[key, value] : pairs) text += (text.empty() ? "" : " ") + key + "=" + value;
    return text;
}

// The test page, drawn a line at a time in the raster's own pixels at its own resolution, from
// its origin (the paper's corner, or the imaging box's): one-pixel lines across and down at even
// and odd places, a grey patch, a colour patch on RGB pages, one line across the whole raster and
// its edge columns and last row, which fall in the margins of a page of the whole paper. On a
// 1-bit page the grey patch is a checkerboard.
class TestPage {
  public:
    explicit TestPage(const cups_page_header2_t &h)
        : h_(h), samples_(SamplesOf(h.cupsColorSpace)), line_(h.cupsBytesPerLine) {}
    const uint8_t *Line(unsigned y) {
        y_ = y;
        std::fill(line_.begin(), line_.end(), h_.cupsBitsPerPixel == 1 ? 0 : 255);
        const bool hairline = y >= Y(12) && (y - Y(12)) % 4 == ((y - Y(12)) / 4) % 2 && (y - Y(12)) / 4 < 12;
        if (hairline) Paint(X(8), X(40), 0, 0, 0);
        if (y >= Y(20) && y < Y(50))
            for (unsigned i = 0; i < 12; ++i)
                Paint(X(8) + 4 * i + (i & 1), X(8) + 4 * i + (i & 1) + 1, 0, 0, 0);
        if (y >= Y(12) && y < Y(30)) {
            Paint(X(45), X(60), 128, 128, 128);
            if (samples_ == 3) Paint(X(62), X(75), 230, 120, 20);
        }
        if (y == Y(55) || y + 1 == h_.cupsHeight) Paint(0, h_.cupsWidth, 0, 0, 0);
        Paint(0, 1, 0, 0, 0);
        Paint(h_.cupsWidth - 1, h_.cupsWidth, 0, 0, 0);
        return line_.data();
    }

  private:
    unsigned X(double mm) const { return static_cast<unsigned>(std::lround(mm * h_.HWResolution[0] / 25.4)); }
    unsigned Y(double mm) const { return static_cast<unsigned>(std::lround(mm * h_.HWResolution[1] / 25.4)); }
    void Paint(unsigned from, unsigned to, uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t grey = static_cast<uint8_t>((r * 30 + g * 59 + b * 11) / 100);
        for (unsigned x = from; x < to && x < h_.cupsWidth; ++x) {
            if (h_.cupsBitsPerPixel == 1) {  // 1 is ink
                if (grey < 64 || (grey < 192 && (x + y_) % 2 == 0))
                    line_[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                continue;
            }
            uint8_t *at = line_.data() + static_cast<size_t>(x) * samples_;
            if (samples_ == 3) {
                at[0] = r;
                at[1] = g;
                at[2] = b;
            } else {
                at[0] = grey;
            }
        }
    }
    const cups_page_header2_t &h_;
    unsigned samples_;
    unsigned y_ = 0;
    std::vector<uint8_t> line_;
};

// Writes a one-page raster file of the test page: PWG raster, or a compressed CUPS raster.
bool WriteTestRaster(const std::string &path, cups_page_header2_t h, bool pwg) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    cups_raster_t *r = cupsRasterOpen(fd, pwg ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE_COMPRESSED);
    bool ok = r && cupsRasterWriteHeader2(r, &h);
    TestPage page(h);
    for (unsigned y = 0; ok && y < h.cupsHeight; ++y)
        ok = cupsRasterWritePixels(r, const_cast<uint8_t *>(page.Line(y)), h.cupsBytesPerLine) ==
             h.cupsBytesPerLine;
    if (r) cupsRasterClose(r);
    return close(fd) == 0 && ok;
}

int Append(void *user, const void *data, size_t length) {
    static_cast<std::string *>(user)->append(static_cast<const char *>(data), length);
    return 0;
}

// The reference: the kit's own job, planned from the row's IPP attributes and the paper, every
// page of the raster file read with libcups and handed to the kit's raster intake.
class KitJob {
  public:
    ~KitJob() {
        vexo_job_free(job_);
        vexo_caps_release(caps_);
    }
    bool SetUp(const Combination &c, std::string *error) {
        char message[1024] = "";
        if (vexo_caps_get(kModels.c_str(), (std::string(c.model) + ".tbl").c_str(), &caps_, message,
                          sizeof message) != VEXO_OK)
            return Failed(message, error);
        vexo_settings *settings = vexo_settings_new();
        Pairs pairs = c.ipp;
        pairs.emplace_back("media", kPaperName);
        for (const auto &[key, value] : pairs)
            if (vexo_settings_set(settings, key.c_str(), value.c_str(), message, sizeof message) != VEXO_OK) {
                vexo_settings_free(settings);
                return Failed(message, error);
            }
        vexo_plan plan{};
        plan.struct_size = sizeof plan;
        const int planned = vexo_plan_job(caps_, settings, &plan, message, sizeof message);
        vexo_settings_free(settings);
        if (planned != VEXO_OK) return Failed(message, error);
        job_ = vexo_job_new();
        if (vexo_job_setup_plan(job_, caps_, &plan, Append, &stream_) != VEXO_OK)
            return Failed(vexo_job_message(job_), error);
        return true;
    }
    const vexo_job_info &info() const { return *vexo_job_get_info(job_); }
    bool Print(const std::string &file, std::string *error) {
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0) return Failed("cannot open " + file, error);
        cups_raster_t *r = cupsRasterOpen(fd, CUPS_RASTER_READ);
        cups_page_header2_t h;
        bool ok = r != nullptr;
        std::vector<uint8_t> line;
        while (ok && cupsRasterReadHeader2(r, &h)) {
            vexo_raster raster{};
            raster.struct_size = sizeof raster;
            char message[512] = "";
            ok = vexo_raster_from_cups_header(&raster, &h, sizeof h, message, sizeof message) == VEXO_OK;
            if (!ok) Failed(message, error);
            ok = ok && Kit(vexo_page_begin_raster(job_, &raster), error);
            line.resize(h.cupsBytesPerLine);
            for (unsigned y = 0; ok && y < h.cupsHeight; ++y)
                ok = cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine &&
                     Kit(vexo_page_write_line(job_, line.data()), error);
            ok = ok && Kit(vexo_page_end(job_), error);
        }
        if (r) cupsRasterClose(r);
        close(fd);
        return ok && Kit(vexo_job_finish(job_), error);
    }
    const std::string &stream() const { return stream_; }

  private:
    static bool Failed(const std::string &message, std::string *error) {
        if (error->empty()) *error = message;
        return false;
    }
    bool Kit(int code, std::string *error) {
        return code == VEXO_OK ||
               Failed(*vexo_job_message(job_) ? vexo_job_message(job_) : vexo_strerror(code), error);
    }
    const vexo_caps *caps_ = nullptr;
    vexo_job *job_ = nullptr;
    std::string stream_;
};

// The header of a row's raster. The whole paper as PWG raster headers are made (libcups' own
// initialiser); the printable area as Ghostscript lays out a PPD's page, at the job's resolution
// scaled.
cups_page_header2_t RowHeader(const vexo_job_info &info, const char *pixels, const Scale &scale,
                              bool wholePaper) {
    cups_page_header2_t h{};
    const int x = info.x_dpi * scale.num / scale.den, y = info.y_dpi * scale.num / scale.den;
    if (wholePaper) {
        cupsRasterInitPWGHeader(&h, pwgMediaForSize(kPaperWidth_mm100, kPaperHeight_mm100), pixels, x, y,
                                "one-sided", nullptr);
        return h;
    }
    const bool rgb = std::strcmp(pixels, "srgb_8") == 0, bilevel = std::strcmp(pixels, "black_1") == 0;
    const cups_cspace_t space = rgb ? CUPS_CSPACE_SRGB : bilevel ? CUPS_CSPACE_K : CUPS_CSPACE_SW;
    vexo_job_info scaled = info;  // the same paper and printable area in finer dots
    scaled.x_dpi *= scale.num;
    scaled.y_dpi *= scale.num;
    scaled.printable_x *= scale.num;
    scaled.printable_y *= scale.num;
    scaled.printable_width *= scale.num;
    scaled.printable_height *= scale.num;
    h = scale.den > 1 ? HeaderFor(info, space, static_cast<unsigned>(scale.den)) : HeaderFor(scaled, space);
    if (bilevel) {
        h.cupsBitsPerColor = h.cupsBitsPerPixel = 1;
        h.cupsBytesPerLine = (h.cupsWidth + 7) / 8;
    }
    return h;
}

// Where two streams first differ, for the failure message.
std::string Difference(const std::string &want, const std::string &got) {
    if (want == got) return "";
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    return "differs from the kit's " + std::to_string(want.size()) + " bytes at byte " + std::to_string(at) +
           " (it has " + std::to_string(got.size()) + ")";
}

// A private printer application on a free loopback port with a state folder of its own and a
// printer per sample model writing each job into a file: one server for the whole table.
class AppServer {
  public:
    bool Start(const std::string &dir, std::string *error) {
        dir_ = dir;
        mkdir(dir_.c_str(), 0755);
        // PAPPL's main loop and libcups keep small allocations until exit; only those are not ours.
        WriteFile(dir_ + "/lsan.supp",
                  "leak:libpappl.so\nleak:libcups.so\nleak:libgnutls.so\nleak:libavahi\n");
        env_ = {"LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp",
                // No D-Bus: the server must not announce itself on any network.
                "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
        call_ = {VEXO_PRINTER_APP,
                 {"server", "-o", "state-directory=" + dir_, "-o", "model-directory=" + kModels, "-o",
                  "listen-hostname=127.0.0.1", "-o", "server-options=no-tls", "-o", "log-level=info", "-o",
                  "log-file=" + dir_ + "/log"},
                 env_,
                 "",
                 dir_,
                 30};
        pid_ = StartProcess(call_);
        for (int i = 0; i < 300 && port_.empty(); ++i) {
            port_ = ReadFile(dir_ + "/server-port");
            while (!port_.empty() && (port_.back() == '\n' || port_.back() == ' ')) port_.pop_back();
            if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (port_.empty()) {
            *error = "the server did not start: " + ReadFile(dir_ + "/run.err");
            return false;
        }
        for (const char *model : {"vexo100", "vexo900"}) {
            const std::string device = dir_ + "/dev-" + model;
            mkdir(device.c_str(), 0755);
            const std::string scratch = dir_ + "/add-" + model;
            mkdir(scratch.c_str(), 0755);
            const ProcessRun added =
                RunProcess({VEXO_PRINTER_APP,
                            {"add", "-o", "state-directory=" + dir_, "-o", "model-directory=" + kModels, "-d",
                             model, "-m", model, "-v", "file://" + device},
                            env_,
                            "",
                            scratch,
                            30});
            if (added.status != 0) {
                *error = std::string("adding the printer ") + model + ": " + added.err;
                return false;
            }
        }
        return true;
    }

    // Print-Job of a PWG raster with the combination's attributes, waiting (bounded) for the job
    // to end; answers the device file's bytes, or empty with the reason.
    std::string Print(const Combination &c, const std::string &raster, const std::string &name,
                      std::string *error) {
        auto attribute = [&](const char *key) {
            for (const auto &[k, v] : c.ipp)
                if (k == key) return v;
            return std::string();
        };
        const std::string scratch = dir_ + "/" + name;
        mkdir(scratch.c_str(), 0755);
        const ProcessRun run = RunProcess({"ipptool",
                                           {"-T",
                                            "60",
                                            "-t",
                                            "-d",
                                            "filetype=image/pwg-raster",
                                            "-d",
                                            "mediatype=" + attribute("media-type"),
                                            "-d",
                                            "quality=" + attribute("print-quality"),
                                            "-d",
                                            "colormode=" + attribute("print-color-mode"),
                                            "-d",
                                            "width=" + std::to_string(kPaperWidth_mm100),
                                            "-d",
                                            "height=" + std::to_string(kPaperHeight_mm100),
                                            "-d",
                                            "jobname=" + name,
                                            "-f",
                                            raster,
                                            "ipp://127.0.0.1:" + port_ + "/ipp/print/" + c.model,
                                            VEXO_PRINT_AND_WAIT},
                                           {},
                                           "",
                                           scratch,
                                           120});
        if (run.out.find("job-state (enum) = completed") == std::string::npos) {
            *error = "the job did not complete: " +
                     run.out.substr(run.out.size() > 1500 ? run.out.size() - 1500 : 0);
            return "";
        }
        return ReadFile(dir_ + "/dev-" + c.model + "/" + name + ".prn");
    }

    // Stops the server (SIGTERM, then SIGKILL after 10 s); answers its exit status.
    int Stop() {
        if (pid_ <= 0) return 0;
        kill(pid_, SIGTERM);
        call_.timeoutSeconds = 10;
        const ProcessRun run = FinishProcess(call_, pid_);
        pid_ = -1;
        stopped_ = run.err;
        return run.status;
    }
    const std::string &output() const { return stopped_; }
    std::string log() const { return ReadFile(dir_ + "/log"); }

  private:
    std::string dir_, port_, stopped_;
    std::vector<std::string> env_;
    ProcessCall call_;
    pid_t pid_ = -1;
};

class SameBytes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = ScratchDir() + "/table";
        mkdir(scratch_.c_str(), 0755);
        MakeServerBin(scratch_);
        // A state folder of this run's own (a server keeps its printers there). The server's
        // local socket lives in it, and a socket's path has room for about 100 bytes: a deep build
        // folder gets a short folder under /tmp instead.
        std::string dir = ScratchDir() + "/app.XXXXXX";
        if (dir.size() + sizeof "/vexo-printer-app.sock" > 100) dir = "/tmp/vexo-frontends.XXXXXX";
        appDir_ = mkdtemp(dir.data()) ? dir : "";
        app_ = new AppServer;
        if (appDir_.empty() || !app_->Start(appDir_, &appError_)) appError_ += " (in " + dir + ")";
    }
    static void TearDownTestSuite() {
        const int status = app_->Stop();
        // A sanitizer's report or a crash at the end shows as the exit status.
        EXPECT_EQ(status, 0) << "the printer application ended badly:\n" << app_->output().substr(0, 20000);
        delete app_;
        if (!appDir_.empty()) RunProcess({"rm", {"-rf", appDir_}, {}, "", scratch_, 30});
    }
    static std::string scratch_, appDir_, appError_;
    static AppServer *app_;
};
std::string SameBytes::scratch_, SameBytes::appDir_, SameBytes::appError_;
AppServer *SameBytes::app_ = nullptr;

TEST_F(SameBytes, EveryFrontEndWritesTheKitsStream) {
    ASSERT_TRUE(appError_.empty()) << appError_;
    int rows = 0;
    std::printf("%-8s %-52s %-9s %-7s %-6s %9s  %s\n", "model", "request", "raster", "scale", "page", "bytes",
                "front ends equal to the kit");
    for (const Combination &c : kCombinations) {
        const std::string ppd = TestPpdDir() + "/" + c.model + ".ppd";
        for (const Scale &scale : kScales) {
            for (const bool wholePaper : {true, false}) {
                ++rows;
                const std::string name = "row" + std::to_string(rows);
                SCOPED_TRACE(name + ": " + c.model + " " + Words(c.ipp) + ", raster at " + scale.words +
                             ", " + (wholePaper ? "whole paper" : "printable area"));
                KitJob kit;
                std::string error;
                ASSERT_TRUE(kit.SetUp(c, &error)) << error;
                const cups_page_header2_t h = RowHeader(kit.info(), c.pixels, scale, wholePaper);
                const std::string raster = scratch_ + "/" + name + (wholePaper ? ".pwg" : ".ras");
                ASSERT_TRUE(WriteTestRaster(raster, h, wholePaper)) << raster;
                ASSERT_TRUE(kit.Print(raster, &error)) << error;
                const std::string &want = kit.stream();
                std::string equal;

                // The filter: the PPD's choices, the paper from the raster's page size. cupsfilter
                // is told the input is CUPS raster, which PWG raster is a kind of.
                const ProcessRun filter = Cupsfilter(scratch_, ppd, c.ppd, raster);
                EXPECT_EQ(filter.status, 0) << filter.err;
                EXPECT_EQ(Difference(want, filter.out), "") << "the filter's stream";
                if (filter.status == 0 && filter.out == want) equal += " filter";

                // vexo-print: the same choices in its options, the paper by its size.
                std::vector<std::string> args = {"--model-dir", kModels, "--model",
                                                 std::string(c.model) + ".tbl"};
                args.insert(args.end(), c.print.begin(), c.print.end());
                args.insert(args.end(), {"--custom-size", kPaperOption, "-q", raster, "-o", raster + ".prn"});
                const ProcessRun print = RunProcess({VEXO_PRINT_TOOL, args, {}, "", scratch_, 120});
                EXPECT_EQ(print.status, 0) << print.err;
                const std::string printed = ReadFile(raster + ".prn");
                EXPECT_EQ(Difference(want, printed), "") << "vexo-print's stream";
                if (print.status == 0 && printed == want) equal += " vexo-print";

                // The printer application takes PWG raster documents only (image/pwg-raster, no
                // CUPS raster), which always cover the whole paper: pages of the printable area
                // cannot be sent to it. A 1-bit document PAPPL renders again, in 8 bits at a
                // resolution of its own, before the application sees it: what reaches the kit is
                // not the raster sent, so the application does not take 1-bit documents.
                if (wholePaper && std::strcmp(c.pixels, "black_1") != 0) {
                    const std::string device = app_->Print(c, raster, name, &error);
                    EXPECT_TRUE(error.empty()) << error;
                    EXPECT_EQ(Difference(want, device), "") << "the printer application's device file";
                    if (error.empty() && device == want) equal += " app";
                }
                std::printf("%-8s %-52s %4ux%-4u %-7s %-6s %9zu %s\n", c.model, Words(c.ipp).c_str(),
                            h.HWResolution[0], h.HWResolution[1], scale.name, wholePaper ? "paper" : "box",
                            want.size(), equal.c_str());
                std::fflush(stdout);
                unlink(raster.c_str());
                unlink((raster + ".prn").c_str());
            }
        }
    }
}

}  // namespace
}  // namespace vexo::testing
