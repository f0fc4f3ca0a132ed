// Planning a job: each setting resolved against the model's capability table in a fixed order
// (media, colour mode, quality or resolution, the combination, paper, head, banner), then the
// composer asked for the printable area of the chosen paper. The rules are written in vexohost(3)
// under PLANS.
#include "plan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit_error.h"
#include "vexo/qxparm.h"

namespace vexo::host {

namespace {

// PWG names round to the unit they are given in; a millimetre either way is the same paper.
constexpr int32_t kSamePaper_mm100 = 100;

// Ends planning with a KitError that carries the setting's name as well as the reason. The name is
// kept as a bare pointer and vexo_plan_job hands it on in plan->refused, so pass a string literal.
// Being noreturn, it lets the resolvers below end on a refusal without returning a value.
[[noreturn]] void Refuse(const char *setting, const std::string &why) {
    throw KitError{VEXO_ERR_UNSUPPORTED, 0, why, setting};
}

// Equal resolutions shorten to one number: 600 and 600 give "600dpi", 300 and 600 give
// "300x600dpi".
std::string Dpi(int x, int y) {
    return x == y ? std::to_string(x) + "dpi" : std::to_string(x) + "x" + std::to_string(y) + "dpi";
}

std::string IppText(int ipp) {
    const char *word = ipp == VEXO_IPP_DRAFT ? "draft" : ipp == VEXO_IPP_NORMAL ? "normal" : "high";
    return std::to_string(ipp) + " (" + word + ")";
}

// Resolves one setting per method against the capability table, refusing what the table does not
// offer. It holds only references, and the media, qualities and combinations it answers point into
// the table, so the table and the settings must outlive it.
class Planner {
  public:
    Planner(const vexo_caps &caps, const vexo_settings &s) : caps_(caps), s_(s) {}

    // With no media asked for, the table's default is taken, or its first entry when the default
    // code is not listed; that last step needs a table with at least one media.
    const vexo_media &Media() const {
        if (s_.media.empty()) {
            if (const vexo_media *m = FindMedia(caps_, caps_.defaultMedia)) return *m;
            return caps_.media.front();
        }
        // Text that parses as a number is looked up as a code only: an unknown code goes straight
        // to the refusal and is not tried as a name.
        if (int code = 0; ParseInt(s_.media, INT16_MIN, INT16_MAX, &code)) {
            if (const vexo_media *m = FindMedia(caps_, code)) return *m;
        } else {
            // Only the table's side is lowered here, so the setting must already be in lower case
            // to match. Position i is shared by media and mediaPwg, which have to stay parallel.
            for (size_t i = 0; i < caps_.media.size(); ++i) {
                if (Lower(caps_.media[i].name) == s_.media) return caps_.media[i];
                for (const std::string &keyword : caps_.mediaPwg[i])
                    if (Lower(keyword) == s_.media) return caps_.media[i];
            }
        }
        Refuse("media", "media '" + s_.media + "' is not one the model prints; it prints " + MediaList(caps_));
    }

    // A negative colour setting means none was asked for, and the model's default is used. The
    // default goes through the same check as an asked mode.
    int ColorMode() const {
        const int mode = s_.color >= 0 ? s_.color : caps_.defaultColor;
        const unsigned printed = vexo_caps_color_modes(&caps_);
        // Mode m is bit 1u << m of the mask, so mode 2 is tested against the value 4.
        if ((printed & (1u << mode)) == 0) {
            std::string modes;
            for (int m : caps_.colorModes)
                if (printed & (1u << m))
                    modes += (modes.empty() ? "" : ", ") + std::string(vexo_color_mode_name(m));
            Refuse("color", std::string("color mode ") + vexo_color_mode_name(mode) +
                                " is not one the model prints; it prints " + modes);
        }
        return mode;
    }

    // Answers null both for a combination the table does not list and for one it lists as
    // unsupported, so callers need one test only.
    const vexo_combination *Printed(int media, int quality, int mode) const {
        const vexo_combination *c = FindCombination(caps_, media, quality, mode);
        return c && c->supported ? c : nullptr;
    }

    // "normal, fine": the qualities that print on the media in the mode.
    std::string QualitiesOn(int media, int mode) const {
        std::string list;
        for (const vexo_quality &q : caps_.qualities)
            if (Printed(media, q.code, mode)) list += (list.empty() ? "" : ", ") + std::string(q.name);
        return list.empty() ? std::string("no quality") : list;
    }

    // Text for refusals, in table order, such as "600dpi (fine), 300x600dpi (normal)". Only
    // combinations that print are named, so whatever it suggests can be asked for next.
    std::string ResolutionsOn(int media, int mode) const {
        std::string list;
        for (const vexo_quality &q : caps_.qualities)
            if (const vexo_combination *c = Printed(media, q.code, mode))
                list += (list.empty() ? "" : ", ") + Dpi(c->x_dpi, c->y_dpi) + " (" + q.name + ")";
        return list.empty() ? std::string("no resolution") : list;
    }

    std::string Where(const vexo_media &m, int mode) const {
        return std::string("on ") + m.name + " in " + vexo_color_mode_name(mode);
    }

    // Picks the quality by the strongest request present: a name or code, then an IPP value, then
    // a resolution, then the model's default. `asked` tells Combination whether the resolution
    // still has to be compared; it ends false only when the resolution itself chose the quality or
    // none was given.
    const vexo_quality &Quality(const vexo_media &m, int mode, bool *asked) const {
        *asked = true;
        if (!s_.quality.empty()) {
            int code = 0;
            const bool numeric = ParseInt(s_.quality, INT16_MIN, INT16_MAX, &code);
            // A quality named outright is returned even if it does not print on this media in this
            // mode. Combination finds that out and can say which setting is at fault.
            for (const vexo_quality &q : caps_.qualities)
                if (numeric ? q.code == code : Lower(q.name) == s_.quality) return q;
            Refuse("quality", "quality '" + s_.quality + "' is not one the model prints; it prints " +
                                  QualityList(caps_));
        }
        if (s_.qualityIpp != 0) {
            // The most ordinary quality of that IPP value (the table lists them by rank); with a
            // printer-resolution, the most ordinary one of that value at that resolution.
            if (s_.xResolution != 0)
                for (const vexo_quality &q : caps_.qualities) {
                    const vexo_combination *c = Printed(m.code, q.code, mode);
                    if (q.ipp_quality == s_.qualityIpp && c && c->x_dpi == s_.xResolution &&
                        c->y_dpi == s_.yResolution)
                        return q;
                }
            // Also reached when no quality of that IPP value prints at the asked resolution. The
            // one returned then has another resolution, and since `asked` is true Combination
            // refuses it with a message about the resolution.
            for (const vexo_quality &q : caps_.qualities)
                if (q.ipp_quality == s_.qualityIpp && Printed(m.code, q.code, mode)) return q;
            Refuse("quality", "IPP print-quality " + IppText(s_.qualityIpp) + " has no quality the model prints " +
                                  Where(m, mode) + "; there it prints " + QualitiesOn(m.code, mode));
        }
        *asked = false;
        const vexo_quality *fallback = FindQuality(caps_, caps_.defaultQuality);
        if (s_.xResolution != 0) {
            // The quality that prints at that resolution: the default one if it does, else the most
            // ordinary one.
            const vexo_quality *found = nullptr;
            for (const vexo_quality &q : caps_.qualities) {
                const vexo_combination *c = Printed(m.code, q.code, mode);
                if (!c || c->x_dpi != s_.xResolution || c->y_dpi != s_.yResolution) continue;
                // The first match stands unless the default quality matches too and replaces it.
                // The test compares addresses, so FindQuality has to answer an element of
                // caps_.qualities, and the loop must go by reference, not by copy.
                if (!found || &q == fallback) found = &q;
            }
            if (!found)
                Refuse("resolution", "printer-resolution " + Dpi(s_.xResolution, s_.yResolution) + ": " + Where(m, mode) +
                                         " the model prints at " + ResolutionsOn(m.code, mode));
            return *found;
        }
        // The default quality where it prints on the media, else the most ordinary one of the same
        // IPP value that does, else the most ordinary one that does.
        if (fallback && Printed(m.code, fallback->code, mode)) return *fallback;
        for (const vexo_quality &q : caps_.qualities)
            if (fallback && q.ipp_quality == fallback->ipp_quality && Printed(m.code, q.code, mode)) return q;
        for (const vexo_quality &q : caps_.qualities)
            if (Printed(m.code, q.code, mode)) return q;
        // Nothing prints on this media in this mode. A quality is still returned so that
        // Combination can word the refusal, naming other colour modes if that quality prints in
        // them.
        return fallback ? *fallback : caps_.qualities.front();
    }

    // Answers the table entry for the three choices or refuses, blaming the resolution, the colour
    // mode or the quality, in that order. For example, a quality asked for by name that prints at
    // 300x600 is refused when the resolution asked for is 600x600.
    const vexo_combination &Combination(const vexo_media &m, const vexo_quality &q, int mode, bool asked) const {
        if (const vexo_combination *c = Printed(m.code, q.code, mode)) {
            if (asked && s_.xResolution != 0 && (c->x_dpi != s_.xResolution || c->y_dpi != s_.yResolution))
                Refuse("resolution", "printer-resolution " + Dpi(s_.xResolution, s_.yResolution) + ": " + q.name +
                                         " " + Where(m, mode) + " prints at " + Dpi(c->x_dpi, c->y_dpi) + "; " +
                                         Where(m, mode) + " the model prints at " + ResolutionsOn(m.code, mode));
            return *c;
        }
        // The media and quality print in another mode: the colour mode is what the model lacks.
        std::string modes;
        for (int other : caps_.colorModes)
            if (Printed(m.code, q.code, other))
                modes += (modes.empty() ? "" : ", ") + std::string(vexo_color_mode_name(other));
        if (!modes.empty())
            Refuse("color", std::string("color mode ") + vexo_color_mode_name(mode) + ": on " + m.name + " at " +
                                q.name + " the model prints " + modes);
        Refuse("quality", std::string("quality ") + q.name + " on media " + m.name + " in " +
                              vexo_color_mode_name(mode) + " is a combination the model does not print; " +
                              Where(m, mode) + " it prints " + QualitiesOn(m.code, mode));
    }

    // Fills in the paper's code and size together. A table paper leaves through the common end
    // with the table's own size; a custom size returns early with the size asked for.
    void Paper(JobChoice *choice) const {
        const std::string &asked = s_.paper;
        const vexo_paper *named = nullptr;
        int code = 0;
        int32_t w = 0, h = 0;
        if (asked.empty()) {
            named = FindPaper(caps_, caps_.defaultPaper);
            if (!named && !caps_.papers.empty()) named = &caps_.papers.front();
            if (!named) Refuse("paper", "paper: the model names no paper of its own; give a size (custom_WxHmm)");
        } else if (ParseInt(asked, INT16_MIN, INT16_MAX, &code)) {
            named = FindPaper(caps_, code);
            if (!named)
                Refuse("paper", "paper " + asked + " is not one the model prints" +
                                    (code == QX_PAPER_CUSTOM ? std::string(" without a size (custom_WxHmm)") : "") +
                                    "; it prints " + PaperList(caps_));
        } else {
            // There is no break, so if several papers match, the last one in the table is taken.
            for (const vexo_paper &p : caps_.papers)
                if (Lower(p.name) == asked || Lower(p.pwg_name) == asked) named = &p;
            if (!named && ParsePwgSize(asked, &w, &h)) {
                // A standard PWG size may be a little off the table's: 21000 x 29700 matches a
                // paper of 20990 x 29704, being 10 and 4 hundredths of a millimetre away. A
                // custom_ size skips this, so it keeps its exact measures instead of turning into
                // a nearby table paper.
                if (asked.rfind("custom_", 0) != 0)
                    for (const vexo_paper &p : caps_.papers)
                        if (std::abs(p.width_mm100 - w) <= kSamePaper_mm100 &&
                            std::abs(p.height_mm100 - h) <= kSamePaper_mm100)
                            named = &p;
                if (!named) {
                    if (!caps_.customPaper)
                        Refuse("paper", "paper " + asked + ": the model takes no custom size; it prints " +
                                            PaperList(caps_));
                    // The limits are inclusive: a sheet exactly at the minimum or maximum is
                    // taken.
                    if (w < caps_.minWidth || w > caps_.maxWidth || h < caps_.minHeight || h > caps_.maxHeight)
                        Refuse("paper", "paper " + asked + ": a size of " + Millimetres(w) + " x " + Millimetres(h) +
                                            " mm is outside what the model prints: " + PaperList(caps_));
                    choice->paper = QX_PAPER_CUSTOM;
                    choice->paperWidth = w;
                    choice->paperHeight = h;
                    return;
                }
            }
            if (!named) Refuse("paper", "paper '" + asked + "' is not one the model prints; it prints " + PaperList(caps_));
        }
        choice->paper = named->code;
        choice->paperWidth = named->width_mm100;
        choice->paperHeight = named->height_mm100;
    }

    int Head() const {
        // Whether a head was chosen is a flag of its own, so no head number has to stand for "not
        // set". The default head is checked against the list like a chosen one.
        const int head = s_.headSet ? s_.head : caps_.defaultHead;
        if (std::find(caps_.heads.begin(), caps_.heads.end(), head) == caps_.heads.end())
            Refuse("head", "head " + std::to_string(head) + " is not a print head the model accepts; it accepts " +
                               HeadList(caps_));
        return head;
    }

  private:
    const vexo_caps &caps_;
    const vexo_settings &s_;
};

}  // namespace

// The order matters: the quality depends on media and mode, and the combination on all three. The
// table's refusals all come before Compose is called.
PlannedJob PlanJob(const vexo_caps &caps, const vexo_settings &settings, ModelFile &model) {
    const Planner planner(caps, settings);
    const vexo_media &media = planner.Media();
    const int mode = planner.ColorMode();
    bool asked = false;
    const vexo_quality &quality = planner.Quality(media, mode, &asked);
    const vexo_combination &c = planner.Combination(media, quality, mode, asked);

    PlannedJob job;
    JobChoice &choice = job.choice;
    choice.media = media.code;
    choice.quality = quality.code;
    // The mode printed in can differ from the mode asked for. The choice carries the printed one,
    // while the plan below records both.
    choice.colorMode = c.print_color_mode;
    // Monochrome was asked for but the combination prints in another mode, so the page has to be
    // made grey on its way in: BeginPage passes this flag to the raster intake.
    choice.grey = mode == VEXO_MONOCHROME && c.print_color_mode != VEXO_MONOCHROME;
    planner.Paper(&choice);
    choice.head = planner.Head();
    choice.banner = settings.banner;
    if (choice.banner && !caps.banner) Refuse("banner", "banner: the model prints no banner paper");
    choice.fallbackResolution = settings.resolution;
    job.composed = Compose(model, choice);

    vexo_plan &plan = job.plan;
    plan.struct_size = sizeof plan;
    plan.media_code = media.code;
    plan.quality_code = quality.code;
    plan.color_mode = mode;
    plan.print_color_mode = c.print_color_mode;
    // The resolution comes from the composed job, while the planes come from the capability table.
    // The info of a job that is set up takes its planes from the output library instead.
    plan.x_dpi = job.composed.xResolution;
    plan.y_dpi = job.composed.yResolution;
    plan.plane_mode = c.plane_mode;
    plan.plane_count = c.plane_count;
    std::memcpy(plan.planes, c.planes, sizeof plan.planes);
    plan.paper_code = choice.paper;
    plan.paper_width_mm100 = choice.paperWidth;
    plan.paper_height_mm100 = choice.paperHeight;
    const LayoutBlock &l = job.composed.layout;
    plan.left_mm100 = l.leftMargin;
    plan.top_mm100 = l.topMargin;
    // The plan's right and bottom margins are what the left margin, top margin and printable area
    // leave of the sheet: a width of 21000 with a left margin of 340 and 20320 printable leaves
    // 340.
    plan.right_mm100 = choice.paperWidth - l.leftMargin - l.printableWidth;
    plan.bottom_mm100 = choice.paperHeight - l.topMargin - l.printableHeight;
    plan.head = choice.head;
    plan.banner = choice.banner ? 1 : 0;
    plan.assumed_dpi = settings.resolution;
    plan.refused = nullptr;
    return job;
}

// Turns a plan back into settings that PlanJob resolves again, with codes written as numbers so
// that they are looked up as codes. The IPP value and printer-resolution keep their defaults, as
// the quality code already decides.
vexo_settings SettingsOfPlan(const vexo_plan &plan) {
    vexo_settings s;
    s.media = std::to_string(plan.media_code);
    s.quality = std::to_string(plan.quality_code);
    // The mode asked for, not print_color_mode: PlanJob needs it to work out the grey flag again.
    s.color = plan.color_mode;
    // The custom_ prefix keeps a custom size from being matched to a table paper within a
    // millimetre of it.
    s.paper = plan.paper_code == QX_PAPER_CUSTOM ? "custom_" + Millimetres(plan.paper_width_mm100) + "x" +
                                                        Millimetres(plan.paper_height_mm100) + "mm"
                                                  : std::to_string(plan.paper_code);
    s.headSet = true;
    s.head = plan.head;
    s.banner = plan.banner != 0;
    s.resolution = plan.assumed_dpi;
    return s;
}

}  // namespace vexo::host

using namespace vexo::host;

extern "C" {

int vexo_plan_job(const vexo_caps *caps, const vexo_settings *settings, vexo_plan *plan, char *message,
                  size_t size) {
    if (caps == nullptr || plan == nullptr || plan->struct_size < sizeof(vexo_plan)) {
        CopyMessage("vexo_plan_job: the table and the plan must not be null, and plan->struct_size must be "
                    "sizeof(vexo_plan)",
                    message, size);
        return VEXO_ERR_ARGUMENT;
    }
    // The caller's struct_size may be larger than this library's vexo_plan. It is saved because
    // both the copy and the clearing below overwrite it, and neither touches bytes beyond
    // sizeof(vexo_plan).
    const size_t room = plan->struct_size;
    try {
        const vexo_settings defaults;
        ModelFile model(caps->dir, caps->file);
        // Planned into a local first, so the caller's plan is filled in only once everything has
        // succeeded.
        const PlannedJob job = PlanJob(*caps, settings ? *settings : defaults, model);
        std::memcpy(plan, &job.plan, sizeof job.plan);
        plan->struct_size = room;
        CopyMessage("", message, size);
        return VEXO_OK;
    } catch (const KitError &e) {
        // A refused plan is cleared, leaving only its size and the name of the refused setting,
        // which is null when the failure was not about a setting.
        std::memset(plan, 0, sizeof(vexo_plan));
        plan->struct_size = room;
        plan->refused = e.setting;
        CopyMessage(e.message, message, size);
        return e.code;
    } catch (const std::bad_alloc &) {
        plan->refused = nullptr;
        CopyMessage("out of memory", message, size);
        return VEXO_ERR_MEMORY;
    }
}

}  // extern "C"
