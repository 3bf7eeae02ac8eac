// The host functions a gateway calls by name through mexCallMATLAB: "/", "\",
// "'", "*" and "inv", on real full double matrices, computed with LAPACK and
// BLAS. Every other request fails with a host error naming it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "internal.h"

// Reference LAPACK/BLAS, Fortran calling convention (gfortran: character
// arguments carry a trailing hidden length).
extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transaLen, std::size_t transbLen);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uploLen);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t uploLen);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t sideLen,
            std::size_t uploLen, std::size_t transaLen, std::size_t diagLen);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t transLen);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
}

namespace mexhost {
namespace detail {

namespace {

using mexhost::detail::raise;

// An operand as the named functions read it: the values of a real full
// double array, in place. Whatever LAPACK overwrites is copied first.
struct View {
  int rows = 0, cols = 0;
  const double* v = nullptr;

  double at(int i, int j) const { return v[static_cast<std::size_t>(j) * rows + i]; }
  int ld() const { return rows > 0 ? rows : 1; }
  bool scalar() const { return rows == 1 && cols == 1; }
  std::size_t count() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols); }
};

View operand(const char* fn, const mxArray* a, const char* name) {
  if (a == nullptr) raise("%s: %s is missing (a null pointer).", fn, name);
  if (a->cls != ArrayClass::Double) {
    raise("%s: %s is of class %s; the embedded host computes on real full double arrays only.", fn, name,
          className(a->cls));
  }
  if (a->complex) raise("%s: %s is complex; the embedded host computes on real full double arrays only.", fn, name);
  if (a->sparse) raise("%s: %s is sparse; the embedded host computes on real full double arrays only.", fn, name);
  if (a->rows > static_cast<std::size_t>(INT32_MAX) || a->cols > static_cast<std::size_t>(INT32_MAX) ||
      a->count() > static_cast<std::size_t>(INT32_MAX)) {
    raise("%s: %s is %zu x %zu; at most 2147483647 elements are supported.", fn, name, a->rows, a->cols);
  }
  View d;
  d.rows = static_cast<int>(a->rows);
  d.cols = static_cast<int>(a->cols);
  d.v = a->realValues();
  return d;
}

// A new recorded result array of m x n and its values.
mxArray* result(int m, int n) {
  return newArray(static_cast<std::size_t>(m), static_cast<std::size_t>(n), ArrayClass::Double, false);
}
double* valuesOf(mxArray* a) { return a->re.data(); }

std::vector<double> copyOf(const View& a) { return std::vector<double>(a.v, a.v + a.count()); }

// t = a' (a.cols x a.rows, leading dimension a.cols), in square tiles so that
// both sides stay within a few cache lines.
void transposeInto(const View& a, double* t) {
  constexpr int kTile = 32;
  const std::size_t ldt = static_cast<std::size_t>(a.cols);
  for (int jb = 0; jb < a.cols; jb += kTile) {
    const int jEnd = jb + kTile < a.cols ? jb + kTile : a.cols;
    for (int ib = 0; ib < a.rows; ib += kTile) {
      const int iEnd = ib + kTile < a.rows ? ib + kTile : a.rows;
      for (int j = jb; j < jEnd; ++j)
        for (int i = ib; i < iEnd; ++i) t[static_cast<std::size_t>(i) * ldt + j] = a.at(i, j);
    }
  }
}

mxArray* scaled(const View& a, double s) {
  mxArray* r = result(a.rows, a.cols);
  double* x = valuesOf(r);
  for (std::size_t k = 0; k < a.count(); ++k) x[k] = a.v[k] * s;
  return r;
}

mxArray* dividedBy(const View& a, double s) {
  mxArray* r = result(a.rows, a.cols);
  double* x = valuesOf(r);
  for (std::size_t k = 0; k < a.count(); ++k) x[k] = a.v[k] / s;
  return r;
}

// Cholesky is tried only where it can succeed: a symmetric matrix with a
// positive diagonal.
bool choleskyCandidate(const View& m) {
  for (int j = 0; j < m.cols; ++j) {
    if (!(m.at(j, j) > 0.0)) return false;
    for (int i = 0; i < j; ++i)
      if (m.at(i, j) != m.at(j, i)) return false;
  }
  return true;
}

// x = m \ x in place, for a square m of order n >= 1 and x of n x nrhs:
// Cholesky when m is symmetric positive definite, else LU with partial
// pivoting. A singular m is not detected; the result is what the solver
// produces.
void solveSquare(const View& m, double* x, int nrhs) {
  const int n = m.rows;
  int info = 0;
  if (nrhs == 0) return;
  if (choleskyCandidate(m)) {
    std::vector<double> f = copyOf(m);
    dpotrf_("U", &n, f.data(), &n, &info, 1);
    if (info == 0) {
      dpotrs_("U", &n, &nrhs, f.data(), &n, x, &n, &info, 1);
      return;
    }
  }
  std::vector<double> f = copyOf(m);
  std::vector<int> pivots(static_cast<std::size_t>(n));
  dgetrf_(&n, &n, f.data(), &n, pivots.data(), &info);
  dgetrs_("N", &n, &nrhs, f.data(), &n, pivots.data(), x, &n, &info, 1);
}

void requireSquare(const char* fn, const View& m, const char* name, const char* what) {
  if (m.rows != m.cols) raise("%s: %s is %d x %d; %s needs a square %s.", fn, name, m.rows, m.cols, what, name);
}

// A \ B. A scalar A divides B elementwise.
mxArray* leftDivide(const View& a, const View& b) {
  if (a.scalar()) return dividedBy(b, a.v[0]);
  requireSquare("\\", a, "A", "left division");
  if (b.rows != a.rows) {
    raise("\\: A is %d x %d; B has %d row%s and needs %d.", a.rows, a.cols, b.rows, b.rows == 1 ? "" : "s",
          a.rows);
  }
  mxArray* x = result(b.rows, b.cols);
  if (a.rows == 0) return x;
  std::copy(b.v, b.v + b.count(), valuesOf(x));
  solveSquare(a, valuesOf(x), b.cols);
  return x;
}

// A / B = (B' \ A')'. A scalar B divides A elementwise.
mxArray* rightDivide(const View& a, const View& b) {
  if (b.scalar()) return dividedBy(a, b.v[0]);
  requireSquare("/", b, "B", "right division");
  if (a.cols != b.rows) {
    raise("/: B is %d x %d; A has %d column%s and needs %d.", b.rows, b.cols, a.cols, a.cols == 1 ? "" : "s",
          b.rows);
  }
  if (b.rows == 0 || a.rows == 0) return result(a.rows, b.rows);
  const int n = b.rows, rows = a.rows;
  // A symmetric positive definite B = R'R: A R^-1 R^-T by two triangular
  // solves from the right, without transposing A.
  if (choleskyCandidate(b)) {
    int info = 0;
    std::vector<double> r = copyOf(b);
    dpotrf_("U", &n, r.data(), &n, &info, 1);
    if (info == 0) {
      const double one = 1.0;
      mxArray* x = result(rows, n);
      std::copy(a.v, a.v + a.count(), valuesOf(x));
      dtrsm_("R", "U", "N", "N", &rows, &n, &one, r.data(), &n, valuesOf(x), &rows, 1, 1, 1, 1);
      dtrsm_("R", "U", "T", "N", &rows, &n, &one, r.data(), &n, valuesOf(x), &rows, 1, 1, 1, 1);
      return x;
    }
  }
  std::vector<double> bt(b.count()), at(a.count());
  transposeInto(b, bt.data());
  transposeInto(a, at.data());
  solveSquare(View{n, n, bt.data()}, at.data(), rows);
  mxArray* x = result(rows, n);
  transposeInto(View{n, rows, at.data()}, valuesOf(x));
  return x;
}

// A * B; a scalar factor on either side scales the other.
mxArray* multiply(const View& a, const View& b) {
  if (a.scalar()) return scaled(b, a.v[0]);
  if (b.scalar()) return scaled(a, b.v[0]);
  if (a.cols != b.rows) {
    raise("*: A is %d x %d; B has %d row%s and needs %d.", a.rows, a.cols, b.rows, b.rows == 1 ? "" : "s",
          a.cols);
  }
  mxArray* c = result(a.rows, b.cols);
  if (a.rows == 0 || b.cols == 0 || a.cols == 0) return c;
  const int m = a.rows, n = b.cols, k = a.cols, lda = a.ld(), ldb = b.ld(), ldc = m;
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &m, &n, &k, &one, a.v, &lda, b.v, &ldb, &zero, valuesOf(c), &ldc, 1, 1);
  return c;
}

mxArray* transposed(const View& a) {
  mxArray* t = result(a.cols, a.rows);
  transposeInto(a, valuesOf(t));
  return t;
}

// inv(A) by LU. An exactly singular A gives Inf everywhere, as hosts do.
mxArray* inverse(const View& a) {
  requireSquare("inv", a, "A", "the inverse");
  const int n = a.rows;
  mxArray* inv = result(n, n);
  if (n == 0) return inv;
  double* r = valuesOf(inv);
  std::copy(a.v, a.v + a.count(), r);
  int info = 0;
  std::vector<int> pivots(static_cast<std::size_t>(n));
  dgetrf_(&n, &n, r, &n, pivots.data(), &info);
  if (info > 0) {
    std::fill(r, r + a.count(), std::numeric_limits<double>::infinity());
    return inv;
  }
  int lwork = -1;
  double query = 0.0;
  dgetri_(&n, r, &n, pivots.data(), &query, &lwork, &info);
  lwork = query >= 1.0 ? static_cast<int>(query) : n;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgetri_(&n, r, &n, pivots.data(), work.data(), &lwork, &info);
  return inv;
}

void requireInputs(const char* fn, int nIn, int needed) {
  if (nIn != needed) {
    raise("%s: needs %d input%s; it was given %d.", fn, needed, needed == 1 ? "" : "s", nIn);
  }
}

}  // namespace

mxArray* evaluateNamed(const char* name, int nIn, mxArray* in[]) {
  if (nIn > 0 && in == nullptr) raise("%s: the input list is a null pointer.", name);
  if (std::strcmp(name, "/") == 0) {
    requireInputs(name, nIn, 2);
    return rightDivide(operand(name, in[0], "A"), operand(name, in[1], "B"));
  }
  if (std::strcmp(name, "\\") == 0) {
    requireInputs(name, nIn, 2);
    return leftDivide(operand(name, in[0], "A"), operand(name, in[1], "B"));
  }
  if (std::strcmp(name, "*") == 0) {
    requireInputs(name, nIn, 2);
    return multiply(operand(name, in[0], "A"), operand(name, in[1], "B"));
  }
  if (std::strcmp(name, "'") == 0) {
    requireInputs(name, nIn, 1);
    return transposed(operand(name, in[0], "A"));
  }
  if (std::strcmp(name, "inv") == 0) {
    requireInputs(name, nIn, 1);
    return inverse(operand(name, in[0], "A"));
  }
  raise("%s: the embedded host has no function of this name; it provides /, \\, ', * and inv.", name);
}

}  // namespace detail
}  // namespace mexhost

extern "C" int mexCallMATLAB(int nOut, mxArray* out[], int nIn, mxArray* in[], const char* name) {
  using mexhost::detail::raise;
  if (name == nullptr) raise("mexCallMATLAB: the function name is a null pointer.");
  if (nOut != 1) raise("%s: mexCallMATLAB was asked for %d outputs; the embedded host returns exactly one.", name, nOut);
  if (out == nullptr) raise("%s: mexCallMATLAB was given no output slot.", name);
  out[0] = mexhost::detail::evaluateNamed(name, nIn, in);
  return 0;
}
