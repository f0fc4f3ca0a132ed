// vexo-print --capabilities: the model's capability table from the kit, as text or JSON.
#pragma once

#include <string>

namespace vexo::tools {

// Prints the table to standard output; answers the exit status.
int PrintCapabilities(const std::string &modelDir, const std::string &modelFile, bool json);

}  // namespace vexo::tools
