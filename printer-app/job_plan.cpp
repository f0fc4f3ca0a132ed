// From a job's IPP attributes to the kit's plan, and a printer's defaults and lists from the
// capability table: the app only carries words across, the kit decides.
#include "printer-app/job_plan.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vexo::app {

// Feeds the request's attributes to the kit one by one, in the request's order, then has it plan
// the job. The first refused attribute ends the call with the kit's code, and *plan is then still
// untouched. An empty request is valid: DefaultsOf uses one to learn what the model does unasked.
int PlanRequest(const vexo_caps *caps, const IppRequest &request, vexo_plan *plan, std::string *message) {
    // The deleter frees the settings on every return path below.
    std::unique_ptr<vexo_settings, void (*)(vexo_settings *)> settings(vexo_settings_new(),
                                                                       vexo_settings_free);
    char text[1024] = "";
    if (!settings) {
        *message = vexo_strerror(VEXO_ERR_MEMORY);
        return VEXO_ERR_MEMORY;
    }
    for (const auto &attribute : request) {
        const int code = vexo_settings_set(settings.get(), attribute.first.c_str(), attribute.second.c_str(),
                                           text, sizeof text);
        if (code != VEXO_OK) {
            *message = *text ? text : vexo_strerror(code);
            return code;
        }
    }
    *plan = vexo_plan{};
    // Must follow the zeroing above, which would otherwise wipe the size.
    plan->struct_size = sizeof *plan;
    // The kit's own text is preferred; its general text for the code stands in when it wrote none.
    // Success clears *message.
    const int code = vexo_plan_job(caps, settings.get(), plan, text, sizeof text);
    *message = code == VEXO_OK ? "" : *text ? text : vexo_strerror(code);
    return code;
}

std::string CustomSizeName(int width_mm100, int height_mm100) {
    // Hundredths of a millimetre, without trailing zeros: 21590 is "215.9".
    const auto mm = [](int v) {
        char text[32];
        // The hundredths are padded to two digits, so 21505 gives "215.05" and not "215.5".
        std::snprintf(text, sizeof text, "%d.%02d", v / 100, v % 100);
        // The decimal point stops the stripping, so zeros of the whole part survive: 21000 goes
        // from "210.00" to "210." and then to "210".
        std::string s = text;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s;
    };
    return "custom_" + mm(width_mm100) + "x" + mm(height_mm100) + "mm";
}

std::string ResolutionName(int x_dpi, int y_dpi) {
    return x_dpi == y_dpi ? std::to_string(x_dpi) + "dpi"
                          : std::to_string(x_dpi) + "x" + std::to_string(y_dpi) + "dpi";
}

// Null when the table has no such code; PlanWords then prints the bare number, while DefaultsOf
// refuses the model.
const vexo_media *MediaOf(const vexo_caps *caps, int code) {
    for (int i = 0; i < vexo_caps_media_count(caps); ++i)
        if (vexo_caps_media(caps, i)->code == code) return vexo_caps_media(caps, i);
    return nullptr;
}

const vexo_quality *QualityOf(const vexo_caps *caps, int code) {
    for (int i = 0; i < vexo_caps_quality_count(caps); ++i)
        if (vexo_caps_quality(caps, i)->code == code) return vexo_caps_quality(caps, i);
    return nullptr;
}

namespace {

const vexo_paper *PaperOf(const vexo_caps *caps, int code) {
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i)
        if (vexo_caps_paper(caps, i)->code == code) return vexo_caps_paper(caps, i);
    return nullptr;
}

}  // namespace

std::string PlanWords(const vexo_caps *caps, const vexo_plan &plan) {
    const vexo_media *media = MediaOf(caps, plan.media_code);
    const vexo_quality *quality = QualityOf(caps, plan.quality_code);
    const vexo_paper *paper = PaperOf(caps, plan.paper_code);
    char text[512];
    // The strings made in these arguments live until the call ends, so their c_str() pointers hold
    // while the text is formatted. Text beyond 511 characters is cut off.
    std::snprintf(
        text, sizeof text, "%s, %s (ipp %d), %s%s, %d x %d dpi, %s",
        media ? media->name : std::to_string(plan.media_code).c_str(),
        quality ? quality->name : std::to_string(plan.quality_code).c_str(),
        quality ? quality->ipp_quality : 0, vexo_color_mode_name(plan.color_mode),
        plan.print_color_mode != plan.color_mode ? " (grey pages in colour)" : "", plan.x_dpi, plan.y_dpi,
        paper ? paper->pwg_name : CustomSizeName(plan.paper_width_mm100, plan.paper_height_mm100).c_str());
    return text;
}

// Writes to *defaults only after every check has passed, so a failure leaves it as it was.
// paper_record keeps the kit's pointer, not a copy.
bool DefaultsOf(const vexo_caps *caps, PrinterDefaults *defaults, std::string *error) {
    vexo_caps_defaults d{};
    d.struct_size = sizeof d;
    if (vexo_caps_get_defaults(caps, &d) != VEXO_OK) {
        *error = "the model has no defaults";
        return false;
    }
    const vexo_media *media = MediaOf(caps, d.media_code);
    const vexo_quality *quality = QualityOf(caps, d.quality_code);
    if (!media || !quality || !d.paper) {
        *error = "the model's default media, quality or paper is not in its table";
        return false;
    }
    vexo_plan plan;
    // The default resolution comes from planning an empty request, so it is the one such a job
    // would get.
    if (PlanRequest(caps, {}, &plan, error) != VEXO_OK) return false;
    defaults->media_type = media->pwg_name;
    defaults->paper = d.paper->pwg_name;
    defaults->paper_record = d.paper;
    defaults->ipp_quality = quality->ipp_quality;
    defaults->color_mode = d.color_mode;
    defaults->x_dpi = plan.x_dpi;
    defaults->y_dpi = plan.y_dpi;
    return true;
}

// Drops entries from the front until the list fits in `room`, passing over `keep`. With room for 2
// and 300 x 300 to keep, 300, 600 and 1200 dpi square become 300 and 1200.
std::vector<std::pair<int, int>> ListedResolutions(const vexo_caps *caps, size_t room,
                                                   std::pair<int, int> keep) {
    std::vector<std::pair<int, int>> list;
    for (int i = 0; i < vexo_caps_resolution_count(caps); ++i) {
        int x = 0, y = 0;
        if (vexo_caps_resolution(caps, i, &x, &y) == VEXO_OK) list.emplace_back(x, y);
    }
    // erase returns the entry after the removed one, so only a kept entry needs the step forward.
    for (auto it = list.begin(); list.size() > room && it != list.end();)
        it = *it == keep ? it + 1 : list.erase(it);
    return list;
}

}  // namespace vexo::app
