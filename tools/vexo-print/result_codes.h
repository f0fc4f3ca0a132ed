// What the libraries' result codes mean, in words, for the host's error messages.
#pragma once

#include <string>

namespace vexo::tools {

// Meaning of a result of the composer (CommandComp2 and its requests).
std::string ComposerCodeMeaning(int code);

// Meaning of a result of an output call.
std::string OutputCodeMeaning(int code);

}  // namespace vexo::tools
