// packbits on rows made from any bytes, on every path the processor has: each path's output must
// be the reference model's, stay within the promised room (the buffer is exactly that big) and
// decode back to the row. The first byte chooses how the rest makes the row: as it is, or as runs
// (a value and a length from each pair of bytes), so that runs of every length meet at every
// offset.
#include <stdint.h>

#include "fuzz/fuzz_input.h"
#include "raster/vector_paths.h"
#include "tests/raster/packbits_codec.h"
#include "vexo/qxraster.h"

namespace {

using Bytes = rastertest::Bytes;

Bytes Row(const uint8_t *data, size_t size) {
    if (size == 0) return {};
    const uint8_t mode = data[0];
    Bytes row;
    if (mode % 2 == 0) {
        row.assign(data + 1, data + size);
    } else {
        for (size_t i = 1; i + 1 < size && row.size() < 32767; i += 2) {
            // Mostly short runs, now and then a long one.
            const size_t length = data[i + 1] < 224 ? data[i + 1] % 6 + 1 : (data[i + 1] - 223) * 40;
            row.insert(row.end(), length, data[i]);
        }
    }
    if (row.size() > 32767) row.resize(32767);
    return row;
}

Bytes Pack(const Bytes &row) {
    Bytes out(row.size() + row.size() / 126 + 1);  // exactly the room packbits promises to keep to
    const int n = packbits(out.data(), row.data(), static_cast<int>(row.size()));
    VEXO_FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= out.size(), n);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Bytes row = Row(data, size);
    if (row.empty()) return 0;
    const Bytes model = rastertest::ModelEncode(row);
    for (VexoTestVectorPath path : {VEXO_TEST_PATH_PORTABLE, VEXO_TEST_PATH_SSE2}) {
        if (VexoTestForceVectorPath(path) != 0) continue;
        const Bytes packed = Pack(row);
        VEXO_FUZZ_CHECK(packed == model, path);
        const auto decoded = rastertest::DecodePackBits(packed);
        VEXO_FUZZ_CHECK(decoded && *decoded == row, path);
    }
    VexoTestForceVectorPath(VEXO_TEST_PATH_CHOSEN);
    return 0;
}
