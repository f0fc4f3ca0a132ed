// The drivers: one per model in the model folder, and what a printer of each tells IPP clients,
// all taken from the kit's capability table of the model.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "printer-app/app.h"
#include "printer-app/job_plan.h"

namespace vexo::app {

namespace {

int CollectModel(void *user, const char *model_file) {
    static_cast<std::vector<std::string> *>(user)->push_back(model_file);
    return 0;
}

std::string DriverName(const std::string &file) {
    const size_t dot = file.rfind('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    // PAPPL driver names are keywords: lower case letters, digits, '-' and '_'.
    for (char &c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    return name;
}

// PAPPL states one pair of margins for every size: the kit's margins that hold for every paper,
// the larger side of each pair.
void SetMargins(const vexo_caps *caps, pappl_pr_driver_data_t *data) {
    int32_t left, top, right, bottom;
    vexo_caps_common_margins(caps, &left, &top, &right, &bottom);
    data->left_right = static_cast<int>(std::max(left, right));
    data->bottom_top = static_cast<int>(std::max(top, bottom));
}

void SetMediaDefault(const Driver &driver, const pappl_pr_driver_data_t *data, pappl_media_col_t *col) {
    const vexo_paper *paper = driver.defaults.paper_record;
    std::memset(col, 0, sizeof *col);
    std::snprintf(col->size_name, sizeof col->size_name, "%s", paper->pwg_name);
    col->size_width = paper->width_mm100;
    col->size_length = paper->height_mm100;
    col->left_margin = col->right_margin = data->left_right;
    col->top_margin = col->bottom_margin = data->bottom_top;
    std::snprintf(col->source, sizeof col->source, "%s", "main");
    std::snprintf(col->type, sizeof col->type, "%s", driver.defaults.media_type.c_str());
}

// The printer has no panel, light or speaker: an Identify-Printer message is shown where a person
// looks, in the log and on the printer's "Sent to printer" web page.
void Identify(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message) {
    (void)actions;
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    const std::string text = message && *message ? message : "Identify-Printer";
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: %s", text.c_str());
    if (auto *printer_data = static_cast<PrinterData *>(data.extension))
        printer_data->SetIdentifyMessage(text);
}

// What IPP Everywhere asks a printer to state that PAPPL leaves to the driver: no preferred
// attributes, no colour management to choose (auto), and the back side of a simplex sheet.
ipp_t *ExtraAttributes() {
    ipp_t *attrs = ippNew();
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default",
                 nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported",
                 nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "pwg-raster-document-sheet-back",
                 nullptr, "normal");
    return attrs;
}

}  // namespace

pappl_color_mode_t PapplColorMode(int color_mode) {
    return color_mode == VEXO_MONOCHROME ? PAPPL_COLOR_MODE_MONOCHROME : PAPPL_COLOR_MODE_COLOR;
}

std::vector<int> Driver::Inks() const {
    std::vector<int> inks;
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        for (int p = 0; p < c->plane_count; ++p)
            if (std::find(inks.begin(), inks.end(), c->planes[p].ink) == inks.end())
                inks.push_back(c->planes[p].ink);
    }
    std::sort(inks.begin(), inks.end());
    return inks;
}

void SetSupplies(pappl_printer_t *printer, const Driver &driver) {
    // The printer does not report its ink levels: each ink is listed with its level unknown (-2).
    static const pappl_supply_color_t kColors[] = {
        PAPPL_SUPPLY_COLOR_CYAN,  PAPPL_SUPPLY_COLOR_MAGENTA,    PAPPL_SUPPLY_COLOR_YELLOW,
        PAPPL_SUPPLY_COLOR_BLACK, PAPPL_SUPPLY_COLOR_LIGHT_CYAN, PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA,
        PAPPL_SUPPLY_COLOR_YELLOW};
    std::vector<pappl_supply_t> supplies;
    for (int ink : driver.Inks()) {
        if (ink < 0 || ink > VEXO_INK_YELLOW_2) continue;
        pappl_supply_t s{};
        s.color = kColors[ink];
        std::snprintf(s.description, sizeof s.description, "%s ink", vexo_caps_ink_name(driver.caps, ink));
        s.is_consumed = true;
        s.level = -2;
        s.type = PAPPL_SUPPLY_TYPE_INK;
        supplies.push_back(s);
    }
    papplPrinterSetSupplies(printer, static_cast<int>(supplies.size()), supplies.data());
}

const Driver *App::FindDriver(const std::string &name) const {
    for (const Driver &d : drivers)
        if (d.name == name) return &d;
    return nullptr;
}

bool LoadDrivers(App *app, std::string *error) {
    std::vector<std::string> files;
    vexo_models_list(app->model_dir.c_str(), CollectModel, &files);
    for (const std::string &file : files) {
        Driver d;
        char message[512] = "";
        if (vexo_caps_get(app->model_dir.c_str(), file.c_str(), &d.caps, message, sizeof message) !=
            VEXO_OK) {
            std::fprintf(stderr, "vexo-printer-app: skipping model %s: %s\n", file.c_str(), message);
            continue;
        }
        std::string why;
        if (!DefaultsOf(d.caps, &d.defaults, &why)) {
            std::fprintf(stderr, "vexo-printer-app: skipping model %s: %s\n", file.c_str(), why.c_str());
            vexo_caps_release(d.caps);
            continue;
        }
        d.name = DriverName(file);
        d.model_file = file;
        d.description = vexo_caps_model_name(d.caps);
        d.resolutions = ListedResolutions(d.caps, PAPPL_MAX_RESOLUTION, {d.defaults.x_dpi, d.defaults.y_dpi});
        int32_t min_w, min_h, max_w, max_h;
        vexo_caps_custom_limits(d.caps, &min_w, &min_h, &max_w, &max_h);
        if (max_w > 0 && max_h > 0) {
            char name[128];
            pwgFormatSizeName(name, sizeof name, "custom", "min", min_w, min_h, nullptr);
            d.custom_min = name;
            pwgFormatSizeName(name, sizeof name, "custom", "max", max_w, max_h, nullptr);
            d.custom_max = name;
        }
        app->drivers.push_back(std::move(d));
    }
    if (app->drivers.empty()) {
        *error = "no model files in " + app->model_dir;
        return false;
    }
    // `drivers` no longer grows, so pointers into it stay valid.
    for (const Driver &d : app->drivers)
        app->pappl_drivers.push_back({d.name.c_str(), d.description.c_str(), nullptr, nullptr});
    return true;
}

bool DriverCallback(pappl_system_t *system, const char *driver_name, const char *device_uri,
                    const char *device_id, pappl_pr_driver_data_t *data, ipp_t **attrs, void *user) {
    (void)device_uri;
    (void)device_id;
    App *app = static_cast<App *>(user);
    const Driver *driver = driver_name ? app->FindDriver(driver_name) : nullptr;
    if (!driver) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No model for driver '%s'.", driver_name ? driver_name : "");
        return false;
    }
    const vexo_caps *caps = driver->caps;

    auto *printer_data = new PrinterData;
    printer_data->app = app;
    printer_data->driver = driver;
    data->extension = printer_data;
    data->delete_cb = [](pappl_printer_t *, pappl_pr_driver_data_t *d) {
        delete static_cast<PrinterData *>(d->extension);
        d->extension = nullptr;
    };
    InstallRasterCallbacks(data);
    data->identify_cb = Identify;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->has_supplies = true;
    *attrs = ExtraAttributes();

    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", driver->description.c_str());
    data->format = kStreamFormat;
    data->ppm = 1;
    data->ppm_color = 1;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO;
    // 8-bit raster, which PAPPL hands over as the client sent it, at the client's resolution; the
    // kit separates and halftones. Not 1-bit: PAPPL renders a 1-bit page again at a resolution of
    // its own choosing before the application sees it and loses the page's lines there (such a
    // page is refused, see RasterStartPage).
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;

    // Colour modes as the kit plans them: monochrome wherever the model prints at all (on a colour
    // combination from grey pages where it has no black-only mode), process-monochrome meaning the
    // same to the kit; colour without black has no IPP word.
    const unsigned modes = vexo_caps_color_modes(caps);
    data->color_supported = PAPPL_COLOR_MODE_AUTO;
    if (modes & (1u << VEXO_COLOR)) data->color_supported |= PAPPL_COLOR_MODE_COLOR;
    if (modes & (1u << VEXO_MONOCHROME))
        data->color_supported |= PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_PROCESS_MONOCHROME;
    data->color_default = PapplColorMode(driver->defaults.color_mode);
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = static_cast<ipp_quality_t>(driver->defaults.ipp_quality);
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->orient_default = IPP_ORIENT_PORTRAIT;

    // Resolutions for clients to render at; the job's own comes from its plan, and the kit takes a
    // raster at any of them.
    data->num_resolution = 0;
    for (const auto &r : driver->resolutions) {
        data->x_resolution[data->num_resolution] = r.first;
        data->y_resolution[data->num_resolution] = r.second;
        ++data->num_resolution;
    }
    if (data->num_resolution == 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Model %s prints no combination.", driver->model_file.c_str());
        return false;
    }
    data->x_default = driver->defaults.x_dpi;
    data->y_default = driver->defaults.y_dpi;

    data->num_media = 0;
    for (int i = 0; i < vexo_caps_paper_count(caps) && data->num_media < PAPPL_MAX_MEDIA - 2; ++i)
        data->media[data->num_media++] = vexo_caps_paper(caps, i)->pwg_name;
    if (!driver->custom_min.empty()) {
        data->media[data->num_media++] = driver->custom_min.c_str();
        data->media[data->num_media++] = driver->custom_max.c_str();
    }
    data->num_type = 0;
    for (int i = 0; i < vexo_caps_media_count(caps) && data->num_type < PAPPL_MAX_TYPE; ++i)
        data->type[data->num_type++] = vexo_caps_media(caps, i)->pwg_name;
    SetMargins(caps, data);
    data->num_source = 1;
    data->source[0] = "main";
    SetMediaDefault(*driver, data, &data->media_default);
    data->media_ready[0] = data->media_default;
    return true;
}

}  // namespace vexo::app
