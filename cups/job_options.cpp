// Job settings from the PPD and the job's options (see job_options.h).
#include "cups/job_options.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>

#include "cups/ppd_names.h"

namespace vexo::cupsfilter {
namespace {

// One thing a job decides, in the PPD's words and in IPP's; the kit takes both. A quality may be
// asked in IPP by several attributes at once, which the kit plans together (a clash is refused).
struct Aspect {
    const char *ppdOption, *kitKey;
    const char *ippOptions[3];  // IPP attributes (and CUPS's standard cupsPrintQuality), null-ended
};
constexpr Aspect kAspects[] = {
    {"MediaType", "media", {"media-type", nullptr}},
    {kQualityOption, "quality", {"print-quality", "printer-resolution", nullptr}},
    {"ColorModel", "color", {"print-color-mode", nullptr}},
    {kBannerOption, "banner", {nullptr}},
};
// cupsPrintQuality (Draft, Normal, High) is print-quality in CUPS's words.
constexpr const char *kCupsPrintQuality = "cupsPrintQuality";

std::string Text(const char *value) {
    return value ? value : "";
}

struct PpdFile {
    ppd_file_t *ppd = nullptr;
    ~PpdFile() {
        if (ppd) ppdClose(ppd);
    }
    const char *Default(const char *option) const {
        const ppd_choice_t *choice = ppd ? ppdFindMarkedChoice(ppd, option) : nullptr;
        return choice ? choice->choice : nullptr;
    }
    const char *Attribute(const char *name) const {
        const ppd_attr_t *attr = ppd ? ppdFindAttr(ppd, name, nullptr) : nullptr;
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

// A PPD choice under the kit's key: the ColorModel choices are named as CUPS names them.
bool AddChoice(const Aspect &aspect, const char *choice, JobChoices *choices, std::string *error) {
    std::string value = choice;
    if (std::strcmp(aspect.ppdOption, "ColorModel") == 0) {
        value.clear();
        for (const ColorModelChoice &c : kColorModels)
            if (!strcasecmp(choice, c.choice)) value = c.setting;
        if (value.empty()) {
            *error = std::string("ColorModel ") + choice + " is none of the PPD's RGB, Gray and CMY";
            return false;
        }
    }
    choices->settings.emplace_back(aspect.kitKey, value);
    return true;
}

// The aspect's IPP attributes given with the job; answers whether there was one.
bool AddIpp(const Aspect &aspect, const Options &options, JobChoices *choices) {
    bool any = false;
    for (const char *const *name = aspect.ippOptions; *name; ++name)
        if (const char *value = options.Get(*name)) {
            choices->settings.emplace_back(*name, value);
            any = true;
        }
    if (std::strcmp(aspect.kitKey, "quality") == 0 && !options.Get("print-quality"))
        if (const char *value = options.Get(kCupsPrintQuality)) {
            choices->settings.emplace_back("print-quality", value);
            any = true;
        }
    return any;
}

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
            *error = std::string("cannot read the PPD ") + ppdPath + ": " + ppdErrorString(status) +
                     " (line " + std::to_string(line) + ")";
            return false;
        }
        ppdMarkDefaults(ppd.ppd);
        choices->modelFile = Text(ppd.Attribute(kModelFileKey));
        choices->modelDir = Text(ppd.Attribute(kModelDirKey));
    } else {
        choices->modelFile = Text(options.Get(kModelFileKey));
        choices->modelDir = Text(options.Get(kModelDirKey));
    }
    for (const Aspect &aspect : kAspects) {
        if (const char *given = options.Get(aspect.ppdOption)) {
            if (!AddChoice(aspect, given, choices, error)) return false;
        } else if (!AddIpp(aspect, options, choices)) {
            if (const char *choice = ppd.Default(aspect.ppdOption))
                if (!AddChoice(aspect, choice, choices, error)) return false;
        }
    }
    const char *environment = std::getenv("VEXO_MODEL_DIR");
    if (environment && *environment) choices->modelDir = environment;
    if (choices->modelDir.empty()) choices->modelDir = vexo_default_model_dir();
    return true;
}

}  // namespace vexo::cupsfilter
