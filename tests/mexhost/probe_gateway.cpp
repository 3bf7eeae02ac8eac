// hostcall_probe(k, A[, B]) -> result
// Exercises the host's named functions and its per-call memory rules.
//   k = 1: A / B     k = 2: A \ B     k = 3: A'     k = 4: A * B     k = 5: inv(A)
//   k = 6: takes a 16-double scratch block and creates a 3 x 3 array, then
//          raises "mode 6 fails after allocating." (the host releases both)
//   k = 7: fills every provided output slot with its 1-based index and also
//          stores two new arrays past the last provided slot (embedded host
//          only: the stray stores land in its guard slots)
//   k = 8: takes two scratch blocks and creates two arrays, frees one of each,
//          prints "probe kept 2 allocations\n" and returns 8 (the host
//          releases the other two)
//   k = 9: destroys its input A (embedded host only, which refuses)
// Modes 1 to 5 return the host's result in output 1; A and B must be real
// double arrays, and the host checks their shapes.
#include "host/checks.h"
#include "host/hostcall.h"
#include "host/mex_api.h"
#include "layout/layout.h"

using namespace barrier;

namespace {

const char* const kNames[5] = {"/", "\\", "'", "*", "inv"};

mxArray* scalarArray(double v) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxGetPr(a)[0] = v;
  return a;
}

}  // namespace

extern "C" void mexFunction(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  requireInputCount(nIn, 1, "Expecting at least 1 input argument (the mode k).");
  requireRealDouble(in[0], "k");
  requireElements(in[0], "k", 1, "the mode needs");
  const int32_t k = truncInt32(mxGetPr(in[0])[0]);
  if (k < 1 || k > 9) raiseError("k is %d; the modes are 1 to 9.", static_cast<int>(k));

  if (k <= 5) {
    const bool binary = k == 1 || k == 2 || k == 4;
    const int needed = binary ? 3 : 2;
    if (nIn < needed) {
      raiseError("mode %d (%s) needs %s; %d input%s given.", static_cast<int>(k), kNames[k - 1],
                 binary ? "k, A and B" : "k and A", nIn, nIn == 1 ? " was" : "s were");
    }
    requireRealDouble(in[1], "A");
    if (binary) requireRealDouble(in[2], "B");
    mxArray* a = const_cast<mxArray*>(in[1]);
    mxArray* b = binary ? const_cast<mxArray*>(in[2]) : nullptr;
    out[0] = callHost(kNames[k - 1], a, b, -1, -1);
    return;
  }

  if (k == 6) {
    hostScratchOf<double>(16);
    mxCreateDoubleMatrix(3, 3, mxREAL);
    raiseError("mode 6 fails after allocating.");
  }

  if (k == 7) {
#if defined(BARRIER_HOST_EMBEDDED)
    const int slots = outputSlots(nOut);
    for (int s = 0; s < slots; ++s) out[s] = scalarArray(s + 1);
    out[slots] = scalarArray(slots + 1);
    out[slots + 1] = scalarArray(slots + 2);
    return;
#else
    (void)nOut;
    raiseError("mode 7 needs the embedded host.");
#endif
  }

  if (k == 8) {
    double* kept = hostScratchOf<double>(4);
    double* freed = hostScratchOf<double>(4);
    mxArray* keptArray = mxCreateDoubleMatrix(2, 2, mxREAL);
    mxArray* destroyed = mxCreateDoubleMatrix(2, 2, mxREAL);
    kept[0] = freed[0] = mxGetPr(keptArray)[0] = mxGetPr(destroyed)[0] = 1.0;
    mxFree(freed);
    mxFree(nullptr);
    mxDestroyArray(destroyed);
    mexPrintf("probe kept %d allocations\n", 2);
    out[0] = scalarArray(8);
    return;
  }

#if defined(BARRIER_HOST_EMBEDDED)
  if (nIn < 2) raiseError("mode 9 needs k and A; %d input was given.", nIn);
  mxDestroyArray(const_cast<mxArray*>(in[1]));
  out[0] = scalarArray(9);
#else
  raiseError("mode 9 needs the embedded host.");
#endif
}
