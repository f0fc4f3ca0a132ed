// The printer application's shared state: where models come from, the drivers made of them and
// the record of what each printer last sent, for the web pages.
#pragma once

#include <pappl/pappl.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "printer-app/job_plan.h"
#include "vexo/vexohost.h"

namespace vexo::app {

inline constexpr const char *kStreamFormat = "application/vnd.vexo-stream";

// One driver per model file; the name is the file name without its extension.
struct Driver {
    std::string name;         // e.g. "vexo100"
    std::string model_file;   // e.g. "vexo100.tbl"
    std::string description;  // the model's make and model
    const vexo_caps *caps = nullptr;
    std::string custom_min, custom_max;            // PWG custom size range names; empty without custom sizes
    PrinterDefaults defaults;                      // the model's, as the printer states them
    std::vector<std::pair<int, int>> resolutions;  // those the printer lists, coarsest first
    std::vector<int> Inks() const;                 // VEXO_INK_* of every plane the model prints, in order
};

// A job as it reached the printer: the settings it printed with and the preview of its first page.
struct SentJob {
    int job_id = 0;
    std::string name;
    std::string settings;  // media, quality, colour mode, resolution, paper, in words
    int pages = 0;
    bool ok = false;          // the kit finished the stream
    std::string message;      // why not, when not ok
    std::string preview_png;  // file of the decoded first page; empty when there is none
    int preview_width = 0, preview_height = 0;
};

// How many finished jobs per printer keep their preview.
inline constexpr size_t kSentJobsKept = 10;

struct App {
    std::string model_dir;
    std::string state_dir;  // empty: PAPPL's own choice
    std::string spool_dir;  // where previews are kept
    std::vector<Driver> drivers;
    std::vector<pappl_pr_driver_t> pappl_drivers;  // points into `drivers`
    bool have_ghostscript = false;
    bool serving = false;              // the sub-command is "server"
    pappl_system_t *system = nullptr;  // the server's, never deleted (see RunServer)

    const Driver *FindDriver(const std::string &name) const;

    // Records a finished job of printer `printer_id`; drops (and deletes the preview of) the
    // oldest beyond kSentJobsKept.
    void AddSent(int printer_id, SentJob job);
    std::vector<SentJob> Sent(int printer_id) const;

  private:
    mutable std::mutex sent_lock_;
    std::map<int, std::deque<SentJob>> sent_;  // newest first
};

// What a printer made by one of our drivers keeps (pappl_pr_driver_data_t.extension).
struct PrinterData {
    App *app = nullptr;
    const Driver *driver = nullptr;

    void SetIdentifyMessage(const std::string &text) {
        std::lock_guard<std::mutex> guard(lock);
        identify_message = text;
    }
    std::string IdentifyMessage() const {
        std::lock_guard<std::mutex> guard(lock);
        return identify_message;
    }

  private:
    mutable std::mutex lock;
    std::string identify_message;  // the last Identify-Printer message
};

// drivers.cpp
// Finds the models in app->model_dir and makes one driver of each; answers false with the reason
// in `error` when the folder has none.
bool LoadDrivers(App *app, std::string *error);
// PAPPL's colour mode of a kit colour mode (colour without black has no IPP word: colour).
pappl_color_mode_t PapplColorMode(int color_mode);
// Lists the model's inks as the printer's supplies.
void SetSupplies(pappl_printer_t *printer, const Driver &driver);
bool DriverCallback(pappl_system_t *system, const char *driver_name, const char *device_uri,
                    const char *device_id, pappl_pr_driver_data_t *data, ipp_t **attrs, void *user);

// raster_job.cpp: the raster callbacks that feed the kit, and the raw-stream pass-through.
void InstallRasterCallbacks(pappl_pr_driver_data_t *data);

// pdf_filter.cpp: PDF documents through Ghostscript into the same raster path.
bool FindGhostscript();
void InstallPdfFilter(pappl_system_t *system, App *app);

// sent_pages.cpp: the web page of what a printer last sent, with previews.
void AddSentPages(pappl_printer_t *printer, App *app);

}  // namespace vexo::app
