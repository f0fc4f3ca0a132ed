// Call-sequence state machine: which output operation may run in which state, for cut sheets and
// for banner paper, and the status block that holds the current state.
#include <stdint.h>

#include "output/output_internal.h"
#include "vexo/qxoutput.h"
#include "vexo/qxvs.h"

// prevStatus, nextStatus, result, reserved
extern "C" VEXO_API const QxStatusRow CutPaperTable[22] = {
    { 0,  1,    0, 0},  //  0: op 0
    {-1, -1, -256, 0},  //  1
    { 1,  2,    0, 0},  //  2: op 1, initialise
    {-1, -1, -256, 0},  //  3
    {-1, -1, -256, 0},  //  4: op 2
    { 2,  3,    0, 0},  //  5: op 3, page set-up
    {-1, -1, -256, 0},  //  6
    { 3,  4,    0, 0},  //  7: op 4, raster
    {-1, -1, -256, 0},  //  8
    { 4,  3,    0, 0},  //  9: op 5, complete
    { 5,  6,    0, 0},  // 10
    { 7,  2,    0, 0},  // 11
    {-1, -1, -256, 0},  // 12
    { 3,  7,    0, 0},  // 13: op 6, flush
    { 6,  7,    0, 0},  // 14
    {-1, -1, -256, 0},  // 15
    { 3,  5,    0, 0},  // 16: op 7
    { 6,  5,    0, 0},  // 17
    {-1, -1, -256, 0},  // 18
    { 2,  0,    0, 0},  // 19: op 10
    {-1, -1, -256, 0},  // 20
    {-1, -1,   -1, 0},  // 21: ops 8 and 9, undefined
};

// first row of operations 0 to 10
extern "C" VEXO_API const int16_t CutPaperOffset[11] = {0, 2, 4, 5, 7, 9, 13, 16, 21, 21, 19};

// prevStatus, nextStatus, result, reserved
extern "C" VEXO_API const QxStatusRow BannerPaperTable[31] = {
    { 8,  9,    0, 0},  //  0: op 0
    {-1, -1, -256, 0},  //  1
    { 9, 10,    0, 0},  //  2: op 1, initialise
    {-1, -1, -256, 0},  //  3
    {-1, -1, -256, 0},  //  4: op 2
    {10, 11,    0, 0},  //  5: op 3, page set-up
    {-1, -1, -256, 0},  //  6
    {11, 12,    0, 0},  //  7: op 4, raster
    {-1, -1, -256, 0},  //  8
    {12, 11,    0, 0},  //  9: op 5, complete
    {13, 14,    0, 0},  // 10
    {15, 10,    0, 0},  // 11
    {17, 18,    0, 0},  // 12
    {16, 19,    0, 0},  // 13
    {-1, -1, -256, 0},  // 14
    {10, 16,    0, 0},  // 15: op 6, flush
    {18, 16,    0, 0},  // 16
    {-1, -1, -256, 0},  // 17
    {10, 17,    0, 0},  // 18: op 7
    {18, 17,    0, 0},  // 19
    {-1, -1, -256, 0},  // 20
    {11, 15,    0, 0},  // 21: op 8, form feed
    {14, 15,    0, 0},  // 22
    {-1, -1, -256, 0},  // 23
    {11, 13,    0, 0},  // 24: op 9
    {14, 13,    0, 0},  // 25
    {-1, -1, -256, 0},  // 26
    { 9,  8,    0, 0},  // 27: op 10
    {19,  8,    0, 0},  // 28
    {-1, -1, -256, 0},  // 29
    {-1, -1,   -1, 0},  // 30: unused
};

// first row of operations 0 to 10
extern "C" VEXO_API const int16_t BannerPaperOffset[11] = {0, 2, 4, 5, 7, 9, 15, 18, 21, 24, 27};

namespace {

constexpr int16_t kOpenedState = 1;
constexpr int16_t kBannerOpenedState = 9;
constexpr int16_t kGroupEnd = -1;
constexpr int kFailed = -1;
constexpr int kLastOperation = 10;

template <int N>
constexpr int RowCount(const QxStatusRow (&)[N]) {
    return N;
}

QxStatus *StatusOf(void **status) {
    if (status == nullptr) return nullptr;
    return static_cast<QxStatus *>(*status);
}

// The row that decides `operation` in the current state, or null for a code outside 0 to 10.
const QxStatusRow *DecidingRow(const QxStatus *s, int16_t operation) {
    if (operation < 0 || operation > kLastOperation) return nullptr;
    const bool banner = s->bannerMode == 1;
    const QxStatusRow *rows = banner ? BannerPaperTable : CutPaperTable;
    const int count = banner ? RowCount(BannerPaperTable) : RowCount(CutPaperTable);
    const int16_t *offsets = banner ? BannerPaperOffset : CutPaperOffset;
    for (int i = offsets[operation]; i < count; ++i)
        if (rows[i].prevStatus == s->currentStatus || rows[i].prevStatus == kGroupEnd) return &rows[i];
    return nullptr;
}

}  // namespace

int CheckSequence(void **status, int16_t operation) {
    const QxStatus *s = StatusOf(status);
    if (s == nullptr) return kFailed;
    const QxStatusRow *row = DecidingRow(s, operation);
    return row ? row->result : kFailed;
}

int AdvanceSequence(void **status, int16_t operation) {
    QxStatus *s = StatusOf(status);
    if (s == nullptr) return kFailed;
    const QxStatusRow *row = DecidingRow(s, operation);
    if (row == nullptr || row->prevStatus != s->currentStatus) return kFailed;
    s->currentStatus = row->nextStatus;
    return 0;
}

extern "C" {

VEXO_API int OpenStatus(void **status) {
    if (status == nullptr) return kFailed;
    QxStatus *s = static_cast<QxStatus *>(QXVSNewHNDL(static_cast<int32_t>(sizeof(QxStatus))));
    if (s == nullptr) return kFailed;
    s->currentStatus = kOpenedState;
    s->bannerMode = 0;
    *status = s;
    return 0;
}

VEXO_API int ConvCut2BannerStatus(void **status, const QxParm *parm) {
    QxStatus *s = StatusOf(status);
    if (s == nullptr || s->currentStatus != kOpenedState) return kFailed;
    if (parm != nullptr && parm->bannerFlag == 1) {
        s->bannerMode = 1;
        s->currentStatus = kBannerOpenedState;
    }
    return 0;
}

VEXO_API int CheckPrevStatus(void **status, int16_t operation) { return CheckSequence(status, operation); }

VEXO_API int SetCurrentStatus(void **status, int16_t operation) { return AdvanceSequence(status, operation); }

VEXO_API int CloseStatus(void **status) {
    if (status != nullptr) QXVSDisposeHNDL(status);
    return 0;
}

}  // extern "C"
