// Shared helpers of the output tests: job records for the common print modes and a context that
// is opened and set up for a page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "output/output_internal.h"
#include "support/alloc_hook.h"
#include "vexo/qxoutput.h"

namespace outtest {

// Raw codes that select the quality and media indices.
constexpr int16_t kQualityCode[5] = {1, 15, 10, 5, 0};  // quality index 0 to 4
constexpr int16_t kMediaCode[14] = {0, 7, 1, 18, 15, 16, 27, 52, 28, 42, 36, 51, 50, 53};  // media index 0 to 13

inline QxParm Parm(int quality, int media, int16_t head = 0, int16_t banner = 0) {
    QxParm p{};
    p.printQuality = kQualityCode[quality];
    p.mediaType = kMediaCode[media];
    p.printHead = head;
    p.bannerFlag = banner;
    return p;
}

// Plane mode 5 (C M Y K, 2-bit planes, band height 8).
inline QxParm FourPlaneParm(int16_t banner = 0) { return Parm(3, 0, 0, banner); }

inline QxOutputContext *Ctx(void *handle) { return static_cast<QxOutputContext *>(handle); }
inline int16_t State(void *handle) { return static_cast<QxStatus *>(Ctx(handle)->statusHandle)->currentStatus; }

// Opens a context and initialises it for a job; sets up one page unless told not to.
struct OpenContext {
    void *handle = nullptr;
    explicit OpenContext(const QxParm &parm, bool setUpPage = true) {
        EXPECT_EQ(OutputOpen(&handle), QXOUT_OPENED);
        EXPECT_EQ(OutputInitTwo(&handle, &parm, QX_OUTPUT_MODEL), 0);
        if (setUpPage) {
            EXPECT_EQ(OutputInitPart(&handle, &parm), 0);
        }
    }
    ~OpenContext() { OutputClose(&handle); }
    OpenContext(const OpenContext &) = delete;
    OpenContext &operator=(const OpenContext &) = delete;
    QxOutputContext *operator->() const { return Ctx(handle); }
    QxOutputContext *get() const { return Ctx(handle); }
};

// Bytes of slot 0 of an unlocked block.
inline std::vector<uint8_t> Bytes(const QxBCB &block) {
    const uint8_t *p = static_cast<const uint8_t *>(block.bufferHandles[0]);
    if (p == nullptr) return {};
    return std::vector<uint8_t>(p, p + block.recordedLengths[0]);
}

// Bytes of every item of an output list, one vector per item.
inline std::vector<std::vector<uint8_t>> Items(void *listHandle) {
    std::vector<std::vector<uint8_t>> out;
    const QxOutputList *list = static_cast<const QxOutputList *>(listHandle);
    for (int i = 0; i < list->itemCount; ++i)
        out.emplace_back(list->items[i].buffer, list->items[i].buffer + list->items[i].byteCount);
    return out;
}

using ByteVec = std::vector<uint8_t>;

inline ByteVec Cat(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const ByteVec &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// `n` blank lines.
inline ByteVec Ends(int n) { return ByteVec(n, 0x80); }
// A raster data command holding `lines`.
inline ByteVec Raster(const ByteVec &lines) {
    return Cat({{0x1B, 0x28, 0x46, static_cast<uint8_t>(lines.size() & 0xFF), static_cast<uint8_t>(lines.size() >> 8)},
                lines});
}

}  // namespace outtest
