// PDF documents: Ghostscript renders each page as 8-bit PWG raster at the resolution of the job's
// plan, and the pages go through the same raster path as a client's PWG raster. Only offered when a
// Ghostscript program is found at start-up.
#include <cups/raster.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer-app/app.h"
#include "printer-app/raster_job.h"

// Finds Ghostscript on the search path once, then registers a PDF filter that runs it as a child
// process for a job. The filter drives the raster callbacks itself: RasterStartJob makes the plan,
// the plan gives Ghostscript its resolution and colour, and the pages read from the pipe go
// through the page callbacks line by line. RasterEndJob closes the job whatever became of the
// pages. The program's path is the one piece of state shared between start-up and the jobs.
extern char **environ;

namespace vexo::app {

namespace {

// Takes the first executable match in PATH order. An empty entry means the current folder, and the
// loop's <= lets a trailing colon count as one: "/a:" tries "/a/gs", then "./gs".
std::string FindProgram(const char *name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t colon = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return "";
}

std::string &GhostscriptPath() {
    static std::string path;
    return path;
}

// Runs Ghostscript on the job's file with its output on a pipe; answers the read end, -1 on failure.
int StartGhostscript(pappl_job_t *job, const std::string &file, const pappl_pr_options_t *options, int x_dpi,
                     int y_dpi, bool color, pid_t *pid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // PAPPL gives media sizes in hundredths of a millimetre, 2540 to the inch: an A4 width of
    // 21000 becomes about 595.28 points.
    const double width_pt = options->media.size_width * 72.0 / 2540,
                 height_pt = options->media.size_length * 72.0 / 2540;
    std::vector<std::string> args = {"gs",
                                     "-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-dNOINTERPOLATE",
                                     "-sDEVICE=pwgraster",
                                     color ? "-dcupsColorSpace=19" : "-dcupsColorSpace=18",
                                     "-dcupsBitsPerColor=8",
                                     "-r" + std::to_string(x_dpi) + "x" + std::to_string(y_dpi),
                                     "-dDEVICEWIDTHPOINTS=" + std::to_string(width_pt),
                                     "-dDEVICEHEIGHTPOINTS=" + std::to_string(height_pt),
                                     "-dFIXEDMEDIA",
                                     "-dPDFFitPage",
                                     "-sOutputFile=%stdout",
                                     "-f",
                                     file};
    std::vector<char *> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn has
    // returned.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps its output
    // while both original pipe ends close in it.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int rc = posix_spawn(pid, GhostscriptPath().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With a write end still open here, the reader would never see the end of the raster.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        papplJobSetMessage(job, "cannot run Ghostscript: %s", std::strerror(rc));
        return -1;
    }
    return fds[0];
}

// Reaps the child in either case, so that none is left as a zombie; an end by signal counts as
// failure.
bool WaitGhostscript(pid_t pid, bool stop) {
    if (stop) kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *user) {
    (void)user;
    // A job canceled as it starts has no document file any more; PAPPL frees the name then.
    const char *name = papplJobGetFilename(job);
    if (papplJobIsCanceled(job) || !name) return false;
    const std::string file = name;
    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 0, true);
    // On failure RasterStartJob has already freed its own record, so RasterEndJob must not follow;
    // just the options are left to delete.
    if (!RasterStartJob(job, options, device)) {
        papplJobDeletePrintOptions(options);
        return false;
    }
    int x_dpi, y_dpi;
    bool color = true;
    RasterJobPlan(job, &x_dpi, &y_dpi, &color);
    pid_t pid = 0;
    const int fd = StartGhostscript(job, file, options, x_dpi, y_dpi, color, &pid);
    bool ok = fd >= 0;
    unsigned page = 0;
    if (ok) {
        cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
        std::vector<unsigned char> line;
        // The header is read into the options because RasterStartPage takes it from there.
        while (ok && ras && !papplJobIsCanceled(job) && cupsRasterReadHeader2(ras, &options->header)) {
            ++page;
            papplJobSetImpressionsCompleted(job, 1);
            ok = RasterStartPage(job, options, device, page);
            // Sized only once the kit has taken the header.
            if (ok) line.resize(options->header.cupsBytesPerLine);
            for (unsigned y = 0; ok && y < options->header.cupsHeight; ++y) {
                if (!cupsRasterReadPixels(ras, line.data(), options->header.cupsBytesPerLine)) {
                    papplJobSetMessage(job, "Ghostscript's raster ended inside page %u", page);
                    ok = false;
                    break;
                }
                ok = RasterWriteLine(job, options, device, y, line.data());
            }
            // Called even for a page that was refused: with no page open it merely reports the
            // failure.
            if (!RasterEndPage(job, options, device, page)) ok = false;
        }
        if (ras) cupsRasterClose(ras);
        // Comes before the wait: a Ghostscript still writing, as after a cancel, would otherwise
        // block on the full pipe and the wait would not end.
        close(fd);
        const bool gs_ok = WaitGhostscript(pid, !ok);
        // A clean end of the raster is not proof enough: a bad exit status or a document without
        // pages fails the job too. An earlier failure keeps its own message.
        if (ok && (!gs_ok || page == 0)) {
            papplJobSetMessage(job, "Ghostscript could not render the document");
            ok = false;
        }
    }
    // Needed even when Ghostscript did not start, since it frees what RasterStartJob attached to
    // the job.
    if (!RasterEndJob(job, options, device)) ok = false;
    if (ok) papplJobSetImpressions(job, static_cast<int>(page));
    papplJobDeletePrintOptions(options);
    return ok;
}

}  // namespace

// Must run before any PDF job, as StartGhostscript uses the path stored here.
bool FindGhostscript() {
    GhostscriptPath() = FindProgram("gs");
    return !GhostscriptPath().empty();
}

void InstallPdfFilter(pappl_system_t *system, App *app) {
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PrintPdf, app);
}

}  // namespace vexo::app
