// The smallest eigenvalue a step's length comes from (EigenWork), on the
// orders where Lanczos's estimate replaces the full reduction: it must
// never lie above the true smallest eigenvalue (the step would leave the
// cone) and must lie close below it (the step would shrink), on spectra
// made to trouble Lanczos: a multiple eigenvalue, a cluster at the bottom,
// one eigenvalue far below the rest on a single coordinate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dense/lapack.h"
#include "solver/ipm_base.h"
#include "solver/ipm_cones.h"
#include "solver/ipm_settings.h"
#include "tests/support/calloc_host.h"

namespace {

using lmisolve::ipm::Arena;
using lmisolve::ipm::EigenWork;
using Vec = std::vector<double>;

// Q diag (ev) Q' for a random orthogonal Q (from the QR factor of a
// Gaussian matrix), or diag (ev) itself.
Vec withSpectrum(const Vec& ev, bool rotate, std::mt19937& gen) {
  const int m = static_cast<int>(ev.size());
  Vec X(static_cast<std::size_t>(m) * m, 0.0);
  if (!rotate) {
    for (int i = 0; i < m; ++i) X[i * (m + 1)] = ev[i];
    return X;
  }
  std::normal_distribution<double> N(0, 1);
  Vec Q(X.size()), tau(m), work(64 * static_cast<std::size_t>(m));
  for (double& q : Q) q = N(gen);
  const blas_int M = m, LW = static_cast<blas_int>(work.size());
  blas_int info = 0;
  dgeqrf_(&M, &M, Q.data(), &M, tau.data(), work.data(), &LW, &info);
  dorgqr_(&M, &M, &M, Q.data(), &M, tau.data(), work.data(), &LW, &info);
  Vec QD = Q;
  for (int k = 0; k < m; ++k)
    for (int i = 0; i < m; ++i) QD[i + k * m] *= ev[k];
  lmisolve::ipm::gemm('N', 'T', m, m, m, 1.0, QD.data(), m, Q.data(), m, 0.0, X.data(), m);
  return X;
}

TEST(StepEigenvalue, ALowerEstimateCloseToTheSmallest) {
  const int m = lmisolve::ipm::settings::kLanczosOrder + 50;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> U(0, 1);
  struct Case {
    const char* name;
    Vec ev;
    bool rotate;
  };
  std::vector<Case> cases;
  {
    Vec ev(m);
    for (double& e : ev) e = -3 + 10 * U(gen);
    cases.push_back({"spread", ev, true});
  }
  cases.push_back({"multiple", Vec(m, -0.5), true});
  {
    Vec ev(m);
    for (int i = 0; i < m; ++i) ev[i] = i < 50 ? -1 - 1e-9 * i : 100 * U(gen);
    cases.push_back({"clusterAtTheBottom", ev, true});
  }
  {
    Vec ev(m);
    for (double& e : ev) e = 1 + U(gen);
    ev[m / 3] = -40;
    cases.push_back({"oneFarBelowOnACoordinate", ev, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // X with D_ij = 1 / sqrt (lam_i lam_j) applied: X = D^-1 .* A
    const Vec A = withSpectrum(c.ev, c.rotate, gen);
    Vec lam(m), X(A.size()), scratch(A.size());
    for (double& l : lam) l = 0.5 + U(gen);
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) X[i + j * m] = A[i + j * m] * std::sqrt(lam[i] * lam[j]);
    CallocHost host;
    Arena arena(host);
    EigenWork eig;
    eig.allocate(m, m, arena);
    const double lo = eig.symmetricMinEig(X.data(), lam.data(), m, scratch.data());
    const double truth = *std::min_element(c.ev.begin(), c.ev.end());
    double size = 0;
    for (double e : c.ev) size = std::fmax(size, std::fabs(e));
    EXPECT_LE(lo, truth + 1e-12 * size);
    EXPECT_GE(lo, truth - 1e-5 * size);
    arena.releaseAll();
  }
}

}  // namespace
