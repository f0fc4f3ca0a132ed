// vexo-print's options and the kit settings they become.
#include "job.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "tools/common/tool.h"
#include "vexo/vexohost.h"

namespace vexo::tools {

// CLI11 fills plain fields of settings directly and the kit's options into local texts, which are
// then checked across options and given to the kit one by one. The status is written only when the
// answer is false, so the caller sets it beforehand. After a failure, settings may be partly
// filled.
bool ParseJobOptions(int argc, const char *const *argv, JobSettings *settings, std::string *message,
                     int *status) {
    CLI::App app{"Prints PNG, PNM and PAM images and PWG and CUPS rasters on a model through the host kit."};
    app.get_formatter()->column_width(30);
    app.set_version_flag("--version", VersionText());
    // Empty means not given: the loop at the end skips empty texts, so an option passed as an
    // empty string counts as left out.
    std::string media, quality, paper, customSize, head, resolution;
    bool mono = false, noBlack = false, banner = false;
    app.add_option("--model-dir", settings->modelDir,
                   std::string("folder of the model data file (default ") + vexo_default_model_dir() + ")");
    app.add_option("--model", settings->modelFile, "model data file name")->required();
    app.add_option("--media", media,
                   "media: a media name of the model, a PWG media-type keyword, or a media code");
    app.add_option("--quality", quality,
                   "print quality: a quality name of the model, ipp:3 to ipp:5, or a code");
    app.add_option("--paper", paper, "paper size: a4, letter, a PWG size name, or a paper size code");
    app.add_option("--custom-size", customSize, "user-defined paper size WIDTHxHEIGHT in millimetres");
    app.add_option("--head", head, "print head code (--capabilities lists those the model accepts)");
    app.add_flag("--mono", mono, "print in black only");
    app.add_flag("--no-black", noBlack, "print with the three colours, without black");
    app.add_flag("--banner", banner, "banner paper: the pages follow each other on a roll");
    app.add_option("--resolution", resolution,
                   "dots per inch to assume when the model's set-up commands give none");
    app.add_flag("-q,--quiet", settings->quiet, "no progress report");
    app.add_option(
        "--write-planes", settings->planesPrefix,
        "also write each page's halftoned planes as PREFIX-pPAGE-PLANE.pgm (levels as grey values)");
    // The help shows the value the field holds at this moment, "-", so the default is kept in
    // JobSettings alone.
    app.add_option("-o,--output", settings->output, "printer stream to write; - for standard output")
        ->capture_default_str();
    app.add_flag("--capabilities", settings->capabilities,
                 "print the model's papers, media, qualities and how each combination prints");
    app.add_flag("--plan", settings->plan,
                 "print the combination, resolution, planes and paper the settings print as, and stop");
    app.add_flag("--json", settings->json, "with --capabilities or --plan: as JSON");
    app.add_option("images", settings->images,
                   "images to print, one page each, and rasters, all their pages; - for standard input");
    // CLI11 derives its help and version exceptions from ParseError, so they must be caught first;
    // otherwise --help would end as bad input.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        *message = app.help();
        *status = kExitOk;
        return false;
    } catch (const CLI::CallForVersion &e) {
        *message = e.what();
        *status = kExitOk;
        return false;
    } catch (const CLI::ParseError &e) {
        *message = std::string("vexo-print: ") + e.what() + " (run with --help for the usage)\n";
        *status = kExitBadInput;
        return false;
    }
    auto bad = [&](const std::string &what) {
        *message = "vexo-print: " + what + "\n";
        *status = kExitBadInput;
        return false;
    };
    // The images can't be marked required as the model is, because --capabilities and --plan run
    // without them.
    if (settings->images.empty() && !settings->capabilities && !settings->plan)
        return bad("images is required");
    // The first read uses standard input up, so "- a.png -" is refused here, before any output is
    // opened.
    if (std::count(settings->images.begin(), settings->images.end(), "-") > 1)
        return bad("standard input (-) can be read only once");
    if (!customSize.empty()) {
        // The kit reads sizes as PWG names; the option keeps the plain WxH form.
        const bool plain = customSize.find_first_not_of("0123456789.xX") == std::string::npos;
        // 100x150 becomes custom_100x150mm and replaces whatever --paper gave. Text with any other
        // character, such as 10cmx15cm, becomes custom_?mm, so stray letters never become part of
        // a size name.
        paper = "custom_" + (plain ? customSize : std::string("?")) + "mm";
    }
    // The kit gets the settings in this order, and kitTexts keeps it. With both --mono and
    // --no-black, monochrome wins.
    const std::pair<const char *, std::string> given[] = {{"media", media},
                                                          {"quality", quality},
                                                          {"paper", paper},
                                                          {"head", head},
                                                          {"resolution", resolution},
                                                          {"color", mono      ? "monochrome"
                                                                    : noBlack ? "color-no-black"
                                                                              : ""},
                                                          {"banner", banner ? "true" : ""}};
    // The handle belongs to settings from here on, so every early return below leaves its release
    // to the deleter.
    settings->kit.reset(vexo_settings_new());
    if (!settings->kit) return bad("out of memory");
    for (const auto &[key, value] : given) {
        if (value.empty()) continue;
        char why[256];
        if (vexo_settings_set(settings->kit.get(), key, value.c_str(), why, sizeof why) != VEXO_OK) {
            // The kit saw the rewritten name, so its own message could quote text the user never
            // typed; this one shows the size as given.
            if (!customSize.empty() && std::string(key) == "paper")
                return bad("bad custom size '" + customSize +
                           "' (WIDTHxHEIGHT in millimetres, e.g. 100x150)");
            return bad(why);
        }
        // Only texts the kit accepted are kept, so they match what the handle was given.
        settings->kitTexts.emplace_back(key, value);
    }
    return true;
}

}  // namespace vexo::tools
