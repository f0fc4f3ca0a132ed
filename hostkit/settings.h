// A job's settings as the host gave them, read but not yet checked against a model.
#pragma once

#include <cstdint>
#include <string>

struct vexo_settings {
    bool mediaSet = false;
    int media = 0;
    bool qualitySet = false;
    int quality = 0;     // a code, or with qualityIpp an IPP print-quality
    bool qualityIpp = false;
    bool paperSet = false;
    int paper = 0;                      // a code; QX_PAPER_CUSTOM for a size the kit has no code for
    int32_t paperWidth = 0, paperHeight = 0;  // hundredths of a millimetre, 0 when unknown
    bool colorSet = false;
    int color = 0;
    bool banner = false;
    int head = 0;
    int resolution = 360;
};
