// The CUPS filter's raster loop on a damaged job: a small valid job (one to three pages of
// 16 x 16 pixels in the corner of an A4 page at the printer's resolution, as version 1, 2, 3 or
// PWG raster, in grey, RGB, CMYK or black) with bytes the input overwrites and a length it cuts
// it to, or the input itself as the raster. The filter must answer whatever it reads, and what it
// wrote must stay a valid printer stream.
//
// Input: the form byte (0-3: the job as version 1, 2, 3 or PWG; 4: the rest of the input is the
// raster), page count, colour space choice, cut length (uint16, 0: none), then pairs of offset
// (uint16) and the byte to write there.
#include <cups/raster.h>

#include <cstring>
#include <string>
#include <vector>

#include "cups/raster_filter.h"
#include "fuzz/fuzz_input.h"
#include "streamkit/stream.h"

namespace {

using namespace vexo::fuzz;

constexpr unsigned kSide = 16;
constexpr cups_cspace_t kSpaces[] = {CUPS_CSPACE_SW, CUPS_CSPACE_SRGB, CUPS_CSPACE_CMYK, CUPS_CSPACE_K};

ssize_t Append(void *context, unsigned char *buffer, size_t length) {
    PutBytes(*static_cast<Bytes *>(context), buffer, length);
    return static_cast<ssize_t>(length);
}

// A4 at 720 x 360 dpi (the sample model's plain normal job) with a 16 x 16 raster near its corner.
cups_page_header2_t Header(cups_cspace_t space) {
    cups_page_header2_t h{};
    const unsigned samples = space == CUPS_CSPACE_SRGB ? 3 : space == CUPS_CSPACE_CMYK ? 4 : 1;
    h.HWResolution[0] = 720;
    h.HWResolution[1] = 360;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.cupsPageSize[0] = 595.28f;
    h.cupsPageSize[1] = 841.89f;
    h.cupsImagingBBox[0] = 10.0f;
    h.cupsImagingBBox[3] = 830.0f;
    h.cupsImagingBBox[2] = 10.0f + kSide * 0.1f;
    h.cupsImagingBBox[1] = 830.0f - kSide * 0.2f;
    h.cupsWidth = h.cupsHeight = kSide;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8 * samples;
    h.cupsBytesPerLine = kSide * samples;
    h.cupsColorSpace = space;
    h.cupsNumColors = samples;
    return h;
}

Bytes Job(int form, int pages, cups_cspace_t space) {
    cups_page_header2_t h = Header(space);
    Bytes pixels(static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
    Bytes bytes;
    if (form == 0) {  // version 1: libcups does not write it
        Put(bytes, static_cast<uint32_t>(CUPS_RASTER_SYNCv1));
        for (int p = 0; p < pages; ++p) {
            PutBytes(bytes, &h, sizeof(cups_page_header_t));
            PutBytes(bytes, pixels.data(), pixels.size());
        }
        return bytes;
    }
    const cups_mode_t modes[] = {CUPS_RASTER_WRITE_COMPRESSED, CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_PWG};
    cups_raster_t *r = cupsRasterOpenIO(Append, &bytes, modes[form - 1]);
    for (int p = 0; p < pages; ++p) {
        cupsRasterWriteHeader2(r, &h);
        cupsRasterWritePixels(r, pixels.data(), static_cast<unsigned>(pixels.size()));
    }
    cupsRasterClose(r);
    return bytes;
}

int Keep(void *user, const void *data, size_t length) {
    PutBytes(*static_cast<Bytes *>(user), data, length);
    return 0;
}

}  // namespace

// libcups allocates a line of the header's cupsBytesPerLine for compressed raster while it reads
// the header, before the filter can refuse it: up to 4 GiB, of which it touches no more than the
// input fills. libFuzzer's limit on one allocation (its RSS limit by default) would report that
// as an out-of-memory; the RSS limit still bounds what is really used.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static std::vector<char *> args;
    static char limit[] = "-malloc_limit_mb=4200";
    args.assign(*argv, *argv + *argc);
    for (char *a : args)
        if (std::strncmp(a, "-malloc_limit_mb=", 17) == 0) return 0;
    args.insert(args.begin() + 1, limit);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const int form = in.Byte() % 5;
    const int pages = 1 + in.Byte() % 3;
    const cups_cspace_t space = kSpaces[in.Byte() % 4];
    Bytes raster;
    if (form == 4) {
        raster = in.Rest();
    } else {
        raster = Job(form, pages, space);
        const uint16_t cut = in.Take<uint16_t>();
        while (in.left() >= 3) {
            const uint16_t at = in.Take<uint16_t>();
            raster[at % raster.size()] = in.Byte();
        }
        if (cut > 0 && cut < raster.size()) raster.resize(cut);
    }
    vexo::cupsfilter::JobChoices choices;
    choices.modelDir = VEXO_FUZZ_MODELS_DIR;
    choices.modelFile = "vexo100.tbl";
    choices.media = "plain";
    choices.quality = "normal";
    Bytes stream;
    const int status = vexo::cupsfilter::RunRasterBuffer(choices, raster.data(), raster.size(), Keep, &stream, {});
    VEXO_FUZZ_CHECK(status == vexo::cupsfilter::kExitOk || status == vexo::cupsfilter::kExitFailed, status);
    const auto parsed = vexo::streamkit::ParseStream(stream);
    VEXO_FUZZ_CHECK(parsed.ok(), parsed.errors.size());
    return 0;
}
