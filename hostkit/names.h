// The kit's own words: colour modes, inks and the inks of each plane mode, and the neutral names
// of media and qualities for a model without a description of its own.
#pragma once

#include <string>

namespace vexo::host {

// A media or quality code as a neutral name: the code as a number.
std::string NeutralName(int code);
// The kit's keyword for a media type a model names no PWG keyword for: "vexo-media-N".
std::string NeutralMediaPwg(int code);
// The kit's word for an ink ("cyan", "light-magenta"), "unknown" for others.
const char *InkWord(int ink);

}  // namespace vexo::host
