// The capability table of a model, for people (a table) and for scripts (JSON).
#include "capabilities.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "job.h"
#include "vexo/vexohost.h"

namespace vexo::tools {

namespace {

// Turns hundredths of a millimetre into text with two decimals, so 21000 becomes "210.00" and 1234
// becomes "12.34".
std::string Millimetres(int32_t mm100) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mm100 / 100.0);
    return text;
}

// Builds the whole document in memory before anything is printed. Sizes and margins stay the raw
// integers in hundredths of a millimetre, where PrintText converts them to millimetres. Scripts
// look values up by these key names, so renaming one breaks them.
nlohmann::json Table(const vexo_caps *caps) {
    using nlohmann::json;
    json out;
    out["model"] = vexo_caps_model_name(caps);
    out["banner"] = vexo_caps_has_banner(caps) != 0;
    int32_t minW = 0, minH = 0, maxW = 0, maxH = 0;
    vexo_caps_custom_limits(caps, &minW, &minH, &maxW, &maxH);
    // A maximum width above 0 is the sign that the model takes custom sizes. Otherwise the key is
    // still written, with the value null, so a script finds it for every model.
    out["custom_size"] = maxW > 0 ? json{{"min_width", minW}, {"min_height", minH}, {"max_width", maxW},
                                         {"max_height", maxH}}
                                  : json(nullptr);
    // Starting from an explicit array makes a model without entries print as [] instead of leaving
    // the key out. The other lists start the same way.
    out["papers"] = json::array();
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        // The margins are a plain array, so their order carries the meaning: left, top, right,
        // bottom.
        out["papers"].push_back({{"name", p->name}, {"pwg", p->pwg_name}, {"code", p->code},
                                 {"width", p->width_mm100}, {"height", p->height_mm100},
                                 {"margins", {p->left_mm100, p->top_mm100, p->right_mm100, p->bottom_mm100}}});
    }
    out["media"] = json::array();
    for (int i = 0; i < vexo_caps_media_count(caps); ++i) {
        const vexo_media *m = vexo_caps_media(caps, i);
        out["media"].push_back({{"name", m->name}, {"pwg", m->pwg_name}, {"code", m->code}, {"rank", m->rank}});
    }
    out["qualities"] = json::array();
    for (int i = 0; i < vexo_caps_quality_count(caps); ++i) {
        const vexo_quality *q = vexo_caps_quality(caps, i);
        out["qualities"].push_back({{"name", q->name}, {"code", q->code}, {"ipp", q->ipp_quality}, {"rank", q->rank}});
    }
    out["combinations"] = json::array();
    for (int i = 0; i < vexo_caps_combination_count(caps); ++i) {
        const vexo_combination *c = vexo_caps_combination(caps, i);
        json row = {{"media", c->media_code}, {"quality", c->quality_code},
                    {"color", vexo_color_mode_name(c->color_mode)}, {"supported", c->supported != 0}};
        // Resolution, plane mode and planes are added only for a supported combination. A script
        // has to look at "supported" before it reads them, since the keys are absent from the
        // other rows.
        if (c->supported) {
            row["dpi"] = {c->x_dpi, c->y_dpi};
            row["plane_mode"] = c->plane_mode;
            json planes = json::array();
            for (int p = 0; p < c->plane_count; ++p)
                planes.push_back({{"ink", vexo_ink_name(c->planes[p].ink)}, {"depth", c->planes[p].depth}});
            // The array keeps the kit's plane order, and a plane's position in it is its index.
            row["planes"] = planes;
        }
        out["combinations"].push_back(row);
    }
    return out;
}

// Makes the same kit queries as Table but prints each line as it goes. A value added to one of the
// two has to be added to the other by hand.
void PrintText(const vexo_caps *caps) {
    std::printf("model %s%s\n", vexo_caps_model_name(caps), vexo_caps_has_banner(caps) ? ", banner paper" : "");
    std::printf("papers:\n");
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        // The strings made by Millimetres are temporaries that live until the printf call ends,
        // which is what keeps their c_str() pointers valid here.
        std::printf("  %-8s %-22s code %-4d %s x %s mm, margins %s %s %s %s mm\n", p->name, p->pwg_name, p->code,
                    Millimetres(p->width_mm100).c_str(), Millimetres(p->height_mm100).c_str(),
                    Millimetres(p->left_mm100).c_str(), Millimetres(p->top_mm100).c_str(),
                    Millimetres(p->right_mm100).c_str(), Millimetres(p->bottom_mm100).c_str());
    }
    int32_t minW = 0, minH = 0, maxW = 0, maxH = 0;
    vexo_caps_custom_limits(caps, &minW, &minH, &maxW, &maxH);
    // Without custom sizes the line is left out altogether, where the JSON shows null.
    if (maxW > 0)
        std::printf("  custom   %s x %s to %s x %s mm\n", Millimetres(minW).c_str(), Millimetres(minH).c_str(),
                    Millimetres(maxW).c_str(), Millimetres(maxH).c_str());
    std::printf("media:");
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
        // Both names are arguments of the same printf call, so each lookup gets a buffer of its
        // own.
        char media[16], quality[16];
        std::printf("  %-6s %-7s %-15s", vexo_media_name(c->media_code, media, sizeof media),
                    vexo_quality_name(c->quality_code, quality, sizeof quality), vexo_color_mode_name(c->color_mode));
        // The row ends here for an unsupported combination; its resolution and planes are not
        // read.
        if (!c->supported) {
            std::printf(" not printed\n");
            continue;
        }
        std::printf(" %d x %d dpi,", c->x_dpi, c->y_dpi);
        for (int p = 0; p < c->plane_count; ++p)
            std::printf(" %s:%d", vexo_ink_name(c->planes[p].ink), c->planes[p].depth);
        std::printf("\n");
    }
}

}  // namespace

int PrintCapabilities(const std::string &modelDir, const std::string &modelFile, bool json) {
    const vexo_caps *caps = nullptr;
    char message[512];
    const int code = vexo_caps_get(modelDir.c_str(), modelFile.c_str(), &caps, message, sizeof message);
    // The table is used only after VEXO_OK. Running out of memory counts as a failed job, while
    // every other failure is put down to the model folder or file the user named.
    if (code != VEXO_OK) {
        std::fprintf(stderr, "vexo-print: %s\n", message);
        return code == VEXO_ERR_MEMORY ? kExitJobFailed : kExitBadInput;
    }
    if (json)
        std::printf("%s\n", Table(caps).dump(2).c_str());
    else
        PrintText(caps);
    // Standard output may still be holding text in its buffer. Flushing here lets a write error at
    // this point, such as a full disk, reach the exit status.
    return std::fflush(stdout) == 0 ? kExitOk : kExitJobFailed;
}

}  // namespace vexo::tools
