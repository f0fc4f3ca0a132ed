// PWG and CUPS raster streams read through libcups' raster reader, fed from a byte source so that
// the bytes looked at to know the format are read again and a pipe needs no seeking.
#include "raster_input.h"

#include <cstring>
#include <string>

#if VEXO_PRINT_RASTER
#include <cups/raster.h>
#endif

namespace vexo::tools {

bool RasterReader::Looks(ByteSource &source) {
    uint8_t sync[4];
    if (source.Peek(sync, sizeof sync) != sizeof sync) return false;
    // CUPS raster versions 1 to 3 (PWG raster is version 2), in either byte order.
    for (const char *word : {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"})
        if (std::memcmp(sync, word, 4) == 0) return true;
    return false;
}

#if VEXO_PRINT_RASTER

bool RasterReader::Available() {
    return true;
}

struct RasterReader::State {
    ByteSource *source = nullptr;
    cups_raster_t *raster = nullptr;
    std::string readError;  // a read that failed below libcups, which only sees "no bytes"
};

namespace {

ssize_t ReadFromSource(void *context, unsigned char *buffer, size_t length) {
    auto *state = static_cast<RasterReader::State *>(context);
    try {
        return static_cast<ssize_t>(state->source->Read(buffer, length));
    } catch (const ImageError &e) {
        state->readError = e.what();
        return -1;
    }
}

}  // namespace

RasterReader::RasterReader(ByteSource &source) : state_(new State()) {
    state_->source = &source;
    state_->raster = cupsRasterOpenIO(ReadFromSource, state_.get(), CUPS_RASTER_READ);
    if (state_->raster == nullptr)
        throw ImageError(state_->readError.empty() ? source.name() + ": not a raster stream"
                                                   : state_->readError);
}

RasterReader::~RasterReader() {
    if (state_->raster != nullptr) cupsRasterClose(state_->raster);
}

bool RasterReader::NextPage(vexo_raster *raster) {
    cups_page_header2_t header;
    std::memset(&header, 0, sizeof header);
    if (cupsRasterReadHeader2(state_->raster, &header) == 0) {
        if (!state_->readError.empty()) throw ImageError(state_->readError);
        if (page_ == 0) throw ImageError(state_->source->name() + ": a raster stream without a page");
        return false;
    }
    ++page_;
    *raster = vexo_raster{};
    raster->struct_size = sizeof *raster;
    char message[512] = "";
    if (vexo_raster_from_cups_header(raster, &header, sizeof header, message, sizeof message) != VEXO_OK)
        throw ImageError(state_->source->name() + ": page " + std::to_string(page_) + ": " + message);
    return true;
}

void RasterReader::ReadLine(uint8_t *line, size_t bytes) {
    if (cupsRasterReadPixels(state_->raster, line, static_cast<unsigned>(bytes)) != bytes) {
        if (!state_->readError.empty()) throw ImageError(state_->readError);
        throw ImageError(state_->source->name() + ": page " + std::to_string(page_) +
                         ": the raster data ends early");
    }
}

#else  // built without libcups

bool RasterReader::Available() {
    return false;
}

struct RasterReader::State {};

RasterReader::RasterReader(ByteSource &source) {
    throw ImageError(source.name() +
                     ": a raster stream, which this build cannot read (built without libcups)");
}

RasterReader::~RasterReader() = default;

bool RasterReader::NextPage(vexo_raster *) {
    return false;
}

void RasterReader::ReadLine(uint8_t *, size_t) {}

#endif

}  // namespace vexo::tools
