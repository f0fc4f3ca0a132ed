// A failure inside the kit on its way to the C interface: the VEXO_ERR_* code, the library result
// or callback value behind it, the full message and, for a refused setting, its name.
#pragma once

#include <string>

namespace vexo::host {

struct KitError {
    int code;
    int library = 0;
    std::string message;
    const char *setting = nullptr;  // "media", "quality", ... (static text) for VEXO_ERR_UNSUPPORTED
};

// Copies `text` into a caller's buffer of `size` bytes, cut short and always terminated.
void CopyMessage(const std::string &text, char *room, size_t size);

}  // namespace vexo::host
