// Bounded building of the model-level file names in their 16-byte fields.
#include "database/model_files.h"
#include "vexo/qxvs.h"

namespace vexo::database {
namespace {

constexpr int32_t kExtensionLength = 4;
constexpr int32_t kListPrefix = 5;
constexpr int16_t kMaxModelID = 999;

}  // namespace

int32_t BoundedLength(const char *field, int32_t room) {
    if (field == nullptr) return -1;
    // A text that fills all `room` bytes without a NUL gives -1, so the longest length reported is
    // room - 1.
    for (int32_t i = 0; i < room; ++i)
        if (field[i] == 0) return i;
    return -1;
}

bool BuildName(const char *base, int32_t maxBase, const char *extension, char *name) {
    name[0] = 0;
    const int32_t length = BoundedLength(base, kNameRoom);
    // The third test bounds the caller's own limit: 11 characters, 4 of extension and the NUL fill
    // the 16-byte field exactly.
    if (length < 0 || length > maxBase || maxBase > kNameRoom - 1 - kExtensionLength) return false;
    QXVSCopyData(base, name, length);
    QXVSCopyData(extension, name + length, kExtensionLength);
    name[length + kExtensionLength] = 0;
    return true;
}

bool CalibrationListName(const char *calibrationName, int16_t modelID, char *name) {
    name[0] = 0;
    if (modelID < 0 || modelID > kMaxModelID) return false;
    int32_t n = 0;
    while (n < kListPrefix && calibrationName[n] != 0) {
        name[n] = calibrationName[n];
        ++n;
    }
    // Leading zeros keep the number at three digits: model 7 gives "007". With five prefix
    // characters and ".ini" the name has 12 characters, so it fits the 16-byte field.
    name[n++] = static_cast<char>('0' + modelID / 100);
    name[n++] = static_cast<char>('0' + modelID % 100 / 10);
    name[n++] = static_cast<char>('0' + modelID % 10);
    QXVSCopyData(".ini", name + n, kExtensionLength);
    name[n + kExtensionLength] = 0;
    return true;
}

}  // namespace vexo::database
