// Names the kit has of its own: colour modes, inks and the inks of each plane mode. Media, quality
// and paper names are a model's vocabulary (vocabulary.h); without a model the kit answers
// neutral names, the code as a number.
#include "names.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "vexo/vexohost.h"

namespace vexo::host {

namespace {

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

const char *NumberInto(int code, char *room, size_t size) {
    if (room == nullptr || size == 0) return "?";
    std::snprintf(room, size, "%d", code);
    return room;
}

}  // namespace

std::string NeutralName(int code) {
    return std::to_string(code);
}

std::string NeutralMediaPwg(int code) {
    return "vexo-media-" + std::to_string(code);
}

const char *InkWord(int ink) {
    if (ink < 0 || ink >= static_cast<int>(std::size(kInkNames))) return "unknown";
    return kInkNames[ink];
}

}  // namespace vexo::host

using namespace vexo::host;

extern "C" {

const char *vexo_media_name(int code, char *room, size_t size) {
    return NumberInto(code, room, size);
}

const char *vexo_quality_name(int code, char *room, size_t size) {
    return NumberInto(code, room, size);
}

const char *vexo_color_mode_name(int mode) {
    if (mode < 0 || mode >= static_cast<int>(std::size(kColorModeNames))) return "unknown";
    return kColorModeNames[mode];
}

const char *vexo_ink_name(int ink) {
    return InkWord(ink);
}

const char *vexo_media_pwg_name(int code) {
    // The neutral keyword, made once per code and kept for the process (at most one per 16-bit
    // code), so that a text handed out stays valid on every thread. No thread-local room: on
    // 32-bit x86 that would tie the library to the dynamic loader.
    if (code < INT16_MIN || code > INT16_MAX) return nullptr;
    static std::mutex mutex;
    static std::map<int, std::string> keywords;
    try {
        std::lock_guard<std::mutex> lock(mutex);
        std::string &text = keywords[code];
        if (text.empty()) text = NeutralMediaPwg(code);
        return text.c_str();
    } catch (const std::exception &) {
        return nullptr;
    }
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
