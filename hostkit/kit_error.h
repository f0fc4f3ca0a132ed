// A failure inside the kit on its way to the C interface: the VEXO_ERR_* code, the library result
// or callback value behind it, and the full message.
#pragma once

#include <string>

namespace vexo::host {

struct KitError {
    int code;
    int library = 0;
    std::string message;
};

// Copies `text` into a caller's buffer of `size` bytes, cut short and always terminated.
void CopyMessage(const std::string &text, char *room, size_t size);

}  // namespace vexo::host
