// The CUPS filter's raster loop on a damaged job: a small valid job (one to three corner pages
// of the CUPS tests' fixture, as version 1, 2, 3 or PWG raster, in grey, RGB, CMYK or black)
// with bytes the input overwrites and a length it cuts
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
#include "tests/cups/raster_fixture.h"

namespace {

using namespace vexo::fuzz;

constexpr cups_cspace_t kSpaces[] = {CUPS_CSPACE_SW, CUPS_CSPACE_SRGB, CUPS_CSPACE_CMYK, CUPS_CSPACE_K};

// The job as a form of raster: 0 version 1, 1 version 2, 2 version 3, 3 PWG.
Bytes Job(int form, int pages, cups_cspace_t space) {
    using namespace vexo::testing;
    const std::vector<RasterPage> job(pages, CornerPage(space));
    const cups_mode_t modes[] = {CUPS_RASTER_WRITE_COMPRESSED, CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_PWG};
    const std::string bytes = form == 0 ? WriteVersion1(job) : WriteRaster(job, modes[form - 1]);
    return Bytes(bytes.begin(), bytes.end());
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
    choices.settings = {{"media", "plain"}, {"quality", "normal"}};
    Bytes stream;
    const int status = vexo::cupsfilter::RunRasterBuffer(choices, raster.data(), raster.size(), Keep, &stream, {});
    VEXO_FUZZ_CHECK(status == vexo::cupsfilter::kExitOk || status == vexo::cupsfilter::kExitFailed, status);
    const auto parsed = vexo::streamkit::ParseStream(stream);
    VEXO_FUZZ_CHECK(parsed.ok(), parsed.errors.size());
    return 0;
}
