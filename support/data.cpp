// Byte-order test and swaps, overlap-safe copy, fill and equality test. Data files are
// little-endian; readers ask QXVSCheckEndian(2, 0) once and swap fields with QXVSSwapData.
#include <string.h>

#include "vexo/qxvs.h"

namespace {

// The host's byte-order code: the first byte in memory of the 16-bit constant 0x0102.
int HostByteOrder() {
    const uint16_t probe = 0x0102;
    uint8_t first;
    memcpy(&first, &probe, 1);
    return first;
}

}  // namespace

extern "C" {

int QXVSCheckEndian(int first, int second) {
    const int host = HostByteOrder();
    if (first == QXVS_ORDER_HOST) first = host;
    if (second == QXVS_ORDER_HOST) second = host;
    if (first < 0 || first > 2 || second < 0 || second > 2) return QXVS_BAD_ARGUMENT;
    return first != second ? 1 : 0;
}

void QXVSSwapData(void *data, int unitSize, int32_t count) {
    if (data == nullptr || count <= 0) return;
    uint8_t *p = static_cast<uint8_t *>(data);
    if (unitSize == 2) {
        for (int32_t i = 0; i < count; ++i, p += 2) {
            const uint8_t t = p[0];
            p[0] = p[1];
            p[1] = t;
        }
    } else if (unitSize == 4) {
        for (int32_t i = 0; i < count; ++i, p += 4) {
            uint8_t t = p[0];
            p[0] = p[3];
            p[3] = t;
            t = p[1];
            p[1] = p[2];
            p[2] = t;
        }
    }
}

// The effect is that of an overlap-safe move, which the C library's memmove gives directly.
void QXVSCopyData(const void *source, void *destination, int32_t length) {
    if (source == nullptr || destination == nullptr || source == destination || length <= 0) return;
    memmove(destination, source, static_cast<size_t>(length));
}

void QXVSSetData(void *destination, int value, int32_t length) {
    if (destination == nullptr || length <= 0) return;
    memset(destination, value & 0xFF, static_cast<size_t>(length));
}

int QXVSCompData(const void *a, const void *b, int32_t length) {
    if (a == nullptr || b == nullptr) return QXVS_BAD_ARGUMENT;
    if (length <= 0) return 1;
    return memcmp(a, b, static_cast<size_t>(length)) == 0 ? 1 : 0;
}

int QXVSGetSystemInfo(int selector, int32_t *value) {
    if (value == nullptr) return QXVS_BAD_ARGUMENT;
    *value = 0;
    if (selector == 1) {
        *value = 3;
        return 0;
    }
    return QXVS_BAD_ARGUMENT;
}

}  // extern "C"
