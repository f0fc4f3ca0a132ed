// The kit's version, its own result codes, the default model folder, and messages into a caller's
// buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kit_error.h"
#include "vexo/vexohost.h"

namespace vexo::host {

// Copies at most size - 1 bytes and then terminates, so a text of 11 bytes with a size of 8 leaves
// 7 bytes and the zero. The early return also keeps size - 1 from wrapping round when size is 0.
// The C functions below share no state and may be called in any order.
void CopyMessage(const std::string &text, char *room, size_t size) {
    if (room == nullptr || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(room, text.data(), n);
    room[n] = '\0';
}

}  // namespace vexo::host

extern "C" {

const char *vexo_host_version(void) {
    return VEXO_HOST_VERSION;
}

// Every path returns a string literal, so the result is never null and must not be freed.
const char *vexo_strerror(int code) {
    switch (code) {
        case VEXO_OK:
            return "success";
        case VEXO_ERR_ARGUMENT:
            return "bad argument or call out of order";
        case VEXO_ERR_MEMORY:
            return "out of memory";
        case VEXO_ERR_MODEL:
            return "model file missing, unreadable or not a model";
        case VEXO_ERR_UNSUPPORTED:
            return "the model does not print this setting";
        case VEXO_ERR_COMPOSER:
            return "a composer request failed";
        case VEXO_ERR_OUTPUT:
            return "an output call failed";
        case VEXO_ERR_WRITE:
            return "the printer stream could not be written";
        case VEXO_ERR_PAGE:
            return "the page or line does not fit the job";
        case VEXO_ERR_SETTING:
            return "unknown setting or unreadable value";
        case VEXO_ERR_STOPPED:
            return "the host's progress check stopped the job";
        default:
            return "unknown result code";
    }
}

const char *vexo_default_model_dir(void) {
    // Read afresh on each call; the pointer belongs to the environment, so a later change to the
    // variable may invalidate it.
    const char *dir = std::getenv("VEXO_MODEL_DIR");
    // A variable set to nothing counts as unset.
    if (dir != nullptr && dir[0] != '\0') return dir;
    return VEXO_DEFAULT_MODEL_DIR;
}

}  // extern "C"
