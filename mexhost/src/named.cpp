// The host functions a gateway calls by name through mexCallMATLAB: "/", "\",
// "'", "*" and "inv", on real full double matrices, computed with LAPACK and
// BLAS. Every other request fails with a host error naming it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

// A column-major matrix the named functions work on; operands are copied in
// so LAPACK may overwrite them.
struct Dense {
  int rows = 0, cols = 0;
  std::vector<double> v;

  Dense() = default;
  Dense(int m, int n) : rows(m), cols(n), v(static_cast<std::size_t>(m) * static_cast<std::size_t>(n), 0.0) {}
  double& at(int i, int j) { return v[static_cast<std::size_t>(j) * rows + i]; }
  double at(int i, int j) const { return v[static_cast<std::size_t>(j) * rows + i]; }
  int ld() const { return rows > 0 ? rows : 1; }
  bool scalar() const { return rows == 1 && cols == 1; }
  bool empty() const { return rows == 0 || cols == 0; }
};

Dense operand(const char* fn, const mxArray* a, const char* name) {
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
  Dense d;
  d.rows = static_cast<int>(a->rows);
  d.cols = static_cast<int>(a->cols);
  d.v.assign(a->re.begin(), a->re.begin() + static_cast<std::ptrdiff_t>(a->count()));
  return d;
}

Dense transposeOf(const Dense& a) {
  Dense t(a.cols, a.rows);
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i) t.at(j, i) = a.at(i, j);
  return t;
}

Dense scaled(const Dense& a, double s) {
  Dense r = a;
  for (double& x : r.v) x *= s;
  return r;
}

Dense dividedBy(const Dense& a, double s) {
  Dense r = a;
  for (double& x : r.v) x /= s;
  return r;
}

// Cholesky is tried only where it can succeed: a symmetric matrix with a
// positive diagonal.
bool choleskyCandidate(const Dense& m) {
  for (int j = 0; j < m.cols; ++j) {
    if (!(m.at(j, j) > 0.0)) return false;
    for (int i = 0; i < j; ++i)
      if (m.at(i, j) != m.at(j, i)) return false;
  }
  return true;
}

// X = M \ R for a square M of order n >= 1 and R with n rows: Cholesky when
// M is symmetric positive definite, else LU with partial pivoting. A
// singular M is not detected; the result is what the solver produces.
Dense solveSquare(const Dense& m, const Dense& r) {
  const int n = m.rows, nrhs = r.cols;
  int info = 0;
  Dense x = r;
  if (nrhs == 0) return x;
  if (choleskyCandidate(m)) {
    Dense f = m;
    dpotrf_("U", &n, f.v.data(), &n, &info, 1);
    if (info == 0) {
      dpotrs_("U", &n, &nrhs, f.v.data(), &n, x.v.data(), &n, &info, 1);
      return x;
    }
  }
  Dense f = m;
  std::vector<int> pivots(static_cast<std::size_t>(n));
  dgetrf_(&n, &n, f.v.data(), &n, pivots.data(), &info);
  dgetrs_("N", &n, &nrhs, f.v.data(), &n, pivots.data(), x.v.data(), &n, &info, 1);
  return x;
}

void requireSquare(const char* fn, const Dense& m, const char* name, const char* what) {
  if (m.rows != m.cols) raise("%s: %s is %d x %d; %s needs a square %s.", fn, name, m.rows, m.cols, what, name);
}

// A \ B. A scalar A divides B elementwise.
Dense leftDivide(const Dense& a, const Dense& b) {
  if (a.scalar()) return dividedBy(b, a.v[0]);
  requireSquare("\\", a, "A", "left division");
  if (b.rows != a.rows) {
    raise("\\: A is %d x %d; B has %d row%s and needs %d.", a.rows, a.cols, b.rows, b.rows == 1 ? "" : "s",
          a.rows);
  }
  if (a.rows == 0) return Dense(0, b.cols);
  return solveSquare(a, b);
}

// A / B = (B' \ A')'. A scalar B divides A elementwise.
Dense rightDivide(const Dense& a, const Dense& b) {
  if (b.scalar()) return dividedBy(a, b.v[0]);
  requireSquare("/", b, "B", "right division");
  if (a.cols != b.rows) {
    raise("/: B is %d x %d; A has %d column%s and needs %d.", b.rows, b.cols, a.cols, a.cols == 1 ? "" : "s",
          b.rows);
  }
  if (b.rows == 0) return Dense(a.rows, 0);
  // A symmetric positive definite B = R'R: A R^-1 R^-T by two triangular
  // solves from the right, without transposing A.
  if (a.rows > 0 && choleskyCandidate(b)) {
    const int n = b.rows, rows = a.rows;
    int info = 0;
    Dense r = b;
    dpotrf_("U", &n, r.v.data(), &n, &info, 1);
    if (info == 0) {
      const double one = 1.0;
      Dense x = a;
      dtrsm_("R", "U", "N", "N", &rows, &n, &one, r.v.data(), &n, x.v.data(), &rows, 1, 1, 1, 1);
      dtrsm_("R", "U", "T", "N", &rows, &n, &one, r.v.data(), &n, x.v.data(), &rows, 1, 1, 1, 1);
      return x;
    }
  }
  return transposeOf(solveSquare(transposeOf(b), transposeOf(a)));
}

// A * B; a scalar factor on either side scales the other.
Dense multiply(const Dense& a, const Dense& b) {
  if (a.scalar()) return scaled(b, a.v[0]);
  if (b.scalar()) return scaled(a, b.v[0]);
  if (a.cols != b.rows) {
    raise("*: A is %d x %d; B has %d row%s and needs %d.", a.rows, a.cols, b.rows, b.rows == 1 ? "" : "s",
          a.cols);
  }
  Dense c(a.rows, b.cols);
  if (c.empty() || a.cols == 0) return c;
  const int m = a.rows, n = b.cols, k = a.cols, lda = a.ld(), ldb = b.ld(), ldc = c.ld();
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &m, &n, &k, &one, a.v.data(), &lda, b.v.data(), &ldb, &zero, c.v.data(), &ldc, 1, 1);
  return c;
}

// inv(A) by LU. An exactly singular A gives Inf everywhere, as hosts do.
Dense inverse(const Dense& a) {
  requireSquare("inv", a, "A", "the inverse");
  const int n = a.rows;
  Dense r = a;
  if (n == 0) return r;
  int info = 0;
  std::vector<int> pivots(static_cast<std::size_t>(n));
  dgetrf_(&n, &n, r.v.data(), &n, pivots.data(), &info);
  if (info > 0) {
    for (double& x : r.v) x = std::numeric_limits<double>::infinity();
    return r;
  }
  int lwork = -1;
  double query = 0.0;
  dgetri_(&n, r.v.data(), &n, pivots.data(), &query, &lwork, &info);
  lwork = query >= 1.0 ? static_cast<int>(query) : n;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgetri_(&n, r.v.data(), &n, pivots.data(), work.data(), &lwork, &info);
  return r;
}

void requireInputs(const char* fn, int nIn, int needed) {
  if (nIn != needed) {
    raise("%s: needs %d input%s; it was given %d.", fn, needed, needed == 1 ? "" : "s", nIn);
  }
}

mxArray* toHost(const Dense& d) {
  mxArray* a = newArray(static_cast<std::size_t>(d.rows), static_cast<std::size_t>(d.cols), ArrayClass::Double,
                        false);
  std::copy(d.v.begin(), d.v.end(), a->re.begin());
  return a;
}

}  // namespace

mxArray* evaluateNamed(const char* name, int nIn, mxArray* in[]) {
  if (nIn > 0 && in == nullptr) raise("%s: the input list is a null pointer.", name);
  if (std::strcmp(name, "/") == 0) {
    requireInputs(name, nIn, 2);
    return toHost(rightDivide(operand(name, in[0], "A"), operand(name, in[1], "B")));
  }
  if (std::strcmp(name, "\\") == 0) {
    requireInputs(name, nIn, 2);
    return toHost(leftDivide(operand(name, in[0], "A"), operand(name, in[1], "B")));
  }
  if (std::strcmp(name, "*") == 0) {
    requireInputs(name, nIn, 2);
    return toHost(multiply(operand(name, in[0], "A"), operand(name, in[1], "B")));
  }
  if (std::strcmp(name, "'") == 0) {
    requireInputs(name, nIn, 1);
    return toHost(transposeOf(operand(name, in[0], "A")));
  }
  if (std::strcmp(name, "inv") == 0) {
    requireInputs(name, nIn, 1);
    return toHost(inverse(operand(name, in[0], "A")));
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
