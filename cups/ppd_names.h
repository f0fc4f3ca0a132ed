// The PPD keywords and choices that the PPD generator writes and the filter reads back, in one
// place so that the two cannot drift apart.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>

#include "vexo/vexohost.h"

namespace vexo::cupsfilter {

// Main keywords of the model's data (file and folder) and of the options that are ours.
inline constexpr const char *kModelFileKey = "vexoModelFile";
inline constexpr const char *kModelDirKey = "vexoModelDir";
inline constexpr const char *kQualityOption = "vexoQuality";
inline constexpr const char *kBannerOption = "vexoBanner";

// A ColorModel choice: the kit's colour mode, the kit's setting text, the choice's text, and the
// raster the choice asks for (8-bit sRGB or sGray, which the kit separates and halftones).
struct ColorModelChoice {
    int mode;
    const char *choice;
    const char *setting;
    const char *text;
    cups_cspace_t colorSpace;
};
inline constexpr ColorModelChoice kColorModels[] = {
    {VEXO_COLOR, "RGB", "color", "Color", CUPS_CSPACE_SRGB},
    {VEXO_MONOCHROME, "Gray", "monochrome", "Grayscale", CUPS_CSPACE_SW},
    {VEXO_COLOR_NO_BLACK, "CMY", "color-no-black", "Color without black ink", CUPS_CSPACE_SRGB},
};

// An option keyword for a kit name: the name where it is a valid PPD keyword, else the code. The
// kit reads either back as the same setting.
inline std::string ChoiceKeyword(const char *name, int code) {
    if (!name || !*name) return std::to_string(code);
    for (const char *c = name; *c; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                        *c == '-' || *c == '_' || *c == '.';
        if (!ok) return std::to_string(code);
    }
    return name;
}

// The kit's paper setting for a raster's page size in hundredths of a millimetre, as a PWG
// self-describing size name, e.g. "om_raster_100x150mm" or "om_raster_99.84x149.93mm": the kit
// takes the model's paper of that size, else a custom size of it.
inline std::string RasterPaperSetting(int32_t width_mm100, int32_t height_mm100) {
    char name[128] = "";
    pwgFormatSizeName(name, sizeof name, "om", "raster", width_mm100, height_mm100, "mm");
    return name;
}

}  // namespace vexo::cupsfilter
