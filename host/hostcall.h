// Calls to the host's named functions "/", "\", "'", "*" and "inv".
//
// The code names them by the symbols of this list on every host; on Octave,
// whose mexCallMATLAB does not accept operator symbols, they are mapped to
// mrdivide, mldivide, transpose and mtimes here.
#ifndef HOST_HOSTCALL_H
#define HOST_HOSTCALL_H

#include "host/mex_api.h"

namespace barrier {

// The name under which the current host knows the function `name`.
const char* hostFunctionName(const char* name);

// Evaluates the host function `name` on one or two arrays and returns the new
// result array. Raises a host error when the host returns no result, or a
// result of another shape than rows x cols (pass -1 to accept any size).
mxArray* callHost(const char* name, mxArray* a, mxArray* b, long long rows, long long cols);

inline mxArray* callHost(const char* name, mxArray* a, long long rows, long long cols) {
  return callHost(name, a, nullptr, rows, cols);
}

}  // namespace barrier

#endif
