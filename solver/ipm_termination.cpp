// Termination: the ray tests (see ipm_termination.h).
#include "solver/ipm_termination.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "solver/ipm_settings.h"

namespace lmisolve {
namespace ipm {

namespace {

// The squared norm of v ./ f.
double unscaledSumsq(int n, const double* v, const double* f) {
  double t = 0;
  for (int i = 0; i < n; ++i) {
    const double u = v[i] / f[i];
    t += u * u;
  }
  return t;
}

}  // namespace

// The rays are judged against the data of the equations they satisfy (G
// holding the LMIs' coefficients too): a dual ray's residual G'z + A'y
// (z, y scaled to h'z + b'y = -1) bounds every feasible x from below,
// ||x|| >= 1 / ||residual||, and a primal ray's residual (G x + s, A x)
// (c'x = -1) bounds every dual point alike; either is a proof when that
// bound is far beyond the scale of the problem's own points, (1 + ||h, b||)
// / (1 + ||G, A||) for x and (1 + ||c||) / (1 + ||G, A||) for z and y.
// Measured against the size of c, resp. of h, which the ray equations do
// not contain, an optimum or a cost of size 1e9 passed for a ray. They are
// judged in the original problem's terms, and in the equilibrated
// problem's too, where the data are of size 1: measured against 1 + ||G,
// A|| alone, coefficients of 1e-12 made a residual of 1e-12 pass.
void DataScales::compute(const Problem& P, const Problem& O) {
  const int V = P.V, p = P.p, q = P.q;
  double nrmh = sumsq(p, P.h), nrmhO = sumsq(p, O.h);
  for (int g = 0; g < P.cones; ++g) {
    const int n2 = P.cone[g].m * P.cone[g].m;
    nrmh += sumsq(n2, P.cone[g].M0);
    nrmhO += sumsq(n2, O.cone[g].M0);
  }
  resx0 = 1 + norm2(V, P.c);
  resy0 = 1 + norm2(q, P.b);
  resz0 = 1 + std::sqrt(nrmh);
  resx0O = 1 + norm2(V, O.c);
  resy0O = 1 + norm2(q, O.b);
  resz0O = 1 + std::sqrt(nrmhO);
  coefScale = 1 + std::sqrt(coefSquared(O));
  rhsScale = 1 + std::sqrt(nrmhO + sumsq(q, O.b));
  coefScaleS = 1 + std::sqrt(coefSquared(P));
  rhsScaleS = 1 + std::sqrt(nrmh + sumsq(q, P.b));
}

// The figures of the scaled problem (S) and of the original one, which are
// reported; both must meet the tolerance.
Figures residuals(const Problem& P, const Scaling& sc, const DataScales& ds, Cones& cones, const double* x,
                  const double* y, double tau, double kappa, double* rx, double* ry) {
  const int V = P.V, q = P.q;
  Figures f;
  for (int i = 0; i < V; ++i) rx[i] = P.c[i] * tau;
  if (q > 0) sparseApplyT(P.A, 1.0, y, rx);
  ResidualSums sums;
  cones.forEach([&](auto& k) { k.residual(V, x, tau, rx, sums); });
  f.hz = sums.hz;
  f.sz = sums.sz;
  if (q > 0) {
    for (int i = 0; i < q; ++i) ry[i] = P.b[i] * tau;
    sparseApply(P.A, -1.0, x, ry);
    f.by = dot(q, P.b, y);
  }
  f.cx = dot(V, P.c, x);
  f.rt = -f.cx - f.by - f.hz - kappa;
  const double sigma = sc.cost, sz = f.sz;
  const double pcostS = f.cx / tau, dcostS = -(f.by + f.hz) / tau;
  const double presS = maxIgnoringNaN(norm2(q, ry) / ds.resy0, std::sqrt(sums.nrz) / ds.resz0) / tau;
  const double dresS = norm2(V, rx) / ds.resx0 / tau;
  const double relgapS =
      maxIgnoringNaN(sz / (tau * tau), std::fabs(pcostS - dcostS)) / (1 + std::fabs(pcostS) + std::fabs(dcostS));
  f.pcost = pcostS / sigma;
  f.dcost = dcostS / sigma;
  f.pres = maxIgnoringNaN(std::sqrt(unscaledSumsq(q, ry, sc.eq)) / ds.resy0O, std::sqrt(sums.nrzO) / ds.resz0O) / tau;
  f.dres = std::sqrt(unscaledSumsq(V, rx, sc.col)) / sigma / ds.resx0O / tau;
  f.relgap = maxIgnoringNaN(sz / sigma / (tau * tau), std::fabs(f.pcost - f.dcost)) /
             (1 + std::fabs(f.pcost) + std::fabs(f.dcost));
  f.mu = (sz + tau * kappa) / (cones.nu + 1);
  const double scoreS = maxIgnoringNaN(maxIgnoringNaN(presS, dresS), relgapS);
  f.score = maxIgnoringNaN(maxIgnoringNaN(maxIgnoringNaN(f.pres, f.dres), f.relgap), scoreS);
  return f;
}

namespace {

// A dual ray (h'z + b'y < 0, G'z + A'y = 0) proves the primal infeasible.
// A ray's objective must stand above the rounding of the sums that give
// it: a -1 left by the cancellation of terms of 1e16 is none.
bool dualRayFound(const Problem& P, const Scaling& sc, const DataScales& ds, Cones& cones, const double* y,
                  const double* rx, double tau, const Figures& f) {
  const int V = P.V, q = P.q;
  double absDual = 0;
  for (int i = 0; i < q; ++i) absDual += std::fabs(P.b[i] * y[i]);
  cones.forEach([&](auto& k) { k.addAbsDualObjective(absDual); });
  const double value = f.by + f.hz;
  if (!(value < 0 && -value > settings::kRayObjectiveRounding * absDual)) return false;
  double s = 0, sS = 0;
  for (int i = 0; i < V; ++i) {
    const double d = rx[i] - P.c[i] * tau;
    sS += d * d;
    s += (d / sc.col[i]) * (d / sc.col[i]);
  }
  // the objective is sigma times the original's, as is the residual
  return std::sqrt(s) * ds.rhsScale / ds.coefScale <= P.tol * (-value) &&
         std::sqrt(sS) * ds.rhsScaleS / ds.coefScaleS <= P.tol * (-value);
}

// A primal ray (c'x < 0, Gx + s = 0, Ax = 0) proves the dual infeasible,
// i.e. the primal unbounded.
bool primalRayFound(const Problem& P, const Scaling& sc, const DataScales& ds, Cones& cones, const double* x,
                    const double* ry, double tau, const Figures& f) {
  const int V = P.V, q = P.q;
  double absPrimal = 0;
  for (int i = 0; i < V; ++i) absPrimal += std::fabs(P.c[i] * x[i]);
  const double cx = f.cx;
  if (!(cx < 0 && -cx > settings::kRayObjectiveRounding * absPrimal)) return false;
  // G x + s = h tau - rz
  double hresz = 0, hreszS = 0;
  cones.forEach([&](auto& k) { k.addRayResidual(tau, hreszS, hresz); });
  double bres = 0, bresS = 0;
  for (int i = 0; i < q; ++i) {
    const double d = P.b[i] * tau - ry[i];
    bresS += d * d;
    bres += (d / sc.eq[i]) * (d / sc.eq[i]);
  }
  return std::sqrt(bres + hresz) * ds.resx0O / ds.coefScale <= P.tol * (-cx / sc.cost) &&
         std::sqrt(bresS + hreszS) * ds.resx0 / ds.coefScaleS <= P.tol * (-cx);
}

}  // namespace

bool stops(const Problem& P, const Scaling& sc, const DataScales& ds, Cones& cones, const double* x, const double* y,
           const double* rx, const double* ry, double tau, const Figures& f, const Progress& progress, Status& status,
           char* message, std::size_t messageSize) {
  const double tol = P.tol;
  if (!std::isfinite(f.score) || !std::isfinite(f.mu)) {
    status = kStalled;
    std::snprintf(message, messageSize, "the iterates are no longer finite");
    return true;
  }
  if (f.score <= tol) {
    status = kSolved;
    std::snprintf(message, messageSize, "relative gap and infeasibilities below %.1e", tol);
    return true;
  }
  if (dualRayFound(P, sc, ds, cones, y, rx, tau, f)) {
    status = kInfeasible;
    std::snprintf(message, messageSize, "a dual ray proves that no point satisfies the constraints");
    return true;
  }
  if (primalRayFound(P, sc, ds, cones, x, ry, tau, f)) {
    status = kUnbounded;
    std::snprintf(message, messageSize, "a primal ray makes the objective decrease without bound");
    return true;
  }
  // Near a solution, iterates that stop improving on the best point are
  // lost in rounding (far from one, e.g. on the way to a certificate, the
  // figures need not improve).
  if (progress.bestScore <= std::sqrt(tol) && progress.it - progress.bestIt >= settings::kStallIterations) {
    status = kStalled;
    std::snprintf(message, messageSize, "no progress in the last %d iterations", settings::kStallIterations);
    return true;
  }
  if (progress.it == P.maxiter) {
    status = kStalled;
    std::snprintf(message, messageSize, "iteration limit (%d) reached", P.maxiter);
    return true;
  }
  return false;
}

void settleBestPoint(const Problem& P, const double* history, int bestIt, Figures& f, Status& status, char* message,
                     std::size_t messageSize) {
  const double tol = P.tol;
  const double* hr = history + static_cast<std::ptrdiff_t>(bestIt) * kHistoryRows;
  f.pcost = hr[0];
  f.dcost = hr[1];
  f.relgap = hr[2];
  f.pres = hr[3];
  f.dres = hr[4];
  const double worst = maxIgnoringNaN(maxIgnoringNaN(f.pres, f.dres), f.relgap);
  const std::size_t used = std::strlen(message);
  if (worst <= tol) {
    // the original problem's figures meet the tolerance where the scaled
    // problem's stopped short of it
    status = kSolved;
    std::snprintf(message, messageSize, "relative gap and infeasibilities below %.1e", tol);
  } else if (worst <= P.tolInaccurate) {
    status = kSolvedInaccurate;
    std::snprintf(message + used, messageSize - used, "; the point of iteration %d meets %.1e, not %.1e", bestIt,
                  P.tolInaccurate, tol);
  } else {
    std::snprintf(message + used, messageSize - used, "; returning the point of iteration %d", bestIt);
  }
}

bool isNullDirection(const Problem& Q, const double* ray, const double* col, double tol, Arena& arena) {
  const int V = Q.V, p = Q.p, q = Q.q, ng = Q.cones;
  double* x = arena.take<double>(static_cast<std::size_t>(V));
  for (int j = 0; j < V; ++j) x[j] = col == nullptr ? ray[j] : ray[j] / col[j];
  double res = 0;
  int maxn2 = 0;
  for (int g = 0; g < ng; ++g) maxn2 = Q.cone[g].m * Q.cone[g].m > maxn2 ? Q.cone[g].m * Q.cone[g].m : maxn2;
  double* Lx = arena.take<double>(static_cast<std::size_t>(maxn2));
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
  double* Gx = arena.take<double>(static_cast<std::size_t>(p > q ? p : q));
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
  return cx < 0 && std::sqrt(res) * (1 + norm2(V, Q.c)) / (1 + std::sqrt(coefSquared(Q))) <= tol * (-cx);
}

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

void lmiAt(const Cone& c, int V, const double* x, double* out) {
  const std::size_t n2 = static_cast<std::size_t>(c.m) * c.m;
  copy(static_cast<int>(n2), c.M0, out);
  if (c.denseF != nullptr) {
    gemv('N', static_cast<int>(n2), V, 1.0, c.denseF, static_cast<int>(n2), x, 1.0, out);
  } else if (n2 > 0) {
    sparseApply(c.sparseF, 1.0, x, out);
  }
}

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
  return v < 0 && -v > settings::kRayObjectiveRounding * size &&
         norm2(V, r) * (1 + std::sqrt(rhsSquared(P))) / (1 + std::sqrt(coefSquared(P))) <= factor * P.tol * (-v);
}

// The presolve and the margin problem find their certificates on problems
// of their own, to tol in their own scales; the gate is there for the
// certificates that fail on P by orders of magnitude, not for those on the
// edge of tol, whose replacement (the plain iteration on a problem it could
// not simplify) is no better.
bool certificateHolds(const Problem& P, const Result& R, Arena& arena) {
  const int V = P.V, p = P.p, q = P.q;
  const double coef = 1 + std::sqrt(coefSquared(P));
  if (R.status == kInfeasible) {
    double value = 0;
    return dualRayHolds(P, R.Z, R.w, R.y, settings::kGateFactor, &value, arena);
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
    const double res = std::fmax(0.0, std::sqrt(viol) - settings::kEvaluationRounding * evaluation);
    return cx < 0 && -cx > settings::kRayObjectiveRounding * size && res * (1 + norm2(V, P.c)) / coef <= settings::kGateFactor * P.tol * (-cx);
  }
  return true;
}

// The problem after the presolve of its equalities: solved, with the

}  // namespace ipm
}  // namespace lmisolve
