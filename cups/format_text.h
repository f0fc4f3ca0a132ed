// printf into a std::string, for the filter's messages and the PPD's lines.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vexo::cupsfilter {

// Texts longer than 1023 bytes are cut: no message or PPD line comes near that.
inline std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Printf(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace vexo::cupsfilter
