// The drivers' transformations of a problem (see ipm_presolve.h).
#include "solver/ipm_presolve.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "solver/ipm_settings.h"

namespace lmisolve {
namespace ipm {

namespace {

// --- equilibration ------------------------------------------------------------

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
  constexpr double kLo = settings::kScaleLeast, kHi = settings::kScaleMost;
  double worst = 1;
  auto update = [&](int len, double* f, const double* nrm) {
    for (int i = 0; i < len; ++i) {
      if (!(nrm[i] > 0) || !std::isfinite(nrm[i])) continue;
      worst = std::fmax(worst, std::fmax(nrm[i], 1 / nrm[i]));
      f[i] = std::fmin(kHi, std::fmax(kLo, f[i] / std::sqrt(nrm[i])));
    }
  };
  for (int pass = 0; pass < settings::kRuizPasses; ++pass) {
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
    if (worst < settings::kRuizDone) break;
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

}  // namespace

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
  const double sigma = cmax > 0 ? powerOfFour(1 / cmax, settings::kScaleLeast, settings::kScaleMost) : 1.0;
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

// --- the equalities before the iteration ---------------------------------------

// QR with column pivoting of A' (rows normalised to unit length): the rows
// whose pivots fall below 1e-10 of the first depend on those before them,
// a_d = A_K' t with R11 t = R12(:, d); they are dropped when b_d = t'b_K to
// the tolerance and prove the equalities inconsistent otherwise: y = -(e_d -
// E_K t) / (b_d - t'b_K) has A'y = 0 and b'y = -1. Dense, so only for q^2 V
// up to 1e10 (a few seconds); larger systems go to the iteration as given.
EqualityRank rankOfEqualities(const Problem& P, Arena& arena) {
  EqualityRank out;
  const int V = P.V, q = P.q;
  if (q == 0 || static_cast<double>(q) * q * V > settings::kEqualityRankMostWork) return out;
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
  while (r < diag && std::fabs(At[r + static_cast<std::size_t>(r) * V]) > settings::kEqualityPivot * first) ++r;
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
    const bool off = residual > settings::kEqualityResidual * P.tol * (1 + bNorm) || std::fabs(mismatch) > P.tol * sizeB;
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
    if (!(norm2(V, r) * (1 + std::sqrt(rhs)) / (1 + std::sqrt(coef)) <= P.tol && std::fabs(by + 1) <= settings::kEqualityCertificateObjective)) {
      out.inconsistent = false;
      out.done = false;
    }
  }
  return out;
}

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

namespace {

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

}  // namespace

// The margin problem (see ipm_presolve.h).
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


}  // namespace ipm
}  // namespace lmisolve
