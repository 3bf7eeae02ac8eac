// The host's MEX and array operations. The deliverables are built once per
// host: against Octave's or MATLAB's own mex.h, or against the embedded host's
// declarations. Gateways include this header and nothing host-specific.
#ifndef HOST_MEX_API_H
#define HOST_MEX_API_H

#if defined(BARRIER_HOST_EMBEDDED)
#include "mexhost/mex_decls.h"
#else
#include <mex.h>
#endif

#endif
