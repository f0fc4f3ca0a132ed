// From a job's IPP settings to the model's combination, and the resolutions a printer lists.
#include "printer-app/job_choice.h"

#include <algorithm>
#include <cstdio>

namespace vexo::app {

namespace {

std::string Join(const std::vector<std::string> &words) {
    std::string text;
    // The separator depends on the text so far, so it goes only between words: "draft" and "high"
    // give "draft, high".
    for (const auto &w : words) text += (text.empty() ? "" : ", ") + w;
    return text.empty() ? "none" : text;
}

}  // namespace

const char *IppQualityName(int ipp_quality) {
    switch (ipp_quality) {
        case VEXO_IPP_DRAFT: return "draft";
        case VEXO_IPP_NORMAL: return "normal";
        case VEXO_IPP_HIGH: return "high";
        default: return "unknown";
    }
}

JobChoice ChooseCombination(const vexo_caps *caps, const JobRequest &request) {
    JobChoice choice;
    // The kit lists media most ordinary first and qualities fastest first.
    const vexo_media *chosen = nullptr;
    // The first match ends the search, so an empty media type takes entry 0. The pointer stays
    // null when no keyword or kit name matches, or when the model lists no media.
    for (int i = 0; i < vexo_caps_media_count(caps) && !chosen; ++i) {
        const vexo_media *m = vexo_caps_media(caps, i);
        if (request.media_type.empty() || request.media_type == m->pwg_name || request.media_type == m->name)
            chosen = m;
    }
    if (!chosen) {
        std::vector<std::string> names;
        for (int i = 0; i < vexo_caps_media_count(caps); ++i) names.push_back(vexo_caps_media(caps, i)->pwg_name);
        choice.error = "media-type '" + request.media_type + "' is not supported (supported: " + Join(names) + ")";
        return choice;
    }

    const int color = request.color_mode;
    // Tells the two failures apart: no quality of the model maps onto the requested one, or some
    // do but none prints on this media in this mode.
    bool quality_known = false;
    std::vector<std::string> printable;  // IPP qualities this media does print with
    // The loop goes on after a match because it also gathers the qualities that the error text
    // offers instead.
    for (int i = 0; i < vexo_caps_quality_count(caps); ++i) {
        const vexo_quality *q = vexo_caps_quality(caps, i);
        const vexo_combination *c = vexo_caps_find(caps, chosen->code, q->code, color);
        // Grey pages print in colour where the model has no monochrome mode for the media and
        // quality: the kit's full grey replacement puts them on black ink all the same.
        if ((!c || !c->supported) && color == VEXO_MONOCHROME) c = vexo_caps_find(caps, chosen->code, q->code, VEXO_COLOR);
        // The lookup can give null or an unsupported entry, also after the fallback to colour, so
        // both are tested here.
        const bool prints = c && c->supported;
        if (prints) {
            const std::string name = IppQualityName(q->ipp_quality);
            // Several kit qualities may map onto one IPP quality; its name is listed once.
            if (std::find(printable.begin(), printable.end(), name) == printable.end()) printable.push_back(name);
        }
        // This test comes after the collecting above; placed earlier, it would keep the other
        // printable qualities out of the error text.
        if (q->ipp_quality != request.ipp_quality) continue;
        quality_known = true;
        if (prints && !choice.combination) choice.combination = c;
    }
    if (choice.combination) {
        if (request.size_name.rfind("custom_", 0) == 0 && request.width_mm100 > 0 && request.height_mm100 > 0) {
            char text[64];
            // Hundredths of a millimetre are rounded to whole millimetres: 10160 x 15240 becomes
            // "custom_102x152mm".
            std::snprintf(text, sizeof text, "custom_%dx%dmm", (request.width_mm100 + 50) / 100,
                          (request.height_mm100 + 50) / 100);
            choice.paper = text;
        } else if (!request.size_name.empty()) {
            choice.paper = request.size_name;
        } else if (vexo_caps_paper_count(caps) > 0) {
            choice.paper = vexo_caps_paper(caps, 0)->pwg_name;
        }
        return choice;
    }
    const std::string asked = IppQualityName(request.ipp_quality);
    if (!quality_known)
        choice.error = std::string("print-quality '") + asked + "' is not supported by this model";
    else
        choice.error = std::string("print-quality '") + asked + "' is not supported with media-type '" +
                       chosen->pwg_name + "' in " + vexo_color_mode_name(color) + " (this media prints at: " +
                       Join(printable) + ")";
    return choice;
}

std::string SettingsText(const JobChoice &choice) {
    // The choice must hold a combination, so callers check for one first. The colour mode written
    // is the combination's own, which is colour when a monochrome request fell back.
    const vexo_combination *c = choice.combination;
    std::string text = "media=" + std::to_string(c->media_code) + " quality=" + std::to_string(c->quality_code) +
                       " color=" + vexo_color_mode_name(c->color_mode);
    if (!choice.paper.empty()) text += " paper=" + choice.paper;
    return text;
}

std::vector<Resolution> SupportedResolutions(const vexo_caps *caps) {
    std::vector<Resolution> list;
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        if (!c->supported) continue;
        const Resolution r{c->x_dpi, c->y_dpi};
        if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
    }
    // Equal products are ordered by the smaller x, so 600 x 600 comes before 1200 x 300. The order
    // matters to DriverCallback, which drops what exceeds PAPPL's limit from the fine end.
    std::sort(list.begin(), list.end(), [](const Resolution &a, const Resolution &b) {
        return a.x * a.y != b.x * b.y ? a.x * a.y < b.x * b.y : a.x < b.x;
    });
    return list;
}

}  // namespace vexo::app
