// PWG and CUPS raster input for vexo-print: every page of a raster stream, read through libcups
// from a file or a pipe, described to the kit in its own resolution and placement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tools/common/image_io.h"
#include "vexo/vexohost.h"

namespace vexo::tools {

class RasterReader {
  public:
    // Whether the input starts with a raster stream's sync word (nothing is taken).
    static bool Looks(ByteSource &source);
    // Whether this build reads rasters (it needs libcups).
    static bool Available();

    // Starts reading the stream in `source`, which must outlive the reader. Throws ImageError.
    explicit RasterReader(ByteSource &source);
    ~RasterReader();
    RasterReader(const RasterReader &) = delete;
    RasterReader &operator=(const RasterReader &) = delete;

    // Reads the next page's header into `raster` (through vexo_raster_from_cups_header); false at
    // the end of the stream. Throws ImageError for a header the kit cannot print, and for a stream
    // without any page.
    bool NextPage(vexo_raster *raster);
    // The next line of the page in hand: `bytes` bytes (the header's bytes per line, which the kit
    // has checked). Throws ImageError when the page's data ends early.
    void ReadLine(uint8_t *line, size_t bytes);
    int page() const { return page_; }

    struct State;  // libcups' reader and its source

  private:
    std::unique_ptr<State> state_;
    int page_ = 0;
};

}  // namespace vexo::tools
