// Job choices from the PPD and the job's options (see job_options.h).
#include "cups/job_options.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>

#include "cups/ppd_names.h"

namespace vexo::cupsfilter {
namespace {

// IPP print-quality values by the standard cupsPrintQuality choices.
struct IppQuality {
    const char *choice;
    int ipp;
};
constexpr IppQuality kCupsPrintQualities[] = {{"Draft", VEXO_IPP_DRAFT}, {"Normal", VEXO_IPP_NORMAL}, {"High", VEXO_IPP_HIGH}};

// Answers "ipp:" and a number, or an empty string when neither option gives a usable quality. A
// print-quality outside the draft to high range is passed over, so cupsPrintQuality still gets its
// turn.
std::string IppQualityOption(int count, cups_option_t *options) {
    if (const char *ipp = cupsGetOption("print-quality", count, options)) {
        const int value = std::atoi(ipp);
        if (value >= VEXO_IPP_DRAFT && value <= VEXO_IPP_HIGH) return "ipp:" + std::to_string(value);
    }
    if (const char *choice = cupsGetOption("cupsPrintQuality", count, options)) {
        for (const IppQuality &q : kCupsPrintQualities)
            if (!strcasecmp(choice, q.choice)) return "ipp:" + std::to_string(q.ipp);
    }
    return {};
}

// Turns a ColorModel choice into the kit's setting text, e.g. "Gray" into "monochrome". A null or
// unknown choice gives an empty string.
std::string ColorSetting(const char *choice) {
    if (!choice) return {};
    for (const ColorModelChoice &c : kColorModels)
        if (!strcasecmp(choice, c.choice)) return c.setting;
    return {};
}

bool IsTrue(const char *value) {
    return value && (!strcasecmp(value, "true") || !strcasecmp(value, "yes") || !strcasecmp(value, "on"));
}

std::string Text(const char *value) { return value ? value : ""; }

// Owns the open PPD, so that it is closed on each way out of ReadJobChoices.
struct PpdFile {
    ppd_file_t *ppd = nullptr;
    ~PpdFile() {
        if (ppd) ppdClose(ppd);
    }
    // Null where the option has no marked choice. Means something only after the defaults and the
    // job's options have been marked.
    const char *Marked(const char *option) const {
        const ppd_choice_t *choice = ppdFindMarkedChoice(ppd, option);
        return choice ? choice->choice : nullptr;
    }
    // An empty value counts as absent, which lets an empty model folder fall through to the kit's
    // default.
    const char *Attribute(const char *name) const {
        const ppd_attr_t *attr = ppdFindAttr(ppd, name, nullptr);
        return attr && attr->value && *attr->value ? attr->value : nullptr;
    }
};

// Owns an option array allocated by libcups. The count must follow every cupsAddOption or
// cupsParseOptions call, as the destructor frees by it.
struct Options {
    int count = 0;
    cups_option_t *options = nullptr;
    ~Options() { cupsFreeOptions(count, options); }
    const char *Get(const char *name) const { return cupsGetOption(name, count, options); }
};

}  // namespace

bool ReadJobChoices(const char *ppdPath, const char *optionsText, JobChoices *choices, std::string *error) {
    Options options;
    options.count = cupsParseOptions(optionsText ? optionsText : "", 0, &options.options);
    *choices = JobChoices();

    PpdFile ppd;
    if (ppdPath && *ppdPath) {
        ppd.ppd = ppdOpenFile(ppdPath);
        if (!ppd.ppd) {
            int line = 0;
            const ppd_status_t status = ppdLastError(&line);
            *error = std::string("cannot read the PPD ") + ppdPath + ": " + ppdErrorString(status) + " (line " +
                     std::to_string(line) + ")";
            return false;
        }
        // Defaults go first: the job's options then replace just the choices they name, and the
        // others keep the PPD's default.
        ppdMarkDefaults(ppd.ppd);
        // print-quality is mapped onto the model's qualities here; libcups's own mapping of it
        // onto the PPD's presets leaks the options it makes, so it does not see it.
        Options marking;
        for (int i = 0; i < options.count; ++i)
            if (std::strcmp(options.options[i].name, "print-quality") != 0)
                marking.count = cupsAddOption(options.options[i].name, options.options[i].value, marking.count,
                                              &marking.options);
        cupsMarkOptions(ppd.ppd, marking.count, marking.options);
        choices->modelFile = Text(ppd.Attribute(kModelFileKey));
        choices->modelDir = Text(ppd.Attribute(kModelDirKey));
        choices->media = Text(ppd.Marked("MediaType"));
        choices->quality = Text(ppd.Marked(kQualityOption));
        choices->color = ColorSetting(ppd.Marked("ColorModel"));
        choices->banner = IsTrue(ppd.Marked(kBannerOption));
    } else {
        choices->modelFile = Text(options.Get(kModelFileKey));
        choices->modelDir = Text(options.Get(kModelDirKey));
        choices->media = Text(options.Get("MediaType"));
        choices->quality = Text(options.Get(kQualityOption));
        choices->color = ColorSetting(options.Get("ColorModel"));
        choices->banner = IsTrue(options.Get(kBannerOption));
    }
    // Asks the job's own options, not the marked choice: a PPD with a default vexoQuality has one
    // marked even when the job names none, and that would hide the IPP quality. So a job with just
    // cupsPrintQuality=High replaces the PPD's default quality here.
    if (!options.Get(kQualityOption)) {
        const std::string ipp = IppQualityOption(options.count, options.options);
        if (!ipp.empty()) choices->quality = ipp;
    }
    // Runs after both branches, so the environment overrides a folder from the PPD or from the
    // options. An empty variable counts as unset.
    const char *environment = std::getenv("VEXO_MODEL_DIR");
    if (environment && *environment) choices->modelDir = environment;
    if (choices->modelDir.empty()) choices->modelDir = vexo_default_model_dir();
    return true;
}

}  // namespace vexo::cupsfilter
