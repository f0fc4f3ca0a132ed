// Capabilities from the model's own tables: request 2 gives the defaults and the custom size
// limits, request 3 the values a user may choose, request 1 which combinations the model's mode
// tables redirect to other settings, and requests 7, 4 and 6 with the output library's page set-up
// how each remaining combination prints and where each paper's printable area lies. The names
// come from the model's description file (vocabulary.h). Nothing is printed.
#include "caps.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "compose.h"
#include "kit_error.h"
#include "names.h"
#include "output_session.h"
#include "vexo/comcom.h"
#include "vocabulary.h"

namespace vexo::host {

namespace {

// Query items of the settings the table is made of.
constexpr int16_t kItemMedia = 1, kItemQuality = 3, kItemPaper = 10, kItemBanner = 19, kItemHead = 20,
                  kItemColour = 21;
constexpr int16_t kFlagChanged = 3;          // the entry of the setting that changed (request 1)
constexpr int16_t kFlagSet = 1, kFlagSetAlso = 4;  // entries a mode table sets
constexpr int kEntryRoom = 400;  // request 1 applies up to four tables of 100 entries
// Ranks of names a description does not give: after every one it gives.
constexpr int kUnnamedRank = 1000;

// The list points into this object's own vector and layout, so an Entries must stay where it was
// made: a copy would still point at the first one's memory. The vector must not grow either, since
// list.entries was taken once. A request reads and fills the list, with list.count as the number
// of entries in use.
struct Entries {
    std::vector<ItemEntry> entries = std::vector<ItemEntry>(kEntryRoom);
    LayoutBlock layout{};
    ItemList list{0, nullptr, nullptr};
    Entries() {
        list.entries = entries.data();
        list.layout = &layout;
    }
};

// Keeps the model's order and drops repeats: entries of one item with the values 5, 3, 5 give 5,
// 3. The order matters, since Build takes the first value of request 2 as the default.
std::vector<int> ValuesOf(const ItemList &list, int16_t item) {
    std::vector<int> values;
    for (int i = 0; i < list.count; ++i)
        if (list.entries[i].item == item &&
            std::find(values.begin(), values.end(), list.entries[i].value) == values.end())
            values.push_back(list.entries[i].value);
    return values;
}

// Whether the model's mode tables send any of the combination's settings elsewhere when one of
// them is chosen.
bool Redirected(ModelFile &model, const JobChoice &choice) {
    // The colour item only tells monochrome (1) from the rest (0), so colour and colour without
    // black put the same question to the mode tables.
    const int16_t colour = choice.colorMode == VEXO_MONOCHROME ? 1 : 0;
    const ItemEntry chosen[] = {{kItemMedia, static_cast<int16_t>(choice.media), 0},
                                {kItemQuality, static_cast<int16_t>(choice.quality), 0},
                                {kItemColour, colour, 0}};
    // Each setting is marked as the changed one in turn, with a new list per round because the
    // answer comes back in the list that asked.
    for (int16_t changed : {kItemMedia, kItemQuality, kItemColour}) {
        Entries e;
        for (const ItemEntry &c : chosen)
            e.entries[e.list.count++] = ItemEntry{c.item, c.value, c.item == changed ? kFlagChanged : int16_t{0}};
        e.entries[e.list.count++] = ItemEntry{kItemPaper, static_cast<int16_t>(choice.paper), 0};
        e.entries[e.list.count++] = ItemEntry{kItemHead, static_cast<int16_t>(choice.head), 0};
        e.entries[e.list.count++] = ItemEntry{kItemBanner, 0, 0};
        HostParm host = MakeHostParm(choice);
        QxParm parm = model.Parm();
        // A request that fails counts as no redirection by this setting; the next one is still
        // tried.
        if (model.Request(&host, COMCOM_REQ_MODE_SET, &e.list, &parm) != 0) continue;
        // The count is read again after the request, as the tables may have added entries. Entries
        // without a set flag are only the question coming back.
        for (int i = 0; i < e.list.count; ++i) {
            const ItemEntry &got = e.entries[i];
            if (got.flag != kFlagSet && got.flag != kFlagSetAlso) continue;
            // Only a different value is a redirection. A table that sets quality 2 on a job that
            // already asks for quality 2 changes nothing, and changes to paper, head or banner are
            // not looked at.
            for (const ItemEntry &c : chosen)
                if (got.item == c.item && got.value != c.value) return true;
        }
    }
    return false;
}

// Whether the planes found really match the colour mode asked for. Planes of black and cyan pass
// for VEXO_COLOR only; black alone passes for VEXO_COLOR and VEXO_MONOCHROME; no planes at all
// pass for none.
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
    // A redirected combination stays unsupported without a reason in `failure`, since no request
    // failed.
    if (Redirected(model, choice)) return;
    try {
        const ComposedJob job = Compose(model, choice);
        OutputSession output;
        output.InitJob(job.parm);
        output.InitPage(job.parm, 1);
        // The result is built in a copy, so that an exception half way or a refusal by Honoured
        // leaves *c as the caller set it, with its codes and supported still 0. The planes are
        // read only after the job and the page are set up.
        vexo_combination found = *c;
        found.plane_count = output.Planes(found.planes);
        found.plane_mode = output.planeMode();
        found.x_dpi = job.xResolution;
        found.y_dpi = job.yResolution;
        found.supported = 1;
        found.print_color_mode = choice.colorMode;
        if (Honoured(choice.colorMode, found)) *c = found;
    } catch (const KitError &e) {
        // The model does not print it: left unsupported.
        if (failure->empty()) *failure = e.message;
    }
}

// Request 2, the model's default settings, into `initial`; a file that is not a model fails it.
int RequestDefaults(ModelFile &model, QxParm *parm, Entries *initial) {
    // A default JobChoice is enough, because this request asks for the model's own settings. The
    // answer also fills initial->layout, from which Build takes the custom size limits. The result
    // is the model's own code, 0 for success: Build turns another value into an error,
    // vexo_models_list passes over the file.
    HostParm host = MakeHostParm(JobChoice{});
    return model.Request(&host, COMCOM_REQ_ITEMS_1001, &initial->list, parm);
}

// A job at the model's default media, quality, head and paper, which the table's probes vary.
JobChoice AtDefaults(const vexo_caps &caps) {
    // Needs the default codes in caps. The paper size is set only once FindPapers has added the
    // default paper's row; before that, or when that paper was refused, the size stays as
    // JobChoice has it.
    JobChoice choice;
    choice.media = caps.defaultMedia;
    choice.quality = caps.defaultQuality;
    choice.head = caps.defaultHead;
    choice.paper = caps.defaultPaper;
    if (const vexo_paper *row = FindPaper(caps, choice.paper)) {
        choice.paperWidth = row->width_mm100;
        choice.paperHeight = row->height_mm100;
    }
    return choice;
}

// The margins of a composed job on a paper of `width` x `height`: left, top, right, bottom.
void MarginsOf(const LayoutBlock &l, int32_t width, int32_t height, int32_t *margins) {
    // Lengths are in hundredths of a millimetre. A paper 21000 wide with a left margin of 300 and
    // a printable width of 20400 leaves 21000 - 300 - 20400 = 300 on the right.
    margins[0] = l.leftMargin;
    margins[1] = l.topMargin;
    margins[2] = width - l.leftMargin - l.printableWidth;
    margins[3] = height - l.topMargin - l.printableHeight;
}

// IPP print-quality of the i-th of n qualities a description does not name: the fastest draft,
// the finest high, the rest normal.
int NeutralIpp(size_t i, size_t n) {
    // Three qualities give draft, normal, high; two give draft and high; a single one is normal,
    // as it is neither the fastest nor the finest of a choice.
    if (n < 2) return VEXO_IPP_NORMAL;
    return i == 0 ? VEXO_IPP_DRAFT : i + 1 == n ? VEXO_IPP_HIGH : VEXO_IPP_NORMAL;
}

// Fills the media and quality tables, in rank order. A code without a description gets a neutral
// name and its position as rank, plus kUnnamedRank if the model has a description: the third media
// then ranks 1002, behind the described ones, and 2 when nothing is described, which keeps the
// model's order.
void NameMediaAndQualities(vexo_caps *caps, const Vocabulary &vocab, const std::vector<int> &media,
                           const std::vector<int> &qualities) {
    struct Row {
        vexo_media media;
        std::vector<std::string> pwg;
    };
    // A media row and its list of PWG names are sorted as one and split afterwards, so that
    // caps->media[i] and caps->mediaPwg[i] stay about the same media.
    std::vector<Row> rows;
    for (size_t i = 0; i < media.size(); ++i) {
        const int code = media[i];
        const auto named = std::find_if(vocab.media.begin(), vocab.media.end(),
                                        [&](const VocabMedia &m) { return m.code == code; });
        Row row;
        if (named != vocab.media.end()) {
            row.pwg = named->pwg;
            row.media = vexo_media{code, caps->Keep(named->name), nullptr, named->rank};
        } else {
            row.pwg = {NeutralMediaPwg(code)};
            row.media = vexo_media{code, caps->Keep(NeutralName(code)), nullptr,
                                   static_cast<int>(i) + (vocab.fromModel ? kUnnamedRank : 0)};
        }
        // The first PWG name is the one shown in the row, so the list must hold at least one. The
        // strings go through Keep because the row has only pointers, which must outlive the
        // vocabulary and this function.
        row.media.pwg_name = caps->Keep(row.pwg.front());
        rows.push_back(std::move(row));
    }
    // A stable sort, so that rows of equal rank stay in the order the model lists them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.media.rank < b.media.rank; });
    for (Row &row : rows) {
        caps->media.push_back(row.media);
        caps->mediaPwg.push_back(std::move(row.pwg));
    }

    // The position passed to NeutralIpp counts the whole list, described qualities included: the
    // last of four is high even if it is the only one without a description.
    for (size_t i = 0; i < qualities.size(); ++i) {
        const int code = qualities[i];
        const auto named = std::find_if(vocab.qualities.begin(), vocab.qualities.end(),
                                        [&](const VocabQuality &q) { return q.code == code; });
        if (named != vocab.qualities.end())
            caps->qualities.push_back(vexo_quality{code, caps->Keep(named->name), named->ipp, named->rank});
        else
            caps->qualities.push_back(vexo_quality{code, caps->Keep(NeutralName(code)),
                                                   NeutralIpp(i, qualities.size()),
                                                   static_cast<int>(i) + (vocab.fromModel ? kUnnamedRank : 0)});
    }
    std::stable_sort(caps->qualities.begin(), caps->qualities.end(),
                     [](const vexo_quality &a, const vexo_quality &b) { return a.rank < b.rank; });
}

// Papers at the default settings, each with its printable area; a listed paper the margins refuse
// is not offered.
void FindPapers(ModelFile &model, vexo_caps *caps, const Vocabulary &vocab, const std::vector<int> &papers) {
    // Runs after the default media, quality and head are known, since each paper is composed with
    // them. The rows keep the model's order.
    for (int code : papers) {
        // Custom paper is no row of the table. Only the flag is set here; Build checks afterwards
        // whether the size limits make sense.
        if (code == QX_PAPER_CUSTOM) {
            caps->customPaper = true;
            continue;
        }
        const auto named = std::find_if(vocab.papers.begin(), vocab.papers.end(),
                                        [&](const VocabPaper &p) { return p.code == code; });
        const bool known = named != vocab.papers.end();
        JobChoice choice = AtDefaults(*caps);
        choice.paper = code;
        // An undescribed paper is composed with size 0, and its size is then worked out from the
        // layout that comes back.
        choice.paperWidth = known ? named->width : 0;
        choice.paperHeight = known ? named->height : 0;
        vexo_paper paper{};
        paper.code = code;
        try {
            const ComposedJob job = Compose(model, choice);
            // For an undescribed paper a left margin of 300 and a printable width of 20400 give a
            // width of 300 * 2 + 20400 = 21000, and MarginsOf then finds 300 on the right as well.
            const LayoutBlock &l = job.layout;
            // Without a description the size is the printable area with its left and top margins
            // repeated on the other sides.
            paper.width_mm100 = known ? named->width : l.leftMargin * 2 + l.printableWidth;
            paper.height_mm100 = known ? named->height : l.topMargin * 2 + l.printableHeight;
            int32_t m[4];
            MarginsOf(l, paper.width_mm100, paper.height_mm100, m);
            paper.left_mm100 = m[0];
            paper.top_mm100 = m[1];
            paper.right_mm100 = m[2];
            paper.bottom_mm100 = m[3];
        } catch (const KitError &) {
            continue;
        }
        // Names are kept only after the paper has composed, so a refused paper leaves none behind.
        paper.name = caps->Keep(known ? named->name : NeutralName(code));
        // An undescribed paper with code 99 and a size of 21000 x 29700 becomes
        // om_vexo-paper-99_210x297mm.
        paper.pwg_name = caps->Keep(known ? named->pwg
                                          : "om_vexo-paper-" + std::to_string(code) + "_" +
                                                Millimetres(paper.width_mm100) + "x" +
                                                Millimetres(paper.height_mm100) + "mm");
        caps->papers.push_back(paper);
    }
}

// The margins of custom sizes: the corners of the size range and a size in its middle, the
// largest margin of each side among them.
void FindCustomMargins(ModelFile &model, vexo_caps *caps) {
    // Needs the size limits already checked and the papers already found. Without custom paper the
    // margins stay as they were.
    if (!caps->customPaper) return;
    // Index 0 is the smallest, 1 the largest and 2 the middle: limits of 5000 and 33000 add 19000.
    // The pairs below pick from both arrays by these indexes.
    const int32_t w[] = {caps->minWidth, caps->maxWidth, (caps->minWidth + caps->maxWidth) / 2};
    const int32_t h[] = {caps->minHeight, caps->maxHeight, (caps->minHeight + caps->maxHeight) / 2};
    const std::pair<int, int> sizes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 2}};
    for (const auto &[x, y] : sizes) {
        JobChoice choice = AtDefaults(*caps);
        choice.paper = QX_PAPER_CUSTOM;
        choice.paperWidth = w[x];
        choice.paperHeight = h[y];
        try {
            const ComposedJob job = Compose(model, choice);
            int32_t m[4];
            MarginsOf(job.layout, w[x], h[y], m);
            // Each side is taken on its own, so the four margins may come from different sizes.
            for (int side = 0; side < 4; ++side) caps->customMargins[side] = std::max(caps->customMargins[side], m[side]);
        } catch (const KitError &) {
            // A size the composer refuses at the edge of the range prints nowhere: no margin of it.
        }
    }
}

// Tries each media and quality in the three colour modes. `blackOnly` says whether the model lists
// the monochrome value among its colour choices. Media, qualities and papers must be in the table
// first, as the loops and AtDefaults read them.
void FindCombinations(ModelFile &model, vexo_caps *caps, bool blackOnly) {
    // VEXO_COLOR must come before VEXO_MONOCHROME: the monochrome fallback below uses the colour
    // result of the same media and quality.
    caps->colorModes = {VEXO_COLOR, VEXO_MONOCHROME, VEXO_COLOR_NO_BLACK};
    std::string failure;
    bool any = false;
    for (const vexo_media &m : caps->media)
        for (const vexo_quality &q : caps->qualities) {
            // Starts empty for each media and quality, so that a colour result never carries over
            // to the next pair.
            vexo_combination colour{};
            for (int mode : caps->colorModes) {
                vexo_combination c{};
                c.media_code = m.code;
                c.quality_code = q.code;
                c.color_mode = mode;
                JobChoice choice = AtDefaults(*caps);
                choice.media = m.code;
                choice.quality = q.code;
                choice.colorMode = mode;
                // Without a black-only choice the monochrome probe is skipped, which leaves c
                // unsupported and leads to the fallback.
                if (mode != VEXO_MONOCHROME || blackOnly) Probe(model, choice, &c, &failure);
                // Monochrome without a black-only mode prints on the colour combination, from pages
                // turned grey.
                if (mode == VEXO_MONOCHROME && !c.supported && colour.supported) {
                    // The copy brings the planes and resolution of the colour job. color_mode goes
                    // back to monochrome so that FindCombination finds the row under the mode
                    // asked for, while print_color_mode tells which mode the job is really
                    // composed in.
                    c = colour;
                    c.color_mode = VEXO_MONOCHROME;
                    c.print_color_mode = VEXO_COLOR;
                }
                if (mode == VEXO_COLOR) colour = c;
                any |= c.supported != 0;
                // Unsupported combinations are stored too, so 4 media and 3 qualities give 4 * 3 *
                // 3 = 36 rows. Users of a row must look at `supported`.
                caps->combinations.push_back(c);
            }
        }
    // A file whose tables print nothing at all is damaged or no model for a printer: refused, not
    // offered as a model without a single combination.
    if (!any)
        throw KitError{VEXO_ERR_MODEL, 0,
                       "model file " + caps->dir + "/" + caps->file +
                           " prints none of its media, quality and colour mode combinations" +
                           (failure.empty() ? std::string() : ": " + failure)};
    // Each resolution of a supported combination once; unsupported rows may hold no resolution and
    // are passed over.
    for (const vexo_combination &c : caps->combinations) {
        const std::pair<int, int> r{c.x_dpi, c.y_dpi};
        if (c.supported && std::find(caps->resolutions.begin(), caps->resolutions.end(), r) == caps->resolutions.end())
            caps->resolutions.push_back(r);
    }
    std::sort(caps->resolutions.begin(), caps->resolutions.end(), [](const auto &a, const auto &b) {
        // Sorted by dots per area, coarsest first: 360 x 360 (129600) comes before 720 x 360
        // (259200). Equal products are ordered by the across value, so 360 x 720 comes before 720
        // x 360. The product is taken in 64 bits so that it cannot overflow.
        const int64_t da = int64_t{a.first} * a.second, db = int64_t{b.first} * b.second;
        return da != db ? da < db : a < b;
    });
}

// Builds the whole table for one model file, or throws KitError. `open` lends a model that is
// already open; otherwise the file is opened here and closed at the end. The steps depend on each
// other: defaults first, then names, papers, custom margins and combinations, because AtDefaults
// and the loops read what earlier steps stored.
std::unique_ptr<vexo_caps> Build(const std::string &dir, const std::string &file, ModelFile *open) {
    auto caps = std::make_unique<vexo_caps>();
    caps->dir = dir;
    caps->file = file;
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
    // A setting that request 2 does not mention falls back to the value of a default JobChoice.
    auto first = [](const std::vector<int> &v, int fallback) { return v.empty() ? fallback : v.front(); };
    caps->defaultMedia = first(ValuesOf(initial.list, kItemMedia), defaults.media);
    caps->defaultQuality = first(ValuesOf(initial.list, kItemQuality), defaults.quality);
    caps->defaultPaper = first(ValuesOf(initial.list, kItemPaper), defaults.paper);
    caps->defaultHead = first(ValuesOf(initial.list, kItemHead), defaults.head);
    // Only the value 1 means monochrome. A missing entry or another value gives colour, so colour
    // without black is never the default.
    caps->defaultColor = first(ValuesOf(initial.list, kItemColour), 0) == 1 ? VEXO_MONOCHROME : VEXO_COLOR;

    Entries choices;
    HostParm host = MakeHostParm(defaults);
    if (const int result = model.Request(&host, COMCOM_REQ_ITEMS_1002, &choices.list, &parm); result != 0)
        throw KitError{VEXO_ERR_MODEL, result,
                       "model file " + dir + "/" + file + ": request 3 (setting choices) failed with " +
                           std::to_string(result)};
    std::vector<int> media = ValuesOf(choices.list, kItemMedia), qualities = ValuesOf(choices.list, kItemQuality),
                     papers = ValuesOf(choices.list, kItemPaper), colours = ValuesOf(choices.list, kItemColour),
                     heads = ValuesOf(choices.list, kItemHead);
    // A model that lists no choices for a setting still gets one, its default; otherwise the loops
    // over media and qualities would have nothing to try.
    if (media.empty()) media.push_back(caps->defaultMedia);
    if (qualities.empty()) qualities.push_back(caps->defaultQuality);
    if (papers.empty()) papers.push_back(caps->defaultPaper);
    // The default head comes first and the others follow in the model's order. Skipping it in the
    // loop keeps it from being listed twice.
    caps->heads.push_back(caps->defaultHead);
    for (int head : heads)
        if (head != caps->defaultHead) caps->heads.push_back(head);

    const Vocabulary vocab = ReadVocabulary(dir, file);
    caps->vocabulary = vocab.fromModel;
    // Without a make and model in the description the file name serves, less its last extension:
    // abc.tbl gives abc. A dot in first place is no extension, so such a name is not cut to
    // nothing.
    std::string name = file;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    caps->modelName = vocab.makeAndModel.empty() ? name : vocab.makeAndModel;
    // An ink the description leaves unnamed gets the kit's own word, so that vexo_caps_ink_name
    // has a text for each ink in range.
    for (int ink = 0; ink < kInkCount; ++ink)
        caps->inkNames[ink] = vocab.inks[ink].empty() ? InkWord(ink) : vocab.inks[ink];
    NameMediaAndQualities(caps.get(), vocab, media, qualities);

    // The limits come from the layout that request 2 filled, not from request 3.
    if (std::find(papers.begin(), papers.end(), QX_PAPER_CUSTOM) != papers.end()) {
        caps->minWidth = initial.layout.minCustomWidth;
        caps->maxWidth = initial.layout.maxCustomWidth;
        caps->minHeight = initial.layout.minCustomHeight;
        caps->maxHeight = initial.layout.maxCustomHeight;
    }
    FindPapers(model, caps.get(), vocab, papers);
    if (caps->customPaper && (caps->minWidth <= 0 || caps->minHeight <= 0 || caps->maxWidth < caps->minWidth ||
                              caps->maxHeight < caps->minHeight))
        caps->customPaper = false;  // limits that hold no size: no custom size
    // Comes after the check of the limits, which may have switched custom paper off; sizes would
    // otherwise be composed from limits that hold none.
    FindCustomMargins(model, caps.get());
    // The common margin of a side is the largest among the custom sizes and the listed papers:
    // left margins of 300 and 500 give 500. Content kept inside it lies in the printable area of
    // each listed paper.
    for (int side = 0; side < 4; ++side) {
        int32_t common = caps->customMargins[side];
        for (const vexo_paper &p : caps->papers) {
            const int32_t m[] = {p.left_mm100, p.top_mm100, p.right_mm100, p.bottom_mm100};
            common = std::max(common, m[side]);
        }
        caps->commonMargins[side] = common;
    }

    // Comes after FindPapers so that the probes are composed with the default paper's real size.
    FindCombinations(model, caps.get(), std::find(colours.begin(), colours.end(), 1) != colours.end());

    // Banner paper: the model composes a banner job at its defaults.
    JobChoice banner = AtDefaults(*caps);
    // A trial job of 210 x 297 mm, or narrower where the model's widest custom size is: a limit of
    // 10000 gives 10000, one of 33000 gives 21000, and no limit gives 21000.
    banner.banner = true;
    banner.paper = QX_PAPER_CUSTOM;
    banner.paperWidth = caps->maxWidth > 0 ? std::min<int32_t>(caps->maxWidth, 21000) : 21000;
    banner.paperHeight = 29700;
    try {
        // The composed job itself is not needed, only whether composing throws. A refusal leaves
        // the banner flag as it was, and success counts only if custom sizes are offered, since a
        // banner uses the custom paper code.
        Compose(model, banner);
        caps->banner = caps->customPaper;
    } catch (const KitError &) {
    }
    return caps;
}

// Joins the names with commas; an empty table gives an empty text. `name` must return a
// std::string, because the separator in front of it is a plain character pointer.
template <typename T, typename F>
std::string ListOf(const std::vector<T> &rows, F name) {
    std::string text;
    for (const T &row : rows) text += (text.empty() ? "" : ", ") + name(row);
    return text;
}

// A static inside a function is made at first use, and by one thread only, so it does not depend
// on the order in which other globals are set up.
std::mutex &CacheLock() {
    static std::mutex lock;
    return lock;
}

// Tables by the real path of their model file. Never destroyed: a table a host still holds when
// the process ends stays reachable.
std::map<std::string, vexo_caps *> &Cache() {
    // To be used only with CacheLock held, as the map has no lock of its own.
    static auto *cache = new std::map<std::string, vexo_caps *>();
    return *cache;
}

}  // namespace

// Hands out the table of a model file and counts one more holder; each call needs one ReleaseCaps.
// `open` is used only when the table has to be built, not when it is already in the cache.
const vexo_caps &HoldCaps(const std::string &dir, const std::string &file, ModelFile *open) {
    std::string key = dir + "/" + file;
    // The real path makes different spellings and symbolic links of one file share a table. If it
    // cannot be resolved, the plain path stays as the key and opening the model decides what
    // happens.
    if (char *real = realpath(key.c_str(), nullptr)) {
        key = real;
        std::free(real);
    }
    // Held through Build as well, so two threads asking for the same model make one table. The
    // price is that requests for other models wait too. If Build throws, nothing has been added to
    // the cache.
    std::lock_guard<std::mutex> lock(CacheLock());
    auto &cache = Cache();
    if (const auto found = cache.find(key); found != cache.end()) {
        ++found->second->holds;
        return *found->second;
    }
    std::unique_ptr<vexo_caps> made = Build(dir, file, open);
    made->key = key;
    made->holds = 1;
    vexo_caps *caps = made.get();
    // The unique_ptr lets go only after the map has the pointer, so the table is freed if emplace
    // runs out of memory.
    cache.emplace(key, caps);
    made.release();
    return *caps;
}

// Gives back one hold. The last one deletes the table, and with it the rows and strings the
// lookups returned, so those pointers must not be used after it.
void ReleaseCaps(const vexo_caps *caps) {
    if (caps == nullptr) return;
    std::lock_guard<std::mutex> lock(CacheLock());
    auto &cache = Cache();
    const auto found = cache.find(caps->key);
    // The pointer is compared as well as the key, so another table with the same path does not
    // lower this one's count.
    if (found == cache.end() || found->second != caps) return;  // not a table the kit holds
    if (--found->second->holds > 0) return;
    // Erasing by iterator uses the map's own copy of the key, so deleting the table with its `key`
    // first does no harm.
    delete found->second;
    cache.erase(found);
}

// Like the other lookups below, returns a pointer into the table, good for as long as the caller
// holds it, or null for an unknown code.
const vexo_media *FindMedia(const vexo_caps &caps, int code) {
    for (const vexo_media &m : caps.media)
        if (m.code == code) return &m;
    return nullptr;
}
const vexo_quality *FindQuality(const vexo_caps &caps, int code) {
    for (const vexo_quality &q : caps.qualities)
        if (q.code == code) return &q;
    return nullptr;
}
const vexo_paper *FindPaper(const vexo_caps &caps, int code) {
    for (const vexo_paper &p : caps.papers)
        if (p.code == code) return &p;
    return nullptr;
}
// The row found may be an unsupported one; null only means that the table has no such media,
// quality and colour mode.
const vexo_combination *FindCombination(const vexo_caps &caps, int media, int quality, int colorMode) {
    for (const vexo_combination &c : caps.combinations)
        if (c.media_code == media && c.quality_code == quality && c.color_mode == colorMode) return &c;
    return nullptr;
}

std::string MediaList(const vexo_caps &caps) {
    return ListOf(caps.media, [](const vexo_media &m) {
        // The PWG name follows in brackets unless it is the same as the name, so an undescribed
        // media is not shown twice when both match.
        return std::string(m.name) + (std::strcmp(m.name, m.pwg_name) == 0 ? "" : std::string(" (") + m.pwg_name + ")");
    });
}
std::string QualityList(const vexo_caps &caps) {
    return ListOf(caps.qualities, [](const vexo_quality &q) { return std::string(q.name); });
}
std::string HeadList(const vexo_caps &caps) {
    return ListOf(caps.heads, [](int head) { return std::to_string(head); });
}
// Writes no needless zeros: 21000 gives 210, 21590 gives 215.9, 21005 gives 210.05 and -50 gives
// -0.5. The sign is written apart because the whole part of -50 is 0 and would lose it.
std::string Millimetres(int32_t hundredths) {
    // Widened to 64 bits because the smallest int32_t has no positive counterpart in 32 bits.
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

namespace {


// Order is left, top, right, bottom, as MarginsOf writes them. A null result pointer is skipped,
// and a null `from` gives zeros.
void FourMargins(const int32_t *from, int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
    if (left) *left = from ? from[0] : 0;
    if (top) *top = from ? from[1] : 0;
    if (right) *right = from ? from[2] : 0;
    if (bottom) *bottom = from ? from[3] : 0;
}

}  // namespace

extern "C" {

int vexo_caps_get(const char *model_dir, const char *model_file, const vexo_caps **caps, char *message,
                  size_t size) {
    // Cleared before anything can fail, so that a caller who ignores the result finds null and not
    // an old pointer.
    if (caps != nullptr) *caps = nullptr;
    if (model_file == nullptr || caps == nullptr) {
        CopyMessage("vexo_caps_get: the model file and the result pointer must not be null", message, size);
        return VEXO_ERR_ARGUMENT;
    }
    // KitError and bad_alloc are turned into codes here, since a C caller cannot catch them. On
    // success the message is emptied, so a text from an earlier call does not remain. The caller
    // owes one vexo_caps_release for the table.
    try {
        *caps = &HoldCaps(model_dir ? model_dir : vexo_default_model_dir(), model_file);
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

void vexo_caps_release(const vexo_caps *caps) {
    ReleaseCaps(caps);
}

int vexo_caps_has_vocabulary(const vexo_caps *caps) {
    return caps && caps->vocabulary ? 1 : 0;
}

const char *vexo_caps_ink_name(const vexo_caps *caps, int ink) {
    // The range is checked first because `ink` indexes the name array. Without a table the kit's
    // own word is used.
    if (ink < 0 || ink >= kInkCount) return "unknown";
    return caps ? caps->inkNames[ink].c_str() : InkWord(ink);
}

int vexo_caps_get_defaults(const vexo_caps *caps, vexo_caps_defaults *defaults) {
    // The caller must set struct_size before the call. A larger struct is accepted, a smaller one
    // refused, since the copy below would run past its end.
    if (caps == nullptr || defaults == nullptr || defaults->struct_size < sizeof(vexo_caps_defaults))
        return VEXO_ERR_ARGUMENT;
    vexo_caps_defaults d{};
    // The caller's own size is put back, because the copy overwrites that field too. Bytes of a
    // larger struct beyond this version's fields stay untouched.
    d.struct_size = defaults->struct_size;
    d.media_code = caps->defaultMedia;
    d.quality_code = caps->defaultQuality;
    d.color_mode = caps->defaultColor;
    d.head = caps->defaultHead;
    d.paper_code = caps->defaultPaper;
    // Null when the default paper has no row, as with custom paper or a paper whose margins the
    // composer refused.
    d.paper = FindPaper(*caps, caps->defaultPaper);
    std::memcpy(defaults, &d, sizeof d);
    return VEXO_OK;
}

void vexo_caps_custom_margins(const vexo_caps *caps, int32_t *left_mm100, int32_t *top_mm100, int32_t *right_mm100,
                              int32_t *bottom_mm100) {
    FourMargins(caps && caps->customPaper ? caps->customMargins : nullptr, left_mm100, top_mm100, right_mm100,
                bottom_mm100);
}

void vexo_caps_common_margins(const vexo_caps *caps, int32_t *left_mm100, int32_t *top_mm100, int32_t *right_mm100,
                              int32_t *bottom_mm100) {
    FourMargins(caps ? caps->commonMargins : nullptr, left_mm100, top_mm100, right_mm100, bottom_mm100);
}

int vexo_caps_head_count(const vexo_caps *caps) {
    return caps ? static_cast<int>(caps->heads.size()) : 0;
}

int vexo_caps_head(const vexo_caps *caps, int index) {
    // -1 stands for a null table or an index out of range.
    return caps && index >= 0 && index < vexo_caps_head_count(caps) ? caps->heads[index] : -1;
}

int vexo_caps_resolution_count(const vexo_caps *caps) {
    return caps ? static_cast<int>(caps->resolutions.size()) : 0;
}

int vexo_caps_resolution(const vexo_caps *caps, int index, int *x_dpi, int *y_dpi) {
    if (!caps || index < 0 || index >= vexo_caps_resolution_count(caps)) return VEXO_ERR_ARGUMENT;
    if (x_dpi) *x_dpi = caps->resolutions[index].first;
    if (y_dpi) *y_dpi = caps->resolutions[index].second;
    return VEXO_OK;
}

const char *vexo_caps_model_name(const vexo_caps *caps) {
    return caps ? caps->modelName.c_str() : "";
}

int vexo_caps_has_banner(const vexo_caps *caps) {
    return caps && caps->banner ? 1 : 0;
}

void vexo_caps_custom_limits(const vexo_caps *caps, int32_t *min_width, int32_t *min_height, int32_t *max_width,
                             int32_t *max_height) {
    // Build can switch custom paper off and leave the limits stored, so the flag decides and not
    // the numbers: without custom sizes all four are 0.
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

// One bit per colour mode, at the position of its value, set if at least one combination supports
// it. Monochrome that prints through the colour combination counts as well.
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
    return caps ? FindCombination(*caps, media_code, quality_code, color_mode) : nullptr;
}

// Calls `found` once for each model, in name order. A value other than 0 from it stops the search
// and becomes the result; a directory without models gives VEXO_OK and no call.
int vexo_models_list(const char *model_dir, vexo_model_fn found, void *user) {
    if (found == nullptr) return VEXO_ERR_ARGUMENT;
    try {
        const std::string dir = model_dir ? model_dir : vexo_default_model_dir();
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) return VEXO_ERR_MODEL;
        std::vector<std::string> names;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            // The length check asks for at least one character before the ending, so a file called
            // just .tbl is passed over. Upper case endings do not match.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tbl") == 0) names.push_back(name);
        }
        closedir(d);
        // readdir gives no fixed order, so sorting makes the list the same from run to run.
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            // A model answers the default settings request; name lists and other table files do not.
            try {
                // Opened inside its own try, so that one unreadable file is skipped and does not
                // end the search. The model is closed again before the callback runs.
                ModelFile model(dir, name);
                QxParm parm = model.Parm();
                Entries initial;
                if (RequestDefaults(model, &parm, &initial) != 0) continue;
            } catch (const KitError &) {
                continue;
            }
            // The name belongs to the local list and is gone when this function returns, so a
            // callback that needs it longer must copy it.
            if (const int stop = found(user, name.c_str()); stop != 0) return stop;
        }
        return VEXO_OK;
    } catch (const std::bad_alloc &) {
        return VEXO_ERR_MEMORY;
    }
}

}  // extern "C"
