// vexo-print's options and the records they become.
#include "job.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstring>

namespace vexo::tools {

// The codes of the bundled sample models: media, print quality and paper size codes are the
// model's own vocabulary, and these names follow the models' choices. A number is always accepted.
const std::vector<NamedCode> kMediaNames = {{"plain", 0}, {"matte", 7}, {"photo", 52}};
const std::vector<NamedCode> kQualityNames = {{"photo", 0}, {"normal", 5}, {"fine", 10}, {"draft", 15}};
const std::vector<PaperName> kPaperNames = {
    {"letter", 1, 21590, 27940},
    {"a4", 9, 21000, 29700},
};

namespace {

// Settings the host passes that the user does not choose.
constexpr int16_t kExtendedForm = -1;  // hostCode of a host record in its extended form
constexpr int16_t kDefaultSetting43 = 99;
constexpr int16_t kMonochrome = 1;   // setting21: black only
constexpr int16_t kThreeColour = 1;  // setting35: no black plane

std::string Names(const std::vector<NamedCode> &names) {
    std::string s;
    for (const auto &n : names) s += std::string(s.empty() ? "" : ", ") + n.name;
    return s;
}

bool ParseInt(const std::string &text, long min, long max, int *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *value = static_cast<int>(v);
    return true;
}

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool NamedOrNumber(const std::string &text, const std::vector<NamedCode> &names, int *code) {
    for (const auto &n : names) {
        if (Lower(text) == n.name) {
            *code = n.code;
            return true;
        }
    }
    return ParseInt(text, INT16_MIN, INT16_MAX, code);
}

// "210x297" or "100.5x148" in millimetres, into hundredths of a millimetre.
bool ParseSize(const std::string &text, int32_t *width, int32_t *height) {
    const size_t x = Lower(text).find('x');
    if (x == std::string::npos) return false;
    double w = 0, h = 0;
    try {
        size_t used = 0;
        w = std::stod(text.substr(0, x), &used);
        if (used != x) return false;
        h = std::stod(text.substr(x + 1), &used);
        if (used != text.size() - x - 1) return false;
    } catch (const std::exception &) {
        return false;
    }
    if (!(w > 0 && h > 0 && w <= 10000 && h <= 100000)) return false;
    *width = static_cast<int32_t>(std::lround(w * 100));
    *height = static_cast<int32_t>(std::lround(h * 100));
    return true;
}

// Printer command frame: ESC ( letter, 16-bit parameter length (low byte first), parameters.
constexpr uint8_t kEsc = 0x1b;
constexpr size_t kFrameHead = 5;
constexpr uint8_t kResolutionCommand = 'd';     // ESC ( d: vertical, horizontal resolution, 2 bytes each
constexpr uint8_t kPageFormatCommand = 'p';     // ESC ( p
constexpr size_t kPageFormatLongForm = 46;      // its parameter length when it carries the resolution
constexpr size_t kPageFormatResolutionAt = 12;  // offset of the resolution among its parameters
constexpr int kMinResolution = 60, kMaxResolution = 2880;

}  // namespace

bool ResolutionOfSetup(const std::vector<uint8_t> &setup, int *xResolution, int *yResolution) {
    bool found = false;
    for (size_t i = 0; i + kFrameHead <= setup.size();) {
        if (setup[i] != kEsc || setup[i + 1] != '(') {
            ++i;  // the model's own command strings need not be frames
            continue;
        }
        const size_t length = setup[i + 3] | setup[i + 4] << 8;
        const uint8_t *p = setup.data() + i + kFrameHead;
        if (i + kFrameHead + length > setup.size()) break;
        auto valid = [](int dpi) { return dpi >= kMinResolution && dpi <= kMaxResolution; };
        if (setup[i + 2] == kResolutionCommand && length == 4) {
            const int y = p[0] << 8 | p[1], x = p[2] << 8 | p[3];
            if (valid(x) && valid(y)) {
                *xResolution = x;
                *yResolution = y;
                return true;  // both axes: nothing better to find
            }
        } else if (setup[i + 2] == kPageFormatCommand && length == kPageFormatLongForm && !found) {
            const int r = p[kPageFormatResolutionAt] << 8 | p[kPageFormatResolutionAt + 1];
            if (valid(r)) {
                *xResolution = *yResolution = r;
                found = true;
            }
        }
        i += kFrameHead + length;
    }
    return found;
}

bool ParseJobOptions(int argc, const char *const *argv, JobSettings *settings, std::string *message,
                     int *status) {
    CLI::App app{"Prints PNG, PNM and PAM images through the composer and output libraries."};
    app.get_formatter()->column_width(30);
    std::string media = "plain", quality = "normal", paper = "a4", customSize;
    app.add_option("--model-dir", settings->modelDir, "folder of the model data file")->required();
    app.add_option("--model", settings->modelFile, "model data file name")->required();
    app.add_option("--media", media, "media: " + Names(kMediaNames) + ", or a media code")
        ->capture_default_str();
    app.add_option("--quality", quality, "print quality: " + Names(kQualityNames) + ", or a quality code")
        ->capture_default_str();
    app.add_option("--paper", paper, "paper size: a4, letter, or a paper size code")->capture_default_str();
    app.add_option("--custom-size", customSize, "user-defined paper size WIDTHxHEIGHT in millimetres");
    app.add_option("--head", settings->printHead, "print head code")->capture_default_str();
    app.add_flag("--mono", settings->monochrome, "print in black only");
    app.add_flag("--no-black", settings->noBlack, "print with the three colours, without black");
    app.add_flag("--banner", settings->banner, "banner paper: the pages follow each other on a roll");
    app.add_option("--resolution", settings->fallbackResolution,
                   "dots per inch to assume when the model's set-up commands give none")
        ->check(CLI::Range(60, 2880))
        ->capture_default_str();
    app.add_flag("-q,--quiet", settings->quiet, "no progress report");
    app.add_option(
        "--write-planes", settings->planesPrefix,
        "also write each page's halftoned planes as PREFIX-pPAGE-PLANE.pgm (levels as grey values)");
    app.add_option("-o,--output", settings->output, "printer stream to write; - for standard output")
        ->capture_default_str();
    app.add_option("images", settings->images, "images to print, one page each")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        *message = app.help();
        *status = kExitOk;
        return false;
    } catch (const CLI::ParseError &e) {
        *message = std::string("vexo-print: ") + e.what() + "\nRun with --help for more information.\n";
        *status = kExitBadInput;
        return false;
    }
    auto bad = [&](const std::string &what) {
        *message = "vexo-print: " + what + "\n";
        *status = kExitBadInput;
        return false;
    };
    if (!NamedOrNumber(media, kMediaNames, &settings->mediaType))
        return bad("unknown media '" + media + "' (" + Names(kMediaNames) + ", or a media code)");
    if (!NamedOrNumber(quality, kQualityNames, &settings->printQuality))
        return bad("unknown print quality '" + quality + "' (" + Names(kQualityNames) +
                   ", or a quality code)");
    if (settings->printHead < INT16_MIN || settings->printHead > INT16_MAX)
        return bad("print head code out of range");
    bool known = false;
    for (const auto &p : kPaperNames) {
        if (Lower(paper) == p.name) {
            settings->paperSize = p.code;
            settings->paperWidth = p.width;
            settings->paperHeight = p.height;
            known = true;
        }
    }
    if (!known) {
        if (!ParseInt(paper, INT16_MIN, INT16_MAX, &settings->paperSize))
            return bad("unknown paper size '" + paper + "' (a4, letter, or a paper size code)");
        for (const auto &p : kPaperNames) {
            if (p.code == settings->paperSize) {
                settings->paperWidth = p.width;
                settings->paperHeight = p.height;
            }
        }
    }
    if (!customSize.empty()) {
        if (!ParseSize(customSize, &settings->paperWidth, &settings->paperHeight))
            return bad("bad custom size '" + customSize + "' (WIDTHxHEIGHT in millimetres, e.g. 100x150)");
        settings->paperSize = QX_PAPER_CUSTOM;
    }
    return true;
}

HostParm MakeHostParm(const JobSettings &settings) {
    HostParm host;
    std::memset(&host, 0, sizeof host);
    host.hostCode = kExtendedForm;
    host.extHostCode = 0;
    host.mediaType = static_cast<int16_t>(settings.mediaType);
    host.printQuality = static_cast<int16_t>(settings.printQuality);
    host.paperSize = static_cast<int16_t>(settings.paperSize);
    host.customWidth = settings.paperSize == QX_PAPER_CUSTOM ? settings.paperWidth : 0;
    host.customHeight = settings.paperSize == QX_PAPER_CUSTOM ? settings.paperHeight : 0;
    host.bannerFlag = settings.banner ? 1 : 0;
    host.printHead = static_cast<int16_t>(settings.printHead);
    host.setting21 = settings.monochrome ? kMonochrome : 0;
    host.setting35 = settings.noBlack ? kThreeColour : 0;
    host.setting43 = kDefaultSetting43;
    return host;
}

bool MakeQxParm(const JobSettings &settings, QxParm *parm, std::string *error) {
    std::memset(parm, 0, sizeof *parm);
    if (settings.modelFile.empty() || settings.modelFile.size() >= sizeof parm->dataFileName) {
        *error =
            "model file name must have 1 to " + std::to_string(sizeof parm->dataFileName - 1) + " characters";
        return false;
    }
    std::memcpy(parm->dataFileName, settings.modelFile.c_str(), settings.modelFile.size() + 1);
    parm->dataDir = settings.modelDir.c_str();
    return true;
}

}  // namespace vexo::tools
