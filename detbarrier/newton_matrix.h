// The Newton (Schur complement) matrix of one LMI for an interior-point
// method, from the kernels' tables and no host: for the scaling R (m x m)
// of the LMI M(x) = M0 + sum_i x_i A_i,
//
//   H_ij = trace (R A_i R' R A_j R'),
//
// which is the Hessian of -log det at M = I for the coefficients R A_i R'.
// The coefficient rows (of m columns) are carried through the scaling from
// the right, the scalar factor columns (of m rows) from the left; the Gram
// products of every kind and across kinds are then those of M = I, and the
// Hessian kernels add their terms into H.
#ifndef DETBARRIER_NEWTON_MATRIX_H
#define DETBARRIER_NEWTON_MATRIX_H

#include <cstddef>
#include <cstdint>

#include "detbarrier/kind_tables.h"
#include "layout/layout.h"

namespace barrier {

// One LMI's terms, decoded once: the layout of the decision vector (V), the
// term counts and the coefficients as the kernels read them (unscaled), and
// the order m. Plain data; the tables point into the caller's memory.
struct KernelCone {
  BlockLayout layout;
  TermCounts counts;
  SymCoefficients sym;
  SkewCoefficients skew;
  RectCoefficients rect;
  ScalarCoefficients scalar;
  int32_t m = 0;
};

// Doubles of scratch addNewtonMatrix needs for the cone.
std::size_t newtonScratchLength(const KernelCone& cone);

// Adds the Newton matrix of the cone for the scaling R (m x m, leading
// dimension m) into the upper triangle (with the diagonal) of H (V x V,
// leading dimension ldH >= V); no entry below the diagonal is read or
// written. scratch holds newtonScratchLength doubles. The Gram products and
// the fill run on at most `threads` threads, with the same result for every
// count.
void addNewtonMatrix(const KernelCone& cone, const double* R, double* scratch, double* H, int32_t ldH,
                     int threads);

}  // namespace barrier

#endif
