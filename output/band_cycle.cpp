// The band life cycle. A band is assembled in each plane's band buffer; a call that moves past it
// completes it with blank lines and lists it without advancing the committed band numbers; the
// completion of that call empties the listed band's buffers, and after a new band moves the lines
// that the spare blocks received into the band buffers.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"

namespace {

QxBCB *BandBlock(QxOutputContext *context, int plane, int32_t band) {
    return RingBlock(&context->planes[plane].bandRing, band, context->bandRingLength);
}

// Planes other than the base plane keep their band of the ring one ahead of the base plane's.
int32_t ListedBand(const QxOutputContext *context, int plane) {
    return context->planes[plane].committed.bandNumber + (plane != context->baseColourPlane ? 1 : 0);
}

// Band buffers exist from page set-up to the flush's completion, and they are locked while a call
// works on them.
void EmptyBand(QxOutputContext *context, int plane, int32_t band) {
    QxBCB *block = BandBlock(context, plane, band);
    assert(block->bufferBases[0] != nullptr);
    ResetRasterBuffer(block);
}

// Moves the lines a new band's first raster wrote into a plane's spare block into its band block,
// by exchanging the buffers, and leaves the spare block empty.
void TakeSpareBuffer(QxBCB *band, QxBCB *spare) {
    assert(band->bufferBases[0] != nullptr && spare->bufferBases[0] != nullptr);
    void *handle = band->bufferHandles[0];
    uint8_t *bandBase = band->bufferBases[0];
    const int32_t bandSize = band->bufferSize;
    band->bufferHandles[0] = spare->bufferHandles[0];
    band->bufferBases[0] = spare->bufferBases[0];
    band->writePositions[0] = spare->writePositions[0];
    band->bufferSize = spare->bufferSize;
    spare->bufferHandles[0] = handle;
    spare->bufferBases[0] = bandBase;
    spare->bufferSize = bandSize;
    ResetRasterBuffer(spare);
}

}  // namespace

int32_t BandLimit(QxOutputContext *context, int32_t upTo) {
    const int32_t ringEnd = BasePlane(context).committed.bandNumber + context->bandRingLength;
    return upTo < ringEnd ? upTo : ringEnd;
}

int ListBands(QxOutputContext *context, int32_t limit) {
    const int planes = UsedPlanes(context);
    int32_t first[QX_MAX_PLANES];
    for (int p = 0; p < planes; ++p) first[p] = context->planes[p].committed.bandNumber;
    int result = 0;
    // OutDataSet lists the band the committed band numbers name, so they step through the bands.
    while (BasePlane(context).committed.bandNumber < limit) {
        result = OutDataSet(context);
        if (result != 0) break;
        for (int p = 0; p < planes; ++p) ++context->planes[p].committed.bandNumber;
    }
    for (int p = 0; p < planes; ++p) context->planes[p].committed.bandNumber = first[p];
    return result;
}

int CompleteOpenBands(QxOutputContext *context, Fill fill) {
    for (int p = 0; p < UsedPlanes(context); ++p) {
        QxPlaneRecord &plane = context->planes[p];
        QxBCB *block = BandBlock(context, p, plane.committed.bandNumber);
        // A page set-up that failed leaves its planes without buffers; a flush between pages of a
        // roll may meet them.
        if (block->bufferBases[0] == nullptr) continue;
        const int32_t lines = context->bandHeight - 1 - plane.committed.line;
        const int result = AppendBlankLines(block, lines);
        if (result != 0) return result;
        plane.committed.line = static_cast<int16_t>(context->bandHeight - 1);
        if (fill == Fill::kUncounted) continue;
        context->fillCounters[p] += lines > 0 ? lines : 0;
        // A plane that got no line in this band is dropped from it.
        if (context->fillCounters[p] == context->bandHeight) context->bandBlankFlags[p] = 1;
        context->fillCounters[p] = 0;
    }
    return 0;
}

void CompleteNewBand(QxOutputContext *context) {
    LockSpares(context);
    const int planes = UsedPlanes(context);
    const int32_t first = BasePlane(context).committed.bandNumber;
    const int32_t limit = BandLimit(context, BasePlane(context).current.bandNumber);
    for (int32_t n = first; n < limit; ++n)
        for (int p = 0; p < planes; ++p) {
            EmptyBand(context, p, ListedBand(context, p));
            ++context->planes[p].committed.bandNumber;
        }
    for (int p = 0; p < planes; ++p) {
        QxPlaneRecord &plane = context->planes[p];
        TakeSpareBuffer(BandBlock(context, p, plane.current.bandNumber), &context->spareBands[p]);
        plane.committed = plane.current;
    }
    UnlockSpares(context);
}

// Every plane's band buffer is emptied, so that the next page on the roll starts its band 0 in an
// empty buffer and nothing is sent twice.
void CompleteFormFeed(QxOutputContext *context) {
    for (int p = 0; p < UsedPlanes(context); ++p)
        for (QxBCB *block = &context->planes[p].bandRing; block != nullptr; block = block->next) {
            assert(block->bufferBases[0] != nullptr);
            ResetRasterBuffer(block);
        }
}
