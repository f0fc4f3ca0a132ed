// vexo-printer-app: an IPP Everywhere printer application with one driver per model found in the
// model folder. PAPPL's main loop gives the sub-commands (server, add, drivers, submit, status,
// shutdown, ...); this file adds the options of our own and makes the system.
//
// Options of our own, given as -o NAME=VALUE to every sub-command:
//   model-directory=DIR   the models to make drivers of (default: the kit's model folder)
//   state-directory=DIR   the server's state file, spool folder and local socket, so that
//                         servers with distinct folders run side by side; the server writes
//                         the port it listens on into DIR/server-port
// and PAPPL's: server-port, listen-hostname, spool-directory, log-file, log-level, ...
#include <pappl/pappl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "printer-app/app.h"
#include "tools/common/tool.h"

namespace vexo::app {

namespace {

constexpr const char *kVersion = VEXO_VERSION;
constexpr const char *kFooter = "vexo printer application";
// Where root's server puts its local socket when there is no state folder.
constexpr const char *kRootSocketFolder = "/run";

// Our options are read before PAPPL's main loop runs, since the local socket's place must be set
// for client sub-commands as much as for the server.
std::string OptionOf(int argc, char *argv[], const char *name) {
    std::string value;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-o") != 0) continue;
        cups_option_t *options = nullptr;
        const int n = cupsParseOptions(argv[i + 1], 0, &options);
        if (const char *v = cupsGetOption(name, n, options)) value = v;
        cupsFreeOptions(n, options);
    }
    return value;
}

// Whether the sub-command is "server": PAPPL also makes a system to list the drivers, which must
// neither listen nor touch the state.
bool IsServer(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] && !argv[i][2] && std::strchr("dhjmnotuv", argv[i][1])) {
            ++i;  // the option's value
            continue;
        }
        if (argv[i][0] != '-') return std::strcmp(argv[i], "server") == 0;
    }
    return false;
}

bool MakeFolder(const std::string &dir) {
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Tells whoever started the server which port it found (server-port=0 or none: the first free one
// from 8000 up), through a file that appears whole.
bool WritePortFile(const std::string &dir, int port) {
    const std::string path = dir + "/server-port", temporary = path + ".new";
    FILE *f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    const bool written = std::fprintf(f, "%d\n", port) > 0;
    if (std::fclose(f) != 0 || !written) return false;
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void Usage(void *user) {
    (void)user;
    std::puts("Usage: vexo-printer-app [SUB-COMMAND] [OPTIONS] [FILES]\n"
              "Sub-commands: add, autoadd, cancel, default, delete, devices, drivers, jobs, modify,\n"
              "              options, printers, server, shutdown, status, submit\n"
              "Options: -d PRINTER  -j JOB-ID  -m DRIVER  -n COPIES  -o NAME=VALUE  -t TITLE\n"
              "         -u PRINTER-URI  -v DEVICE-URI  --help  --version\n"
              "Server options (-o NAME=VALUE):\n"
              "  model-directory=DIR   models to offer as drivers (one driver per model file)\n"
              "  state-directory=DIR   state file, spool folder and local socket of this server\n"
              "  server-options=no-tls (no TLS)\n"
              "  server-port=N  listen-hostname=HOST  spool-directory=DIR  log-file=FILE\n"
              "  log-level=LEVEL (fatal, error, warn, info, debug)");
}

bool SaveState(pappl_system_t *system, void *user) {
    const App *app = static_cast<const App *>(user);
    return papplSystemSaveState(system, (app->state_dir + "/vexo-printer-app.state").c_str());
}

void PrinterCreated(pappl_printer_t *printer, void *user) {
    App *app = static_cast<App *>(user);
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    if (const auto *printer_data = static_cast<const PrinterData *>(data.extension)) {
        SetSupplies(printer, *printer_data->driver);
        AddSentPages(printer, app);
    }
}

// PAPPL's main loop sleeps up to 30 s between looks at its state, so a Shutdown request would
// wait that long; a timer each second keeps it looking.
bool KeepAwake(pappl_system_t *system, void *user) {
    (void)system;
    (void)user;
    return true;
}

pappl_loglevel_t LogLevel(const char *text) {
    if (!text) return PAPPL_LOGLEVEL_WARN;
    static const struct {
        const char *name;
        pappl_loglevel_t level;
    } kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
                   {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (const auto &l : kLevels)
        if (!std::strcmp(text, l.name)) return l.level;
    return PAPPL_LOGLEVEL_WARN;
}

pappl_system_t *MakeSystem(int num_options, cups_option_t *options, void *user) {
    App *app = static_cast<App *>(user);
    int port = 0;
    if (const char *value = cupsGetOption("server-port", num_options, options)) {
        char *end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (!end || *end || n < 1 || n > 65535) {
            std::fprintf(stderr, "vexo-printer-app: bad server-port '%s'\n", value);
            return nullptr;
        }
        port = static_cast<int>(n);
    }
    const char *spool = cupsGetOption("spool-directory", num_options, options);
    if (spool) app->spool_dir = spool;
    else if (!app->state_dir.empty()) app->spool_dir = app->state_dir + "/spool";
    else app->spool_dir = std::string(papplGetTempDir()) + "/vexo-printer-app." + std::to_string(getuid());
    if (!MakeFolder(app->spool_dir)) {
        std::fprintf(stderr, "vexo-printer-app: cannot make spool folder %s: %s\n", app->spool_dir.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    const char *log_file = cupsGetOption("log-file", num_options, options);
    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG;
    if (const char *value = cupsGetOption("server-options", num_options, options)) {
        // Comma-separated, as PAPPL's own servers take them; only "no-tls" changes ours.
        const std::string list = std::string(",") + value + ",";
        if (list.find(",no-tls,") != std::string::npos) soptions |= PAPPL_SOPTIONS_NO_TLS;
    }
    pappl_system_t *system =
        papplSystemCreate(soptions, kFooter,
                          port, "_print,_universal", app->spool_dir.c_str(), log_file ? log_file : "-",
                          LogLevel(cupsGetOption("log-level", num_options, options)), nullptr, false);
    if (!system) return nullptr;
    papplSystemSetPrinterDrivers(system, static_cast<int>(app->pappl_drivers.size()), app->pappl_drivers.data(),
                                 nullptr, PrinterCreated, DriverCallback, app);
    if (!app->serving) return system;
    // The machine itself unless told otherwise, as CUPS does: listen-hostname names another
    // address (0.0.0.0 for every IPv4 one).
    const char *listen = cupsGetOption("listen-hostname", num_options, options);
    if (!papplSystemAddListeners(system, listen && *listen ? listen : "localhost")) {
        std::fprintf(stderr, "vexo-printer-app: cannot listen on port %d\n", port);
        papplSystemDelete(system);
        return nullptr;
    }
    if (!app->state_dir.empty() && !WritePortFile(app->state_dir, papplSystemGetHostPort(system))) {
        std::fprintf(stderr, "vexo-printer-app: cannot write the port file in %s\n", app->state_dir.c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemAddTimerCallback(system, 0, 1, KeepAwake, nullptr);
    if (app->have_ghostscript) InstallPdfFilter(system, app);
    papplSystemSetFooterHTML(system, kFooter);
    if (!app->state_dir.empty()) {
        papplSystemLoadState(system, (app->state_dir + "/vexo-printer-app.state").c_str());
        papplSystemSetSaveCallback(system, SaveState, app);
    }
    return system;
}

// Where the server listens for the other sub-commands: where PAPPL's client side looks, a user's
// server in the temporary folder, root's in SNAP_COMMON (which main always sets for root).
std::string LocalSocket() {
    const uid_t uid = getuid();
    if (uid != 0) return std::string(papplGetTempDir()) + "/vexo-printer-app" + std::to_string(uid) + ".sock";
    const char *folder = getenv("SNAP_COMMON");
    return std::string(folder ? folder : kRootSocketFolder) + "/vexo-printer-app.sock";
}

// The server sub-command, run here rather than by PAPPL's main loop, which deletes the system as
// soon as it stops: the threads PAPPL starts for client connections are not waited for, and one
// whose client closes its connection just then (as the shutdown sub-command does when it exits)
// logs through the freed system. The system, like the App, is left for the process's end.
int RunServer(App *app, int argc, char *argv[]) {
    cups_option_t *options = nullptr;
    int num_options = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] && !argv[i][2] && std::strchr("dhjmnotuv", argv[i][1])) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "vexo-printer-app: %s needs a value\n", argv[i]);
                cupsFreeOptions(num_options, options);
                return 1;
            }
            // Options given as -o NAME=VALUE, as PAPPL reads them; the others mean nothing to a server.
            if (argv[i][1] == 'o') num_options = cupsParseOptions(argv[i + 1], num_options, &options);
            ++i;
        } else if (std::strcmp(argv[i], "server") != 0) {
            std::fprintf(stderr, "vexo-printer-app: the server sub-command takes no '%s'\n", argv[i]);
            cupsFreeOptions(num_options, options);
            return 1;
        }
    }
    pappl_system_t *system = MakeSystem(num_options, options, app);
    cupsFreeOptions(num_options, options);
    if (!system) return 1;
    pappl_version_t version{};
    std::snprintf(version.name, sizeof version.name, "vexo-printer-app");
    std::snprintf(version.sversion, sizeof version.sversion, "%s", kVersion);
    std::sscanf(kVersion, "%hu.%hu.%hu.%hu", &version.version[0], &version.version[1], &version.version[2],
                &version.version[3]);
    papplSystemSetVersions(system, 1, &version);
    const std::string socket = LocalSocket();
    if (!papplSystemAddListeners(system, socket.c_str())) {
        std::fprintf(stderr, "vexo-printer-app: cannot listen on %s\n", socket.c_str());
        return 1;
    }
    app->system = system;
    papplSystemRun(system);
    return 0;
}

}  // namespace

void App::AddSent(int printer_id, SentJob job) {
    std::lock_guard<std::mutex> guard(sent_lock_);
    auto &list = sent_[printer_id];
    list.push_front(std::move(job));
    while (list.size() > kSentJobsKept) {
        if (!list.back().preview_png.empty()) unlink(list.back().preview_png.c_str());
        list.pop_back();
    }
}

std::vector<SentJob> App::Sent(int printer_id) const {
    std::lock_guard<std::mutex> guard(sent_lock_);
    const auto it = sent_.find(printer_id);
    return it == sent_.end() ? std::vector<SentJob>{} : std::vector<SentJob>(it->second.begin(), it->second.end());
}

}  // namespace vexo::app

int main(int argc, char *argv[]) {
    using namespace vexo::app;
    // Never destroyed, and held by a static so that it stays reachable to the end: PAPPL's threads
    // may still use it while the process ends.
    static App *const kept = new App;
    App &app = *kept;
    app.model_dir = OptionOf(argc, argv, "model-directory");
    if (app.model_dir.empty()) app.model_dir = vexo_default_model_dir();
    app.state_dir = OptionOf(argc, argv, "state-directory");
    app.serving = IsServer(argc, argv);
    if (!app.state_dir.empty()) {
        if (!MakeFolder(app.state_dir)) {
            std::fprintf(stderr, "vexo-printer-app: cannot make state folder %s: %s\n", app.state_dir.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // PAPPL puts the local socket of a server run by root in SNAP_COMMON when that is set, and
        // one run by another user in the temporary folder: both point at the state folder here.
        setenv("SNAP_COMMON", app.state_dir.c_str(), 1);
        setenv("TMPDIR", app.state_dir.c_str(), 1);
    } else if (getuid() == 0) {
        // Root's server without one listens where the sub-commands look for it.
        setenv("SNAP_COMMON", kRootSocketFolder, 0);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            vexo::tools::SetToolName("vexo-printer-app");
            std::printf("%sPAPPL %s\n", vexo::tools::VersionText().c_str(), VEXO_PAPPL_VERSION);
            return 0;
        }
        // The usage needs no drivers: it is there for whoever has no models yet.
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(nullptr);
            return 0;
        }
    }
    std::string error;
    if (!LoadDrivers(&app, &error)) {
        std::fprintf(stderr, "vexo-printer-app: %s\n", error.c_str());
        return 1;
    }
    app.have_ghostscript = FindGhostscript();
    if (app.serving) return RunServer(&app, argc, argv);
    return papplMainloop(argc, argv, kVersion, kFooter, static_cast<int>(app.pappl_drivers.size()),
                         app.pappl_drivers.data(), nullptr, DriverCallback, nullptr, nullptr, MakeSystem, Usage, &app);
}
