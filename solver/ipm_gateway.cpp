// [x, y, w, S, Z, figures, message, history] = lmi_ipm (M0s, Fs, ins, G, h, A, b, c, x0, opts)
//
// The compiled interior-point iteration behind lmi_solve, which prepares its
// inputs and reads its outputs; not meant to be called directly.
//   M0s, Fs, ins  one entry per cone (an LMI or a stack of LMIs): M0 (m x m),
//            F (m^2 x V, the derivative of vec M; full or sparse), the 23
//            detbarrier inputs of its terms (the value slots, constTerm and
//            mode are set here: x = 0, constTerm = I, derivatives with the
//            products across kinds)
//   G, h     linear inequalities G x <= h (G sparse p x V)
//   A, b     equalities A x = b (A sparse q x V)
//   c, x0    the cost (V) and the start ([] or V)
//   opts     [tol, maxiter, verbose, seconds already spent, symLen, skewLen,
//            rectLen, nScalar, tol_inaccurate] (symLen..nScalar: the
//            layout's value lengths)
// figures = [status (0 solved, 1 infeasible, 2 unbounded, 3 stalled,
// 4 solved_inaccurate),
// iterations, primal, dual, gap, pinf, dinf]; history is 8 x (iterations + 1).
// The Newton matrix of every cone is the Hessian of detbarrier's own gateway
// at x = 0 for the coefficients carried through the scaling.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "detbarrier/detbarrier_gateway.h"
#include "host/checks.h"
#include "host/mex_api.h"
#include "solver/ipm.h"
#include "solver/lapack.h"

using namespace barrier;

namespace {

constexpr int kInputs = 23;
// detbarrier's inputs, 0-based.
constexpr int kSymValuesIn = 6, kSkewValuesIn = 10, kRectValuesIn = 14, kScalarValuesIn = 18;
constexpr int kScalarPlusIn = 16, kScalarMinusIn = 17, kFactorsIn = 19, kFactorsTIn = 20;
constexpr int kConstTermIn = 21, kModeIn = 22;

// The coefficient stacks of m columns (symPlus, symMinus, symCrossLeft,
// symCrossRight, skewLeft, skewRight, rectLeft, rectRight): carried through
// the scaling from the right; the factor columns of m rows (scalarPlus,
// scalarMinus) from the left.
bool isRowScaled(int k) { return (k >= 2 && k <= 5) || k == 8 || k == 9 || k == 12 || k == 13; }

// One cone's kernel inputs: the originals and, for those carried through
// the scaling, the working copies the call reads.
struct ConeInputs {
  const mxArray* original[kInputs];
  mxArray* call[kInputs];
  bool fromRight[kInputs];
  bool fromLeft[kInputs];
  bool factors;
  int32_t m;
  mxArray* hessian;  // the last Newton matrix, until released
};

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
  explicit OctaveHost(ConeInputs* cones) : cones_(cones), start_(std::chrono::steady_clock::now()) {}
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
  double* newtonMatrix(int g, const double* Ri) override;
  void releaseNewtonMatrix(int g) override;

 private:
  ConeInputs* cones_;
  std::chrono::steady_clock::time_point start_;
  double lastFlush_ = 0;
};

double* OctaveHost::newtonMatrix(int g, const double* Ri) {
  ConeInputs& c = cones_[g];
  const blas_int m = c.m;
  const double one = 1.0, zero = 0.0;
  for (int k = 0; k < kInputs; ++k) {
    const mxArray* from = c.original[k];
    const blas_int r = static_cast<blas_int>(mxGetM(from)), n = static_cast<blas_int>(mxGetN(from));
    if (r == 0 || n == 0) continue;
    if (c.fromRight[k]) {
      // rows of m columns: A Ri'
      const char N = 'N', T = 'T';
      dgemm_(&N, &T, &r, &m, &m, &one, mxGetPr(from), &r, Ri, &m, &zero, mxGetPr(c.call[k]), &r, 1, 1);
    } else if (c.fromLeft[k]) {
      // columns of m rows: Ri A
      const char N = 'N';
      dgemm_(&N, &N, &m, &n, &m, &one, Ri, &m, mxGetPr(from), &m, &zero, mxGetPr(c.call[k]), &m, 1, 1);
    }
  }
  if (c.factors) {
    // The kernel requires scalarFactors = [scalarPlus, scalarMinus] and
    // scalarFactorsT its transpose exactly: both from the scaled factors.
    const std::size_t plus = mxGetNumberOfElements(c.call[kScalarPlusIn]);
    const std::size_t minus = mxGetNumberOfElements(c.call[kScalarMinusIn]);
    double* f = mxGetPr(c.call[kFactorsIn]);
    if (plus > 0) std::memcpy(f, mxGetPr(c.call[kScalarPlusIn]), sizeof(double) * plus);
    if (minus > 0) std::memcpy(f + plus, mxGetPr(c.call[kScalarMinusIn]), sizeof(double) * minus);
    const std::size_t cols = mxGetN(c.call[kFactorsIn]);
    double* ft = mxGetPr(c.call[kFactorsTIn]);
    for (std::size_t j = 0; j < cols; ++j)
      for (int32_t i = 0; i < c.m; ++i) ft[j + cols * i] = f[i + static_cast<std::size_t>(c.m) * j];
  }
  mxArray* out[4] = {nullptr, nullptr, nullptr, nullptr};
  detbarrierGateway(4, out, kInputs, const_cast<const mxArray**>(c.call));
  for (int k = 0; k < 3; ++k) mxDestroyArray(out[k]);
  c.hessian = out[3];
  return mxGetPr(out[3]);
}

void OctaveHost::releaseNewtonMatrix(int g) {
  if (cones_[g].hessian != nullptr) mxDestroyArray(cones_[g].hessian);
  cones_[g].hessian = nullptr;
}

}  // namespace

extern "C" void mexFunction(int nOut, mxArray* out[], int nIn, const mxArray* in[]) {
  if (nIn != 10)
    raiseError("expecting 10 inputs (M0s, Fs, ins, G, h, A, b, c, x0, opts); this function serves lmi_solve.");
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
  const double* opts = denseVector(in[9], "opts", 9, false);
  if (!(opts[0] > 0) || !(opts[1] >= 0) || opts[1] > 1e6 || !(opts[8] >= opts[0]))
    raiseError("opts holds an invalid tolerance or limit (tol %g, maxiter %g, tol_inaccurate %g).", opts[0], opts[1],
               opts[8]);
  for (int k = 4; k < 8; ++k)
    if (!(opts[k] >= 0) || opts[k] > 2147483647.0) raiseError("opts(%d) must be a length of the layout.", k + 1);

  lmisolve::Problem P;
  P.V = V;
  P.c = mxGetPr(in[7]);
  P.x0 = denseVector(in[8], "x0", V, true);
  P.tol = opts[0];
  P.tolInaccurate = opts[8];
  P.maxiter = static_cast<int32_t>(opts[1]);
  P.verbose = opts[2] != 0;
  P.elapsedAtStart = opts[3];
  const int32_t p = static_cast<int32_t>(mxGetNumberOfElements(in[4]));
  const int32_t q = static_cast<int32_t>(mxGetNumberOfElements(in[6]));
  P.p = p;
  P.q = q;
  P.h = denseVector(in[4], "h", p, false);
  P.b = denseVector(in[6], "b", q, false);
  P.G = sparseOf(in[3], "G", p, V);
  P.A = sparseOf(in[5], "A", q, V);

  lmisolve::Cone* cone = static_cast<lmisolve::Cone*>(mxCalloc(ng > 0 ? ng : 1, sizeof(lmisolve::Cone)));
  ConeInputs* inputs = static_cast<ConeInputs*>(mxCalloc(ng > 0 ? ng : 1, sizeof(ConeInputs)));
  for (int32_t g = 0; g < ng; ++g) {
    const mxArray* M0 = mxGetCell(M0s, g);
    const mxArray* F = mxGetCell(Fs, g);
    const mxArray* list = mxGetCell(ins, g);
    if (M0 == nullptr || !mxIsDouble(M0) || mxIsComplex(M0) || mxGetM(M0) != mxGetN(M0))
      raiseError("cone %d: M0 must be a square real double matrix.", g + 1);
    const int32_t m = static_cast<int32_t>(mxGetM(M0));
    const long long n2 = static_cast<long long>(m) * m;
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
    } else {
      cone[g].M0 = mxGetPr(M0);
    }
    if (F == nullptr) raiseError("cone %d: F is missing.", g + 1);
    if (mxIsSparse(F)) {
      cone[g].sparseF = sparseOf(F, "F", n2, V);
    } else {
      cone[g].denseF = denseVector(F, "F", n2 * V, false);
    }
    if (list == nullptr || !mxIsCell(list) || mxGetNumberOfElements(list) != kInputs)
      raiseError("cone %d: ins must hold the %d detbarrier inputs.", g + 1, kInputs);
    ConeInputs& ci = inputs[g];
    ci.m = m;
    for (int k = 0; k < kInputs; ++k) {
      const mxArray* a = mxGetCell(list, k);
      if (a == nullptr) raiseError("cone %d: input %d is missing.", g + 1, k + 1);
      ci.original[k] = a;
      ci.call[k] = const_cast<mxArray*>(a);
      ci.fromRight[k] = isRowScaled(k);
      ci.fromLeft[k] = k == kScalarPlusIn || k == kScalarMinusIn;
      const bool empty = mxGetNumberOfElements(a) == 0;
      if ((ci.fromRight[k] || ci.fromLeft[k]) && !empty) {
        if (!isRealDouble(a) || mxIsSparse(a)) raiseError("cone %d: input %d must be a full real double matrix.", g + 1, k + 1);
        if (ci.fromRight[k] && static_cast<int32_t>(mxGetN(a)) != m)
          raiseError("cone %d: input %d has %d columns; the order %d is needed.", g + 1, k + 1,
                     static_cast<int>(mxGetN(a)), m);
        if (ci.fromLeft[k] && static_cast<int32_t>(mxGetM(a)) != m)
          raiseError("cone %d: input %d has %d rows; the order %d is needed.", g + 1, k + 1,
                     static_cast<int>(mxGetM(a)), m);
      }
    }
    const mxArray* factors = ci.original[kFactorsIn];
    ci.factors = mxGetNumberOfElements(factors) > 0;
    if (ci.factors) {
      const std::size_t need = mxGetNumberOfElements(ci.original[kScalarPlusIn]) +
                               mxGetNumberOfElements(ci.original[kScalarMinusIn]);
      if (!isRealDouble(factors) || mxIsSparse(factors) || static_cast<int32_t>(mxGetM(factors)) != m ||
          mxGetNumberOfElements(factors) != need || mxGetNumberOfElements(ci.original[kFactorsTIn]) != need)
        raiseError("cone %d: scalarFactors must be [scalarPlus, scalarMinus].", g + 1);
    }
  }
  // The inputs every cone's call shares: the values (x = 0) and the mode
  // (derivatives, with the products across kinds); constTerm = I per cone.
  mxArray* shared[5];
  for (int k = 0; k < 4; ++k) shared[k] = mxCreateDoubleMatrix(static_cast<mwSize>(opts[4 + k]), 1, mxREAL);
  shared[4] = mxCreateDoubleMatrix(1, 2, mxREAL);
  mxGetPr(shared[4])[1] = 1.0;
  const int valueSlots[4] = {kSymValuesIn, kSkewValuesIn, kRectValuesIn, kScalarValuesIn};
  for (int32_t g = 0; g < ng; ++g) {
    ConeInputs& ci = inputs[g];
    for (int k = 0; k < 4; ++k) ci.original[valueSlots[k]] = ci.call[valueSlots[k]] = shared[k];
    ci.original[kModeIn] = ci.call[kModeIn] = shared[4];
    mxArray* eye = mxCreateDoubleMatrix(ci.m, ci.m, mxREAL);
    for (int32_t i = 0; i < ci.m; ++i) mxGetPr(eye)[i + static_cast<std::size_t>(i) * ci.m] = 1.0;
    ci.original[kConstTermIn] = ci.call[kConstTermIn] = eye;
  }
  // Every check passed: the outputs and the working copies.
  for (int32_t g = 0; g < ng; ++g) {
    ConeInputs& ci = inputs[g];
    for (int k = 0; k < kInputs; ++k) {
      const bool scaled = ci.fromRight[k] || ci.fromLeft[k] ||
                          (ci.factors && (k == kFactorsIn || k == kFactorsTIn));
      if (scaled && mxGetNumberOfElements(ci.original[k]) > 0) ci.call[k] = mxDuplicateArray(ci.original[k]);
    }
  }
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
  OctaveHost host(inputs);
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
  for (int32_t g = 0; g < ng; ++g) {
    ConeInputs& ci = inputs[g];
    for (int k = 0; k < kInputs; ++k)
      if (ci.call[k] != ci.original[k]) mxDestroyArray(ci.call[k]);
    mxDestroyArray(ci.call[kConstTermIn]);
    if (mxIsSparse(mxGetCell(M0s, g))) mxFree(const_cast<double*>(cone[g].M0));
  }
  for (mxArray* a : shared) mxDestroyArray(a);
  mxFree(S);
  mxFree(Z);
  mxFree(cone);
  mxFree(inputs);
}
