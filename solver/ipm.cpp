// The interior-point iteration (see ipm.h).
//
// In the cone form used here every constraint is G x + s = h with s in a
// cone: for an LMI, G x = -L(x), h = M0 and s = M(x) >= 0; for the linear
// rows the nonnegative orthant. The embedding adds tau, kappa >= 0:
//   [0; 0; s; kappa] = [0 A' G' c; -A 0 0 b; -G 0 0 h; -c' -b' -h' 0] [x; y; z; tau].
// Each iteration computes the Nesterov-Todd scaling of every LMI, Ri with
// Ri S Ri' = Ri^-T Z Ri^-1 = Lambda (diagonal), the Newton matrix
// H = sum_g G_g' (W_g' W_g)^-1 G_g (from the kernels, through the host), and
// solves the linearised embedding for a predictor and a corrector step; each
// needs a solve with H, and so does the tau column (shared by both). LMI
// quantities are kept as vectors of their m^2 entries; "scaled" means
// carried through Ri . Ri'.
#include "solver/ipm_base.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "solver/ipm_settings.h"

namespace lmisolve {
namespace ipm {
namespace {

// --- one LMI cone -----------------------------------------------------------

struct ConeWork {
  int m = 0, n2 = 0;
  const double* M0 = nullptr;
  const double* Fd = nullptr;  // dense F, or null
  SparseMatrix Fs;             // sparse F when Fd is null
  bool small = false;          // scaled coefficients kept as the dense m^2 x V matrix Bt
  bool formSparse = false;     // Bt formed from the nonzeros of the sparse F
  double *S, *Z, *Ri, *lam, *Dg, *Bt, *Y;
  double *hs, *rz, *rzs, *dsu, *dss, *dzs, *z1, *z2, *qs;
  double *pz, *uz, *ez, *zeroz;  // n2 x 2
  double *bestS, *bestZ;
  double *Ls, *Lz, *T, *T2, *T3;
  double* RiHost;  // the scaling handed to the host (see factor)
};

// out (m x m) = Ri X Ri' (tmp m x m).
void scaleCongruent(const ConeWork& k, const double* X, double* out, double* tmp) {
  gemm('N', 'N', k.m, k.m, k.m, 1.0, k.Ri, k.m, X, k.m, 0.0, tmp, k.m);
  gemm('N', 'T', k.m, k.m, k.m, 1.0, tmp, k.m, k.Ri, k.m, 0.0, out, k.m);
}
// out (m x m) = Ri' X Ri.
void scaleCongruentT(const ConeWork& k, const double* X, double* out, double* tmp) {
  gemm('T', 'N', k.m, k.m, k.m, 1.0, k.Ri, k.m, X, k.m, 0.0, tmp, k.m);
  gemm('N', 'N', k.m, k.m, k.m, 1.0, tmp, k.m, k.Ri, k.m, 0.0, out, k.m);
}

// y = F x (unscaled, n2).
void applyF(const ConeWork& k, int V, const double* x, double* y) {
  if (k.Fd != nullptr) {
    gemv('N', k.n2, V, 1.0, k.Fd, k.n2, x, 0.0, y);
  } else {
    zero(k.n2, y);
    sparseApply(k.Fs, 1.0, x, y);
  }
}
// y += alpha F' v.
void addAdjointF(const ConeWork& k, int V, double alpha, const double* v, double* y) {
  if (k.Fd != nullptr) {
    gemv('T', k.n2, V, alpha, k.Fd, k.n2, v, 1.0, y);
  } else {
    sparseApplyT(k.Fs, alpha, v, y);
  }
}

// out (n2 x cols) = vec (Ri L(u_j) Ri') for the columns u_j of u (V x cols).
void applyScaled(ConeWork& k, int V, int cols, const double* u, double* out) {
  if (k.small) {
    gemm('N', 'N', k.n2, cols, V, 1.0, k.Bt, k.n2, u, V, 0.0, out, k.n2);
    return;
  }
  for (int j = 0; j < cols; ++j) {
    applyF(k, V, u + static_cast<std::ptrdiff_t>(j) * V, k.T2);
    scaleCongruent(k, k.T2, out + static_cast<std::ptrdiff_t>(j) * k.n2, k.T3);
  }
}
// y (V x cols) += alpha L'(Ri' W_j Ri) for the columns W_j of w (n2 x cols).
void addAdjointScaled(ConeWork& k, int V, int cols, double alpha, const double* w, double* y) {
  if (k.small) {
    gemm('T', 'N', V, cols, k.n2, alpha, k.Bt, k.n2, w, k.n2, 1.0, y, V);
    return;
  }
  for (int j = 0; j < cols; ++j) {
    scaleCongruentT(k, w + static_cast<std::ptrdiff_t>(j) * k.n2, k.T2, k.T3);
    addAdjointF(k, V, alpha, k.T2, y + static_cast<std::ptrdiff_t>(j) * V);
  }
}

// Bt = [vec (Ri A_1 Ri'), ..., vec (Ri A_V Ri')] for a dense F: Y = Ri [A_1 .. A_V]
// by one product, then each block times Ri'.
void formScaledColumns(ConeWork& k, int V) {
  gemm('N', 'N', k.m, k.m * V, k.m, 1.0, k.Ri, k.m, k.Fd, k.m, 0.0, k.Y, k.m);
  for (int i = 0; i < V; ++i) {
    gemm('N', 'T', k.m, k.m, k.m, 1.0, k.Y + static_cast<std::ptrdiff_t>(i) * k.n2, k.m, k.Ri, k.m, 0.0,
         k.Bt + static_cast<std::ptrdiff_t>(i) * k.n2, k.m);
  }
}

// Bt from the nonzeros of a sparse F: Ri E_ab Ri' = r_a r_b' for the unit
// matrix E_ab and the columns r of Ri, one rank-one term per nonzero.
void formScaledColumnsSparse(ConeWork& k, int V) {
  const int m = k.m;
  for (int i = 0; i < V; ++i) {
    double* out = k.Bt + static_cast<std::ptrdiff_t>(i) * k.n2;
    zero(k.n2, out);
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

// Whether a cone keeps its scaled coefficients densely (Bt, m^2 x V), and
// how Bt is formed. With Bt every product with the scaled operator is one
// matrix product over Bt; the matrix-by-matrix way costs two m x m products
// per vector but stays in cache. Bt pays while it is small (m^3 V <= 2e6,
// which also bounds its forming: 2 m^3 V flops from a dense F, m^2 per
// nonzero of a sparse one, whichever is less).
void chooseForm(ConeWork& k, int V, const double* denseF) {
  const double m = k.m;
  k.small = m * m * m * V <= 2e6;
  if (denseF != nullptr) return;
  const double denseCost = 2 * m * m * m * V;
  const double sparseCost = static_cast<double>(k.Fs.colStart[V]) * m * m;
  k.formSparse = k.small && 4 * sparseCost <= denseCost;  // the dense way runs at BLAS speed
}

// --- the whole iteration ----------------------------------------------------

class Solver {
 public:
  // pr: the scaled problem, original: the problem as given, sc: the scaling
  // between them (see equilibrate).
  Solver(const Problem& pr, const Problem& original, const Scaling& sc, CoreHost& host, Result& res,
         VariableRank* varRank)
      : P(pr), O(original), sc_(sc), host_(host), R(res), arena_(host), varRank_(varRank) {}
  void run();

 private:
  bool scaling();
  bool factor(const double* wl);
  bool dependentVariables();
  bool isNullDirection(const Problem& Q, const double* ray, double original);
  void solveH(int cols, double* r);
  void kktSolve(int cols, const double* px, const double* py, double* const* pz, const double* pzl, double* ux,
                double* uy, double* const* uz, double* uzl);
  void kkt(int cols, const double* px, const double* py, double* const* pz, const double* pzl, double tol);
  double symmetricMinEig(const double* X, const double* D, int m);
  void print(const char* fmt, ...);

  const Problem& P;
  const Problem& O;
  const Scaling& sc_;
  CoreHost& host_;
  Result& R;
  Arena arena_;
  VariableRank* varRank_;     // null: no check of the variables
  bool troubledFactor_ = false;  // the last plain Cholesky factor failed or was near singular
  int V = 0, p = 0, q = 0, ng = 0;
  ConeWork* K = nullptr;
  RowMajor Grows, Arows;
  double* At = nullptr;  // V x q dense
  // Newton matrix, its factor, the equality factors
  double *H = nullptr, *U = nullptr, *Y = nullptr, *LA = nullptr;
  bool reg = false;
  double shift = 0;
  // The QR way (see factor): allowed when every cone keeps Bt and B is not
  // too large; Qf holds B, then its Q (qRows = sum m^2 + p + q rows).
  bool qrAllowed = false, useQ = false;
  int qRows = 0, qrLwork = 0;
  double *Qf = nullptr, *qrTau = nullptr, *qrWork = nullptr, *qw = nullptr;
  bool factorQR(const double* wl);
  // the symmetric eigensolvers' workspace, for the largest order
  double* eigWork = nullptr;
  blas_int* eigIwork = nullptr;
  int eigLwork = 0, eigLiwork = 0;
  double* eigA = nullptr;
  // kkt work
  double *wl, *ux, *uy, *uzl, *r1, *r2, *ex, *ey, *ezl, *zl0, *keep, *hB, *hRes, *tmpp;
  double** pzp = nullptr;
  double** uzp = nullptr;
  double** ezp = nullptr;
  double** zzp = nullptr;
};

void Solver::print(const char* fmt, ...) {
  char line[400];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  host_.print(line);
}

// The smallest eigenvalue of (X + X') .* D / 2 (m x m, D symmetric).
double Solver::symmetricMinEig(const double* X, const double* D, int m) {
  if (m == 0) return kInf;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i <= j; ++i) eigA[i + j * m] = (X[i + j * m] + X[j + i * m]) * D[i + j * m] / 2;
  // The smallest eigenvalue alone: tridiagonal form and bisection.
  // Asked for the first eigenvalue, the bisection returns every eigenvalue
  // tied with it (an identity has m of them), so w has room for all m.
  const blas_int N = m, LW = eigLwork, LIW = eigLiwork, one = 1;
  blas_int info = 0, found = 0, support[2];
  const char jobz = 'N', range = 'I', uplo = 'U';
  const double none = 0, abstol = 0;
  double* w = eigA + static_cast<std::ptrdiff_t>(m) * m;
  double z[1];
  dsyevr_(&jobz, &range, &uplo, &N, eigA, &N, &none, &none, &one, &one, &abstol, &found, w, z, &one, support, eigWork,
          &LW, eigIwork, &LIW, &info, 1, 1, 1);
  if (info != 0 || found < 1) return kNaN;
  double lo = w[0];
  for (blas_int i = 1; i < found; ++i) lo = std::fmin(lo, w[i]);
  return lo;
}

// Nesterov-Todd scaling of every cone: with S = Ls Ls', Z = Lz Lz' and
// Lz' Ls = U Lambda V', Ri = Lambda^-1/2 U' Lz'. The left singular vectors of
// Lz' Ls come from the eigenvectors of Lz' S Lz: its eigenvalues, the squares
// of Lambda, cluster near mu on the central path, so the squaring costs no
// accuracy that matters, and the symmetric eigensolver is several times
// cheaper than the SVD.
bool Solver::scaling() {
  for (int g = 0; g < ng; ++g) {
    ConeWork& k = K[g];
    const int m = k.m;
    if (m == 0) continue;
    copy(k.n2, k.S, k.Ls);
    copy(k.n2, k.Z, k.Lz);
    if (potrf('L', m, k.Ls, m) != 0 || potrf('L', m, k.Lz, m) != 0) return false;
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < j; ++i) k.Ls[i + j * m] = k.Lz[i + j * m] = 0;
    // T = Lz' Ls, T2 = T T'
    gemm('T', 'N', m, m, m, 1.0, k.Lz, m, k.Ls, m, 0.0, k.T, m);
    gemm('N', 'T', m, m, m, 1.0, k.T, m, k.T, m, 0.0, k.T2, m);
    const blas_int N = m, LW = eigLwork, LIW = eigLiwork;
    blas_int info = 0;
    const char jobz = 'V', uplo = 'U';
    dsyevd_(&jobz, &uplo, &N, k.T2, &N, k.lam, eigWork, &LW, eigIwork, &LIW, &info, 1, 1);
    if (info != 0) return false;
    for (int i = 0; i < m; ++i) {
      const double d = k.lam[i];
      k.lam[i] = std::sqrt(d > std::numeric_limits<double>::min() ? d : std::numeric_limits<double>::min());
    }
    // Ri = diag (lam^-1/2) U' Lz'
    gemm('T', 'T', m, m, m, 1.0, k.T2, m, k.Lz, m, 0.0, k.Ri, m);
    for (int i = 0; i < m; ++i) {
      const double s = 1.0 / std::sqrt(k.lam[i]);
      for (int j = 0; j < m; ++j) k.Ri[i + j * m] *= s;
    }
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) k.Dg[i + j * m] = 1.0 / std::sqrt(k.lam[i]) / std::sqrt(k.lam[j]);
    if (k.small) {
      if (k.formSparse) {
        formScaledColumnsSparse(k, V);
      } else {
        formScaledColumns(k, V);
      }
    }
  }
  return true;
}

// The Newton matrix H = sum_g (the kernels' Hessian) + G' diag (1/w^2) G and
// its Cholesky factor; with equalities also the factor of A H^-1 A'. When H
// is singular (variables in no cone) the equalities regularise it: H + A'A.
// A factor that needs a diagonal shift is refined against H itself.
bool Solver::factor(const double* wlv) {
  const std::size_t VV = static_cast<std::size_t>(V) * V;
  // Every cone adds its Newton matrix into the upper triangle of H, which
  // is then mirrored. The kernels' tables hold the cone's own (unscaled)
  // coefficients A_i: for D_i Delta A_i Delta the matrix is D_i D_j times
  // that for the scaling Ri Delta. A cone of order 0 adds nothing.
  zero(static_cast<int>(VV), H);
  for (int g = 0; g < ng; ++g) {
    ConeWork& k = K[g];
    if (k.m == 0) continue;
    const double* dl = sc_.cone[g];
    for (int b = 0; b < k.m; ++b)
      for (int a = 0; a < k.m; ++a) k.RiHost[a + b * k.m] = k.Ri[a + b * k.m] * dl[b];
    host_.addNewtonMatrix(g, k.RiHost, H, V);
  }
  for (int j = 0; j < V; ++j) {
    double* col = H + static_cast<std::size_t>(j) * V;
    const double dj = sc_.col[j];
    for (int i = 0; i <= j; ++i) col[i] *= sc_.col[i] * dj;
    for (int i = 0; i < j; ++i) H[j + static_cast<std::size_t>(i) * V] = col[i];
  }
  if (p > 0) {
    for (int r = 0; r < p; ++r) tmpp[r] = 1.0 / (wlv[r] * wlv[r]);
    addWeightedGram(Grows, p, tmpp, H, V);
  }
  reg = false;
  shift = 0;
  std::memcpy(U, H, sizeof(double) * VV);
  int e = potrf('U', V, U, V);
  if (e != 0 && q > 0) {
    addWeightedGram(Arows, q, nullptr, H, V);
    reg = true;
    std::memcpy(U, H, sizeof(double) * VV);
    e = potrf('U', V, U, V);
  }
  troubledFactor_ = e != 0;
  if (e == 0) {
    double lo = kInf, hi = 0;
    for (int i = 0; i < V; ++i) {
      const double d = std::fabs(U[i + static_cast<std::size_t>(i) * V]);
      lo = std::fmin(lo, d);
      hi = std::fmax(hi, d);
    }
    troubledFactor_ = hi > 1e6 * lo;
  }
  useQ = false;
  if (qrAllowed) {
    // Every cone keeps its scaled coefficients: when H is ill-conditioned
    // (no Cholesky factor, or one whose diagonal spans more than 1e5),
    // H = B'B is factored through B = [Bt_1; ...; diag(1/w) G; A (when it
    // regularises)] instead: B = QR gives R'R = H without forming H, and
    // the solves take the scaled parts as products with Q, so that the dual
    // equations hold to the accuracy of B, not to that of H, whose
    // condition number is the square of B's.
    bool illConditioned = e != 0;
    if (!illConditioned) {
      double lo = kInf, hi = 0;
      for (int i = 0; i < V; ++i) {
        const double d = std::fabs(U[i + static_cast<std::size_t>(i) * V]);
        lo = std::fmin(lo, d);
        hi = std::fmax(hi, d);
      }
      illConditioned = hi > 1e5 * lo;
    }
    if (illConditioned) useQ = factorQR(wlv);
    if (useQ) e = 0;
  }
  if (e != 0) {
    double d = 0;
    bool finite = true;
    for (int i = 0; i < V; ++i) {
      const double a = std::fabs(H[i + static_cast<std::size_t>(i) * V]);
      if (!std::isfinite(a)) finite = false;
      if (a > d) d = a;
    }
    if (!(d > 0) || !finite) {
      std::snprintf(R.message, sizeof R.message,
                    "the Newton system cannot be solved accurately: the Newton matrix is zero or not finite");
      return false;
    }
    const double shifts[3] = {1e-14, 1e-12, 1e-10};
    for (double sh : shifts) {
      std::memcpy(U, H, sizeof(double) * VV);
      for (int i = 0; i < V; ++i) U[i + static_cast<std::size_t>(i) * V] += sh * d;
      e = potrf('U', V, U, V);
      if (e == 0) {
        shift = sh * d;
        break;
      }
    }
    if (e != 0) {
      std::snprintf(R.message, sizeof R.message,
                    "the Newton system cannot be solved accurately: the Newton matrix is not positive definite");
      return false;
    }
  }
  if (q > 0) {
    // Y = U'^-1 A', LA = chol (Y' Y, 'lower')
    copy(V * q, At, Y);
    trsm('U', 'T', V, q, U, V, Y, V);
    gemm('T', 'N', q, q, V, 1.0, Y, V, Y, V, 0.0, LA, q);
    if (potrf('L', q, LA, q) != 0) {
      std::snprintf(R.message, sizeof R.message,
                    "the Newton system cannot be solved accurately: the equality constraints are linearly dependent");
      return false;
    }
  }
  return true;
}

// The pivoted Cholesky factorisation of H + A'A: a pivot below 1e-13 of the
// largest marks a variable whose coefficient columns are combinations of
// those before it, x_d = sum_K t_k x_k with U11 t = U12(:, d), i.e. the null
// direction n = e_d - E_K t of the map. When c'n = 0 for every such n the
// dependent variables can be fixed at 0 without changing the problem;
// otherwise n, scaled to c'n = -1, is a primal ray. Fills varRank_.
bool Solver::dependentVariables() {
  const std::size_t VV = static_cast<std::size_t>(V) * V;
  double* T = arena_.take<double>(VV);
  std::memcpy(T, H, sizeof(double) * VV);
  if (q > 0 && !reg) addWeightedGram(Arows, q, nullptr, T, V);
  double top = 0;
  for (int i = 0; i < V; ++i) top = std::fmax(top, T[i + static_cast<std::size_t>(i) * V]);
  if (!(top > 0) || !std::isfinite(top)) return false;
  blas_int* piv = arena_.take<blas_int>(static_cast<std::size_t>(V));
  double* work = arena_.take<double>(2 * static_cast<std::size_t>(V));
  const blas_int N = V;
  blas_int rank = 0, info = 0;
  const double tolerance = 1e-13 * top;
  dpstrf_("U", &N, T, &N, piv, &rank, &tolerance, work, &info, 1);
  if (info < 0 || rank >= V) return false;
  const int r = static_cast<int>(rank);
  VariableRank& out = *varRank_;
  out.deficient = true;
  for (int k = 0; k < r; ++k) out.keep[piv[k] - 1] = true;
  double* t = arena_.take<double>(static_cast<std::size_t>(V));
  double worst = 0;
  for (int k = r; k < V; ++k) {
    for (int i = 0; i < r; ++i) t[i] = T[i + static_cast<std::size_t>(k) * V];
    trsm('U', 'N', r, 1, T, V, t, V);
    // c'n in the scaled variables, and the size of its terms
    const int d = piv[k] - 1;
    double cn = P.c[d], size = std::fabs(P.c[d]);
    for (int i = 0; i < r; ++i) {
      cn -= t[i] * P.c[piv[i] - 1];
      size += std::fabs(t[i] * P.c[piv[i] - 1]);
    }
    if (std::fabs(cn) > 1e-9 * (1 + size) && std::fabs(cn) / (1 + size) > worst) {
      worst = std::fabs(cn) / (1 + size);
      // in the original variables x = D n, with c'x = -1 (c'x = c~'n / sigma)
      double* ray = out.ray;
      zero(V, ray);
      const double f = -sc_.cost / cn;
      ray[d] = f * sc_.col[d];
      for (int i = 0; i < r; ++i) ray[piv[i] - 1] = -t[i] * f * sc_.col[piv[i] - 1];
      out.hasRay = true;
    }
  }
  // A null direction of the rounded Gram matrix need not be one of the map
  // (a coefficient of 1e-12 beside one of 1e12): the ray must pass the test
  // of the iteration's rays, in the problem as given and in the scaled one;
  // where it does not, nothing is concluded and the iteration goes on.
  if (out.hasRay && !(isNullDirection(O, out.ray, 1.0) && isNullDirection(P, out.ray, 0.0))) {
    out.deficient = out.hasRay = false;
    for (int j = 0; j < V; ++j) out.keep[j] = false;
    return false;
  }
  return true;
}

// Whether x (in the original variables; for the scaled problem, when
// original is 0, carried to its variables) is a primal ray of Q to the
// tolerance: ||(L(x), G x, A x)|| (1 + ||c||) / (1 + ||L, G, A||) <= tol
// |c'x|, the iteration's test.
bool Solver::isNullDirection(const Problem& Q, const double* ray, double original) {
  double* x = arena_.take<double>(static_cast<std::size_t>(V));
  for (int j = 0; j < V; ++j) x[j] = original != 0 ? ray[j] : ray[j] / sc_.col[j];
  double res = 0;
  int maxn2 = 0;
  for (int g = 0; g < ng; ++g) maxn2 = Q.cone[g].m * Q.cone[g].m > maxn2 ? Q.cone[g].m * Q.cone[g].m : maxn2;
  double* Lx = arena_.take<double>(static_cast<std::size_t>(maxn2));
  for (int g = 0; g < ng; ++g) {
    const Cone& c = Q.cone[g];
    const int n2 = c.m * c.m;
    zero(n2, Lx);
    if (c.denseF != nullptr) {
      gemv('N', n2, V, 1.0, c.denseF, n2, x, 0.0, Lx);
    } else if (n2 > 0) {
      sparseApply(c.sparseF, 1.0, x, Lx);
    }
    res += sumsq(n2, Lx);
  }
  double* Gx = arena_.take<double>(static_cast<std::size_t>(p > q ? p : q));
  if (p > 0) {
    zero(p, Gx);
    sparseApply(Q.G, 1.0, x, Gx);
    res += sumsq(p, Gx);
  }
  if (q > 0) {
    zero(q, Gx);
    sparseApply(Q.A, 1.0, x, Gx);
    res += sumsq(q, Gx);
  }
  const double cx = dot(V, Q.c, x);
  return cx < 0 && std::sqrt(res) * (1 + norm2(V, Q.c)) / (1 + std::sqrt(coefSquared(Q))) <= P.tol * (-cx);
}

// The thin QR factorisation of B (see factor): U = R, Qf = Q (qRows x V).
// False when B has fewer rows than columns or R a zero on its diagonal.
bool Solver::factorQR(const double* wlv) {
  const int rowsB = qRows - (reg ? 0 : q);
  if (rowsB < V) return false;
  double* B = Qf;
  int row = 0;
  for (int g = 0; g < ng; ++g) {
    const ConeWork& k = K[g];
    for (int j = 0; j < V; ++j)
      copy(k.n2, k.Bt + static_cast<std::ptrdiff_t>(j) * k.n2, B + row + static_cast<std::ptrdiff_t>(j) * qRows);
    row += k.n2;
  }
  for (int j = 0; j < V; ++j) {
    double* col = B + row + static_cast<std::ptrdiff_t>(j) * qRows;
    zero(qRows - row, col);
    for (int64_t t = P.G.colStart[j]; t < P.G.colStart[j + 1]; ++t)
      col[P.G.rowIndex[t]] = P.G.values[t] / wlv[P.G.rowIndex[t]];
    if (reg)
      for (int64_t t = P.A.colStart[j]; t < P.A.colStart[j + 1]; ++t) col[p + P.A.rowIndex[t]] = P.A.values[t];
  }
  const blas_int M = rowsB, N = V, LD = qRows, LW = qrLwork;
  blas_int info = 0;
  dgeqrf_(&M, &N, B, &LD, qrTau, qrWork, &LW, &info);
  if (info != 0) return false;
  for (int j = 0; j < V; ++j)
    if (B[j + static_cast<std::ptrdiff_t>(j) * qRows] == 0) return false;
  // U (still the Cholesky factor when there was one) becomes R only now.
  // R'R = B'B = H, so U stays a factor of H even should Q fail.
  for (int j = 0; j < V; ++j) {
    for (int i = 0; i < V; ++i)
      U[i + static_cast<std::ptrdiff_t>(j) * V] = i <= j ? B[i + static_cast<std::ptrdiff_t>(j) * qRows] : 0.0;
  }
  dorgqr_(&M, &N, &N, B, &LD, qrTau, qrWork, &LW, &info);
  return info == 0;
}

// r (V x cols) = H^-1 r, refined against the unshifted matrix when the factor
// needed a shift.
void Solver::solveH(int cols, double* r) {
  if (shift == 0) {
    potrs(V, cols, U, r);
    return;
  }
  const int n = V * cols;
  double* b = hB;
  copy(n, r, b);
  potrs(V, cols, U, r);
  // norms of the matrix 1-norm kind, as for the whole block of columns
  auto norm1 = [&](const double* a, int rows, int cs) {
    double best = 0;
    for (int j = 0; j < cs; ++j) {
      double s = 0;
      for (int i = 0; i < rows; ++i) s += std::fabs(a[i + static_cast<std::ptrdiff_t>(j) * rows]);
      if (s > best) best = s;
    }
    return best;
  };
  const double nH = norm1(H, V, V);
  const double nb = norm1(b, V, cols);
  double* res = hRes;
  for (int it = 0; it < 10; ++it) {
    copy(n, b, res);
    gemm('N', 'N', V, cols, V, -1.0, H, V, r, V, 1.0, res, V);
    const double nres = norm1(res, V, cols);
    potrs(V, cols, U, res);
    axpy(n, 1.0, res, r);
    if (nres <= 1e-13 * (nb + nH * norm1(r, V, cols))) return;
  }
}

// Solves  A' uy + G' uz = px,  A ux = py,  G ux - W'W uz = pz  for the columns
// of px, py, pz (pz given scaled: Ri pz Ri', resp. pz ./ w) and returns uz
// scaled (Ri^-T uz Ri^-1, resp. w .* uz).
void Solver::kktSolve(int cols, const double* px, const double* py, double* const* pz, const double* pzl,
                      double* oux, double* ouy, double* const* ouz, double* ouzl) {
  double* rh = oux;  // the right-hand side, then the solution
  copy(V * cols, px, rh);
  for (int g = 0; g < ng; ++g) addAdjointScaled(K[g], V, cols, -1.0, pz[g], rh);
  if (p > 0) {
    for (int j = 0; j < cols; ++j) {
      for (int r = 0; r < p; ++r) tmpp[r] = pzl[r + j * p] / wl[r];
      sparseApplyT(P.G, 1.0, tmpp, rh + static_cast<std::ptrdiff_t>(j) * V);
    }
  }
  if (reg) {
    for (int j = 0; j < cols; ++j) sparseApplyT(P.A, 1.0, py + j * q, rh + static_cast<std::ptrdiff_t>(j) * V);
  }
  if (q > 0) {
    // uy = (A H^-1 A')^-1 (A H^-1 rhs - py); ux = H^-1 (rhs - A' uy)
    copy(V * cols, rh, keep);
    solveH(cols, rh);
    for (int j = 0; j < cols; ++j) {
      double* yj = ouy + j * q;
      for (int i = 0; i < q; ++i) yj[i] = -py[i + j * q];
      sparseApply(P.A, 1.0, rh + static_cast<std::ptrdiff_t>(j) * V, yj);
    }
    trsm('L', 'N', q, cols, LA, q, ouy, q);
    trsm('L', 'T', q, cols, LA, q, ouy, q);
    copy(V * cols, keep, rh);
    for (int j = 0; j < cols; ++j) sparseApplyT(P.A, -1.0, ouy + j * q, rh + static_cast<std::ptrdiff_t>(j) * V);
  }
  if (useQ) {
    // B ux = Q R ux = Q w: the scaled parts from the rows of Q, without a
    // product with B (see factor).
    double* w = qw;
    copy(V * cols, rh, w);
    trsm('U', 'T', V, cols, U, V, w, V);
    copy(V * cols, w, rh);
    trsm('U', 'N', V, cols, U, V, rh, V);
    int row = 0;
    for (int g = 0; g < ng; ++g) {
      ConeWork& k = K[g];
      gemm('N', 'N', k.n2, cols, V, -1.0, Qf + row, qRows, w, V, 0.0, ouz[g], k.n2);
      for (int i = 0; i < k.n2 * cols; ++i) ouz[g][i] -= pz[g][i];
      row += k.n2;
    }
    for (int j = 0; j < cols; ++j) {
      double* zj = ouzl + j * p;
      gemm('N', 'N', p, 1, V, 1.0, Qf + row, qRows, w + static_cast<std::ptrdiff_t>(j) * V, V, 0.0, zj, p);
      for (int r = 0; r < p; ++r) zj[r] -= pzl[r + j * p];
    }
    return;
  }
  solveH(cols, rh);
  for (int g = 0; g < ng; ++g) {
    ConeWork& k = K[g];
    applyScaled(k, V, cols, oux, ouz[g]);
    for (int i = 0; i < k.n2 * cols; ++i) ouz[g][i] = -ouz[g][i] - pz[g][i];
  }
  for (int j = 0; j < cols; ++j) {
    double* zj = ouzl + j * p;
    zero(p, zj);
    sparseApply(P.G, 1.0, oux + static_cast<std::ptrdiff_t>(j) * V, zj);
    for (int r = 0; r < p; ++r) zj[r] = zj[r] / wl[r] - pzl[r + j * p];
  }
}

// kktSolve into ux, uy, uzp, uzl, then refined (up to three passes) while the
// first equation's residual is above what the tolerance can bear and still
// halves; tol = Inf skips the refinement.
void Solver::kkt(int cols, const double* px, const double* py, double* const* pz, const double* pzl, double tol) {
  kktSolve(cols, px, py, pz, pzl, ux, uy, uzp, uzl);
  if (std::isinf(tol)) return;
  double scl[2], pyn[2];
  for (int j = 0; j < cols; ++j) {
    scl[j] = 1 + norm2(V, px + static_cast<std::ptrdiff_t>(j) * V);
    pyn[j] = 1 + norm2(q, py + j * q);
  }
  double prev = kInf;
  for (int pass = 0; pass < 3; ++pass) {
    copy(V * cols, px, r1);
    for (int j = 0; j < cols; ++j) {
      double* rj = r1 + static_cast<std::ptrdiff_t>(j) * V;
      if (q > 0) sparseApplyT(P.A, -1.0, uy + j * q, rj);
      if (p > 0) {
        for (int r = 0; r < p; ++r) tmpp[r] = uzl[r + j * p] / wl[r];
        sparseApplyT(P.G, -1.0, tmpp, rj);
      }
    }
    for (int g = 0; g < ng; ++g) addAdjointScaled(K[g], V, cols, 1.0, uzp[g], r1);
    double res = 0;
    for (int j = 0; j < cols; ++j) res = maxIgnoringNaN(res, norm2(V, r1 + static_cast<std::ptrdiff_t>(j) * V) / scl[j]);
    copy(q * cols, py, r2);
    if (q > 0) {
      for (int j = 0; j < cols; ++j) sparseApply(P.A, -1.0, ux + static_cast<std::ptrdiff_t>(j) * V, r2 + j * q);
      for (int j = 0; j < cols; ++j) res = maxIgnoringNaN(res, norm2(q, r2 + j * q) / pyn[j]);
    }
    if (res <= 1e-2 * tol || res >= prev / 2) return;
    prev = res;
    for (int g = 0; g < ng; ++g) zero(K[g].n2 * cols, zzp[g]);
    kktSolve(cols, r1, r2, zzp, zl0, ex, ey, ezp, ezl);
    axpy(V * cols, 1.0, ex, ux);
    axpy(q * cols, 1.0, ey, uy);
    axpy(p * cols, 1.0, ezl, uzl);
    for (int g = 0; g < ng; ++g) axpy(K[g].n2 * cols, 1.0, ezp[g], uzp[g]);
  }
}

void Solver::run() {
  V = P.V;
  p = P.p;
  q = P.q;
  ng = P.cones;
  const double t0 = host_.seconds();
  const double tol = P.tol;
  const std::size_t VV = static_cast<std::size_t>(V) * V;

  // --- memory
  K = arena_.take<ConeWork>(static_cast<std::size_t>(ng));
  int nu = p, maxm = 0;
  for (int g = 0; g < ng; ++g) {
    ConeWork& k = *new (&K[g]) ConeWork();
    const Cone& c = P.cone[g];
    k.m = c.m;
    k.n2 = c.m * c.m;
    k.M0 = c.M0;
    k.Fd = c.denseF;
    k.Fs = c.sparseF;
    chooseForm(k, V, c.denseF);
    nu += c.m;
    if (c.m > maxm) maxm = c.m;
    const std::size_t n2 = static_cast<std::size_t>(k.n2);
    k.S = R.S[g];
    k.Z = R.Z[g];
    for (double** a : {&k.Ri, &k.Dg, &k.hs, &k.rz, &k.rzs, &k.dsu, &k.dss, &k.dzs, &k.z1, &k.z2, &k.qs, &k.bestS,
                       &k.bestZ, &k.Ls, &k.Lz, &k.T, &k.T2, &k.T3, &k.RiHost})
      *a = arena_.take<double>(n2);
    k.lam = arena_.take<double>(static_cast<std::size_t>(k.m));
    for (double** a : {&k.pz, &k.uz, &k.ez, &k.zeroz}) *a = arena_.take<double>(2 * n2);
    if (k.small) {
      k.Bt = arena_.take<double>(n2 * static_cast<std::size_t>(V));
      if (!k.formSparse) {
        k.Y = arena_.take<double>(n2 * static_cast<std::size_t>(V));
        if (k.Fd == nullptr) {
          double* F = arena_.take<double>(n2 * static_cast<std::size_t>(V));
          for (int i = 0; i < V; ++i)
            for (int64_t t = k.Fs.colStart[i]; t < k.Fs.colStart[i + 1]; ++t)
              F[k.Fs.rowIndex[t] + static_cast<std::ptrdiff_t>(i) * k.n2] += k.Fs.values[t];
          k.Fd = F;
        }
      }
    }
  }
  bool anyCone = false;
  for (int g = 0; g < ng; ++g) anyCone = anyCone || K[g].m > 0;
  H = arena_.take<double>(VV);
  U = arena_.take<double>(VV);
  if (q > 0) {
    Y = arena_.take<double>(static_cast<std::size_t>(V) * q);
    LA = arena_.take<double>(static_cast<std::size_t>(q) * q);
    At = arena_.take<double>(static_cast<std::size_t>(V) * q);
    for (int64_t j = 0; j < P.A.cols; ++j)
      for (int64_t k = P.A.colStart[j]; k < P.A.colStart[j + 1]; ++k) At[j + P.A.rowIndex[k] * V] += P.A.values[k];
    Arows = transposeOf(P.A, arena_);
  }
  if (p > 0) Grows = transposeOf(P.G, arena_);
  for (double** a : {&ux, &r1, &ex, &keep, &hB, &hRes}) *a = arena_.take<double>(2 * static_cast<std::size_t>(V));
  for (double** a : {&uy, &r2, &ey}) *a = arena_.take<double>(2 * static_cast<std::size_t>(q));
  for (double** a : {&uzl, &tmpp, &wl, &ezl, &zl0}) *a = arena_.take<double>(2 * static_cast<std::size_t>(p));
  pzp = arena_.take<double*>(static_cast<std::size_t>(ng));
  uzp = arena_.take<double*>(static_cast<std::size_t>(ng));
  ezp = arena_.take<double*>(static_cast<std::size_t>(ng));
  zzp = arena_.take<double*>(static_cast<std::size_t>(ng));
  for (int g = 0; g < ng; ++g) {
    pzp[g] = K[g].pz;
    uzp[g] = K[g].uz;
    ezp[g] = K[g].ez;
    zzp[g] = K[g].zeroz;
  }
  {
    // workspace of the symmetric eigensolvers for the largest order: all
    // of dsyevd's (eigenvectors) and dsyevr's (one eigenvalue)
    const blas_int N = maxm > 0 ? maxm : 1, query = -1, one = 1;
    blas_int info = 0, found = 0, support[2], isize = 0;
    double size = 0, a = 0, w = 0, z = 0;
    const double none = 0;
    dsyevd_("V", "U", &N, &a, &N, &w, &size, &query, &isize, &query, &info, 1, 1);
    eigLwork = static_cast<int>(size);
    eigLiwork = static_cast<int>(isize);
    dsyevr_("N", "I", "U", &N, &a, &N, &none, &none, &one, &one, &none, &found, &w, &z, &one, support, &size, &query,
            &isize, &query, &info, 1, 1, 1);
    if (static_cast<int>(size) > eigLwork) eigLwork = static_cast<int>(size);
    if (static_cast<int>(isize) > eigLiwork) eigLiwork = static_cast<int>(isize);
    const int needW = 1 + 6 * N + 2 * N * N, needI = 3 + 5 * N;  // dsyevd's documented minimum
    if (eigLwork < needW) eigLwork = needW;
    if (eigLiwork < needI) eigLiwork = needI;
    if (eigLiwork < 10 * N) eigLiwork = 10 * N;
    if (eigLwork < 26 * N) eigLwork = 26 * N;
    eigWork = arena_.take<double>(static_cast<std::size_t>(eigLwork));
    eigIwork = arena_.take<blas_int>(static_cast<std::size_t>(eigLiwork));
    eigA = arena_.take<double>(static_cast<std::size_t>(maxm) * maxm + maxm);
  }
  {
    bool allSmall = true;
    long long rowsB = static_cast<long long>(p) + q;
    for (int g = 0; g < ng; ++g) {
      allSmall = allSmall && K[g].small;
      rowsB += K[g].n2;
    }
    qrAllowed = allSmall && V > 0 && rowsB >= V && rowsB * V <= 4000000;
    if (qrAllowed) {
      qRows = static_cast<int>(rowsB);
      Qf = arena_.take<double>(static_cast<std::size_t>(rowsB) * V);
      qrTau = arena_.take<double>(static_cast<std::size_t>(V));
      qw = arena_.take<double>(2 * static_cast<std::size_t>(V));
      const blas_int M = qRows, N = V, query = -1;
      blas_int info = 0;
      double size = 0, size2 = 0;
      dgeqrf_(&M, &N, Qf, &M, qrTau, &size, &query, &info);
      dorgqr_(&M, &N, &N, Qf, &M, qrTau, &size2, &query, &info);
      qrLwork = static_cast<int>(std::fmax(std::fmax(size, size2), static_cast<double>(V)));
      qrWork = arena_.take<double>(static_cast<std::size_t>(qrLwork));
    }
  }
  double* x = R.x;
  double* y = R.y;
  double* zl = R.w;
  double* sl = arena_.take<double>(static_cast<std::size_t>(p));
  double* rx = arena_.take<double>(static_cast<std::size_t>(V));
  double* ry = arena_.take<double>(static_cast<std::size_t>(q));
  double* rzl = arena_.take<double>(static_cast<std::size_t>(p));
  double* laml = arena_.take<double>(static_cast<std::size_t>(p));
  double* hsl = arena_.take<double>(static_cast<std::size_t>(p));
  double* rzsl = arena_.take<double>(static_cast<std::size_t>(p));
  double* pzl = arena_.take<double>(2 * static_cast<std::size_t>(p));
  double* ql = arena_.take<double>(static_cast<std::size_t>(p));
  double* dsl = arena_.take<double>(static_cast<std::size_t>(p));
  double* dslu = arena_.take<double>(static_cast<std::size_t>(p));
  double* dzl = arena_.take<double>(static_cast<std::size_t>(p));
  double* x1 = arena_.take<double>(static_cast<std::size_t>(V));
  double* y1 = arena_.take<double>(static_cast<std::size_t>(q));
  double* z1l = arena_.take<double>(static_cast<std::size_t>(p));
  double* x2 = arena_.take<double>(static_cast<std::size_t>(V));
  double* y2 = arena_.take<double>(static_cast<std::size_t>(q));
  double* z2l = arena_.take<double>(static_cast<std::size_t>(p));
  double* dx = arena_.take<double>(static_cast<std::size_t>(V));
  double* dy = arena_.take<double>(static_cast<std::size_t>(q));
  double* px = arena_.take<double>(2 * static_cast<std::size_t>(V));
  double* py = arena_.take<double>(2 * static_cast<std::size_t>(q));
  double* bestX = arena_.take<double>(static_cast<std::size_t>(V));
  double* bestY = arena_.take<double>(static_cast<std::size_t>(q));
  double* bestZl = arena_.take<double>(static_cast<std::size_t>(p));
  double* hist = R.history;
  for (int i = 0; i < kHistoryRows * (P.maxiter + 1); ++i) hist[i] = kNaN;

  // --- scale of the data: the scaled problem's, which the iteration
  // drives down, and the original's, in which every figure is reported
  double nrmh = sumsq(p, P.h), nrmhO = sumsq(p, O.h);
  for (int g = 0; g < ng; ++g) {
    nrmh += sumsq(K[g].n2, K[g].M0);
    nrmhO += sumsq(K[g].n2, O.cone[g].M0);
  }
  const double resx0 = 1 + norm2(V, P.c), resy0 = 1 + norm2(q, P.b), resz0 = 1 + std::sqrt(nrmh);
  const double resx0O = 1 + norm2(V, O.c), resy0O = 1 + norm2(q, O.b), resz0O = 1 + std::sqrt(nrmhO);
  const double sigma = sc_.cost;
  // The rays are judged against the data of the equations they satisfy (G
  // holding the LMIs' coefficients too): a dual ray's residual G'z + A'y
  // (z, y scaled to h'z + b'y = -1) bounds every feasible x from below,
  // ||x|| >= 1 / ||residual||, and a primal ray's residual (G x + s, A x)
  // (c'x = -1) bounds every dual point alike; either is a proof when that
  // bound is far beyond the scale of the problem's own points, (1 + ||h, b||)
  // / (1 + ||G, A||) for x and (1 + ||c||) / (1 + ||G, A||) for z and y.
  // Measured against the size of c, resp. of h, which the ray equations do
  // not contain, an optimum or a cost of size 1e9 passed for a ray.
  // They are judged in the original problem's terms.
  const double coefScale = 1 + std::sqrt(coefSquared(O));
  const double rhsScale = 1 + std::sqrt(nrmhO + sumsq(q, O.b));
  // A ray must pass in the equilibrated problem too, where the data are of
  // size 1: measured against 1 + ||G, A|| alone, coefficients of 1e-12
  // made a residual of 1e-12 pass.
  const double coefScaleS = 1 + std::sqrt(coefSquared(P));
  const double rhsScaleS = 1 + std::sqrt(nrmh + sumsq(q, P.b));
  // squared norms of the original problem's residuals from the scaled ones
  auto unscaledSumsq = [](int n, const double* v, const double* f, bool divide) {
    double t = 0;
    for (int i = 0; i < n; ++i) {
      const double u = divide ? v[i] / f[i] : v[i] * f[i];
      t += u * u;
    }
    return t;
  };

  // --- start: multiples of the identity scaled to the data (Z to the cost
  // against the size of each coefficient, S to the coefficients and M0),
  // x = x0 or 0, tau = 1 and kappa at the centre.
  if (P.x0 != nullptr) copy(V, P.x0, x); else zero(V, x);
  zero(q, y);
  for (int g = 0; g < ng; ++g) {
    ConeWork& k = K[g];
    const int m = k.m;
    double xi = std::fmax(10.0, std::sqrt(static_cast<double>(m)));
    double et = std::fmax(xi, norm2(k.n2, k.M0));
    double worst = 0;
    for (int i = 0; i < V; ++i) {
      double nF;
      if (k.Fd != nullptr) {
        nF = norm2(k.n2, k.Fd + static_cast<std::ptrdiff_t>(i) * k.n2);
      } else {
        double s = 0;
        for (int64_t t = k.Fs.colStart[i]; t < k.Fs.colStart[i + 1]; ++t) s += k.Fs.values[t] * k.Fs.values[t];
        nF = std::sqrt(s);
      }
      worst = std::fmax(worst, (1 + std::fabs(P.c[i])) / (1 + nF));
      et = std::fmax(et, nF);
    }
    xi = std::fmax(xi, m * worst);
    zero(k.n2, k.S);
    zero(k.n2, k.Z);
    for (int i = 0; i < m; ++i) {
      k.S[i + i * m] = et;
      k.Z[i + i * m] = xi;
    }
  }
  if (p > 0) {
    double xi = std::fmax(10.0, std::sqrt(static_cast<double>(p)));
    double et = std::fmax(xi, norm2(p, P.h));
    double* rowsq = tmpp;
    zero(p, rowsq);
    double worst = 0;
    for (int j = 0; j < V; ++j) {
      double s = 0;
      for (int64_t t = P.G.colStart[j]; t < P.G.colStart[j + 1]; ++t) {
        s += P.G.values[t] * P.G.values[t];
        rowsq[P.G.rowIndex[t]] += P.G.values[t] * P.G.values[t];
      }
      worst = std::fmax(worst, (1 + std::fabs(P.c[j])) / (1 + std::sqrt(s)));
    }
    for (int r = 0; r < p; ++r) et = std::fmax(et, std::sqrt(rowsq[r]));
    xi = std::fmax(xi, p * worst);
    for (int r = 0; r < p; ++r) {
      zl[r] = xi;
      sl[r] = et;
    }
  }
  double tau = 1;
  double sz = dot(p, sl, zl);
  for (int g = 0; g < ng; ++g) sz += dot(K[g].n2, K[g].S, K[g].Z);
  // kappa at the centre; with neither an LMI nor a row (equalities only)
  // there is no complementarity to centre on, and kappa starts at 1 as tau.
  double kappa = nu > 0 ? sz / nu : 1;

  double bestScore = kInf, bestTau = 1;
  int bestIt = 0;
  Status status = kStalled;
  double step = kNaN, alpha = 0, dtau = 0, dkap = 0;
  double pcost = kNaN, dcost = kNaN, relgap = kNaN, pres = kNaN, dres = kNaN, by = 0, hz = 0, cx = 0;
  int it = 0;
  for (it = 0; it <= P.maxiter; ++it) {
    // --- residuals of the embedding and the figures of the normalised point
    for (int i = 0; i < V; ++i) rx[i] = P.c[i] * tau;
    if (q > 0) sparseApplyT(P.A, 1.0, y, rx);
    double nrz = 0, nrzO = 0;
    hz = 0;
    sz = 0;
    if (p > 0) {
      sparseApplyT(P.G, 1.0, zl, rx);
      hz = dot(p, P.h, zl);
      sz = dot(p, sl, zl);
      for (int r = 0; r < p; ++r) rzl[r] = P.h[r] * tau - sl[r];
      sparseApply(P.G, -1.0, x, rzl);
      nrz = sumsq(p, rzl);
      nrzO = unscaledSumsq(p, rzl, sc_.row, true);
    }
    for (int g = 0; g < ng; ++g) {
      ConeWork& k = K[g];
      addAdjointF(k, V, -1.0, k.Z, rx);
      applyF(k, V, x, k.rz);
      for (int i = 0; i < k.n2; ++i) k.rz[i] += k.M0[i] * tau - k.S[i];
      nrz += sumsq(k.n2, k.rz);
      const double* dl = sc_.cone[g];
      for (int b = 0; b < k.m; ++b)
        for (int a = 0; a < k.m; ++a) {
          const double u = k.rz[a + b * k.m] / (dl[a] * dl[b]);
          nrzO += u * u;
        }
      hz += dot(k.n2, k.M0, k.Z);
      sz += dot(k.n2, k.S, k.Z);
    }
    by = 0;
    if (q > 0) {
      for (int i = 0; i < q; ++i) ry[i] = P.b[i] * tau;
      sparseApply(P.A, -1.0, x, ry);
      by = dot(q, P.b, y);
    }
    cx = dot(V, P.c, x);
    const double rt = -cx - by - hz - kappa;
    // The figures of the scaled problem (S) and of the original one, which
    // are reported; both must meet the tolerance.
    const double pcostS = cx / tau, dcostS = -(by + hz) / tau;
    const double presS = maxIgnoringNaN(norm2(q, ry) / resy0, std::sqrt(nrz) / resz0) / tau;
    const double dresS = norm2(V, rx) / resx0 / tau;
    const double relgapS = maxIgnoringNaN(sz / (tau * tau), std::fabs(pcostS - dcostS)) /
                           (1 + std::fabs(pcostS) + std::fabs(dcostS));
    pcost = pcostS / sigma;
    dcost = dcostS / sigma;
    pres = maxIgnoringNaN(std::sqrt(unscaledSumsq(q, ry, sc_.eq, true)) / resy0O, std::sqrt(nrzO) / resz0O) / tau;
    dres = std::sqrt(unscaledSumsq(V, rx, sc_.col, true)) / sigma / resx0O / tau;
    relgap = maxIgnoringNaN(sz / sigma / (tau * tau), std::fabs(pcost - dcost)) /
             (1 + std::fabs(pcost) + std::fabs(dcost));
    const double mu = (sz + tau * kappa) / (nu + 1);
    const double elapsed = P.elapsedAtStart + host_.seconds() - t0;
    double* hr = hist + static_cast<std::ptrdiff_t>(it) * kHistoryRows;
    hr[0] = pcost;
    hr[1] = dcost;
    hr[2] = relgap;
    hr[3] = pres;
    hr[4] = dres;
    hr[5] = step;
    hr[6] = mu;
    hr[7] = elapsed;
    if (P.verbose) {
      if (it == 0) {
        print("%4s %16s %16s %9s %9s %9s %6s %9s %8s\n", "iter", "primal", "dual", "gap", "pinf", "dinf", "step",
              "mu", "time");
        print("%4d %16.8e %16.8e %9.2e %9.2e %9.2e %6s %9.2e %7.3fs\n", it, pcost, dcost, relgap, pres, dres, "-", mu,
              elapsed);
      } else {
        print("%4d %16.8e %16.8e %9.2e %9.2e %9.2e %6.3f %9.2e %7.3fs\n", it, pcost, dcost, relgap, pres, dres, step,
              mu, elapsed);
      }
    }

    const double scoreS = maxIgnoringNaN(maxIgnoringNaN(presS, dresS), relgapS);
    const double score = maxIgnoringNaN(maxIgnoringNaN(maxIgnoringNaN(pres, dres), relgap), scoreS);
    if (score < bestScore) {
      bestScore = score;
      bestIt = it;
      bestTau = tau;
      copy(V, x, bestX);
      copy(q, y, bestY);
      copy(p, zl, bestZl);
      for (int g = 0; g < ng; ++g) {
        copy(K[g].n2, K[g].S, K[g].bestS);
        copy(K[g].n2, K[g].Z, K[g].bestZ);
      }
    }
    if (!std::isfinite(score) || !std::isfinite(mu)) {
      status = kStalled;
      std::snprintf(R.message, sizeof R.message, "the iterates are no longer finite");
      break;
    }
    if (score <= tol) {
      status = kSolved;
      std::snprintf(R.message, sizeof R.message, "relative gap and infeasibilities below %.1e", tol);
      break;
    }
    // Certificates: a dual ray (h'z + b'y < 0, G'z + A'y = 0) proves the
    // primal infeasible; a primal ray (c'x < 0, Gx + s = 0, Ax = 0) proves
    // the dual infeasible, i.e. the primal unbounded.
    // A ray's objective must stand above the rounding of the sums that
    // give it: a -1 left by the cancellation of terms of 1e16 is none.
    double absDual = 0;
    for (int i = 0; i < q; ++i) absDual += std::fabs(P.b[i] * y[i]);
    for (int i = 0; i < p; ++i) absDual += std::fabs(P.h[i] * zl[i]);
    for (int g = 0; g < ng; ++g)
      for (int i = 0; i < K[g].n2; ++i) absDual += std::fabs(K[g].M0[i] * K[g].Z[i]);
    double absPrimal = 0;
    for (int i = 0; i < V; ++i) absPrimal += std::fabs(P.c[i] * x[i]);
    if (by + hz < 0 && -(by + hz) > 1e-9 * absDual) {
      double s = 0, sS = 0;
      for (int i = 0; i < V; ++i) {
        const double d = rx[i] - P.c[i] * tau;
        sS += d * d;
        s += (d / sc_.col[i]) * (d / sc_.col[i]);
      }
      // the objective is sigma times the original's, as is the residual
      if (std::sqrt(s) * rhsScale / coefScale <= tol * (-(by + hz)) &&
          std::sqrt(sS) * rhsScaleS / coefScaleS <= tol * (-(by + hz))) {
        status = kInfeasible;
        std::snprintf(R.message, sizeof R.message, "a dual ray proves that no point satisfies the constraints");
        break;
      }
    }
    if (cx < 0 && -cx > 1e-9 * absPrimal) {
      // G x + s = h tau - rz
      double hresz = 0, hreszS = 0;
      for (int r = 0; r < p; ++r) {
        const double d = P.h[r] * tau - rzl[r];
        hreszS += d * d;
        hresz += (d / sc_.row[r]) * (d / sc_.row[r]);
      }
      for (int g = 0; g < ng; ++g)
        for (int i = 0; i < K[g].n2; ++i) {
          const double d = K[g].M0[i] * tau - K[g].rz[i];
          const double u = d / (sc_.cone[g][i % K[g].m] * sc_.cone[g][i / K[g].m]);
          hreszS += d * d;
          hresz += u * u;
        }
      double bres = 0, bresS = 0;
      for (int i = 0; i < q; ++i) {
        const double d = P.b[i] * tau - ry[i];
        bresS += d * d;
        bres += (d / sc_.eq[i]) * (d / sc_.eq[i]);
      }
      if (std::sqrt(bres + hresz) * resx0O / coefScale <= tol * (-cx / sigma) &&
          std::sqrt(bresS + hreszS) * resx0 / coefScaleS <= tol * (-cx)) {
        status = kUnbounded;
        std::snprintf(R.message, sizeof R.message, "a primal ray makes the objective decrease without bound");
        break;
      }
    }
    // Near a solution, iterates that stop improving on the best point are
    // lost in rounding (far from one, e.g. on the way to a certificate, the
    // figures need not improve).
    if (bestScore <= std::sqrt(tol) && it - bestIt >= 5) {
      status = kStalled;
      std::snprintf(R.message, sizeof R.message, "no progress in the last 5 iterations");
      break;
    }
    if (it == P.maxiter) {
      status = kStalled;
      std::snprintf(R.message, sizeof R.message, "iteration limit (%d) reached", P.maxiter);
      break;
    }

    bool ok = scaling();
    for (int r = 0; r < p; ++r) ok = ok && sl[r] > 0 && zl[r] > 0;
    if (!ok) {
      status = kStalled;
      std::snprintf(R.message, sizeof R.message, "a slack or a dual matrix lost positive definiteness (rounding)");
      break;
    }
    for (int r = 0; r < p; ++r) {
      wl[r] = std::sqrt(sl[r] / zl[r]);
      laml[r] = std::sqrt(sl[r] * zl[r]);
    }
    const bool factored = factor(wl);
    // At the start S and Z are multiples of the identity, so that H (with
    // A'A) is the Gram matrix of the coefficients: singular exactly when
    // some variables depend on others.
    if (it == 0 && varRank_ != nullptr && troubledFactor_ && dependentVariables()) {
      status = kStalled;
      std::snprintf(R.message, sizeof R.message, "dependent variables");
      break;
    }
    if (!factored) {
      status = kStalled;
      break;
    }
    for (int g = 0; g < ng; ++g) {
      ConeWork& k = K[g];
      scaleCongruent(k, k.M0, k.hs, k.T);
      scaleCongruent(k, k.rz, k.rzs, k.T);
    }
    for (int r = 0; r < p; ++r) {
      hsl[r] = P.h[r] / wl[r];
      rzsl[r] = rzl[r] / wl[r];
    }

    // --- the tau column and the predictor (sigma = 0) in one solve:
    // column 1: (-c, b, h~); column 2: (-rx, ry, rz~ + lambda).
    for (int i = 0; i < V; ++i) {
      px[i] = -P.c[i];
      px[i + V] = -rx[i];
    }
    for (int i = 0; i < q; ++i) {
      py[i] = P.b[i];
      py[i + q] = ry[i];
    }
    for (int g = 0; g < ng; ++g) {
      ConeWork& k = K[g];
      copy(k.n2, k.hs, k.pz);
      copy(k.n2, k.rzs, k.pz + k.n2);
      for (int i = 0; i < k.m; ++i) k.pz[k.n2 + i * (k.m + 1)] += k.lam[i];
    }
    for (int r = 0; r < p; ++r) {
      pzl[r] = hsl[r];
      pzl[r + p] = rzsl[r] + laml[r];
    }
    // Far from the solution the directions need no refinement.
    const double ktol = score < 1e-3 ? tol : kInf;
    // Column j of the last KKT solve (ux, uy, uzl and each cone's uz) into
    // xs, ys, zls and each cone's member zc.
    auto takeColumn = [&](int j, double* xs, double* ys, double* zls, double* ConeWork::*zc) {
      copy(V, ux + static_cast<std::ptrdiff_t>(j) * V, xs);
      copy(q, uy + j * q, ys);
      copy(p, uzl + j * p, zls);
      for (int g = 0; g < ng; ++g) copy(K[g].n2, K[g].uz + j * K[g].n2, K[g].*zc);
    };
    kkt(2, px, py, pzp, pzl, ktol);
    takeColumn(0, x1, y1, z1l, &ConeWork::z1);
    double den = kappa / tau - dot(V, P.c, x1) - dot(q, P.b, y1) - dot(p, hsl, z1l);
    for (int g = 0; g < ng; ++g) den -= dot(K[g].n2, K[g].hs, K[g].z1);

    // Pass 1 the predictor, pass 2 Mehrotra's corrector. (Centring
    // correctors beyond these were tried: they save an iteration here and
    // there but cost more than they save at every size measured.)
    double apred = 0;
    for (int pass = 1; pass <= 2; ++pass) {
      double eta = 1, rhsT;
      if (pass == 1) {
        takeColumn(1, x2, y2, z2l, &ConeWork::z2);
        rhsT = -tau * kappa;
      } else {
        const double sigma = std::fmax(0.0, std::fmin(1.0, std::pow(1 - alpha, 3)));
        eta = 1 - sigma;
        for (int g = 0; g < ng; ++g) {
          // Tc = -Lambda^2 + sigma mu I - ds~a o dz~a (o the symmetrised
          // product), q = Lambda \ Tc.
          ConeWork& k = K[g];
          const int m = k.m;
          gemm('N', 'N', m, m, m, 1.0, k.dss, m, k.dzs, m, 0.0, k.T, m);
          for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) k.T2[i + j * m] = -(k.T[i + j * m] + k.T[j + i * m]) / 2;
          for (int i = 0; i < m; ++i) k.T2[i + i * m] += sigma * mu - k.lam[i] * k.lam[i];
          for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) k.qs[i + j * m] = 2 * k.T2[i + j * m] / (k.lam[i] + k.lam[j]);
          for (int i = 0; i < k.n2; ++i) k.pz[i] = eta * k.rzs[i] - k.qs[i];
        }
        for (int r = 0; r < p; ++r) {
          ql[r] = (-laml[r] * laml[r] + sigma * mu - dsl[r] * dzl[r]) / laml[r];
          pzl[r] = eta * rzsl[r] - ql[r];
        }
        rhsT = -tau * kappa + sigma * mu - dtau * dkap;
        for (int i = 0; i < V; ++i) px[i] = -eta * rx[i];
        for (int i = 0; i < q; ++i) py[i] = eta * ry[i];
        kkt(1, px, py, pzp, pzl, ktol);
        takeColumn(0, x2, y2, z2l, &ConeWork::z2);
      }
      double num = -eta * rt + dot(V, P.c, x2) + dot(q, P.b, y2) + dot(p, hsl, z2l) + rhsT / tau;
      for (int g = 0; g < ng; ++g) num += dot(K[g].n2, K[g].hs, K[g].z2);
      dtau = num / den;
      dkap = (rhsT - kappa * dtau) / tau;
      for (int i = 0; i < V; ++i) dx[i] = x2[i] + dtau * x1[i];
      for (int i = 0; i < q; ++i) dy[i] = y2[i] + dtau * y1[i];
      double amax = kInf;
      for (int g = 0; g < ng; ++g) {
        ConeWork& k = K[g];
        for (int i = 0; i < k.n2; ++i) k.dzs[i] = k.z2[i] + dtau * k.z1[i];
        // ds from the linearised constraint itself, ds = L(dx) + M0 dtau +
        // eta rz, so that every step keeps S and M(x) consistent.
        if (k.small) {
          applyScaled(k, V, 1, dx, k.dss);
          for (int i = 0; i < k.n2; ++i) k.dss[i] += k.hs[i] * dtau + eta * k.rzs[i];
          if (pass >= 2) {
            applyF(k, V, dx, k.dsu);
            for (int i = 0; i < k.n2; ++i) k.dsu[i] += k.M0[i] * dtau + eta * k.rz[i];
          }
        } else {
          applyF(k, V, dx, k.dsu);
          for (int i = 0; i < k.n2; ++i) k.dsu[i] += k.M0[i] * dtau + eta * k.rz[i];
          scaleCongruent(k, k.dsu, k.dss, k.T);
        }
        const double e = std::fmin(symmetricMinEig(k.dss, k.Dg, k.m), symmetricMinEig(k.dzs, k.Dg, k.m));
        if (e < 0) amax = std::fmin(amax, -1 / e);
      }
      for (int r = 0; r < p; ++r) {
        dzl[r] = z2l[r] + dtau * z1l[r];
        dslu[r] = P.h[r] * dtau + eta * rzl[r];
      }
      if (p > 0) sparseApply(P.G, -1.0, dx, dslu);
      double rmin = kInf;
      for (int r = 0; r < p; ++r) {
        dsl[r] = dslu[r] / wl[r];
        rmin = std::fmin(rmin, std::fmin(dsl[r] / laml[r], dzl[r] / laml[r]));
      }
      if (rmin < 0) amax = std::fmin(amax, -1 / rmin);
      if (dtau < 0) amax = std::fmin(amax, -tau / dtau);
      if (dkap < 0) amax = std::fmin(amax, -kappa / dkap);
      if (pass == 1) {
        alpha = std::fmin(1.0, amax);
        apred = alpha;
      } else {
        // The fraction of the way to the boundary: 0.95 after a poor
        // predictor, up to 0.995 after a good one.
        const double fraction = std::fmin(0.995, std::fmax(0.95, 1 - 10 * (1 - apred) * (1 - apred)));
        alpha = std::fmin(1.0, fraction * amax);
      }
    }
    bool finite = std::isfinite(dtau) && std::isfinite(dkap);
    for (int i = 0; i < V && finite; ++i) finite = std::isfinite(dx[i]);
    if (!(alpha > 1e-10) || !finite) {
      status = kStalled;
      std::snprintf(R.message, sizeof R.message, "no progress: the step length fell to zero");
      break;
    }
    step = alpha;

    // --- additive updates in the original space: near the optimum Ri is far
    // from orthogonal, and recomputing S and Z from the scaled point would
    // cost them more digits than the step carries.
    axpy(V, alpha, dx, x);
    axpy(q, alpha, dy, y);
    for (int g = 0; g < ng; ++g) {
      ConeWork& k = K[g];
      const int m = k.m;
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) k.S[i + j * m] += alpha * (k.dsu[i + j * m] + k.dsu[j + i * m]) / 2;
      scaleCongruentT(k, k.dzs, k.T2, k.T);
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) k.Z[i + j * m] += alpha * (k.T2[i + j * m] + k.T2[j + i * m]) / 2;
    }
    for (int r = 0; r < p; ++r) {
      sl[r] += alpha * dslu[r];
      zl[r] += alpha * (dzl[r] / wl[r]);
    }
    tau += alpha * dtau;
    kappa += alpha * dkap;
  }

  R.iterations = it;
  auto normalise = [&](double s) {
    scale(V, s, x);
    scale(q, s, y);
    scale(p, s, zl);
    for (int g = 0; g < ng; ++g) {
      scale(K[g].n2, s, K[g].S);
      scale(K[g].n2, s, K[g].Z);
    }
  };
  switch (status) {
    case kSolved:
      normalise(1 / tau);
      break;
    case kInfeasible:
      // to a dual objective of -sigma in the scaled problem, -1 in the original
      normalise(-sigma / (by + hz));
      break;
    case kUnbounded:
      scale(V, sigma / (-cx), x);
      break;
    case kStalled:
      if (std::isfinite(bestScore)) {
        copy(V, bestX, x);
        copy(q, bestY, y);
        copy(p, bestZl, zl);
        for (int g = 0; g < ng; ++g) {
          copy(K[g].n2, K[g].bestS, K[g].S);
          copy(K[g].n2, K[g].bestZ, K[g].Z);
        }
        tau = bestTau;
        normalise(1 / tau);
        const double* hr = hist + static_cast<std::ptrdiff_t>(bestIt) * kHistoryRows;
        pcost = hr[0];
        dcost = hr[1];
        relgap = hr[2];
        pres = hr[3];
        dres = hr[4];
        const double worst = maxIgnoringNaN(maxIgnoringNaN(pres, dres), relgap);
        const std::size_t used = std::strlen(R.message);
        if (worst <= tol) {
          // the original problem's figures meet the tolerance where the
          // scaled problem's stopped short of it
          status = kSolved;
          std::snprintf(R.message, sizeof R.message, "relative gap and infeasibilities below %.1e", tol);
        } else if (worst <= P.tolInaccurate) {
          status = kSolvedInaccurate;
          std::snprintf(R.message + used, sizeof R.message - used,
                        "; the point of iteration %d meets %.1e, not %.1e", bestIt, P.tolInaccurate, tol);
        } else {
          std::snprintf(R.message + used, sizeof R.message - used, "; returning the point of iteration %d", bestIt);
        }
      }
      break;
    default:
      break;
  }
  // back to the original problem (see equilibrate)
  for (int j = 0; j < V; ++j) x[j] *= sc_.col[j];
  for (int i = 0; i < q; ++i) y[i] *= sc_.eq[i] / sigma;
  for (int i = 0; i < p; ++i) zl[i] *= sc_.row[i] / sigma;
  for (int g = 0; g < ng; ++g) {
    const int m = K[g].m;
    const double* dl = sc_.cone[g];
    for (int b = 0; b < m; ++b)
      for (int a = 0; a < m; ++a) {
        K[g].S[a + b * m] /= dl[a] * dl[b];
        K[g].Z[a + b * m] *= dl[a] * dl[b] / sigma;
      }
  }
  R.status = status;
  R.primal = pcost;
  R.dual = dcost;
  R.gap = relgap;
  R.pinf = pres;
  R.dinf = dres;
  arena_.releaseAll();
}

}  // namespace

void runIteration(const Problem& pr, const Problem& original, const Scaling& sc, CoreHost& host, Result& R,
                  VariableRank* varRank) {
  Solver solver(pr, original, sc, host, R, varRank);
  solver.run();
}

}  // namespace ipm
}  // namespace lmisolve
