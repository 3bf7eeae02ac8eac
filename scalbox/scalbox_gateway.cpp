// scalbox(layout, point, lowerBounds, upperBounds, gradientIn, hessianIn)
//   -> [status, gradient, hessian, slacks, inverseSlacks]
// Adds the box barrier terms of every scalar variable to a copy of the given
// gradient and Hessian.
#include <cstring>

#include "host/checks.h"
#include "host/mex_api.h"
#include "layout/layout.h"
#include "scalbox/scalbox_kernel.h"

using namespace barrier;

// The input checks run before the first output is created, so the kernel gets pointers that are
// long enough for the layout. An output the caller did not ask for keeps a null pointer here, and
// the kernel skips it.
extern "C" void mexFunction(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  requireInputCount(nIn, 6, "Expecting 6 input arguments.");
  const mxArray *layoutIn = in[0], *pointIn = in[1], *lowerIn = in[2], *upperIn = in[3],
                *gradientIn = in[4], *hessianIn = in[5];

  const BlockLayout L = checkLayout(layoutIn, "layout");
  requireRealDouble(pointIn, "point");
  requireRealDouble(lowerIn, "lowerBounds");
  requireRealDouble(upperIn, "upperBounds");
  requireRealDouble(gradientIn, "gradientIn");
  requireRealDouble(hessianIn, "hessianIn");

  const int32_t nScalar = L.nScalar, scalarOffset = L.scalarOffset;
  const long long V = L.V;

  const int32_t d = rowCount(hessianIn);
  requireElements(pointIn, "point", V, "the layout needs");
  requireElements(lowerIn, "lowerBounds", nScalar, "the layout's scalar variables need");
  requireElements(upperIn, "upperBounds", nScalar, "the layout's scalar variables need");
  requireElements(gradientIn, "gradientIn", d, "the row count of hessianIn needs");
  requireColumns(hessianIn, "hessianIn", d, "its row count needs");
  // The Hessian may be larger than the layout: V = 3 with d = 5 passes, and the extra rows are
  // copied through. A smaller one is refused, because the kernel writes at layout positions into
  // arrays of d rows.
  if (d < V) raiseError("hessianIn has %d row%s; the layout needs %lld.", d, d == 1 ? "" : "s", V);

  const int slots = outputSlots(nOut);
  const size_t dd = size_t(d);
  mxArray* status = mxCreateDoubleMatrix(1, 1, mxREAL);
  // With no scalar variables the kernel loop does not run, so status 0 means that the gradient and
  // Hessian outputs are plain copies.
  mxGetPr(status)[0] = nScalar > 0 ? 1.0 : 0.0;
  out[0] = status;

  double* gradient = nullptr;
  double* hessian = nullptr;
  double* slacks = nullptr;
  double* inverseSlacks = nullptr;
  if (slots > 1) {
    out[1] = mxCreateDoubleMatrix(dd, 1, mxREAL);
    gradient = mxGetPr(out[1]);
    // The kernel adds in place, and MEX inputs must not be modified, hence the copy. The test on d
    // keeps memcpy away from the null pointer an empty array can have.
    if (d > 0) std::memcpy(gradient, mxGetPr(gradientIn), dd * sizeof(double));
  }
  if (slots > 2) {
    out[2] = mxCreateDoubleMatrix(dd, dd, mxREAL);
    hessian = mxGetPr(out[2]);
    // hessianIn has d rows, so its first d columns are its first d*d values.
    if (d > 0) std::memcpy(hessian, mxGetPr(hessianIn), dd * dd * sizeof(double));
  }
  if (slots > 3) {
    out[3] = mxCreateDoubleMatrix(2 * size_t(nScalar), 1, mxREAL);
    slacks = mxGetPr(out[3]);
  }
  if (slots > 4) {
    out[4] = mxCreateDoubleMatrix(2 * size_t(nScalar), 1, mxREAL);
    inverseSlacks = mxGetPr(out[4]);
  }
  scalarBoxTerms({nScalar, scalarOffset, mxGetPr(lowerIn), mxGetPr(upperIn)}, mxGetPr(pointIn),
                 {gradient, hessian, d, slacks, inverseSlacks});
}
