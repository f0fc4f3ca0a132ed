// The output library's call sequence, with every list it hands back sent and acknowledged.
#include "output_session.h"

#include <algorithm>

#include "result_codes.h"
#include "vexo/qxvs.h"

namespace vexo::host {

namespace {

// Drives one output handle from opening to closing and carries the bytes it yields to the write
// callback. Produce, Flush and FormFeed share one path: a non-zero result becomes a KitError,
// otherwise SendList passes the items to Send in order and reports completion. Planes reads the
// context behind the same handle, so set-up has to come first.
std::string OnPage(const std::string &call, int page) {
    return call + " (page " + std::to_string(page) + ")";
}

}  // namespace

OutputSession::OutputSession() {
    const int result = OutputOpen(&handle_);
    if (result != QXOUT_OPENED) {
        // A constructor that throws gets no destructor call, so the handle is closed here before
        // Fail.
        OutputClose(&handle_);
        handle_ = nullptr;
        Fail("OutputOpen", result);
    }
}

OutputSession::~OutputSession() {
    if (handle_ != nullptr) OutputClose(&handle_);
}

// The text must begin with the bare library name, since OutputResultText picks some meanings by
// that prefix.
void OutputSession::Fail(const std::string &call, int result) {
    throw KitError{VEXO_ERR_OUTPUT, result,
                   call + " failed with " + std::to_string(result) + ": " + OutputResultText(result, call.c_str())};
}

void OutputSession::InitJob(const QxParm &parm) {
    const int result = OutputInitTwo(&handle_, &parm, QX_OUTPUT_MODEL);
    if (result != 0) Fail("OutputInitTwo", result);
}

void OutputSession::InitPage(const QxParm &parm, int page) {
    const int result = OutputInitPart(&handle_, &parm);
    if (result != 0) Fail(OnPage("OutputInitPart", page), result);
}

int OutputSession::Planes(vexo_plane planes[VEXO_MAX_PLANES]) const {
    const QxOutputContext &context = Record();
    vexo_plane_ink inks[VEXO_MAX_PLANES];
    const int count =
        std::min<int>(vexo_plane_mode_inks(context.planeMode, inks, VEXO_MAX_PLANES), context.inputPlanes);
    for (int p = 0; p < count; ++p) {
        planes[p].ink = inks[p].ink;
        // A shift of 3 gives 1 bit per pixel, 2 gives 2 bits and 1 gives 4.
        planes[p].depth = 8 >> context.planes[p].pixelShift;
    }
    return std::max(count, 0);
}

void OutputSession::Send(const void *data, size_t length) {
    if (length == 0) return;
    // Without a writer the value is -1, so bytes with nowhere to go raise the same error as a
    // refusal.
    const int value = write_ == nullptr ? -1 : write_(user_, data, length);
    if (value != 0)
        throw KitError{VEXO_ERR_WRITE, value,
                       "the write callback refused " + std::to_string(length) + " bytes with " +
                           std::to_string(value)};
}

void OutputSession::SendList(void *listHandle, const Call &call) {
    if (listHandle == nullptr)
        throw KitError{VEXO_ERR_OUTPUT, 0, call.Name() + " succeeded but handed back no output list"};
    const auto *list = static_cast<const QxOutputList *>(QXVSLockHNDL(listHandle));
    for (int16_t i = 0; i < list->itemCount; ++i) {
        const QxOutputItem &item = list->items[i];
        // The byte count is a 16-bit field; band buffers may exceed 32767 bytes.
        try {
            // A count read as -25536 becomes 40000 here; widened to size_t directly, it would turn
            // into a huge length.
            Send(item.buffer, static_cast<uint16_t>(item.byteCount));
        } catch (...) {
            QXVSUnlockHNDL(listHandle);
            throw;
        }
    }
    QXVSUnlockHNDL(listHandle);
    // Reached only once every item was accepted; a refused write leaves the list unlocked but
    // unacknowledged.
    const int result = OutputComplete(&handle_);
    if (result != 0) Fail("OutputComplete", result);
}

std::string OutputSession::Call::Name() const {
    if (page <= 0) return std::string(name) + " (end of the banner job)";
    return OnPage(name, page) + (line >= 0 ? " at raster " + std::to_string(line) : "");
}

void OutputSession::Produce(const QxRasterInfo &info, int page, int line) {
    void *list = nullptr;
    const Call call{"OutputProduceTwo", page, line};
    const int result = OutputProduceTwo(&handle_, &info, &list);
    if (result != 0) Fail(call.Name(), result);
    SendList(list, call);
}

void OutputSession::Flush(int page) {
    void *list = nullptr;
    const Call call{"OutputFlush", page, -1};
    const int result = OutputFlush(&handle_, &list);
    if (result != 0) Fail(call.Name(), result);
    SendList(list, call);
}

void OutputSession::FormFeed(int32_t position, int page) {
    void *list = nullptr;
    const Call call{"OutputFormFeed", page, -1};
    const int result = OutputFormFeed(&handle_, &list, position);
    if (result != 0) Fail(call.Name(), result);
    SendList(list, call);
}

}  // namespace vexo::host
