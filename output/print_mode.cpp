// Print-mode tables and the rules that turn a job's print quality, media, head and colour settings
// into the page's plane mode, per-plane bit depths, dot expansion modes and band height.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"

// Plane mode per head index, print quality index and media index (low nibble).
// Columns: media index 0 to 13.
extern "C" VEXO_API const uint8_t PrintModeTable[3][5][14] = {
    {
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 0, quality 0
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 0, quality 1
        {5, 5, 0, 0, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2},  // head 0, quality 2
        {5, 5, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},  // head 0, quality 3
        {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0},  // head 0, quality 4
    },
    {
        {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 1, quality 0
        {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 1, quality 1
        {2, 2, 0, 0, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2},  // head 1, quality 2
        {2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},  // head 1, quality 3
        {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0},  // head 1, quality 4
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 2, quality 0
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 2, quality 1
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 2, quality 2
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 2, quality 3
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // head 2, quality 4
    },
};

// Bit depth (low nibble) and dot expansion mode (high nibble) of planes 0 to 6, per head index,
// print quality index and media index.
extern "C" VEXO_API const uint8_t ColorBitTable[3][5][14][7] = {
    {
        {   // head 0, quality 0; one row per media index 0 to 13, planes 0 to 6
            {1, 1, 1, 1, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 0, quality 1; one row per media index 0 to 13, planes 0 to 6
            {1, 1, 1, 1, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 0, quality 2; one row per media index 0 to 13, planes 0 to 6
            {2, 2, 1, 1, 0, 0, 0},  // media 0
            {2, 2, 1, 1, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {2, 2, 2, 0, 0, 0, 0},  // media 4
            {2, 2, 2, 0, 0, 0, 0},  // media 5
            {2, 2, 2, 0, 0, 0, 0},  // media 6
            {2, 2, 2, 0, 0, 0, 0},  // media 7
            {2, 2, 2, 0, 0, 0, 0},  // media 8
            {2, 2, 2, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {2, 2, 2, 0, 0, 0, 0},  // media 11
            {2, 2, 2, 0, 0, 0, 0},  // media 12
            {2, 2, 2, 0, 0, 0, 0},  // media 13
        },
        {   // head 0, quality 3; one row per media index 0 to 13, planes 0 to 6
            {2, 2, 2, 2, 0, 0, 0},  // media 0
            {2, 2, 1, 1, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {2, 2, 2, 0, 0, 0, 0},  // media 3
            {2, 2, 2, 0, 0, 0, 0},  // media 4
            {2, 2, 2, 0, 0, 0, 0},  // media 5
            {2, 2, 2, 0, 0, 0, 0},  // media 6
            {2, 2, 2, 0, 0, 0, 0},  // media 7
            {2, 2, 2, 0, 0, 0, 0},  // media 8
            {2, 2, 2, 0, 0, 0, 0},  // media 9
            {2, 2, 2, 0, 0, 0, 0},  // media 10
            {2, 2, 2, 0, 0, 0, 0},  // media 11
            {2, 2, 2, 0, 0, 0, 0},  // media 12
            {2, 2, 2, 0, 0, 0, 0},  // media 13
        },
        {   // head 0, quality 4; one row per media index 0 to 13, planes 0 to 6
            {0, 0, 0, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {2, 2, 2, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
    },
    {
        {   // head 1, quality 0; one row per media index 0 to 13, planes 0 to 6
            {1, 1, 1, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 1, quality 1; one row per media index 0 to 13, planes 0 to 6
            {1, 1, 1, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 1, quality 2; one row per media index 0 to 13, planes 0 to 6
            {2, 2, 1, 0, 0, 0, 0},  // media 0
            {2, 2, 1, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {2, 2, 2, 0, 0, 0, 0},  // media 4
            {2, 2, 2, 0, 0, 0, 0},  // media 5
            {2, 2, 2, 0, 0, 0, 0},  // media 6
            {2, 2, 2, 0, 0, 0, 0},  // media 7
            {2, 2, 2, 0, 0, 0, 0},  // media 8
            {2, 2, 2, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {2, 2, 2, 0, 0, 0, 0},  // media 11
            {2, 2, 2, 0, 0, 0, 0},  // media 12
            {2, 2, 2, 0, 0, 0, 0},  // media 13
        },
        {   // head 1, quality 3; one row per media index 0 to 13, planes 0 to 6
            {2, 2, 1, 0, 0, 0, 0},  // media 0
            {2, 2, 1, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {2, 2, 2, 0, 0, 0, 0},  // media 3
            {2, 2, 2, 0, 0, 0, 0},  // media 4
            {2, 2, 2, 0, 0, 0, 0},  // media 5
            {2, 2, 2, 0, 0, 0, 0},  // media 6
            {2, 2, 2, 0, 0, 0, 0},  // media 7
            {2, 2, 2, 0, 0, 0, 0},  // media 8
            {2, 2, 2, 0, 0, 0, 0},  // media 9
            {2, 2, 2, 0, 0, 0, 0},  // media 10
            {2, 2, 2, 0, 0, 0, 0},  // media 11
            {2, 2, 2, 0, 0, 0, 0},  // media 12
            {2, 2, 2, 0, 0, 0, 0},  // media 13
        },
        {   // head 1, quality 4; one row per media index 0 to 13, planes 0 to 6
            {0, 0, 0, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {2, 2, 2, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
    },
    {
        {   // head 2, quality 0; one row per media index 0 to 13, planes 0 to 6
            {0, 0, 0, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 2, quality 1; one row per media index 0 to 13, planes 0 to 6
            {0, 0, 0, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 2, quality 2; one row per media index 0 to 13, planes 0 to 6
            {0, 0, 0, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 2, quality 3; one row per media index 0 to 13, planes 0 to 6
            {0, 0, 0, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
        {   // head 2, quality 4; one row per media index 0 to 13, planes 0 to 6
            {0, 0, 0, 0, 0, 0, 0},  // media 0
            {0, 0, 0, 0, 0, 0, 0},  // media 1
            {0, 0, 0, 0, 0, 0, 0},  // media 2
            {0, 0, 0, 0, 0, 0, 0},  // media 3
            {0, 0, 0, 0, 0, 0, 0},  // media 4
            {0, 0, 0, 0, 0, 0, 0},  // media 5
            {0, 0, 0, 0, 0, 0, 0},  // media 6
            {0, 0, 0, 0, 0, 0, 0},  // media 7
            {0, 0, 0, 0, 0, 0, 0},  // media 8
            {0, 0, 0, 0, 0, 0, 0},  // media 9
            {0, 0, 0, 0, 0, 0, 0},  // media 10
            {0, 0, 0, 0, 0, 0, 0},  // media 11
            {0, 0, 0, 0, 0, 0, 0},  // media 12
            {0, 0, 0, 0, 0, 0, 0},  // media 13
        },
    },
};

namespace {

constexpr int kHeads = 3;
constexpr int kQualities = 5;
constexpr int kMedia = 14;
constexpr int kLowNibble = 0x0F;

// Print-quality code -> quality index; every other code gives index 0.
struct QualityRow {
    int16_t code;
    int16_t index;
};
// code, index
constexpr QualityRow kQualityIndex[] = {
    {0, 4},
    {5, 3},
    {10, 2},
    {15, 1},
};

// Media type code -> media index; every other code gives index 0.
struct MediaRow {
    int16_t code;
    int16_t index;
};
// code, index
constexpr MediaRow kMediaIndex[] = {
    {1, 2},  {7, 1},   {8, 1},   {15, 4},  {22, 4},  {24, 4},  {16, 5},  {18, 3},
    {27, 6}, {28, 8},  {36, 10}, {42, 9},  {50, 12}, {51, 11}, {52, 7},  {53, 13},
};

// Media index and print quality index that ask for the 16-raster band.
constexpr int kTallBandMedia = 7;
constexpr int kTallBandQuality = 4;
constexpr int16_t kTallBandHeight = 16;
constexpr int16_t kBandHeight = 8;

// The job's colour settings, as the override rules read them.
struct Settings {
    bool mono;    // setting21 is 1 or 2
    bool cmy;     // setting35 is 1
    bool reduce;  // setting38 is 1
};

Settings ReadSettings(int16_t setting21, int16_t setting35, int16_t setting38) {
    return {setting21 == 1 || setting21 == 2, setting35 == 1, setting38 == 1};
}

bool ValidHead(int h) { return h >= 0 && h < kHeads; }

// The functions' arguments are 16-bit values passed in ints.
int16_t Low16(int value) { return static_cast<int16_t>(value); }

// Bit table entry, or 0 when an index lies outside the table.
int BitEntry(int h, int q, int m, int plane) {
    if (!ValidHead(h) || q < 0 || q >= kQualities || m < 0 || m >= kMedia || plane < 0 ||
        plane >= QX_MAX_PLANES)
        return 0;
    return ColorBitTable[h][q][m][plane];
}

// Monochrome output on plain media (index 0 or 1) with a head other than index 1.
bool MonoOnPlainMedia(const Settings &s, int h, int m) { return s.mono && !s.cmy && h != 1 && m <= 1; }

}  // namespace

extern "C" {

VEXO_API int GetIndexPrintQuality(int quality) {
    for (const QualityRow &row : kQualityIndex)
        if (row.code == Low16(quality)) return row.index;
    return 0;
}

VEXO_API int GetIndexMediaType(int media) {
    for (const MediaRow &row : kMediaIndex)
        if (row.code == Low16(media)) return row.index;
    return 0;
}

VEXO_API int getPrintHead(const QxParm *parm) {
    if (parm == nullptr) return 0;
    if (parm->printHead == 1) return 1;
    if (parm->printHead == 2) return 2;
    return 0;
}

VEXO_API int getPlaneMode(int quality, int media, int setting21, int setting35, int setting38, int /*setting22*/,
                          int headIndex) {
    const int q = GetIndexPrintQuality(quality);
    const int m = GetIndexMediaType(media);
    const int h = Low16(headIndex);
    const Settings s = ReadSettings(Low16(setting21), Low16(setting35), Low16(setting38));
    if (s.cmy && m <= 1) return 2;
    if (MonoOnPlainMedia(s, h, m)) return 1;
    if (!ValidHead(h)) return 0;
    return PrintModeTable[h][q][m] & kLowNibble;
}

VEXO_API int getInPlaneNum(int planeMode) { return PlaneModeOf(Low16(planeMode)).inputPlanes; }
VEXO_API int getOutPlaneNum(int planeMode) { return PlaneModeOf(Low16(planeMode)).outputPlanes; }
VEXO_API int getBaseClrPos(int planeMode) { return PlaneModeOf(Low16(planeMode)).basePlane; }
VEXO_API int getPosition_K(int16_t planeMode) { return PlaneModeOf(planeMode).blackPlane; }

VEXO_API int GetBitDepth(int quality, int media, int /*setting22*/, int setting21Arg, int planeArg, int setting35,
                         int setting38Arg, const QxOutputContext *context) {
    const int q = GetIndexPrintQuality(quality);
    const int m = GetIndexMediaType(media);
    const int h = context ? context->headIndex : 0;
    const int16_t setting21 = Low16(setting21Arg), setting38 = Low16(setting38Arg), plane = Low16(planeArg);
    const Settings s = ReadSettings(setting21, Low16(setting35), setting38);
    const int tableDepth = BitEntry(h, q, m, plane) & kLowNibble;
    // Monochrome without the depth reduction: plain media print 1-bit, 2-bit at quality index 3.
    if (s.mono && !s.cmy && setting38 == 0 && h != 1) {
        if (m == 0) return q == 3 ? 2 : 1;
        if (m == 1) return 1;
        return tableDepth;
    }
    if (m == 0 && s.reduce) {
        if (s.mono && !s.cmy && h != 1) return 1;
        if (setting21 == 0 && !s.cmy && h == 0 && q == 3) {
            if (plane == 0 || plane == 1) return 2;
            if (plane == 2 || plane == 3) return 1;
        }
    }
    return tableDepth;
}

VEXO_API int IsTglType(int quality, int media, int /*setting22*/, int setting21, int plane, int setting35,
                       const QxOutputContext *context) {
    const int q = GetIndexPrintQuality(quality);
    const int m = GetIndexMediaType(media);
    const int h = context ? context->headIndex : 0;
    const Settings s = ReadSettings(Low16(setting21), Low16(setting35), 0);
    if (MonoOnPlainMedia(s, h, m)) return 0;
    return BitEntry(h, q, m, Low16(plane)) >> 4;
}

VEXO_API void setMaxRaster(QxOutputContext *context, const QxParm *parm) {
    if (context == nullptr || parm == nullptr) return;
    const int q = GetIndexPrintQuality(parm->printQuality);
    const int m = GetIndexMediaType(parm->mediaType);
    int16_t height = (m == kTallBandMedia && q == kTallBandQuality) ? kTallBandHeight : kBandHeight;
    // The doubling dot expansion modes work on 8-raster bands.
    const int16_t expansion = context->planes[0].dotExpansionMode;
    if (IsDoublingExpansion(expansion)) height = kBandHeight;
    context->bandHeight = height;
    context->buffersPerBand = 1;
}

}  // extern "C"
