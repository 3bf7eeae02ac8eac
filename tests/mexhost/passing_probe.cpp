// hostpass_probe(k, A) -> results
// How the host passes inputs and takes outputs.
//   k = 1: output 1 is the address of A's values as the gateway sees them
//          (a double holds any user-space address exactly); with a second
//          output slot, output 2 is a new array holding a copy of A read
//          through that address
//   k = 2: returns the input A itself in output 1
//   k = 3: creates one 2 x 2 array [1 3; 2 4] and stores it in output slots
//          1 and 2
//   k = 4: returns a new A(1) x A(2) array that it never writes
#include <cstdint>

#include "host/checks.h"
#include "host/mex_api.h"
#include "layout/layout.h"

using namespace barrier;

extern "C" void mexFunction(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  requireInputCount(nIn, 1, "Expecting at least 1 input argument (the mode k).");
  requireRealDouble(in[0], "k");
  requireElements(in[0], "k", 1, "the mode needs");
  const int32_t k = truncInt32(mxGetPr(in[0])[0]);
  if (k < 1 || k > 4) raiseError("k is %d; the modes are 1 to 4.", static_cast<int>(k));
  if (k != 3 && nIn < 2) raiseError("mode %d needs k and A.", static_cast<int>(k));

  if (k == 1) {
    const double* a = mxGetPr(in[1]);
    out[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(out[0])[0] = static_cast<double>(reinterpret_cast<std::uintptr_t>(a));
    if (outputSlots(nOut) > 1) {
      const mwSize rows = mxGetM(in[1]), cols = mxGetN(in[1]);
      out[1] = mxCreateDoubleMatrix(rows, cols, mxREAL);
      double* copy = mxGetPr(out[1]);
      for (mwSize e = 0; e < rows * cols; ++e) copy[e] = a[e];
    }
    return;
  }
  if (k == 2) {
    out[0] = const_cast<mxArray*>(in[1]);
    return;
  }
  if (k == 4) {
    requireRealDouble(in[1], "A");
    requireElements(in[1], "A", 2, "mode 4 needs");
    const double* shape = mxGetPr(in[1]);
    out[0] = mxCreateDoubleMatrix(static_cast<mwSize>(shape[0]), static_cast<mwSize>(shape[1]), mxREAL);
    return;
  }
  if (outputSlots(nOut) < 2) raiseError("mode 3 needs two output slots.");
  mxArray* shared = mxCreateDoubleMatrix(2, 2, mxREAL);
  for (int e = 0; e < 4; ++e) mxGetPr(shared)[e] = e + 1;
  out[0] = shared;
  out[1] = shared;
}
