// The Lyapunov-type detbarrier problem of the benchmarks.
#ifndef BENCH_LYAPUNOV_H
#define BENCH_LYAPUNOV_H

#include <cmath>
#include <random>

#include "tests/support/detbarrier_problem.h"

namespace bench {

using detbarrier_test::Array;
using detbarrier_test::Problem;

// One symmetric block X of order n in M = M0 + [XA + A'X, 0; 0, X], m = 2n:
// the cross term C = [I 0], D = [A 0] and the plus term [0 I]. A = -I plus a
// small random part and M0 = 2I keep M positive definite at the point.
inline Problem lyapunovProblem(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int m = 2 * n;
  Problem p;
  p.shape.m = m;
  p.shape.symOrder = {n};
  p.shape.symTerms = {{{1, 0, 1}}};
  p.symLen = n * (n + 1) / 2;
  p.V = p.symLen;
  p.np = n;
  p.nc = n;
  p.layout = Array::row({1, 0, 0, 0, double(n)});
  p.symTerms = Array(1, 3, {1, 0, 1});
  p.symPlus = Array(n, m);
  p.symMinus = Array(0, m);
  p.symCrossLeft = Array(n, m);
  p.symCrossRight = Array(n, m);
  for (int i = 0; i < n; ++i) {
    p.symPlus(i, n + i) = 1.0;
    p.symCrossLeft(i, i) = 1.0;
    for (int j = 0; j < n; ++j) p.symCrossRight(i, j) = (i == j ? -1.0 : 0.0) + 0.2 * unit(rng) / std::sqrt(n);
  }
  p.skewTerms = Array(0, 1);
  p.skewLeft = Array(0, m);
  p.skewRight = Array(0, m);
  p.rectTerms = Array(0, 1);
  p.rectLeft = Array(0, m);
  p.rectRight = Array(0, m);
  p.scalarTerms = Array(0, 2);
  p.scalarPlus = Array(m, 0);
  p.scalarMinus = Array(m, 0);
  p.scalarFactors = Array(m, 0);
  p.scalarFactorsT = Array(0, m);
  p.constTerm = Array(m, m);
  for (int i = 0; i < m; ++i) p.constTerm(i, i) = 2.0;
  p.x.resize(p.V);
  for (double& v : p.x) v = 0.3 * unit(rng) / n;
  return p;
}

}  // namespace bench

#endif
