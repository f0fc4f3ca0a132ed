// NUL-terminated byte strings compared as unsigned bytes. Copy functions take the source first.
#include "vexo/qxvs.h"

extern "C" {

int QXVSCompString(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return QXVS_BAD_ARGUMENT;
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (;; ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
        // The bytes are equal here, so zero ends both strings. A proper prefix has already
        // returned: "ab" against "abc" compares 0 with 'c' and gives -1.
        if (*x == 0) return 0;
    }
}

int32_t QXVSGetLenOfString(const char *s) {
    if (s == nullptr) return QXVS_BAD_ARGUMENT;
    int32_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// The destination needs room for the terminator too, which is copied but not counted in the
// result.
int32_t QXVSCopyString(const char *source, char *destination) {
    if (source == nullptr || destination == nullptr) return QXVS_BAD_ARGUMENT;
    int32_t n = 0;
    while ((destination[n] = source[n]) != 0) ++n;
    return n;
}

int32_t QXVSCatString(const char *source, char *destination) {
    const int32_t d = QXVSGetLenOfString(destination);
    if (d < 0) return d;
    // Copying starts on the old terminator: appending "ab" to "xyz" writes from index 3 and
    // returns 5. A null source leaves the destination unchanged.
    const int32_t s = QXVSCopyString(source, destination + d);
    if (s < 0) return s;
    return d + s;
}

}  // extern "C"
