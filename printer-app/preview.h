// The preview of what a job sent: the printer stream of its first page decoded back into its
// planes (streamkit) and drawn small, as the inks would show on paper.
#pragma once

#include <string>

#include "vexo/vexohost.h"

namespace vexo::app {

// Pixels per inch of a preview, whatever the job's resolution.
inline constexpr int kPreviewDpi = 90;

// Reads the stream in `stream_path` (written for the job `info` describes), draws its first page
// and writes it to `png_path`. Answers false with the reason in `error` when the stream does not
// decode or the image cannot be written.
bool WritePreview(const std::string &stream_path, const vexo_job_info &info, const std::string &png_path,
                  int *width, int *height, std::string *error);

}  // namespace vexo::app
