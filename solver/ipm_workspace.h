// The iteration's memory in one place: every array of the cones, the
// eigensolvers, the Newton system and the iteration's own vectors, taken
// from the arena once, before the first iteration (the host's memory: the
// core holds no heap memory of its own).
#ifndef SOLVER_IPM_WORKSPACE_H
#define SOLVER_IPM_WORKSPACE_H

#include <cstddef>
#include <initializer_list>

#include "solver/ipm_base.h"
#include "solver/ipm_cones.h"
#include "solver/ipm_newton.h"

namespace lmisolve {
namespace ipm {

struct Workspace {
  Cones cones;
  EigenWork eig;
  NewtonSystem newton;
  double *rx = nullptr, *ry = nullptr;                // the residuals of the embedding (V, q)
  double *x1 = nullptr, *y1 = nullptr;                // the tau column's solution
  double *x2 = nullptr, *y2 = nullptr;                // the predictor's, then the corrector's
  double *dx = nullptr, *dy = nullptr;                // the step
  double *px = nullptr, *py = nullptr;                // the KKT right sides (2 columns)
  double *bestX = nullptr, *bestY = nullptr;          // the best point met

  void allocate(const Problem& P, const Scaling& sc, Result& R, const CoreHost& host, Arena& arena) {
    const std::size_t V = static_cast<std::size_t>(P.V), q = static_cast<std::size_t>(P.q);
    cones.setUp(P, sc, R, host, arena);
    newton.allocate(P, cones, arena);
    eig.allocate(cones.maxm, cones.maxSmall, arena);
    for (double** a : {&rx, &x1, &x2, &dx, &bestX}) *a = arena.take<double>(V);
    for (double** a : {&ry, &y1, &y2, &dy, &bestY}) *a = arena.take<double>(q);
    px = arena.take<double>(2 * V);
    py = arena.take<double>(2 * q);
  }
};

}  // namespace ipm
}  // namespace lmisolve

#endif
