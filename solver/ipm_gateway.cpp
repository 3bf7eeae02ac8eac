// [x, y, w, S, Z, figures, message, history] = lmi_ipm (M0s, Fs, ins, G, h, A, b, c, x0, opts)
// [...] = lmi_ipm (M0s, Fs, ins, G, h, A, b, c, x0, opts, logdet)
//
// The compiled interior-point iteration behind lmi_solve, which prepares its
// inputs and reads its outputs; not meant to be called directly.
//   M0s, Fs, ins  one entry per cone (an LMI or a stack of LMIs): M0 (m x m),
//            F (m^2 x V, the derivative of vec M; full or sparse), and the
//            detbarrier inputs of its terms (a cell of 23; only the layout,
//            the term tables and the coefficients are read), or [] when
//            every variable is a scalar with coefficient F's column (the
//            solver then factors the coefficients itself)
//   G, h     linear inequalities G x <= h (G sparse p x V)
//   A, b     equalities A x = b (A sparse q x V)
//   c, x0    the cost (V) and the start ([] or V)
//   opts     [tol, maxiter, verbose, seconds already spent, tol_inaccurate,
//            threads (0: the kernels' own setting), form (0 auto, 1 as
//            given, 2 its dual: lmisolve::Form)]
//   logdet   per cone the weight d_g >= 0 of the objective's term
//            -d_g log det M_g(x) (0: none), or [] (or no 11th input) for none
// figures = [status (0 solved, 1 infeasible, 2 unbounded, 3 stalled,
// 4 solved_inaccurate),
// iterations, primal, dual, gap, pinf, dinf]; history is 8 x (iterations + 1).
// Every input is checked and decoded here, once; the iteration then runs
// without a host call but for memory and printing: the Newton matrices come
// from the kernels' tables.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "detbarrier/inputs.h"
#include "detbarrier/kernel_cone_gateway.h"
#include "host/checks.h"
#include "host/mex_api.h"
#include "solver/ipm.h"

using namespace barrier;

namespace {

const int64_t* indexArray(const mwIndex* p, std::size_t n) {
  if constexpr (sizeof(mwIndex) == sizeof(int64_t)) {
    (void)n;
    return reinterpret_cast<const int64_t*>(p);
  } else {
    int64_t* out = static_cast<int64_t*>(mxMalloc(sizeof(int64_t) * (n > 0 ? n : 1)));
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<int64_t>(p[i]);
    return out;
  }
}

lmisolve::SparseMatrix sparseOf(const mxArray* a, const char* name, long long rows, long long cols) {
  if (!mxIsSparse(a) || !mxIsDouble(a) || mxIsComplex(a)) raiseError("%s must be a real sparse double matrix.", name);
  if (static_cast<long long>(mxGetM(a)) != rows || static_cast<long long>(mxGetN(a)) != cols)
    raiseError("%s is %lld x %lld; it must be %lld x %lld.", name, static_cast<long long>(mxGetM(a)),
               static_cast<long long>(mxGetN(a)), rows, cols);
  lmisolve::SparseMatrix s;
  s.rows = rows;
  s.cols = cols;
  const std::size_t nnz = static_cast<std::size_t>(mxGetJc(a)[cols]);
  s.colStart = indexArray(mxGetJc(a), static_cast<std::size_t>(cols) + 1);
  s.rowIndex = indexArray(mxGetIr(a), nnz);
  s.values = mxGetPr(a);
  return s;
}

const double* denseVector(const mxArray* a, const char* name, long long n, bool allowEmpty) {
  if (!isRealDouble(a) || mxIsSparse(a)) raiseError("%s must be a real full double array.", name);
  const long long have = static_cast<long long>(mxGetNumberOfElements(a));
  if (allowEmpty && have == 0) return nullptr;
  if (have != n) raiseError("%s has %lld entries; it must have %lld.", name, have, n);
  return mxGetPr(a);
}

class OctaveHost final : public lmisolve::Host {
 public:
  OctaveHost() : start_(std::chrono::steady_clock::now()) {}
  void* allocate(std::size_t bytes) override { return mxCalloc(bytes, 1); }
  void release(void* p) override { mxFree(p); }
  void print(const char* line) override {
    mexPrintf("%s", line);
    // Long solves show their lines as they come; a flush costs a host
    // evaluation, so at most five a second.
    const double now = seconds();
    if (now - lastFlush_ > 0.2) {
      lastFlush_ = now;
#if defined(BARRIER_HOST_OCTAVE)
      mexEvalString("fflush (stdout);");
#else
      mexEvalString("drawnow;");
#endif
    }
  }
  double seconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
  double lastFlush_ = 0;
};

}  // namespace

extern "C" void mexFunction(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  if (nIn != 10 && nIn != 11)
    raiseError(
        "expecting 10 or 11 inputs (M0s, Fs, ins, G, h, A, b, c, x0, opts[, logdet]); this function serves lmi_solve.");
  if (nOut != 8) raiseError("returns 8 outputs; this function serves lmi_solve.");
  const mxArray* M0s = in[0];
  const mxArray* Fs = in[1];
  const mxArray* ins = in[2];
  if (!mxIsCell(M0s) || !mxIsCell(Fs) || !mxIsCell(ins) || mxGetNumberOfElements(Fs) != mxGetNumberOfElements(M0s) ||
      mxGetNumberOfElements(ins) != mxGetNumberOfElements(M0s))
    raiseError("M0s, Fs and ins must be cells of one entry per cone.");
  const int32_t ng = static_cast<int32_t>(mxGetNumberOfElements(M0s));
  if (!isRealDouble(in[7]) || mxIsSparse(in[7])) raiseError("c must be a real full double vector.");
  const int32_t V = static_cast<int32_t>(mxGetNumberOfElements(in[7]));
  const double* opts = denseVector(in[9], "opts", 7, false);
  if (!(opts[0] > 0) || !(opts[1] >= 0) || opts[1] > 1e6 || !(opts[4] >= opts[0]))
    raiseError("opts holds an invalid tolerance or limit (tol %g, maxiter %g, tol_inaccurate %g).", opts[0], opts[1],
               opts[4]);
  if (!(opts[5] >= 0) || opts[5] > 4096) raiseError("opts(6), the thread count, is %g; it must be 0 to 4096.", opts[5]);
  if (opts[6] != 0 && opts[6] != 1 && opts[6] != 2) raiseError("opts(7), the form, is %g; it must be 0, 1 or 2.", opts[6]);

  lmisolve::Problem P;
  P.V = V;
  P.c = mxGetPr(in[7]);
  P.x0 = denseVector(in[8], "x0", V, true);
  P.tol = opts[0];
  P.tolInaccurate = opts[4];
  P.maxiter = static_cast<int32_t>(opts[1]);
  P.verbose = opts[2] != 0;
  P.elapsedAtStart = opts[3];
  P.threads = static_cast<int32_t>(opts[5]);
  P.form = static_cast<int32_t>(opts[6]);
  const int32_t p = static_cast<int32_t>(mxGetNumberOfElements(in[4]));
  const int32_t q = static_cast<int32_t>(mxGetNumberOfElements(in[6]));
  P.p = p;
  P.q = q;
  P.h = denseVector(in[4], "h", p, false);
  P.b = denseVector(in[6], "b", q, false);
  P.G = sparseOf(in[3], "G", p, V);
  P.A = sparseOf(in[5], "A", q, V);
  if (nIn == 11) {
    // One weight per cone, or none; all zero is none as well.
    const double* logdet = denseVector(in[10], "logdet", ng, true);
    bool any = false;
    for (int32_t g = 0; logdet != nullptr && g < ng; ++g) {
      if (!std::isfinite(logdet[g]) || logdet[g] < 0)
        raiseError("logdet(%d) is %g; a log-det weight must be finite and >= 0 (0: none).", g + 1, logdet[g]);
      any = any || logdet[g] > 0;
    }
    P.logdet = any ? logdet : nullptr;
  }

  lmisolve::Cone* cone = static_cast<lmisolve::Cone*>(mxCalloc(ng > 0 ? ng : 1, sizeof(lmisolve::Cone)));
  KernelCone* kernel = static_cast<KernelCone*>(mxCalloc(ng > 0 ? ng : 1, sizeof(KernelCone)));
  bool* denseCopy = static_cast<bool*>(mxCalloc(ng > 0 ? ng : 1, sizeof(bool)));
  for (int32_t g = 0; g < ng; ++g) {
    const mxArray* M0 = mxGetCell(M0s, g);
    const mxArray* F = mxGetCell(Fs, g);
    const mxArray* list = mxGetCell(ins, g);
    if (M0 == nullptr || !mxIsDouble(M0) || mxIsComplex(M0) || mxGetM(M0) != mxGetN(M0))
      raiseError("cone %d: M0 must be a square real double matrix.", g + 1);
    const int32_t m = static_cast<int32_t>(mxGetM(M0));
    const long long n2 = static_cast<long long>(m) * m;
    new (cone + g) lmisolve::Cone();
    cone[g].m = m;
    if (mxIsSparse(M0)) {
      // A sparse M0 is read into a dense copy.
      double* dense = static_cast<double*>(mxCalloc(static_cast<std::size_t>(n2 > 0 ? n2 : 1), sizeof(double)));
      const mwIndex* jc = mxGetJc(M0);
      const mwIndex* ir = mxGetIr(M0);
      const double* pr = mxGetPr(M0);
      for (int32_t j = 0; j < m; ++j)
        for (mwIndex t = jc[j]; t < jc[j + 1]; ++t) dense[ir[t] + static_cast<std::size_t>(j) * m] = pr[t];
      cone[g].M0 = dense;
      denseCopy[g] = true;
    } else {
      cone[g].M0 = mxGetPr(M0);
    }
    if (F == nullptr) raiseError("cone %d: F is missing.", g + 1);
    if (mxIsSparse(F)) {
      cone[g].sparseF = sparseOf(F, "F", n2, V);
    } else {
      cone[g].denseF = denseVector(F, "F", n2 * V, false);
    }
    if (list == nullptr || (mxIsCell(list) ? mxGetNumberOfElements(list) != kDetInputCount
                                           : mxGetNumberOfElements(list) != 0))
      raiseError("cone %d: ins must hold the %d detbarrier inputs of its terms, or be empty.", g + 1,
                 static_cast<int>(kDetInputCount));
    if (!mxIsCell(list)) continue;
    const mxArray* terms[kDetInputCount];
    for (int k = 0; k < kDetInputCount; ++k) {
      terms[k] = mxGetCell(list, k);
      if (terms[k] == nullptr) raiseError("cone %d: input %d is missing.", g + 1, k + 1);
    }
    char where[48];
    std::snprintf(where, sizeof where, "cone %d: ", g + 1);
    new (kernel + g) KernelCone(decodeKernelCone(terms, m, where));
    if (kernel[g].layout.V != V)
      raiseError("cone %d: its layout describes %d variables; c has %d.", g + 1, kernel[g].layout.V, V);
    cone[g].kernel = kernel + g;
  }
  // Every check passed: the outputs.
  out[0] = mxCreateDoubleMatrix(V, 1, mxREAL);
  out[1] = mxCreateDoubleMatrix(q, 1, mxREAL);
  out[2] = mxCreateDoubleMatrix(p, 1, mxREAL);
  out[3] = mxCreateCellMatrix(1, ng);
  out[4] = mxCreateCellMatrix(1, ng);
  double** S = static_cast<double**>(mxCalloc(ng > 0 ? ng : 1, sizeof(double*)));
  double** Z = static_cast<double**>(mxCalloc(ng > 0 ? ng : 1, sizeof(double*)));
  for (int32_t g = 0; g < ng; ++g) {
    mxArray* s = mxCreateDoubleMatrix(cone[g].m, cone[g].m, mxREAL);
    mxArray* z = mxCreateDoubleMatrix(cone[g].m, cone[g].m, mxREAL);
    S[g] = mxGetPr(s);
    Z[g] = mxGetPr(z);
    mxSetCell(out[3], g, s);
    mxSetCell(out[4], g, z);
  }
  out[7] = mxCreateDoubleMatrix(lmisolve::kHistoryRows, P.maxiter + 1, mxREAL);
  P.cones = ng;
  P.cone = cone;

  lmisolve::Result R;
  R.x = mxGetPr(out[0]);
  R.y = mxGetPr(out[1]);
  R.w = mxGetPr(out[2]);
  R.S = S;
  R.Z = Z;
  R.history = mxGetPr(out[7]);
  OctaveHost host;
  lmisolve::solve(P, host, R);

  mxSetN(out[7], static_cast<mwSize>(R.iterations) + 1);
  out[5] = mxCreateDoubleMatrix(1, 7, mxREAL);
  double* f = mxGetPr(out[5]);
  f[0] = R.status;
  f[1] = R.iterations;
  f[2] = R.primal;
  f[3] = R.dual;
  f[4] = R.gap;
  f[5] = R.pinf;
  f[6] = R.dinf;
  out[6] = mxCreateString(R.message);
  for (int32_t g = 0; g < ng; ++g)
    if (denseCopy[g]) mxFree(const_cast<double*>(cone[g].M0));
  mxFree(S);
  mxFree(Z);
  mxFree(denseCopy);
  mxFree(kernel);
  mxFree(cone);
}
