// Every tuning constant of the interior-point solver, in one place. The
// values are those the solver was measured with (SDPLIB, the Lyapunov and
// the degenerate problems of the tests); each says what it decides.
#ifndef SOLVER_IPM_SETTINGS_H
#define SOLVER_IPM_SETTINGS_H

namespace lmisolve {
namespace ipm {
namespace settings {

// --- the step ---------------------------------------------------------------

// The corrector goes this fraction of the way to the boundary: the least
// after a poor predictor, the most after a good one, in between
// 1 - kStepFractionSlope (1 - predictor's step)^2.
constexpr double kStepFractionLeast = 0.95;
constexpr double kStepFractionMost = 0.995;
constexpr double kStepFractionSlope = 10;
// Mehrotra's centring: the corrector aims at sigma mu with sigma = (1 -
// the predictor's step)^kCentringPower.
constexpr int kCentringPower = 3;
// A step at or below this (or one that is not finite) ends the iteration.
constexpr double kStepLeast = 1e-10;

// --- the start --------------------------------------------------------------

// The least multiple of the identity S and Z (and s, z of the rows) start
// at, before they are sized to the data.
constexpr double kStartLeast = 10.0;

// --- the Newton system ------------------------------------------------------

// A plain Cholesky factor is "troubled" (and the variables are checked for
// dependence at the start) when it failed or its diagonal spans more than
// this ratio.
constexpr double kTroubledFactorRatio = 1e6;
// The QR way is taken when every cone keeps its scaled coefficients and
// the Cholesky factor failed or its diagonal spans more than this ratio.
constexpr double kQrSwitchRatio = 1e5;
// The QR way only while B (sum m^2 + p + q rows, V columns) has at most
// this many entries.
constexpr long long kQrMostEntries = 4000000;
// From this many variables the QR way factors in blocks throughout (below,
// LAPACK's own choice, which is level-2 code under 128 columns).
constexpr int kQrBlockedFrom = 64;
// The diagonal shifts tried, in turn, when H has no Cholesky factor, as
// fractions of H's largest diagonal entry.
constexpr double kCholeskyShifts[3] = {1e-14, 1e-12, 1e-10};
// Iterative refinement of a solve with a shifted factor: at most this many
// steps, until the residual's 1-norm is below kShiftRefineTolerance times
// ||b|| + ||H|| ||x||.
constexpr int kShiftRefineSteps = 10;
constexpr double kShiftRefineTolerance = 1e-13;
// The KKT solves are refined only once the score is below this (far from
// the solution the directions need no refinement), by at most
// kKktRefinePasses passes, until the residual is below kKktRefineTarget
// times the tolerance or stops halving.
constexpr double kKktRefineBelowScore = 1e-3;
constexpr int kKktRefinePasses = 3;
constexpr double kKktRefineTarget = 1e-2;
// A cone keeps its scaled coefficients as the dense m^2 x V matrix Bt
// while m^3 V is at most this; Bt is formed from the nonzeros of a sparse F
// when that costs at most 1/kSparseFormAdvantage of the dense way (which
// runs at BLAS speed).
constexpr double kDenseScaledMost = 2e6;
constexpr double kSparseFormAdvantage = 4;
// A cone that is not small works on the pattern of its data (h, the
// coefficients and the diagonal) when the pattern holds at most 1 /
// kPatternAdvantage of the m^2 entries (see LmiCone::onPattern).
constexpr double kPatternAdvantage = 8;

// --- termination ------------------------------------------------------------

// Near a solution (the best score at most sqrt (tol)), this many iterations
// without a better point end the iteration as stalled.
constexpr int kStallIterations = 5;
// From this order a step's smallest eigenvalues come from Lanczos's method
// (EigenWork::symmetricMinEig): at most kLanczosSteps steps, converged when
// the residual is below kLanczosTolerance times the matrix's size.
constexpr int kLanczosOrder = 200;
constexpr int kLanczosSteps = 80;
constexpr double kLanczosTolerance = 1e-6;
// A step found to leave a cone is shortened by kInsideShrink, at most
// kInsideTries times.
constexpr int kInsideTries = 20;
constexpr double kInsideShrink = 0.9;
// With log-det terms: the norm of x (equilibrated units) beyond which the
// iteration stops as diverging.
constexpr double kLogdetDivergence = 1e10;
// A ray's objective must be above this fraction of the sum of the
// magnitudes of its terms (a -1 left by cancellation is no ray).
constexpr double kRayObjectiveRounding = 1e-9;
// The certificates found by the presolve or the margin problem must hold
// on the problem as given to this factor times the tolerance.
constexpr double kGateFactor = 10;
// In that test of a primal ray, the violation of the LMIs is taken less
// this fraction of the size of the evaluation of L(x) (its rounding).
constexpr double kEvaluationRounding = 1e-15;

// --- equilibration ----------------------------------------------------------

// The factors of Ruiz's iteration stay within [kScaleLeast, kScaleMost];
// the iteration makes at most kRuizPasses passes and stops when every row
// and column is within kRuizDone of 1. The cost's factor is bounded alike.
constexpr double kScaleLeast = 1e-12;
constexpr double kScaleMost = 1e12;
constexpr int kRuizPasses = 40;
constexpr double kRuizDone = 1.5;

// --- the presolve -----------------------------------------------------------

// The rank of the equalities is examined (densely) while q^2 V is at most
// this; a pivot below kEqualityPivot of the first marks a dependent row.
constexpr double kEqualityRankMostWork = 1e10;
constexpr double kEqualityPivot = 1e-10;
// A dependent row is inconsistent when the residual it leaves is above
// this fraction of tol (1 + ||b||) (or the mismatch above tol times the
// size of the numbers that cancel in it).
constexpr double kEqualityResidual = 0.1;
// An inconsistency's certificate must give b'y = -1 to this.
constexpr double kEqualityCertificateObjective = 1e-9;
// The dependent variables: a pivot of the pivoted Cholesky factor of the
// first Newton matrix below kVariablePivot of the largest marks one, and a
// null direction n with |c'n| above kVariableCost (1 + the size of its
// terms) is a primal ray.
constexpr double kVariablePivot = 1e-13;
constexpr double kVariableCost = 1e-9;

}  // namespace settings
}  // namespace ipm
}  // namespace lmisolve

#endif
