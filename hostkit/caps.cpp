// Capabilities from the model's own tables: request 2 gives the defaults and the custom size
// limits, request 3 the values a user may choose, request 1 which combinations the model's mode
// tables redirect to other settings, and requests 7, 4 and 6 with the output library's page set-up
// how each remaining combination prints. Nothing is printed.
#include "caps.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "compose.h"
#include "kit_error.h"
#include "names.h"
#include "output_session.h"
#include "vexo/comcom.h"

namespace vexo::host {

namespace {

// Query items of the settings the table is made of.
constexpr int16_t kItemMedia = 1, kItemQuality = 3, kItemPaper = 10, kItemBanner = 19, kItemHead = 20,
                  kItemColour = 21;
constexpr int16_t kFlagChanged = 3;          // the entry of the setting that changed (request 1)
constexpr int16_t kFlagSet = 1, kFlagSetAlso = 4;  // entries a mode table sets
constexpr int kEntryRoom = 400;  // request 1 applies up to four tables of 100 entries

struct Entries {
    std::vector<ItemEntry> entries = std::vector<ItemEntry>(kEntryRoom);
    LayoutBlock layout{};
    ItemList list{0, nullptr, nullptr};
    Entries() {
        list.entries = entries.data();
        list.layout = &layout;
    }
};

std::vector<int> ValuesOf(const ItemList &list, int16_t item) {
    std::vector<int> values;
    for (int i = 0; i < list.count; ++i)
        if (list.entries[i].item == item &&
            std::find(values.begin(), values.end(), list.entries[i].value) == values.end())
            values.push_back(list.entries[i].value);
    return values;
}

// Whether the model's mode tables send any of the combination's settings elsewhere when one of
// them is chosen; `why` names the first such setting.
bool Redirected(ModelFile &model, const JobChoice &choice, std::string *why) {
    const int16_t colour = choice.colorMode == VEXO_MONOCHROME ? 1 : 0;
    const ItemEntry chosen[] = {{kItemMedia, static_cast<int16_t>(choice.media), 0},
                                {kItemQuality, static_cast<int16_t>(choice.quality), 0},
                                {kItemColour, colour, 0}};
    for (int16_t changed : {kItemMedia, kItemQuality, kItemColour}) {
        Entries e;
        for (const ItemEntry &c : chosen)
            e.entries[e.list.count++] = ItemEntry{c.item, c.value, c.item == changed ? kFlagChanged : int16_t{0}};
        e.entries[e.list.count++] = ItemEntry{kItemPaper, static_cast<int16_t>(choice.paper), 0};
        e.entries[e.list.count++] = ItemEntry{kItemHead, static_cast<int16_t>(choice.head), 0};
        e.entries[e.list.count++] = ItemEntry{kItemBanner, 0, 0};
        HostParm host = MakeHostParm(choice);
        QxParm parm = model.Parm();
        if (model.Request(&host, COMCOM_REQ_MODE_SET, &e.list, &parm) != 0) continue;
        for (int i = 0; i < e.list.count; ++i) {
            const ItemEntry &got = e.entries[i];
            if (got.flag != kFlagSet && got.flag != kFlagSetAlso) continue;
            for (const ItemEntry &c : chosen) {
                if (got.item == c.item && got.value != c.value) {
                    *why = got.item == kItemMedia     ? "media " + MediaText(got.value)
                           : got.item == kItemQuality ? "quality " + QualityText(got.value)
                                                      : std::string(got.value ? "monochrome" : "color");
                    return true;
                }
            }
        }
    }
    return false;
}

bool Honoured(int colorMode, const vexo_combination &c) {
    bool black = false, colour = false;
    for (int p = 0; p < c.plane_count; ++p) {
        black |= c.planes[p].ink == VEXO_INK_BLACK;
        colour |= c.planes[p].ink != VEXO_INK_BLACK;
    }
    if (colorMode == VEXO_MONOCHROME) return black && !colour;
    if (colorMode == VEXO_COLOR_NO_BLACK) return colour && !black;
    return c.plane_count > 0;
}

// Finds how a combination prints; a request that fails leaves it unsupported and its reason in
// `failure`, if that is still empty.
void Probe(ModelFile &model, const JobChoice &choice, vexo_combination *c, std::string *failure) {
    std::string why;
    if (Redirected(model, choice, &why)) return;
    try {
        const ComposedJob job = Compose(model, choice);
        OutputSession output;
        output.InitJob(job.parm);
        output.InitPage(job.parm, 1);
        vexo_combination found = *c;
        found.plane_count = output.Planes(found.planes);
        found.plane_mode = output.planeMode();
        found.x_dpi = job.xResolution;
        found.y_dpi = job.yResolution;
        found.supported = 1;
        if (Honoured(choice.colorMode, found)) *c = found;
    } catch (const KitError &e) {
        // The model does not print it: left unsupported.
        if (failure->empty()) *failure = e.message;
    }
}

// Request 2, the model's default settings, into `initial`; a file that is not a model fails it.
int RequestDefaults(ModelFile &model, QxParm *parm, Entries *initial) {
    HostParm host = MakeHostParm(JobChoice{});
    return model.Request(&host, COMCOM_REQ_ITEMS_1001, &initial->list, parm);
}

// A job at the model's default media, quality, head and paper, which the table's probes vary.
JobChoice AtDefaults(const vexo_caps &caps) {
    JobChoice choice;
    choice.media = caps.defaultMedia;
    choice.quality = caps.defaultQuality;
    choice.head = caps.defaultHead;
    choice.paper = caps.defaultPaper;
    if (const PaperName *row = FindPaper(choice.paper)) {
        choice.paperWidth = row->width;
        choice.paperHeight = row->height;
    }
    return choice;
}

std::unique_ptr<vexo_caps> Build(const std::string &dir, const std::string &file, ModelFile *open) {
    auto caps = std::make_unique<vexo_caps>();
    std::unique_ptr<ModelFile> own;
    if (open == nullptr) own = std::make_unique<ModelFile>(dir, file);
    ModelFile &model = open ? *open : *own;
    const JobChoice defaults;
    QxParm parm = model.Parm();

    Entries initial;
    if (const int result = RequestDefaults(model, &parm, &initial); result != 0)
        throw KitError{VEXO_ERR_MODEL, result,
                       "model file " + dir + "/" + file + " is not a model: request 2 (default settings) failed with " +
                           std::to_string(result)};
    auto first = [](const std::vector<int> &v, int fallback) { return v.empty() ? fallback : v.front(); };
    caps->defaultMedia = first(ValuesOf(initial.list, kItemMedia), defaults.media);
    caps->defaultQuality = first(ValuesOf(initial.list, kItemQuality), defaults.quality);
    caps->defaultPaper = first(ValuesOf(initial.list, kItemPaper), defaults.paper);
    caps->defaultHead = first(ValuesOf(initial.list, kItemHead), defaults.head);

    Entries choices;
    HostParm host = MakeHostParm(defaults);
    if (const int result = model.Request(&host, COMCOM_REQ_ITEMS_1002, &choices.list, &parm); result != 0)
        throw KitError{VEXO_ERR_MODEL, result,
                       "model file " + dir + "/" + file + ": request 3 (setting choices) failed with " +
                           std::to_string(result)};
    std::vector<int> media = ValuesOf(choices.list, kItemMedia), qualities = ValuesOf(choices.list, kItemQuality),
                     papers = ValuesOf(choices.list, kItemPaper), colours = ValuesOf(choices.list, kItemColour);
    if (media.empty()) media.push_back(caps->defaultMedia);
    if (qualities.empty()) qualities.push_back(caps->defaultQuality);
    if (papers.empty()) papers.push_back(caps->defaultPaper);

    std::string name = file;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    caps->modelName = name;

    for (int code : media) {
        const MediaName *row = FindMedia(code);
        const int rank = row ? row->rank : 1000 + code;
        caps->media.push_back(vexo_media{code, caps->Keep(MediaText(code)),
                                         caps->Keep(row ? row->pwg : "vexo-media-" + std::to_string(code)), rank});
    }
    std::stable_sort(caps->media.begin(), caps->media.end(),
                     [](const vexo_media &a, const vexo_media &b) { return a.rank < b.rank; });
    for (int code : qualities) {
        const QualityName *row = FindQuality(code);
        caps->qualities.push_back(vexo_quality{code, caps->Keep(QualityText(code)), row ? row->ipp : VEXO_IPP_NORMAL,
                                               row ? row->rank : 1000 + code});
    }
    std::stable_sort(caps->qualities.begin(), caps->qualities.end(),
                     [](const vexo_quality &a, const vexo_quality &b) { return a.rank < b.rank; });

    // Papers at the default settings; a custom size takes the limits request 2 gave.
    for (int code : papers) {
        if (code == QX_PAPER_CUSTOM) {
            caps->customPaper = true;
            continue;
        }
        const PaperName *row = FindPaper(code);
        JobChoice choice = AtDefaults(*caps);
        choice.paper = code;
        choice.paperWidth = row ? row->width : 0;
        choice.paperHeight = row ? row->height : 0;
        vexo_paper paper{};
        paper.code = code;
        paper.name = caps->Keep(PaperText(code));
        paper.pwg_name = caps->Keep(row ? row->pwg : "");
        try {
            const ComposedJob job = Compose(model, choice);
            const LayoutBlock &l = job.layout;
            paper.width_mm100 = row ? row->width : l.leftMargin * 2 + l.printableWidth;
            paper.height_mm100 = row ? row->height : l.topMargin * 2 + l.printableHeight;
            paper.left_mm100 = l.leftMargin;
            paper.top_mm100 = l.topMargin;
            paper.right_mm100 = paper.width_mm100 - l.leftMargin - l.printableWidth;
            paper.bottom_mm100 = paper.height_mm100 - l.topMargin - l.printableHeight;
        } catch (const KitError &) {
            continue;  // a listed paper the margins refuse is not offered
        }
        caps->papers.push_back(paper);
    }
    if (caps->customPaper) {
        caps->minWidth = initial.layout.minCustomWidth;
        caps->maxWidth = initial.layout.maxCustomWidth;
        caps->minHeight = initial.layout.minCustomHeight;
        caps->maxHeight = initial.layout.maxCustomHeight;
    }

    caps->colorModes.push_back(VEXO_COLOR);
    if (std::find(colours.begin(), colours.end(), 1) != colours.end()) caps->colorModes.push_back(VEXO_MONOCHROME);
    caps->colorModes.push_back(VEXO_COLOR_NO_BLACK);

    std::string failure;
    bool any = false;
    for (const vexo_media &m : caps->media)
        for (const vexo_quality &q : caps->qualities)
            for (int colour : caps->colorModes) {
                vexo_combination c{};
                c.media_code = m.code;
                c.quality_code = q.code;
                c.color_mode = colour;
                JobChoice choice = AtDefaults(*caps);
                choice.media = m.code;
                choice.quality = q.code;
                choice.colorMode = colour;
                Probe(model, choice, &c, &failure);
                any |= c.supported != 0;
                caps->combinations.push_back(c);
            }
    // A file whose tables print nothing at all is damaged or no model for a printer: refused, not
    // offered as a model without a single combination.
    if (!any)
        throw KitError{VEXO_ERR_MODEL, 0,
                       "model file " + dir + "/" + file + " prints none of its media, quality and colour mode "
                       "combinations" + (failure.empty() ? std::string() : ": " + failure)};

    // Banner paper: the model composes a banner job at its defaults.
    JobChoice banner = AtDefaults(*caps);
    banner.banner = true;
    banner.paper = QX_PAPER_CUSTOM;
    banner.paperWidth = caps->maxWidth > 0 ? std::min<int32_t>(caps->maxWidth, 21000) : 21000;
    banner.paperHeight = 29700;
    try {
        Compose(model, banner);
        caps->banner = caps->customPaper;
    } catch (const KitError &) {
    }
    return caps;
}

template <typename T, typename F>
std::string ListOf(const std::vector<T> &rows, F name) {
    std::string text;
    for (const T &row : rows) text += (text.empty() ? "" : ", ") + name(row);
    return text;
}

}  // namespace

const vexo_caps &CapsOf(const std::string &dir, const std::string &file, ModelFile *open) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<vexo_caps>> cache;
    std::string key = dir + "/" + file;
    if (char *real = realpath(key.c_str(), nullptr)) {
        key = real;
        std::free(real);
    }
    std::lock_guard<std::mutex> lock(mutex);
    auto &slot = cache[key];
    if (!slot) {
        try {
            slot = Build(dir, file, open);
        } catch (...) {
            cache.erase(key);
            throw;
        }
    }
    return *slot;
}

std::string MediaList(const vexo_caps &caps) {
    return ListOf(caps.media, [](const vexo_media &m) { return std::string(m.name); });
}
std::string QualityList(const vexo_caps &caps) {
    return ListOf(caps.qualities, [](const vexo_quality &q) { return std::string(q.name); });
}
std::string Millimetres(int32_t hundredths) {
    const int64_t v = hundredths;
    const int64_t whole = (v < 0 ? -v : v) / 100, part = (v < 0 ? -v : v) % 100;
    std::string text = (v < 0 ? "-" : "") + std::to_string(whole);
    if (part != 0) text += "." + std::string(part < 10 ? "0" : "") + std::to_string(part % 10 == 0 ? part / 10 : part);
    return text;
}
std::string PaperList(const vexo_caps &caps) {
    std::string text = ListOf(caps.papers, [](const vexo_paper &p) { return std::string(p.name); });
    if (caps.customPaper)
        text += (text.empty() ? "" : ", ") + std::string("custom sizes from ") + Millimetres(caps.minWidth) + " x " +
                Millimetres(caps.minHeight) + " to " + Millimetres(caps.maxWidth) + " x " +
                Millimetres(caps.maxHeight) + " mm";
    return text;
}

}  // namespace vexo::host

using namespace vexo::host;

extern "C" {

int vexo_caps_get(const char *model_dir, const char *model_file, const vexo_caps **caps, char *message,
                  size_t size) {
    if (caps != nullptr) *caps = nullptr;
    if (model_file == nullptr || caps == nullptr) {
        CopyMessage("vexo_caps_get: the model file and the result pointer must not be null", message, size);
        return VEXO_ERR_ARGUMENT;
    }
    try {
        *caps = &CapsOf(model_dir ? model_dir : vexo_default_model_dir(), model_file);
        CopyMessage("", message, size);
        return VEXO_OK;
    } catch (const KitError &e) {
        CopyMessage(e.message, message, size);
        return e.code;
    } catch (const std::bad_alloc &) {
        CopyMessage("out of memory", message, size);
        return VEXO_ERR_MEMORY;
    }
}

const char *vexo_caps_model_name(const vexo_caps *caps) {
    return caps ? caps->modelName.c_str() : "";
}

int vexo_caps_has_banner(const vexo_caps *caps) {
    return caps && caps->banner ? 1 : 0;
}

void vexo_caps_custom_limits(const vexo_caps *caps, int32_t *min_width, int32_t *min_height, int32_t *max_width,
                             int32_t *max_height) {
    const bool any = caps != nullptr && caps->customPaper;
    if (min_width) *min_width = any ? caps->minWidth : 0;
    if (min_height) *min_height = any ? caps->minHeight : 0;
    if (max_width) *max_width = any ? caps->maxWidth : 0;
    if (max_height) *max_height = any ? caps->maxHeight : 0;
}

int vexo_caps_paper_count(const vexo_caps *caps) {
    return caps ? static_cast<int>(caps->papers.size()) : 0;
}
const vexo_paper *vexo_caps_paper(const vexo_caps *caps, int index) {
    return caps && index >= 0 && index < vexo_caps_paper_count(caps) ? &caps->papers[index] : nullptr;
}
int vexo_caps_media_count(const vexo_caps *caps) {
    return caps ? static_cast<int>(caps->media.size()) : 0;
}
const vexo_media *vexo_caps_media(const vexo_caps *caps, int index) {
    return caps && index >= 0 && index < vexo_caps_media_count(caps) ? &caps->media[index] : nullptr;
}
int vexo_caps_quality_count(const vexo_caps *caps) {
    return caps ? static_cast<int>(caps->qualities.size()) : 0;
}
const vexo_quality *vexo_caps_quality(const vexo_caps *caps, int index) {
    return caps && index >= 0 && index < vexo_caps_quality_count(caps) ? &caps->qualities[index] : nullptr;
}

unsigned vexo_caps_color_modes(const vexo_caps *caps) {
    unsigned modes = 0;
    if (caps)
        for (const vexo_combination &c : caps->combinations)
            if (c.supported) modes |= 1u << c.color_mode;
    return modes;
}

int vexo_caps_combination_count(const vexo_caps *caps) {
    return caps ? static_cast<int>(caps->combinations.size()) : 0;
}
const vexo_combination *vexo_caps_combination(const vexo_caps *caps, int index) {
    return caps && index >= 0 && index < vexo_caps_combination_count(caps) ? &caps->combinations[index] : nullptr;
}
const vexo_combination *vexo_caps_find(const vexo_caps *caps, int media_code, int quality_code, int color_mode) {
    if (!caps) return nullptr;
    for (const vexo_combination &c : caps->combinations)
        if (c.media_code == media_code && c.quality_code == quality_code && c.color_mode == color_mode) return &c;
    return nullptr;
}

int vexo_models_list(const char *model_dir, vexo_model_fn found, void *user) {
    if (found == nullptr) return VEXO_ERR_ARGUMENT;
    try {
        const std::string dir = model_dir ? model_dir : vexo_default_model_dir();
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) return VEXO_ERR_MODEL;
        std::vector<std::string> names;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tbl") == 0) names.push_back(name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            // A model answers the default settings request; name lists and other table files do not.
            try {
                ModelFile model(dir, name);
                QxParm parm = model.Parm();
                Entries initial;
                if (RequestDefaults(model, &parm, &initial) != 0) continue;
            } catch (const KitError &) {
                continue;
            }
            if (const int stop = found(user, name.c_str()); stop != 0) return stop;
        }
        return VEXO_OK;
    } catch (const std::bad_alloc &) {
        return VEXO_ERR_MEMORY;
    }
}

}  // extern "C"
