// The interior-point iteration (see ipm.h).
//
// In the cone form used here every constraint is G x + s = h with s in a
// cone: for an LMI, G x = -L(x), h = M0 and s = M(x) >= 0; for the linear
// rows the nonnegative orthant (ipm_cones.h). The embedding adds tau,
// kappa >= 0:
//   [0; 0; s; kappa] = [0 A' G' c; -A 0 0 b; -G 0 0 h; -c' -b' -h' 0] [x; y; z; tau].
// Each iteration computes the Nesterov-Todd scaling of every cone, the
// Newton matrix H = sum_g G_g' (W_g' W_g)^-1 G_g (ipm_newton.h), and solves
// the linearised embedding for a predictor and a corrector step; each needs
// a solve with H, and so does the tau column (shared by both). The
// residuals, the stopping rules and the certificates are in
// ipm_termination.h, the tuning constants in ipm_settings.h.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "solver/ipm_base.h"
#include "solver/ipm_settings.h"
#include "solver/ipm_termination.h"
#include "solver/ipm_workspace.h"

namespace lmisolve {
namespace ipm {
namespace {

class Solver {
 public:
  // pr: the scaled problem, original: the problem as given, sc: the scaling
  // between them (see equilibrate).
  Solver(const Problem& pr, const Problem& original, const Scaling& sc, CoreHost& host, Result& res,
         VariableRank* varRank)
      : P(pr), O(original), sc_(sc), host_(host), R(res), arena_(host), varRank_(varRank) {}
  void run();

 private:
  void setUp();
  void start();
  void record();
  void keepBest();
  bool scaleAndFactor();
  void tauColumnAndPredictor(double ktol);
  void predictorCorrector(double ktol);
  bool stepIsUsable();
  void update();
  void finish();
  void logdetFigures();
  bool logdetStops();
  void print(const char* fmt, ...);

  const Problem& P;
  const Problem& O;
  const Scaling& sc_;
  CoreHost& host_;
  Result& R;
  Arena arena_;
  VariableRank* varRank_;  // null: no check of the variables
  int V = 0, q = 0;
  Workspace W;
  DataScales scales_;
  Figures F;
  Progress progress_;
  double t0_ = 0;
  double* x = nullptr;  // the result's x and y
  double* y = nullptr;
  double tau = 1, kappa = 1, bestTau = 1;
  double step = kNaN, alpha = 0, dtau = 0, dkap = 0;
  double den = 0;  // the tau column's denominator
  Status status = kStalled;
  int qrSteps = 0, shiftedSteps = 0;
  // With log-det terms the iteration is the infeasible-start primal-dual
  // method: tau stays 1, the log-det cones are held at their targets and
  // the others driven to 0 (see logdetFigures).
  bool logdet_ = false;
  int nuOrdinary_ = 0;
  double largestTarget_ = 0;
  double* chol_ = nullptr;  // maxm^2 of scratch for the log-determinants
  double* prod_ = nullptr;  // maxm^2 of scratch for S Z
};

void Solver::print(const char* fmt, ...) {
  char line[400];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  host_.print(line);
}

void Solver::run() {
  setUp();
  start();
  for (progress_.it = 0; progress_.it <= P.maxiter; ++progress_.it) {
    F = residuals(P, sc_, scales_, W.cones, x, y, tau, kappa, W.rx, W.ry);
    if (logdet_) logdetFigures();
    record();
    keepBest();
    if (logdet_ ? logdetStops()
                : stops(P, sc_, scales_, W.cones, x, y, W.rx, W.ry, tau, F, progress_, status, R.message,
                        sizeof R.message))
      break;
    if (!scaleAndFactor()) break;
    // Far from the solution the directions need no refinement.
    const double ktol = F.score < settings::kKktRefineBelowScore ? P.tol : kInf;
    tauColumnAndPredictor(ktol);
    predictorCorrector(ktol);
    if (!stepIsUsable()) break;
    update();
  }
  finish();
  arena_.releaseAll();
}

// The workspace, the history and the data's scales.
void Solver::setUp() {
  V = P.V;
  q = P.q;
  t0_ = host_.seconds();
  W.allocate(P, sc_, R, host_, arena_);
  x = R.x;
  y = R.y;
  for (int i = 0; i < kHistoryRows * (P.maxiter + 1); ++i) R.history[i] = kNaN;
  scales_.compute(P, O);
  nuOrdinary_ = W.cones.nu;
  if (P.logdet != nullptr) {
    for (int g = 0; g < W.cones.ng; ++g) {
      LmiCone& k = W.cones.lmi[g];
      if (!(P.logdet[g] > 0) || k.m == 0) continue;
      k.target = sc_.cost * P.logdet[g];
      largestTarget_ = std::fmax(largestTarget_, k.target);
      nuOrdinary_ -= k.m;
      logdet_ = true;
    }
  }
  if (logdet_) {
    chol_ = arena_.take<double>(static_cast<std::size_t>(W.cones.maxm) * W.cones.maxm);
    prod_ = arena_.take<double>(static_cast<std::size_t>(W.cones.maxm) * W.cones.maxm);
  }
}

// The figures with log-det terms, in the original units: the objective
// c'x - sum w log det S, the dual's -<M0, Z> - h'z - b'y + sum w (m + log
// det Z - m log w), and the gap as the sum of the ordinary cones' <S, Z>
// and of each log-det cone's <S, Z> - w m - w log det (S Z / w) (each >= 0,
// 0 exactly where S Z = w I). mu, which centres the ordinary cones, is
// their complementarity alone (scaled units). The gap sees a log-det cone's
// distance d from S Z = w I only as d^2, and so does the objective: the
// point is known to tol only when d is, and the score holds d itself,
// ||S Z - w I|| / (w sqrt m).
void Solver::logdetFigures() {
  const double sigma = sc_.cost;
  double pcost = F.pcost, dcost = F.dcost, szLogdet = 0, gapLogdet = 0, centrality = 0;
  bool finite = true;
  for (int g = 0; g < W.cones.ng && finite; ++g) {
    const LmiCone& k = W.cones.lmi[g];
    if (!(k.target > 0)) continue;
    const int m = k.m;
    const double w = k.target / sigma;
    double logDelta = 0, logS = 0, logZ = 0;
    for (int a = 0; a < m; ++a) logDelta += std::log(k.unscale[a]);
    for (int pass = 0; pass < 2 && finite; ++pass) {
      copy(m * m, pass == 0 ? k.S : k.Z, chol_);
      finite = potrf('L', m, chol_, m) == 0;
      double s = 0;
      for (int a = 0; a < m && finite; ++a) s += 2 * std::log(chol_[a * (m + 1)]);
      (pass == 0 ? logS : logZ) = s;
    }
    if (!finite) break;
    const double sz = dot(m * m, k.S, k.Z);
    szLogdet += sz;
    gemm('N', 'N', m, m, m, 1.0, k.S, m, k.Z, m, 0.0, prod_, m);
    for (int a = 0; a < m; ++a) prod_[a * (m + 1)] -= k.target;
    centrality = std::fmax(centrality, norm2(m * m, prod_) / (k.target * std::sqrt(static_cast<double>(m))));
    // the original's log det S and log det Z (see LmiCone::unscaleResult)
    const double logSo = logS - 2 * logDelta, logZo = logZ + 2 * logDelta - m * std::log(sigma);
    pcost -= w * logSo;
    dcost += w * (m + logZo - m * std::log(w));
    gapLogdet += sz / sigma - w * m - w * (logSo + logZo - m * std::log(w));
  }
  if (!finite) {
    F.pcost = F.dcost = F.relgap = F.mu = F.score = kNaN;
    return;
  }
  const double ordinary = (F.sz - szLogdet) / sigma;
  F.pcost = pcost;
  F.dcost = dcost;
  F.relgap = std::fmax(ordinary + gapLogdet, std::fabs(pcost - dcost)) / (1 + std::fabs(pcost) + std::fabs(dcost));
  F.mu = nuOrdinary_ > 0 ? (F.sz - szLogdet) / nuOrdinary_ : 0;
  F.score = maxIgnoringNaN(maxIgnoringNaN(maxIgnoringNaN(F.pres, F.dres), F.relgap), centrality);
}

// The stopping rules with log-det terms: no ray tests (the drivers look for
// certificates when the iteration ends without a point).
bool Solver::logdetStops() {
  const double tol = P.tol;
  if (!std::isfinite(F.score) || !std::isfinite(F.mu)) {
    status = kStalled;
    std::snprintf(R.message, sizeof R.message, "the iterates are no longer finite");
    return true;
  }
  if (F.score <= tol) {
    status = kSolved;
    std::snprintf(R.message, sizeof R.message, "relative gap and infeasibilities below %.1e", tol);
    return true;
  }
  if (progress_.it - progress_.bestIt >= settings::kStallIterations) {
    status = kStalled;
    std::snprintf(R.message, sizeof R.message, "no progress in the last %d iterations", settings::kStallIterations);
    return true;
  }
  // In the equilibrated problem's units, where the data are of size 1 (and
  // the log-det terms' weights those of their targets), a point this far
  // out is on its way along a ray (the drivers look for it).
  if (norm2(V, x) > settings::kLogdetDivergence * (1 + largestTarget_)) {
    status = kStalled;
    std::snprintf(R.message, sizeof R.message, "the iterates grow without bound");
    return true;
  }
  if (progress_.it == P.maxiter) {
    status = kStalled;
    std::snprintf(R.message, sizeof R.message, "iteration limit (%d) reached", P.maxiter);
    return true;
  }
  return false;
}

// Every cone at its start (see the cones' start), x = x0 or 0, tau = 1 and
// kappa at the centre; with neither an LMI nor a row (equalities only)
// there is no complementarity to centre on, and kappa starts at 1 as tau.
void Solver::start() {
  if (P.x0 != nullptr) copy(V, P.x0, x); else zero(V, x);
  zero(q, y);
  W.cones.forEachLmi([&](LmiCone& k) { k.start(V, P.c); });
  W.cones.rows.start(V, P.c);
  double sz = 0;
  W.cones.forEach([&](auto& k) { sz += k.complementarity(); });
  tau = 1;
  kappa = W.cones.nu > 0 ? sz / W.cones.nu : 1;
}

// The history's column of the iteration and its line.
void Solver::record() {
  const int it = progress_.it;
  const double elapsed = P.elapsedAtStart + host_.seconds() - t0_;
  double* hr = R.history + static_cast<std::ptrdiff_t>(it) * kHistoryRows;
  hr[0] = F.pcost;
  hr[1] = F.dcost;
  hr[2] = F.relgap;
  hr[3] = F.pres;
  hr[4] = F.dres;
  hr[5] = step;
  hr[6] = F.mu;
  hr[7] = elapsed;
  if (!P.verbose) return;
  if (it == 0) {
    print("%4s %16s %16s %9s %9s %9s %6s %9s %8s\n", "iter", "primal", "dual", "gap", "pinf", "dinf", "step", "mu",
          "time");
    print("%4d %16.8e %16.8e %9.2e %9.2e %9.2e %6s %9.2e %7.3fs\n", it, F.pcost, F.dcost, F.relgap, F.pres, F.dres, "-",
          F.mu, elapsed);
  } else {
    print("%4d %16.8e %16.8e %9.2e %9.2e %9.2e %6.3f %9.2e %7.3fs\n", it, F.pcost, F.dcost, F.relgap, F.pres, F.dres,
          step, F.mu, elapsed);
  }
}

void Solver::keepBest() {
  if (!(F.score < progress_.bestScore)) return;
  progress_.bestScore = F.score;
  progress_.bestIt = progress_.it;
  bestTau = tau;
  copy(V, x, W.bestX);
  copy(q, y, W.bestY);
  W.cones.forEach([&](auto& k) { k.keepBest(); });
}

// The cones' scalings, the Newton matrix and its factor, and the scaled
// right sides; false (with the status and the message) when the iteration
// ends.
bool Solver::scaleAndFactor() {
  bool ok = W.cones.rows.scaling(V, W.eig);
  for (int g = 0; g < W.cones.ng && ok; ++g) ok = W.cones.lmi[g].scaling(V, W.eig);
  if (!ok) {
    status = kStalled;
    std::snprintf(R.message, sizeof R.message, "a slack or a dual matrix lost positive definiteness (rounding)");
    return false;
  }
  const bool factored = W.newton.factor(W.cones, host_, sc_, R.message, sizeof R.message);
  qrSteps += W.newton.tookQR() ? 1 : 0;
  shiftedSteps += W.newton.shifted() ? 1 : 0;
  // At the start S and Z are multiples of the identity, so that H (with
  // A'A) is the Gram matrix of the coefficients: singular exactly when
  // some variables depend on others.
  if (progress_.it == 0 && varRank_ != nullptr && W.newton.troubled() &&
      W.newton.dependentVariables(O, sc_, *varRank_, arena_)) {
    status = kStalled;
    std::snprintf(R.message, sizeof R.message, "dependent variables");
    return false;
  }
  if (!factored) {
    status = kStalled;
    return false;
  }
  W.cones.forEach([&](auto& k) { k.scaleRightSides(); });
  return true;
}

// The tau column and the predictor (sigma = 0) in one solve: column 1:
// (-c, b, h~); column 2: (-rx, ry, rz~ + lambda).
void Solver::tauColumnAndPredictor(double ktol) {
  for (int i = 0; i < V; ++i) {
    W.px[i] = -P.c[i];
    W.px[i + V] = -W.rx[i];
  }
  for (int i = 0; i < q; ++i) {
    W.py[i] = P.b[i];
    W.py[i + q] = W.ry[i];
  }
  W.cones.forEach([&](auto& k) { k.predictorColumns(); });
  W.newton.kkt(W.cones, 2, W.px, W.py, &ConeVectors::pz, ktol);
  copy(V, W.newton.ux(), W.x1);
  copy(q, W.newton.uy(), W.y1);
  W.cones.forEach([&](auto& k) { k.takeColumn(0, &ConeVectors::z1); });
  den = kappa / tau - dot(V, P.c, W.x1) - dot(q, P.b, W.y1);
  W.cones.forEach([&](auto& k) { den -= k.scaledRightSideDot(&ConeVectors::z1); });
}

// Pass 1 the predictor, pass 2 Mehrotra's corrector: the step (dx, dy,
// dtau, dkap and the cones' ds, dz) and its length alpha. (Centring
// correctors beyond these were tried: they save an iteration here and
// there but cost more than they save at every size measured.)
void Solver::predictorCorrector(double ktol) {
  double apred = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    double eta = 1, rhsT;
    if (pass == 1) {
      copy(V, W.newton.ux() + V, W.x2);
      copy(q, W.newton.uy() + q, W.y2);
      W.cones.forEach([&](auto& k) { k.takeColumn(1, &ConeVectors::z2); });
      rhsT = -tau * kappa;
    } else {
      const double centring = std::fmax(0.0, std::fmin(1.0, std::pow(1 - alpha, settings::kCentringPower)));
      // with log-det terms every step aims at the whole residual
      eta = logdet_ ? 1 : 1 - centring;
      W.cones.forEach([&](auto& k) { k.correctorColumn(centring, F.mu, eta); });
      rhsT = -tau * kappa + centring * F.mu - dtau * dkap;
      for (int i = 0; i < V; ++i) W.px[i] = -eta * W.rx[i];
      for (int i = 0; i < q; ++i) W.py[i] = eta * W.ry[i];
      W.newton.kkt(W.cones, 1, W.px, W.py, &ConeVectors::pz, ktol);
      copy(V, W.newton.ux(), W.x2);
      copy(q, W.newton.uy(), W.y2);
      W.cones.forEach([&](auto& k) { k.takeColumn(0, &ConeVectors::z2); });
    }
    double num = -eta * F.rt + dot(V, P.c, W.x2) + dot(q, P.b, W.y2);
    num += W.cones.rows.scaledRightSideDot(&ConeVectors::z2);
    num += rhsT / tau;
    W.cones.forEachLmi([&](LmiCone& k) { num += k.scaledRightSideDot(&ConeVectors::z2); });
    dtau = logdet_ ? 0 : num / den;
    dkap = logdet_ ? 0 : (rhsT - kappa * dtau) / tau;
    for (int i = 0; i < V; ++i) W.dx[i] = W.x2[i] + dtau * W.x1[i];
    for (int i = 0; i < q; ++i) W.dy[i] = W.y2[i] + dtau * W.y1[i];
    // the largest step that keeps every cone's point inside
    double amax = kInf;
    W.cones.forEach([&](auto& k) {
      const double e = k.direction(V, W.dx, dtau, eta, pass, W.eig);
      if (e < 0) amax = std::fmin(amax, -1 / e);
    });
    if (dtau < 0) amax = std::fmin(amax, -tau / dtau);
    if (dkap < 0) amax = std::fmin(amax, -kappa / dkap);
    if (pass == 1) {
      alpha = std::fmin(1.0, amax);
      apred = alpha;
    } else {
      // The fraction of the way to the boundary: the least after a poor
      // predictor, up to the most after a good one.
      const double fraction =
          std::fmin(settings::kStepFractionMost,
                    std::fmax(settings::kStepFractionLeast, 1 - settings::kStepFractionSlope * (1 - apred) * (1 - apred)));
      alpha = std::fmin(1.0, fraction * amax);
      // the large cones' boundaries come from estimates: the step is
      // checked, and shortened where it would leave a cone
      for (int tries = 0; tries < settings::kInsideTries; ++tries) {
        bool inside = true;
        W.cones.forEachLmi([&](LmiCone& k) { inside = inside && k.keepsInside(alpha); });
        if (inside) break;
        alpha *= settings::kInsideShrink;
      }
    }
  }
}

bool Solver::stepIsUsable() {
  bool finite = std::isfinite(dtau) && std::isfinite(dkap);
  for (int i = 0; i < V && finite; ++i) finite = std::isfinite(W.dx[i]);
  if (!(alpha > settings::kStepLeast) || !finite) {
    status = kStalled;
    std::snprintf(R.message, sizeof R.message, "no progress: the step length fell to zero");
    return false;
  }
  step = alpha;
  return true;
}

// Additive updates in the original space: near the optimum Ri is far from
// orthogonal, and recomputing S and Z from the scaled point would cost them
// more digits than the step carries.
void Solver::update() {
  axpy(V, alpha, W.dx, x);
  axpy(q, alpha, W.dy, y);
  W.cones.forEach([&](auto& k) { k.update(alpha); });
  tau += alpha * dtau;
  kappa += alpha * dkap;
}

// The point normalised as the status asks, back in the original problem,
// and the result's figures.
void Solver::finish() {
  R.iterations = progress_.it;
  const double sigma = sc_.cost;
  auto normalise = [&](double s) {
    scale(V, s, x);
    scale(q, s, y);
    W.cones.forEach([&](auto& k) { k.normalise(s); });
  };
  switch (status) {
    case kSolved:
      normalise(1 / tau);
      break;
    case kInfeasible:
      // to a dual objective of -sigma in the scaled problem, -1 in the original
      normalise(-sigma / (F.by + F.hz));
      break;
    case kUnbounded:
      scale(V, sigma / (-F.cx), x);
      break;
    case kStalled:
      if (std::isfinite(progress_.bestScore)) {
        copy(V, W.bestX, x);
        copy(q, W.bestY, y);
        W.cones.forEach([&](auto& k) { k.restoreBest(); });
        tau = bestTau;
        normalise(1 / tau);
        settleBestPoint(P, R.history, progress_.bestIt, F, status, R.message, sizeof R.message);
      }
      break;
    default:
      break;
  }
  // back to the original problem (see equilibrate)
  for (int j = 0; j < V; ++j) x[j] *= sc_.col[j];
  for (int i = 0; i < q; ++i) y[i] *= sc_.eq[i] / sigma;
  W.cones.forEach([&](auto& k) { k.unscaleResult(sigma); });
  R.status = status;
  R.primal = F.pcost;
  R.dual = F.dcost;
  R.gap = F.relgap;
  R.pinf = F.pres;
  R.dinf = F.dres;
  R.qrIterations = qrSteps;
  R.shiftedIterations = shiftedSteps;
}

}  // namespace

void runIteration(const Problem& pr, const Problem& original, const Scaling& sc, CoreHost& host, Result& R,
                  VariableRank* varRank) {
  Solver solver(pr, original, sc, host, R, varRank);
  solver.run();
}

}  // namespace ipm
}  // namespace lmisolve
