// The Newton matrix of an LMI cone M(x) = M0 + sum_i x_i A_i given by
// sparse coefficients, for a dense symmetric positive definite G (m x m):
//
//   H_ij = trace (A_i G A_j G),
//
// by the three formulas of Fujisawa, Kojima and Nakata ("Exploiting
// sparsity in primal-dual interior-point methods for semidefinite
// programming", Math. Programming 79, 1997), the cheapest chosen for every
// row of H. The constraints are ranked by decreasing number of nonzeros;
// row i of H takes the entries H_ij of the constraints j ranked at or after
// i, so that the dense work of a row is paid by its densest constraint:
//
//   F1  X = G A_i G formed densely (the first product over A_i's nonzeros or
//       as a dense product on its support), then H_ij = <X, A_j> over A_j's
//       nonzeros;
//   F2  W = A_i G on the rows of A_i's support only, then each entry
//       (G A_i G)(c, d) that some A_j needs as a dot product over the
//       support;
//   F3  H_ij = sum over the nonzeros (a, b) of A_i and (c, d) of A_j of
//       A_i(a, b) A_j(c, d) G(b, c) G(d, a), with no intermediate matrix.
//
// The plan (the constraints' nonzeros on the upper triangle, their supports,
// the ranking and the formula of every row) is built once per solve from F
// alone into the caller's memory; each step then adds H from G with the
// caller's workspace and allocates nothing.
#ifndef SOLVER_NEWTON_SPARSE_H
#define SOLVER_NEWTON_SPARSE_H

#include <cstddef>
#include <cstdint>

#include "solver/ipm.h"

namespace lmisolve {
namespace ipm {

enum class SparseFormula : uint8_t {
  kCheapest = 0,  // the plan's choice by the cost model (newton_sparse.cpp)
  kF1 = 1,
  kF2 = 2,
  kF3 = 3,
};

struct SparseNewtonOptions {
  // Every row by this formula instead of the cheapest; the tests take each
  // formula through every shape of coefficient this way.
  SparseFormula force = SparseFormula::kCheapest;
};

// One cone's plan, in the memory given to buildSparseNewtonPlan. Position k
// (0 <= k < count) is the constraint ranked k-th; the empty constraints
// (no nonzero once the triangles are folded) have no position.
//
// A constraint's entries are (a, b) with a <= b, in increasing order of
// a + b m, with the weight w = A(a, a) on the diagonal and w = A(a, b) +
// A(b, a) off it, A being the column of F read as an m x m matrix: so
// <X, A> = sum w X(a, b) for every symmetric X, and a coefficient given by
// one triangle only stands for its symmetric part, (A + A') / 2. Repeated
// entries of a column add.
struct SparseNewtonPlan {
  int32_t m = 0, V = 0;
  int32_t count = 0;                     // the constraints with an entry
  const int32_t* order = nullptr;        // count: the variable of position k
  const int64_t* entryStart = nullptr;   // count + 1: position k's entries
  const int32_t* entryRow = nullptr;     // a
  const int32_t* entryCol = nullptr;     // b
  const double* weight = nullptr;        // w
  const int32_t* rowPlace = nullptr;     // a's place in the support
  const int32_t* colPlace = nullptr;     // b's place in the support
  const int64_t* supportStart = nullptr; // count + 1
  const int32_t* support = nullptr;      // the rows and columns position k touches, ascending
  const SparseFormula* formula = nullptr;  // count: row k's formula (F1, F2 or F3)
  const uint8_t* denseFirst = nullptr;   // count: whether F1 and F2 form A_i G by a dense product
  const double* cost = nullptr;          // count: row k's estimated cost (see newton_sparse.cpp)
  double totalCost = 0;
  std::size_t workDoubles = 0;           // per thread, for addSparseNewtonMatrix
};

// Bytes of memory buildSparseNewtonPlan needs for the coefficients F (m^2 x
// V in compressed columns, V = F.cols) of a cone of order m: the plan and
// the room its build works in. F is not checked here; 0 when m or F's
// sizes are negative.
std::size_t sparseNewtonPlanBytes(int32_t m, const SparseMatrix& F);

// Builds the plan of F into `memory` (at least sparseNewtonPlanBytes bytes,
// aligned for double). Returns false, and leaves plan empty, when F does
// not describe m x m coefficients: F.rows != m^2, F.cols outside 0 ..
// INT32_MAX, colStart not starting at 0 or decreasing, or a row index
// outside 0 .. m^2 - 1. The plan points into memory, which must outlive it.
bool buildSparseNewtonPlan(int32_t m, const SparseMatrix& F, const SparseNewtonOptions& options, void* memory,
                           std::size_t bytes, SparseNewtonPlan& plan);

// Units of the plan's cost per thread below which another thread does not
// pay for itself (about 0.1 ms of work): addSparseNewtonMatrix runs on
// barrier::threadsFor(plan.totalCost, kSparseNewtonWorkPerThread, threads).
constexpr double kSparseNewtonWorkPerThread = 5e5;

// Bytes of workspace addSparseNewtonMatrix needs for the plan on at most
// `threads` threads (threads < 1 counts as 1).
std::size_t sparseNewtonWorkspaceBytes(const SparseNewtonPlan& plan, int threads);

// Adds the cone's Newton matrix for G (m x m, symmetric positive definite,
// leading dimension m; both triangles read) into the upper triangle (with
// the diagonal) of H (V x V, leading dimension ldH >= max(1, V)): H_ij is
// added at (min(i, j), max(i, j)) for the variables i, j; nothing below the
// diagonal, and nothing in the rows and columns of empty constraints, is
// touched. workspace holds sparseNewtonWorkspaceBytes(plan, threads) bytes,
// aligned for double. Rows of H run on at most `threads` threads, every
// entry computed whole by one of them in a fixed order, so the result is
// the same to the bit for every thread count (given a BLAS whose dgemm
// gives the same bits from every thread, as OpenBLAS's does).
void addSparseNewtonMatrix(const SparseNewtonPlan& plan, const double* G, double* H, int32_t ldH, void* workspace,
                           int threads);

}  // namespace ipm
}  // namespace lmisolve

#endif
