// [gradient, hessian, extra1, extra2] = hessian_floor(shape, ...)
// The least work any gateway returning a gradient and a Hessian must do: it
// creates a V x 1 and a V x V output (and, when shape(2) = e > 0, two e x e
// outputs) through the host and writes every entry once. shape = [V], [V, e]
// or [V, e, threads]: the V x V output is written by `threads` threads
// (default 1), column ranges of equal size, as a threaded call would. Further
// inputs are accepted and ignored, so that a benchmark can pass the same
// inputs as the call whose time it bounds.
#include <cstddef>

#include "parallel/threads.h"
#include "host/checks.h"
#include "host/mex_api.h"
#include "layout/layout.h"

using namespace barrier;

namespace {

mxArray* writtenMatrix(int32_t rows, int32_t cols, double value, int threads = 1) {
  // Created uninitialised, as the calls create the Hessians they write whole.
  mxArray* a = mxCreateUninitNumericMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), mxDOUBLE_CLASS,
                                           mxREAL);
  double* p = mxGetPr(a);
  if (threads < 1) threads = 1;
  if (threads > kMaxThreads) threads = kMaxThreads;
  runOnThreads(threads, [&](int t) {
    const std::ptrdiff_t c0 = std::ptrdiff_t(cols) * t / threads, c1 = std::ptrdiff_t(cols) * (t + 1) / threads;
    for (std::ptrdiff_t k = c0 * rows; k < c1 * rows; ++k) p[k] = value;
  });
  return a;
}

}  // namespace

extern "C" void mexFunction(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  if (nIn < 1) raiseError("Expecting at least 1 input argument.");
  requireRealDouble(in[0], "shape");
  requireElements(in[0], "shape", 1, "the order V needs");
  const double* shape = mxGetPr(in[0]);
  const int32_t V = truncInt32(shape[0]);
  const int32_t e = elementCount(in[0]) > 1 ? truncInt32(shape[1]) : 0;
  const int32_t threads = elementCount(in[0]) > 2 ? truncInt32(shape[2]) : 1;
  requireNonNegative(V, "shape(1)");
  requireNonNegative(e, "shape(2)");
  requireFitsInt32(static_cast<long long>(V) * V, "the number of Hessian entries");
  requireFitsInt32(static_cast<long long>(e) * e, "the number of entries of an extra output");

  const int slots = outputSlots(nOut);
  // The workers are woken before the outputs are created, as a threaded
  // call wakes them before its serial part.
  if (threads > 1) wakeWorkers();
  out[0] = writtenMatrix(V, 1, 1.0);
  if (slots > 1) out[1] = writtenMatrix(V, V, 1.0, threads);
  if (threads > 1) restWorkers();
  if (e > 0 && slots > 2) out[2] = writtenMatrix(e, e, 1.0);
  if (e > 0 && slots > 3) out[3] = writtenMatrix(e, e, 1.0);
}
