// What the drivers do to a problem before and around the iteration: the
// equilibration, the rank of the equalities, the copies with rows or
// columns left out, and the margin problem of a feasibility problem.
#ifndef SOLVER_IPM_PRESOLVE_H
#define SOLVER_IPM_PRESOLVE_H

#include "solver/ipm_base.h"

namespace lmisolve {
namespace ipm {

// Fills S (a copy of P with the scaled data, its cones in `cones`) and sc
// (see Scaling).
void equilibrate(const Problem& P, Arena& arena, Problem& S, Cone* cones, Scaling& sc);

// What the rank-revealing factorisation of the equalities found.
struct EqualityRank {
  bool done = false;        // false: not examined (too large), all kept
  int kept = 0;             // independent rows kept
  bool* keep = nullptr;     // q entries
  bool inconsistent = false;
  int row = -1;             // an inconsistent row: a combination of kept rows with another right side
  double mismatch = 0;      // its right side minus the combination's
  double* certificate = nullptr;  // q entries: y with A'y = 0, b'y = -1
};

// The dependent equalities of P and whether they are consistent (see
// ipm_presolve.cpp).
EqualityRank rankOfEqualities(const Problem& P, Arena& arena);

// A copy of A with only the rows, resp. the columns, marked in keep
// (renumbered in order).
SparseMatrix keptRows(const SparseMatrix& A, const bool* keep, int kept, Arena& arena);
SparseMatrix keptColumns(const SparseMatrix& A, const bool* keep, int kept, Arena& arena);

// --- feasibility problems -----------------------------------------------------

// With c = 0 every feasible point is optimal; the one returned is strictly
// feasible where the constraints allow it: the margin problem
//   maximise t  subject to  M_g(x) - t I >= 0,  G x + t <= h,  t <= 1,  A x = b
// (over x and t) has t > 0 exactly when a point exists at which every LMI is
// positive definite and every row strict, and t < 0 when no point satisfies
// the constraints, its dual then a certificate. The cap t <= 1 keeps it
// bounded (a homogeneous system has points of any margin).
//
// The margin problem of `given` in `out`, its cones in `cones`.
void marginProblem(const Problem& given, Arena& arena, Problem& out, Cone* cones);

}  // namespace ipm
}  // namespace lmisolve

#endif
