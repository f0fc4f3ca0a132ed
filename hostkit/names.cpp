// Names of media, qualities, papers, colour modes and inks. The codes are the sample models' own
// vocabulary; a code the table lacks is shown as its number, never refused.
#include "names.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexo/vexohost.h"

namespace vexo::host {

namespace {

// code, name, IPP media-type keyword, rank
constexpr MediaName kMedia[] = {
    {0, "plain", "stationery", 0},
    {7, "matte", "photographic-matte", 1},
    {52, "photo", "photographic-glossy", 2},
};

// code, name, IPP print-quality, rank
constexpr QualityName kQualities[] = {
    {15, "draft", VEXO_IPP_DRAFT, 0},
    {5, "normal", VEXO_IPP_NORMAL, 1},
    {10, "fine", VEXO_IPP_HIGH, 2},
    {0, "photo", VEXO_IPP_HIGH, 3},
};

// code, short name, PWG media size name, width, height
constexpr PaperName kPapers[] = {
    {1, "letter", "na_letter_8.5x11in", 21590, 27940},
    {9, "a4", "iso_a4_210x297mm", 21000, 29700},
};

// Inks of each plane mode in plane order, and the strength a preview draws them at: the second
// cyan, magenta and yellow set is the lighter one.
struct PlaneModeInks {
    int count;
    int inks[VEXO_MAX_PLANES];
};
constexpr int C = VEXO_INK_CYAN, M = VEXO_INK_MAGENTA, Y = VEXO_INK_YELLOW, K = VEXO_INK_BLACK,
              c = VEXO_INK_CYAN_2, m = VEXO_INK_MAGENTA_2, y = VEXO_INK_YELLOW_2;
// plane count, inks; indexed by plane mode
constexpr PlaneModeInks kPlaneModes[] = {
    {0, {}},                    // 0: none
    {1, {K}},                   // 1
    {3, {C, M, Y}},             // 2
    {3, {c, m, y}},             // 3
    {3, {c, m, y}},             // 4
    {4, {C, M, Y, K}},          // 5
    {6, {C, M, Y, c, m, y}},    // 6
    {6, {C, M, Y, c, m, y}},    // 7
    {7, {C, M, Y, K, c, m, y}}, // 8
    {7, {C, M, Y, K, c, m, y}}, // 9
};
constexpr int kFullStrength = 100, kLightStrength = 50;

constexpr const char *kInkNames[] = {"cyan", "magenta", "yellow", "black", "light-cyan", "light-magenta",
                                     "light-yellow"};
constexpr const char *kColorModeNames[] = {"color", "monochrome", "color-no-black"};

template <typename T, size_t N>
const T *ByCode(const T (&table)[N], int code) {
    for (const T &row : table)
        if (row.code == code) return &row;
    return nullptr;
}

const char *NumberInto(int code, char *room, size_t size) {
    if (room == nullptr || size == 0) return "?";
    std::snprintf(room, size, "%d", code);
    return room;
}

// A decimal number with an optional fraction, the whole text.
bool ParseDecimal(const std::string &text, double *value) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])))) return false;
    char *end = nullptr;
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0';
}

}  // namespace

std::string Lower(std::string text) {
    for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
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

bool ParseSizeMm(const std::string &text, int32_t *width, int32_t *height) {
    const size_t x = Lower(text).find('x');
    if (x == std::string::npos) return false;
    double w = 0, h = 0;
    if (!ParseDecimal(text.substr(0, x), &w) || !ParseDecimal(text.substr(x + 1), &h)) return false;
    if (!(w > 0 && h > 0 && w <= 10000 && h <= 100000)) return false;
    *width = static_cast<int32_t>(std::lround(w * 100));
    *height = static_cast<int32_t>(std::lround(h * 100));
    return true;
}

bool ParsePwgSize(const std::string &name, int32_t *width, int32_t *height) {
    // class_name_WxHunit: the size is the part after the last underscore.
    const size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || name.size() < underscore + 4) return false;
    std::string size = name.substr(underscore + 1);
    const std::string unit = size.substr(size.size() - 2);
    if (unit != "mm" && unit != "in") return false;
    size.resize(size.size() - 2);
    if (!ParseSizeMm(size, width, height)) return false;
    if (unit == "in") {
        // Hundredths of an inch would lose nothing; the table's sizes are exact in 1/100 mm.
        *width = static_cast<int32_t>(std::lround(*width * 25.4));
        *height = static_cast<int32_t>(std::lround(*height * 25.4));
    }
    return true;
}

const MediaName *FindMedia(int code) {
    return ByCode(kMedia, code);
}
const QualityName *FindQuality(int code) {
    return ByCode(kQualities, code);
}
const PaperName *FindPaper(int code) {
    return ByCode(kPapers, code);
}

const MediaName *FindMediaByName(const std::string &name) {
    const std::string n = Lower(name);
    for (const MediaName &row : kMedia)
        if (n == row.name || n == row.pwg) return &row;
    return nullptr;
}

const QualityName *FindQualityByName(const std::string &name) {
    const std::string n = Lower(name);
    for (const QualityName &row : kQualities)
        if (n == row.name) return &row;
    return nullptr;
}

const PaperName *FindPaperByName(const std::string &name) {
    const std::string n = Lower(name);
    for (const PaperName &row : kPapers)
        if (n == row.name || n == row.pwg) return &row;
    return nullptr;
}

const PaperName *FindPaperBySize(int32_t width, int32_t height) {
    // PWG names round to the unit they are given in; a millimetre either way is the same paper.
    for (const PaperName &row : kPapers)
        if (std::abs(row.width - width) <= 100 && std::abs(row.height - height) <= 100) return &row;
    return nullptr;
}

std::string MediaText(int code) {
    const MediaName *row = FindMedia(code);
    return row ? row->name : std::to_string(code);
}
std::string QualityText(int code) {
    const QualityName *row = FindQuality(code);
    return row ? row->name : std::to_string(code);
}
std::string PaperText(int code) {
    const PaperName *row = FindPaper(code);
    return row ? row->name : std::to_string(code);
}

}  // namespace vexo::host

using namespace vexo::host;

extern "C" {

const char *vexo_media_name(int code, char *room, size_t size) {
    const MediaName *row = FindMedia(code);
    return row ? row->name : NumberInto(code, room, size);
}

const char *vexo_quality_name(int code, char *room, size_t size) {
    const QualityName *row = FindQuality(code);
    return row ? row->name : NumberInto(code, room, size);
}

const char *vexo_color_mode_name(int mode) {
    if (mode < 0 || mode >= static_cast<int>(std::size(kColorModeNames))) return "unknown";
    return kColorModeNames[mode];
}

const char *vexo_ink_name(int ink) {
    if (ink < 0 || ink >= static_cast<int>(std::size(kInkNames))) return "unknown";
    return kInkNames[ink];
}

const char *vexo_media_pwg_name(int code) {
    const MediaName *row = FindMedia(code);
    return row ? row->pwg : nullptr;
}

int vexo_plane_mode_inks(int plane_mode, vexo_plane_ink *inks, int room) {
    if (plane_mode < 0 || plane_mode >= static_cast<int>(std::size(kPlaneModes))) return 0;
    const PlaneModeInks &mode = kPlaneModes[plane_mode];
    for (int p = 0; p < mode.count && p < room && inks != nullptr; ++p) {
        inks[p].ink = mode.inks[p];
        // The second set is the light one beside the first; on its own (modes 3 and 4) it carries
        // the colour at full strength.
        const bool light = mode.inks[p] >= VEXO_INK_CYAN_2 && mode.inks[0] < VEXO_INK_CYAN_2;
        inks[p].strength = light ? kLightStrength : kFullStrength;
    }
    return mode.count;
}

}  // extern "C"
