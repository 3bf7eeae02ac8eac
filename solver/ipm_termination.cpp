// Termination: the ray tests (see ipm_termination.h).
#include "solver/ipm_termination.h"

#include <cmath>
#include <cstddef>

#include "solver/ipm_settings.h"

namespace lmisolve {
namespace ipm {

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
