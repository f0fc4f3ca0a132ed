// Model-level files beside the model data files: bounded file-name building and the calibration
// list search (internal to the database module; the tests call the search on memory directly).
#pragma once

#include <stdint.h>

#include "vexo/qxsptsrc.h"

namespace vexo::database {

// Every model-level file name lives in a 16-byte field: at most 15 characters and a NUL.
constexpr int32_t kNameRoom = 16;
// A base name leaves room for a four-character extension and the NUL.
constexpr int32_t kMaxBaseName = kNameRoom - 5;

// Length of the NUL-terminated text in a field of `room` bytes, or -1 without a NUL there.
int32_t BoundedLength(const char *field, int32_t room);

// name = base + extension (four characters). False, with name left empty, when base is longer than
// maxBase or holds no NUL within a name field.
bool BuildName(const char *base, int32_t maxBase, const char *extension, char *name);

// The calibration list's file name: the first five bytes of the calibration name (fewer when it is
// shorter), the model ID as three digits, ".ini". False for a model ID outside 0 to 999, which has
// no three-digit form.
bool CalibrationListName(const char *calibrationName, int16_t modelID, char *name);

// Searches list content of `length` bytes (not terminated) for the first line that matches the
// query and copies its name field (at most 14 characters and a NUL) into name. False, with name
// untouched, when a line ends the search before a match or no line matches.
bool SearchCalibrationList(const uint8_t *content, int32_t length, const QXCalibrationQuery &query,
                           char *name);

}  // namespace vexo::database
