// The pieces every part of the interior-point solver shares: BLAS and
// LAPACK with plain int arguments, small vector and sparse products, the
// arena of the host's memory, the host as the iteration sees it, the
// equilibration's factors and the scales of a ray's test.
#ifndef SOLVER_IPM_BASE_H
#define SOLVER_IPM_BASE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dense/blas_threads.h"
#include "dense/lapack.h"
#include "solver/ipm.h"

namespace lmisolve {
namespace ipm {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// --- BLAS and LAPACK with plain int arguments -------------------------------
//
// Each call first sets the BLAS's thread count for its size
// (dense/blas_threads.h): one thread for the small operations that most
// solves are made of, more for the large products and factors.

inline void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
  if (m == 0 || n == 0) return;
  const blas_int M = m, N = n, K = k, LDA = lda > 0 ? lda : 1, LDB = ldb > 0 ? ldb : 1, LDC = ldc > 0 ? ldc : 1;
  if (k == 0) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) c[i + static_cast<std::ptrdiff_t>(j) * ldc] *= beta;
    return;
  }
  barrier::useBlasThreadsFor(barrier::gemmFlops(m, n, k));
  dgemm_(&ta, &tb, &M, &N, &K, &alpha, a, &LDA, b, &LDB, &beta, c, &LDC, 1, 1);
}

// y = alpha op(A) x + beta y, A m x n.
inline void gemv(char t, int m, int n, double alpha, const double* a, int lda, const double* x, double beta, double* y) {
  const int len = t == 'N' ? m : n;
  if (len == 0) return;
  if ((t == 'N' ? n : m) == 0) {
    for (int i = 0; i < len; ++i) y[i] *= beta;
    return;
  }
  const blas_int M = m, N = n, LDA = lda > 0 ? lda : 1, one = 1;
  dgemv_(&t, &M, &N, &alpha, a, &LDA, x, &one, &beta, y, &one, 1);
}

inline int potrf(char uplo, int n, double* a, int lda) {
  if (n == 0) return 0;
  const blas_int N = n, LDA = lda;
  blas_int info = 0;
  barrier::useBlasThreadsFor(barrier::potrfFlops(n));
  dpotrf_(&uplo, &N, a, &LDA, &info, 1);
  return static_cast<int>(info);
}

inline void potrs(int n, int nrhs, const double* u, double* b) {
  if (n == 0 || nrhs == 0) return;
  const blas_int N = n, NR = nrhs;
  blas_int info = 0;
  const char uplo = 'U';
  barrier::useBlasThreadsFor(barrier::potrsFlops(n, nrhs));
  dpotrs_(&uplo, &N, &NR, u, &N, b, &N, &info, 1);
}

// Solves op(T) X = B for X (T n x n triangular, B n x k).
inline void trsm(char uplo, char ta, int n, int k, const double* t, int ldt, double* b, int ldb) {
  if (n == 0 || k == 0) return;
  const blas_int N = n, K = k, LDT = ldt, LDB = ldb;
  const double one = 1.0;
  const char side = 'L', diag = 'N';
  barrier::useBlasThreadsFor(barrier::trsmFlops(n, k));
  dtrsm_(&side, &uplo, &ta, &diag, &N, &K, &one, t, &LDT, b, &LDB, 1, 1, 1, 1);
}

// --- small vector helpers ------------------------------------------------------

inline double dot(int n, const double* a, const double* b) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}
inline double sumsq(int n, const double* a) { return dot(n, a, a); }
inline double norm2(int n, const double* a) { return std::sqrt(sumsq(n, a)); }
inline void copy(int n, const double* a, double* b) {
  if (n > 0) std::memcpy(b, a, sizeof(double) * static_cast<std::size_t>(n));
}
inline void zero(int n, double* a) {
  if (n > 0) std::memset(a, 0, sizeof(double) * static_cast<std::size_t>(n));
}
inline void axpy(int n, double alpha, const double* x, double* y) {
  for (int i = 0; i < n; ++i) y[i] += alpha * x[i];
}
inline void scale(int n, double alpha, double* x) {
  for (int i = 0; i < n; ++i) x[i] *= alpha;
}
// The largest of the numbers that are not NaN (NaN when all are).
inline double maxIgnoringNaN(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}

// --- sparse products --------------------------------------------------------

// y += alpha F x
inline void sparseApply(const SparseMatrix& F, double alpha, const double* x, double* y) {
  for (int64_t j = 0; j < F.cols; ++j) {
    const double xj = alpha * x[j];
    if (xj == 0) continue;
    for (int64_t k = F.colStart[j]; k < F.colStart[j + 1]; ++k) y[F.rowIndex[k]] += F.values[k] * xj;
  }
}
// y += alpha F' x
inline void sparseApplyT(const SparseMatrix& F, double alpha, const double* x, double* y) {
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
  // Whether addNewtonMatrix serves cone g; the iteration forms the others'
  // from their coefficients (a cone without kernel tables).
  virtual bool hasNewtonMatrix(int g) const {
    (void)g;
    return true;
  }
};


// Row-wise copy of a sparse matrix (its transpose in compressed columns).
struct RowMajor {
  const int64_t* rowStart = nullptr;
  const int64_t* colIndex = nullptr;
  const double* values = nullptr;
};

inline RowMajor transposeOf(const SparseMatrix& A, Arena& arena) {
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
inline void addWeightedGram(const RowMajor& A, int64_t rows, const double* d, double* H, int V) {
  for (int64_t r = 0; r < rows; ++r) {
    const double w = d == nullptr ? 1.0 : d[r];
    for (int64_t k1 = A.rowStart[r]; k1 < A.rowStart[r + 1]; ++k1) {
      const double v1 = w * A.values[k1];
      double* column = H + static_cast<std::ptrdiff_t>(A.colIndex[k1]) * V;
      for (int64_t k2 = A.rowStart[r]; k2 < A.rowStart[r + 1]; ++k2) column[A.colIndex[k2]] += v1 * A.values[k2];
    }
  }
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

// ||h, M0, b||^2 and ||G, A, F||^2 of a problem: the scales of a ray's test.
inline double rhsSquared(const Problem& P) {
  double s = sumsq(P.p, P.h) + sumsq(P.q, P.b);
  for (int g = 0; g < P.cones; ++g) s += sumsq(P.cone[g].m * P.cone[g].m, P.cone[g].M0);
  return s;
}
inline double coefSquared(const Problem& P) {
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

// What the first Newton matrix showed of the variables: those whose
// coefficients in every constraint are combinations of the others' (the
// map x -> (L(x), G x, A x) is not injective) depend on them.
struct VariableRank {
  bool deficient = false;
  bool* keep = nullptr;   // V entries: the independent variables
  double* ray = nullptr;  // V entries: a null direction of the map with c'ray = -1 (original units)
  bool hasRay = false;    // whether ray holds one
};

// The iteration on the equilibrated problem pr (ipm.cpp): original is the
// problem as given, sc the scaling between them (see equilibrate); varRank
// null skips the check of the variables at the start.
void runIteration(const Problem& pr, const Problem& original, const Scaling& sc, CoreHost& host, Result& R,
                  VariableRank* varRank);

}  // namespace ipm
}  // namespace lmisolve

#endif
