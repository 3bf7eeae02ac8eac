// The problem solved through its dual: when the one LMI's terms are a
// symmetric matrix variable X = M(x) (every variable one entry of X, as a
// user writes max-cut or a nearest-correlation problem), the problem is the
// standard-form SDP
//
//   minimise <C, X> - <C, M0>  subject to  <A_r, X> = b_r + <A_r, M0>,
//                                          <G_s, X> <= h_s + <G_s, M0>,  X >= 0,
//
// whose dual has a variable per row instead of one per entry of X:
//
//   minimise b^'y + h^'w  subject to  C + sum y_r A_r + sum w_s G_s >= 0,  w >= 0,
//
// with C, A_r, G_s the matrices of c and of the rows of A and G in the
// entries of X. The solver's dual of that problem is X; its slack is the
// given problem's Z, and its y, w are the given problem's multipliers.
#ifndef SOLVER_DUAL_FORM_H
#define SOLVER_DUAL_FORM_H

#include "solver/ipm.h"

namespace lmisolve {
namespace ipm {

// Solves the problem through its dual when problem.form asks for it (or,
// with kFormAuto, when the dual has at most half the variables) and the
// problem allows it: one cone whose F columns are each one entry (a
// diagonal entry or a symmetric pair) of distinct positions covering the
// order's m(m+1)/2 entries, a cost that is not zero and a dual cost (b^,
// h^) that is not zero (and, for kFormAuto, no start x0, which the dual
// cannot use). The
// answer is mapped back and its figures computed on the problem as given,
// which decide its status; a certificate that does not hold there leaves
// the problem to solveAsGiven. Returns false, having done nothing, when the
// problem is to be solved as given.
bool solveThroughDual(const Problem& problem, Host& host, Result& result,
                      void (*solveAsGiven)(const Problem&, Host&, Result&));

}  // namespace ipm
}  // namespace lmisolve

#endif
