// The Newton system of the iteration: the Newton matrix H = sum_g G_g'
// (W_g' W_g)^-1 G_g (the cones' own through the host, the rows' from G),
// its Cholesky factor (regularised by A'A, or shifted when it must be), the
// QR way for an ill-conditioned H, and the solves of the linearised
// embedding's KKT system with iterative refinement.
#ifndef SOLVER_IPM_NEWTON_H
#define SOLVER_IPM_NEWTON_H

#include <cstddef>

#include "solver/ipm_base.h"
#include "solver/ipm_cones.h"

namespace lmisolve {
namespace ipm {

// The Cholesky factor U of H + shift I for the least shift of
// settings::kCholeskyShifts times H's largest diagonal entry that gives
// one: the safety net for a Newton matrix that rounding has left without a
// factor. In place: A (n x n, leading dimension n) holds H below its
// diagonal and diag H's diagonal; U is written into A's upper triangle and
// diagonal, and what is below stays. Returns the shift, or one of the two
// codes below (U then holds nothing of use).
constexpr double kNoShiftZeroOrNotFinite = -1;  // H's diagonal is zero or not finite
constexpr double kNoShiftIndefinite = -2;       // no shift gives a factor
double shiftedCholeskyFactor(int n, double* A, const double* diag);

// A Newton matrix held in parts by several processes (mpi/): each forms
// the entries it owns from the cones' current scalings and the processes
// factor and solve it together. Set with setDistributedNewton, it takes the
// place of H and its Cholesky factor in every NewtonSystem allocated after;
// the serial path is the one taken while none is set. Vectors are whole on
// every process.
class DistributedNewton {
 public:
  virtual ~DistributedNewton() = default;
  // Whether it can form the Newton matrix of these cones (each has its F).
  virtual bool accepts(const Problem& P, const Cones& cones) = 0;
  // The parts for a Newton matrix of order V.
  virtual void setUp(const Problem& P, const Cones& cones) = 0;
  // H (both triangles of the owned entries) for the cones' scalings, in
  // the scaled problem's units, with the rows' G' diag (1/w^2) G.
  virtual void form(Cones& cones) = 0;
  // H += A'A for A given by its rows.
  virtual void addGram(const RowMajor& A, int64_t rows) = 0;
  // The Cholesky factor of H + shift I; LAPACK's info (0: a factor).
  virtual int factor(double shift) = 0;
  // Of the last factor: the largest diagonal entry over the smallest.
  virtual double diagonalSpan() = 0;
  // Of H: the largest diagonal entry in magnitude (NaN when one is not
  // finite), and the largest column sum of magnitudes.
  virtual double largestDiagonal() = 0;
  virtual double norm1() = 0;
  // r (V x cols) = (U'U)^-1 r, resp. y = alpha H x + beta y.
  virtual void solve(int cols, double* r) = 0;
  virtual void multiply(int cols, double alpha, const double* x, double beta, double* y) = 0;
};
void setDistributedNewton(DistributedNewton* d);

class NewtonSystem {
 public:
  // The matrices and the work of the solves, for P (the scaled problem)
  // with its cones.
  void allocate(const Problem& P, const Cones& cones, Arena& arena);

  // H for the cones' current scalings and its factor; false (and the
  // reason in message) when the system cannot be solved accurately.
  bool factor(Cones& cones, CoreHost& host, const Scaling& sc, char* message, std::size_t messageSize);
  // Whether the last plain Cholesky factor failed or was near singular.
  bool troubled() const { return troubled_; }
  // Whether the last factor took the QR way, resp. needed a diagonal shift.
  bool tookQR() const { return useQ_; }
  bool shifted() const { return shift_ != 0; }

  // The dependent variables of the first Newton matrix (see the .cpp);
  // O is the problem as given, sc the scaling to P.
  bool dependentVariables(const Problem& O, const Scaling& sc, VariableRank& out, Arena& arena);

  // Solves the KKT system for the columns (at most 2) of px, py and the
  // cones' member pz (scaled: Ri pz Ri', resp. pz ./ w): ux, uy and the
  // cones' uz (scaled), refined while tol (the iteration's) asks for it;
  // tol = Inf skips the refinement.
  void kkt(Cones& cones, int cols, const double* px, const double* py, double* ConeVectors::*pz, double tol);
  const double* ux() const { return ux_; }
  const double* uy() const { return uy_; }

 private:
  bool factorQR(Cones& cones);
  bool factorDistributed(Cones& cones, char* message, std::size_t messageSize);
  void solveDistributed(int cols, double* r);
  void formH(Cones& cones, CoreHost& host, const Scaling& sc, double* to);
  void keepDiagonal();
  void restoreH(double* to) const;
  bool shiftedCholesky(char* message, std::size_t messageSize);
  void subtractH(int cols, const double* r, double* res);
  void solveH(int cols, double* r);
  void kktSolve(Cones& cones, int cols, const double* px, const double* py, double* ConeVectors::*pz, double* oux,
                double* ouy, double* ConeVectors::*ouz);
  void eliminateEqualities(int cols, double* rh, const double* py, double* uy);
  void refinementScales(int cols, const double* px, const double* py, double* scl, double* pyn) const;
  double residualSize(int cols, const double* py, const double* scl, const double* pyn);
  void kktAssembled(Cones& cones, int cols, const double* px, const double* py, double* ConeVectors::*pz, double tol);
  void solveThroughQ(Cones& cones, int cols, double* rh, double* ConeVectors::*pz, double* ConeVectors::*ouz);

  const Problem* P_ = nullptr;
  DistributedNewton* dist_ = nullptr;  // the Newton matrix in parts, or null
  int V = 0, p = 0, q = 0;
  RowMajor Arows_;
  double* At_ = nullptr;  // V x q dense
  // Newton matrix and its factor in one array (H's lower triangle, the
  // factor's upper; apart in parts with the QR way), H's diagonal, the
  // equality factors
  double *H_ = nullptr, *U_ = nullptr, *Y_ = nullptr, *LA_ = nullptr;
  double *hDiag_ = nullptr, *uDiag_ = nullptr;
  double normH_ = 0;  // H's 1-norm, when the factor needed a shift
  bool reg_ = false;       // H + A'A (the equalities regularise a singular H)
  double shift_ = 0;       // the diagonal shift of the factor, or 0
  bool troubled_ = false;  // the last plain Cholesky factor failed or was near singular
  // The QR way (see factor): allowed when every cone keeps Bt and B is not
  // too large; Qf holds B, then its Q (qRows = sum m^2 + p + q rows).
  bool qrAllowed_ = false, useQ_ = false;
  int qRows_ = 0, qrLwork_ = 0;
  double *Qf_ = nullptr, *qrTau_ = nullptr, *qrWork_ = nullptr, *qw_ = nullptr;
  // the blocked QR (from settings::kQrBlockedFrom columns): T factors,
  // work, and Q w
  static constexpr int kQrBlock = 32;
  int qrBlock() const { return V < kQrBlock ? V : kQrBlock; }  // the blocks' width
  double *qrT_ = nullptr, *qrBlockWork_ = nullptr, *qrB_ = nullptr;  // qrB: Q w (rows x 2)
  int qrRows_ = 0;  // the rows of the last factor's B
  // the solves' work
  double *ux_ = nullptr, *uy_ = nullptr, *r1_ = nullptr, *r2_ = nullptr, *ex_ = nullptr, *ey_ = nullptr;
  double *keep_ = nullptr, *hB_ = nullptr, *hRes_ = nullptr;
};

}  // namespace ipm
}  // namespace lmisolve

#endif
