// What the libraries' result codes mean, in words, for the host's error messages.
#pragma once

namespace vexo::host {

// The texts themselves, from the kit's one table (static storage).
const char *ComposerResultText(int code);
const char *OutputResultText(int code, const char *call);

}  // namespace vexo::host
