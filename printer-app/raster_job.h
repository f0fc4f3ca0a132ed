// The raster path of a job: PAPPL's raster callbacks, which feed the kit line by line at the
// resolution the model prints the job's media and quality at. The PDF filter drives the same
// calls with the pages Ghostscript renders.
#pragma once

#include <pappl/pappl.h>

namespace vexo::app {

bool RasterStartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool RasterStartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool RasterWriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                     const unsigned char *line);
bool RasterEndPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool RasterEndJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// The resolution the kit prints a started job at (0, 0 before RasterStartJob succeeded).
void RasterJobResolution(pappl_job_t *job, int *x_dpi, int *y_dpi);

}  // namespace vexo::app
