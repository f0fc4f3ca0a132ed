// The database queries as the composer asks them while it holds the model data file open: they
// read through the caller's stream instead of opening the file by name again. The exported
// functions are these with no stream, and open and close the file themselves.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "database/database_file.h"
#include "vexo/qxparm.h"

namespace vexo::database {

// Each takes the stream of the model data file that parm names, or null to open that file by name
// for the one call. A stream is read from wherever it stands and left anywhere. A request that
// asks several of them through one stream passes its RequestDatabase to each (or null): what one
// has read, a later one takes from there.
int FormatOf(const QxParm *parm, FILE *stream, RequestDatabase *request = nullptr);
int SeparatedStructTypeOf(int32_t tableID, const QxParm *parm, FILE *stream, RequestDatabase *request = nullptr);
int CombinedQuery(const QxParm *parm, void *result, FILE *stream, RequestDatabase *request = nullptr);
int SeparatedQuery(int32_t tableID, const QxParm *parm, void *result, FILE *stream,
                   RequestDatabase *request = nullptr);

}  // namespace vexo::database
