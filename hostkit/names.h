// The kit's one table of names: media types, print qualities and papers with their PWG keywords,
// colour modes, inks and the inks of each plane mode.
#pragma once

#include <cstdint>
#include <string>

namespace vexo::host {

struct MediaName {
    int code;
    const char *name;
    const char *pwg;  // IPP media-type keyword
    int rank;
};

struct QualityName {
    int code;
    const char *name;
    int ipp;  // VEXO_IPP_*
    int rank;
};

struct PaperName {
    int code;
    const char *name;
    const char *pwg;  // PWG media size name
    int32_t width, height;  // hundredths of a millimetre
};

const MediaName *FindMedia(int code);
const MediaName *FindMediaByName(const std::string &name);  // kit name or PWG keyword
const QualityName *FindQuality(int code);
const QualityName *FindQualityByName(const std::string &name);
const PaperName *FindPaper(int code);
const PaperName *FindPaperByName(const std::string &name);  // short or PWG name
const PaperName *FindPaperBySize(int32_t width, int32_t height);

// Names for codes the table lacks: the code as a number.
std::string MediaText(int code);
std::string QualityText(int code);
std::string PaperText(int code);

std::string Lower(std::string text);
// A whole decimal number in [min, max].
bool ParseInt(const std::string &text, long min, long max, int *value);
// "210x297" (millimetres, fractions allowed) into hundredths of a millimetre.
bool ParseSizeMm(const std::string &text, int32_t *width, int32_t *height);
// A PWG self-describing size name, "iso_a4_210x297mm", "na_letter_8.5x11in", "custom_100x150mm".
bool ParsePwgSize(const std::string &name, int32_t *width, int32_t *height);

}  // namespace vexo::host
