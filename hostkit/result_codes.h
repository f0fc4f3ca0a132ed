// What the libraries' result codes mean, in words, for the host's error messages.
#pragma once

#include <string>

namespace vexo::tools {

// The texts themselves, from the kit's one table (static storage).
const char *ComposerResultText(int code);
const char *OutputResultText(int code, const char *call);

// Meaning of a result of the composer (CommandComp2 and its requests).
std::string ComposerCodeMeaning(int code);

// Meaning of a result of the output call named `call` (e.g. "OutputInitPart").
std::string OutputCodeMeaning(int code, const std::string &call);

}  // namespace vexo::tools
