// The ray tests of the drivers: whether a certificate found on a
// transformed problem holds on the problem as given.
#ifndef SOLVER_IPM_TERMINATION_H
#define SOLVER_IPM_TERMINATION_H

#include "solver/ipm_base.h"

namespace lmisolve {
namespace ipm {

// The smallest eigenvalue of the symmetric X (m x m; destroyed), NaN when
// the eigensolver fails.
double smallestEigenvalue(int m, double* X, Arena& arena);

// M_g(x) = M0 + F x of the original data (m x m) into out.
void lmiAt(const Cone& c, int V, const double* x, double* out);

// The iteration's test of a dual ray (Z, w, y) of P, to factor tol: the
// objective value = sum <M0, Z> + h'w + b'y negative, above the rounding of
// its sums, and ||sum L'(Z) - G'w - A'y|| (1 + ||h, M0, b||) / (1 + ||G, A,
// F||) <= factor tol (-value).
bool dualRayHolds(const Problem& P, double* const* Z, const double* w, const double* y, double factor, double* value,
                  Arena& arena);

// Whether the certificate in R (infeasible: Z, w, y; unbounded: x) holds
// for P itself, by the tests of the iteration to settings::kGateFactor tol.
bool certificateHolds(const Problem& P, const Result& R, Arena& arena);

}  // namespace ipm
}  // namespace lmisolve

#endif
