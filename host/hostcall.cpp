#include "host/hostcall.h"

#include <cstring>

#include "host/checks.h"

namespace barrier {

const char* hostFunctionName(const char* name) {
#if defined(BARRIER_HOST_OCTAVE)
  if (std::strcmp(name, "/") == 0) return "mrdivide";
  if (std::strcmp(name, "\\") == 0) return "mldivide";
  if (std::strcmp(name, "'") == 0) return "transpose";
  if (std::strcmp(name, "*") == 0) return "mtimes";
#endif
  return name;
}

mxArray* callHost(const char* name, mxArray* a, mxArray* b, long long rows, long long cols) {
  mxArray* in[2] = {a, b};
  mxArray* out[1] = {nullptr};
  mexCallMATLAB(1, out, b ? 2 : 1, in, hostFunctionName(name));
  mxArray* result = out[0];
  if (result == nullptr) raiseError("the host function %s returned no result.", name);
  if (!isRealDouble(result)) raiseError("the host function %s returned a result that is not a real double array.", name);
  long long m = static_cast<long long>(mxGetM(result));
  long long n = static_cast<long long>(mxGetN(result));
  if ((rows >= 0 && m != rows) || (cols >= 0 && n != cols)) {
    raiseError("the host function %s returned a %lld x %lld result; %lld x %lld was expected.", name, m, n,
               rows, cols);
  }
  return result;
}

}  // namespace barrier
