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
#include "solver/ipm.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "dense/lapack.h"
#include "dense/threads.h"
#include "detbarrier/newton_matrix.h"
#include "solver/cone_forms.h"

namespace lmisolve {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// --- BLAS and LAPACK with plain int arguments -------------------------------

void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
  if (m == 0 || n == 0) return;
  const blas_int M = m, N = n, K = k, LDA = lda > 0 ? lda : 1, LDB = ldb > 0 ? ldb : 1, LDC = ldc > 0 ? ldc : 1;
  if (k == 0) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) c[i + static_cast<std::ptrdiff_t>(j) * ldc] *= beta;
    return;
  }
  dgemm_(&ta, &tb, &M, &N, &K, &alpha, a, &LDA, b, &LDB, &beta, c, &LDC, 1, 1);
}

// y = alpha op(A) x + beta y, A m x n.
void gemv(char t, int m, int n, double alpha, const double* a, int lda, const double* x, double beta, double* y) {
  const int len = t == 'N' ? m : n;
  if (len == 0) return;
  if ((t == 'N' ? n : m) == 0) {
    for (int i = 0; i < len; ++i) y[i] *= beta;
    return;
  }
  const blas_int M = m, N = n, LDA = lda > 0 ? lda : 1, one = 1;
  dgemv_(&t, &M, &N, &alpha, a, &LDA, x, &one, &beta, y, &one, 1);
}

int potrf(char uplo, int n, double* a, int lda) {
  if (n == 0) return 0;
  const blas_int N = n, LDA = lda;
  blas_int info = 0;
  dpotrf_(&uplo, &N, a, &LDA, &info, 1);
  return static_cast<int>(info);
}

void potrs(int n, int nrhs, const double* u, double* b) {
  if (n == 0 || nrhs == 0) return;
  const blas_int N = n, NR = nrhs;
  blas_int info = 0;
  const char uplo = 'U';
  dpotrs_(&uplo, &N, &NR, u, &N, b, &N, &info, 1);
}

// Solves op(T) X = B for X (T n x n triangular, B n x k).
void trsm(char uplo, char ta, int n, int k, const double* t, int ldt, double* b, int ldb) {
  if (n == 0 || k == 0) return;
  const blas_int N = n, K = k, LDT = ldt, LDB = ldb;
  const double one = 1.0;
  const char side = 'L', diag = 'N';
  dtrsm_(&side, &uplo, &ta, &diag, &N, &K, &one, t, &LDT, b, &LDB, 1, 1, 1, 1);
}

// --- small vector helpers ------------------------------------------------------

double dot(int n, const double* a, const double* b) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}
double sumsq(int n, const double* a) { return dot(n, a, a); }
double norm2(int n, const double* a) { return std::sqrt(sumsq(n, a)); }
void copy(int n, const double* a, double* b) {
  if (n > 0) std::memcpy(b, a, sizeof(double) * static_cast<std::size_t>(n));
}
void zero(int n, double* a) {
  if (n > 0) std::memset(a, 0, sizeof(double) * static_cast<std::size_t>(n));
}
void axpy(int n, double alpha, const double* x, double* y) {
  for (int i = 0; i < n; ++i) y[i] += alpha * x[i];
}
void scale(int n, double alpha, double* x) {
  for (int i = 0; i < n; ++i) x[i] *= alpha;
}
// The largest of the numbers that are not NaN (NaN when all are).
double maxIgnoringNaN(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}

// --- sparse products --------------------------------------------------------

// y += alpha F x
void sparseApply(const SparseMatrix& F, double alpha, const double* x, double* y) {
  for (int64_t j = 0; j < F.cols; ++j) {
    const double xj = alpha * x[j];
    if (xj == 0) continue;
    for (int64_t k = F.colStart[j]; k < F.colStart[j + 1]; ++k) y[F.rowIndex[k]] += F.values[k] * xj;
  }
}
// y += alpha F' x
void sparseApplyT(const SparseMatrix& F, double alpha, const double* x, double* y) {
  for (int64_t j = 0; j < F.cols; ++j) {
    double s = 0;
    for (int64_t k = F.colStart[j]; k < F.colStart[j + 1]; ++k) s += F.values[k] * x[F.rowIndex[k]];
    y[j] += alpha * s;
  }
}

// The host's memory, released together at the end of a normal return.
class Arena {
 public:
  explicit Arena(Host& host) : host_(host) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  template <class T>
  T* take(std::size_t n) {
    if (n == 0) n = 1;
    void** block = static_cast<void**>(host_.allocate(sizeof(void*) * 2 + sizeof(T) * n));
    block[0] = head_;
    head_ = block;
    return reinterpret_cast<T*>(block + 2);
  }
  void releaseAll() {
    while (head_ != nullptr) {
      void** next = static_cast<void**>(head_[0]);
      host_.release(head_);
      head_ = next;
    }
  }

 private:
  Host& host_;
  void** head_ = nullptr;
};

// The host as the iteration sees it: the caller's memory, printing and
// clock, and the Newton matrices of the cones.
class CoreHost : public Host {
 public:
  // Adds cone g's Newton matrix for the scaling Ri (m x m),
  // H_ij += trace (Ri A_i Ri' Ri A_j Ri'), into the upper triangle (with the
  // diagonal) of H (V x V, leading dimension ldH); nothing below the
  // diagonal is touched.
  virtual void addNewtonMatrix(int g, const double* Ri, double* H, int ldH) = 0;
};

// The Newton matrices from the kernels' tables of every cone: the tables
// the cone carries, or those derived from its coefficients (cone_forms.h),
// derived once, when the host is made.
class KernelHost final : public CoreHost {
 public:
  KernelHost(Host& host, const Problem& P) : host_(host), cones_(P.cones) {
    threads_ = P.threads > 0 ? P.threads : barrier::configuredThreads();
    const std::size_t n = static_cast<std::size_t>(cones_ > 0 ? cones_ : 1);
    form_ = static_cast<const barrier::KernelCone**>(host_.allocate(sizeof(void*) * n));
    own_ = static_cast<barrier::KernelCone*>(host_.allocate(sizeof(barrier::KernelCone) * n));
    blocks_ = static_cast<void**>(host_.allocate(sizeof(void*) * 2 * n));
    std::size_t scratch = 0;
    for (int g = 0; g < cones_; ++g) {
      const Cone& c = P.cone[g];
      if (c.kernel != nullptr) {
        form_[g] = c.kernel;
      } else {
        new (own_ + g) barrier::KernelCone();
        if (!scalarForm(c, P.V, host_, own_[g], blocks_ + 2 * g)) {
          failed_ = true;
          return;
        }
        form_[g] = own_ + g;
      }
      const std::size_t need = barrier::newtonScratchLength(*form_[g]);
      scratch = need > scratch ? need : scratch;
    }
    scratch_ = static_cast<double*>(host_.allocate(sizeof(double) * (scratch > 0 ? scratch : 1)));
  }
  KernelHost(const KernelHost&) = delete;
  KernelHost& operator=(const KernelHost&) = delete;
  // Whether a coefficient's eigenvalue decomposition failed.
  bool failed() const { return failed_; }
  // Hands back what it took; called before the caller's memory goes.
  void releaseAll() {
    for (int g = 0; g < 2 * cones_; ++g)
      if (blocks_[g] != nullptr) host_.release(blocks_[g]);
    if (scratch_ != nullptr) host_.release(scratch_);
    host_.release(blocks_);
    host_.release(own_);
    host_.release(form_);
  }
  void* allocate(std::size_t bytes) override { return host_.allocate(bytes); }
  void release(void* p) override { host_.release(p); }
  void print(const char* line) override { host_.print(line); }
  double seconds() override { return host_.seconds(); }
  void addNewtonMatrix(int g, const double* Ri, double* H, int ldH) override {
    barrier::addNewtonMatrix(*form_[g], Ri, scratch_, H, ldH, threads_);
  }

 private:
  Host& host_;
  int cones_;
  int threads_ = 1;
  bool failed_ = false;
  const barrier::KernelCone** form_ = nullptr;
  barrier::KernelCone* own_ = nullptr;
  void** blocks_ = nullptr;
  double* scratch_ = nullptr;
};

// Row-wise copy of a sparse matrix (its transpose in compressed columns).
struct RowMajor {
  const int64_t* rowStart = nullptr;
  const int64_t* colIndex = nullptr;
  const double* values = nullptr;
};

RowMajor transposeOf(const SparseMatrix& A, Arena& arena) {
  const int64_t nnz = A.colStart[A.cols];
  int64_t* start = arena.take<int64_t>(static_cast<std::size_t>(A.rows + 1));
  int64_t* col = arena.take<int64_t>(static_cast<std::size_t>(nnz));
  double* val = arena.take<double>(static_cast<std::size_t>(nnz));
  for (int64_t k = 0; k < nnz; ++k) ++start[A.rowIndex[k] + 1];
  for (int64_t r = 0; r < A.rows; ++r) start[r + 1] += start[r];
  int64_t* next = arena.take<int64_t>(static_cast<std::size_t>(A.rows + 1));
  for (int64_t r = 0; r <= A.rows; ++r) next[r] = start[r];
  for (int64_t j = 0; j < A.cols; ++j) {
    for (int64_t k = A.colStart[j]; k < A.colStart[j + 1]; ++k) {
      const int64_t at = next[A.rowIndex[k]]++;
      col[at] = j;
      val[at] = A.values[k];
    }
  }
  return RowMajor{start, col, val};
}

// H += A' diag(d) A (all of H), A given by rows; d null stands for ones.
void addWeightedGram(const RowMajor& A, int64_t rows, const double* d, double* H, int V) {
  for (int64_t r = 0; r < rows; ++r) {
    const double w = d == nullptr ? 1.0 : d[r];
    for (int64_t k1 = A.rowStart[r]; k1 < A.rowStart[r + 1]; ++k1) {
      const double v1 = w * A.values[k1];
      double* column = H + static_cast<std::ptrdiff_t>(A.colIndex[k1]) * V;
      for (int64_t k2 = A.rowStart[r]; k2 < A.rowStart[r + 1]; ++k2) column[A.colIndex[k2]] += v1 * A.values[k2];
    }
  }
}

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

// --- equilibration ------------------------------------------------------------

// The problem is solved in scaled form: x = D x~, each linear row times r_i,
// each equality times e_i, each cone by the congruence with a diagonal
// Delta_g (M~_g = Delta_g M_g Delta_g, which keeps M_g >= 0 as it is and
// scales every block of a stack of LMIs by itself), the cost times sigma:
//   c~ = sigma D c,  G~ = diag(r) G D,  h~ = r .* h,  A~ = diag(e) A D,
//   b~ = e .* b,  M0~_g = Delta_g M0_g Delta_g,  A~_gj = D_j Delta_g A_gj Delta_g.
// A point of the scaled problem maps back by x = D x~, s = s~ ./ r,
// S_g = Delta_g^-1 S~_g Delta_g^-1, w = r .* w~ / sigma, y = e .* y~ / sigma,
// Z_g = Delta_g Z~_g Delta_g / sigma; the objectives and <S, Z> are sigma
// times the originals. Every factor is a power of four, so that the scaling
// itself rounds nothing, and a problem whose rows and columns are already
// of one size (within a factor of 2) keeps factors of 1.
struct Scaling {
  const double* col = nullptr;           // D (V)
  const double* row = nullptr;           // r (p)
  const double* eq = nullptr;            // e (q)
  const double* const* cone = nullptr;   // the diagonal of Delta_g (m_g), per cone
  double cost = 1;                       // sigma
};

// The power of four nearest to f (in its exponent), f clamped to [lo, hi].
// A coarser grid than powers of two leaves factors within 2 of 1 at 1:
// measured on SDPLIB and the Lyapunov problems, rebalancing by factors of
// 2 moved the central path more than it helped (7 steps became 9 on the
// Lyapunov problems).
double powerOfFour(double f, double lo, double hi) {
  if (!(f > 0) || !std::isfinite(f)) return 1;
  f = std::fmin(hi, std::fmax(lo, f));
  return std::ldexp(1.0, 2 * static_cast<int>(std::lround(std::log2(f) / 2)));
}

// Ruiz's iteration in the max-norm: every row (a linear row, an equality,
// a row of a cone, whose entries are those of its coefficient matrices)
// and every column divided by the square root of its largest entry, until
// all are near 1 (it converges geometrically in the exponents).
void ruizFactors(const Problem& P, Arena& arena, double* D, double* r, double* e, double* const* delta) {
  const int V = P.V, p = P.p, q = P.q, ng = P.cones;
  for (int j = 0; j < V; ++j) D[j] = 1;
  for (int i = 0; i < p; ++i) r[i] = 1;
  for (int i = 0; i < q; ++i) e[i] = 1;
  int maxm = 0;
  for (int g = 0; g < ng; ++g) {
    for (int i = 0; i < P.cone[g].m; ++i) delta[g][i] = 1;
    maxm = P.cone[g].m > maxm ? P.cone[g].m : maxm;
  }
  double* colN = arena.take<double>(static_cast<std::size_t>(V));
  double* rowN = arena.take<double>(static_cast<std::size_t>(p));
  double* eqN = arena.take<double>(static_cast<std::size_t>(q));
  double* coneN = arena.take<double>(static_cast<std::size_t>(maxm));
  constexpr double kLo = 1e-12, kHi = 1e12;
  double worst = 1;
  auto update = [&](int len, double* f, const double* nrm) {
    for (int i = 0; i < len; ++i) {
      if (!(nrm[i] > 0) || !std::isfinite(nrm[i])) continue;
      worst = std::fmax(worst, std::fmax(nrm[i], 1 / nrm[i]));
      f[i] = std::fmin(kHi, std::fmax(kLo, f[i] / std::sqrt(nrm[i])));
    }
  };
  for (int pass = 0; pass < 40; ++pass) {
    worst = 1;
    zero(V, colN);
    zero(p, rowN);
    zero(q, eqN);
    for (int j = 0; j < V; ++j) {
      for (int64_t t = P.G.colStart[j]; p > 0 && t < P.G.colStart[j + 1]; ++t) {
        const double v = r[P.G.rowIndex[t]] * std::fabs(P.G.values[t]) * D[j];
        rowN[P.G.rowIndex[t]] = std::fmax(rowN[P.G.rowIndex[t]], v);
        colN[j] = std::fmax(colN[j], v);
      }
      for (int64_t t = P.A.colStart[j]; q > 0 && t < P.A.colStart[j + 1]; ++t) {
        const double v = e[P.A.rowIndex[t]] * std::fabs(P.A.values[t]) * D[j];
        eqN[P.A.rowIndex[t]] = std::fmax(eqN[P.A.rowIndex[t]], v);
        colN[j] = std::fmax(colN[j], v);
      }
    }
    for (int g = 0; g < ng; ++g) {
      const Cone& c = P.cone[g];
      const int m = c.m;
      const std::size_t n2 = static_cast<std::size_t>(m) * m;
      const double* dl = delta[g];
      zero(m, coneN);
      for (int j = 0; j < V; ++j) {
        auto entry = [&](std::size_t at, double value) {
          const int a = static_cast<int>(at % m), b = static_cast<int>(at / m);
          const double v = dl[a] * dl[b] * std::fabs(value) * D[j];
          coneN[a] = std::fmax(coneN[a], v);
          coneN[b] = std::fmax(coneN[b], v);
          colN[j] = std::fmax(colN[j], v);
        };
        if (c.denseF != nullptr) {
          const double* a = c.denseF + n2 * j;
          for (std::size_t t = 0; t < n2; ++t)
            if (a[t] != 0) entry(t, a[t]);
        } else if (n2 > 0) {
          for (int64_t t = c.sparseF.colStart[j]; t < c.sparseF.colStart[j + 1]; ++t)
            entry(static_cast<std::size_t>(c.sparseF.rowIndex[t]), c.sparseF.values[t]);
        }
      }
      update(m, delta[g], coneN);
    }
    update(p, r, rowN);
    update(q, e, eqN);
    update(V, D, colN);
    if (worst < 1.5) break;
  }
  for (int j = 0; j < V; ++j) D[j] = powerOfFour(D[j], kLo, kHi);
  for (int i = 0; i < p; ++i) r[i] = powerOfFour(r[i], kLo, kHi);
  for (int i = 0; i < q; ++i) e[i] = powerOfFour(e[i], kLo, kHi);
  for (int g = 0; g < ng; ++g)
    for (int i = 0; i < P.cone[g].m; ++i) delta[g][i] = powerOfFour(delta[g][i], kLo, kHi);
}

// The scaled copy of a sparse matrix: values times row[i] col[j] (row null
// for ones).
SparseMatrix scaledSparse(const SparseMatrix& A, const double* row, const double* col, Arena& arena) {
  SparseMatrix s = A;
  if (A.colStart == nullptr) return s;
  const int64_t nnz = A.cols > 0 ? A.colStart[A.cols] : 0;
  double* v = arena.take<double>(static_cast<std::size_t>(nnz));
  for (int64_t j = 0; j < A.cols; ++j)
    for (int64_t t = A.colStart[j]; t < A.colStart[j + 1]; ++t)
      v[t] = A.values[t] * (row != nullptr ? row[A.rowIndex[t]] : 1.0) * col[j];
  s.values = v;
  return s;
}

// Fills S (a copy of P with the scaled data, its cones in `cones`) and sc.
void equilibrate(const Problem& P, Arena& arena, Problem& S, Cone* cones, Scaling& sc) {
  const int V = P.V, p = P.p, q = P.q, ng = P.cones;
  double* D = arena.take<double>(static_cast<std::size_t>(V));
  double* r = arena.take<double>(static_cast<std::size_t>(p));
  double* e = arena.take<double>(static_cast<std::size_t>(q));
  double** delta = arena.take<double*>(static_cast<std::size_t>(ng));
  for (int g = 0; g < ng; ++g) delta[g] = arena.take<double>(static_cast<std::size_t>(P.cone[g].m));
  ruizFactors(P, arena, D, r, e, delta);
  S = P;
  double cmax = 0;
  for (int j = 0; j < V; ++j) cmax = std::fmax(cmax, std::fabs(P.c[j]) * D[j]);
  const double sigma = cmax > 0 ? powerOfFour(1 / cmax, 1e-12, 1e12) : 1.0;
  double* c = arena.take<double>(static_cast<std::size_t>(V));
  for (int j = 0; j < V; ++j) c[j] = sigma * D[j] * P.c[j];
  S.c = c;
  if (P.x0 != nullptr) {
    double* x0 = arena.take<double>(static_cast<std::size_t>(V));
    for (int j = 0; j < V; ++j) x0[j] = P.x0[j] / D[j];
    S.x0 = x0;
  }
  double* h = arena.take<double>(static_cast<std::size_t>(p));
  for (int i = 0; i < p; ++i) h[i] = r[i] * P.h[i];
  S.h = h;
  double* b = arena.take<double>(static_cast<std::size_t>(q));
  for (int i = 0; i < q; ++i) b[i] = e[i] * P.b[i];
  S.b = b;
  S.G = scaledSparse(P.G, r, D, arena);
  S.A = scaledSparse(P.A, e, D, arena);
  for (int g = 0; g < ng; ++g) {
    const Cone& c0 = P.cone[g];
    Cone& cg = *new (&cones[g]) Cone(c0);
    const int m = c0.m;
    const std::size_t n2 = static_cast<std::size_t>(m) * m;
    const double* dl = delta[g];
    double* M0 = arena.take<double>(n2);
    for (std::size_t t = 0; t < n2; ++t) M0[t] = dl[t % m] * dl[t / m] * c0.M0[t];
    cg.M0 = M0;
    if (c0.denseF != nullptr) {
      double* F = arena.take<double>(n2 * static_cast<std::size_t>(V));
      for (int j = 0; j < V; ++j)
        for (std::size_t t = 0; t < n2; ++t) F[t + n2 * j] = c0.denseF[t + n2 * j] * dl[t % m] * dl[t / m] * D[j];
      cg.denseF = F;
    } else if (n2 > 0) {
      cg.sparseF = scaledSparse(c0.sparseF, nullptr, D, arena);
      double* v = const_cast<double*>(cg.sparseF.values);
      for (int j = 0; j < V; ++j)
        for (int64_t t = c0.sparseF.colStart[j]; t < c0.sparseF.colStart[j + 1]; ++t) {
          const std::size_t at = static_cast<std::size_t>(c0.sparseF.rowIndex[t]);
          v[t] *= dl[at % m] * dl[at / m];
        }
    }
  }
  S.cone = cones;
  sc.col = D;
  sc.row = r;
  sc.eq = e;
  sc.cone = delta;
  sc.cost = sigma;
}

// ||h, M0, b||^2 and ||G, A, F||^2 of a problem: the scales of a ray's test.
double rhsSquared(const Problem& P) {
  double s = sumsq(P.p, P.h) + sumsq(P.q, P.b);
  for (int g = 0; g < P.cones; ++g) s += sumsq(P.cone[g].m * P.cone[g].m, P.cone[g].M0);
  return s;
}
double coefSquared(const Problem& P) {
  const int V = P.V;
  double s = 0;
  for (int64_t t = 0; P.p > 0 && t < P.G.colStart[V]; ++t) s += P.G.values[t] * P.G.values[t];
  for (int64_t t = 0; P.q > 0 && t < P.A.colStart[V]; ++t) s += P.A.values[t] * P.A.values[t];
  for (int g = 0; g < P.cones; ++g) {
    const Cone& c = P.cone[g];
    const std::size_t n2 = static_cast<std::size_t>(c.m) * c.m;
    if (c.denseF != nullptr) {
      for (std::size_t t = 0; t < n2 * V; ++t) s += c.denseF[t] * c.denseF[t];
    } else if (n2 > 0) {
      for (int64_t t = 0; t < c.sparseF.colStart[V]; ++t) s += c.sparseF.values[t] * c.sparseF.values[t];
    }
  }
  return s;
}

// --- the equalities before the iteration ---------------------------------------

// What the rank-revealing factorisation of the equalities found.
struct EqualityRank {
  bool done = false;        // false: not examined (too large), all kept
  int kept = 0;             // independent rows kept
  bool* keep = nullptr;     // q entries
  bool inconsistent = false;
  int row = -1;             // an inconsistent row: a combination of kept rows with another right side
  double mismatch = 0;      // its right side minus the combination's
  double* certificate = nullptr;  // q entries: y with A'y = 0, b'y = -1
};

// QR with column pivoting of A' (rows normalised to unit length): the rows
// whose pivots fall below 1e-10 of the first depend on those before them,
// a_d = A_K' t with R11 t = R12(:, d); they are dropped when b_d = t'b_K to
// the tolerance and prove the equalities inconsistent otherwise: y = -(e_d -
// E_K t) / (b_d - t'b_K) has A'y = 0 and b'y = -1. Dense, so only for q^2 V
// up to 1e10 (a few seconds); larger systems go to the iteration as given.
EqualityRank rankOfEqualities(const Problem& P, Arena& arena) {
  EqualityRank out;
  const int V = P.V, q = P.q;
  if (q == 0 || static_cast<double>(q) * q * V > 1e10) return out;
  const std::size_t Vq = static_cast<std::size_t>(V) * q;
  double* At = arena.take<double>(Vq);  // V x q
  double* nrm = arena.take<double>(static_cast<std::size_t>(q));
  for (int64_t j = 0; j < V; ++j)
    for (int64_t t = P.A.colStart[j]; t < P.A.colStart[j + 1]; ++t)
      At[j + P.A.rowIndex[t] * static_cast<std::size_t>(V)] += P.A.values[t];
  for (int i = 0; i < q; ++i) {
    nrm[i] = norm2(V, At + static_cast<std::size_t>(i) * V);
    if (nrm[i] > 0) scale(V, 1 / nrm[i], At + static_cast<std::size_t>(i) * V);
  }
  const double bNorm = norm2(q, P.b);
  double* bn = arena.take<double>(static_cast<std::size_t>(q));
  for (int i = 0; i < q; ++i) bn[i] = nrm[i] > 0 ? P.b[i] / nrm[i] : P.b[i];
  blas_int* jpvt = arena.take<blas_int>(static_cast<std::size_t>(q));
  double* tau = arena.take<double>(static_cast<std::size_t>(q));
  const blas_int M = V, N = q, LD = V > 0 ? V : 1, query = -1;
  blas_int info = 0;
  double size = 0;
  dgeqp3_(&M, &N, At, &LD, jpvt, tau, &size, &query, &info);
  const blas_int lwork = static_cast<blas_int>(size) > 3 * q + 1 ? static_cast<blas_int>(size) : 3 * q + 1;
  double* work = arena.take<double>(static_cast<std::size_t>(lwork));
  dgeqp3_(&M, &N, At, &LD, jpvt, tau, work, &lwork, &info);
  if (info != 0) return out;
  const int diag = V < q ? V : q;
  const double first = diag > 0 ? std::fabs(At[0]) : 0;
  int r = 0;
  while (r < diag && std::fabs(At[r + static_cast<std::size_t>(r) * V]) > 1e-10 * first) ++r;
  out.done = true;
  out.kept = r;
  out.keep = arena.take<bool>(static_cast<std::size_t>(q));
  for (int k = 0; k < r; ++k) out.keep[jpvt[k] - 1] = true;
  if (r == q) return out;
  // t for each dependent row, and its mismatch; the worst proves inconsistency
  double* t = arena.take<double>(static_cast<std::size_t>(r));
  double* best = arena.take<double>(static_cast<std::size_t>(r));
  double worst = 0;
  for (int k = r; k < q; ++k) {
    const double* col = At + static_cast<std::size_t>(k) * V;
    for (int i = 0; i < r; ++i) t[i] = col[i];
    for (int i = r - 1; i >= 0; --i) {
      t[i] /= At[i + static_cast<std::size_t>(i) * V];
      for (int l = 0; l < i; ++l) t[l] -= At[l + static_cast<std::size_t>(i) * V] * t[i];
    }
    const int d = jpvt[k] - 1;
    double comb = 0, sizeB = std::fabs(bn[d]);
    for (int i = 0; i < r; ++i) {
      comb += t[i] * bn[jpvt[i] - 1];
      sizeB += std::fabs(t[i] * bn[jpvt[i] - 1]);
    }
    // x meeting the kept rows leaves row d a residual of nrm_d mismatch,
    // judged as the figures judge it (against 1 + ||b||), and also
    // against the size of the numbers that cancel in it
    // (a zero row leaves its right side itself)
    const double mismatch = bn[d] - comb;
    const double residual = nrm[d] > 0 ? std::fabs(mismatch) * nrm[d] : std::fabs(P.b[d]);
    const bool off = residual > 0.1 * P.tol * (1 + bNorm) || std::fabs(mismatch) > P.tol * sizeB;
    if (off && (!out.inconsistent || residual / (1 + bNorm) > worst)) {
      worst = residual / (1 + bNorm);
      out.inconsistent = true;
      out.row = d;
      out.mismatch = mismatch * nrm[d];
      copy(r, t, best);
      double* y = out.certificate == nullptr ? arena.take<double>(static_cast<std::size_t>(q)) : out.certificate;
      zero(q, y);
      // in the normalised rows u = e_d - E_K t, y_n = -u / mismatch; y = y_n ./ nrm
      y[d] = -1 / mismatch;
      for (int i = 0; i < r; ++i) y[jpvt[i] - 1] = best[i] / mismatch;
      for (int i = 0; i < q; ++i)
        if (nrm[i] > 0) y[i] /= nrm[i];
      out.certificate = y;
    }
  }
  if (out.inconsistent) {
    // The certificate must pass the iteration's test of a dual ray (with
    // Z = 0, w = 0): ||A'y|| (1 + ||h, M0, b||) / (1 + ||G, A, F||) <= tol
    // against b'y = -1. Rows that are only nearly dependent (a pivot just
    // below the cut) fail it: then nothing is dropped and the iteration
    // takes the equalities as they are.
    double* r = arena.take<double>(static_cast<std::size_t>(V));
    sparseApplyT(P.A, 1.0, out.certificate, r);
    const double rhs = rhsSquared(P), coef = coefSquared(P);
    const double by = dot(q, P.b, out.certificate);
    if (!(norm2(V, r) * (1 + std::sqrt(rhs)) / (1 + std::sqrt(coef)) <= P.tol && std::fabs(by + 1) <= 1e-9)) {
      out.inconsistent = false;
      out.done = false;
    }
  }
  return out;
}

// A copy of A with only the rows marked in keep (renumbered in order).
SparseMatrix keptRows(const SparseMatrix& A, const bool* keep, int kept, Arena& arena) {
  int64_t* newIndex = arena.take<int64_t>(static_cast<std::size_t>(A.rows));
  int64_t next = 0;
  for (int64_t i = 0; i < A.rows; ++i) newIndex[i] = keep[i] ? next++ : -1;
  const int64_t nnz = A.colStart[A.cols];
  int64_t* start = arena.take<int64_t>(static_cast<std::size_t>(A.cols + 1));
  int64_t* index = arena.take<int64_t>(static_cast<std::size_t>(nnz));
  double* values = arena.take<double>(static_cast<std::size_t>(nnz));
  int64_t at = 0;
  for (int64_t j = 0; j < A.cols; ++j) {
    start[j] = at;
    for (int64_t t = A.colStart[j]; t < A.colStart[j + 1]; ++t)
      if (newIndex[A.rowIndex[t]] >= 0) {
        index[at] = newIndex[A.rowIndex[t]];
        values[at++] = A.values[t];
      }
  }
  start[A.cols] = at;
  SparseMatrix s;
  s.rows = kept;
  s.cols = A.cols;
  s.colStart = start;
  s.rowIndex = index;
  s.values = values;
  return s;
}

// What the first Newton matrix showed of the variables: those whose
// coefficients in every constraint are combinations of the others' (the
// map x -> (L(x), G x, A x) is not injective) depend on them.
struct VariableRank {
  bool deficient = false;
  bool* keep = nullptr;   // V entries: the independent variables
  double* ray = nullptr;  // V entries: a null direction of the map with c'ray = -1 (original units)
  bool hasRay = false;    // whether ray holds one
};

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

namespace {

// A result decided before any iteration: every array cleared, the figures
// and the history's first column set, and (unless an earlier run printed
// them) the header and a line for iteration 0.
void decided(const Problem& P, Host& host, Result& R, Status status, double primal, double dual, const char* message,
             bool printed = false) {
  zero(P.V, R.x);
  zero(P.q, R.y);
  zero(P.p, R.w);
  for (int g = 0; g < P.cones; ++g) {
    zero(P.cone[g].m * P.cone[g].m, R.S[g]);
    zero(P.cone[g].m * P.cone[g].m, R.Z[g]);
  }
  for (int i = 0; i < kHistoryRows * (P.maxiter + 1); ++i) R.history[i] = kNaN;
  const bool figures = status == kSolved;
  const double row[kHistoryRows] = {primal, dual, figures ? 0 : kNaN, figures ? 0 : kNaN, figures ? 0 : kNaN,
                                    kNaN, figures ? 0 : kNaN, P.elapsedAtStart};
  for (int i = 0; i < kHistoryRows; ++i) R.history[i] = row[i];
  R.status = status;
  R.iterations = 0;
  R.primal = primal;
  R.dual = dual;
  R.gap = R.pinf = R.dinf = figures ? 0 : kNaN;
  std::snprintf(R.message, sizeof R.message, "%s", message);
  if (P.verbose && !printed) {
    char line[200];
    std::snprintf(line, sizeof line, "%4s %16s %16s %9s %9s %9s %6s %9s %8s\n", "iter", "primal", "dual", "gap", "pinf",
                  "dinf", "step", "mu", "time");
    host.print(line);
    std::snprintf(line, sizeof line, "%4d %16s %16s %9s %9s %9s %6s %9s %7.3fs\n", 0, "-", "-", "-", "-", "-", "-", "-",
                  P.elapsedAtStart);
    host.print(line);
  }
}

void runScaled(const Problem& given, CoreHost& host, Result& R, Arena& arena, VariableRank* varRank) {
  Problem scaled;
  Cone* cones = static_cast<Cone*>(static_cast<void*>(arena.take<char>(sizeof(Cone) * given.cones)));
  Scaling sc;
  equilibrate(given, arena, scaled, cones, sc);
  Solver solver(scaled, given, sc, host, R, varRank);
  solver.run();
}

// runScaled, and where a start x0 leads nowhere the solve from none: a
// start is a hint, and no x0 makes the answer worse than none.
void runWithStart(Problem given, CoreHost& host, Result& R, Arena& arena, VariableRank* varRank) {
  runScaled(given, host, R, arena, varRank);
  if (given.x0 == nullptr || (R.status != kStalled && R.status != kSolvedInaccurate) ||
      (varRank != nullptr && varRank->deficient))
    return;
  const Status firstStatus = R.status;
  if (given.verbose) {
    char line[sizeof R.message + 60];
    std::snprintf(line, sizeof line, "from x0: %s; restarting from x = 0\n", R.message);
    host.print(line);
  }
  given.x0 = nullptr;
  runScaled(given, host, R, arena, varRank);
  const std::size_t used = std::strlen(R.message);
  std::snprintf(R.message + used, sizeof R.message - used, " (restarted from x = 0: from x0 it ended %s)",
                firstStatus == kStalled ? "stalled" : "solved_inaccurate");
}

// The columns of A marked in keep (renumbered in order).
SparseMatrix keptColumns(const SparseMatrix& A, const bool* keep, int kept, Arena& arena) {
  SparseMatrix s = A;
  s.cols = kept;
  if (A.colStart == nullptr) return s;
  int64_t nnz = 0;
  for (int64_t j = 0; j < A.cols; ++j)
    if (keep[j]) nnz += A.colStart[j + 1] - A.colStart[j];
  int64_t* start = arena.take<int64_t>(static_cast<std::size_t>(kept + 1));
  int64_t* index = arena.take<int64_t>(static_cast<std::size_t>(nnz));
  double* values = arena.take<double>(static_cast<std::size_t>(nnz));
  int64_t at = 0, col = 0;
  for (int64_t j = 0; j < A.cols; ++j) {
    if (!keep[j]) continue;
    start[col++] = at;
    for (int64_t t = A.colStart[j]; t < A.colStart[j + 1]; ++t) {
      index[at] = A.rowIndex[t];
      values[at++] = A.values[t];
    }
  }
  start[kept] = at;
  s.colStart = start;
  s.rowIndex = index;
  s.values = values;
  return s;
}

// A host that hands everything but the Newton matrices to another.
class ForwardingHost : public CoreHost {
 public:
  void* allocate(std::size_t bytes) override { return inner_.allocate(bytes); }
  void release(void* p) override { inner_.release(p); }
  void print(const char* line) override { inner_.print(line); }
  double seconds() override { return inner_.seconds(); }

 protected:
  explicit ForwardingHost(CoreHost& inner) : inner_(inner) {}
  CoreHost& inner_;
};

// The host of a problem whose variables are a subset of the host's own:
// each Newton matrix is the host's, cut to the kept rows and columns.
class SubsetHost final : public ForwardingHost {
 public:
  SubsetHost(CoreHost& inner, int V, const bool* keep, int kept) : ForwardingHost(inner), V_(V), kept_(kept) {
    index_ = static_cast<int*>(inner_.allocate(sizeof(int) * static_cast<std::size_t>(kept > 0 ? kept : 1)));
    int at = 0;
    for (int j = 0; j < V; ++j)
      if (keep[j]) index_[at++] = j;
  }
  SubsetHost(const SubsetHost&) = delete;
  SubsetHost& operator=(const SubsetHost&) = delete;
  // Hands back what it took; called before the caller's arena goes.
  void releaseAll() {
    if (full_ != nullptr) inner_.release(full_);
    inner_.release(index_);
  }
  void addNewtonMatrix(int g, const double* Ri, double* H, int ldH) override {
    const std::size_t VV = static_cast<std::size_t>(V_) * V_;
    if (full_ == nullptr) full_ = static_cast<double*>(inner_.allocate(sizeof(double) * (VV > 0 ? VV : 1)));
    zero(static_cast<int>(VV), full_);
    inner_.addNewtonMatrix(g, Ri, full_, V_);
    for (int j = 0; j < kept_; ++j)
      for (int i = 0; i <= j; ++i)
        H[i + static_cast<std::size_t>(j) * ldH] += full_[index_[i] + static_cast<std::size_t>(index_[j]) * V_];
  }

 private:
  int V_, kept_;
  int* index_ = nullptr;
  double* full_ = nullptr;
};

}  // namespace

namespace {

// --- feasibility problems -----------------------------------------------------

// With c = 0 every feasible point is optimal; the one returned is strictly
// feasible where the constraints allow it: the margin problem
//   maximise t  subject to  M_g(x) - t I >= 0,  G x + t <= h,  t <= 1,  A x = b
// (over x and t) has t > 0 exactly when a point exists at which every LMI is
// positive definite and every row strict, and t < 0 when no point satisfies
// the constraints, its dual then a certificate. The cap t <= 1 keeps it
// bounded (a homogeneous system has points of any margin).
//
// The host of the margin problem: the Newton matrix of the host's own
// variables, bordered by that of t, whose coefficient is -I in every cone:
// H_it = -<A_i, (Ri'Ri)^2>, H_tt = ||Ri'Ri||_F^2.
class MarginHost final : public ForwardingHost {
 public:
  MarginHost(CoreHost& inner, const Problem& given) : ForwardingHost(inner), P_(given) {
    int maxm = 1;
    for (int g = 0; g < given.cones; ++g) maxm = given.cone[g].m > maxm ? given.cone[g].m : maxm;
    W_ = static_cast<double*>(inner_.allocate(sizeof(double) * 2 * static_cast<std::size_t>(maxm) * maxm));
  }
  MarginHost(const MarginHost&) = delete;
  MarginHost& operator=(const MarginHost&) = delete;
  void releaseAll() { inner_.release(W_); }
  void addNewtonMatrix(int g, const double* Ri, double* H, int ldH) override {
    const int V = P_.V, m = P_.cone[g].m;
    inner_.addNewtonMatrix(g, Ri, H, ldH);
    // T = Ri'Ri, W = T T
    double* T = W_ + static_cast<std::size_t>(m) * m;
    gemm('T', 'N', m, m, m, 1.0, Ri, m, Ri, m, 0.0, T, m);
    gemm('N', 'N', m, m, m, 1.0, T, m, T, m, 0.0, W_, m);
    double* col = H + static_cast<std::size_t>(V) * ldH;
    const Cone& c = P_.cone[g];
    const std::size_t n2 = static_cast<std::size_t>(m) * m;
    for (int i = 0; i < V; ++i) {
      double s = 0;
      if (c.denseF != nullptr) {
        s = dot(static_cast<int>(n2), c.denseF + n2 * i, W_);
      } else if (n2 > 0) {
        for (int64_t t = c.sparseF.colStart[i]; t < c.sparseF.colStart[i + 1]; ++t)
          s += c.sparseF.values[t] * W_[c.sparseF.rowIndex[t]];
      }
      col[i] -= s;
    }
    col[V] += sumsq(static_cast<int>(n2), T);
  }

 private:
  const Problem& P_;
  double* W_ = nullptr;
};

// A copy of A (rows x V) with one more column (and, when addRow, one more
// row holding only that column's entry `corner`): each original row r gets
// `entry` in the new column (none when entry is 0).
SparseMatrix borderedWithColumn(const SparseMatrix& A, int rows, int V, double entry, bool addRow, double corner,
                                Arena& arena) {
  const int64_t nnz = A.colStart != nullptr ? A.colStart[V] : 0;
  const int64_t extra = (entry != 0 ? rows : 0) + (addRow ? 1 : 0);
  int64_t* start = arena.take<int64_t>(static_cast<std::size_t>(V) + 2);
  int64_t* index = arena.take<int64_t>(static_cast<std::size_t>(nnz + extra));
  double* values = arena.take<double>(static_cast<std::size_t>(nnz + extra));
  for (int j = 0; j <= V; ++j) start[j] = A.colStart != nullptr ? A.colStart[j] : 0;
  for (int64_t t = 0; t < nnz; ++t) {
    index[t] = A.rowIndex[t];
    values[t] = A.values[t];
  }
  int64_t at = nnz;
  if (entry != 0)
    for (int r = 0; r < rows; ++r) {
      index[at] = r;
      values[at++] = entry;
    }
  if (addRow) {
    index[at] = rows;
    values[at++] = corner;
  }
  start[V + 1] = at;
  SparseMatrix s;
  s.rows = rows + (addRow ? 1 : 0);
  s.cols = V + 1;
  s.colStart = start;
  s.rowIndex = index;
  s.values = values;
  return s;
}

// The margin problem of `given` (see above) in `out`, its cones in `cones`.
void marginProblem(const Problem& given, Arena& arena, Problem& out, Cone* cones) {
  const int V = given.V, V1 = V + 1;
  out = given;
  out.V = V1;
  double* c = arena.take<double>(static_cast<std::size_t>(V1));
  c[V] = -1;
  out.c = c;
  if (given.x0 != nullptr) {
    double* x0 = arena.take<double>(static_cast<std::size_t>(V1));
    copy(V, given.x0, x0);
    out.x0 = x0;
  }
  out.p = given.p + 1;
  out.G = borderedWithColumn(given.G, given.p, V, 1.0, true, 1.0, arena);
  double* h = arena.take<double>(static_cast<std::size_t>(out.p));
  copy(given.p, given.h, h);
  h[given.p] = 1;
  out.h = h;
  out.A = borderedWithColumn(given.A, given.q, V, 0.0, false, 0.0, arena);
  for (int g = 0; g < given.cones; ++g) {
    const Cone& c0 = given.cone[g];
    Cone& k = *new (&cones[g]) Cone(c0);
    const int m = c0.m;
    const std::size_t n2 = static_cast<std::size_t>(m) * m;
    if (c0.denseF != nullptr) {
      double* F = arena.take<double>(n2 * static_cast<std::size_t>(V1));
      copy(static_cast<int>(n2 * V), c0.denseF, F);
      for (int i = 0; i < m; ++i) F[n2 * V + static_cast<std::size_t>(i) * (m + 1)] = -1;
      k.denseF = F;
    } else {
      // the diagonal of -I as the last column
      SparseMatrix s;
      const int64_t nnz = n2 > 0 ? c0.sparseF.colStart[V] : 0;
      int64_t* start = arena.take<int64_t>(static_cast<std::size_t>(V) + 2);
      int64_t* index = arena.take<int64_t>(static_cast<std::size_t>(nnz + m));
      double* values = arena.take<double>(static_cast<std::size_t>(nnz + m));
      for (int j = 0; j <= V; ++j) start[j] = n2 > 0 ? c0.sparseF.colStart[j] : 0;
      for (int64_t t = 0; t < nnz; ++t) {
        index[t] = c0.sparseF.rowIndex[t];
        values[t] = c0.sparseF.values[t];
      }
      for (int i = 0; i < m; ++i) {
        index[nnz + i] = static_cast<int64_t>(i) * (m + 1);
        values[nnz + i] = -1;
      }
      start[V + 1] = nnz + m;
      s.rows = static_cast<int64_t>(n2);
      s.cols = V1;
      s.colStart = start;
      s.rowIndex = index;
      s.values = values;
      k.sparseF = s;
    }
  }
  out.cone = cones;
}

// The smallest eigenvalue of the symmetric X (m x m; destroyed), NaN when
// the eigensolver fails.
double smallestEigenvalue(int m, double* X, Arena& arena) {
  if (m == 0) return kInf;
  const blas_int N = m, query = -1;
  blas_int info = 0;
  double size = 0;
  double* w = arena.take<double>(static_cast<std::size_t>(m));
  dsyev_("N", "U", &N, X, &N, w, &size, &query, &info, 1, 1);
  const blas_int lwork = static_cast<blas_int>(size) > 3 * m ? static_cast<blas_int>(size) : 3 * m;
  double* work = arena.take<double>(static_cast<std::size_t>(lwork));
  dsyev_("N", "U", &N, X, &N, w, work, &lwork, &info, 1, 1);
  return info == 0 ? w[0] : kNaN;
}

// M_g(x) = M0 + F x of the original data (m x m) into out.
void lmiAt(const Cone& c, int V, const double* x, double* out) {
  const std::size_t n2 = static_cast<std::size_t>(c.m) * c.m;
  copy(static_cast<int>(n2), c.M0, out);
  if (c.denseF != nullptr) {
    gemv('N', static_cast<int>(n2), V, 1.0, c.denseF, static_cast<int>(n2), x, 1.0, out);
  } else if (n2 > 0) {
    sparseApply(c.sparseF, 1.0, x, out);
  }
}

// Whether the certificate in R (infeasible: Z, w, y; unbounded: x) holds
// for P itself, by the tests of the iteration to 10 tol: the presolve and
// the margin problem find their certificates on problems of their own, to
// tol in their own scales; the gate is there for the certificates that fail
// on P by orders of magnitude, not for those on the edge of tol, whose
// replacement (the plain iteration on a problem it could not simplify) is
// no better.
constexpr double kGateFactor = 10;

// The iteration's test of a dual ray (Z, w, y) of P, to factor tol: the
// objective value = sum <M0, Z> + h'w + b'y negative, above the rounding of
// its sums, and ||sum L'(Z) - G'w - A'y|| (1 + ||h, M0, b||) / (1 + ||G, A,
// F||) <= factor tol (-value).
bool dualRayHolds(const Problem& P, double* const* Z, const double* w, const double* y, double factor, double* value,
                  Arena& arena) {
  const int V = P.V, p = P.p, q = P.q;
  double* r = arena.take<double>(static_cast<std::size_t>(V));
  double v = dot(p, P.h, w) + dot(q, P.b, y), size = 0;
  for (int i = 0; i < p; ++i) size += std::fabs(P.h[i] * w[i]);
  for (int i = 0; i < q; ++i) size += std::fabs(P.b[i] * y[i]);
  for (int g = 0; g < P.cones; ++g) {
    const Cone& c = P.cone[g];
    const int n2 = c.m * c.m;
    v += dot(n2, c.M0, Z[g]);
    for (int i = 0; i < n2; ++i) size += std::fabs(c.M0[i] * Z[g][i]);
    if (c.denseF != nullptr) {
      gemv('T', n2, V, 1.0, c.denseF, n2, Z[g], 1.0, r);
    } else if (n2 > 0) {
      sparseApplyT(c.sparseF, 1.0, Z[g], r);
    }
  }
  if (p > 0) sparseApplyT(P.G, -1.0, w, r);
  if (q > 0) sparseApplyT(P.A, -1.0, y, r);
  *value = v;
  return v < 0 && -v > 1e-9 * size &&
         norm2(V, r) * (1 + std::sqrt(rhsSquared(P))) / (1 + std::sqrt(coefSquared(P))) <= factor * P.tol * (-v);
}

bool certificateHolds(const Problem& P, const Result& R, Arena& arena) {
  const int V = P.V, p = P.p, q = P.q;
  const double coef = 1 + std::sqrt(coefSquared(P));
  if (R.status == kInfeasible) {
    double value = 0;
    return dualRayHolds(P, R.Z, R.w, R.y, kGateFactor, &value, arena);
  }
  if (R.status == kUnbounded) {
    const double cx = dot(V, P.c, R.x);
    double viol = 0, evaluation = 0, size = 0;
    for (int j = 0; j < V; ++j) size += std::fabs(P.c[j] * R.x[j]);
    double* r = arena.take<double>(static_cast<std::size_t>(p > q ? p : q));
    if (p > 0) {
      sparseApply(P.G, 1.0, R.x, r);
      for (int i = 0; i < p; ++i) viol += r[i] > 0 ? r[i] * r[i] : 0;
      for (int j = 0; j < V; ++j)
        for (int64_t t = P.G.colStart[j]; t < P.G.colStart[j + 1]; ++t) evaluation += std::fabs(P.G.values[t] * R.x[j]);
    }
    if (q > 0) {
      zero(q, r);
      sparseApply(P.A, 1.0, R.x, r);
      viol += sumsq(q, r);
      for (int j = 0; j < V; ++j)
        for (int64_t t = P.A.colStart[j]; t < P.A.colStart[j + 1]; ++t) evaluation += std::fabs(P.A.values[t] * R.x[j]);
    }
    for (int g = 0; g < P.cones; ++g) {
      const Cone& c = P.cone[g];
      if (c.m == 0) continue;
      double* L = arena.take<double>(static_cast<std::size_t>(c.m) * c.m);
      if (c.denseF != nullptr) {
        gemv('N', c.m * c.m, V, 1.0, c.denseF, c.m * c.m, R.x, 0.0, L);
      } else {
        sparseApply(c.sparseF, 1.0, R.x, L);
      }
      for (int j = 0; j < c.m; ++j)
        for (int i = 0; i < j; ++i) L[i + j * c.m] = L[j + i * c.m] = (L[i + j * c.m] + L[j + i * c.m]) / 2;
      double big = 0;
      for (int i = 0; i < c.m * c.m; ++i) big = std::fmax(big, std::fabs(L[i]));
      const double e = smallestEigenvalue(c.m, L, arena);
      if (e < 0) viol += e * e;
      evaluation += big * c.m;
    }
    const double res = std::fmax(0.0, std::sqrt(viol) - 1e-15 * evaluation);
    return cx < 0 && -cx > 1e-9 * size && res * (1 + norm2(V, P.c)) / coef <= kGateFactor * P.tol * (-cx);
  }
  return true;
}

// The problem after the presolve of its equalities: solved, with the
// variables that depend on others fixed at 0 (and said so in note).
void solveGiven(const Problem& given, CoreHost& host, Result& R, Arena& arena, char* note, std::size_t noteSize) {
  VariableRank rank2;
  rank2.keep = arena.take<bool>(static_cast<std::size_t>(given.V));
  rank2.ray = arena.take<double>(static_cast<std::size_t>(given.V));
  runWithStart(given, host, R, arena, &rank2);
  if (rank2.deficient && rank2.hasRay) {
    decided(given, host, R, kUnbounded, kNaN, kNaN,
            "a primal ray makes the objective decrease without bound: a direction that no constraint sees", true);
    copy(given.V, rank2.ray, R.x);
    return;
  }
  if (rank2.deficient) {
    // The dependent variables fixed at 0: the same problem in the others.
    int kept = 0;
    for (int j = 0; j < given.V; ++j) kept += rank2.keep[j];
    Problem reduced = given;
    reduced.V = kept;
    double* c = arena.take<double>(static_cast<std::size_t>(kept));
    double* x0 = given.x0 != nullptr ? arena.take<double>(static_cast<std::size_t>(kept)) : nullptr;
    for (int j = 0, at = 0; j < given.V; ++j)
      if (rank2.keep[j]) {
        c[at] = given.c[j];
        if (x0 != nullptr) x0[at] = given.x0[j];
        ++at;
      }
    reduced.c = c;
    reduced.x0 = x0;
    reduced.G = keptColumns(given.G, rank2.keep, kept, arena);
    reduced.A = keptColumns(given.A, rank2.keep, kept, arena);
    Cone* cones = static_cast<Cone*>(static_cast<void*>(arena.take<char>(sizeof(Cone) * given.cones)));
    for (int g = 0; g < given.cones; ++g) {
      Cone& k = *new (&cones[g]) Cone(given.cone[g]);
      const std::size_t n2 = static_cast<std::size_t>(k.m) * k.m;
      if (k.denseF != nullptr) {
        double* F = arena.take<double>(n2 * static_cast<std::size_t>(kept));
        for (int j = 0, at = 0; j < given.V; ++j)
          if (rank2.keep[j]) copy(static_cast<int>(n2), k.denseF + n2 * j, F + n2 * at++);
        k.denseF = F;
      } else {
        k.sparseF = keptColumns(k.sparseF, rank2.keep, kept, arena);
      }
    }
    reduced.cone = cones;
    double* xAll = R.x;
    R.x = arena.take<double>(static_cast<std::size_t>(kept));
    SubsetHost subset(host, given.V, rank2.keep, kept);
    runWithStart(reduced, subset, R, arena, nullptr);
    subset.releaseAll();
    for (int j = 0, at = 0; j < given.V; ++j) xAll[j] = rank2.keep[j] ? R.x[at++] : 0.0;
    R.x = xAll;
    // the dual residual of the fixed variables joins the reported one
    double extra = 0, extraRay = 0, ck = 0;
    for (int j = 0; j < given.V; ++j) {
      if (rank2.keep[j]) {
        ck += given.c[j] * given.c[j];
        continue;
      }
      double r = given.c[j];
      for (int g = 0; g < given.cones; ++g) {
        const Cone& k = given.cone[g];
        const std::size_t n2 = static_cast<std::size_t>(k.m) * k.m;
        if (k.denseF != nullptr) {
          r -= dot(static_cast<int>(n2), k.denseF + n2 * j, R.Z[g]);
        } else if (n2 > 0) {
          for (int64_t t = k.sparseF.colStart[j]; t < k.sparseF.colStart[j + 1]; ++t)
            r -= k.sparseF.values[t] * R.Z[g][k.sparseF.rowIndex[t]];
        }
      }
      for (int64_t t = given.p > 0 ? given.G.colStart[j] : 0; given.p > 0 && t < given.G.colStart[j + 1]; ++t)
        r += given.G.values[t] * R.w[given.G.rowIndex[t]];
      for (int64_t t = given.q > 0 ? given.A.colStart[j] : 0; given.q > 0 && t < given.A.colStart[j + 1]; ++t)
        r += given.A.values[t] * R.y[given.A.rowIndex[t]];
      extra += r * r;
      extraRay += (r - given.c[j]) * (r - given.c[j]);
    }
    if (R.status == kInfeasible &&
        !(std::sqrt(extraRay) * (1 + std::sqrt(rhsSquared(given))) / (1 + std::sqrt(coefSquared(given))) <=
          given.tol)) {
      // The fixed variables see the reduced problem's ray: it proves
      // nothing about the problem itself, which is solved as it is.
      runWithStart(given, host, R, arena, nullptr);
      return;
    }
    if (R.status == kSolved || R.status == kSolvedInaccurate || R.status == kStalled) {
      const double kept2 = R.dinf * (1 + std::sqrt(ck));
      R.dinf = std::sqrt(kept2 * kept2 + extra) / (1 + std::sqrt(sumsq(given.V, given.c)));
      const Status before = R.status;
      const double worst = maxIgnoringNaN(maxIgnoringNaN(R.pinf, R.dinf), R.gap);
      if (R.status == kSolved && !(worst <= given.tol)) R.status = worst <= given.tolInaccurate ? kSolvedInaccurate : kStalled;
      if (R.status == kSolvedInaccurate && !(worst <= given.tolInaccurate)) R.status = kStalled;
      if (R.status != before) {
        const std::size_t used = std::strlen(R.message);
        std::snprintf(R.message + used, sizeof R.message - used,
                      "; but the dual residual of the variables fixed at 0 makes dinf %.1e", R.dinf);
      }
    }
    const std::size_t used = std::strlen(note);
    std::snprintf(note + used, noteSize - used, "; %d dependent variables fixed at 0", given.V - kept);
  }
}

// The problem after the presolve: with c = 0 and something to be strictly
// feasible for, through the margin problem (see marginProblem); otherwise
// as it is.
void solveOrFeasible(const Problem& given, CoreHost& host, Result& R, Arena& arena, char* note, std::size_t noteSize) {
  const int V = given.V, p = given.p, q = given.q, ng = given.cones;
  bool zeroCost = true, something = p > 0;
  for (int j = 0; j < V; ++j) zeroCost = zeroCost && given.c[j] == 0;
  for (int g = 0; g < ng; ++g) something = something || given.cone[g].m > 0;
  if (!zeroCost || !something) {
    solveGiven(given, host, R, arena, note, noteSize);
    return;
  }
  Problem mp;
  Cone* cones = static_cast<Cone*>(static_cast<void*>(arena.take<char>(sizeof(Cone) * ng)));
  marginProblem(given, arena, mp, cones);
  Result Rm = R;
  Rm.x = arena.take<double>(static_cast<std::size_t>(V) + 1);
  Rm.w = arena.take<double>(static_cast<std::size_t>(p) + 1);
  MarginHost host2(host, given);
  solveGiven(mp, host2, Rm, arena, note, noteSize);
  host2.releaseAll();
  R.iterations = Rm.iterations;
  copy(V, Rm.x, R.x);
  const double t = Rm.x[V];

  // the data's scale, as in the iteration's figures
  double nrmh = sumsq(p, given.h), top = 0;
  for (int i = 0; i < p; ++i) top = std::fmax(top, std::fabs(given.h[i]));
  int maxm = 0;
  for (int g = 0; g < ng; ++g) {
    const int n2 = given.cone[g].m * given.cone[g].m;
    nrmh += sumsq(n2, given.cone[g].M0);
    for (int i = 0; i < n2; ++i) top = std::fmax(top, std::fabs(given.cone[g].M0[i]));
    maxm = given.cone[g].m > maxm ? given.cone[g].m : maxm;
  }
  const double resz0 = 1 + std::sqrt(nrmh), resy0 = 1 + norm2(q, given.b);

  if (Rm.status == kInfeasible || (Rm.status != kUnbounded && t < 0)) {
    // The margin problem's dual: sum L'(Z) - G'w - A'y = 0 on the columns
    // of x and sum <M0, Z> + h'w + b'y = t - v < 0 (v the multiplier of
    // t <= 1), or its ray with the same two properties: a certificate
    // for the problem itself once scaled to -1.
    double value = 0;
    if (dualRayHolds(given, Rm.Z, Rm.w, Rm.y, 1.0, &value, arena)) {
      const double f = -1 / value;
      for (int i = 0; i < p; ++i) R.w[i] = Rm.w[i] * f;
      scale(q, f, R.y);
      for (int g = 0; g < ng; ++g) {
        scale(given.cone[g].m * given.cone[g].m, f, R.Z[g]);
        zero(given.cone[g].m * given.cone[g].m, R.S[g]);
      }
      R.status = kInfeasible;
      R.primal = R.dual = R.gap = R.pinf = R.dinf = kNaN;
      std::snprintf(R.message, sizeof R.message,
                    "a dual ray proves that no point satisfies the constraints (the largest margin is %.3g)", t);
      return;
    }
  }

  // The margin of the point itself: the smallest eigenvalue of every M_g(x)
  // and the smallest slack of the rows.
  double margin = kInf;
  double* tmp = arena.take<double>(static_cast<std::size_t>(maxm) * maxm);
  for (int g = 0; g < ng; ++g) {
    const Cone& c = given.cone[g];
    lmiAt(c, V, R.x, R.S[g]);
    copy(c.m * c.m, R.S[g], tmp);
    margin = std::fmin(margin, smallestEigenvalue(c.m, tmp, arena));
    zero(c.m * c.m, R.Z[g]);
  }
  double* slack = arena.take<double>(static_cast<std::size_t>(p));
  copy(p, given.h, slack);
  if (p > 0) sparseApply(given.G, -1.0, R.x, slack);
  for (int i = 0; i < p; ++i) margin = std::fmin(margin, slack[i]);
  double* ry = arena.take<double>(static_cast<std::size_t>(q));
  copy(q, given.b, ry);
  if (q > 0) sparseApply(given.A, -1.0, R.x, ry);
  const double eqRel = norm2(q, ry) / resy0;
  zero(p, R.w);
  zero(q, R.y);
  // The dual point Z = 0, w = 0, y = 0 is optimal for c = 0: the gap and
  // the dual residual are 0; the primal figure is that of x.
  R.primal = 0;
  R.dual = 0;
  R.gap = 0;
  R.dinf = 0;
  R.pinf = maxIgnoringNaN(eqRel, std::fmax(0.0, -margin) / resz0);
  if (margin > 0 && eqRel <= given.tol) {
    R.status = kSolved;
    std::snprintf(R.message, sizeof R.message,
                  "a strictly feasible point: every LMI positive definite and every row strict, by %.3g", margin);
  } else if (margin >= -given.tol * (1 + top) && eqRel <= given.tol) {
    R.status = kSolved;
    std::snprintf(R.message, sizeof R.message,
                  "feasible to the tolerance but not strictly: the largest margin is %.3g (the constraints have "
                  "no interior, or one thinner than that)",
                  margin);
  } else if (margin >= -given.tolInaccurate * (1 + top) && eqRel <= given.tolInaccurate) {
    R.status = kSolvedInaccurate;
    std::snprintf(R.message, sizeof R.message,
                  "feasible to %.1e only: the largest margin is %.3g (the constraints may have no interior)",
                  given.tolInaccurate, margin);
  } else {
    R.status = kStalled;
    std::snprintf(R.message, sizeof R.message, "%.150s; no feasible point found (the largest margin is %.3g)",
                  Rm.message, margin);
  }
}

}  // namespace

static void solveWith(const Problem& problem, CoreHost& host, Result& result) {
  Arena arena(host);
  Problem given = problem;
  Result R = result;
  char note[120] = {0};
  // dependent equalities dropped, inconsistent ones proved so
  const EqualityRank rank = rankOfEqualities(problem, arena);
  if (rank.inconsistent) {
    char message[sizeof result.message];
    std::snprintf(message, sizeof message,
                  "a dual ray proves that no point satisfies the constraints: equality %d is a combination of "
                  "others with a right side off by %.3g",
                  rank.row + 1, rank.mismatch);
    decided(problem, host, result, kInfeasible, kNaN, kNaN, message);
    copy(problem.q, rank.certificate, result.y);
    arena.releaseAll();
    return;
  }
  if (rank.done && rank.kept < problem.q) {
    given.q = rank.kept;
    given.A = keptRows(problem.A, rank.keep, rank.kept, arena);
    double* b = arena.take<double>(static_cast<std::size_t>(rank.kept));
    int at = 0;
    for (int i = 0; i < problem.q; ++i)
      if (rank.keep[i]) b[at++] = problem.b[i];
    given.b = b;
    R.y = arena.take<double>(static_cast<std::size_t>(rank.kept));
    std::snprintf(note, sizeof note, "; %d dependent equalities dropped", problem.q - rank.kept);
  }
  bool constrained = given.p > 0 || given.q > 0;
  for (int g = 0; g < given.cones; ++g) constrained = constrained || given.cone[g].m > 0;
  const double cc = sumsq(given.V, given.c);
  if (!constrained && cc > 0) {
    // nothing bounds x: -c / ||c||^2 is a ray with c'x = -1
    decided(problem, host, result, kUnbounded, kNaN, kNaN, "a primal ray makes the objective decrease without bound: no constraint bounds x");
    for (int j = 0; j < given.V; ++j) result.x[j] = -given.c[j] / cc;
    arena.releaseAll();
    return;
  }
  solveOrFeasible(given, host, R, arena, note, sizeof note);
  if (R.status == kUnbounded && R.y != result.y) {
    // A ray must keep the dropped equalities too (A x = 0): with rows that
    // were only nearly dependent it need not, and then the problem is
    // solved with all of them.
    double* r = arena.take<double>(static_cast<std::size_t>(problem.q));
    sparseApply(problem.A, 1.0, R.x, r);
    const double scale = (1 + norm2(problem.V, problem.c)) / (1 + std::sqrt(coefSquared(problem)));
    if (!(norm2(problem.q, r) * scale <= problem.tol)) {
      R = result;
      note[0] = 0;
      solveOrFeasible(problem, host, R, arena, note, sizeof note);
    }
  }
  if (note[0] != 0) {
    const std::size_t used = std::strlen(R.message);
    std::snprintf(R.message + used, sizeof R.message - used, "%s", note);
  }
  double* y = result.y;
  if ((R.status == kInfeasible || R.status == kUnbounded) && (note[0] != 0 || std::strstr(R.message, "margin") != nullptr)) {
    // A certificate found by the presolve or through the margin problem is
    // checked on the problem as given; where it does not hold there, the
    // problem is solved as it is, without either.
    Result check = R;
    check.y = y;
    if (R.y != y) {
      int at = 0;
      for (int i = 0; i < problem.q; ++i) y[i] = rank.keep[i] ? R.y[at++] : 0.0;
    }
    if (!certificateHolds(problem, check, arena)) {
      R = result;
      note[0] = 0;
      runWithStart(problem, host, R, arena, nullptr);
    }
  }
  if (R.y != y) {
    int at = 0;
    for (int i = 0; i < problem.q; ++i) y[i] = rank.keep[i] ? R.y[at++] : 0.0;
    if (R.status == kSolved || R.status == kSolvedInaccurate || R.status == kStalled) {
      // the dropped rows' residuals join the reported infeasibility
      double* r = arena.take<double>(static_cast<std::size_t>(problem.q));
      copy(problem.q, problem.b, r);
      sparseApply(problem.A, -1.0, R.x, r);
      const double pinf = maxIgnoringNaN(R.pinf, norm2(problem.q, r) / (1 + norm2(problem.q, problem.b)));
      // and the history's column of the returned point
      for (int j = R.iterations; j >= 0; --j) {
        double* hr = R.history + static_cast<std::ptrdiff_t>(j) * kHistoryRows;
        if (hr[0] == R.primal && hr[3] == R.pinf) {
          hr[3] = pinf;
          break;
        }
      }
      R.pinf = pinf;
      const Status before = R.status;
      const double worst = maxIgnoringNaN(maxIgnoringNaN(R.pinf, R.dinf), R.gap);
      if (R.status == kSolved && !(worst <= problem.tol))
        R.status = worst <= problem.tolInaccurate ? kSolvedInaccurate : kStalled;
      if (R.status == kSolvedInaccurate && !(worst <= problem.tolInaccurate)) R.status = kStalled;
      if (R.status != before) {
        const std::size_t used = std::strlen(R.message);
        std::snprintf(R.message + used, sizeof R.message - used,
                      "; but the residual of the dropped equalities makes pinf %.1e", R.pinf);
      }
    }
  }
  result = R;
  result.y = y;
  arena.releaseAll();
}

void solve(const Problem& problem, Host& host, Result& result) {
  StackedCones stack;
  const bool stacked = stackSmallCones(problem, host, stack);
  const Problem& P = stacked ? stack.problem : problem;
  Result R = result;
  if (stacked) {
    R.S = stack.S;
    R.Z = stack.Z;
  }
  KernelHost kernels(host, P);
  if (kernels.failed()) {
    decided(P, host, R, kStalled, kNaN, kNaN,
            "an eigenvalue decomposition of a coefficient failed: the cones' factors could not be formed");
  } else {
    solveWith(P, kernels, R);
  }
  kernels.releaseAll();
  if (stacked) {
    unstackResult(problem, stack, result.S, result.Z);
    R.S = result.S;
    R.Z = result.Z;
    releaseStacked(host, stack);
  }
  result = R;
}

}  // namespace lmisolve
