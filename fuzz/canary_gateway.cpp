// A deliberately broken gateway for the sanitizer build's self-test: input 1
// selects the fault. 1 reads one element past the end of input 2, 2 leaks a
// heap block, 3 converts a double out of int range (undefined behaviour).
// If the sanitizers did not report these from inside a dlopen'ed
// deliverable, the fuzzers' silence would mean nothing.
#include <cstdlib>

#include "mexhost/mex_decls.h"

extern "C" __attribute__((visibility("default"))) void mexFunction(int, mxArray* out[], int nIn, const mxArray* in[]) {
  if (nIn < 2) mexErrMsgTxt("needs a fault number and an array");
  const int fault = static_cast<int>(mxGetPr(in[0])[0]);
  const double* a = mxGetPr(in[1]);
  const volatile double* p = a;
  double sum = 0.0;
  switch (fault) {
    case 1:
      sum = p[mxGetM(in[1]) * mxGetN(in[1])];
      break;
    case 2: {
      double* volatile leaked = static_cast<double*>(std::malloc(64));
      leaked[0] = a[0];
      sum = leaked[0];
      break;
    }
    default: {
      const volatile double huge = 1e300 * (fault - 2);
      sum = static_cast<int>(huge);
      break;
    }
  }
  out[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxGetPr(out[0])[0] = sum;
}
