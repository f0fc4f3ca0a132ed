// Internal entry points of the PackBits encoder, reachable from the tests: the same encoder with
// its byte scans done by the portable word-at-a-time code that builds without vector units use.
#pragma once

#include <stdint.h>

namespace vexo::raster {

// packbits with the portable scans forced, whatever the build target offers.
int PackBitsPortable(uint8_t *destination, const uint8_t *source, int count);

}  // namespace vexo::raster
