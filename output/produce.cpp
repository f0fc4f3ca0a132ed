// Raster line intake: finding each plane's printed span, encoding the line into its band buffer,
// and handing a finished band to command emission when a line opens a new band.
#include <stdint.h>
#include <string.h>

#include "output/output_internal.h"
#include "raster/vector_paths.h"
#include "vexo/qxoutput.h"
#include "vexo/qxraster.h"
#include "vexo/qxvs.h"

namespace {

constexpr int kConversionError = -1;
// Largest line (in bytes, after dot expansion) that the encoders take: their counts are 16-bit.
constexpr int32_t kMaxLineBytes = 32767;
constexpr int16_t kLastExpansionMode = 7;

constexpr int32_t kBlock = 64;  // bytes the edge search reads at a time

// Printable bytes [first, last] of a plane's line, or false when it has none to read.
bool PrintableBytes(const QxOutputContext *context, const QxRasterInfo *info, int plane, int32_t *first,
                    int32_t *last) {
    const QxPlaneDescriptor &d = info->planes[plane];
    const int16_t shift = context->planes[plane].pixelShift;
    if (d.data == nullptr || d.startPixel < 0 || d.endPixel - d.endMargin <= d.startPixel) return false;
    *first = d.startPixel >> shift;
    *last = (d.endPixel - d.endMargin - 1) >> shift;
    return true;
}

// Asks for the two ends of the printable bytes of every plane that had dots on the line before, at
// once and before the call's bookkeeping, so that the memory reads of the planes overlap instead
// of each plane's edge search waiting for its own: the search reads the 64 bytes at each end (two
// cache lines each) before anything else. A plane in a blank stretch is left alone: its edge
// search reads the whole line from the front, which the processor's own prefetching follows.
// Inlined by force: a function that does nothing but prefetch counts as having no effect, and
// the compiler drops the calls to it.
inline __attribute__((always_inline)) void PrefetchLine(const QxOutputContext *context,
                                                        const QxRasterInfo *info) {
    int32_t first = 0, last = 0;
    for (int p = 0; p < InputPlanes(context); ++p) {
        if (context->planes[p].current.blank == kLineBlank) continue;
        if (!PrintableBytes(context, info, p, &first, &last)) continue;
        const uint8_t *data = info->planes[p].data;
        const int32_t reach = last - first < kBlock - 1 ? last - first : kBlock - 1;
        __builtin_prefetch(data + first);
        __builtin_prefetch(data + first + reach);
        __builtin_prefetch(data + last - reach);
        __builtin_prefetch(data + last);
    }
}

// Asks for the bytes of a plane's span between the blocks its edge search has read, for the
// encoder to find on its way (inlined by force, as PrefetchLine).
inline __attribute__((always_inline)) void PrefetchSpan(const QxRasterState &state, const uint8_t *data) {
    if (state.blank == kLineBlank || data == nullptr) return;
    for (int32_t i = state.left + kBlock; i < state.right - kBlock; i += kBlock) __builtin_prefetch(data + i);
}

void SetBlank(QxRasterState &state) {
    state.blank = kLineBlank;
    state.left = 0;
    state.right = 0;
}

// Worst-case size of one encoded line of `width` source bytes after `lead` blank bytes.
int32_t EncodedBound(int32_t lead, int32_t width) {
    const int32_t leadBytes = lead > 0 ? 2 * (1 + (lead - 1) / 128) : 0;
    return leadBytes + width + width / 126 + 1 + 1;
}

// Destinations of an input plane: its band block for the committed band and, in the modes where
// the plane also feeds a second output plane, that plane's block.
void Destinations(QxOutputContext *context, int plane, QxBCB *out[2]) {
    QxPlaneRecord &p = context->planes[plane];
    out[0] = RingBlock(&p.bandRing, p.committed.bandNumber, context->bandRingLength);
    out[1] = nullptr;
    const int second = SecondOutputPlane(context, plane);
    if (second >= 0) {
        QxPlaneRecord &q = context->planes[second];
        out[1] = RingBlock(&q.bandRing, q.committed.bandNumber, context->bandRingLength);
    }
}

// Inlined by force: most lines append one blank line or none, which takes a few instructions.
inline __attribute__((always_inline)) int FillLines(QxBCB *const destinations[2], int32_t count) {
    if (count <= 0) return 0;
    for (int j = 0; j < 2; ++j) {
        if (destinations[j] == nullptr) continue;
        const int result = AppendBlankLines(destinations[j], count);
        if (result != 0) return result;
    }
    return 0;
}

struct LineBuffers {
    void *work = nullptr;
    void *scratch[2] = {nullptr, nullptr};
    // Most lines have no dot expansion and make none of these.
    ~LineBuffers() {
        if (work == nullptr) return;
        QXVSDisposeHNDL(&work);
        QXVSDisposeHNDL(&scratch[0]);
        QXVSDisposeHNDL(&scratch[1]);
    }
};

// The span of a plane's line, as isNullColor.
inline int FindSpan(const QxPlaneDescriptor *plane, int16_t pixelShift, int32_t *left, int32_t *right) {
    *left = 0;
    *right = 0;
    if (plane->data == nullptr || plane->startPixel == plane->endPixel) return kLineBlank;
    // Pixels before the line's first byte, or a margin past its end, cannot be read; shifts 0 to 3
    // are the depths 8, 4, 2 and 1 that the edge search knows.
    if (plane->startPixel < 0 || plane->endMargin < 0 || pixelShift < 0 || pixelShift > 3) return kConversionError;
    int32_t l = plane->startPixel >> pixelShift;
    int32_t r = (plane->endPixel - plane->endMargin - 1) >> pixelShift;
    if (r < l) return kLineBlank;
    const int32_t first = vexo::raster::FirstNonZeroByte(plane->data, l, r);
    if (first < 0) return kLineBlank;
    l = first;
    r = vexo::raster::LastNonZeroByte(plane->data, l, r);
    // A non-zero byte whose pixels all lie in the printable range holds a dot in it: the pixel
    // search below would find one, so it is skipped (the common case of byte-aligned lines).
    const int32_t printableEnd = plane->endPixel - plane->endMargin;
    const int32_t firstPixel = l << pixelShift;
    if (printableEnd > plane->startPixel && firstPixel >= plane->startPixel &&
        firstPixel + (1 << pixelShift) <= printableEnd) {
        *left = l;
        *right = r;
        return kLineHasDots;
    }
    int16_t start = plane->startPixel;
    int16_t count = static_cast<int16_t>(plane->endPixel - plane->startPixel - plane->endMargin);
    uint8_t edge[2] = {0, 0};
    const int converted = PixelRaster2ByteRaster(plane->data, 8 >> pixelShift, &start, &count, edge);
    if (converted != 0) return converted;
    // The non-zero bytes may hold only pixels outside the printable range.
    if (edge[0] == 0) return kLineBlank;
    *left = l;
    *right = r;
    return kLineHasDots;
}

// One plane's line into its destinations, as WriteRaster2Color.
int WritePlaneLine(QxRasterState *state, const uint8_t *data, int16_t expansion, QxOutputContext *context,
                   QxBCB *destinations[2]) {
    if (state->blank == kLineBlank || data == nullptr) return FillLines(destinations, 1);
    // The dot patterns know modes 1 to 7; a plane with any other mode is sent as delivered.
    const int16_t mode = expansion >= 1 && expansion <= kLastExpansionMode ? expansion : 0;
    const int32_t width = state->right - state->left + 1;
    const bool doubled = IsDoublingExpansion(mode);
    const int32_t expanded = doubled ? 2 * width : width;
    const int32_t leadCount = doubled ? 2 * state->left : state->left;
    if (width <= 0 || expanded > kMaxLineBytes || leadCount > kMaxLineBytes) return QXOUT_NOT_SUPPORTED;
    const int32_t bound = EncodedBound(leadCount, expanded);
    for (int j = 0; j < 2; ++j) {
        if (destinations[j] == nullptr) continue;
        const int room = EnsureBandRoom(destinations[j], bound);
        if (room != 0) return room;
    }

    // A line without dot expansion is compressed straight from the host's bytes; expansion
    // works on a copy and writes each destination's pattern into a scratch buffer.
    LineBuffers buffers;
    const uint8_t *sources[2] = {data + state->left, data + state->left};
    int32_t n = width;
    if (mode != 0) {
        buffers.work = QXVSNewHNDL(width + 2);
        if (buffers.work == nullptr) return QXOUT_NO_MEMORY;
        uint8_t *outputs[2] = {nullptr, nullptr};
        for (int j = 0; j < 2; ++j) {
            if (destinations[j] == nullptr) continue;
            buffers.scratch[j] = QXVSNewHNDL(expanded + 2);
            if (buffers.scratch[j] == nullptr) return QXOUT_NO_MEMORY;
            outputs[j] = static_cast<uint8_t *>(buffers.scratch[j]);
            sources[j] = outputs[j];
        }
        QXVSCopyData(data + state->left, buffers.work, width);
        n = SelectRandomIndex(outputs, static_cast<const uint8_t *>(buffers.work), static_cast<int16_t>(width), mode,
                              context);
        // The patterns of modes 1 to 7 give each source byte one or two output bytes.
        assert(n >= 0 && n <= expanded);
    }

    uint8_t *leadBytes = destinations[0]->writePositions[0];
    const int32_t lead = leadCount > 0 ? LeftPack(leadBytes, leadCount) : 0;
    for (int j = 0; j < 2; ++j) {
        QxBCB *d = destinations[j];
        if (d == nullptr) continue;
        uint8_t *at = d->writePositions[0];
        if (j > 0 && lead > 0) QXVSCopyData(leadBytes, at, lead);
        const int32_t c = packbits(at + lead, sources[j], n);
        at[lead + c] = kLineEnd;
        d->writePositions[0] = at + lead + c + 1;
        AddRasterLength(d->bufferBases[0], lead + c + 1);
    }
    return 0;
}

// A line's span in the current state of input plane `plane` (and, for a blank line, of the plane
// it feeds): 0, or -1 for a conversion error.
int FindEdges(QxOutputContext *context, const QxRasterInfo *info, int plane) {
    QxRasterState &state = context->planes[plane].current;
    const QxPlaneDescriptor &desc = info->planes[plane];
    if (desc.data == nullptr || desc.startPixel == desc.endPixel) {
        SetBlank(state);
    } else {
        const int blank = FindSpan(&desc, context->planes[plane].pixelShift, &state.left, &state.right);
        if (blank < 0) return kConversionError;
        state.blank = static_cast<int16_t>(blank);
    }
    const int second = SecondOutputPlane(context, plane);
    if (second >= 0 && state.blank == kLineBlank) SetBlank(context->planes[second].current);
    return 0;
}

// A line's place on the page, with its line and band as the band height gives them.
struct LinePlace {
    int32_t rasterNumber;
    int32_t bandNumber;
    int16_t line;
};
LinePlace PlaceOf(const QxOutputContext *context, const QxRasterInfo *info) {
    const int32_t height = context->bandHeight > 0 ? context->bandHeight : 1;
    return LinePlace{info->rasterNumber, info->rasterNumber / height,
                     static_cast<int16_t>(info->rasterNumber % height)};
}

// A line's place in the current state of input plane `plane` and of the plane it feeds.
void SetLinePosition(QxOutputContext *context, const LinePlace &place, int plane) {
    QxRasterState &state = context->planes[plane].current;
    state.line = place.line;
    state.rasterNumber = place.rasterNumber;
    state.bandNumber = place.bandNumber;
    const int second = SecondOutputPlane(context, plane);
    if (second < 0) return;
    QxRasterState &fed = context->planes[second].current;
    fed.line = state.line;
    fed.rasterNumber = state.rasterNumber;
    fed.bandNumber = state.bandNumber;
}

// The raster kind of the line in the current states, as ProcDispatcher.
int Dispatch(const QxOutputContext *context) {
    const QxPlaneRecord &base = context->planes[context->baseColourPlane];
    if (base.current.bandNumber == base.committed.bandNumber) return kSameBand;
    if (base.committed.line == kNoLine) return kFirstBandLater;
    return kNewBand;
}

// Whether the line's spans are in the current states already (GetImageInfo ran), or are found
// plane by plane right before each plane is encoded: then the encoder reads what the edge search
// has just brought into the cache, and the next plane's bytes arrive while one plane is encoded.
enum class Edges { kKnown, kPerPlane };

int WriteLine(QxOutputContext *context, const QxRasterInfo *info, int stage, Edges edges) {
    const bool newBand = stage == kStageNewBand;
    if (newBand) LockSpares(context);
    int result = 0;
    for (int p = 0; p < InputPlanes(context) && result == 0; ++p) {
        if (edges == Edges::kPerPlane && FindEdges(context, info, p) != 0) {
            result = QXOUT_NOT_SUPPORTED;
            break;
        }
        QxPlaneRecord &plane = context->planes[p];
        PrefetchSpan(plane.current, info->planes[p].data);
        QxBCB *destinations[2];
        Destinations(context, p, destinations);
        int32_t committedLine = plane.committed.line;
        if (newBand) {
            result = FillLines(destinations, context->bandHeight - 1 - committedLine);
            if (result != 0) break;
            const int second = SecondOutputPlane(context, p);
            destinations[0] = &context->spareBands[p];
            destinations[1] = second >= 0 ? &context->spareBands[second] : nullptr;
            committedLine = kNoLine;
        }
        result = FillLines(destinations, plane.current.line - 1 - committedLine);
        if (result != 0) break;
        if (plane.current.blank == kLineBlank || info->planes[p].data == nullptr)
            result = FillLines(destinations, 1);  // as WritePlaneLine does, without its set-up
        else
            result = WritePlaneLine(&plane.current, info->planes[p].data, plane.dotExpansionMode, context,
                                    destinations);
    }
    if (newBand) UnlockSpares(context);
    return result;
}

int WriteFirstLine(QxOutputContext *context, const QxRasterInfo *info, Edges edges) {
    context->pendingBlankBands = BasePlane(context).current.bandNumber;
    for (int p = 0; p < UsedPlanes(context); ++p) {
        context->planes[p].committed = context->planes[p].current;
        context->planes[p].committed.line = kNoLine;
    }
    return WriteLine(context, info, kStageFirstBand, edges);
}

// The old band is listed and the blank bands between it and the new line are skipped right away;
// the completion advances past both.
int WriteNewBandLine(QxOutputContext *context, const QxRasterInfo *info, Edges edges) {
    int result = WriteLine(context, info, kStageNewBand, edges);
    if (result != 0) return result;
    const int32_t newBand = BasePlane(context).current.bandNumber;
    const int32_t limit = BandLimit(context, newBand);
    result = ListBands(context, limit);
    if (result != 0) return result;
    return ListSkips(context, newBand - limit);
}

}  // namespace

extern "C" {

VEXO_API int isNullColor(const QxPlaneDescriptor *plane, int16_t pixelShift, int32_t *left, int32_t *right) {
    return FindSpan(plane, pixelShift, left, right);
}

VEXO_API int GetImageInfo(QxOutputContext *context, const QxRasterInfo *info) {
    if (info->rasterNumber < 0) return QXOUT_NOT_SUPPORTED;
    PrefetchLine(context, info);
    const LinePlace place = PlaceOf(context, info);
    for (int p = 0; p < InputPlanes(context); ++p) {
        if (FindEdges(context, info, p) != 0) return QXOUT_NOT_SUPPORTED;
        SetLinePosition(context, place, p);
    }
    return 0;
}

VEXO_API int ProcDispatcher(QxOutputContext *context) { return Dispatch(context); }

VEXO_API int WriteRaster2Color(QxRasterState *state, const uint8_t *data, int16_t expansion, QxOutputContext *context,
                               QxBCB *destinations[2]) {
    return WritePlaneLine(state, data, expansion, context, destinations);
}

VEXO_API int TypeA_Proc(QxOutputContext *context, const QxRasterInfo *info, int stage) {
    return WriteLine(context, info, stage, Edges::kKnown);
}

VEXO_API int TypeB_Proc(QxOutputContext *context, const QxRasterInfo *info) {
    return WriteFirstLine(context, info, Edges::kKnown);
}

VEXO_API int TypeC_Proc(QxOutputContext *context, const QxRasterInfo *info) {
    return WriteNewBandLine(context, info, Edges::kKnown);
}

VEXO_API int OutputProduceTwo(void **context, const QxRasterInfo *info, void **outputList) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    const ContextCheck check(c);
    if (CheckSequence(&c->statusHandle, QX_OP_RASTER) < 0) return QXOUT_OUT_OF_SEQUENCE;
    if (info == nullptr) return QXOUT_BAD_ARGUMENT;
    PrefetchLine(c, info);
    LockCallState(c);
    CallSnapshot snapshot;
    TakeSnapshot(c, snapshot);
    int result = 0;
    const QxPlaneRecord &base = BasePlane(c);
    // Raster numbers rise strictly within a page; an earlier one would overwrite a band.
    if (base.committed.line != kNoLine && info->rasterNumber <= base.committed.rasterNumber)
        result = QXOUT_NOT_SUPPORTED;
    // The page header is listed by the first raster call of the page that succeeds: a failing
    // call takes its bytes back (the snapshot) and leaves the header state as it was.
    if (result == 0 && c->headerState != kHeaderListed) {
        makeHeaderCommand(c, &c->commandChain);
        c->headerState = kHeaderListed;
        if (!AddItem(c, c->commandChain.bufferBases[0], UsedBytes(&c->commandChain))) result = QXOUT_NO_MEMORY;
    }
    if (result == 0 && info->rasterNumber < 0) result = QXOUT_NOT_SUPPORTED;
    if (result == 0) {
        // The raster kind depends on the line's place alone; each plane's span is found as the
        // plane is written (a conversion error there undoes the whole call like any other).
        const LinePlace place = PlaceOf(c, info);
        for (int p = 0; p < InputPlanes(c); ++p) SetLinePosition(c, place, p);
        const int kind = Dispatch(c);
        c->lastOutputType = kind;
        if (kind == kSameBand) result = WriteLine(c, info, kStageSameBand, Edges::kPerPlane);
        else if (kind == kFirstBandLater) result = WriteFirstLine(c, info, Edges::kPerPlane);
        else result = WriteNewBandLine(c, info, Edges::kPerPlane);
    }
    return FinishOutputCall(c, result, snapshot, QX_OP_RASTER, outputList);
}

VEXO_API int OutputProduce(void **context) {
    QxOutputContext *c = ContextOf(context);
    if (c == nullptr) return QXOUT_NO_MEMORY;
    const ContextCheck check(c);
    if (CheckSequence(&c->statusHandle, QX_OP_RASTER) < 0) return QXOUT_OUT_OF_SEQUENCE;
    // No raster was taken, so the completion that follows must not act on an earlier one.
    c->lastOutputType = kNothingOutput;
    if (AdvanceSequence(&c->statusHandle, QX_OP_RASTER) < 0) return QXOUT_OUT_OF_SEQUENCE;
    return 0;
}

}  // extern "C"
