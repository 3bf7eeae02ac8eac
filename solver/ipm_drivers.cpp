// The drivers of the iteration: the presolve of the equalities, the
// dependent variables, the feasibility (margin) problem, a start that leads
// nowhere, and the public entry (ipm.h).
#include "solver/ipm.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "solver/cone_forms.h"
#include "dense/blas_threads.h"
#include "solver/dual_form.h"
#include "solver/ipm_base.h"
#include "solver/ipm_hosts.h"
#include "solver/ipm_presolve.h"
#include "solver/ipm_settings.h"
#include "solver/ipm_termination.h"

namespace lmisolve {
namespace ipm {

bool hasLogdet(const Problem& P) {
  if (P.logdet == nullptr) return false;
  for (int g = 0; g < P.cones; ++g)
    if (P.logdet[g] > 0 && P.cone[g].m > 0) return true;
  return false;
}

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
  R.qrIterations = R.shiftedIterations = 0;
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
  runIteration(scaled, given, sc, host, R, varRank);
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
  if (!zeroCost || !something || hasLogdet(given)) {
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
  R.qrIterations = Rm.qrIterations;
  R.shiftedIterations = Rm.shiftedIterations;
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


void solveWith(const Problem& problem, CoreHost& host, Result& result) {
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

// The problem as given: its small cones stacked, the cones without tables
// given their kernel form.
void solveAsGiven(const Problem& problem, Host& host, Result& result) {
  StackedCones stack;
  // a log-det term is of its own cone's determinant: no stacking then
  const bool stacked = !hasLogdet(problem) && stackSmallCones(problem, host, stack);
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

// Result arrays of the host's memory for another solve of P.
Result resultFor(const Problem& P, const Result& like, Arena& arena) {
  Result R = like;
  R.x = arena.take<double>(static_cast<std::size_t>(P.V));
  R.y = arena.take<double>(static_cast<std::size_t>(P.q));
  R.w = arena.take<double>(static_cast<std::size_t>(P.p));
  R.S = arena.take<double*>(static_cast<std::size_t>(P.cones));
  R.Z = arena.take<double*>(static_cast<std::size_t>(P.cones));
  for (int g = 0; g < P.cones; ++g) {
    R.S[g] = arena.take<double>(static_cast<std::size_t>(P.cone[g].m) * P.cone[g].m);
    R.Z[g] = arena.take<double>(static_cast<std::size_t>(P.cone[g].m) * P.cone[g].m);
  }
  R.history = arena.take<double>(static_cast<std::size_t>(kHistoryRows) * (P.maxiter + 1));
  return R;
}

// R's point or certificate (x, y, w, S, Z), status and message into out.
void takeCertificate(const Problem& P, const Result& R, Result& out, const char* message) {
  copy(P.V, R.x, out.x);
  copy(P.q, R.y, out.y);
  copy(P.p, R.w, out.w);
  for (int g = 0; g < P.cones; ++g) {
    copy(P.cone[g].m * P.cone[g].m, R.S[g], out.S[g]);
    copy(P.cone[g].m * P.cone[g].m, R.Z[g], out.Z[g]);
  }
  out.status = R.status;
  out.primal = out.dual = out.gap = out.pinf = out.dinf = kNaN;
  std::snprintf(out.message, sizeof out.message, "%s", message);
}

// With log-det terms the iteration has no certificates of its own. Where
// it ends without a point, the constraints are solved with the linear cost
// alone, whose certificates hold for the log-det problem too: a dual ray
// proves that no point exists, and along a primal ray d (c'd = -1, L(d) >=
// 0) the objective falls without bound, since no log det decreases. Failing
// those, the homogeneous problem min (c - sum_j w_j L_j'(I))'d subject to
// L(d) >= 0, G d <= 0, A d = 0 looks for a ray along which c'x does not
// grow while some log det grows without bound.
void solveWithLogdet(const Problem& problem, Host& host, Result& result) {
  solveAsGiven(problem, host, result);
  if (result.status != kStalled) return;
  Arena arena(host);
  const int V = problem.V;
  Problem linear = problem;
  linear.logdet = nullptr;
  linear.verbose = false;
  linear.x0 = nullptr;
  Result R = resultFor(linear, result, arena);
  solveAsGiven(linear, host, R);
  if (R.status == kInfeasible) {
    takeCertificate(problem, R, result, "a dual ray proves that no point satisfies the constraints");
    arena.releaseAll();
    return;
  }
  if (R.status == kUnbounded) {
    takeCertificate(problem, R, result,
                    "a primal ray makes the objective decrease without bound (c'x falls along it, and no log det "
                    "does)");
    arena.releaseAll();
    return;
  }
  Problem homogeneous = linear;
  Cone* cones = static_cast<Cone*>(static_cast<void*>(arena.take<char>(sizeof(Cone) * problem.cones)));
  double* c = arena.take<double>(static_cast<std::size_t>(V));
  copy(V, problem.c, c);
  for (int g = 0; g < problem.cones; ++g) {
    Cone& k = *new (&cones[g]) Cone(problem.cone[g]);
    k.M0 = arena.take<double>(static_cast<std::size_t>(k.m) * k.m);
    const double w = problem.logdet[g];
    if (!(w > 0)) continue;
    // c -= w L'(I): the traces of the coefficients
    const std::size_t n2 = static_cast<std::size_t>(k.m) * k.m;
    for (int j = 0; j < V; ++j) {
      double t = 0;
      if (k.denseF != nullptr) {
        for (int a = 0; a < k.m; ++a) t += k.denseF[n2 * j + static_cast<std::size_t>(a) * (k.m + 1)];
      } else {
        for (int64_t e = k.sparseF.colStart[j]; e < k.sparseF.colStart[j + 1]; ++e)
          if (k.sparseF.rowIndex[e] % (k.m + 1) == 0) t += k.sparseF.values[e];
      }
      c[j] -= w * t;
    }
  }
  homogeneous.cone = cones;
  homogeneous.c = c;
  homogeneous.h = arena.take<double>(static_cast<std::size_t>(problem.p));
  homogeneous.b = arena.take<double>(static_cast<std::size_t>(problem.q));
  Result Rh = resultFor(homogeneous, result, arena);
  solveAsGiven(homogeneous, host, Rh);
  if (Rh.status == kUnbounded) {
    // c'd <= 0 but for the rounding of its sum: a ray along which c'x
    // grows, however slowly, is no certificate (min x - w log x with w =
    // 1e12 has a finite optimum and such a ray of c - w L'(I))
    double cx = dot(V, problem.c, Rh.x), size = 0;
    for (int j = 0; j < V; ++j) size += std::fabs(problem.c[j] * Rh.x[j]);
    if (cx <= settings::kRayObjectiveRounding * size) {
      char message[sizeof result.message];
      std::snprintf(message, sizeof message,
                    "a primal ray makes the objective decrease without bound: along it c'x does not grow (%.3g) and "
                    "sum w_j trace L_j(x) = %.3g, so a log det grows without bound",
                    cx, cx + 1);
      takeCertificate(problem, Rh, result, message);
      result.status = kUnbounded;
    }
  }
  arena.releaseAll();
}

}  // namespace
}  // namespace ipm

void solve(const Problem& problem, Host& host, Result& result) {
  using namespace ipm;
  // The BLAS's thread count is the solver's to set, operation by operation,
  // within the cores and problem.threads, and set back at the end.
  // One thread until an operation asks for more, so that the calls of a
  // small problem round as on one thread whatever the host had set.
  barrier::BlasThreadsSolve blas(problem.threads);
  barrier::useBlasThreadsFor(0);
  if (hasLogdet(problem)) {
    solveWithLogdet(problem, host, result);
  } else if (!solveThroughDual(problem, host, result, solveAsGiven)) {
    solveAsGiven(problem, host, result);
  }
}

}  // namespace lmisolve
