// Bounded joining of a directory and a file name (internal to the support module).
#pragma once

#include <stdint.h>

// Joins pathDesc (or nothing when null), one "/" if needed, and fileName into buffer. Returns the
// joined length, always at most bufferSize - 1, or -128 when the parts are missing or too long.
int32_t BuildFilePath(const char *pathDesc, const char *fileName, char *buffer, int32_t bufferSize);

// Room for a joined path when opening or deleting, and for a temporary file's directory and prefix.
constexpr int32_t kPathRoom = 288;
constexpr int32_t kTempPrefixRoom = 280;
