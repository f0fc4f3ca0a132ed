// Raster pages as a PPD asks for them (its quality's resolution, its colour model's colour space,
// its paper and imageable area) and the filter run on them through cupsfilter, as CUPS runs it.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cups/ppd_names.h"
#include "cups_fixture.h"
#include "raster_fixture.h"

namespace vexo::testing {

struct Ppd {
    ppd_file_t *ppd;
    explicit Ppd(const std::string &path) : ppd(ppdOpenFile(path.c_str())) {}
    ~Ppd() {
        if (ppd) ppdClose(ppd);
    }
    Ppd(const Ppd &) = delete;
    Ppd &operator=(const Ppd &) = delete;
};

// A media x quality x colour model choice of a PPD and the kit's colour mode of it.
struct PpdCombination {
    std::string media, quality, color;
    int mode;
};

// Every marking of MediaType, vexoQuality and ColorModel that the PPD lets a user make.
inline std::vector<PpdCombination> PrintableCombinations(ppd_file_t *ppd) {
    std::vector<PpdCombination> found;
    const ppd_option_t *media = ppdFindOption(ppd, "MediaType");
    const ppd_option_t *quality = ppdFindOption(ppd, cupsfilter::kQualityOption);
    for (int m = 0; media && m < media->num_choices; ++m)
        for (int q = 0; quality && q < quality->num_choices; ++q)
            for (const auto &color : cupsfilter::kColorModels) {
                ppdMarkDefaults(ppd);
                ppdMarkOption(ppd, "MediaType", media->choices[m].choice);
                ppdMarkOption(ppd, cupsfilter::kQualityOption, quality->choices[q].choice);
                ppdMarkOption(ppd, "ColorModel", color.choice);
                const ppd_choice_t *marked = ppdFindMarkedChoice(ppd, "ColorModel");
                if (!marked || std::string(marked->choice) != color.choice || ppdConflicts(ppd)) continue;
                found.push_back(
                    {media->choices[m].choice, quality->choices[q].choice, color.choice, color.mode});
            }
    ppdMarkDefaults(ppd);
    return found;
}

// The resolution a quality choice asks Ghostscript for (its <</HWResolution[X Y]>> code).
inline bool QualityResolution(ppd_file_t *ppd, const std::string &quality, unsigned *x, unsigned *y) {
    const ppd_choice_t *choice =
        ppdFindChoice(ppdFindOption(ppd, cupsfilter::kQualityOption), quality.c_str());
    return choice && choice->code && std::sscanf(choice->code, "<</HWResolution[%u %u]", x, y) == 2;
}

// The colour space a ColorModel choice asks for.
inline cups_cspace_t ColorSpaceOf(const std::string &colorModel) {
    for (const auto &c : cupsfilter::kColorModels)
        if (colorModel == c.choice) return c.colorSpace;
    return CUPS_CSPACE_SRGB;
}

// A page of `width` x `height` pixels at `xDpi` x `yDpi` on a paper of `paperWidth` x
// `paperHeight` points, its imaging box starting `left`, `top` pixels from the paper's top left
// corner: a part of the imageable area as Ghostscript would send it, white.
inline RasterPage BoxPage(float paperWidth, float paperHeight, unsigned xDpi, unsigned yDpi, unsigned left,
                          unsigned top, unsigned width, unsigned height, cups_cspace_t space) {
    RasterPage page;
    cups_page_header2_t &h = page.header;
    h.HWResolution[0] = xDpi;
    h.HWResolution[1] = yDpi;
    h.cupsPageSize[0] = paperWidth;
    h.cupsPageSize[1] = paperHeight;
    h.PageSize[0] = static_cast<unsigned>(std::lround(paperWidth));
    h.PageSize[1] = static_cast<unsigned>(std::lround(paperHeight));
    h.cupsImagingBBox[0] = static_cast<float>(left * 72.0 / xDpi);
    h.cupsImagingBBox[2] = static_cast<float>((left + width) * 72.0 / xDpi);
    h.cupsImagingBBox[3] = static_cast<float>(paperHeight - top * 72.0 / yDpi);
    h.cupsImagingBBox[1] = static_cast<float>(paperHeight - (top + height) * 72.0 / yDpi);
    for (int i = 0; i < 4; ++i)
        h.ImagingBoundingBox[i] = static_cast<unsigned>(std::lround(h.cupsImagingBBox[i]));
    h.Margins[0] = h.ImagingBoundingBox[0];
    h.Margins[1] = h.ImagingBoundingBox[1];
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsColorSpace = space;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsNumColors = SamplesOf(space);
    h.cupsBitsPerPixel = 8 * SamplesOf(space);
    h.cupsBytesPerLine = width * SamplesOf(space);
    h.NumCopies = 1;
    const bool ink = space == CUPS_CSPACE_K || space == CUPS_CSPACE_CMYK;
    page.pixels.assign(static_cast<size_t>(h.cupsBytesPerLine) * height, ink ? 0 : 255);
    return page;
}

// Paints pixel (x, y) black.
inline void Ink(RasterPage &page, unsigned x, unsigned y) {
    const cups_page_header2_t &h = page.header;
    const unsigned samples = SamplesOf(h.cupsColorSpace);
    const bool ink = h.cupsColorSpace == CUPS_CSPACE_K || h.cupsColorSpace == CUPS_CSPACE_CMYK;
    uint8_t *at =
        page.pixels.data() + static_cast<size_t>(y) * h.cupsBytesPerLine + static_cast<size_t>(x) * samples;
    for (unsigned s = 0; s < samples; ++s) at[s] = ink ? (s == 3 || samples == 1 ? 255 : 0) : 0;
}

// cupsfilter with the PPD on a raster file: CUPS picks the filter from the PPD and passes the
// options as it passes a job's.
inline ProcessRun Cupsfilter(const std::string &scratch, const std::string &ppdPath,
                             const std::vector<std::string> &options, const std::string &rasterFile) {
    ProcessCall call{"cupsfilter",
                     {"-c", scratch + "/cups-files.conf", "-p", ppdPath, "-m", "printer/vexo", "-e", "-i",
                      "application/vnd.cups-raster"},
                     {"TMPDIR=" + scratch},
                     "",
                     scratch,
                     300};
    for (const std::string &option : options) call.args.insert(call.args.end(), {"-o", option});
    call.args.push_back(rasterFile);
    return RunProcess(call);
}

}  // namespace vexo::testing
