// The Newton matrix of the iteration held in parts by the processes of an
// MPI communicator, on a 2-D block-cyclic process grid (ScaLAPACK's
// layout): each process forms only the entries it owns, from the cones'
// scalings that every process computes alike, and pdpotrf / pdpotrs factor
// and solve it. Installed with lmisolve::ipm::setDistributedNewton, it
// takes the place of H and its factor in the serial NewtonSystem.
//
// How a cone's entries H_ij = trace(A_i G A_j G) (G = Ri'Ri, the scaled
// problem's coefficients A_i) are formed for an owned column j:
//   - a small cone (its scaled coefficients Bt kept): H_ij = <Bt_i, Bt_j>,
//     one product of the owned rows' and columns' Bt;
//   - a dense F: X = G A_j G by two products, H_ij = <A_i, X> by one
//     product with the owned rows' columns of F;
//   - a sparse F: Y = A_j G on A_j's support rows, then X = G(:, supp) Y
//     densely, or only the entries of X that some A_i has (when they are
//     fewer than an eighth of X), and H_ij = <A_i, X> over A_i's entries.
// The rows' G' diag(1/w^2) G and the equalities' A'A by their nonzeros.
#ifndef MPI_SCALAPACK_NEWTON_H
#define MPI_SCALAPACK_NEWTON_H

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/ipm_newton.h"

namespace lmisolve {
namespace mpi {

struct NewtonTimes {
  double form = 0, factor = 0, solve = 0;  // seconds, summed over the calls
  long forms = 0, factors = 0, solves = 0;
};

class ScalapackNewton final : public ipm::DistributedNewton {
 public:
  // The grid: rows x cols processes of comm (rows * cols = its size), blocks
  // of nb x nb entries.
  ScalapackNewton(MPI_Comm comm, int rows, int cols, int nb);
  ~ScalapackNewton() override;
  ScalapackNewton(const ScalapackNewton&) = delete;
  ScalapackNewton& operator=(const ScalapackNewton&) = delete;

  bool accepts(const Problem& P, const ipm::Cones& cones) override;
  void setUp(const Problem& P, const ipm::Cones& cones) override;
  void form(ipm::Cones& cones) override;
  void addGram(const ipm::RowMajor& A, int64_t rows) override;
  int factor(double shift) override;
  double diagonalSpan() override;
  double largestDiagonal() override;
  double norm1() override;
  void solve(int cols, double* r) override;
  void multiply(int cols, double alpha, const double* x, double beta, double* y) override;

  // This process's doubles of H and its factor, for the largest V set up.
  std::size_t localDoubles() const { return mostLocal_; }
  int largestOrder() const { return mostV_; }
  const NewtonTimes& times() const { return times_; }

 private:
  struct SparseCone;  // a sparse F's entries and the union of their patterns
  void clear();
  void formSmall(const ipm::LmiCone& k, std::vector<double>& work);
  void formDense(const ipm::LmiCone& k, const double* G, std::vector<double>& work);
  void formSparse(const ipm::LmiCone& k, const SparseCone& s, const double* G, std::vector<double>& work);
  void addColumnGram(const SparseMatrix& cols, const ipm::RowMajor& rows, const double* weight);
  // sum over the processes, the same bits on every one
  void sumToAll(double* v, std::size_t n);

  MPI_Comm comm_;
  int ctxt_ = -1, nprow_ = 1, npcol_ = 1, myrow_ = 0, mycol_ = 0, nb_ = 64;
  int V_ = 0, lrows_ = 0, lcols_ = 0, lld_ = 1;
  int desc_[9] = {0};
  std::vector<int> rowG_, colG_, rowL_, colL_;  // local <-> global
  std::vector<double> H_, U_;
  std::vector<SparseCone*> sparse_;  // per cone, for the sparse F's
  const Problem* P_ = nullptr;
  std::size_t mostLocal_ = 0;
  int mostV_ = 0;
  NewtonTimes times_;
};

}  // namespace mpi
}  // namespace lmisolve

#endif
