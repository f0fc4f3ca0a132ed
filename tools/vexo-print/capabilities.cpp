// The capability table of a model and the plan of a job, for people (text) and for scripts (JSON).
// Names come from the table's own records, which carry the model's vocabulary.
#include "capabilities.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "job.h"
#include "vexo/vexohost.h"

namespace vexo::tools {

namespace {

using nlohmann::json;

// Writes what a model can print, or what one job will use, to standard output. PrintCapabilities
// and PrintPlan each choose between a JSON value built in full and then dumped, and lines printed
// directly; both forms read the same vexo_caps through its count and index calls and share the
// helpers that turn codes into names. Lengths are in hundredths of a millimetre: the JSON passes
// these integers on, while the text converts them here, 21590 giving "215.90". A refused plan has
// its own small JSON object.
std::string Millimetres(int32_t mm100) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mm100 / 100.0);
    return text;
}

// The model's name of a media or quality code; the code itself where the table has none.
std::string MediaName(const vexo_caps *caps, int code) {
    // The first record with the code wins. The name comes back as a std::string, so a caller may
    // use it like the number made up below, whoever owns the record.
    for (int i = 0; i < vexo_caps_media_count(caps); ++i)
        if (vexo_caps_media(caps, i)->code == code) return vexo_caps_media(caps, i)->name;
    return std::to_string(code);
}

std::string QualityName(const vexo_caps *caps, int code) {
    for (int i = 0; i < vexo_caps_quality_count(caps); ++i)
        if (vexo_caps_quality(caps, i)->code == code) return vexo_caps_quality(caps, i)->name;
    return std::to_string(code);
}

std::string PaperName(const vexo_caps *caps, int code) {
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i)
        if (vexo_caps_paper(caps, i)->code == code) return vexo_caps_paper(caps, i)->name;
    // Unlike media and qualities, a paper code without a record does not come back as a number.
    // PlanJson gives the code beside this name, so scripts can still see it.
    return "custom";
}

json Planes(const vexo_caps *caps, const vexo_plane *planes, int count) {
    // Starting from array() makes a count of 0 come out as [] and not as null. The order of the
    // planes is kept.
    json out = json::array();
    for (int p = 0; p < count; ++p)
        out.push_back({{"ink", vexo_caps_ink_name(caps, planes[p].ink)}, {"depth", planes[p].depth}});
    return out;
}

// Gives for example "cyan:1 black:2", ink name and depth, with no space at either end; a count of
// 0 gives an empty text.
std::string PlanesText(const vexo_caps *caps, const vexo_plane *planes, int count) {
    std::string text;
    for (int p = 0; p < count; ++p)
        text += std::string(p ? " " : "") + vexo_caps_ink_name(caps, planes[p].ink) + ":" +
                std::to_string(planes[p].depth);
    return text;
}

// The order left, top, right, bottom is the one the text output uses too. Four plain numbers in
// braces become a JSON array, not an object.
json Margins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left, top, right, bottom};
}

json Table(const vexo_caps *caps) {
    // This json type sorts object members by key, so the order of the assignments below does not
    // show in the output; the order within arrays does.
    json out;
    out["model"] = vexo_caps_model_name(caps);
    out["vocabulary"] = vexo_caps_has_vocabulary(caps) != 0;
    out["banner"] = vexo_caps_has_banner(caps) != 0;
    vexo_caps_defaults defaults{};
    defaults.struct_size = sizeof defaults;
    // When the call fails, the "defaults" member is left out altogether, so a reader has to test
    // for it. A null paper record gives an empty "paper_name" while "paper" still holds the code.
    if (vexo_caps_get_defaults(caps, &defaults) == VEXO_OK) {
        out["defaults"] = {{"paper", defaults.paper_code},
                           {"paper_name", defaults.paper != nullptr ? defaults.paper->pwg_name : ""},
                           {"media", defaults.media_code},
                           {"media_name", MediaName(caps, defaults.media_code)},
                           {"quality", defaults.quality_code},
                           {"quality_name", QualityName(caps, defaults.quality_code)},
                           {"color", vexo_color_mode_name(defaults.color_mode)},
                           {"head", defaults.head}};
    }
    out["papers"] = json::array();
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        // "printable" is worked out from the size and margins: a width of 21000 with 340 on the
        // left and right gives x 340 and width 20320.
        out["papers"].push_back(
            {{"name", p->name},
             {"pwg", p->pwg_name},
             {"code", p->code},
             {"width", p->width_mm100},
             {"height", p->height_mm100},
             {"margins", Margins(p->left_mm100, p->top_mm100, p->right_mm100, p->bottom_mm100)},
             {"printable",
              {{"x", p->left_mm100},
               {"y", p->top_mm100},
               {"width", p->width_mm100 - p->left_mm100 - p->right_mm100},
               {"height", p->height_mm100 - p->top_mm100 - p->bottom_mm100}}}});
    }
    // The zeros matter, since the results of the two calls are not looked at: a maxW still 0
    // afterwards means that there is no custom size.
    int32_t minW = 0, minH = 0, maxW = 0, maxH = 0, l = 0, t = 0, r = 0, b = 0;
    vexo_caps_custom_limits(caps, &minW, &minH, &maxW, &maxH);
    vexo_caps_custom_margins(caps, &l, &t, &r, &b);
    // The member is present either way, null standing for no custom size. Both branches must be
    // json values for the conditional to compile.
    out["custom_size"] = maxW > 0 ? json{{"min_width", minW},
                                         {"min_height", minH},
                                         {"max_width", maxW},
                                         {"max_height", maxH},
                                         {"margins", Margins(l, t, r, b)}}
                                  : json(nullptr);
    // l, t, r and b are used again here, so "custom_size" has to be finished before this call.
    vexo_caps_common_margins(caps, &l, &t, &r, &b);
    out["common_margins"] = Margins(l, t, r, b);
    out["heads"] = json::array();
    for (int i = 0; i < vexo_caps_head_count(caps); ++i) out["heads"].push_back(vexo_caps_head(caps, i));
    out["resolutions"] = json::array();
    for (int i = 0; i < vexo_caps_resolution_count(caps); ++i) {
        int x = 0, y = 0;
        // A pair that cannot be read is skipped, so the array may be shorter than the count.
        if (vexo_caps_resolution(caps, i, &x, &y) == VEXO_OK) out["resolutions"].push_back({x, y});
    }
    out["color_modes"] = json::array();
    // The mode's number is its bit position in the mask: a mask of 5 has the modes numbered 0 and
    // 2. The modes come out in the order of this list.
    for (const int mode : {VEXO_COLOR, VEXO_MONOCHROME, VEXO_COLOR_NO_BLACK})
        if (vexo_caps_color_modes(caps) & (1u << mode))
            out["color_modes"].push_back(vexo_color_mode_name(mode));
    out["media"] = json::array();
    for (int i = 0; i < vexo_caps_media_count(caps); ++i) {
        const vexo_media *m = vexo_caps_media(caps, i);
        out["media"].push_back(
            {{"name", m->name}, {"pwg", m->pwg_name}, {"code", m->code}, {"rank", m->rank}});
    }
    out["qualities"] = json::array();
    for (int i = 0; i < vexo_caps_quality_count(caps); ++i) {
        const vexo_quality *q = vexo_caps_quality(caps, i);
        out["qualities"].push_back(
            {{"name", q->name}, {"code", q->code}, {"ipp", q->ipp_quality}, {"rank", q->rank}});
    }
    out["combinations"] = json::array();
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        json row = {{"media", c->media_code},
                    {"media_name", MediaName(caps, c->media_code)},
                    {"quality", c->quality_code},
                    {"quality_name", QualityName(caps, c->quality_code)},
                    {"color", vexo_color_mode_name(c->color_mode)},
                    {"supported", c->supported != 0}};
        // An unsupported combination keeps its row with "supported" false but lacks the four
        // members below, so a reader must test "supported" before using them.
        if (c->supported) {
            row["print_color"] = vexo_color_mode_name(c->print_color_mode);
            row["dpi"] = {c->x_dpi, c->y_dpi};
            row["plane_mode"] = c->plane_mode;
            row["planes"] = Planes(caps, c->planes, c->plane_count);
        }
        out["combinations"].push_back(row);
    }
    return out;
}

void PrintText(const vexo_caps *caps) {
    std::printf("model %s%s%s\n", vexo_caps_model_name(caps),
                vexo_caps_has_banner(caps) ? ", banner paper" : "",
                vexo_caps_has_vocabulary(caps) ? "" : " (no description file: neutral names)");
    vexo_caps_defaults defaults{};
    defaults.struct_size = sizeof defaults;
    // The strings made inside the call live until the printf statement ends, which keeps their
    // c_str() pointers valid; a pointer stored beforehand would dangle.
    if (vexo_caps_get_defaults(caps, &defaults) == VEXO_OK)
        std::printf(
            "defaults: paper %s, media %s, quality %s, %s, head %d\n",
            defaults.paper != nullptr ? defaults.paper->name : std::to_string(defaults.paper_code).c_str(),
            MediaName(caps, defaults.media_code).c_str(), QualityName(caps, defaults.quality_code).c_str(),
            vexo_color_mode_name(defaults.color_mode), defaults.head);
    std::printf("papers (margins left top right bottom):\n");
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        std::printf("  %-8s %-22s code %-4d %s x %s mm, margins %s %s %s %s mm, printable %s x %s mm\n",
                    p->name, p->pwg_name, p->code, Millimetres(p->width_mm100).c_str(),
                    Millimetres(p->height_mm100).c_str(), Millimetres(p->left_mm100).c_str(),
                    Millimetres(p->top_mm100).c_str(), Millimetres(p->right_mm100).c_str(),
                    Millimetres(p->bottom_mm100).c_str(),
                    Millimetres(p->width_mm100 - p->left_mm100 - p->right_mm100).c_str(),
                    Millimetres(p->height_mm100 - p->top_mm100 - p->bottom_mm100).c_str());
    }
    int32_t minW = 0, minH = 0, maxW = 0, maxH = 0, l = 0, t = 0, r = 0, b = 0;
    vexo_caps_custom_limits(caps, &minW, &minH, &maxW, &maxH);
    vexo_caps_custom_margins(caps, &l, &t, &r, &b);
    // As in Table, a maximum width of 0 means no custom size, and the line is left out.
    if (maxW > 0)
        std::printf("  custom   %s x %s to %s x %s mm, margins %s %s %s %s mm\n", Millimetres(minW).c_str(),
                    Millimetres(minH).c_str(), Millimetres(maxW).c_str(), Millimetres(maxH).c_str(),
                    Millimetres(l).c_str(), Millimetres(t).c_str(), Millimetres(r).c_str(),
                    Millimetres(b).c_str());
    vexo_caps_common_margins(caps, &l, &t, &r, &b);
    std::printf("  margins for every paper: %s %s %s %s mm\n", Millimetres(l).c_str(), Millimetres(t).c_str(),
                Millimetres(r).c_str(), Millimetres(b).c_str());
    std::printf("heads:");
    for (int i = 0; i < vexo_caps_head_count(caps); ++i) std::printf(" %d", vexo_caps_head(caps, i));
    // From "heads:" on, a list leaves its line open and the next heading begins with the newline
    // that ends it. A section put in between has to do the same.
    std::printf("\nresolutions:");
    for (int i = 0; i < vexo_caps_resolution_count(caps); ++i) {
        int x = 0, y = 0;
        if (vexo_caps_resolution(caps, i, &x, &y) == VEXO_OK) std::printf(" %dx%d", x, y);
    }
    std::printf("\nmedia:");
    for (int i = 0; i < vexo_caps_media_count(caps); ++i) {
        const vexo_media *m = vexo_caps_media(caps, i);
        std::printf(" %s (%d, %s)", m->name, m->code, m->pwg_name);
    }
    std::printf("\nqualities:");
    for (int i = 0; i < vexo_caps_quality_count(caps); ++i) {
        const vexo_quality *q = vexo_caps_quality(caps, i);
        std::printf(" %s (%d, ipp %d)", q->name, q->code, q->ipp_quality);
    }
    std::printf("\ncombinations (media quality color: dpi, planes):\n");
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        // The widths only pad: a longer name is printed whole and pushes the rest of its row to
        // the right.
        std::printf("  %-6s %-7s %-15s", MediaName(caps, c->media_code).c_str(),
                    QualityName(caps, c->quality_code).c_str(), vexo_color_mode_name(c->color_mode));
        // This row ends here with its own newline, because the resolution, planes and print mode
        // are given for supported combinations only.
        if (!c->supported) {
            std::printf(" not printed\n");
            continue;
        }
        std::printf(" %d x %d dpi, %s", c->x_dpi, c->y_dpi,
                    PlanesText(caps, c->planes, c->plane_count).c_str());
        // Usually one mode name is enough; when the combination is printed in another mode than
        // the one asked for, the row names that mode as well.
        if (c->print_color_mode != c->color_mode)
            std::printf(" (from grey pages on the %s combination)",
                        vexo_color_mode_name(c->print_color_mode));
        std::printf("\n");
    }
}

// Members shared with a row of "combinations" have the same names there, so a script can read both
// alike. The paper's size and margins come from the plan, not from a paper record, so a custom
// size shows its real measures.
json PlanJson(const vexo_caps *caps, const vexo_plan &plan) {
    return {{"media", plan.media_code},
            {"media_name", MediaName(caps, plan.media_code)},
            {"quality", plan.quality_code},
            {"quality_name", QualityName(caps, plan.quality_code)},
            {"color", vexo_color_mode_name(plan.color_mode)},
            {"print_color", vexo_color_mode_name(plan.print_color_mode)},
            {"dpi", {plan.x_dpi, plan.y_dpi}},
            {"plane_mode", plan.plane_mode},
            {"planes", Planes(caps, plan.planes, plan.plane_count)},
            {"paper",
             {{"code", plan.paper_code},
              {"name", PaperName(caps, plan.paper_code)},
              {"width", plan.paper_width_mm100},
              {"height", plan.paper_height_mm100},
              {"margins", Margins(plan.left_mm100, plan.top_mm100, plan.right_mm100, plan.bottom_mm100)}}},
            {"head", plan.head},
            {"banner", plan.banner != 0},
            {"assumed_dpi", plan.assumed_dpi}};
}

}  // namespace

// Within this function json is the flag and hides the type of that name, so the JSON value is
// built in Table.
int PrintCapabilities(const vexo_caps *caps, bool json) {
    // dump() needs the names to be valid UTF-8 and throws otherwise; 2 is the indentation.
    if (json)
        std::printf("%s\n", Table(caps).dump(2).c_str());
    else
        PrintText(caps);
    // Output is buffered, so a failed write, on a full disk say, may first show when it is
    // flushed. The status therefore depends on the flush.
    return std::fflush(stdout) == 0 ? kExitOk : kExitJobFailed;
}

int PrintPlan(const vexo_caps *caps, const vexo_plan &plan, bool json) {
    if (json) {
        std::printf("%s\n", PlanJson(caps, plan).dump(2).c_str());
    } else {
        // The text form leaves out the head, the banner flag and assumed_dpi, which the JSON form
        // gives.
        std::printf("%s\n", PlanSummary(caps, plan).c_str());
        std::printf("paper %s, %s x %s mm, margins %s %s %s %s mm\n",
                    PaperName(caps, plan.paper_code).c_str(), Millimetres(plan.paper_width_mm100).c_str(),
                    Millimetres(plan.paper_height_mm100).c_str(), Millimetres(plan.left_mm100).c_str(),
                    Millimetres(plan.top_mm100).c_str(), Millimetres(plan.right_mm100).c_str(),
                    Millimetres(plan.bottom_mm100).c_str());
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitJobFailed;
}

void PrintRefusal(const vexo_plan &plan, const std::string &message) {
    // A null reason becomes an empty string, since a JSON string cannot be made from a null
    // pointer. The "refused" member tells this object from a plan's, which has none.
    const json out = {{"refused", plan.refused != nullptr ? plan.refused : ""}, {"message", message}};
    std::printf("%s\n", out.dump(2).c_str());
    std::fflush(stdout);
}

std::string PlanSummary(const vexo_caps *caps, const vexo_plan &plan) {
    // The summary is a single line without a newline, which PrintPlan adds. A media or quality
    // without a record shows its code, as in "media 7".
    std::string text = "media " + MediaName(caps, plan.media_code) + ", quality " +
                       QualityName(caps, plan.quality_code) + ", " + vexo_color_mode_name(plan.color_mode);
    // The second mode is named only when it differs from the one asked for, as in the rows of
    // PrintText.
    if (plan.print_color_mode != plan.color_mode)
        text += std::string(" from grey pages on the ") + vexo_color_mode_name(plan.print_color_mode) +
                " combination";
    text += ": " + std::to_string(plan.x_dpi) + " x " + std::to_string(plan.y_dpi) + " dpi, plane mode " +
            std::to_string(plan.plane_mode) + ", " + PlanesText(caps, plan.planes, plan.plane_count);
    return text;
}

}  // namespace vexo::tools
