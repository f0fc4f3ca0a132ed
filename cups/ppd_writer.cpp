// PPD text from a model's capabilities (see ppd_writer.h).
#include "cups/ppd_writer.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <vector>

#include "cups/format_text.h"
#include "cups/ppd_names.h"

namespace vexo::cupsfilter {
namespace {

// An inch is 72 points or 2540 hundredths of a millimetre, so 2540 becomes 72 points.
constexpr double kPointsPer_mm100 = 72.0 / 2540.0;
constexpr size_t kShortNickNameRoom = 31;  // the longest ShortNickName a PPD may carry

// Points with two decimals, as PPD lengths are written.
std::string Points(int32_t mm100) {
    // The text has two decimals at this point, so stripping zeros stops at the decimal point at
    // the latest and never eats into the whole number: 12700 gives "360.00", then "360.", then
    // "360"; 15000 gives "425.20", then "425.2".
    std::string text = Printf("%.2f", mm100 * kPointsPer_mm100);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// A quoted PPD value cannot hold a double quote; a translation string not a colon or slash.
std::string Quotable(std::string text) {
    // Replacement is byte for byte, so the length stays the same and a two-byte UTF-8 character
    // becomes two apostrophes. The result is plain printable ASCII, which may therefore be cut at
    // any byte.
    for (char &c : text)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '\'';
    return text;
}
// A colon would end the option or choice name early and a slash would start a second translation.
// Double quotes pass through, so text meant for a quoted value has to go through Quotable first,
// as the model name does in Header.
std::string Translation(std::string text) {
    for (char &c : text)
        if (c == ':' || c == '/' || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) > 0x7e)
            c = ' ';
    return text;
}

// Turns a kit name into menu text: "photo-glossy" becomes "Photo glossy". Only the first character
// is raised; later words keep their case.
std::string Capitalised(std::string text) {
    for (char &c : text)
        if (c == '-' || c == '_') c = ' ';
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// A paper that can be offered, with its PPD keyword and its cleaned menu text. The paper pointer
// comes from the capability table and is not owned here, so the table must outlive the list.
struct Size {
    std::string keyword, text;
    const vexo_paper *paper;
};

std::vector<Size> Sizes(const vexo_caps *caps) {
    std::vector<Size> sizes;
    std::set<std::string> seen;
    for (int i = 0; i < vexo_caps_paper_count(caps); ++i) {
        const vexo_paper *p = vexo_caps_paper(caps, i);
        if (!p || p->width_mm100 <= 0 || p->height_mm100 <= 0) continue;
        // A paper with a PWG name that CUPS knows takes CUPS's PPD name, so "iso_a4_210x297mm" is
        // offered as "A4". Otherwise the kit's name serves if it is a valid keyword, else the
        // paper's code.
        const pwg_media_t *pwg = p->pwg_name ? pwgMediaForPWG(p->pwg_name) : nullptr;
        std::string keyword = pwg && pwg->ppd ? pwg->ppd : ChoiceKeyword(p->name, p->code);
        // Two papers can end up with the same keyword, but a keyword may name only one choice of
        // an option. The first paper in the kit's order keeps it and later ones are dropped.
        if (!seen.insert(keyword).second) continue;
        std::string text = pwg && pwg->ppd ? pwg->ppd : Capitalised(p->name ? p->name : keyword);
        sizes.push_back({keyword, Translation(text), p});
    }
    return sizes;
}

// An entry that is listed but marked unsupported counts as missing, so callers need to test only
// for null.
const vexo_combination *Find(const vexo_caps *caps, int media, int quality, int mode) {
    const vexo_combination *c = vexo_caps_find(caps, media, quality, mode);
    return c && c->supported ? c : nullptr;
}

struct Choice {
    std::string keyword, text;
    int code;
};

// Collects the printable choices and the defaults first, then appends the PPD line by line to
// out_. Make adds to the member lists and to out_ without clearing them, so a Writer serves for
// one call. It keeps a reference to the source, which must stay alive until Make returns.
class Writer {
  public:
    Writer(const PpdSource &source) : s_(source), caps_(source.caps) {
        // The size is filled in before the kit sees the struct. If the call fails, the struct is
        // zeroed again, which leaves the paper null and makes PageSizes fall back to the first
        // size.
        defaults_.struct_size = sizeof defaults_;
        if (vexo_caps_get_defaults(caps_, &defaults_) != VEXO_OK) defaults_ = vexo_caps_defaults{};
    }
    std::string Make(std::string *error);

  private:
    void Line(const std::string &text) { out_ += text + "\n"; }
    void Header();
    void PageSizes(const std::vector<Size> &sizes);
    void PickOne(const char *option, const char *text, int order, const std::string &defaultChoice,
                 const std::vector<std::pair<Choice, std::string>> &choices);
    void Constraints();
    bool Supported(int media, int quality, int mode) const {
        return Find(caps_, media, quality, mode) != nullptr;
    }
    // Tests only the colour modes kept in colors_, so it answers false for everything until Make
    // has filled that list.
    bool Any(int media, int quality) const {
        for (const ColorModelChoice &c : colors_)
            if (Supported(media, quality, c.mode)) return true;
        return false;
    }
    bool Defaults(std::string *error);

    const PpdSource &s_;
    const vexo_caps *caps_;
    std::string out_;
    std::vector<Choice> media_, qualities_;
    std::vector<ColorModelChoice> colors_;
    // These point into media_, qualities_ and colors_. Adding to those vectors after Defaults has
    // run could move their elements and leave the pointers dangling.
    const Choice *defaultMedia_ = nullptr, *defaultQuality_ = nullptr;
    const ColorModelChoice *defaultColor_ = nullptr;
    vexo_caps_defaults defaults_{};
};

void Writer::Header() {
    const std::string name = Quotable(vexo_caps_model_name(caps_));
    std::string stem = PpdFileName(s_.modelFile);
    // PpdFileName always ends in ".ppd", so dropping four characters leaves the stem. The loop
    // below keeps its first eight letters and digits in upper case: "models/ab-12.dat" gives
    // "ab-12" and then "AB12".
    stem = stem.substr(0, stem.size() - 4);
    std::string pcName;
    for (char c : stem)
        if (std::isalnum(static_cast<unsigned char>(c)) && pcName.size() < 8)
            pcName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // This has to stay the first line written, since readers recognise a PPD by it.
    Line("*PPD-Adobe: \"4.3\"");
    Line("*% Written by vexo-ppd from the model's capabilities; regenerate it rather than edit it.");
    Line("*FormatVersion: \"4.3\"");
    Line(std::string("*FileVersion: \"") + vexo_host_version() + "\"");
    Line("*LanguageVersion: English");
    Line("*LanguageEncoding: ISOLatin1");
    Line("*PCFileName: \"" + (pcName.empty() ? std::string("VEXO") : pcName) + ".PPD\"");
    // The maker is the make-and-model text's first word, as CUPS lists makes.
    const std::string maker = name.substr(0, name.find(' '));
    // A name without a space is the maker as a whole; an empty name or one that starts with a
    // space gives an empty maker, hence the fallback.
    Line("*Manufacturer: \"" + (maker.empty() ? std::string("Vexo") : maker) + "\"");
    Line("*Product: \"(" + Translation(name) + ")\"");
    Line("*ModelName: \"" + name + "\"");
    Line("*ShortNickName: \"" + name.substr(0, kShortNickNameRoom) + "\"");
    Line("*NickName: \"" + name + ", vexo " + vexo_host_version() + "\"");
    Line("*PSVersion: \"(3010.000) 0\"");
    Line("*LanguageLevel: \"3\"");
    // Clears the monochrome bit from the mode mask; any bit left over means that the model prints
    // colour.
    const bool color = (vexo_caps_color_modes(caps_) & ~(1u << VEXO_MONOCHROME)) != 0;
    Line(std::string("*ColorDevice: ") + (color ? "True" : "False"));
    Line(std::string("*DefaultColorSpace: ") + (color ? "RGB" : "Gray"));
    Line("*FileSystem: False");
    Line("*Throughput: \"1\"");
    Line("*LandscapeOrientation: Plus90");
    Line("*TTRasterizer: Type42");
    Line("*cupsVersion: 2.4");
    Line("*cupsModelNumber: 0");
    Line("*cupsManualCopies: True");
    // The fields are the source type, the destination type, the cost and the filter program. The
    // program name must match the installed filter, or CUPS cannot run it.
    Line("*cupsFilter2: \"application/vnd.cups-raster application/vnd.vexo-printer 100 rastertovexo\"");
    // ReadJobChoices finds the model through these two attributes. Both sides take the keywords
    // from ppd_names.h, so a rename there needs the PPDs to be generated again.
    Line(std::string("*") + kModelDirKey + ": \"" + Quotable(s_.modelDir) + "\"");
    Line(std::string("*") + kModelFileKey + ": \"" + Quotable(s_.modelFile) + "\"");
}

void Writer::PageSizes(const std::vector<Size> &sizes) {
    // Needs at least one size, which Make checks before it calls this. The first size stays the
    // default if the kit's default paper is unknown or was left out of the list.
    const Size *def = &sizes.front();
    for (const Size &s : sizes)
        if (defaults_.paper && s.paper->code == defaults_.paper->code) def = &s;
    for (const char *option : {"PageSize", "PageRegion"}) {
        // The fifth letter tells the two apart: 'S' in PageSize, 'R' in PageRegion. Both options
        // must offer the same sizes, so one loop writes them.
        const bool region = option[4] == 'R';
        Line(Printf("*OpenUI *%s/%s: PickOne", option, region ? "Media Region" : "Media Size"));
        Line(Printf("*OrderDependency: 10 AnySetup *%s", option));
        Line(Printf("*Default%s: %s", option, def->keyword.c_str()));
        for (const Size &s : sizes)
            Line(Printf("*%s %s/%s: \"<</PageSize[%s %s]/ImagingBBox null>>setpagedevice\"", option,
                        s.keyword.c_str(), s.text.c_str(), Points(s.paper->width_mm100).c_str(),
                        Points(s.paper->height_mm100).c_str()));
        Line(Printf("*CloseUI: *%s", option));
    }
    Line("*DefaultImageableArea: " + def->keyword);
    // A PPD gives the printable area as left, bottom, right and top edges measured from the lower
    // left corner, so the right and top margins are subtracted from the paper's size. Width 10000
    // with a right margin of 340 gives the edge 9660, or 273.83 points. Subtracting before the
    // conversion means rounding only once.
    for (const Size &s : sizes) {
        const vexo_paper &p = *s.paper;
        Line(Printf("*ImageableArea %s/%s: \"%s %s %s %s\"", s.keyword.c_str(), s.text.c_str(),
                    Points(p.left_mm100).c_str(), Points(p.bottom_mm100).c_str(),
                    Points(p.width_mm100 - p.right_mm100).c_str(),
                    Points(p.height_mm100 - p.top_mm100).c_str()));
    }
    Line("*DefaultPaperDimension: " + def->keyword);
    for (const Size &s : sizes)
        Line(Printf("*PaperDimension %s/%s: \"%s %s\"", s.keyword.c_str(), s.text.c_str(),
                    Points(s.paper->width_mm100).c_str(), Points(s.paper->height_mm100).c_str()));

    // HWMargins are the margins of a custom size; a model without custom sizes gets those that hold
    // for every paper it prints.
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    // The limits start at zero, and a model counts as taking custom sizes only if both maximums
    // come back positive.
    vexo_caps_custom_limits(caps_, &minWidth, &minHeight, &maxWidth, &maxHeight);
    const bool custom = maxWidth > 0 && maxHeight > 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (custom)
        vexo_caps_custom_margins(caps_, &left, &top, &right, &bottom);
    else
        vexo_caps_common_margins(caps_, &left, &top, &right, &bottom);
    // HWMargins wants left, bottom, right, top, while the kit's calls fill left, top, right,
    // bottom; hence the different order here.
    Line("*HWMargins: " + Points(left) + " " + Points(bottom) + " " + Points(right) + " " + Points(top));
    if (custom) {
        Line("*MaxMediaWidth: \"" + Points(maxWidth) + "\"");
        Line("*MaxMediaHeight: \"" + Points(maxHeight) + "\"");
        // The five parameters arrive on the PostScript stack in the order numbered below. Three
        // pops drop the orientation and the two offsets, leaving width and height. After "<<",
        // "/PageSize" and "[" are pushed there are five objects, and "5 -2 roll" brings width and
        // height to the top, inside the bracket. Renumbering the parameters would break this.
        Line("*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"");
        Line("*ParamCustomPageSize Width: 1 points " + Points(minWidth) + " " + Points(maxWidth));
        Line("*ParamCustomPageSize Height: 2 points " + Points(minHeight) + " " + Points(maxHeight));
        // The offsets and the orientation are limited to 0, as the code above discards them.
        Line("*ParamCustomPageSize WidthOffset: 3 points 0 0");
        Line("*ParamCustomPageSize HeightOffset: 4 points 0 0");
        Line("*ParamCustomPageSize Orientation: 5 int 0 0");
    }
}

// Writes one option block. The default has to be the keyword of one of the choices; the callers
// take it from an entry of the same list.
void Writer::PickOne(const char *option, const char *text, int order, const std::string &defaultChoice,
                     const std::vector<std::pair<Choice, std::string>> &choices) {
    Line(Printf("*OpenUI *%s/%s: PickOne", option, text));
    Line(Printf("*OrderDependency: %d AnySetup *%s", order, option));
    Line(Printf("*Default%s: %s", option, defaultChoice.c_str()));
    for (const auto &[choice, code] : choices)
        Line(Printf("*%s %s/%s: \"%s\"", option, choice.keyword.c_str(), choice.text.c_str(), code.c_str()));
    Line(Printf("*CloseUI: *%s", option));
}

// The defaults are what the kit plans for a job that asks nothing, as every front end prints it.
bool Writer::Defaults(std::string *error) {
    // Planning with no settings gives the default codes, which are then looked up among the
    // choices kept. Runs after the three lists are complete and before any output, so a model
    // whose defaults cannot be offered yields an error rather than a PPD that names a missing
    // choice.
    vexo_plan plan{};
    plan.struct_size = sizeof plan;
    char message[512] = "";
    if (vexo_plan_job(caps_, nullptr, &plan, message, sizeof message) != VEXO_OK) {
        *error = std::string("the model's defaults do not print: ") + message;
        return false;
    }
    for (const Choice &m : media_)
        if (m.code == plan.media_code) defaultMedia_ = &m;
    for (const Choice &q : qualities_)
        if (q.code == plan.quality_code) defaultQuality_ = &q;
    for (const ColorModelChoice &c : colors_)
        if (c.mode == plan.color_mode) defaultColor_ = &c;
    if (!defaultMedia_ || !defaultQuality_ || !defaultColor_) {
        *error = "the model's planned defaults are not among the PPD's choices";
        return false;
    }
    return true;
}

void Writer::Constraints() {
    for (const Choice &m : media_) {
        for (const Choice &q : qualities_) {
            // A pair that prints in no colour mode is written as a two-option constraint, once
            // from either side, and the jump to the next quality avoids repeating it for every
            // mode. A pair that prints only in Gray, on a model with RGB and Gray, instead gets a
            // single line below, for RGB.
            if (!Any(m.code, q.code)) {
                Line(Printf("*UIConstraints: *MediaType %s *%s %s", m.keyword.c_str(), kQualityOption,
                            q.keyword.c_str()));
                Line(Printf("*UIConstraints: *%s %s *MediaType %s", kQualityOption, q.keyword.c_str(),
                            m.keyword.c_str()));
                continue;
            }
            // Here three options clash together, which *UIConstraints cannot express as it relates
            // two options; the CUPS keyword takes more.
            for (const ColorModelChoice &c : colors_)
                if (!Supported(m.code, q.code, c.mode))
                    Line(Printf("*cupsUIConstraints: \"*MediaType %s *%s %s *ColorModel %s\"",
                                m.keyword.c_str(), kQualityOption, q.keyword.c_str(), c.choice));
        }
    }
}

std::string Writer::Make(std::string *error) {
    const std::vector<Size> sizes = Sizes(caps_);
    if (sizes.empty()) {
        *error = "the model lists no paper size";
        return {};
    }
    // Bit n of the mask stands for colour mode n. The modes must be collected before the two
    // lambdas below are used, since these ask Any, which walks colors_.
    const unsigned modes = vexo_caps_color_modes(caps_);
    for (const ColorModelChoice &c : kColorModels)
        if (modes & (1u << c.mode)) colors_.push_back(c);
    // Media and qualities in the kit's order, which is by rank: from the most ordinary paper and the
    // fastest quality; those that print in no combination are left out.
    auto printsMedia = [&](int code) {
        for (int i = 0; i < vexo_caps_quality_count(caps_); ++i)
            if (Any(code, vexo_caps_quality(caps_, i)->code)) return true;
        return false;
    };
    auto printsQuality = [&](int code) {
        for (int i = 0; i < vexo_caps_media_count(caps_); ++i)
            if (Any(vexo_caps_media(caps_, i)->code, code)) return true;
        return false;
    };
    for (int i = 0; i < vexo_caps_media_count(caps_); ++i) {
        const vexo_media *m = vexo_caps_media(caps_, i);
        if (printsMedia(m->code))
            media_.push_back({ChoiceKeyword(m->name, m->code), Translation(Capitalised(m->name)), m->code});
    }
    for (int i = 0; i < vexo_caps_quality_count(caps_); ++i) {
        const vexo_quality *q = vexo_caps_quality(caps_, i);
        if (printsQuality(q->code))
            qualities_.push_back({ChoiceKeyword(q->name, q->code), Translation(Capitalised(q->name)), q->code});
    }
    if (media_.empty() || qualities_.empty() || colors_.empty()) {
        *error = "the model prints no media, quality and colour mode together";
        return {};
    }
    // The last step that can fail. Nothing has been written so far, so a failure returns an empty
    // string and never part of a PPD.
    if (!Defaults(error)) return {};

    Header();
    // The default resolution is known only once the qualities have been worked through, but its
    // line belongs up here, so a marker holds the place until then.
    Line(std::string("*DefaultResolution: ") + "@RESOLUTION@");
    PageSizes(sizes);

    std::vector<std::pair<Choice, std::string>> choices;
    // The keyword can stand unescaped in a PostScript string because ChoiceKeyword lets through
    // only letters, digits, '-', '_' and '.'. The kit's numeric code travels beside it as
    // cupsMediaType.
    for (const Choice &m : media_)
        choices.push_back(
            {m, Printf("<</MediaType(%s)/cupsMediaType %d>>setpagedevice", m.keyword.c_str(), m.code)});
    PickOne("MediaType", "Media Type", 10, defaultMedia_->keyword, choices);

    // A quality asks for the finest resolution it prints at on any media and colour mode, across
    // and down apart: where a combination prints coarser, the kit merges the raster's rows or
    // columns without losing a mark, while a coarser raster would have to repeat pixels and lose
    // the finer combination's detail.
    choices.clear();
    std::string defaultResolution;
    for (const Choice &q : qualities_) {
        // The maximums are taken separately, so the result need not be the resolution of any one
        // combination: 300x600 and 600x300 together ask for 600x600. Each quality kept has at
        // least one supported combination, so the search finds something.
        int x = 0, y = 0;
        for (const Choice &m : media_)
            for (const ColorModelChoice &c : colors_)
                if (const vexo_combination *k = Find(caps_, m.code, q.code, c.mode)) {
                    x = std::max(x, k->x_dpi);
                    y = std::max(y, k->y_dpi);
                }
        // Compares addresses, so the loop must go through qualities_ by reference; a copy would
        // never match and the default resolution would stay empty. Equal values are written once,
        // as "600dpi", others as "600x1200dpi".
        if (&q == defaultQuality_) defaultResolution = x == y ? Printf("%ddpi", x) : Printf("%dx%ddpi", x, y);
        choices.push_back({q, Printf("<</HWResolution[%d %d]>>setpagedevice", x, y)});
    }
    PickOne(kQualityOption, "Print Quality", 20, defaultQuality_->keyword, choices);
    // The 12 is the length of the marker and has to change with it.
    out_.replace(out_.find("@RESOLUTION@"), 12, defaultResolution);

    choices.clear();
    // Colours reuse Choice so that PickOne can write them; it does not read the code. Colour order
    // 0 asks CUPS for chunked pixels, with the colours of a pixel side by side.
    for (const ColorModelChoice &c : colors_)
        choices.push_back({{c.choice, c.text, c.mode},
                           Printf("<</cupsColorSpace %d/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice",
                                  static_cast<int>(c.colorSpace))});
    PickOne("ColorModel", "Color Mode", 10, defaultColor_->choice, choices);

    // The choices carry no PostScript because the banner setting does not travel in the raster:
    // ReadJobChoices takes True or False from the job or from the marked default. Without the
    // option in the PPD and the job, it passes no banner setting on.
    if (vexo_caps_has_banner(caps_)) {
        Line(Printf("*OpenUI *%s/Banner Paper: Boolean", kBannerOption));
        Line(Printf("*OrderDependency: 10 AnySetup *%s", kBannerOption));
        Line(Printf("*Default%s: False", kBannerOption));
        Line(Printf("*%s True/On: \"\"", kBannerOption));
        Line(Printf("*%s False/Off: \"\"", kBannerOption));
        Line(Printf("*CloseUI: *%s", kBannerOption));
    }
    Constraints();
    Line("*% End of the PPD");
    return out_;
}

}  // namespace

// An empty result means failure, with the reason in *error, which must therefore not be null.
std::string MakePpd(const PpdSource &source, std::string *error) {
    if (!source.caps) {
        *error = "no capability table";
        return {};
    }
    Writer writer(source);
    return writer.Make(error);
}

std::string PpdFileName(const std::string &modelFile) {
    // Without a slash, find_last_of returns npos, and adding 1 wraps to 0, which keeps the whole
    // name. The folder is cut first so that a dot in it is not taken for the extension.
    std::string name = modelFile.substr(modelFile.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes, and a leading dot is not one: "models/abc.v2.dat" gives
    // "abc.v2.ppd" and ".abc" gives ".abc.ppd".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name + ".ppd";
}

}  // namespace vexo::cupsfilter
