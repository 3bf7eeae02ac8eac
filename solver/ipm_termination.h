// Termination: the residuals of the embedding and the figures of the
// iterate, the stopping rules with the certificates (a dual ray proves the
// primal infeasible, a primal ray the dual infeasible), the status and the
// message, the result's final form; and the ray tests of the drivers,
// whether a certificate found on a transformed problem holds on the problem
// as given.
#ifndef SOLVER_IPM_TERMINATION_H
#define SOLVER_IPM_TERMINATION_H

#include <cstddef>

#include "solver/ipm_base.h"
#include "solver/ipm_cones.h"

namespace lmisolve {
namespace ipm {

// --- the iteration's ---------------------------------------------------------------

// The scales of the figures and of the rays' tests: the scaled problem's,
// which the iteration drives down, and the original's, in which every
// figure is reported.
struct DataScales {
  double resx0 = 1, resy0 = 1, resz0 = 1;     // 1 + ||c||, 1 + ||b||, 1 + ||h, M0|| (scaled)
  double resx0O = 1, resy0O = 1, resz0O = 1;  // the same of the original
  double coefScale = 1, rhsScale = 1;         // 1 + ||G, A, F||, 1 + ||h, M0, b|| (original)
  double coefScaleS = 1, rhsScaleS = 1;       // the same of the scaled
  void compute(const Problem& P, const Problem& O);
};

// The figures of an iterate (x, y, the cones' point, tau, kappa).
struct Figures {
  double cx = 0, by = 0, hz = 0, sz = 0;  // c'x, b'y, h'z, s'z of the scaled problem
  double rt = 0;                          // the residual of the embedding's tau row
  double pcost = kNaN, dcost = kNaN, relgap = kNaN, pres = kNaN, dres = kNaN;  // the original's
  double mu = kNaN;
  double score = kNaN;  // the worst figure of either problem
};

// The residuals of the embedding into rx (V), ry (q) and the cones' rz, and
// the figures of the normalised point.
Figures residuals(const Problem& P, const Scaling& sc, const DataScales& ds, Cones& cones, const double* x,
                  const double* y, double tau, double kappa, double* rx, double* ry);

// The stopping rules, in turn: figures no longer finite, the tolerance met,
// a dual ray, a primal ray, no progress near a solution, the iteration
// limit. True (with the status and the message) when the iteration ends.
struct Progress {
  int it = 0;
  double bestScore = kInf;
  int bestIt = 0;
};
bool stops(const Problem& P, const Scaling& sc, const DataScales& ds, Cones& cones, const double* x, const double* y,
           const double* rx, const double* ry, double tau, const Figures& f, const Progress& progress, Status& status,
           char* message, std::size_t messageSize);

// A stall returns the best point met, that of iteration bestIt: its figures
// (from the history) into f, and the status they deserve, the message
// completed.
void settleBestPoint(const Problem& P, const double* history, int bestIt, Figures& f, Status& status, char* message,
                     std::size_t messageSize);

// Whether x (in the variables of Q, or carried there by dividing by col
// when col is not null) is a primal ray of Q to tol: ||(L(x), G x, A x)||
// (1 + ||c||) / (1 + ||L, G, A||) <= tol |c'x|, the iteration's test.
bool isNullDirection(const Problem& Q, const double* ray, const double* col, double tol, Arena& arena);

// --- the drivers' ---------------------------------------------------------------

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
