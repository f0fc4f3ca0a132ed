// The printer stream reader on any bytes: both page-break readings, the listing and the band
// decoder on its own. It must report faults, never read past the bytes or crash.
#include "fuzz/fuzz_input.h"
#include "streamkit/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexo::streamkit;
    for (PageBreak pageBreak : {PageBreak::AtPageHeader, PageBreak::AtPageStart}) {
        const Stream s = ParseStream(data, size, Options{pageBreak});
        const std::string listing = ListStream(s);
        VEXO_FUZZ_CHECK(!listing.empty() || size == 0, size);
        for (const Error &e : s.errors) VEXO_FUZZ_CHECK(e.offset <= size, e.offset);
    }
    const BandLines band = DecodeBandData(data, size, 0);
    if (band.error) VEXO_FUZZ_CHECK(band.error->offset <= size, band.error->offset);
    return 0;
}
