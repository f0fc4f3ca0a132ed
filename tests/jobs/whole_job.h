// A whole job on a sample model through the two libraries' public calls, as a host runs it: the
// composer's requests 7, 4 and 6 (through CommandComp2, or the CommandComp2Ext calls with the file
// opened once), then per page the output library's set-up, one call per line that has dots and the
// page end (a form feed after each page of a banner roll, which a flush ends), every listed item sent in
// order and acknowledged. Every library call goes through a caller's hook, so that a test can fail it and
// call it again. Shared by the thread, out-of-memory and golden stream tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/jobs/random.h"
#include "vexo/comcom.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

namespace vexo::testjobs {

using Bytes = std::vector<uint8_t>;

enum class Calls { kPerRequest, kOpenedOnce };

struct Settings {
    int16_t media = 0, quality = 5, paper = 9, setting21 = 0, setting35 = 0, banner = 0, head = 0;
};

// Runs one library call and answers its result; a test may run it again.
using Hook = std::function<int(const char *what, const std::function<int()> &call)>;
inline int Direct(const char *, const std::function<int()> &call) {
    return call();
}

struct Composed {
    int rc = 0;  // the first failing call's result, 0 when the job composed
    std::string failedCall;
    HostParm host;
    QxParm parm;
    LayoutBlock layout;
    Bytes setup;                // the set-up command run
    int xDpi = 0, yDpi = 0;     // from the set-up run's ESC ( d, else 360
    int width = 0, height = 0;  // the printable area in dots
};

inline HostParm HostOf(const Settings &s) {
    HostParm h;
    std::memset(&h, 0, sizeof h);
    h.hostCode = -1;  // the extended form, which suits every format type
    h.mediaType = s.media;
    h.printQuality = s.quality;
    h.paperSize = s.paper;
    h.bannerFlag = s.banner;
    h.printHead = s.head;
    h.setting21 = s.setting21;
    h.setting35 = s.setting35;
    h.setting43 = 99;
    return h;
}

// ESC ( d carries the vertical, then the horizontal resolution, big-endian.
inline bool SetupResolution(const Bytes &setup, int *x, int *y) {
    for (size_t i = 0; i + 5 <= setup.size(); ++i) {
        if (setup[i] != 0x1B || setup[i + 1] != '(' || setup[i + 2] != 'd') continue;
        if ((setup[i + 3] | setup[i + 4] << 8) != 4 || i + 9 > setup.size()) continue;
        *y = setup[i + 5] << 8 | setup[i + 6];
        *x = setup[i + 7] << 8 | setup[i + 8];
        return *x > 0 && *y > 0;
    }
    return false;
}

// Requests 7, 4 (with the query items of the record 7 completed) and 6.
inline Composed Compose(const std::string &dir, const std::string &model, const Settings &s, Calls calls,
                        const Hook &hook = Direct) {
    Composed c;
    c.host = HostOf(s);
    std::memset(&c.parm, 0, sizeof c.parm);
    std::strncpy(c.parm.dataFileName, model.c_str(), sizeof c.parm.dataFileName - 1);
    c.parm.dataDir = dir.c_str();
    std::memset(&c.layout, 0, sizeof c.layout);
    std::vector<ItemEntry> entries(200);
    ItemList list{0, entries.data(), &c.layout};
    FILE *file = nullptr;
    auto request = [&](int16_t code, const char *what) {
        if (c.rc != 0) return;
        const int r = hook(what, [&] {
            int16_t rq = code;
            return calls == Calls::kOpenedOnce ? CommandComp2Ext(&c.host, &rq, &list, &c.parm, file)
                                               : CommandComp2(&c.host, &rq, &list, &c.parm);
        });
        if (r != 0) {
            c.rc = r;
            c.failedCall = what;
        }
    };
    if (calls == Calls::kOpenedOnce) {
        c.rc = hook("CommandComp2Ext_Open", [&] { return CommandComp2Ext_Open(&file, &c.parm); });
        if (c.rc != 0) {
            c.failedCall = "CommandComp2Ext_Open";
            return c;
        }
    }
    request(COMCOM_REQ_COMMON_PARM, "request 7");
    int16_t query[QX_QUERY_ITEMS] = {};
    CopyQxParmTOQuery(&c.parm, query);
    static constexpr int16_t kMapped[] = {1, 3, 4, 5, 10, 19, 20, 21, 22, 35, 38, 39, 41, 43, 44, 45, 46};
    for (int16_t item : kMapped) entries[list.count++] = ItemEntry{item, query[item], 0};
    c.layout.paperWidth = s.paper == 1 ? 21590 : 21000;
    c.layout.paperHeight = s.paper == 1 ? 27940 : 29700;
    request(COMCOM_REQ_MARGIN, "request 4");
    request(COMCOM_REQ_NATIVE_COMMAND, "request 6");
    if (file != nullptr) CommandComp2Ext_Close(file);
    if (c.rc != 0) return c;
    c.setup.assign(c.host.nativeCommand + 1, c.host.nativeCommand + 1 + c.host.nativeCommand[0]);
    if (!SetupResolution(c.setup, &c.xDpi, &c.yDpi)) c.xDpi = c.yDpi = 360;
    c.width = static_cast<int>(int64_t{c.layout.printableWidth} * c.xDpi / 2540);
    c.height = static_cast<int>(int64_t{c.layout.printableHeight} * c.yDpi / 2540);
    return c;
}

// A page as the output library set it up.
struct PageFormat {
    int planes = 0;
    int depth[QX_MAX_PLANES] = {};  // bits per pixel
    int planeMode = 0;
    int bandHeight = 0;
};

// One plane's line: packed pixels, most significant bits first, and the span [start, end).
struct PlaneLine {
    const uint8_t *data = nullptr;
    int start = 0, end = 0;
};

// Fills the planes of line y of a page; answers false for a line without dots.
using LineSource = std::function<bool(int page, int y, const PageFormat &, PlaneLine *lines)>;

struct Printed {
    int rc = 0;  // the first failing call's result
    std::string failedCall;
    Bytes stream;  // the set-up run, then every listed item
    std::vector<PageFormat> pages;
};

// Prints `pages` pages of `lines` lines each.
inline Printed PrintPages(const Composed &c, int pages, int lines, const LineSource &source,
                          const Hook &hook = Direct) {
    Printed out;
    out.stream = c.setup;
    void *context = nullptr;
    auto call = [&](const char *what, const std::function<int()> &fn, int expected = 0) {
        if (out.rc != 0) return false;
        const int r = hook(what, fn);
        if (r != expected) {
            out.rc = r;
            out.failedCall = what;
            return false;
        }
        return true;
    };
    auto send = [&](void *list) {
        const auto *l = static_cast<const QxOutputList *>(QXVSLockHNDL(list));
        for (int16_t i = 0; i < l->itemCount; ++i)
            out.stream.insert(out.stream.end(), l->items[i].buffer,
                              l->items[i].buffer + static_cast<uint16_t>(l->items[i].byteCount));
        QXVSUnlockHNDL(list);
        call("OutputComplete", [&] { return OutputComplete(&context); });
    };
    if (!call(
            "OutputOpen", [&] { return OutputOpen(&context); }, QXOUT_OPENED))
        return out;
    call("OutputInitTwo", [&] { return OutputInitTwo(&context, &c.parm, QX_OUTPUT_MODEL); });
    std::vector<PlaneLine> planeLines(QX_MAX_PLANES);
    for (int page = 0; page < pages && out.rc == 0; ++page) {
        if (!call("OutputInitPart", [&] { return OutputInitPart(&context, &c.parm); })) break;
        const auto *ctx = static_cast<const QxOutputContext *>(context);
        PageFormat f;
        f.planes = ctx->inputPlanes;
        f.planeMode = ctx->planeMode;
        f.bandHeight = ctx->bandHeight;
        for (int p = 0; p < f.planes && p < QX_MAX_PLANES; ++p) f.depth[p] = 8 >> ctx->planes[p].pixelShift;
        out.pages.push_back(f);
        for (int y = 0; y < lines && out.rc == 0; ++y) {
            std::fill(planeLines.begin(), planeLines.end(), PlaneLine{});
            if (!source(page, y, f, planeLines.data())) continue;
            QxRasterInfo info;
            std::memset(&info, 0, sizeof info);
            info.rasterNumber = y;
            for (int p = 0; p < f.planes; ++p)
                info.planes[p] = {planeLines[p].data, static_cast<int16_t>(planeLines[p].end),
                                  static_cast<int16_t>(planeLines[p].start), 0};
            void *list = nullptr;
            if (call("OutputProduceTwo", [&] { return OutputProduceTwo(&context, &info, &list); }))
                send(list);
        }
        void *list = nullptr;
        if (c.host.bannerFlag != 0) {
            // The next page of the roll starts after the band that holds this page's last line.
            const int band = f.bandHeight > 0 ? f.bandHeight : 1;
            const int32_t position = (lines + band - 1) / band * band;
            if (call("OutputFormFeed", [&] { return OutputFormFeed(&context, &list, position); })) send(list);
        } else {
            if (call("OutputFlush", [&] { return OutputFlush(&context, &list); })) send(list);
        }
    }
    if (c.host.bannerFlag != 0 && out.rc == 0) {  // the end of the roll
        void *list = nullptr;
        if (call("OutputFlush", [&] { return OutputFlush(&context, &list); })) send(list);
    }
    OutputClose(&context);
    return out;
}

// Pages of seeded random lines: some blank, the rest dots in random spans of each plane, the
// same for a seed whatever thread draws them.
class RandomLines {
  public:
    RandomLines(uint64_t seed, int width) : seed_(seed), width_(width), rows_(QX_MAX_PLANES) {}
    bool operator()(int page, int y, const PageFormat &f, PlaneLine *lines) {
        Rng rng(seed_ ^ (uint64_t(page) << 40) ^ (uint64_t(y) * 0x100000001B3ull));
        if (rng.Below(5) == 0) return false;
        for (int p = 0; p < f.planes; ++p) {
            const size_t bytes = (static_cast<size_t>(width_) * f.depth[p] + 7) / 8;
            Bytes &row = rows_[p];
            row.assign(bytes, 0);
            const int start = static_cast<int>(rng.Below(static_cast<uint32_t>(width_)));
            const int end = start + static_cast<int>(rng.Below(static_cast<uint32_t>(width_ - start) + 1));
            const uint32_t density = rng.Below(4);
            for (int x = start; x < end; ++x) {
                if (rng.Below(4) > density) continue;
                const int bit = x * f.depth[p];
                const uint8_t level = static_cast<uint8_t>(1 + rng.Below((1u << f.depth[p]) - 1));
                row[bit / 8] |= static_cast<uint8_t>(level << (8 - f.depth[p] - bit % 8));
            }
            lines[p] = {row.data(), start, end};
        }
        return true;
    }

  private:
    uint64_t seed_;
    int width_;
    std::vector<Bytes> rows_;
};

}  // namespace vexo::testjobs
