// A job's settings as the host gave them: read, but not yet checked against a model. Names are
// kept as texts, since what a name means is the model's own vocabulary; the plan resolves them.
#pragma once

#include <cstdint>
#include <string>

struct vexo_settings {
    std::string media;    // a media name, PWG media-type keyword or code; "" for the default
    std::string quality;  // a quality name or code; "" for none
    int qualityIpp = 0;   // an IPP print-quality (3, 4, 5) asked instead of `quality`; 0 for none
    std::string paper;    // a short name, PWG media size name or code; "" for the default
    int color = -1;       // VEXO_COLOR, ...; -1 for the model's default
    int xResolution = 0, yResolution = 0;  // printer-resolution; 0 for none
    bool banner = false;
    bool headSet = false;
    int head = 0;
    int resolution = 360;  // dots per inch where the set-up commands state none
};

namespace vexo::host {

std::string Lower(std::string text);
// A name a model's vocabulary may hold and a host can type as a setting: 1 to 64 printable
// characters without spaces, quotes or slashes.
bool IsWord(const std::string &text);
// A whole decimal number in [min, max].
bool ParseInt(const std::string &text, long min, long max, int *value);
// "210x297" (millimetres, fractions allowed) into hundredths of a millimetre.
bool ParseSizeMm(const std::string &text, int32_t *width, int32_t *height);
// A PWG self-describing size name, "iso_a4_210x297mm", "na_letter_8.5x11in", "custom_100x150mm".
bool ParsePwgSize(const std::string &name, int32_t *width, int32_t *height);

}  // namespace vexo::host
