// The cones' operations (see ipm_cones.h).
#include "solver/ipm_cones.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <new>

#include "parallel/threads.h"
#include "solver/ipm_settings.h"

namespace lmisolve {
namespace ipm {
namespace {

// out (m x m) = Ri X Ri' (tmp m x m).
void scaleCongruent(const LmiCone& k, const double* X, double* out, double* tmp) {
  gemm('N', 'N', k.m, k.m, k.m, 1.0, k.Ri, k.m, X, k.m, 0.0, tmp, k.m);
  gemm('N', 'T', k.m, k.m, k.m, 1.0, tmp, k.m, k.Ri, k.m, 0.0, out, k.m);
}
// out (m x m) = Ri' X Ri.
void scaleCongruentT(const LmiCone& k, const double* X, double* out, double* tmp) {
  gemm('T', 'N', k.m, k.m, k.m, 1.0, k.Ri, k.m, X, k.m, 0.0, tmp, k.m);
  gemm('N', 'N', k.m, k.m, k.m, 1.0, tmp, k.m, k.Ri, k.m, 0.0, out, k.m);
}

// y = F x (unscaled, n2).
void applyF(const LmiCone& k, int V, const double* x, double* y) {
  if (k.Fd != nullptr) {
    gemv('N', k.n, V, 1.0, k.Fd, k.n, x, 0.0, y);
  } else {
    zero(k.n, y);
    sparseApply(k.Fs, 1.0, x, y);
  }
}
// y += alpha F' v.
void addAdjointF(const LmiCone& k, int V, double alpha, const double* v, double* y) {
  if (k.Fd != nullptr) {
    gemv('T', k.n, V, alpha, k.Fd, k.n, v, 1.0, y);
  } else {
    sparseApplyT(k.Fs, alpha, v, y);
  }
}

// out (n2 x cols) = vec (Ri L(u_j) Ri') for the columns u_j of u (V x cols).
void applyScaled(LmiCone& k, int V, int cols, const double* u, double* out) {
  if (k.small) {
    // Bt holds the columns of the variables in the cone only (k.touch)
    const int vt = k.vt;
    for (int j = 0; j < cols; ++j)
      for (int t = 0; t < vt; ++t) k.ut[t + j * vt] = u[k.touch[t] + static_cast<std::ptrdiff_t>(j) * V];
    if (vt > 0) {
      gemm('N', 'N', k.n, cols, vt, 1.0, k.Bt, k.n, k.ut, vt, 0.0, out, k.n);
    } else {
      zero(k.n * cols, out);
    }
    return;
  }
  for (int j = 0; j < cols; ++j) {
    applyF(k, V, u + static_cast<std::ptrdiff_t>(j) * V, k.T2);
    scaleCongruent(k, k.T2, out + static_cast<std::ptrdiff_t>(j) * k.n, k.T3);
  }
}
// y (V x cols) += alpha L'(Ri' W_j Ri) for the columns W_j of w (n2 x cols).
void addAdjointScaled(LmiCone& k, int V, int cols, double alpha, const double* w, double* y) {
  if (k.small) {
    const int vt = k.vt;
    if (vt == 0) return;
    gemm('T', 'N', vt, cols, k.n, alpha, k.Bt, k.n, w, k.n, 0.0, k.ut, vt);
    for (int j = 0; j < cols; ++j)
      for (int t = 0; t < vt; ++t) y[k.touch[t] + static_cast<std::ptrdiff_t>(j) * V] += k.ut[t + j * vt];
    return;
  }
  for (int j = 0; j < cols; ++j) {
    scaleCongruentT(k, w + static_cast<std::ptrdiff_t>(j) * k.n, k.T2, k.T3);
    addAdjointF(k, V, alpha, k.T2, y + static_cast<std::ptrdiff_t>(j) * V);
  }
}

// Bt = [vec (Ri A_i Ri')] over the variables in the cone, from their dense
// coefficients Fc: Y = Ri [A_i ...] by one product, then each block times Ri'.
void formScaledColumns(LmiCone& k) {
  if (k.vt == 0) return;
  gemm('N', 'N', k.m, k.m * k.vt, k.m, 1.0, k.Ri, k.m, k.Fc, k.m, 0.0, k.Y, k.m);
  for (int t = 0; t < k.vt; ++t) {
    gemm('N', 'T', k.m, k.m, k.m, 1.0, k.Y + static_cast<std::ptrdiff_t>(t) * k.n, k.m, k.Ri, k.m, 0.0,
         k.Bt + static_cast<std::ptrdiff_t>(t) * k.n, k.m);
  }
}

// Bt from the nonzeros of a sparse F: Ri E_ab Ri' = r_a r_b' for the unit
// matrix E_ab and the columns r of Ri, one rank-one term per nonzero.
void formScaledColumnsSparse(LmiCone& k) {
  const int m = k.m;
  for (int t = 0; t < k.vt; ++t) {
    const int i = k.touch[t];
    double* out = k.Bt + static_cast<std::ptrdiff_t>(t) * k.n;
    zero(k.n, out);
    for (int64_t t = k.Fs.colStart[i]; t < k.Fs.colStart[i + 1]; ++t) {
      const int64_t at = k.Fs.rowIndex[t];
      const double* ra = k.Ri + (at % m) * m;
      const double* rb = k.Ri + (at / m) * m;
      const double v = k.Fs.values[t];
      for (int j = 0; j < m; ++j) {
        const double s = v * rb[j];
        double* col = out + static_cast<std::ptrdiff_t>(j) * m;
        for (int r = 0; r < m; ++r) col[r] += s * ra[r];
      }
    }
  }
}

// The pattern of a cone that is not small (see LmiCone::onPattern): used
// when its nonzeros are few enough that the products over them (about 4
// nnz m flops for G X G on the pattern, against 4 m^3 for the dense
// products) pay even at the lower speed of scattered access.
void setUpPattern(LmiCone& k, int V, Arena& arena) {
  const int m = k.m;
  const std::size_t n2 = static_cast<std::size_t>(m) * m;
  if (m == 0) return;
  bool* on = arena.take<bool>(n2);
  for (std::size_t t = 0; t < n2; ++t) on[t] = k.h[t] != 0;
  for (int i = 0; i < m; ++i) on[i + static_cast<std::size_t>(i) * m] = true;
  if (k.Fd != nullptr) {
    for (std::size_t t = 0; t < n2 * static_cast<std::size_t>(V); ++t)
      if (k.Fd[t] != 0) on[t % n2] = true;
  } else {
    for (int64_t t = 0; t < k.Fs.colStart[V]; ++t)
      if (k.Fs.values[t] != 0) on[k.Fs.rowIndex[t]] = true;
  }
  int64_t nnz = 0;
  for (int b = 0; b < m; ++b)
    for (int a = 0; a < m; ++a)
      if (on[a + static_cast<std::size_t>(b) * m] || on[b + static_cast<std::size_t>(a) * m]) ++nnz;
  if (static_cast<double>(nnz) * settings::kPatternAdvantage > static_cast<double>(n2)) return;
  k.onPattern = true;
  k.patStart = arena.take<int64_t>(static_cast<std::size_t>(m) + 1);
  k.patIndex = arena.take<int>(static_cast<std::size_t>(nnz > 0 ? nnz : 1));
  int64_t at = 0;
  for (int b = 0; b < m; ++b) {
    k.patStart[b] = at;
    for (int a = 0; a < m; ++a)
      if (on[a + static_cast<std::size_t>(b) * m] || on[b + static_cast<std::size_t>(a) * m]) k.patIndex[at++] = a;
  }
  k.patStart[m] = at;
  k.Wp = arena.take<double>(n2);
}

// Wp = A' Y on the cone's pattern (A, Y m x m; the product known to be
// symmetric): (A' Y)(c, d) = A(:, c)' Y(:, d) for c <= d, mirrored.
void productOnPattern(LmiCone& k, const double* A, const double* Y) {
  const int m = k.m;
  for (int d = 0; d < m; ++d) {
    const double* y = Y + static_cast<std::ptrdiff_t>(d) * m;
    for (int64_t t = k.patStart[d]; t < k.patStart[d + 1]; ++t) {
      const int c = k.patIndex[t];
      if (c > d) break;
      const double e = dot(m, A + static_cast<std::ptrdiff_t>(c) * m, y);
      k.Wp[c + static_cast<std::ptrdiff_t>(d) * m] = e;
      k.Wp[d + static_cast<std::ptrdiff_t>(c) * m] = e;
    }
  }
}

// out = X' (m x m).
void transposeSquare(int m, const double* X, double* out) {
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) out[i + static_cast<std::ptrdiff_t>(j) * m] = X[j + static_cast<std::ptrdiff_t>(i) * m];
}

// v = L'(G X G) and <h, G X G> for X (m x m, symmetric) by dense products
// (W scratch), or on the pattern (X on it; Y scratch).
void pulledBack(LmiCone& k, int V, const double* X, double* v, double* hdot) {
  const int m = k.m;
  zero(V, v);
  if (!k.onPattern) {
    gemm('N', 'N', m, m, m, 1.0, k.G, m, X, m, 0.0, k.T, m);
    gemm('N', 'N', m, m, m, 1.0, k.T, m, k.G, m, 0.0, k.T3, m);
    addAdjointF(k, V, 1.0, k.T3, v);
    *hdot = dot(k.n, k.h, k.T3);
    return;
  }
  // Y = X G column by column: Y(:, d) = X G(:, d) over X's pattern
  double* Y = k.T3;
  for (int d = 0; d < m; ++d) {
    const double* g = k.G + static_cast<std::ptrdiff_t>(d) * m;
    double* y = Y + static_cast<std::ptrdiff_t>(d) * m;
    zero(m, y);
    for (int b = 0; b < m; ++b) {
      const double gb = g[b];
      if (gb == 0) continue;
      const double* xb = X + static_cast<std::ptrdiff_t>(b) * m;
      for (int64_t t = k.patStart[b]; t < k.patStart[b + 1]; ++t) y[k.patIndex[t]] += xb[k.patIndex[t]] * gb;
    }
  }
  // (G X G)(c, d) = G(:, c)' Y(:, d) on the pattern
  productOnPattern(k, k.G, Y);
  addAdjointF(k, V, 1.0, k.Wp, v);
  *hdot = dot(k.n, k.h, k.Wp);
}

// out = Ri X Ri' for X on the cone's pattern: Ri X over X's nonzeros, then
// one product.
void scaleCongruentOnPattern(const LmiCone& k, const double* X, double* out, double* tmp) {
  const int m = k.m;
  for (int d = 0; d < m; ++d) {
    double* col = tmp + static_cast<std::ptrdiff_t>(d) * m;
    zero(m, col);
    const double* x = X + static_cast<std::ptrdiff_t>(d) * m;
    for (int64_t t = k.patStart[d]; t < k.patStart[d + 1]; ++t) {
      const int b = k.patIndex[t];
      const double v = x[b];
      if (v != 0) axpy(m, v, k.Ri + static_cast<std::ptrdiff_t>(b) * m, col);
    }
  }
  gemm('N', 'T', m, m, m, 1.0, tmp, m, k.Ri, m, 0.0, out, m);
}

// Whether variable i has a coefficient in the cone.
bool touches(const LmiCone& k, int i) {
  if (k.Fd != nullptr) {
    const double* col = k.Fd + static_cast<std::ptrdiff_t>(i) * k.n;
    for (int r = 0; r < k.n; ++r)
      if (col[r] != 0) return true;
    return false;
  }
  for (int64_t t = k.Fs.colStart[i]; t < k.Fs.colStart[i + 1]; ++t)
    if (k.Fs.values[t] != 0) return true;
  return false;
}

// Whether a cone keeps its scaled coefficients densely (Bt, m^2 x V), and
// how Bt is formed. With Bt every product with the scaled operator is one
// matrix product over Bt; the matrix-by-matrix way costs two m x m products
// per vector but stays in cache. Bt pays while it is small (m^3 V <= 2e6,
// which also bounds its forming: 2 m^3 V flops from a dense F, m^2 per
// nonzero of a sparse one, whichever is less).
// V counts the variables with a coefficient in the cone.
void chooseForm(LmiCone& k, int V, const double* denseF) {
  const double m = k.m;
  k.small = m * m * m * V <= settings::kDenseScaledMost;
  if (denseF != nullptr) return;
  const double denseCost = 2 * m * m * m * V;
  const double sparseCost = static_cast<double>(k.Fs.colStart[k.Fs.cols]) * m * m;
  k.formSparse = k.small && settings::kSparseFormAdvantage * sparseCost <= denseCost;
}

}  // namespace

// --- the eigensolvers' workspace ----------------------------------------------

// The doubles and integers of workspace dsyevd (eigenvalues and vectors,
// for the scaling) and dsyevr (the smallest eigenvalue, for the step) take
// for order N: their queries, at least the documented minima. The step's
// dsyevr runs the blocked reduction only when it has the room its query
// asks for.
namespace {
void dsyevdWorkspace(blas_int N, int& doubles, int& ints) {
  const blas_int query = -1;
  blas_int info = 0, isize = 0;
  double size = 0, a = 0, ev = 0;
  dsyevd_("V", "U", &N, &a, &N, &ev, &size, &query, &isize, &query, &info, 1, 1);
  doubles = std::max(static_cast<int>(size), static_cast<int>(1 + 6 * N + 2 * N * N));
  ints = std::max(static_cast<int>(isize), static_cast<int>(3 + 5 * N));
}
void dsyevrWorkspace(blas_int N, int& doubles, int& ints) {
  const blas_int query = -1, one = 1;
  blas_int info = 0, found = 0, support[2], isize = 0;
  double size = 0, a = 0, ev = 0, z = 0;
  const double none = 0;
  dsyevr_("N", "I", "U", &N, &a, &N, &none, &none, &one, &one, &none, &found, &ev, &z, &one, support, &size, &query,
          &isize, &query, &info, 1, 1, 1);
  doubles = std::max(static_cast<int>(size), static_cast<int>(26 * N));
  ints = std::max(static_cast<int>(isize), static_cast<int>(10 * N));
}
}  // namespace

// dsyevd's back-transformation gets what is left after 1 + 2N + N^2 and
// takes blocks of up to 64 columns where that leaves room for them (else
// smaller ones, which round differently): room is kept for 64.
int EigenWork::scalingWorkDoubles(int m) {
  const blas_int N = m > 0 ? m : 1;
  int d = 0, i = 0, dr = 0, ir = 0;
  dsyevdWorkspace(N, d, i);
  dsyevrWorkspace(N, dr, ir);
  return std::max(std::max(d, dr), static_cast<int>(1 + 2 * N + N * N + 64 * N));
}

void EigenWork::allocate(int maxm, int maxShared, Arena& arena) {
  const blas_int N = maxm > 0 ? maxm : 1;
  int d = 0, i = 0, dr = 0, ir = 0;
  dsyevdWorkspace(N, d, i);
  dsyevrWorkspace(N, dr, ir);
  liwork = std::max(i, ir);
  // the doubles: dsyevd's up to the order maxShared, dsyevr's up to maxm
  lwork = dr;
  if (maxShared > 0) lwork = std::max(lwork, scalingWorkDoubles(maxShared));
  work = arena.take<double>(static_cast<std::size_t>(lwork));
  iwork = arena.take<blas_int>(static_cast<std::size_t>(liwork));
  w = arena.take<double>(static_cast<std::size_t>(maxm > 0 ? maxm : 1));
  if (maxm >= settings::kLanczosOrder) {
    const std::size_t k = settings::kLanczosSteps;
    lq = arena.take<double>(static_cast<std::size_t>(maxm) * (k + 1));
    lt = arena.take<double>(7 * k);
    lz = arena.take<double>(k * k);
  }
}

// Lanczos's method with full reorthogonalisation (twice, classical
// Gram-Schmidt) on the symmetric A (m x m, both triangles), from a fixed
// start with no zero and no pattern; every 4 steps the tridiagonal's
// smallest eigenvalue theta and its residual r = beta |s_k| (s its
// eigenvector). Some eigenvalue of A lies within r of theta, and the
// smallest is the one Lanczos finds first; out = theta - r, false when r
// has not fallen below kLanczosTolerance ||A|| within kLanczosSteps steps.
bool EigenWork::lanczosMin(const double* A, int m, double& out) {
  const int kmax = m < settings::kLanczosSteps ? m : settings::kLanczosSteps;
  double* Q = lq;
  const int K0 = settings::kLanczosSteps;
  double *alphaT = lt, *betaT = lt + K0, *d = lt + 2 * K0, *e = lt + 3 * K0, *h = lt + 4 * K0, *sw = lt + 5 * K0;
  for (int i = 0; i < m; ++i) Q[i] = 1.0 + 0.5 * std::sin(1.0 + 2.0 * i);
  scale(m, 1 / norm2(m, Q), Q);
  double size = 0;
  for (int j = 0; j < kmax; ++j) {
    const double* qj = Q + static_cast<std::ptrdiff_t>(j) * m;
    double* v = Q + static_cast<std::ptrdiff_t>(j + 1) * m;
    gemv('N', m, m, 1.0, A, m, qj, 0.0, v);
    alphaT[j] = 0;
    for (int pass = 0; pass < 2; ++pass) {
      gemv('T', m, j + 1, 1.0, Q, m, v, 0.0, h);
      alphaT[j] += h[j];
      gemv('N', m, j + 1, -1.0, Q, m, h, 1.0, v);
    }
    const double b = norm2(m, v);
    betaT[j] = b;
    size = std::fmax(size, std::fmax(std::fabs(alphaT[j]), b));
    const int k = j + 1;
    const bool invariant = !(b > std::numeric_limits<double>::epsilon() * size);
    if (invariant || (k >= 8 && k % 4 == 0) || k == kmax) {
      copy(k, alphaT, d);
      copy(k - 1, betaT, e);
      const blas_int K = k;
      blas_int info = 0;
      dstev_("V", &K, d, e, lz, &K, sw, &info, 1);
      if (info != 0) return false;
      // ascending: d[0] is the smallest, lz's first column its vector
      const double r = invariant ? 0 : b * std::fabs(lz[k - 1]);
      if (r <= settings::kLanczosTolerance * size) {
        out = d[0] - r;
        return true;
      }
    }
    if (invariant) return false;
    scale(m, 1 / b, v);
  }
  return false;
}

double EigenWork::symmetricMinEig(const double* X, const double* lam, int m, double* A) {
  if (m == 0) return kInf;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i <= j; ++i)
      A[i + j * m] = (X[i + j * m] + X[j + i * m]) * (1.0 / std::sqrt(lam[i]) / std::sqrt(lam[j])) / 2;
  if (m >= settings::kLanczosOrder) {
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < j; ++i) A[j + i * m] = A[i + j * m];
    double lo = 0;
    if (lanczosMin(A, m, lo)) {
      ++estimates;
      return lo;
    }
  }
  // The smallest eigenvalue alone: tridiagonal form and bisection.
  // Asked for the first eigenvalue, the bisection returns every eigenvalue
  // tied with it (an identity has m of them), so w has room for all m.
  const blas_int N = m, LW = lwork, LIW = liwork, one = 1;
  blas_int info = 0, found = 0, support[2];
  const char jobz = 'N', range = 'I', uplo = 'U';
  const double none = 0, abstol = 0;
  double z[1];
  dsyevr_(&jobz, &range, &uplo, &N, A, &N, &none, &none, &one, &one, &abstol, &found, w, z, &one, support, work, &LW,
          iwork, &LIW, &info, 1, 1, 1);
  if (info != 0 || found < 1) return kNaN;
  double lo = w[0];
  for (blas_int i = 1; i < found; ++i) lo = std::fmin(lo, w[i]);
  return lo;
}

// --- what every cone keeps ------------------------------------------------------

void ConeVectors::allocateVectors(Arena& arena, bool columns) {
  const std::size_t len = static_cast<std::size_t>(n);
  for (double** a : {&rz, &dsu, &dss, &dzs, &qs, &bestS, &bestZ}) *a = arena.take<double>(len);
  if (!columns) return;
  for (double** a : {&hs, &rzs, &z1, &z2}) *a = arena.take<double>(len);
  for (double** a : {&pz, &uz, &ez, &zeroz}) *a = arena.take<double>(2 * len);
}

// --- one LMI cone -----------------------------------------------------------

void LmiCone::setUp(const Cone& c, int V, const double* delta, double* S0, double* Z0, int threadCount,
                    bool hostForm, Arena& arena) {
  m = c.m;
  n = c.m * c.m;
  V_ = V;
  h = c.M0;
  unscale = delta;
  Fd = c.denseF;
  Fs = c.sparseF;
  int inCone = 0;
  for (int i = 0; i < V; ++i) inCone += touches(*this, i) ? 1 : 0;
  chooseForm(*this, inCone, c.denseF);
  const std::size_t n2 = static_cast<std::size_t>(n);
  S = S0;
  Z = Z0;
  allocateVectors(arena, small);
  Ls = dss;
  Lz = dzs;
  for (double** a : {&Ri, &T2}) *a = arena.take<double>(n2);
  if (small) {
    for (double** a : {&T, &T3}) *a = arena.take<double>(n2);
  } else {
    // T3 at T's alignment (64 bytes): the BLAS's rounding may follow it
    const std::size_t apart = (n2 + 7) / 8 * 8;
    eigWorkDoubles = EigenWork::scalingWorkDoubles(m);
    eigWork = arena.take<double>(std::max(static_cast<std::size_t>(eigWorkDoubles), apart + n2));
    T = eigWork;
    T3 = eigWork + apart;
  }
  lam = arena.take<double>(static_cast<std::size_t>(m));
  if (!small) {
    G = arena.take<double>(n2);
    ah = arena.take<double>(static_cast<std::size_t>(V));
    ar = arena.take<double>(static_cast<std::size_t>(V));
    av = arena.take<double>(static_cast<std::size_t>(V));
    aP = arena.take<double>(2 * static_cast<std::size_t>(V));
    setUpPattern(*this, V, arena);
  }
  // (prefersSparseNewton; a cone the host does not serve takes the sparse
  // way whatever its shape)
  if (c.kernel == nullptr && m > 0 && (!hostForm || prefersSparseNewton(c, V))) {
    SparseMatrix F = Fs;
    if (Fd != nullptr) {
      // the plan reads compressed columns: those of the dense F's nonzeros
      int64_t nnz = 0;
      for (std::size_t t = 0; t < n2 * static_cast<std::size_t>(V); ++t) nnz += Fd[t] != 0 ? 1 : 0;
      int64_t* start = arena.take<int64_t>(static_cast<std::size_t>(V) + 1);
      int64_t* index = arena.take<int64_t>(static_cast<std::size_t>(nnz > 0 ? nnz : 1));
      double* values = arena.take<double>(static_cast<std::size_t>(nnz > 0 ? nnz : 1));
      int64_t at = 0;
      for (int i = 0; i < V; ++i) {
        start[i] = at;
        const double* col = Fd + static_cast<std::ptrdiff_t>(i) * n;
        for (int r = 0; r < n; ++r)
          if (col[r] != 0) {
            index[at] = r;
            values[at++] = col[r];
          }
      }
      start[V] = at;
      F.rows = n;
      F.cols = V;
      F.colStart = start;
      F.rowIndex = index;
      F.values = values;
    }
    const std::size_t bytes = sparseNewtonPlanBytes(m, F);
    void* memory = arena.take<double>(bytes / sizeof(double) + 1);
    sparseNewton = buildSparseNewtonPlan(m, F, SparseNewtonOptions{}, memory, bytes, plan);
    if (sparseNewton) {
      threads = threadCount > 0 ? threadCount : 1;
      planWork = arena.take<double>(sparseNewtonWorkspaceBytes(plan, threads) / sizeof(double) + 1);
      if (G == nullptr) G = arena.take<double>(n2);
    }
  }
  if (!sparseNewton) RiHost = arena.take<double>(n2);
  if (small) {
    // The variables with a coefficient in this cone: the others' columns
    // of Bt are zero, and a problem of many small cones (truss design)
    // has few variables in each.
    touch = arena.take<int>(static_cast<std::size_t>(inCone > 0 ? inCone : 1));
    vt = 0;
    for (int i = 0; i < V; ++i)
      if (touches(*this, i)) touch[vt++] = i;
    const std::size_t nt = static_cast<std::size_t>(vt > 0 ? vt : 1);
    Bt = arena.take<double>(n2 * nt);
    ut = arena.take<double>(2 * nt);
    if (!formSparse) {
      Y = arena.take<double>(n2 * nt);
      double* F = arena.take<double>(n2 * nt);
      for (int t = 0; t < vt; ++t) {
        const int i = touch[t];
        double* to = F + static_cast<std::ptrdiff_t>(t) * n;
        if (Fd != nullptr) {
          copy(n, Fd + static_cast<std::ptrdiff_t>(i) * n, to);
        } else {
          for (int64_t e = Fs.colStart[i]; e < Fs.colStart[i + 1]; ++e) to[Fs.rowIndex[e]] += Fs.values[e];
        }
      }
      Fc = F;
    }
  }
}

void LmiCone::start(int V, const double* c) {
  double xi = std::fmax(settings::kStartLeast, std::sqrt(static_cast<double>(m)));
  double et = std::fmax(xi, norm2(n, h));
  double worst = 0;
  for (int i = 0; i < V; ++i) {
    double nF;
    if (Fd != nullptr) {
      nF = norm2(n, Fd + static_cast<std::ptrdiff_t>(i) * n);
    } else {
      double s = 0;
      for (int64_t t = Fs.colStart[i]; t < Fs.colStart[i + 1]; ++t) s += Fs.values[t] * Fs.values[t];
      nF = std::sqrt(s);
    }
    worst = std::fmax(worst, (1 + std::fabs(c[i])) / (1 + nF));
    et = std::fmax(et, nF);
  }
  xi = std::fmax(xi, m * worst);
  zero(n, S);
  zero(n, Z);
  for (int i = 0; i < m; ++i) {
    S[i + i * m] = et;
    Z[i + i * m] = xi;
  }
}

void LmiCone::residual(int V, const double* x, double tau, double* rx, ResidualSums& sums) {
  addAdjointF(*this, V, -1.0, Z, rx);
  applyF(*this, V, x, rz);
  for (int i = 0; i < n; ++i) rz[i] += h[i] * tau - S[i];
  sums.nrz += sumsq(n, rz);
  for (int b = 0; b < m; ++b)
    for (int a = 0; a < m; ++a) {
      const double u = rz[a + b * m] / (unscale[a] * unscale[b]);
      sums.nrzO += u * u;
    }
  sums.hz += dot(n, h, Z);
  sums.sz += dot(n, S, Z);
}

// With S = Ls Ls', Z = Lz Lz' and Lz' Ls = U Lambda V', Ri = Lambda^-1/2 U'
// Lz'. The left singular vectors of Lz' Ls come from the eigenvectors of
// Lz' S Lz: its eigenvalues, the squares of Lambda, cluster near mu on the
// central path, so the squaring costs no accuracy that matters, and the
// symmetric eigensolver is several times cheaper than the SVD.
bool LmiCone::scaling(int V, EigenWork& eig) {
  (void)V;
  if (m == 0) return true;
  copy(n, S, Ls);
  copy(n, Z, Lz);
  if (potrf('L', m, Ls, m) != 0 || potrf('L', m, Lz, m) != 0) return false;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < j; ++i) Ls[i + j * m] = Lz[i + j * m] = 0;
  // T = Lz' Ls, T2 = T T'; for a cone that is not small by triangular
  // products and the upper triangle (half the flops), else by plain
  // products (whose rounding the small, often ill-conditioned problems'
  // iterations were tuned on)
  const blas_int N = m;
  const double one = 1, none = 0;
  if (small) {
    gemm('T', 'N', m, m, m, 1.0, Lz, m, Ls, m, 0.0, T, m);
    gemm('N', 'T', m, m, m, 1.0, T, m, T, m, 0.0, T2, m);
  } else {
    transposeSquare(m, Lz, T);
    barrier::useBlasThreadsFor(barrier::trsmFlops(m, m));
    dtrmm_("R", "L", "N", "N", &N, &N, &one, Ls, &N, T, &N, 1, 1, 1, 1);
    barrier::useBlasThreadsFor(barrier::syrkFlops(m, m));
    dsyrk_("U", "N", &N, &N, &one, T, &N, &none, T2, &N, 1, 1);
  }
  // the cone's own workspace, which T and T3 are part of, when it has one
  // (T is consumed into T2 by now)
  const blas_int LW = small ? eig.lwork : eigWorkDoubles, LIW = eig.liwork;
  double* work = small ? eig.work : eigWork;
  blas_int info = 0;
  const char jobz = 'V', uplo = 'U';
  barrier::useBlasThreadsFor(4.0 * m * m * m);  // reduction, back-transformation
  dsyevd_(&jobz, &uplo, &N, T2, &N, lam, work, &LW, eig.iwork, &LIW, &info, 1, 1);
  if (info != 0) return false;
  for (int i = 0; i < m; ++i) {
    const double d = lam[i];
    lam[i] = std::sqrt(d > std::numeric_limits<double>::min() ? d : std::numeric_limits<double>::min());
  }
  // Ri = diag (lam^-1/2) U' Lz' (U' times a triangular matrix)
  if (small) {
    gemm('T', 'T', m, m, m, 1.0, T2, m, Lz, m, 0.0, Ri, m);
  } else {
    transposeSquare(m, T2, Ri);
    barrier::useBlasThreadsFor(barrier::trsmFlops(m, m));
    dtrmm_("R", "L", "T", "N", &N, &N, &one, Lz, &N, Ri, &N, 1, 1, 1, 1);
  }
  for (int i = 0; i < m; ++i) {
    const double s = 1.0 / std::sqrt(lam[i]);
    for (int j = 0; j < m; ++j) Ri[i + j * m] *= s;
  }
  if (sparseNewton) {
    // G = Ri' Ri, both triangles
    barrier::useBlasThreadsFor(barrier::syrkFlops(m, m));
    dsyrk_("U", "T", &N, &N, &one, Ri, &N, &none, G, &N, 1, 1);
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < j; ++i) G[j + i * m] = G[i + j * m];
  }
  if (small) {
    if (formSparse) {
      formScaledColumnsSparse(*this);
    } else {
      formScaledColumns(*this);
    }
  }
  return true;
}

// The kernels' tables hold the cone's own (unscaled) coefficients A_i: for
// D_i Delta A_i Delta the matrix is D_i D_j times that for the scaling
// Ri Delta (the factors D_i D_j are the caller's). A cone of order 0 adds
// nothing.
void LmiCone::addNewtonMatrix(CoreHost& host, int g, double* H, int V) {
  if (m == 0 || sparseNewton) return;
  for (int b = 0; b < m; ++b)
    for (int a = 0; a < m; ++a) RiHost[a + b * m] = Ri[a + b * m] * unscale[b];
  barrier::BlasSerialScope serial;
  host.addNewtonMatrix(g, RiHost, H, V);
}

// Not small: G = Ri' Ri, Xh = G h G and Xr = G rz G (see LmiCone).
void LmiCone::addSparseNewton(double* H, int V) {
  if (!sparseNewton) return;
  // its rows may call the BLAS on the pool's threads: one BLAS thread each
  barrier::BlasSerialScope serial;
  addSparseNewtonMatrix(plan, G, H, V, planWork, threads);
}

void LmiCone::scaleRightSides() {
  if (small) {
    scaleCongruent(*this, h, hs, T);
    scaleCongruent(*this, rz, rzs, T);
    return;
  }
  if (m == 0) return;
  if (!sparseNewton) {  // else formed by scaling
    const blas_int N = m;
    const double one = 1, none = 0;
    barrier::useBlasThreadsFor(barrier::syrkFlops(m, m));
    dsyrk_("U", "T", &N, &N, &one, Ri, &N, &none, G, &N, 1, 1);
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < j; ++i) G[j + i * m] = G[i + j * m];
  }
  pulledBack(*this, V_, h, ah, &hXh);
  pulledBack(*this, V_, rz, ar, &hr);
}

// Not small: the columns' unscaled forms Xh and Ri' (rz~ + Lambda) Ri = Xr + Z.
// With a log-det target the second is Ri' (rz~ + Lambda - target Lambda^-1)
// Ri = Xr + Z - target S^-1.
void LmiCone::predictorColumns() {
  if (!small) {
    const int V = V_;
    copy(V, ah, aP);
    copy(V, ar, aP + V);
    if (m > 0) addAdjointF(*this, V, 1.0, Z, aP + V);
    hP[0] = hXh;
    hP[1] = hr + dot(n, h, Z);
    if (target > 0 && m > 0) {
      // S^-1 = Ri' Lambda^-1 Ri = T' T with T = Lambda^-1/2 Ri
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) T[i + j * m] = Ri[i + j * m] / std::sqrt(lam[i]);
      gemm('T', 'N', m, m, m, 1.0, T, m, T, m, 0.0, T2, m);
      addAdjointF(*this, V, -target, T2, aP + V);
      hP[1] -= target * dot(n, h, T2);
    }
    return;
  }
  copy(n, hs, pz);
  copy(n, rzs, pz + n);
  for (int i = 0; i < m; ++i) pz[n + i * (m + 1)] += lam[i] - target / lam[i];
}

void LmiCone::addUnscaledColumns(int V, int cols, double* y) const {
  axpy(V * cols, -1.0, aP, y);
}

void LmiCone::subtractOperatorColumns(int V, int cols, const double* ux, double* y) {
  if (m == 0) return;
  for (int j = 0; j < cols; ++j) {
    double* yj = y + static_cast<std::ptrdiff_t>(j) * V;
    // L'(G L(ux_j) G), L(ux_j) on the pattern when there is one
    applyF(*this, V, ux + static_cast<std::ptrdiff_t>(j) * V, T2);
    double unused = 0;
    pulledBack(*this, V, T2, av, &unused);
    axpy(V, -1.0, av, yj);
    axpy(V, -1.0, aP + static_cast<std::ptrdiff_t>(j) * V, yj);
  }
}

// uz_j = -Ri L(ux_j) Ri' - pz_j, so <h~, uz_j> = -<G h G, L(ux_j)> - <h, P_j>.
void LmiCone::solvedColumns(int V, int cols, const double* ux) {
  for (int j = 0; j < cols; ++j) uzDot[j] = -dot(V, ah, ux + static_cast<std::ptrdiff_t>(j) * V) - hP[j];
}

void LmiCone::takeColumn(int j, double* ConeVectors::*to) {
  if (small) {
    ConeVectors::takeColumn(j, to);
    return;
  }
  (to == &ConeVectors::z1 ? dotZ1 : dotZ2) = uzDot[j];
}

double LmiCone::scaledRightSideDot(double* ConeVectors::*z) const {
  if (small) return ConeVectors::scaledRightSideDot(z);
  return z == &ConeVectors::z1 ? dotZ1 : dotZ2;
}

// Tc = -Lambda^2 + sigma mu I - ds~a o dz~a (o the symmetrised product),
// q = Lambda \ Tc.
void LmiCone::correctorColumn(double sigma, double mu, double eta) {
  gemm('N', 'N', m, m, m, 1.0, dss, m, dzs, m, 0.0, T, m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) T2[i + j * m] = -(T[i + j * m] + T[j + i * m]) / 2;
  const double aim = target > 0 ? target : sigma * mu;
  for (int i = 0; i < m; ++i) T2[i + i * m] += aim - lam[i] * lam[i];
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) qs[i + j * m] = 2 * T2[i + j * m] / (lam[i] + lam[j]);
  if (!small) {
    // the column's unscaled form: eta Xr - Q with Q = Ri' qs Ri, needed on
    // the pattern only when there is one: Y = qs Ri, Q(c, d) = Ri(:, c)' Y(:, d)
    const double* Q = T2;
    if (onPattern) {
      gemm('N', 'N', m, m, m, 1.0, qs, m, Ri, m, 0.0, T, m);
      productOnPattern(*this, Ri, T);
      Q = Wp;
    } else {
      scaleCongruentT(*this, qs, T2, T);
    }
    for (int i = 0; i < V_; ++i) aP[i] = eta * ar[i];
    addAdjointF(*this, V_, -1.0, Q, aP);
    hP[0] = eta * hr - dot(n, h, Q);
    return;
  }
  for (int i = 0; i < n; ++i) pz[i] = eta * rzs[i] - qs[i];
}

// ds from the linearised constraint itself, ds = L(dx) + M0 dtau + eta rz,
// so that every step keeps S and M(x) consistent.
double LmiCone::direction(int V, const double* dx, double dtau, double eta, int pass, EigenWork& eig) {
  if (!small) {
    // ds~ + dz~ = -Lambda (the predictor), resp. the corrector's term
    applyF(*this, V, dx, dsu);
    for (int i = 0; i < n; ++i) dsu[i] += h[i] * dtau + eta * rz[i];
    if (onPattern) {
      scaleCongruentOnPattern(*this, dsu, dss, T);
    } else {
      scaleCongruent(*this, dsu, dss, T);
    }
    if (pass == 1) {
      for (int i = 0; i < n; ++i) dzs[i] = -dss[i];
      for (int i = 0; i < m; ++i) dzs[i * (m + 1)] -= lam[i] - target / lam[i];
    } else {
      for (int i = 0; i < n; ++i) dzs[i] = qs[i] - dss[i];
    }
    const int before = eig.estimates;
    const double e = std::fmin(eig.symmetricMinEig(dss, lam, m, T3), eig.symmetricMinEig(dzs, lam, m, T3));
    estimated = eig.estimates != before;
    return e;
  }
  for (int i = 0; i < n; ++i) dzs[i] = z2[i] + dtau * z1[i];
  applyScaled(*this, V, 1, dx, dss);
  for (int i = 0; i < n; ++i) dss[i] += hs[i] * dtau + eta * rzs[i];
  if (pass >= 2) {
    applyF(*this, V, dx, dsu);
    for (int i = 0; i < n; ++i) dsu[i] += h[i] * dtau + eta * rz[i];
  }
  const int before = eig.estimates;
  const double e = std::fmin(eig.symmetricMinEig(dss, lam, m, T3), eig.symmetricMinEig(dzs, lam, m, T3));
  estimated = eig.estimates != before;
  return e;
}

// Whether Lambda + alpha ds~ and Lambda + alpha dz~ are positive definite,
// by a Cholesky factor of I + alpha (ds~ .* D) (D as in symmetricMinEig):
// the check of a step whose length came from Lanczos's estimates.
bool LmiCone::keepsInside(double alpha) {
  if (!estimated) return true;
  for (const double* X : {dss, dzs}) {
    for (int j = 0; j < m; ++j)
      for (int i = 0; i <= j; ++i)
        T3[i + j * m] = (i == j ? 1.0 : 0.0) +
                        alpha * (X[i + j * m] + X[j + i * m]) / 2 / std::sqrt(lam[i]) / std::sqrt(lam[j]);
    if (potrf('U', m, T3, m) != 0) return false;
  }
  return true;
}

void LmiCone::update(double alpha) {
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) S[i + j * m] += alpha * (dsu[i + j * m] + dsu[j + i * m]) / 2;
  scaleCongruentT(*this, dzs, T2, T);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) Z[i + j * m] += alpha * (T2[i + j * m] + T2[j + i * m]) / 2;
}

void LmiCone::unscaleResult(double sigma) {
  for (int b = 0; b < m; ++b)
    for (int a = 0; a < m; ++a) {
      S[a + b * m] /= unscale[a] * unscale[b];
      Z[a + b * m] *= unscale[a] * unscale[b] / sigma;
    }
}

// G = -L for an LMI.
void LmiCone::addScaledAdjoint(int V, int cols, double alpha, const double* v, double* y) {
  addAdjointScaled(*this, V, cols, -alpha, v, y);
}

void LmiCone::scaledProduct(int V, int cols, const double* u, const double* pzIn, double* uzOut) {
  applyScaled(*this, V, cols, u, uzOut);
  for (int i = 0; i < n * cols; ++i) uzOut[i] = -uzOut[i] - pzIn[i];
}

void LmiCone::scaledProductQ(int V, int cols, const double* Q, int ldQ, const double* w, const double* pzIn,
                             double* uzOut) const {
  gemm('N', 'N', n, cols, V, -1.0, Q, ldQ, w, V, 0.0, uzOut, n);
  for (int i = 0; i < n * cols; ++i) uzOut[i] -= pzIn[i];
}

// G = -L for an LMI: uz = -(Q w) - pz.
void LmiCone::scaledFromQw(int cols, const double* qw, int ld, const double* pzIn, double* uzOut) const {
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < n; ++i) uzOut[i + j * n] = -qw[i + static_cast<std::ptrdiff_t>(j) * ld] - pzIn[i + j * n];
}

void LmiCone::copyScaledRows(int V, double* B, int ldB) const {
  for (int j = 0; j < V; ++j) zero(n, B + static_cast<std::ptrdiff_t>(j) * ldB);
  for (int t = 0; t < vt; ++t)
    copy(n, Bt + static_cast<std::ptrdiff_t>(t) * n, B + static_cast<std::ptrdiff_t>(touch[t]) * ldB);
}

void LmiCone::addAbsDualObjective(double& sum) const {
  for (int i = 0; i < n; ++i) sum += std::fabs(h[i] * Z[i]);
}

void LmiCone::addRayResidual(double tau, double& scaled, double& original) const {
  for (int i = 0; i < n; ++i) {
    const double d = h[i] * tau - rz[i];
    const double u = d / (unscale[i % m] * unscale[i / m]);
    scaled += d * d;
    original += u * u;
  }
}

// --- the linear rows ------------------------------------------------------------

void Orthant::setUp(const Problem& P, const double* r, double* z0, Arena& arena) {
  p = n = P.p;
  h = P.h;
  unscale = r;
  G = P.G;
  if (p > 0) Grows = transposeOf(P.G, arena);
  S = arena.take<double>(static_cast<std::size_t>(p));
  Z = z0;
  allocateVectors(arena);
  w = arena.take<double>(2 * static_cast<std::size_t>(p));
  lam = arena.take<double>(static_cast<std::size_t>(p));
  tmp = arena.take<double>(2 * static_cast<std::size_t>(p));
}

void Orthant::start(int V, const double* c) {
  if (p == 0) return;
  double xi = std::fmax(settings::kStartLeast, std::sqrt(static_cast<double>(p)));
  double et = std::fmax(xi, norm2(p, h));
  double* rowsq = tmp;
  zero(p, rowsq);
  double worst = 0;
  for (int j = 0; j < V; ++j) {
    double s = 0;
    for (int64_t t = G.colStart[j]; t < G.colStart[j + 1]; ++t) {
      s += G.values[t] * G.values[t];
      rowsq[G.rowIndex[t]] += G.values[t] * G.values[t];
    }
    worst = std::fmax(worst, (1 + std::fabs(c[j])) / (1 + std::sqrt(s)));
  }
  for (int r = 0; r < p; ++r) et = std::fmax(et, std::sqrt(rowsq[r]));
  xi = std::fmax(xi, p * worst);
  for (int r = 0; r < p; ++r) {
    Z[r] = xi;
    S[r] = et;
  }
}

void Orthant::residual(int V, const double* x, double tau, double* rx, ResidualSums& sums) {
  (void)V;
  if (p == 0) return;
  sparseApplyT(G, 1.0, Z, rx);
  sums.hz += dot(p, h, Z);
  sums.sz += dot(p, S, Z);
  for (int r = 0; r < p; ++r) rz[r] = h[r] * tau - S[r];
  sparseApply(G, -1.0, x, rz);
  sums.nrz += sumsq(p, rz);
  double t = 0;
  for (int i = 0; i < p; ++i) {
    const double u = rz[i] / unscale[i];
    t += u * u;
  }
  sums.nrzO += t;
}

bool Orthant::scaling(int V, EigenWork& eig) {
  (void)V;
  (void)eig;
  bool ok = true;
  for (int r = 0; r < p; ++r) ok = ok && S[r] > 0 && Z[r] > 0;
  for (int r = 0; r < p; ++r) {
    w[r] = std::sqrt(S[r] / Z[r]);
    lam[r] = std::sqrt(S[r] * Z[r]);
  }
  return ok;
}

// H += G' diag (1 / w^2) G (all of H).
void Orthant::addNewtonMatrix(double* H, int V) {
  if (p == 0) return;
  for (int r = 0; r < p; ++r) tmp[r] = 1.0 / (w[r] * w[r]);
  addWeightedGram(Grows, p, tmp, H, V);
}

void Orthant::scaleRightSides() {
  for (int r = 0; r < p; ++r) {
    hs[r] = h[r] / w[r];
    rzs[r] = rz[r] / w[r];
  }
}

void Orthant::predictorColumns() {
  for (int r = 0; r < p; ++r) {
    pz[r] = hs[r];
    pz[r + p] = rzs[r] + lam[r];
  }
}

void Orthant::correctorColumn(double sigma, double mu, double eta) {
  for (int r = 0; r < p; ++r) {
    qs[r] = (-lam[r] * lam[r] + sigma * mu - dss[r] * dzs[r]) / lam[r];
    pz[r] = eta * rzs[r] - qs[r];
  }
}

double Orthant::direction(int V, const double* dx, double dtau, double eta, int pass, EigenWork& eig) {
  (void)V;
  (void)pass;
  (void)eig;
  for (int r = 0; r < p; ++r) {
    dzs[r] = z2[r] + dtau * z1[r];
    dsu[r] = h[r] * dtau + eta * rz[r];
  }
  if (p > 0) sparseApply(G, -1.0, dx, dsu);
  double rmin = kInf;
  for (int r = 0; r < p; ++r) {
    dss[r] = dsu[r] / w[r];
    rmin = std::fmin(rmin, std::fmin(dss[r] / lam[r], dzs[r] / lam[r]));
  }
  return rmin;
}

void Orthant::update(double alpha) {
  for (int r = 0; r < p; ++r) {
    S[r] += alpha * dsu[r];
    Z[r] += alpha * (dzs[r] / w[r]);
  }
}

void Orthant::unscaleResult(double sigma) {
  for (int i = 0; i < p; ++i) Z[i] *= unscale[i] / sigma;
}

void Orthant::addScaledAdjoint(int V, int cols, double alpha, const double* v, double* y) {
  if (p == 0) return;
  for (int j = 0; j < cols; ++j) {
    for (int r = 0; r < p; ++r) tmp[r] = v[r + j * p] / w[r];
    sparseApplyT(G, alpha, tmp, y + static_cast<std::ptrdiff_t>(j) * V);
  }
}

void Orthant::scaledProduct(int V, int cols, const double* u, const double* pzIn, double* uzOut) {
  for (int j = 0; j < cols; ++j) {
    double* zj = uzOut + j * p;
    zero(p, zj);
    sparseApply(G, 1.0, u + static_cast<std::ptrdiff_t>(j) * V, zj);
    for (int r = 0; r < p; ++r) zj[r] = zj[r] / w[r] - pzIn[r + j * p];
  }
}

void Orthant::scaledFromQw(int cols, const double* qw, int ld, const double* pzIn, double* uzOut) const {
  for (int j = 0; j < cols; ++j)
    for (int r = 0; r < p; ++r) uzOut[r + j * p] = qw[r + static_cast<std::ptrdiff_t>(j) * ld] - pzIn[r + j * p];
}

void Orthant::scaledProductQ(int V, int cols, const double* Q, int ldQ, const double* wq, const double* pzIn,
                             double* uzOut) const {
  for (int j = 0; j < cols; ++j) {
    double* zj = uzOut + j * p;
    gemm('N', 'N', p, 1, V, 1.0, Q, ldQ, wq + static_cast<std::ptrdiff_t>(j) * V, V, 0.0, zj, p);
    for (int r = 0; r < p; ++r) zj[r] -= pzIn[r + j * p];
  }
}

void Orthant::copyScaledRows(int V, double* B, int ldB) const {
  for (int j = 0; j < V; ++j) {
    double* col = B + static_cast<std::ptrdiff_t>(j) * ldB;
    zero(p, col);
    for (int64_t t = G.colStart[j]; t < G.colStart[j + 1]; ++t) col[G.rowIndex[t]] = G.values[t] / w[G.rowIndex[t]];
  }
}

void Orthant::addAbsDualObjective(double& sum) const {
  for (int i = 0; i < p; ++i) sum += std::fabs(h[i] * Z[i]);
}

void Orthant::addRayResidual(double tau, double& scaled, double& original) const {
  for (int r = 0; r < p; ++r) {
    const double d = h[r] * tau - rz[r];
    scaled += d * d;
    original += (d / unscale[r]) * (d / unscale[r]);
  }
}

// Small cones keep the kernels' way: their Newton matrices cost little
// either way, and on the ill-conditioned small problems (H-infinity design)
// the kernels' Gram products of scaled factors take fewer steps. Dense
// coefficients (on average m or more nonzeros each, as the control
// problems' Lyapunov terms) are mostly of low rank, and the kernels' Gram
// products of their scaled factors are both cheaper and more accurate than
// G A_i G.
bool prefersSparseNewton(const Cone& c, int V) {
  if (c.kernel != nullptr || c.m <= 0) return false;
  const int64_t n = static_cast<int64_t>(c.m) * c.m;
  int64_t nnz = 0;
  int used = 0;
  for (int i = 0; i < V; ++i) {
    int64_t e = 0;
    if (c.denseF != nullptr) {
      const double* col = c.denseF + n * i;
      for (int64_t r = 0; r < n; ++r) e += col[r] != 0 ? 1 : 0;
    } else {
      for (int64_t t = c.sparseF.colStart[i]; t < c.sparseF.colStart[i + 1]; ++t) e += c.sparseF.values[t] != 0 ? 1 : 0;
    }
    nnz += e;
    used += e > 0 ? 1 : 0;
  }
  const double m = c.m;
  const bool small = m * m * m * used <= settings::kDenseScaledMost;
  return !small && nnz < static_cast<int64_t>(c.m) * used;
}

// --- every cone -------------------------------------------------------------------

void Cones::setUp(const Problem& P, const Scaling& sc, Result& R, const CoreHost& host, Arena& arena) {
  const int threadCount = P.threads > 0 ? P.threads : barrier::configuredThreads();
  ng = P.cones;
  lmi = arena.take<LmiCone>(static_cast<std::size_t>(ng));
  nu = P.p;
  maxm = maxSmall = 0;
  for (int g = 0; g < ng; ++g) {
    LmiCone& k = *new (&lmi[g]) LmiCone();
    k.setUp(P.cone[g], P.V, sc.cone[g], R.S[g], R.Z[g], threadCount, host.hasNewtonMatrix(g), arena);
    nu += k.m;
    if (k.m > maxm) maxm = k.m;
    if (k.small && k.m > maxSmall) maxSmall = k.m;
  }
  rows.setUp(P, sc.row, R.w, arena);
}

}  // namespace ipm
}  // namespace lmisolve
