// The kernels' form of the cones the caller gives by their coefficients F
// alone, and the stacking of small cones into one: what the core does once
// per solve before the iteration, so that every Newton matrix comes from the
// kernels' tables.
#ifndef SOLVER_CONE_FORMS_H
#define SOLVER_CONE_FORMS_H

#include <cstdint>

#include "detbarrier/newton_matrix.h"
#include "solver/ipm.h"

namespace lmisolve {

// The kernel form of a cone given by F alone (m^2 x V): every variable a
// scalar whose coefficient A_i (column i of F, read as an m x m matrix and
// symmetrised) is written as sum f f' - sum g g' from the eigenvalues of its
// nonzero rows and columns (a diagonal A_i directly), eigenvalues below
// 1e-14 of the largest dropped. The tables and factor columns are in two
// blocks of the host's memory, blocks[0] and blocks[1], which the caller
// hands back by host.release. Returns false when an eigenvalue
// decomposition fails (nothing is then held).
bool scalarForm(const Cone& cone, int32_t V, Host& host, barrier::KernelCone& form, void* blocks[2]);

// Cones of at most this total order, consecutive and given by F alone, are
// solved as one block-diagonal cone: for small blocks a Newton matrix's
// fixed cost (a pass over H) outweighs the work on the block.
constexpr int32_t kStackedOrder = 24;

// The problem as it is solved when cones are stacked: `problem` is the
// given one with every run of stacked cones replaced by one cone (M0 and F
// block-diagonal), and the result's S and Z arrays of the stacked cones
// (S[k], Z[k], order order[k]); the caller's cones first[k] .. first[k+1]-1
// make cone k. Memory from the host, in one list.
struct StackedCones {
  Problem problem;
  int32_t cones = 0;
  const int32_t* first = nullptr;  // cones + 1 entries
  double** S = nullptr;
  double** Z = nullptr;
  void* memory = nullptr;
};

// Fills `stacked` and returns true when some consecutive cones without
// kernel tables have a total order of at most kStackedOrder; otherwise
// returns false and holds nothing.
bool stackSmallCones(const Problem& given, Host& host, StackedCones& stacked);

// Copies the stacked cones' S and Z (their diagonal blocks) into the
// caller's arrays, one per given cone.
void unstackResult(const Problem& given, const StackedCones& stacked, double* const* S, double* const* Z);

void releaseStacked(Host& host, StackedCones& stacked);

}  // namespace lmisolve

#endif
