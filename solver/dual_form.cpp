// The problem solved through its dual (see dual_form.h).
#include "solver/dual_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "solver/ipm_base.h"
#include "solver/ipm_termination.h"

namespace lmisolve {
namespace ipm {
namespace {

// The entry of X = M(x) that each variable is: X(row, col) = M0(row, col)
// + f x_j with row <= col, and its mirror.
struct Entries {
  int32_t* row = nullptr;
  int32_t* col = nullptr;
  double* f = nullptr;
};

// Whether every column of the cone's F is one diagonal entry or one
// symmetric pair of equal entries, no two columns at the same position, and
// V = m(m+1)/2: then L is a bijection onto the symmetric matrices.
bool entriesOf(const Cone& k, int V, Arena& arena, Entries& e) {
  const int m = k.m;
  if (m <= 0 || static_cast<int64_t>(m) * (m + 1) / 2 != V) return false;
  const std::size_t n2 = static_cast<std::size_t>(m) * m;
  e.row = arena.take<int32_t>(static_cast<std::size_t>(V));
  e.col = arena.take<int32_t>(static_cast<std::size_t>(V));
  e.f = arena.take<double>(static_cast<std::size_t>(V));
  bool* seen = arena.take<bool>(n2);
  for (int j = 0; j < V; ++j) {
    int count = 0;
    int64_t at[2] = {0, 0};
    double value[2] = {0, 0};
    const auto add = [&](int64_t t, double v) {
      if (v == 0) return;
      if (count < 2) {
        at[count] = t;
        value[count] = v;
      }
      ++count;
    };
    if (k.denseF != nullptr) {
      const double* column = k.denseF + n2 * j;
      for (std::size_t t = 0; t < n2 && count <= 2; ++t) add(static_cast<int64_t>(t), column[t]);
    } else {
      for (int64_t t = k.sparseF.colStart[j]; t < k.sparseF.colStart[j + 1] && count <= 2; ++t)
        add(k.sparseF.rowIndex[t], k.sparseF.values[t]);
    }
    const int i0 = static_cast<int>(at[0] % m), k0 = static_cast<int>(at[0] / m);
    if (count == 1) {
      if (i0 != k0) return false;
    } else if (count == 2) {
      const int i1 = static_cast<int>(at[1] % m), k1 = static_cast<int>(at[1] / m);
      if (i0 == k0 || i1 != k0 || k1 != i0 || value[0] != value[1]) return false;
    } else {
      return false;
    }
    const int lo = std::min(i0, k0), hi = std::max(i0, k0);
    bool& taken = seen[lo + static_cast<std::size_t>(hi) * m];
    if (taken) return false;
    taken = true;
    e.row[j] = lo;
    e.col[j] = hi;
    e.f[j] = value[0];
  }
  return true;
}

double symmetricEntry(const double* X, int m, int i, int k) {
  return (X[i + static_cast<std::size_t>(k) * m] + X[k + static_cast<std::size_t>(i) * m]) / 2;
}

// The matrix of a row (or of c) in the entries of X, <R, L(u)> = row'u, as
// sorted compressed entries of one column of the dual's F; its value at M0,
// <R, M0>, is returned.
struct Position {
  int64_t at;
  double value;
};

double rowMatrix(const int64_t* cols, const double* vals, int64_t count, const Entries& e, int m, const double* M0,
                 Position* scratch, int64_t& used) {
  double atM0 = 0;
  int64_t n = 0;
  for (int64_t t = 0; t < count; ++t) {
    const int j = static_cast<int>(cols[t]);
    const int i = e.row[j], k = e.col[j];
    const double a = vals[t] / e.f[j];
    atM0 += a * symmetricEntry(M0, m, i, k);
    if (i == k) {
      scratch[n++] = Position{i + static_cast<int64_t>(k) * m, a};
    } else {
      scratch[n++] = Position{i + static_cast<int64_t>(k) * m, a / 2};
      scratch[n++] = Position{k + static_cast<int64_t>(i) * m, a / 2};
    }
  }
  std::sort(scratch, scratch + n, [](const Position& u, const Position& v) { return u.at < v.at; });
  int64_t out = 0;
  for (int64_t t = 0; t < n; ++t) {
    if (out > 0 && scratch[out - 1].at == scratch[t].at) {
      scratch[out - 1].value += scratch[t].value;
    } else {
      scratch[out++] = scratch[t];
    }
  }
  used = out;
  return atM0;
}

// The figures of the point in R (x, y, w, S, Z) with the rows' slacks s on
// the problem as given, by the iteration's definitions.
void figuresOf(const Problem& P, const double* s, Result& R, Arena& arena) {
  const int V = P.V, p = P.p, q = P.q;
  double cone = 0, szsum = 0, nrmh = sumsq(p, P.h), dual = 0;
  double* rx = arena.take<double>(static_cast<std::size_t>(V));
  for (int j = 0; j < V; ++j) rx[j] = -P.c[j];
  for (int g = 0; g < P.cones; ++g) {
    const Cone& k = P.cone[g];
    const int n2 = k.m * k.m;
    double* L = arena.take<double>(static_cast<std::size_t>(n2));
    lmiAt(k, V, R.x, L);
    for (int t = 0; t < n2; ++t) cone += (L[t] - R.S[g][t]) * (L[t] - R.S[g][t]);
    szsum += dot(n2, R.S[g], R.Z[g]);
    nrmh += sumsq(n2, k.M0);
    dual -= dot(n2, k.M0, R.Z[g]);
    if (k.denseF != nullptr) {
      gemv('T', n2, V, 1.0, k.denseF, n2, R.Z[g], 1.0, rx);
    } else if (n2 > 0) {
      sparseApplyT(k.sparseF, 1.0, R.Z[g], rx);
    }
  }
  if (p > 0) {
    double* r = arena.take<double>(static_cast<std::size_t>(p));
    for (int i = 0; i < p; ++i) r[i] = s[i] - P.h[i];
    sparseApply(P.G, 1.0, R.x, r);
    cone += sumsq(p, r);
    szsum += dot(p, s, R.w);
    dual -= dot(p, P.h, R.w);
    sparseApplyT(P.G, -1.0, R.w, rx);
  }
  double eq = 0;
  if (q > 0) {
    double* r = arena.take<double>(static_cast<std::size_t>(q));
    copy(q, P.b, r);
    sparseApply(P.A, -1.0, R.x, r);
    eq = norm2(q, r) / (1 + norm2(q, P.b));
    dual -= dot(q, P.b, R.y);
    sparseApplyT(P.A, -1.0, R.y, rx);
  }
  R.primal = dot(V, P.c, R.x);
  R.dual = dual;
  R.gap = std::fmax(szsum, std::fabs(R.primal - R.dual)) / (1 + std::fabs(R.primal) + std::fabs(R.dual));
  R.pinf = std::fmax(eq, std::sqrt(cone) / (1 + std::sqrt(nrmh)));
  R.dinf = norm2(V, rx) / (1 + norm2(V, P.c));
}

}  // namespace

bool solveThroughDual(const Problem& P, Host& host, Result& R, void (*solveAsGiven)(const Problem&, Host&, Result&)) {
  if (P.form == kFormGiven || P.cones != 1 || (P.x0 != nullptr && P.form == kFormAuto)) return false;
  const int V = P.V, p = P.p, q = P.q, Vd = q + p;
  if (P.form == kFormAuto && 2 * static_cast<int64_t>(Vd) > V) return false;
  bool zeroCost = true;
  for (int j = 0; j < V && zeroCost; ++j) zeroCost = P.c[j] == 0;
  if (zeroCost) return false;
  Arena arena(host);
  const Cone& k = P.cone[0];
  Entries e;
  if (!entriesOf(k, V, arena, e)) {
    arena.releaseAll();
    return false;
  }
  const int m = k.m;
  const std::size_t n2 = static_cast<std::size_t>(m) * m;

  // The dual's data: its cone's constant C and columns A_r, then G_s; its
  // cost (b^, h^); its rows -w <= 0.
  double* C = arena.take<double>(n2);
  double atM0 = 0;
  for (int j = 0; j < V; ++j) {
    const int i = e.row[j], c = e.col[j];
    const double a = P.c[j] / e.f[j];
    atM0 += a * symmetricEntry(k.M0, m, i, c);
    if (i == c) {
      C[i + static_cast<std::size_t>(c) * m] = a;
    } else {
      C[i + static_cast<std::size_t>(c) * m] = C[c + static_cast<std::size_t>(i) * m] = a / 2;
    }
  }
  RowMajor Ar, Gr;
  int64_t nnz = 0, longest = 0;
  if (q > 0) {
    Ar = transposeOf(P.A, arena);
    nnz += 2 * Ar.rowStart[q];
    for (int r = 0; r < q; ++r) longest = std::max(longest, Ar.rowStart[r + 1] - Ar.rowStart[r]);
  }
  if (p > 0) {
    Gr = transposeOf(P.G, arena);
    nnz += 2 * Gr.rowStart[p];
    for (int r = 0; r < p; ++r) longest = std::max(longest, Gr.rowStart[r + 1] - Gr.rowStart[r]);
  }
  int64_t* start = arena.take<int64_t>(static_cast<std::size_t>(Vd) + 1);
  int64_t* index = arena.take<int64_t>(static_cast<std::size_t>(nnz));
  double* values = arena.take<double>(static_cast<std::size_t>(nnz));
  Position* scratch = arena.take<Position>(static_cast<std::size_t>(2 * longest));
  double* cd = arena.take<double>(static_cast<std::size_t>(Vd));
  for (int r = 0; r < Vd; ++r) {
    const bool isEq = r < q;
    const RowMajor& T = isEq ? Ar : Gr;
    const int row = isEq ? r : r - q;
    int64_t used = 0;
    const double shift = rowMatrix(T.colIndex + T.rowStart[row], T.values + T.rowStart[row],
                                   T.rowStart[row + 1] - T.rowStart[row], e, m, k.M0, scratch, used);
    cd[r] = (isEq ? P.b[row] : P.h[row]) + shift;
    for (int64_t t = 0; t < used; ++t) {
      index[start[r] + t] = scratch[t].at;
      values[start[r] + t] = scratch[t].value;
    }
    start[r + 1] = start[r] + used;
  }
  // A dual without cost is a feasibility problem, whose answer (a point of
  // margin, with the dual 0) is not the given problem's.
  bool dualCost = false;
  for (int r = 0; r < Vd && !dualCost; ++r) dualCost = cd[r] != 0;
  if (!dualCost) {
    arena.releaseAll();
    return false;
  }
  int64_t* gStart = arena.take<int64_t>(static_cast<std::size_t>(Vd) + 1);
  int64_t* gIndex = arena.take<int64_t>(static_cast<std::size_t>(p));
  double* gValues = arena.take<double>(static_cast<std::size_t>(p));
  for (int r = 0; r < Vd; ++r) {
    gStart[r + 1] = gStart[r] + (r >= q);
    if (r >= q) {
      gIndex[r - q] = r - q;
      gValues[r - q] = -1;
    }
  }
  Cone dualCone;
  dualCone.m = m;
  dualCone.M0 = C;
  dualCone.sparseF = SparseMatrix{static_cast<int64_t>(n2), Vd, start, index, values};
  Problem D;
  D.V = Vd;
  D.p = p;
  D.q = 0;
  D.cones = 1;
  D.cone = &dualCone;
  D.G = SparseMatrix{p, Vd, gStart, gIndex, gValues};
  D.A = SparseMatrix{0, Vd, arena.take<int64_t>(static_cast<std::size_t>(Vd) + 1), nullptr, nullptr};
  D.h = arena.take<double>(static_cast<std::size_t>(p));
  D.b = arena.take<double>(1);
  D.c = cd;
  D.tol = P.tol;
  D.tolInaccurate = P.tolInaccurate;
  D.maxiter = P.maxiter;
  D.threads = P.threads;
  D.verbose = P.verbose;
  D.form = kFormGiven;
  D.elapsedAtStart = P.elapsedAtStart;

  if (P.verbose) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "solving the dual: %d variables in place of %d; the lines below are its own figures\n",
                  Vd, V);
    host.print(line);
  }
  // The dual's slack is the given problem's Z, its dual matrix the given
  // problem's S = M(x).
  Result Rd = R;
  Rd.x = arena.take<double>(static_cast<std::size_t>(Vd));
  Rd.y = arena.take<double>(1);
  Rd.w = arena.take<double>(static_cast<std::size_t>(p));
  double* S[1] = {R.Z[0]};
  double* Z[1] = {R.S[0]};
  Rd.S = S;
  Rd.Z = Z;
  solveAsGiven(D, host, Rd);

  Result out = R;
  out.iterations = Rd.iterations;
  out.qrIterations = Rd.qrIterations;
  out.shiftedIterations = Rd.shiftedIterations;
  double* X = R.S[0];
  const auto entriesToX = [&](bool withM0) {
    for (int j = 0; j < V; ++j) {
      const int i = e.row[j], c = e.col[j];
      const double base = withM0 ? symmetricEntry(k.M0, m, i, c) : 0;
      R.x[j] = (symmetricEntry(X, m, i, c) - base) / e.f[j];
    }
  };
  bool holds = true;
  if (Rd.status == kInfeasible) {
    // The dual's dual ray X >= 0, <C, X> = -1, <A_r, X> = 0, <G_s, X> <= 0:
    // a primal ray of the given problem.
    entriesToX(false);
    zero(q, R.y);
    zero(p, R.w);
    zero(static_cast<int>(n2), R.S[0]);
    zero(static_cast<int>(n2), R.Z[0]);
    out.status = kUnbounded;
    out.primal = out.dual = out.gap = out.pinf = out.dinf = kNaN;
    std::snprintf(out.message, sizeof out.message,
                  "a primal ray makes the objective decrease without bound (the dual's certificate of "
                  "infeasibility)");
    holds = certificateHolds(P, out, arena);
  } else if (Rd.status == kUnbounded) {
    // The dual's ray (y, w): sum y_r A_r + sum w_s G_s >= 0, w >= 0 and
    // b^'y + h^'w = -1, a dual ray of the given problem.
    copy(q, Rd.x, R.y);
    copy(p, Rd.x + q, R.w);
    zero(static_cast<int>(n2), R.Z[0]);
    sparseApply(dualCone.sparseF, 1.0, Rd.x, R.Z[0]);
    zero(V, R.x);
    zero(static_cast<int>(n2), R.S[0]);
    out.status = kInfeasible;
    out.primal = out.dual = out.gap = out.pinf = out.dinf = kNaN;
    std::snprintf(out.message, sizeof out.message,
                  "a dual ray proves that no point satisfies the constraints (the dual's primal ray)");
    holds = certificateHolds(P, out, arena);
  } else {
    entriesToX(true);
    lmiAt(k, V, R.x, R.S[0]);
    copy(q, Rd.x, R.y);
    copy(p, Rd.x + q, R.w);
    figuresOf(P, Rd.w, out, arena);
    out.status = Rd.status;
    const double worst = std::fmax(std::fmax(out.pinf, out.dinf), out.gap);
    std::snprintf(out.message, sizeof out.message, "%s", Rd.message);
    if (out.status == kSolved && !(worst <= P.tol)) out.status = worst <= P.tolInaccurate ? kSolvedInaccurate : kStalled;
    if (out.status == kSolvedInaccurate && !(worst <= P.tolInaccurate)) out.status = kStalled;
    if (out.status != Rd.status) {
      const std::size_t used = std::strlen(out.message);
      std::snprintf(out.message + used, sizeof out.message - used,
                    "; but on the problem as given the worst figure is %.1e", worst);
    }
  }
  if (!holds) {
    arena.releaseAll();
    Problem given = P;
    given.form = kFormGiven;
    solveAsGiven(given, host, R);
    return true;
  }
  // The history in the given problem's terms: objectives exchanged and
  // negated, pinf and dinf exchanged; the returned point's own figures in
  // its column.
  for (int it = 0; it <= Rd.iterations; ++it) {
    double* h = R.history + static_cast<std::ptrdiff_t>(it) * kHistoryRows;
    const double pd = h[0], dd = h[1];
    const double primal = -dd - atM0, dual = -pd - atM0;
    const double gapScale = (1 + std::fabs(pd) + std::fabs(dd)) / (1 + std::fabs(primal) + std::fabs(dual));
    const bool returned = out.status != kInfeasible && out.status != kUnbounded && pd == Rd.primal && dd == Rd.dual;
    h[0] = primal;
    h[1] = dual;
    h[2] *= gapScale;
    std::swap(h[3], h[4]);
    if (returned) {
      h[0] = out.primal;
      h[1] = out.dual;
      h[2] = out.gap;
      h[3] = out.pinf;
      h[4] = out.dinf;
    }
  }
  const std::size_t used = std::strlen(out.message);
  std::snprintf(out.message + used, sizeof out.message - used, "; solved as its dual (%d variables in place of %d)", Vd,
                V);
  out.x = R.x;
  out.y = R.y;
  out.w = R.w;
  out.S = R.S;
  out.Z = R.Z;
  out.history = R.history;
  R = out;
  arena.releaseAll();
  return true;
}

}  // namespace ipm
}  // namespace lmisolve
