// The raster path of a job: PAPPL's raster callbacks, which plan the job in the kit and feed it
// each page's header and lines as they come. The PDF filter drives the same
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

// The resolution the kit prints a started job at (0, 0 before RasterStartJob succeeded), and
// whether its pages are wanted in colour (false for monochrome: grey pages).
void RasterJobPlan(pappl_job_t *job, int *x_dpi, int *y_dpi, bool *color);

}  // namespace vexo::app
