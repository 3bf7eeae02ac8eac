// See solver_problem.h.
#include "fuzz/solver_problem.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "dense/lapack.h"

namespace fuzzsolve {
namespace {


// --- bytes --------------------------------------------------------------------

class Reader {
 public:
  // The caller's buffer is borrowed, not copied, so it has to outlive the reader.
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool exhausted() const { return pos_ >= size_; }
  // Past the end this gives 0 and leaves pos_ alone, so an input of any length decodes completely.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // n has to be at least 1 because the byte is reduced modulo n. With n = 6, byte 200 gives 200 %
  // 6 = 2.
  int below(int n) { return byte() % n; }
  // Quarter steps in [-3.5, 3.5] from most bytes, the rest a table of
  // special values; 0 past the end.
  double value() {
    if (exhausted()) return 0;
    const uint8_t b = byte();
    // Bytes 0 to 223 map linearly around 112: 0 gives -3.5, 144 gives 1 and 223 gives 111 / 32 =
    // 3.46875.
    if (b < 224) return (static_cast<int>(b) - 112) / 32.0;
    static const double table[32] = {0,     0,    1,     -1,    2,    -2,   0.5,   -0.5, 1e-3,  -1e-3, 1e3,
                                     -1e3,  1e-6, 1e6,   -1e6,  1e-8, 1e8,  3,     -3,   10,    -10,   0.1,
                                     1e-12, 1e12, 1.0 / 3, -1.0 / 3, 1e-4, 1e4, 7,   -7,   0.25,  -0.25};
    // The remaining bytes 224 to 255 index the 32 entries one to one: 224 gives 0, 226 gives 1.
    return table[b - 224];
  }
  // A positive value (eigenvalues, slacks, multipliers); 1 past the end.
  double positive() {
    if (exhausted()) return 1;
    static const double table[16] = {1, 1, 2, 0.5, 3, 0.25, 4, 1e-3, 1e3, 1e-6, 1e6, 10, 0.1, 1, 2, 5};
    return table[byte() % 16];
  }
  // A power of ten for scale(). Past the end byte() is 0, so the result is the first entry, 1e-12,
  // and not a neutral 1.
  double factor() {
    static const double table[16] = {1e-12, 1e-10, 1e-8, 1e-6, 1e-4, 1e-3, 1e-2, 1, 1, 1e2, 1e3, 1e4, 1e6, 1e8, 1e10, 1e12};
    return table[byte() % 16];
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Values in quarter steps of [-1, 1] from a seed, for dense data that short
// inputs can still fill.
class Lcg {
 public:
  // The multiplication wraps modulo 2^64, which is well defined for unsigned values. The added 1
  // keeps the state from being zero for seed 0.
  explicit Lcg(uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double next() {
    x_ = x_ * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of a generator modulo 2^64 repeat after short periods, so the result comes from
    // bits 33 and up. The remainder 0 to 8 becomes -4 to 4 and then -1 to 1: a remainder of 7
    // gives 0.75.
    return static_cast<double>(static_cast<int>((x_ >> 33) % 9) - 4) / 4;
  }

 private:
  uint64_t x_;
};

// --- small dense algebra --------------------------------------------------------

double dot(const Vec& a, const Vec& b) {
  // The length is taken from a alone, so b must have at least as many entries. Two matrices stored
  // as vectors give their trace inner product.
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}
// For a matrix stored as a vector this is the Frobenius norm. The squares overflow to infinity
// once entries pass about 1e154.
double norm(const Vec& v) { return std::sqrt(dot(v, v)); }
// The sum of |a_i b_i|, that is the size of the terms before they cancel. The checks scale their
// rounding allowance with it, because the dot product itself can be tiny while its terms are huge.
double absDot(const Vec& a, const double* b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::fabs(a[i] * b[i]);
  return s;
}
double trace(const Vec& X, int m) {
  double t = 0;
  // In column-major storage entry (i, i) sits at i + i m = i (m + 1).
  for (int i = 0; i < m; ++i) t += X[static_cast<std::size_t>(i) * (m + 1)];
  return t;
}
bool allFinite(const Vec& v) {
  for (double a : v)
    if (!std::isfinite(a)) return false;
  return true;
}

// The eigenvalues of (X + X')/2, ascending (NaN when LAPACK fails).
Vec eigenvalues(const Vec& X, int m) {
  Vec w(static_cast<std::size_t>(m), std::numeric_limits<double>::quiet_NaN());
  // LAPACK is not called on NaN or infinity; the NaN fill set above is the answer then. For m = 0
  // the result is an empty vector.
  if (m == 0 || !allFinite(X)) return w;
  // dsyev_ overwrites its matrix, so it works on a copy, which is also where the symmetric part is
  // formed.
  Vec a(X.size());
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) a[i + j * m] = (X[i + j * m] + X[j + i * m]) / 2;
  // dsyev needs at least 3 m - 1 doubles of workspace; 3 m + 64 also covers small m.
  Vec work(static_cast<std::size_t>(3 * m + 64));
  const blas_int N = m, LW = static_cast<blas_int>(work.size());
  blas_int info = 0;
  const char jobz = 'N', uplo = 'U';
  // The trailing 1, 1 are the hidden lengths of the two character arguments in the Fortran calling
  // convention.
  dsyev_(&jobz, &uplo, &N, a.data(), &N, w.data(), work.data(), &LW, &info, 1, 1);
  // A nonzero info leaves w only partly meaningful, so all of it becomes NaN and cannot pass for a
  // result.
  if (info != 0) std::fill(w.begin(), w.end(), std::numeric_limits<double>::quiet_NaN());
  return w;
}
double minEig(const Vec& X, int m) {
  const Vec w = eigenvalues(X, m);
  // The eigenvalues are ascending, so the first is the smallest. Order 0 has none and counts as 0,
  // which no sign test rejects.
  return m == 0 ? 0 : w[0];
}
// || the negative part of (X + X')/2 ||_F
double negativePart(const Vec& X, int m) {
  double s = 0;
  // The test e != e lets a NaN eigenvalue into the sum, so that a failed decomposition gives NaN
  // instead of 0. Eigenvalues -3, -4 and 5 give sqrt(9 + 16) = 5.
  for (double e : eigenvalues(X, m)) s += e < 0 || e != e ? e * e : 0;
  return std::sqrt(s);
}

Vec identity(int m, double s = 1) {
  Vec I(static_cast<std::size_t>(m) * m, 0.0);
  for (int i = 0; i < m; ++i) I[static_cast<std::size_t>(i) * (m + 1)] = s;
  return I;
}

// Q diag(d) Q' with Q = I - 2 v v' / v'v (Q = I for v = 0).
Vec congruent(const Vec& v, const Vec& d) {
  const int m = static_cast<int>(d.size());
  // Q is a Householder reflection, orthogonal and symmetric, so X has exactly the eigenvalues d up
  // to rounding. Two calls with the same v give matrices with common eigenvectors, which
  // spectrum() relies on. For v = (1, 1), Q is [0 -1; -1 0].
  Vec Q = identity(m);
  const double vv = dot(v, v);
  if (vv > 0)
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) Q[i + j * m] -= 2 * v[i] * v[j] / vv;
  Vec X(static_cast<std::size_t>(m) * m, 0.0);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0;
      for (int k = 0; k < m; ++k) s += Q[i + k * m] * d[k] * Q[j + k * m];
      X[i + j * m] = s;
    }
  return X;
}

// The i-th symmetric basis matrix of order m: E_aa, or E_ab + E_ba.
void addBasis(Vec& A, int m, int i, double v) {
  // k walks the upper triangle column by column: for m = 2, i = 0, 1, 2 selects (0,0), (0,1),
  // (1,1). An i of m (m + 1) / 2 or more leaves A unchanged.
  int k = 0;
  for (int b = 0; b < m; ++b)
    for (int a = 0; a <= b; ++a, ++k)
      if (k == i) {
        A[a + b * m] += v;
        // The mirrored entry is written off the diagonal only; on the diagonal it would add v
        // twice.
        if (a != b) A[b + a * m] += v;
        return;
      }
}

void appendColumn(Vec& M, std::size_t rows, const Vec& column) {
  (void)rows;
  // With column-major storage a new column goes at the end and no existing entry moves. A new row
  // needs appendRow() instead.
  M.insert(M.end(), column.begin(), column.end());
}

// --- the generator ---------------------------------------------------------------

constexpr int kOrders[16] = {0, 1, 1, 2, 2, 2, 3, 3, 4, 5, 6, 8, 12, 16, 24, 30};

// Builds a problem backwards from its answer. run() reads the shape, plants a primal and dual
// point, derives the data from them with plant(), then applies edits that either keep the answer
// or replace it by a known ray. Every edit has to carry the planted points and rays along, since
// the checks compare the solver with them.
struct Generator {
  // The order of reads is the input format: moving, adding or dropping one changes what existing
  // inputs decode to.
  Reader rd;
  Instance in;
  // One entry per cone, pushed together with in.lmi until plant() has used them. Later edits do
  // not extend SStar or sStar, so nothing after plant() may index them by cone or row.
  std::vector<Vec> SStar;  // the planted slacks of the cones
  Vec sStar;               // and of the rows
  std::vector<std::string> tags;

  Generator(const uint8_t* data, std::size_t size) : rd(data, size) {}

  // Entries in one coefficient matrix of cone g, hence the stride between the variables' columns
  // in F.
  std::size_t n2(int g) const { return static_cast<std::size_t>(in.lmi[g].m) * in.lmi[g].m; }
  double& F(int g, int t, int i) { return in.lmi[g].F[t + n2(g) * i]; }
  // The stride is the current in.p, so in.p and the storage of G must change together, as
  // appendRow() does. The same holds for A and in.q.
  double& G(int r, int j) { return in.G[r + static_cast<std::size_t>(in.p) * j]; }
  double& A(int r, int j) { return in.A[r + static_cast<std::size_t>(in.q) * j]; }

  // Coefficients of a cone of order m for V variables.
  Vec coefficients(int m, int pattern) {
    const int V = in.V;
    const std::size_t nn = static_cast<std::size_t>(m) * m;
    Vec Fc(nn * V, 0.0);
    // The patterns below reduce bytes modulo m or the number of basis matrices, which would divide
    // by zero for order 0.
    if (m == 0) return Fc;
    switch (pattern) {
      case 0: {
        const uint8_t seed = rd.byte();
        // Seed 0 stands for all-zero coefficients, so the cone does not depend on x at all.
        if (seed == 0) {
          tags.push_back("zero-F");
          break;
        }
        Lcg lcg(seed);
        for (int i = 0; i < V; ++i)
          for (int b = 0; b < m; ++b)
            for (int a = 0; a <= b; ++a) {
              const double v = lcg.next();
              // Each value goes to (a, b) and (b, a), which keeps every F_i symmetric.
              Fc[a + b * m + nn * i] = v;
              Fc[b + a * m + nn * i] = v;
            }
        break;
      }
      case 1: {
        const int count = rd.below(6);
        for (int k = 0; k < count; ++k) {
          const int i = rd.below(V), a = rd.below(m), b = rd.below(m);
          const double v = rd.value();
          // Entries accumulate, so the same position drawn twice gets the sum of both values.
          Fc[a + b * m + nn * i] += v;
          if (a != b) Fc[b + a * m + nn * i] += v;
        }
        tags.push_back("few-entries-F");
        break;
      }
      case 2:
        for (int i = 0; i < V; ++i) {
          const double v = rd.value();
          // F_i = v I: the variables act on this cone through one common shift of all its
          // eigenvalues, so with two or more of them the columns are linearly dependent.
          for (int a = 0; a < m; ++a) Fc[a * (m + 1) + nn * i] = v;
        }
        tags.push_back("identity-F");
        break;
      default: {
        // The offset rotates which basis matrix the first variable gets. Indices wrap when V
        // exceeds the number of pairs: for m = 2 there are 3, so variables 0 and 3 share one
        // matrix.
        const int pairs = m * (m + 1) / 2, offset = rd.byte();
        Vec A(nn);
        for (int i = 0; i < V; ++i) {
          std::fill(A.begin(), A.end(), 0.0);
          addBasis(A, m, (i + offset) % pairs, 1);
          std::copy(A.begin(), A.end(), Fc.begin() + static_cast<std::ptrdiff_t>(nn * i));
        }
        tags.push_back("basis-F");
      }
    }
    return Fc;
  }

  // Complementary S* and Z* of order m: one orthogonal Q, eigenvalues with
  // s_i z_i = 0, some both zero.
  void spectrum(int m, bool repeated, Vec* S, Vec* Z) {
    Vec v(static_cast<std::size_t>(m), 0.0), s(static_cast<std::size_t>(m), 0.0), z(s);
    const uint8_t seed = rd.byte();
    if (seed != 0) {
      Lcg lcg(seed);
      for (double& a : v) a = lcg.next();
    }
    int mode = rd.below(4);
    double value = rd.positive();
    for (int i = 0; i < m; ++i) {
      // With repeated set, the first mode and value serve all eigenvalues, which makes S* or Z* a
      // multiple of the identity, or both zero. Otherwise each eigenvalue draws its own pair.
      if (!repeated && i > 0) {
        mode = rd.below(4);
        value = rd.positive();
      }
      // Each eigenvalue is positive in at most one of S* and Z*: modes 0 and 3 choose S*, mode 1
      // chooses Z*, and mode 2 leaves both zero, which breaks strict complementarity. Hence S* Z*
      // = 0, the condition plant() needs for optimality.
      if (mode == 0 || mode == 3) s[i] = value;
      if (mode == 1) z[i] = value;
    }
    *S = congruent(v, s);
    *Z = congruent(v, z);
  }

  void addCone(int m, bool sparse, int pattern, bool repeated) {
    Lmi l;
    l.m = m;
    l.sparse = sparse;
    // The coefficients are read before the spectrum. M0 stays empty here because it depends on x*,
    // which is not known before plant().
    l.F = coefficients(m, pattern);
    Vec S, Z;
    spectrum(m, repeated, &S, &Z);
    in.lmi.push_back(l);
    SStar.push_back(S);
    in.ZStar.push_back(Z);
  }

  // min trace X s.t. X - I >= 0, X symmetric of order n: V = n (n + 1) / 2,
  // x* = I, S* = 0, Z* = I, every eigenvalue of both repeated.
  void traceCone(int n) {
    Lmi l;
    l.m = n;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    l.F.assign(nn * in.V, 0.0);
    Vec A(nn);
    for (int i = 0; i < in.V; ++i) {
      std::fill(A.begin(), A.end(), 0.0);
      addBasis(A, n, i, 1);
      std::copy(A.begin(), A.end(), l.F.begin() + static_cast<std::ptrdiff_t>(nn * i));
    }
    in.lmi.push_back(l);
    SStar.push_back(Vec(nn, 0.0));
    in.ZStar.push_back(identity(n));
    in.xStar.assign(static_cast<std::size_t>(in.V), 0.0);
    int k = 0;
    for (int b = 0; b < n; ++b)
      for (int a = 0; a <= b; ++a, ++k) in.xStar[k] = a == b ? 1 : 0;
  }

  // M0, h, b, c and the optimum from the planted points.
  void plant() {
    // Each right side is solved for so that x* leaves exactly the planted slack: M0 + L(x*) = S*.
    // This needs every cone, G, A and all planted vectors in place.
    for (std::size_t g = 0; g < in.lmi.size(); ++g) {
      const Vec L = in.lmiAt(static_cast<int>(g), in.xStar.data(), false);
      in.lmi[g].M0 = SStar[g];
      for (std::size_t t = 0; t < L.size(); ++t) in.lmi[g].M0[t] -= L[t];
    }
    const Vec Gx = in.rowsAt(in.xStar.data());
    in.h.resize(static_cast<std::size_t>(in.p));
    for (int r = 0; r < in.p; ++r) in.h[r] = Gx[r] + sStar[r];
    in.b = in.equalitiesAt(in.xStar.data());
    // The cost is chosen so that the planted multipliers are dual feasible. As the slacks and
    // multipliers are complementary, x* is optimal by weak duality. With one row G = 2, x* = 1, s*
    // = 0 and w* = 3, h = 2 and c = -6: minimizing -6 x under 2 x <= 2 gives x = 1 and the optimum
    // -6.
    in.c = in.dualLeft(in.ZStar, in.wStar.data(), in.yStar.data());
    in.optimum = dot(in.c, in.xStar);
    in.hasDual = true;
  }

  // x_V = alpha x_j + beta x_k in every constraint and the cost: the map
  // x -> (L(x), G x, A x) loses its injectivity.
  void combinedColumn() {
    // j and k may be equal, and alpha and beta may both be 0, which yields a zero column at zero
    // cost.
    const int V = in.V, j = rd.below(V), k = rd.below(V);
    const double alpha = rd.value(), beta = rd.value();
    for (std::size_t g = 0; g < in.lmi.size(); ++g) {
      const std::size_t nn = n2(static_cast<int>(g));
      Vec col(nn);
      for (std::size_t t = 0; t < nn; ++t) col[t] = alpha * in.lmi[g].F[t + nn * j] + beta * in.lmi[g].F[t + nn * k];
      appendColumn(in.lmi[g].F, nn, col);
    }
    Vec colG(static_cast<std::size_t>(in.p)), colA(static_cast<std::size_t>(in.q));
    for (int r = 0; r < in.p; ++r) colG[r] = alpha * G(r, j) + beta * G(r, k);
    for (int r = 0; r < in.q; ++r) colA[r] = alpha * A(r, j) + beta * A(r, k);
    appendColumn(in.G, static_cast<std::size_t>(in.p), colG);
    appendColumn(in.A, static_cast<std::size_t>(in.q), colA);
    // The cost gets the same combination as the constraints, so the dual equation of the new
    // variable follows from those of x_j and x_k. The planted multipliers stay dual feasible and,
    // with 0 for the new variable, x* stays optimal.
    in.c.push_back(alpha * in.c[j] + beta * in.c[k]);
    in.xStar.push_back(0);
    // V grows once every matrix and vector over the variables has its new column or entry.
    in.V = V + 1;
    tags.push_back("combined-column");
  }

  // A new equality row u'x = u'x* (y = 0).
  void newEqualityRow() {
    Vec u(static_cast<std::size_t>(in.V));
    for (double& a : u) a = rd.value();
    // The right side is u'x*, so x* stays feasible, and the multiplier 0 leaves the cost equation
    // as it was. The row, b and y* have to grow together, and x* must still be present.
    appendRow(&in.A, &in.q, u);
    in.b.push_back(dot(u, in.xStar));
    in.yStar.push_back(0);
  }
  // Adds a row to a column-major rows x V matrix.
  void appendRow(Vec* M, int* rows, const Vec& row) {
    const int old = *rows, V = in.V;
    // A row adds one entry inside each column, so the stride changes from old to old + 1 and every
    // entry has to be copied to a new place.
    Vec out(static_cast<std::size_t>(old + 1) * V);
    for (int j = 0; j < V; ++j) {
      for (int r = 0; r < old; ++r) out[r + static_cast<std::size_t>(old + 1) * j] = (*M)[r + static_cast<std::size_t>(old) * j];
      out[old + static_cast<std::size_t>(old + 1) * j] = row[j];
    }
    *M = out;
    *rows = old + 1;
  }
  Vec rowOf(const Vec& M, int rows, int r) const {
    // Returns a copy, so the row survives the rebuilding of the matrix it came from.
    Vec u(static_cast<std::size_t>(in.V));
    for (int j = 0; j < in.V; ++j) u[j] = M[r + static_cast<std::size_t>(rows) * j];
    return u;
  }

  void dependentEquality() {
    // Guarantees at least one row, because below(0) would divide by zero.
    if (in.q == 0) newEqualityRow();
    const int i = rd.below(in.q), j = rd.below(in.q);
    double alpha = rd.value(), beta = rd.value();
    if (alpha == 0 && beta == 0) alpha = 1;  // a duplicate
    const Vec ri = rowOf(in.A, in.q, i), rj = rowOf(in.A, in.q, j);
    Vec u(ri.size());
    for (std::size_t t = 0; t < u.size(); ++t) u[t] = alpha * ri[t] + beta * rj[t];
    const double bi = in.b[i], bj = in.b[j];
    appendRow(&in.A, &in.q, u);
    // The right side is combined with the same alpha and beta as the row, so the new equation is
    // redundant rather than contradictory. For example, rows with b = 2 and b = 3 under alpha = 2,
    // beta = -1 give b = 1.
    in.b.push_back(alpha * bi + beta * bj);
    if (in.hasDual) in.yStar.push_back(0);
    tags.push_back("dependent-equality");
  }

  void rayZeros() {
    // The sizes come from the current cones and rows, so conflict() calls this after adding its
    // constraint. The back() entries then belong to that constraint.
    in.rayZ.clear();
    for (std::size_t g = 0; g < in.lmi.size(); ++g) in.rayZ.push_back(Vec(n2(static_cast<int>(g)), 0.0));
    in.rayW.assign(static_cast<std::size_t>(in.p), 0.0);
    in.rayY.assign(static_cast<std::size_t>(in.q), 0.0);
  }

  // A constraint that contradicts the others, with the dual ray that proves it.
  void conflict(int kind, double eps) {
    // The first cone of nonzero order is the one to negate; without one, kind 0 falls back to a
    // row.
    int cone = -1;
    for (std::size_t g = 0; g < in.lmi.size(); ++g)
      if (in.lmi[g].m > 0) {
        cone = static_cast<int>(g);
        break;
      }
    if (kind == 0 && cone < 0) kind = 1;
    if (kind == 0) {
      // -M(x) - eps I >= 0 beside M(x) >= 0
      const Lmi l = in.lmi[cone];
      Lmi neg;
      neg.m = l.m;
      neg.sparse = l.sparse;
      neg.M0 = l.M0;
      for (std::size_t t = 0; t < neg.M0.size(); ++t) neg.M0[t] = -neg.M0[t];
      for (int a = 0; a < l.m; ++a) neg.M0[a * (l.m + 1)] -= eps;
      neg.F = l.F;
      for (double& v : neg.F) v = -v;
      in.lmi.push_back(neg);
      // The new constraint gets a zero multiplier, which keeps the planted dual point feasible. It
      // stays known for infeasible problems, where it contradicts a claim of unboundedness.
      in.ZStar.push_back(Vec(neg.M0.size(), 0.0));
      rayZeros();
      in.rayZ[cone] = identity(l.m, 1 / (eps * l.m));
      in.rayZ.back() = identity(l.m, 1 / (eps * l.m));
      tags.push_back("infeasible-negated-cone");
    } else if (kind == 1) {
      // -g'x <= -h - eps beside g'x <= h
      if (in.p == 0) {
        Vec u(static_cast<std::size_t>(in.V));
        for (double& a : u) a = rd.value();
        appendRow(&in.G, &in.p, u);
        // Without rows, one is made that x* satisfies with positive slack, so its multiplier is 0
        // and the cost does not change.
        in.h.push_back(dot(u, in.xStar) + rd.positive());
        in.wStar.push_back(0);
      }
      const int r = rd.below(in.p);
      Vec u = rowOf(in.G, in.p, r);
      for (double& a : u) a = -a;
      const double hr = in.h[r];
      appendRow(&in.G, &in.p, u);
      in.h.push_back(-hr - eps);
      in.wStar.push_back(0);
      rayZeros();
      // The two rows cancel in G'w, while h'w keeps only -eps / eps. With h = 3 and eps = 0.5,
      // both weights are 2 and 2 * 3 - 2 * 3.5 = -1.
      in.rayW[r] = in.rayW.back() = 1 / eps;
      tags.push_back("infeasible-negated-row");
    } else if (kind == 2) {
      // an equality row repeated with another right side
      if (in.q == 0) newEqualityRow();
      const int r = rd.below(in.q);
      const Vec u = rowOf(in.A, in.q, r);
      const double br = in.b[r];
      appendRow(&in.A, &in.q, u);
      in.b.push_back(br + eps);
      in.yStar.push_back(0);
      rayZeros();
      // Equality multipliers may have either sign, so opposite weights on the equal rows cancel
      // A'y. The objective is br / eps - (br + eps) / eps = -1.
      in.rayY[r] = 1 / eps;
      in.rayY.back() = -1 / eps;
      tags.push_back("infeasible-inconsistent-equalities");
    } else {
      // -eps I >= 0: a cone with zero coefficients
      const int m = 1 + rd.below(3);
      Lmi l;
      l.m = m;
      l.M0 = identity(m, -eps);
      l.F.assign(static_cast<std::size_t>(m) * m * in.V, 0.0);
      in.lmi.push_back(l);
      in.ZStar.push_back(Vec(l.M0.size(), 0.0));
      rayZeros();
      // The coefficients are zero, so any Z has zero residual here, and this one gives -eps * m /
      // (eps m) = -1.
      in.rayZ.back() = identity(m, 1 / (eps * m));
      tags.push_back("infeasible-zero-cone");
    }
    in.known = Known::kInfeasible;
    // No feasible point exists any more. An empty x* tells scale(), start() and the checks that
    // there is none to carry or compare with.
    in.xStar.clear();
  }

  // A new variable with a negative cost whose coefficients point along a
  // ray: PSD in the cones, <= 0 in the rows, 0 in the equalities.
  void unboundedVariable() {
    // Kind 0 leaves the cones untouched by the new variable, kind 1 moves them along a positive
    // multiple of the identity and kind 2 along the rank-one matrix u u'. All three are positive
    // semidefinite, so increasing the variable never leaves a cone.
    const int kind = rd.below(3);
    for (std::size_t g = 0; g < in.lmi.size(); ++g) {
      const int m = in.lmi[g].m;
      Vec B(static_cast<std::size_t>(m) * m, 0.0);
      if (kind == 1) {
        B = identity(m, rd.positive());
      } else if (kind == 2) {
        Vec u(static_cast<std::size_t>(m));
        for (double& a : u) a = rd.value();
        for (int j = 0; j < m; ++j)
          for (int i = 0; i < m; ++i) B[i + j * m] = u[i] * u[j];
      }
      appendColumn(in.lmi[g].F, B.size(), B);
    }
    Vec colG(static_cast<std::size_t>(in.p));
    // A coefficient <= 0 means that increasing the variable can only loosen a row; 0 in the
    // equalities keeps them satisfied.
    for (double& a : colG) a = -std::fabs(rd.value());
    appendColumn(in.G, colG.size(), colG);
    appendColumn(in.A, static_cast<std::size_t>(in.q), Vec(static_cast<std::size_t>(in.q), 0.0));
    const double cost = -rd.positive();
    in.c.push_back(cost);
    // With the new variable at 0, x* is still feasible, so it can still contradict a claim of
    // infeasibility.
    in.xStar.push_back(0);
    in.V += 1;
    in.rayX.assign(static_cast<std::size_t>(in.V), 0.0);
    // Normalizes the ray to c'x = -1: a cost of -2 gives an entry of 0.5.
    in.rayX.back() = -1 / cost;
    in.known = Known::kUnbounded;
    // Feasible points with cost going to minus infinity rule out any dual feasible point, so the
    // planted one is dropped.
    in.hasDual = false;
    in.ZStar.clear();
    in.wStar.clear();
    in.yStar.clear();
    tags.push_back(kind == 0 ? "unbounded-free-variable" : "unbounded-ray");
  }

  void orderZeroCone(int at, bool sparse) {
    Lmi l;
    l.sparse = sparse;
    // The cone has to be inserted at the same index in every list that runs parallel to in.lmi, or
    // later cones would be paired with the wrong multipliers. at may equal the size, which
    // appends.
    in.lmi.insert(in.lmi.begin() + at, l);
    if (in.hasDual) in.ZStar.insert(in.ZStar.begin() + at, Vec());
    if (!in.rayZ.empty()) in.rayZ.insert(in.rayZ.begin() + at, Vec());
    tags.push_back(sparse ? "order-0-cone-sparse" : "order-0-cone-dense");
  }

  // Powers of ten on rows, cones, variables, equalities and the cost; every
  // known point follows, so that the answer stays known.
  void scale(uint8_t which) {
    // Multiplying a row and its h by f and dividing its multiplier by f keeps G'w and h'w, so
    // cost, optimum and ray objective do not move. With f = 1e3, w = 2 becomes 2e-3.
    if ((which & 1) && in.p > 0) {
      for (int r = 0; r < in.p; ++r) {
        const double f = rd.factor();
        for (int j = 0; j < in.V; ++j) G(r, j) *= f;
        in.h[r] *= f;
        if (in.hasDual) in.wStar[r] /= f;
        if (!in.rayW.empty()) in.rayW[r] /= f;
      }
      tags.push_back("scaled-rows");
    }
    if ((which & 2) && !in.lmi.empty()) {
      for (std::size_t g = 0; g < in.lmi.size(); ++g) {
        // One factor for the whole cone: M0 and F grow by d while Z shrinks by d, so the inner
        // products stay the same.
        const double d = rd.factor();
        for (double& v : in.lmi[g].M0) v *= d;
        for (double& v : in.lmi[g].F) v *= d;
        if (in.hasDual)
          for (double& v : in.ZStar[g]) v /= d;
        if (!in.rayZ.empty())
          for (double& v : in.rayZ[g]) v /= d;
      }
      tags.push_back("scaled-cones");
    }
    // Substitutes x_j = D x_j': the columns and c_j take the factor D and the points are divided
    // by it, so L(x), G x, A x and c'x keep their values. With D = 100, x* = 3 becomes 0.03.
    if (which & 4) {
      for (int j = 0; j < in.V; ++j) {
        const double D = rd.factor();
        for (std::size_t g = 0; g < in.lmi.size(); ++g) {
          const std::size_t nn = n2(static_cast<int>(g));
          for (std::size_t t = 0; t < nn; ++t) in.lmi[g].F[t + nn * j] *= D;
        }
        for (int r = 0; r < in.p; ++r) G(r, j) *= D;
        for (int r = 0; r < in.q; ++r) A(r, j) *= D;
        in.c[j] *= D;
        if (!in.xStar.empty()) in.xStar[j] /= D;
        if (!in.rayX.empty()) in.rayX[j] /= D;
      }
      tags.push_back("scaled-variables");
    }
    if ((which & 8) && in.q > 0) {
      for (int r = 0; r < in.q; ++r) {
        const double e = rd.factor();
        for (int j = 0; j < in.V; ++j) A(r, j) *= e;
        in.b[r] *= e;
        // As for the rows, dividing y by e keeps A'y and b'y.
        if (in.hasDual) in.yStar[r] /= e;
        if (!in.rayY.empty()) in.rayY[r] /= e;
      }
      tags.push_back("scaled-equalities");
    }
    // Scaling the cost scales the optimum and the dual point with it, while x* stays. The primal
    // ray is divided by sigma to keep c'x = -1. The infeasibility ray does not involve c and is
    // left alone.
    if (which & 16) {
      const double sigma = rd.factor();
      for (double& v : in.c) v *= sigma;
      in.optimum *= sigma;
      if (in.hasDual) {
        for (Vec& Z : in.ZStar)
          for (double& v : Z) v *= sigma;
        for (double& v : in.wStar) v *= sigma;
        for (double& v : in.yStar) v *= sigma;
      }
      for (double& v : in.rayX) v /= sigma;
      tags.push_back("scaled-cost");
    }
  }

  void start(int mode) {
    // Modes 0 to 3 leave x0 empty, which Views passes to the solver as a null pointer.
    if (mode <= 3) return;
    Vec u(static_cast<std::size_t>(in.V));
    bool any = false;
    for (double& a : u) {
      a = rd.value();
      any = any || a != 0;
    }
    // An input that has run out gives only zeros here, which would reduce a far start to its base.
    // The direction of ones prevents that.
    if (!any) std::fill(u.begin(), u.end(), 1.0);
    const Vec base = in.xStar.empty() ? Vec(static_cast<std::size_t>(in.V), 0.0) : in.xStar;
    in.x0 = base;
    // Indexed by mode; only modes 5, 6, 7 and 9 use their entry.
    static const double far[10] = {0, 0, 0, 0, 0, 1e20, 1e50, 1e100, 0, -1e20};
    if (mode == 8) {
      std::fill(in.x0.begin(), in.x0.end(), 0.0);
      tags.push_back("start-zero");
    } else if (mode == 4) {
      tags.push_back("start-at-planted-point");
    } else {
      // Modes 5 and 9 move away from x*, modes 6 and 7 from the origin. Where u_j is 0, the former
      // keep the entry of x* itself.
      for (int j = 0; j < in.V; ++j) in.x0[j] = (mode == 5 || mode == 9 ? base[j] : 0) + far[mode] * u[j];
      char t[40];
      std::snprintf(t, sizeof t, "start-far-%g", far[mode]);
      tags.push_back(t);
    }
  }

  Instance run() {
    // The declarators of one declaration are evaluated from left to right, so these six header
    // bytes are read in the order written.
    const uint8_t shape = rd.byte(), counts = rd.byte(), answer = rd.byte(), degenerate = rd.byte(),
                  scales = rd.byte(), startByte = rd.byte();
    // The header bytes are mixed-radix numbers. For shape = 90, 90 / 6 = 15 and 15 % 8 = 7 select
    // the trace problem, and 90 / 48 = 1 gives n = 2, hence V = 3.
    const bool trace = (shape / 6) % 8 == 7;
    const int n = 1 + (shape / 48) % 4;
    in.V = trace ? n * (n + 1) / 2 : 1 + shape % 6;
    // counts = 45 gives 45 % 4 = 1 cone, (45 / 4) % 7 = 4 rows and 45 / 28 = 1 equality.
    const int cones = counts % 4;
    in.p = (counts / 4) % 7;
    in.q = (counts / 28) % 4;
    // 4 makes the problem infeasible, 5 unbounded and 6 costless; the other five values keep the
    // planted optimum.
    const int kind = answer % 8;
    in.verbose = (degenerate & 8) != 0;
    static const double tols[4] = {1e-8, 1e-8, 1e-6, 1e-10};
    in.tol = tols[(startByte / 10) % 4];
    // The tolerance for an inaccurate solve is never tighter than the one for a full solve.
    in.tolInaccurate = std::fmax(in.tol, 1e-6);
    // Between 20 and 80 iterations. startByte = 125 means start mode 5, tolerance entry 12 % 4 = 0
    // and 20 * (1 + 3) = 80 iterations.
    in.maxiter = 20 * (1 + (startByte / 40) % 4);
    if (trace) {
      traceCone(n);
      tags.push_back("min-trace-X-above-I");
    }
    for (int g = 0; g < cones; ++g) {
      const uint8_t b = rd.byte();
      // One byte describes the cone. For b = 180: order kOrders[4] = 2, sparse storage, pattern 5
      // % 4 = 1 and one repeated eigenvalue.
      addCone(kOrders[b % 16], (b & 16) != 0, (b / 32) % 4, (b & 128) != 0);
    }
    if (!trace) {
      in.xStar.resize(static_cast<std::size_t>(in.V));
      for (double& a : in.xStar) a = rd.value();
    }
    in.G.assign(static_cast<std::size_t>(in.p) * in.V, 0.0);
    sStar.assign(static_cast<std::size_t>(in.p), 0.0);
    in.wStar.assign(static_cast<std::size_t>(in.p), 0.0);
    for (int r = 0; r < in.p; ++r) {
      for (int j = 0; j < in.V; ++j) G(r, j) = rd.value();
      // Mode 0 makes the row slack, mode 1 active with a positive multiplier, and mode 2 active
      // with multiplier 0. The product s* w* is thus 0 for each row.
      const int mode = rd.below(3);
      const double v = rd.positive();
      if (mode == 0) sStar[r] = v;
      if (mode == 1) in.wStar[r] = v;
    }
    in.A.assign(static_cast<std::size_t>(in.q) * in.V, 0.0);
    in.yStar.assign(static_cast<std::size_t>(in.q), 0.0);
    for (int r = 0; r < in.q; ++r) {
      for (int j = 0; j < in.V; ++j) A(r, j) = rd.value();
      in.yStar[r] = rd.value();
    }
    // Zero multipliers make plant() compute c = 0 and the optimum 0, so this has to come first.
    // The slacks keep their planted values.
    if (kind == 6) {
      for (Vec& Z : in.ZStar) std::fill(Z.begin(), Z.end(), 0.0);
      std::fill(in.wStar.begin(), in.wStar.end(), 0.0);
      std::fill(in.yStar.begin(), in.yStar.end(), 0.0);
      tags.push_back("feasibility-c-0");
    }
    plant();
    if (in.lmi.empty() && in.p == 0) tags.push_back(in.q > 0 ? "equalities-only" : "no-constraints");
    // These edits extend x* and rely on the planted dual point, so they run before conflict()
    // clears the one or unboundedVariable() the other.
    if (degenerate & 1) combinedColumn();
    if (degenerate & 32) combinedColumn();
    if (degenerate & 2) dependentEquality();
    if (kind == 4) {
      static const double eps[8] = {1, 0.5, 1e-3, 2, 4, 1e-2, 1, 1};
      // The rest of the answer byte picks the conflict and its size: answer = 68 gives kind (68 /
      // 8) % 4 = 0 and eps[2] = 1e-3.
      conflict((answer / 8) % 4, eps[(answer / 32) % 8]);
    } else if (kind == 5) {
      unboundedVariable();
    }
    if (degenerate & 4) orderZeroCone(rd.below(static_cast<int>(in.lmi.size()) + 1), (degenerate & 16) != 0);
    // Scaling follows all structural edits, so that it covers added rows, cones and rays too.
    // start() comes after it because it begins from the scaled x*.
    scale(scales);
    start(startByte % 10);
    if (in.known == Known::kOptimal) tags.insert(tags.begin(), "optimal");
    std::string r;
    // Tags are joined by single spaces, and the fuzzer splits the recipe at spaces again, so a tag
    // must not contain one.
    for (const std::string& t : tags) r += (r.empty() ? "" : " ") + t;
    in.recipe = r;
    return in;
  }
};

}  // namespace

// --- Instance -----------------------------------------------------------------

Vec Instance::lmiAt(int g, const double* x, bool withM0) const {
  const Lmi& l = lmi[g];
  const std::size_t nn = static_cast<std::size_t>(l.m) * l.m;
  Vec M = withM0 ? l.M0 : Vec(nn, 0.0);
  // A cone whose M0 has not been filled yet counts as having M0 = 0.
  M.resize(nn, 0.0);
  for (int i = 0; i < V; ++i)
    if (x[i] != 0)
      for (std::size_t t = 0; t < nn; ++t) M[t] += x[i] * l.F[t + nn * i];
  return M;
}
Vec Instance::rowsAt(const double* x) const {
  // Walks G column by column, in storage order; with p = 0 the result is empty.
  Vec r(static_cast<std::size_t>(p), 0.0);
  for (int j = 0; j < V; ++j)
    for (int i = 0; i < p; ++i) r[i] += G[i + static_cast<std::size_t>(p) * j] * x[j];
  return r;
}
Vec Instance::equalitiesAt(const double* x) const {
  Vec r(static_cast<std::size_t>(q), 0.0);
  for (int j = 0; j < V; ++j)
    for (int i = 0; i < q; ++i) r[i] += A[i + static_cast<std::size_t>(q) * j] * x[j];
  return r;
}
Vec Instance::dualLeft(const std::vector<Vec>& Z, const double* w, const double* y) const {
  // The adjoint of the constraint map: x'r = sum <L(x), Z> - w'G x - y'A x for every x. At a dual
  // feasible point r equals c. Z needs one full m x m matrix per cone, both triangles included.
  Vec r(static_cast<std::size_t>(V), 0.0);
  for (int j = 0; j < V; ++j) {
    for (std::size_t g = 0; g < lmi.size(); ++g) {
      const std::size_t nn = static_cast<std::size_t>(lmi[g].m) * lmi[g].m;
      for (std::size_t t = 0; t < nn; ++t) r[j] += lmi[g].F[t + nn * j] * Z[g][t];
    }
    for (int i = 0; i < p; ++i) r[j] -= G[i + static_cast<std::size_t>(p) * j] * w[i];
    for (int i = 0; i < q; ++i) r[j] -= A[i + static_cast<std::size_t>(q) * j] * y[i];
  }
  return r;
}
double Instance::dualConstant(const std::vector<Vec>& Z, const double* w, const double* y) const {
  // The terms of the dual objective that do not depend on x. The dual value is the negative of
  // this sum, and an infeasibility ray is scaled to make the sum -1.
  double s = 0;
  for (std::size_t g = 0; g < lmi.size(); ++g) s += dot(lmi[g].M0, Z[g]);
  for (int i = 0; i < p; ++i) s += h[i] * w[i];
  for (int i = 0; i < q; ++i) s += b[i] * y[i];
  return s;
}

// Even an empty input decodes: all bytes read as 0, which gives one variable, no constraints and
// cost 0.
Instance decode(const uint8_t* data, std::size_t size) { return Generator(data, size).run(); }

// --- Views ------------------------------------------------------------------------

Views::Csc Views::cscOf(const Vec& dense, int64_t rows, int64_t cols) {
  // Builds start with cols + 1 offsets, and the row indices ascend within a column. The 2 x 2
  // matrix with columns (5, 0) and (0, 7) gives start 0 1 2, index 0 1 and values 5 7.
  Csc s;
  s.start.push_back(0);
  for (int64_t j = 0; j < cols; ++j) {
    for (int64_t i = 0; i < rows; ++i) {
      const double v = dense[static_cast<std::size_t>(i + j * rows)];
      if (v != 0) {
        s.index.push_back(i);
        s.values.push_back(v);
      }
    }
    s.start.push_back(static_cast<int64_t>(s.index.size()));
  }
  return s;
}

// The result only points into s, so s has to stay alive and unchanged while it is in use.
lmisolve::SparseMatrix Views::view(const Csc& s, int64_t rows, int64_t cols) {
  lmisolve::SparseMatrix m;
  m.rows = rows;
  m.cols = cols;
  m.colStart = s.start.data();
  m.rowIndex = s.index.data();
  m.values = s.values.data();
  return m;
}

Views::Views(const Instance& in) {
  const int V = in.V;
  // data() of an empty vector may be null; the solver gets empty_ in that case.
  auto ptr = [this](const Vec& v) { return v.empty() ? empty_ : v.data(); };
  // Fs_ is filled completely before the next loop takes pointers into it.
  Fs_.reserve(in.lmi.size());
  for (const Lmi& l : in.lmi) Fs_.push_back(cscOf(l.F, static_cast<int64_t>(l.m) * l.m, V));
  for (std::size_t g = 0; g < in.lmi.size(); ++g) {
    const Lmi& l = in.lmi[g];
    lmisolve::Cone c;
    c.m = l.m;
    c.M0 = ptr(l.M0);
    // Exactly one of sparseF and denseF is set, which decides the representation the solver sees
    // for this cone.
    if (l.sparse) {
      c.sparseF = view(Fs_[g], static_cast<int64_t>(l.m) * l.m, V);
    } else {
      c.denseF = ptr(l.F);
    }
    cones_.push_back(c);
  }
  Gs_ = cscOf(in.G, in.p, V);
  As_ = cscOf(in.A, in.q, V);
  P.V = V;
  P.p = in.p;
  P.q = in.q;
  P.cones = static_cast<int32_t>(cones_.size());
  // Taken after the last push_back, because growth of cones_ would move the array. h, b, c, M0 and
  // dense F point into in itself, so in has to outlive the Views.
  P.cone = cones_.data();
  P.G = view(Gs_, in.p, V);
  P.A = view(As_, in.q, V);
  P.h = ptr(in.h);
  P.b = ptr(in.b);
  P.c = ptr(in.c);
  P.x0 = in.x0.empty() ? nullptr : in.x0.data();
  P.tol = in.tol;
  P.tolInaccurate = in.tolInaccurate;
  P.maxiter = in.maxiter;
  P.verbose = in.verbose;
}

// --- Host ---------------------------------------------------------------------------

Host::Host(const Instance& in) : in_(in) {}

// Frees what the solver left behind, so that such blocks show up through outstanding() and not as
// leaks of the harness.
Host::~Host() {
  for (void* b : blocks_) std::free(b);
}

void Host::fault(const std::string& what) {
  // All faults are counted but only the first text is kept, as later ones are often consequences.
  if (faults_++ == 0) faultText_ = what;
}

void* Host::allocate(std::size_t bytes) {
  // A request for 0 bytes still gets a distinct block of one byte, so that release() can track it
  // like the others. calloc clears the memory, which keeps runs repeatable.
  void* p = std::calloc(bytes > 0 ? bytes : 1, 1);
  if (p == nullptr) {
    fault("allocation of " + std::to_string(bytes) + " bytes failed");
    std::abort();
  }
  blocks_.insert(p);
  return p;
}

void Host::release(void* p) {
  // erase() reports whether the pointer was outstanding. An unknown, repeated or null pointer is
  // recorded and not passed to free().
  if (blocks_.erase(p) == 1) {
    std::free(p);
  } else {
    fault("release of a block the host did not give out, or twice");
  }
}

void Host::print(const char* line) {
  // Read every character, so that an unterminated line shows.
  std::size_t n = std::strlen(line);
  (void)n;
}

// A simulated clock that advances one millisecond per call, so timing cannot make two runs of one
// input differ.
double Host::seconds() { return clock_ += 1e-3; }

std::size_t Host::outstanding() const { return blocks_.size(); }

Run solveInstance(const Instance& in) {
  Run run;
  // views holds the arrays that views.P points into and has to live until solve() returns.
  Views views(in);
  run.x.assign(static_cast<std::size_t>(in.V), 0.0);
  run.y.assign(static_cast<std::size_t>(in.q), 0.0);
  run.w.assign(static_cast<std::size_t>(in.p), 0.0);
  // Room for maxiter + 1 columns of kHistoryRows entries.
  run.history.assign(static_cast<std::size_t>(lmisolve::kHistoryRows) * (in.maxiter + 1), 0.0);
  std::vector<double*> Sp, Zp;
  for (const Lmi& l : in.lmi) {
    run.S.emplace_back(static_cast<std::size_t>(l.m) * l.m, 0.0);
    run.Z.emplace_back(static_cast<std::size_t>(l.m) * l.m, 0.0);
  }
  // The pointers are collected in a second loop, when run.S and run.Z have stopped growing.
  for (std::size_t g = 0; g < in.lmi.size(); ++g) {
    Sp.push_back(run.S[g].data());
    Zp.push_back(run.Z[g].data());
  }
  lmisolve::Result& R = run.R;
  R.x = run.x.data();
  R.y = run.y.data();
  R.w = run.w.data();
  R.S = Sp.data();
  R.Z = Zp.data();
  R.history = run.history.data();
  Host host(in);
  lmisolve::solve(views.P, host, R);
  // Sp and Zp end with this function, and the vectors in run belong to whichever copy the caller
  // holds. Clearing the pointers forces readers to use run.x, run.S and the others.
  R.S = nullptr;
  R.Z = nullptr;
  R.x = R.y = R.w = R.history = nullptr;
  // Read before host is destroyed, since its destructor frees the outstanding blocks.
  run.outstanding = host.outstanding();
  run.hostFaults = host.faults();
  run.hostFaultText = host.faultText();
  return run;
}

// --- figures --------------------------------------------------------------------------

namespace {

double normOfM0(const Instance& in) {
  // The norm of all right sides of the inequalities, rows and cones together. 1 plus this value is
  // the scale of their part of pinf.
  double s = dot(in.h, in.h);
  for (const Lmi& l : in.lmi) s += dot(l.M0, l.M0);
  return std::sqrt(s);
}
// ||(G, A, F_g)||_F: the coefficients of every constraint.
double normOfCoefficients(const Instance& in) {
  double s = dot(in.G, in.G) + dot(in.A, in.A);
  for (const Lmi& l : in.lmi) s += dot(l.F, l.F);
  return std::sqrt(s);
}
double columnNorm(const Lmi& l, int i) {
  const std::size_t nn = static_cast<std::size_t>(l.m) * l.m;
  // The Frobenius norm of the coefficient matrix F_i, so |x_i| times it bounds the contribution of
  // variable i to the cone.
  double s = 0;
  for (std::size_t t = 0; t < nn; ++t) s += l.F[t + nn * i] * l.F[t + nn * i];
  return std::sqrt(s);
}

// Sizes of the terms behind each figure, for the rounding its recomputation
// may differ by.
struct Magnitudes {
  // These are upper estimates of the terms before cancellation. If c'x is 1e12 - 1e12 = 0, primal
  // is 2e12, and a relative allowance of 1e-9 comes to about 2000 and not 1e-9.
  double primal = 0, dual = 0, pinf = 0, dinf = 0, gap = 0;
};

Magnitudes magnitudesOf(const Instance& in, const Run& run) {
  Magnitudes g;
  g.primal = absDot(in.c, run.x.data());
  // Products are bounded by norms, ||G|| ||x|| for G x, which may overestimate but does not fall
  // below the true size.
  double eqs = norm(in.b), ineq = norm(in.h) + std::sqrt(dot(in.G, in.G)) * norm(run.x);
  for (int j = 0; j < in.V; ++j) {
    double a = 0;
    for (int i = 0; i < in.q; ++i) a += std::fabs(in.A[i + static_cast<std::size_t>(in.q) * j]);
    eqs += a * std::fabs(run.x[j]);
  }
  double dual = norm(in.c) + std::sqrt(dot(in.G, in.G)) * norm(run.w) + std::sqrt(dot(in.A, in.A)) * norm(run.y);
  g.dual = absDot(in.h, run.w.data()) + absDot(in.b, run.y.data());
  double comp = norm(run.w) * (norm(in.h) + std::sqrt(dot(in.G, in.G)) * norm(run.x));
  for (std::size_t k = 0; k < in.lmi.size(); ++k) {
    const Lmi& l = in.lmi[k];
    ineq += norm(l.M0) + norm(run.S[k]);
    for (int i = 0; i < in.V; ++i) ineq += std::fabs(run.x[i]) * columnNorm(l, i);
    dual += std::sqrt(dot(l.F, l.F)) * norm(run.Z[k]);
    g.dual += absDot(l.M0, run.Z[k].data());
    comp += norm(run.S[k]) * norm(run.Z[k]);
  }
  // The same denominators as in figuresOf(), so that each magnitude can be compared with its
  // figure directly.
  g.pinf = std::fmax(eqs / (1 + norm(in.b)), ineq / (1 + normOfM0(in)));
  g.dinf = dual / (1 + norm(in.c));
  // Not divided by the scale of the gap here; describesPoint() does that with the recomputed
  // objectives.
  g.gap = (comp + g.primal + g.dual) / 1;
  return g;
}

}  // namespace

Figures figuresOf(const Instance& in, const Run& run) {
  Figures f;
  const double* x = run.x.data();
  // Later figures may be NaN when this is false, so callers test finite before they rely on the
  // others.
  f.finite = allFinite(run.x) && allFinite(run.y) && allFinite(run.w);
  for (std::size_t g = 0; g < in.lmi.size(); ++g) f.finite = f.finite && allFinite(run.S[g]) && allFinite(run.Z[g]);
  f.primal = dot(in.c, run.x);
  f.dual = -in.dualConstant(run.Z, run.w.data(), run.y.data());
  Vec e = in.equalitiesAt(x);
  for (int i = 0; i < in.q; ++i) e[i] -= in.b[i];
  const Vec Gx = in.rowsAt(x);
  double ineq = 0, comp = 0;
  for (int r = 0; r < in.p; ++r) {
    // The rows' slacks are not taken from the solver but set to the best possible ones: a negative
    // h - G x is a residual, a positive one enters the complementarity.
    const double slack = in.h[r] - Gx[r];
    if (slack < 0) ineq += slack * slack;
    comp += std::fmax(slack, 0.0) * run.w[r];
  }
  f.minEigS = f.minEigZ = 0;
  for (std::size_t g = 0; g < in.lmi.size(); ++g) {
    const int m = in.lmi[g].m;
    Vec E = in.lmiAt(static_cast<int>(g), x, true);
    for (std::size_t t = 0; t < E.size(); ++t) E[t] -= run.S[g][t];
    ineq += dot(E, E);
    comp += dot(run.S[g], run.Z[g]);
    // S short of the cone is a primal residual, measured as pinf measures
    // one; Z against its own size.
    // Less the rounding of S = M0 + L(x) and of its eigenvalues.
    double round = norm(run.S[g]) + norm(in.lmi[g].M0);
    for (int i = 0; i < in.V; ++i) round += std::fabs(x[i]) * columnNorm(in.lmi[g], i);
    // The allowance is added before the cut at 0, so an eigenvalue that is negative only by
    // rounding counts as 0. minEigS therefore is never positive.
    if (m > 0) f.minEigS = std::fmin(f.minEigS, std::fmin(0.0, minEig(run.S[g], m) + 1e-14 * m * round) / (1 + normOfM0(in)));
    if (m > 0) f.minEigZ = std::fmin(f.minEigZ, minEig(run.Z[g], m) / (1 + norm(run.Z[g])));
  }
  // Equalities and inequalities are each measured against their own right side, and the larger
  // ratio counts.
  f.pinf = std::fmax(norm(e) / (1 + norm(in.b)), std::sqrt(ineq) / (1 + normOfM0(in)));
  Vec r = in.dualLeft(run.Z, run.w.data(), run.y.data());
  // What is left of c after the dual combination: zero at a dual feasible point.
  for (int j = 0; j < in.V; ++j) r[j] = in.c[j] - r[j];
  f.dinf = norm(r) / (1 + norm(in.c));
  // Both measures of optimality have to be small. With primal 3, dual 2 and complementarity 0.5,
  // the gap is max(0.5, 1) / (1 + 3 + 2) = 0.17.
  f.gap = std::fmax(comp, std::fabs(f.primal - f.dual)) / (1 + std::fabs(f.primal) + std::fabs(f.dual));
  const double nw = norm(run.w);
  f.minW = 0;
  for (double w : run.w) f.minW = std::fmin(f.minW, w / (1 + nw));
  // Finite entries can still overflow in the products and leave NaN, which is the one value that
  // differs from itself.
  if (!(f.pinf == f.pinf && f.dinf == f.dinf && f.gap == f.gap)) f.finite = false;
  return f;
}

// --- checks -------------------------------------------------------------------------------

const char* findingName(Finding f) {
  switch (f) {
    case Finding::kFault: return "fault";
    case Finding::kClaim: return "claim";
    case Finding::kFigures: return "figures";
    case Finding::kAnswer: return "answer";
    case Finding::kLoose: return "loose";
    case Finding::kWeak: return "weak";
  }
  return "?";
}

bool findingFromName(const std::string& name, Finding* f) {
  // Searches through findingName(), so both directions share one set of names. On an unknown name
  // *f is left unchanged.
  for (Finding k : {Finding::kFault, Finding::kClaim, Finding::kFigures, Finding::kAnswer, Finding::kLoose, Finding::kWeak})
    if (name == findingName(k)) {
      *f = k;
      return true;
    }
  return false;
}

// Takes an int so that a value outside the enumeration can be printed too, as "?".
const char* statusName(int status) {
  switch (status) {
    case lmisolve::kSolved: return "solved";
    case lmisolve::kInfeasible: return "infeasible";
    case lmisolve::kUnbounded: return "unbounded";
    case lmisolve::kStalled: return "stalled";
    case lmisolve::kSolvedInaccurate: return "solved_inaccurate";
  }
  return "?";
}

namespace {

// The attribute lets the compiler check the arguments against the format string, as for printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char line[600];
  va_list args;
  va_start(args, fmt);
  // Text beyond 599 characters is cut off; the result is terminated in any case.
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  return line;
}

// Tests one run against its own claims and against what the generator knows. run() first checks
// the host and the form of the result, then computes f_ and mag_, and leaves the rest to the
// method for the status. Findings accumulate in out_, so one run can give several. Instance and
// Run are held by reference and must outlive the checker.
class Checker {
 public:
  Checker(const Instance& in, const Run& run, double safety) : in_(in), run_(run), R(run.R), safety_(safety) {}

  std::vector<Verdict> run() {
    if (run_.outstanding != 0)
      add(Finding::kFault, format("%zu host blocks or Newton matrices not released", run_.outstanding));
    if (run_.hostFaults != 0) add(Finding::kFault, "the host was misused: " + run_.hostFaultText);
    const int status = static_cast<int>(R.status);
    // Without a valid status there is no claim to test, so the check ends here.
    if (status < 0 || status > 4) {
      add(Finding::kFault, format("status %d is none of the five", status));
      return out_;
    }
    if (R.iterations < 0 || R.iterations > in_.maxiter)
      add(Finding::kFault, format("%d iterations with maxiter %d", R.iterations, in_.maxiter));
    if (std::memchr(R.message, '\0', sizeof R.message) == nullptr) add(Finding::kFault, "the message is not terminated");
    // The claim methods below all read f_ and mag_, so both are computed before the switch.
    f_ = figuresOf(in_, run_);
    mag_ = magnitudesOf(in_, run_);
    switch (R.status) {
      case lmisolve::kSolved:
        solvedClaim(in_.tol);
        break;
      // Held to the looser tolerance, and also reported as weak each time, even if that claim
      // holds.
      case lmisolve::kSolvedInaccurate:
        solvedClaim(in_.tolInaccurate);
        add(Finding::kWeak, format("solved_inaccurate (pinf %.1e, dinf %.1e, gap %.1e): %s", R.pinf, R.dinf, R.gap,
                                   R.message));
        break;
      case lmisolve::kInfeasible:
        infeasibleClaim();
        break;
      case lmisolve::kUnbounded:
        unboundedClaim();
        break;
      case lmisolve::kStalled:
        // A stalled solve promises no accuracy, but its figures still have to belong to the point
        // it returns.
        if (f_.finite) describesPoint();
        add(Finding::kWeak, format("stalled after %d iterations (pinf %.1e, dinf %.1e, gap %.1e): %s", R.iterations,
                                   R.pinf, R.dinf, R.gap, R.message));
        break;
    }
    return out_;
  }

 private:
  void add(Finding k, const std::string& text) { out_.push_back({k, text}); }

  // R.primal, R.dual, R.pinf, R.dinf and R.gap are those of the returned
  // point. pinf and gap as recomputed use the best slacks of the rows, so
  // they may come out below the solver's, never above.
  void describesPoint() {
    const double eps = 1e-9;
    // The comparisons are written as !(a <= b) so that NaN on either side counts as a finding; a >
    // b would let it pass.
    if (!(std::fabs(R.primal - f_.primal) <= eps * (1 + std::fabs(f_.primal) + mag_.primal)))
      add(Finding::kFigures, format("primal %.17g, but c'x = %.17g", R.primal, f_.primal));
    if (!(std::fabs(R.dual - f_.dual) <= eps * (1 + std::fabs(f_.dual) + mag_.dual)))
      add(Finding::kFigures, format("dual %.17g, but -(<M0,Z> + h'w + b'y) = %.17g", R.dual, f_.dual));
    const double round = 1e-11;
    // One-sided, for the reason above. The factor 2 allows for different ways to compute the
    // figure, the second term for rounding.
    if (!(f_.pinf <= 2 * R.pinf + round * (1 + mag_.pinf)))
      add(Finding::kFigures, format("pinf %.3e, but the returned point's is %.3e", R.pinf, f_.pinf));
    // dinf involves no choice of slacks, so it is compared in both directions.
    if (!(f_.dinf <= 2 * R.dinf + round * (1 + mag_.dinf) && R.dinf <= 2 * f_.dinf + round * (1 + mag_.dinf)))
      add(Finding::kFigures, format("dinf %.3e, but the returned point's is %.3e", R.dinf, f_.dinf));
    // The rows' complementarity here is (h - G x)'w; the solver's uses its
    // slacks s, which differ from h - G x by the rows' residual, at most
    // pinf (1 + ||h, M0||): with h of 1e11 that is a difference of
    // pinf 1e11 ||w||, not a fault.
    const double gapRound = round * (1 + mag_.gap) / (1 + std::fabs(f_.primal) + std::fabs(f_.dual)) + slackGap();
    if (!(f_.gap <= 2 * R.gap + gapRound))
      add(Finding::kFigures, format("gap %.3e, but the returned point's is %.3e", R.gap, f_.gap));
  }
  double slackGap() const {
    // The slack difference times ||w|| bounds the difference in complementarity, divided by the
    // scale of the gap. With R.pinf = 1e-9, a scale of 1e3, ||w|| = 2 and objectives near 0, it
    // allows about 2e-6.
    return R.pinf * (1 + normOfM0(in_)) * norm(run_.w) / (1 + std::fabs(f_.primal) + std::fabs(f_.dual));
  }

  void solvedClaim(double tol) {
    const char* what = statusName(R.status);
    if (!f_.finite) {
      add(Finding::kClaim, format("%s with entries that are not finite", what));
      return;
    }
    describesPoint();
    // The solver's own figures must meet the tolerance as such, without the safety factor, since
    // that is its own stopping test.
    if (!(R.pinf <= tol && R.dinf <= tol && R.gap <= tol))
      add(Finding::kClaim, format("%s with figures pinf %.2e, dinf %.2e, gap %.2e above %.0e", what, R.pinf, R.dinf,
                                  R.gap, tol));
    // The recomputed figures get the safety factor: tol = 1e-8 with a factor of 10 gives a limit
    // of 1e-7.
    const double limit = safety_ * tol;
    // Less the rounding of evaluating the residuals themselves: A x with
    // entries of 1e23 and x of 1e-3 carries an error of eps |A| |x|.
    const double evaluation = 1e-15;
    if (!(f_.pinf <= limit + evaluation * (1 + mag_.pinf) && f_.dinf <= limit + evaluation * (1 + mag_.dinf) &&
          f_.gap <= limit + slackGap()))
      add(Finding::kClaim, format("%s, but the point has pinf %.2e, dinf %.2e, gap %.2e (limit %.0e)", what, f_.pinf,
                                  f_.dinf, f_.gap, limit));
    // The cones and multipliers need not be exactly nonnegative, but their negative parts are
    // limited relative to their size.
    if (!(f_.minEigS >= -limit && f_.minEigZ >= -limit && f_.minW >= -limit))
      add(Finding::kClaim, format("%s, but min eig S / (1 + ||h, M0||) = %.2e, min eig Z / (1 + ||Z||) = %.2e, "
                                  "min w / (1 + ||w||) = %.2e",
                                  what, f_.minEigS, f_.minEigZ, f_.minW));
    switch (in_.known) {
      case Known::kOptimal:
        // Needs both planted points, as each one bounds the error from one side.
        if (in_.hasDual && !in_.xStar.empty()) optimumCheck(tol);
        break;
      case Known::kInfeasible: {
        if (in_.rayW.empty() && in_.rayY.empty() && in_.rayZ.empty()) break;
        // Every x misses the constraints by at least 1 / ||ray|| (the ray
        // has zero residual and objective -1), in the measure of pinf.
        double ray = norm(in_.rayW) + norm(in_.rayY);
        for (const Vec& Z : in_.rayZ) ray += norm(Z);
        // For any x, the residuals weighted with the ray sum to -1, so they cannot all be small.
        // For u'x = 0 against u'x = 1, the ray is (1, -1) with norm 1.41 and the margin is 1 /
        // (1.41 * 2) = 0.35, just what the midpoint attains.
        const double margin = 1 / (ray * (1 + std::fmax(norm(in_.b), normOfM0(in_))));
        // A smaller margin proves nothing, because a point within tolerance may exist although the
        // exact problem has none.
        if (margin > limit)
          add(Finding::kAnswer, format("%s, but the problem is infeasible: every point has pinf >= %.2e", what, margin));
        break;
      }
      case Known::kUnbounded: {
        if (in_.rayX.empty()) break;
        // The dual residual of any dual point has an inner product of at most -1 with this ray.
        // Its norm is therefore at least 1 / ||ray||, divided here by the scale of dinf.
        const double margin = 1 / (norm(in_.rayX) * (1 + norm(in_.c)));
        if (margin > limit)
          add(Finding::kAnswer, format("%s, but the problem is unbounded: every dual point has dinf >= %.2e", what, margin));
        break;
      }
    }
  }

  // |c'x - optimum| within what the residuals of both points allow: with the
  // planted pair (x*, Z*, w*, y*),
  //   c'x >= optimum - sum (||M0 + L(x) - S|| ||Z*|| + neg(S) tr Z*) - ||viol|| ||w*|| - ||Ax - b|| ||y*||,
  //   dual <= optimum + ||r|| ||x*|| + sum neg(Z) tr S* + ||w^-|| ||s*||,
  // and c'x <= dual + (c'x - dual).
  void optimumCheck(double tol) {
    const double* x = run_.x.data();
    // below and above collect how far c'x may lie under and over the optimum because of the
    // residuals; size collects the terms that set the rounding allowance.
    double below = 0, above = 0, size = 1 + std::fabs(in_.optimum) + mag_.primal + mag_.dual;
    const Vec Gx = in_.rowsAt(x), Gs = in_.rowsAt(in_.xStar.data());
    for (std::size_t g = 0; g < in_.lmi.size(); ++g) {
      const int m = in_.lmi[g].m;
      if (m == 0) continue;
      Vec E = in_.lmiAt(static_cast<int>(g), x, true);
      for (std::size_t t = 0; t < E.size(); ++t) E[t] -= run_.S[g][t];
      const Vec Sstar = in_.lmiAt(static_cast<int>(g), in_.xStar.data(), true);
      below += norm(E) * norm(in_.ZStar[g]) + negativePart(run_.S[g], m) * trace(in_.ZStar[g], m);
      // Rounding can push the trace of a zero slack slightly below 0, which must not reduce the
      // bound.
      above += negativePart(run_.Z[g], m) * std::fmax(trace(Sstar, m), 0.0);
      size += norm(in_.lmi[g].M0) * (norm(in_.ZStar[g]) + norm(run_.Z[g]));
    }
    double viol = 0, wneg = 0, sstar = 0;
    for (int r = 0; r < in_.p; ++r) {
      // Only violated rows count; slack in a row cannot push c'x below the optimum.
      viol += std::pow(std::fmax(Gx[r] - in_.h[r], 0.0), 2);
      wneg += std::pow(std::fmin(run_.w[r], 0.0), 2);
      sstar += std::pow(in_.h[r] - Gs[r], 2);
    }
    below += std::sqrt(viol) * norm(in_.wStar);
    above += std::sqrt(wneg) * std::sqrt(sstar);
    Vec e = in_.equalitiesAt(x);
    for (int i = 0; i < in_.q; ++i) e[i] -= in_.b[i];
    below += norm(e) * norm(in_.yStar);
    Vec r = in_.dualLeft(run_.Z, run_.w.data(), run_.y.data());
    for (int j = 0; j < in_.V; ++j) r[j] = in_.c[j] - r[j];
    // The dual residual acts through ||x*||. A positive c'x - dual is added because the dual
    // value, not c'x, is what the optimum bounds directly.
    above += norm(r) * norm(in_.xStar) + std::fmax(0.0, f_.primal - f_.dual);
    size += absDot(in_.c, in_.xStar.data()) + absDot(in_.h, in_.wStar.data()) + absDot(in_.b, in_.yStar.data());
    const double round = 1e-8 * size;
    const double error = f_.primal - in_.optimum;
    // The interval need not be symmetric. With a factor of 10, below = 1e-6, above = 2e-6 and size
    // = 20, errors from -1.02e-5 to 2.02e-5 are accepted.
    if (error < -(safety_ * below + round) || error > safety_ * above + round)
      add(Finding::kAnswer,
          format("%s at c'x = %.17g, but the optimum is %.17g (the residuals allow -%.2e .. +%.2e, tol %.0e)",
                 statusName(R.status), f_.primal, in_.optimum, safety_ * below + round, safety_ * above + round, tol));
  }

  // A dual ray: Z >= 0, w >= 0, sum <M0, Z> + h'w + b'y = -1 and
  // sum L'(Z) - G'w - A'y small against the scale of the data.
  void infeasibleClaim() {
    const double limit = safety_ * in_.tol;
    // The ray consists of y, w and Z; x and S play no part in this claim.
    if (!(allFinite(run_.y) && allFinite(run_.w))) {
      add(Finding::kClaim, "infeasible with a ray that is not finite");
      return;
    }
    double size = absDot(in_.h, run_.w.data()) + absDot(in_.b, run_.y.data());
    for (std::size_t g = 0; g < in_.lmi.size(); ++g) {
      const int m = in_.lmi[g].m;
      if (!allFinite(run_.Z[g])) {
        add(Finding::kClaim, "infeasible with a ray that is not finite");
        return;
      }
      const double nZ = norm(run_.Z[g]);
      // Relative to ||Z||, as the ray may have any size. A zero Z is positive semidefinite and has
      // no scale to compare with, so it is skipped.
      if (m > 0 && nZ > 0 && !(minEig(run_.Z[g], m) >= -limit * nZ))
        add(Finding::kClaim, format("infeasible, but Z of cone %zu has min eig %.3e (||Z|| %.3e)", g,
                                    minEig(run_.Z[g], m), nZ));
      size += absDot(in_.lmi[g].M0, run_.Z[g].data());
    }
    const double nw = norm(run_.w);
    for (int r = 0; r < in_.p; ++r)
      if (!(run_.w[r] >= -limit * nw)) add(Finding::kClaim, format("infeasible, but w(%d) = %.3e", r, run_.w[r]));
    const double obj = in_.dualConstant(run_.Z, run_.w.data(), run_.y.data());
    // The allowance grows with the terms of the objective, because their sum carries rounding in
    // proportion to their size.
    if (!(std::fabs(obj + 1) <= 1e-9 * (1 + size)))
      add(Finding::kClaim, format("infeasible with a ray whose objective is %.17g, not -1", obj));
    // Doubles round to about 1.1e-16 relative, so terms of 1e13 leave an error near 1e-3 in a
    // result of -1. Beyond that the objective says little.
    if (!(size <= 1e13))
      add(Finding::kLoose, format("infeasible with a ray whose objective -1 is what cancellation left of terms "
                                  "summing to %.3e in size",
                                  size));
    const Vec r = in_.dualLeft(run_.Z, run_.w.data(), run_.y.data());
    const double rhsScale = 1 + std::sqrt(std::pow(normOfM0(in_), 2) + dot(in_.b, in_.b));
    const double coefScale = 1 + normOfCoefficients(in_);
    // The ray is normalized by the right sides, so its size goes with 1 / rhsScale and its
    // residual with coefScale / rhsScale. Dividing by that ratio makes the test independent of
    // units: ||r|| = 1e-6 with scales 10 and 1e3 gives 1e-8.
    const double res = norm(r) * rhsScale / coefScale;
    if (!(res <= limit))
      add(Finding::kClaim, format("infeasible with a ray whose residual ||sum L'(Z) - G'w - A'y|| = %.3e "
                                  "is %.2e of the data's scale (limit %.0e)",
                                  norm(r), res, limit));
    // For a feasible x*, sum <M(x*), Z> + w'(h - G x*) = -1 + x*'r >= 0:
    // a ray within tolerance leaves room only for points of norm >= 1 / ||r||.
    // x* itself is feasible only up to the rounding of the data built from
    // it, which the ray's size can magnify, and x*'r rounds with the terms
    // of r: either lets x* stand beside a ray within tolerance.
    if (!in_.xStar.empty()) {
      const double xr = dot(in_.xStar, r);
      const double* xs = in_.xStar.data();
      // room adds up how much the planted x* may violate the identity: its actual violations
      // weighted with the ray, and the rounding of x*'r.
      double room = 0;
      for (std::size_t g = 0; g < in_.lmi.size(); ++g)
        room += negativePart(in_.lmiAt(static_cast<int>(g), xs, true), in_.lmi[g].m) * norm(run_.Z[g]);
      const Vec Gs = in_.rowsAt(xs), As = in_.equalitiesAt(xs);
      for (int i = 0; i < in_.p; ++i) room += std::fmax(Gs[i] - in_.h[i], 0.0) * std::fabs(run_.w[i]);
      for (int i = 0; i < in_.q; ++i) room += std::fabs(As[i] - in_.b[i]) * std::fabs(run_.y[i]);
      for (int j = 0; j < in_.V; ++j) {
        double t = 0;
        for (std::size_t g = 0; g < in_.lmi.size(); ++g) t += columnNorm(in_.lmi[g], j) * norm(run_.Z[g]);
        for (int i = 0; i < in_.p; ++i) t += std::fabs(in_.G[i + static_cast<std::size_t>(in_.p) * j] * run_.w[i]);
        for (int i = 0; i < in_.q; ++i) t += std::fabs(in_.A[i + static_cast<std::size_t>(in_.q) * j] * run_.y[i]);
        room += 1e-14 * std::fabs(xs[j]) * t;
      }
      // x* and an exact ray can stand together only if x*'r and the rounding make up the whole 1.
      // From half of it on the conflict is put down to tolerance and counted as loose; below that
      // the answer is wrong.
      add(xr + room >= 0.5 ? Finding::kLoose : Finding::kAnswer,
          format("infeasible, but x* is feasible (||x*|| = %.3e, x*'r = %.3e against the ray's -1, rounding "
                 "room %.3e)",
                 norm(in_.xStar), xr, room));
    }
  }

  // A primal ray: c'x = -1, L(x) >= 0, G x <= 0, A x = 0.
  void unboundedClaim() {
    const double limit = safety_ * in_.tol;
    const double* x = run_.x.data();
    // The ray is x alone, so the other vectors are not examined.
    if (!allFinite(run_.x)) {
      add(Finding::kClaim, "unbounded with a ray that is not finite");
      return;
    }
    const double cx = dot(in_.c, run_.x);
    if (!(std::fabs(cx + 1) <= 1e-9 * (1 + mag_.primal)))
      add(Finding::kClaim, format("unbounded with a ray whose cost c'x is %.17g, not -1", cx));
    // A cost of -1 left by terms so large that their rounding is as large
    // proves nothing, though within rounding it holds.
    if (!(mag_.primal <= 1e13))
      add(Finding::kLoose, format("unbounded with a ray whose cost -1 is what cancellation left of sum |c_i x_i| = %.3e",
                                  mag_.primal));
    double viol = 0, negL = 0;
    std::vector<double> negs;
    for (std::size_t g = 0; g < in_.lmi.size(); ++g) {
      // less the rounding of L(x) and of its eigenvalues
      double round = 0;
      for (int i = 0; i < in_.V; ++i) round += std::fabs(x[i]) * columnNorm(in_.lmi[g], i);
      const double n =
          std::fmax(0.0, negativePart(in_.lmiAt(static_cast<int>(g), x, false), in_.lmi[g].m) - 1e-14 * in_.lmi[g].m * round);
      // Kept per cone, because the bound from the known dual point weights each one with its own
      // Z*.
      negs.push_back(n);
      negL += n * n;
    }
    const Vec Gx = in_.rowsAt(x);
    double rows = 0;
    for (double v : Gx) rows += std::pow(std::fmax(v, 0.0), 2);
    const Vec Ax = in_.equalitiesAt(x);
    // The distances of the three kinds of constraints are joined into one norm. A ray has no right
    // sides, so M0, h and b do not appear.
    viol = std::sqrt(negL + rows + dot(Ax, Ax));
    // less the rounding of evaluating G x and A x: a ray scaled to c'x = -1
    // by a cost of 1e-9 has entries of 1e10
    double evaluation = 0;
    for (int j = 0; j < in_.V; ++j) {
      for (int i = 0; i < in_.p; ++i) evaluation += std::fabs(in_.G[i + static_cast<std::size_t>(in_.p) * j] * x[j]);
      for (int i = 0; i < in_.q; ++i) evaluation += std::fabs(in_.A[i + static_cast<std::size_t>(in_.q) * j] * x[j]);
    }
    // The ray is normalized by the cost, so the scale here is 1 + ||c|| in place of the right
    // sides.
    const double res = std::fmax(0.0, viol - 1e-15 * evaluation) * (1 + norm(in_.c)) / (1 + normOfCoefficients(in_));
    if (!(res <= limit))
      add(Finding::kClaim, format("unbounded with a ray that misses the cone by %.3e (%.2e of the data's scale; "
                                  "L(x) negative part %.2e, G x > 0 by %.2e, ||A x|| = %.2e)",
                                  viol, res, std::sqrt(negL), std::sqrt(rows), norm(Ax)));
    // A dual feasible point rules out unboundedness. It is known for optimal problems and for
    // those made infeasible by conflict().
    if (in_.hasDual) {
      // -1 = c'x = sum <L(x), Z*> - w*'G x - y*'A x for the known dual point.
      // The identity rounds with its terms, as for x* beside a dual ray.
      double bound = 0;
      for (std::size_t g = 0; g < in_.lmi.size(); ++g) bound += negs[g] * norm(in_.ZStar[g]);
      bound += std::sqrt(rows) * norm(in_.wStar) + norm(Ax) * norm(in_.yStar);
      for (int j = 0; j < in_.V; ++j) {
        double t = std::fabs(in_.c[j]);
        for (std::size_t g = 0; g < in_.lmi.size(); ++g) t += columnNorm(in_.lmi[g], j) * norm(in_.ZStar[g]);
        for (int i = 0; i < in_.p; ++i) t += std::fabs(in_.G[i + static_cast<std::size_t>(in_.p) * j] * in_.wStar[i]);
        for (int i = 0; i < in_.q; ++i) t += std::fabs(in_.A[i + static_cast<std::size_t>(in_.q) * j] * in_.yStar[i]);
        bound += 1e-14 * std::fabs(x[j]) * t;
      }
      // The claimed c'x = -1 needs a bound of 1. From 0.5 on the contradiction may come from
      // tolerance and is only loose: a bound of 1e-3 means a wrong answer, 3 does not.
      add(bound >= 0.5 ? Finding::kLoose : Finding::kAnswer,
          format("unbounded, but a dual feasible point is known (it bounds c'x of the ray below by -%.3e)", bound));
    }
  }

  const Instance& in_;
  const Run& run_;
  const lmisolve::Result& R;
  double safety_;
  // Set by run() before any claim is tested; both keep their defaults when the status is invalid.
  Figures f_;
  Magnitudes mag_;
  std::vector<Verdict> out_;
};

}  // namespace

std::vector<Verdict> check(const Instance& in, const Run& run, double safety) {
  return Checker(in, run, safety).run();
}

// --- description ----------------------------------------------------------------------------

namespace {

// Reads column-major storage and prints row by row: 1 2 3 4 as 2 x 2 becomes [1 3; 2 4]. The
// format %.17g is enough to restore each double exactly.
void matrix(std::ostringstream& o, const char* name, const Vec& a, int rows, int cols) {
  o << name << " = [";
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) o << (j ? " " : "") << format("%.17g", a[i + static_cast<std::size_t>(rows) * j]);
    if (i + 1 < rows) o << "; ";
  }
  o << "];";
  // An empty literal loses its shape in Octave, so the dimensions are added as a comment.
  if (rows == 0 || cols == 0) o << "  % " << rows << " x " << cols;
  o << "\n";
}

}  // namespace

std::string describe(const Instance& in) {
  std::ostringstream o;
  o << "% " << in.recipe << "\n";
  o << format("V = %d; p = %d; q = %d; tol = %g; maxiter = %d;\n", in.V, in.p, in.q, in.tol, in.maxiter);
  matrix(o, "c", in.c, in.V, 1);
  for (std::size_t g = 0; g < in.lmi.size(); ++g) {
    const Lmi& l = in.lmi[g];
    char name[40];
    // Octave cells count from 1, hence g + 1 here and in the lines below.
    std::snprintf(name, sizeof name, "M0{%zu}", g + 1);
    matrix(o, name, l.M0, l.m, l.m);
    std::snprintf(name, sizeof name, "F{%zu}", g + 1);
    // Column i is F_i stacked column by column, so reshape(F{g} * x, m, m) + M0{g} gives the cone
    // at x in Octave.
    matrix(o, name, l.F, l.m * l.m, in.V);
    o << format("%% cone %zu: order %d, %s coefficients\n", g + 1, l.m, l.sparse ? "sparse" : "dense");
  }
  matrix(o, "G", in.G, in.p, in.V);
  matrix(o, "h", in.h, in.p, 1);
  matrix(o, "A", in.A, in.q, in.V);
  matrix(o, "b", in.b, in.q, 1);
  if (!in.x0.empty()) matrix(o, "x0", in.x0, in.V, 1);
  switch (in.known) {
    case Known::kOptimal:
      o << format("%% known: optimal, optimum %.17g\n", in.optimum);
      // Infeasible problems have no such point, and the unbounded ones print their ray instead.
      if (!in.xStar.empty()) matrix(o, "xstar", in.xStar, in.V, 1);
      break;
    case Known::kInfeasible:
      o << "% known: infeasible (a dual ray with objective -1 and zero residual)\n";
      break;
    case Known::kUnbounded:
      o << "% known: unbounded\n";
      if (!in.rayX.empty()) matrix(o, "ray", in.rayX, in.V, 1);
      break;
  }
  return o.str();
}

std::string describeRun(const Instance& in, const Run& run) {
  std::ostringstream o;
  const lmisolve::Result& R = run.R;
  o << format("status %s (%d) after %d iterations: %s\n", statusName(R.status), static_cast<int>(R.status),
              R.iterations, R.message);
  o << format("reported: primal %.17g dual %.17g pinf %.3e dinf %.3e gap %.3e\n", R.primal, R.dual, R.pinf, R.dinf,
              R.gap);
  // Recomputed from the returned vectors and printed under the solver's own figures in the same
  // layout, so that a mismatch stands out.
  const Figures f = figuresOf(in, run);
  o << format("point:    primal %.17g dual %.17g pinf %.3e dinf %.3e gap %.3e\n", f.primal, f.dual, f.pinf, f.dinf,
              f.gap);
  // For an unbounded status x is the ray with c'x = -1 and not a feasible point.
  matrix(o, "x", run.x, in.V, 1);
  return o.str();
}

}  // namespace fuzzsolve
