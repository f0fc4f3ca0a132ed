// An output job decoded from the input: print settings, then up to a few hundred calls in the
// order the input gives, in or out of sequence, with raster lines whose spans and pixels it
// chooses; the allocations fail from a point it picks. Every answer must be documented, every
// listed item must lie inside a buffer the context owns, the bytes listed must read back as whole
// raster commands, and closing must free everything.
//
// Input: allocation failure (0: none, n: after n - 1), model number choice, the settings (quality,
// media, head, settings 21, 22, 35, 38, banner flag: int16 each), then calls: an opcode byte and
// its operands (see Call below).
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "streamkit/stream.h"
#include "support/alloc_hook.h"
#include "vexo/qxoutput.h"

namespace {

using namespace vexo::fuzz;

// A plane's pixel bytes: room for the widest line a signed 16-bit end pixel can name at 4 bits a
// pixel, in a block of exactly that size so that the address sanitizer sees a read past it.
constexpr size_t kPlaneBytes = 16384;
constexpr int kMaxCalls = 400;

struct Span {
    const uint8_t *base;
    size_t size;
};

void AddBlocks(const QxBCB *first, std::vector<Span> *spans) {
    int steps = 0;
    for (const QxBCB *b = first; b != nullptr && steps < 100000;
         b = static_cast<const QxBCB *>(b->nextHandle), ++steps) {
        for (void *handle : b->bufferHandles)
            if (handle != nullptr)
                spans->push_back({static_cast<const uint8_t *>(handle), static_cast<size_t>(b->bufferSize)});
        if (b->nextHandle == first) break;
    }
}

// A list a successful call handed back: within the item room, each item inside one of the
// context's buffers (the command chain, the band rings, the spare bands). Appends its bytes.
void CheckList(void *context, void *handle, Bytes *sent) {
    VEXO_FUZZ_CHECK(handle != nullptr, 0);
    const auto *c = static_cast<const QxOutputContext *>(context);
    const auto *list = static_cast<const QxOutputList *>(handle);
    VEXO_FUZZ_CHECK(list->itemCount >= 0 && list->itemCount <= QX_ITEM_ROOM, list->itemCount);
    std::vector<Span> spans;
    AddBlocks(&c->commandChain, &spans);
    for (int p = 0; p < QX_MAX_PLANES; ++p) {
        AddBlocks(&c->planes[p].bandRing, &spans);
        AddBlocks(&c->spareBands[p], &spans);
    }
    // Sorted by start, so that each item needs a search rather than a look at every buffer.
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.base < b.base; });
    for (int i = 0; i < list->itemCount; ++i) {
        const QxOutputItem &item = list->items[i];
        const size_t count = static_cast<uint16_t>(item.byteCount);
        auto after = std::upper_bound(spans.begin(), spans.end(), item.buffer,
                                      [](const uint8_t *at, const Span &s) { return at < s.base; });
        bool inside = false;
        // Buffers do not overlap, but a zero-length one may share a start with the next.
        for (auto it = after; it != spans.begin() && !inside;) {
            --it;
            inside = item.buffer + count <= it->base + it->size;
            if (it->base + it->size <= item.buffer && it->size > 0) break;
        }
        VEXO_FUZZ_CHECK(inside, i);
    }
    vexo::streamkit::AppendOutputList(*list, *sent);
}

// The bytes sent: whole frames of the raster commands only, each raster data command holding
// band-height lines that decode. Pages are not rebuilt: a skip of millions of blank bands is legal.
void CheckStream(const Bytes &s) {
    int bandHeight = 0;
    for (size_t at = 0; at < s.size();) {
        VEXO_FUZZ_CHECK(at + 5 <= s.size() && s[at] == 0x1B && s[at + 1] == '(', at);
        const uint8_t letter = s[at + 2];
        const size_t length = s[at + 3] | (size_t{s[at + 4]} << 8);
        VEXO_FUZZ_CHECK(at + 5 + length <= s.size(), at);
        VEXO_FUZZ_CHECK(std::string("bIJLeF").find(static_cast<char>(letter)) != std::string::npos, letter);
        const uint8_t *parameters = s.data() + at + 5;
        if (letter == 'J' && length >= 1) bandHeight = parameters[0];
        if (letter == 'F' && length > 0) {
            const vexo::streamkit::BandLines band =
                vexo::streamkit::DecodeBandData(parameters, length, at + 5);
            VEXO_FUZZ_CHECK(!band.error, band.error ? band.error->offset : 0);
            VEXO_FUZZ_CHECK(band.lines.size() == static_cast<size_t>(bandHeight), band.lines.size());
        }
        at += 5 + length;
    }
}

bool Is(int r, std::initializer_list<int> codes) {
    for (int c : codes)
        if (r == c) return true;
    return false;
}

class Job {
  public:
    Job() {
        for (auto &p : pixels_) p.reset(new uint8_t[kPlaneBytes]());
    }

    void Run(Input &in) {
        const uint8_t fail = in.Byte();
        const uint8_t modelChoice = in.Byte();
        QxParm parm;
        std::memset(&parm, 0, sizeof parm);
        parm.printQuality = in.Take<int16_t>();
        parm.mediaType = in.Take<int16_t>();
        parm.printHead = in.Take<int16_t>();
        parm.setting21 = in.Take<int16_t>();
        parm.setting22 = in.Take<int16_t>();
        parm.setting35 = in.Take<int16_t>();
        parm.setting38 = in.Take<int16_t>();
        parm.bannerFlag = in.Take<int16_t>();
        const int16_t model = modelChoice % 8 == 7 ? static_cast<int16_t>(modelChoice) : QX_OUTPUT_MODEL;

        const int32_t live = VexoTestLiveAllocations();
        VexoTestFailAllocationsAfter(fail == 0 ? -1 : fail - 1);
        const int opened = OutputOpen(&context_);
        if (opened != QXOUT_OPENED) {
            VEXO_FUZZ_CHECK(opened == QXOUT_OPEN_FAILED && fail != 0, opened);
            VEXO_FUZZ_CHECK(context_ == nullptr, 0);
        } else {
            const int init = OutputInitTwo(&context_, &parm, model);
            VEXO_FUZZ_CHECK(Is(init, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_BAD_ARGUMENT}), init);
            for (int n = 0; n < kMaxCalls && !in.empty(); ++n) Call(in, parm);
        }
        VexoTestFailAllocationsAfter(-1);
        OutputClose(&context_);
        VEXO_FUZZ_CHECK(context_ == nullptr, 0);
        VEXO_FUZZ_CHECK(VexoTestLiveAllocations() == live, VexoTestLiveAllocations() - live);
        CheckStream(sent_);
    }

  private:
    // After a call that lists output the host sends the list and, unless the opcode's top bit is
    // set, acknowledges it.
    void Listed(int r, void *list, uint8_t op) {
        if (r != 0) return;
        CheckList(context_, list, &sent_);
        if (!(op & 0x80)) {
            const int done = OutputComplete(&context_);
            VEXO_FUZZ_CHECK(Is(done, {0, QXOUT_OUT_OF_SEQUENCE}), done);
        }
    }

    // A plane line's pixels: kind 0 blank, 1 a run of the input's bytes repeated over the room,
    // 2 bytes with no two neighbours equal (PackBits cannot shorten them), 3 one dot a kilobyte.
    void FillPlane(Input &in, uint8_t *p) {
        static const std::vector<uint8_t> incompressible = [] {
            std::vector<uint8_t> b(kPlaneBytes + 256);
            for (size_t i = 0; i < b.size(); ++i) {
                b[i] = static_cast<uint8_t>((i * 37) ^ (i >> 8));
                if (i > 0 && b[i] == b[i - 1]) b[i] ^= 0x55;
            }
            return b;
        }();
        const uint8_t kind = in.Byte();
        switch (kind % 4) {
            case 0:
                std::memset(p, 0, kPlaneBytes);
                break;
            case 1: {
                const size_t n = 1 + kind / 4 % 16;
                std::memset(p, 0, n);
                in.Fill(p, n);
                for (size_t have = n; have < kPlaneBytes; have *= 2)
                    std::memcpy(p + have, p, std::min(have, kPlaneBytes - have));
                break;
            }
            case 2:
                std::memcpy(p, incompressible.data() + kind, kPlaneBytes);
                break;
            default:
                std::memset(p, 0, kPlaneBytes);
                for (size_t i = kind; i < kPlaneBytes; i += 1024) p[i] = 0x80;
                break;
        }
    }

    void Call(Input &in, QxParm &parm) {
        const uint8_t op = in.Byte();
        void *list = nullptr;
        switch (op & 0x7F) {
            case 0: {  // OutputInitPart, with one setting changed
                const uint8_t field = in.Byte();
                const int16_t value = in.Take<int16_t>();
                int16_t *fields[] = {&parm.printQuality, &parm.mediaType, &parm.printHead, &parm.setting21,
                                     &parm.setting22,    &parm.setting35, &parm.setting38, &parm.bannerFlag};
                if (field < 8) *fields[field] = value;
                const int r = OutputInitPart(&context_, &parm);
                VEXO_FUZZ_CHECK(Is(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED, QXOUT_NO_MEMORY}), r);
                break;
            }
            case 1:
            case 2:
            case 3: {  // OutputProduceTwo: a raster step, then per plane a flag byte and its span
                const int32_t step = op & 0x40 ? in.Take<int32_t>() : in.Byte() % 16;
                raster_ = static_cast<int32_t>(static_cast<uint32_t>(raster_) + static_cast<uint32_t>(step));
                QxRasterInfo info;
                std::memset(&info, 0, sizeof info);
                info.rasterNumber = raster_;
                const uint8_t present = in.Byte();
                for (int p = 0; p < QX_MAX_PLANES; ++p) {
                    if (!(present & (1u << p))) continue;
                    if (present & 0x80) FillPlane(in, pixels_[p].get());
                    info.planes[p].data = pixels_[p].get();
                    info.planes[p].startPixel = in.Take<int16_t>();
                    info.planes[p].endPixel = in.Take<int16_t>();
                    info.planes[p].endMargin = in.Take<int16_t>();
                }
                const int r = OutputProduceTwo(&context_, &info, &list);
                VEXO_FUZZ_CHECK(Is(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED, QXOUT_NO_MEMORY}), r);
                Listed(r, list, op);
                break;
            }
            case 4: {
                const int r = OutputFlush(&context_, &list);
                VEXO_FUZZ_CHECK(Is(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NO_MEMORY}), r);
                Listed(r, list, op);
                raster_ = 0;
                break;
            }
            case 5: {
                const int32_t position = op & 0x40 ? in.Take<int32_t>() : raster_ + in.Byte();
                const int r = OutputFormFeed(&context_, &list, position);
                VEXO_FUZZ_CHECK(Is(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_NOT_SUPPORTED, QXOUT_NO_MEMORY}), r);
                Listed(r, list, op);
                raster_ = 0;
                break;
            }
            case 6: {
                const int r = OutputComplete(&context_);
                VEXO_FUZZ_CHECK(Is(r, {0, QXOUT_OUT_OF_SEQUENCE}), r);
                break;
            }
            case 7: {
                const int r = OutputProduce(&context_);
                VEXO_FUZZ_CHECK(Is(r, {0, QXOUT_OUT_OF_SEQUENCE}), r);
                break;
            }
            case 8: {
                const int r = OutputInitTwo(&context_, &parm, QX_OUTPUT_MODEL);
                VEXO_FUZZ_CHECK(Is(r, {0, QXOUT_OUT_OF_SEQUENCE, QXOUT_BAD_ARGUMENT}), r);
                break;
            }
            default: {
                const int r = OutputInit();
                VEXO_FUZZ_CHECK(r == QXOUT_BAD_ARGUMENT, r);
                break;
            }
        }
    }

    void *context_ = nullptr;
    std::unique_ptr<uint8_t[]> pixels_[QX_MAX_PLANES];
    int32_t raster_ = 0;
    Bytes sent_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    Job job;
    job.Run(in);
    return 0;
}
