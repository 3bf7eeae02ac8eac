// The interior-point iteration of lmi_solve, compiled: a primal-dual method
// on the homogeneous self-dual embedding of
//
//   minimise c'x  subject to  M_g(x) = M0_g + L_g(x) >= 0 (every cone g),
//                             G x <= h,  A x = b,
//
// with Nesterov-Todd scaling and Mehrotra's predictor-corrector steps. The
// code works on raw column-major arrays; the Newton matrix of every cone
// comes from the kernels' tables (detbarrier/newton_matrix.h), given with
// the cone or derived from its coefficients; what needs the host (memory,
// printing, the clock) goes through the Host interface, so that the
// iteration itself never sees a host type.
#ifndef SOLVER_IPM_H
#define SOLVER_IPM_H

#include <cstddef>
#include <cstdint>

namespace barrier {
struct KernelCone;
}

namespace lmisolve {

// A sparse matrix in compressed columns (0-based).
struct SparseMatrix {
  int64_t rows = 0, cols = 0;
  const int64_t* colStart = nullptr;  // cols + 1 entries
  const int64_t* rowIndex = nullptr;
  const double* values = nullptr;
};

// One LMI cone: M(x) = M0 + L(x) of order m, L given by F (m^2 x V), the
// derivative of vec M with respect to x (dense or sparse), and by the
// kernels' tables of its terms, from which its Newton matrices come. Without
// tables every variable is a scalar with coefficient F's column, factored
// once per solve (solver/cone_forms.h); consecutive such cones of small
// order are then solved as one.
struct Cone {
  int32_t m = 0;
  const double* M0 = nullptr;      // m x m
  const double* denseF = nullptr;  // m^2 x V, or null
  SparseMatrix sparseF;            // used when denseF is null
  const barrier::KernelCone* kernel = nullptr;  // the terms, or null
};

class Host {
 public:
  virtual ~Host() = default;
  // Zeroed memory of the host's allocator; released by release or, when
  // the host ends the call with an error, by the host.
  virtual void* allocate(std::size_t bytes) = 0;
  virtual void release(void* p) = 0;
  virtual void print(const char* line) = 0;
  virtual double seconds() = 0;  // a monotonic clock
};

// kSolvedInaccurate: the returned point meets the looser tolerance
// (Problem::tolInaccurate) but not tol.
enum Status { kSolved = 0, kInfeasible = 1, kUnbounded = 2, kStalled = 3, kSolvedInaccurate = 4 };

// Which problem the iteration runs on: the one given, or its dual when the
// one LMI is a symmetric matrix variable (solver/dual_form.h); kFormAuto
// takes the dual when it has at most half the variables.
enum Form { kFormAuto = 0, kFormGiven = 1, kFormDual = 2 };

struct Problem {
  int32_t V = 0, p = 0, q = 0, cones = 0;
  const Cone* cone = nullptr;
  SparseMatrix G, A;  // p x V, q x V
  const double* h = nullptr;
  const double* b = nullptr;
  const double* c = nullptr;
  const double* x0 = nullptr;  // or null: x starts at 0
  // Per cone, the weight w_g >= 0 of the objective's term -w_g log det M_g(x)
  // (0: none), or null for none: the objective is then c'x - sum_g w_g log
  // det M_g(x), and every cone with w_g > 0 must stay positive definite.
  const double* logdet = nullptr;
  double tol = 1e-8;
  double tolInaccurate = 1e-6;  // for kSolvedInaccurate; at least tol
  int32_t maxiter = 100;
  int32_t threads = 0;  // for the Newton matrices; 0: the kernels' own setting
  bool verbose = true;
  int32_t form = kFormAuto;
  double elapsedAtStart = 0;  // seconds already spent by the caller
};

// Columns of the history (one per iteration, kHistoryRows entries each).
constexpr int kHistoryRows = 8;  // primal, dual, gap, pinf, dinf, step, mu, time

struct Result {
  // Filled by solve; the caller provides the arrays: x (V), y (q), w (p),
  // S[g] and Z[g] (m_g x m_g), history (kHistoryRows x (maxiter + 1)).
  double* x = nullptr;
  double* y = nullptr;
  double* w = nullptr;
  double** S = nullptr;
  double** Z = nullptr;
  double* history = nullptr;
  Status status = kStalled;
  char message[240] = {0};
  int32_t iterations = 0;
  double primal = 0, dual = 0, gap = 0, pinf = 0, dinf = 0;
  // How the Newton systems of the run that gave the point were solved: the
  // iterations whose Newton matrix was too ill-conditioned for its Cholesky
  // factor and was factored the QR way, and those whose Cholesky factor
  // needed a diagonal shift (its solves then refined against the matrix).
  int32_t qrIterations = 0;
  int32_t shiftedIterations = 0;
};

// Runs the iteration. On `solved` the point is normalised (divided by tau);
// on `infeasible` y, w and Z hold the dual ray (normalised so that its
// objective is -1) and x is left unnormalised; on `unbounded` x holds the
// primal ray with c'x = -1; on `stalled` the best point met, normalised.
void solve(const Problem& problem, Host& host, Result& result);

}  // namespace lmisolve

#endif
