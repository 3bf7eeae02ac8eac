// The Newton system (see ipm_newton.h).
#include "solver/ipm_newton.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "solver/ipm_settings.h"
#include "solver/ipm_termination.h"

namespace lmisolve {
namespace ipm {

namespace {
DistributedNewton* distributedNewton = nullptr;
}  // namespace

void setDistributedNewton(DistributedNewton* d) { distributedNewton = d; }

void NewtonSystem::allocate(const Problem& P, const Cones& cones, Arena& arena) {
  P_ = &P;
  V = P.V;
  p = P.p;
  q = P.q;
  dist_ = distributedNewton != nullptr && distributedNewton->accepts(P, cones) ? distributedNewton : nullptr;
  const std::size_t VV = static_cast<std::size_t>(V) * V;
  if (dist_ == nullptr) {
    // the factor overwrites H's upper triangle (see factor)
    H_ = arena.take<double>(VV);
    U_ = H_;
    hDiag_ = arena.take<double>(static_cast<std::size_t>(V));
    uDiag_ = arena.take<double>(static_cast<std::size_t>(V));
  } else {
    dist_->setUp(P, cones);
  }
  if (q > 0) {
    Y_ = arena.take<double>(static_cast<std::size_t>(V) * q);
    LA_ = arena.take<double>(static_cast<std::size_t>(q) * q);
    At_ = arena.take<double>(static_cast<std::size_t>(V) * q);
    for (int64_t j = 0; j < P.A.cols; ++j)
      for (int64_t k = P.A.colStart[j]; k < P.A.colStart[j + 1]; ++k) At_[j + P.A.rowIndex[k] * V] += P.A.values[k];
    Arows_ = transposeOf(P.A, arena);
  }
  for (double** a : {&ux_, &r1_, &ex_, &keep_, &hB_, &hRes_}) *a = arena.take<double>(2 * static_cast<std::size_t>(V));
  for (double** a : {&uy_, &r2_, &ey_}) *a = arena.take<double>(2 * static_cast<std::size_t>(q));
  long long rowsB = static_cast<long long>(p) + q;
  for (int g = 0; g < cones.ng; ++g) rowsB += cones.lmi[g].n;
  qrAllowed_ = cones.allSmall() && V > 0 && rowsB >= V && rowsB * V <= settings::kQrMostEntries;
  // In parts, the QR way stays whole on every process: B and R, which it
  // needs, are bounded by kQrMostEntries.
  if (qrAllowed_ && dist_ != nullptr) U_ = arena.take<double>(VV);
  if (qrAllowed_) {
    qRows_ = static_cast<int>(rowsB);
    Qf_ = arena.take<double>(static_cast<std::size_t>(rowsB) * V);
    qrTau_ = arena.take<double>(static_cast<std::size_t>(V));
    qw_ = arena.take<double>(2 * static_cast<std::size_t>(V));
    const blas_int M = qRows_, N = V, query = -1;
    blas_int info = 0;
    double size = 0, size2 = 0;
    dgeqrf_(&M, &N, Qf_, &M, qrTau_, &size, &query, &info);
    dorgqr_(&M, &N, &N, Qf_, &M, qrTau_, &size2, &query, &info);
    qrLwork_ = static_cast<int>(std::fmax(std::fmax(size, size2), static_cast<double>(V)));
    qrWork_ = arena.take<double>(static_cast<std::size_t>(qrLwork_));
    if (V >= settings::kQrBlockedFrom) {
      // the blocked way's T factors and work (see factorQR)
      qrT_ = arena.take<double>(static_cast<std::size_t>(kQrBlock) * V);
      qrBlockWork_ = arena.take<double>(static_cast<std::size_t>(kQrBlock) * V);
      qrB_ = arena.take<double>(2 * static_cast<std::size_t>(rowsB));
    }
  }
}

namespace {

// The span of the diagonal of the triangular factor U (V x V): its largest
// entry over its smallest, in magnitude.
bool diagonalSpans(const double* U, int V, double ratio) {
  double lo = kInf, hi = 0;
  for (int i = 0; i < V; ++i) {
    const double d = std::fabs(U[i + static_cast<std::size_t>(i) * V]);
    lo = std::fmin(lo, d);
    hi = std::fmax(hi, d);
  }
  return hi > ratio * lo;
}

}  // namespace

// H = sum_g (the kernels' Hessian) + G' diag (1/w^2) G into `to` (V x V,
// both triangles): every cone adds its Newton matrix into the upper
// triangle, which is then mirrored (with the factors D_i D_j of the
// variables). The same bits every time for the same scalings.
void NewtonSystem::formH(Cones& cones, CoreHost& host, const Scaling& sc, double* to) {
  const std::size_t VV = static_cast<std::size_t>(V) * V;
  zero(static_cast<int>(VV), to);
  for (int g = 0; g < cones.ng; ++g) cones.lmi[g].addNewtonMatrix(host, g, to, V);
  bool unit = true;  // (the factors are powers of 4: 1 when the data are of one size)
  for (int j = 0; j < V && unit; ++j) unit = sc.col[j] == 1;
  for (int j = 0; j < V && !unit; ++j) {
    double* col = to + static_cast<std::size_t>(j) * V;
    const double dj = sc.col[j];
    for (int i = 0; i <= j; ++i) col[i] *= sc.col[i] * dj;
  }
  // the cones whose Newton matrices come from their scaled F directly
  for (int g = 0; g < cones.ng; ++g) cones.lmi[g].addSparseNewton(to, V);
  for (int j = 0; j < V; ++j) {
    const double* col = to + static_cast<std::size_t>(j) * V;
    for (int i = 0; i < j; ++i) to[j + static_cast<std::size_t>(i) * V] = col[i];
  }
  cones.rows.addNewtonMatrix(to, V);
}

// H's diagonal, kept before a factor overwrites it.
void NewtonSystem::keepDiagonal() {
  for (int i = 0; i < V; ++i) hDiag_[i] = H_[i + static_cast<std::size_t>(i) * V];
}

// H whole again, into `to` (H_ itself or V x V elsewhere): its lower
// triangle, which the factor leaves alone, mirrored, and its diagonal.
void NewtonSystem::restoreH(double* to) const {
  for (int j = 0; j < V; ++j) {
    const double* col = H_ + static_cast<std::size_t>(j) * V;
    double* out = to + static_cast<std::size_t>(j) * V;
    for (int i = 0; i < j; ++i) out[i] = H_[j + static_cast<std::size_t>(i) * V];
    out[j] = hDiag_[j];
    if (to != H_)
      for (int i = j + 1; i < V; ++i) out[i] = col[i];
  }
}

// H and its Cholesky factor; with equalities also the factor of A H^-1 A'.
// When H is singular (variables in no cone) the equalities regularise it:
// H + A'A. A factor that needs a diagonal shift is refined against H
// itself. The factor overwrites H's upper triangle, so that a step holds
// one V x V matrix: H stays in the lower triangle and a copy of its
// diagonal, from which it is restored where it is needed after all (a
// failed factor, the shifted factor's refinement, the first step's search
// for dependent variables), to the same bits.
bool NewtonSystem::factor(Cones& cones, CoreHost& host, const Scaling& sc, char* message, std::size_t messageSize) {
  if (dist_ != nullptr) return factorDistributed(cones, message, messageSize);
  formH(cones, host, sc, H_);
  keepDiagonal();
  reg_ = false;
  shift_ = 0;
  int e = potrf('U', V, U_, V);
  if (e != 0 && q > 0) {
    restoreH(H_);
    addWeightedGram(Arows_, q, nullptr, H_, V);
    keepDiagonal();
    reg_ = true;
    e = potrf('U', V, U_, V);
  }
  troubled_ = e != 0 || diagonalSpans(U_, V, settings::kTroubledFactorRatio);
  useQ_ = false;
  if (qrAllowed_) {
    // Every cone keeps its scaled coefficients: when H is ill-conditioned
    // (no Cholesky factor, or one whose diagonal spans more than
    // kQrSwitchRatio), H = B'B is factored through B = [Bt_1; ...; diag(1/w)
    // G; A (when it regularises)] instead: B = QR gives R'R = H without
    // forming H, and the solves take the scaled parts as products with Q,
    // so that the dual equations hold to the accuracy of B, not to that of
    // H, whose condition number is the square of B's.
    const bool illConditioned = e != 0 || diagonalSpans(U_, V, settings::kQrSwitchRatio);
    if (illConditioned) useQ_ = factorQR(cones);
    if (useQ_) e = 0;
  }
  if (e != 0 && !shiftedCholesky(message, messageSize)) return false;
  if (q > 0) {
    // Y = U'^-1 A', LA = chol (Y' Y, 'lower')
    copy(V * q, At_, Y_);
    trsm('U', 'T', V, q, U_, V, Y_, V);
    gemm('T', 'N', q, q, V, 1.0, Y_, V, Y_, V, 0.0, LA_, q);
    if (potrf('L', q, LA_, q) != 0) {
      std::snprintf(message, messageSize,
                    "the Newton system cannot be solved accurately: the equality constraints are linearly dependent");
      return false;
    }
  }
  return true;
}

double shiftedCholeskyFactor(int n, double* A, const double* diag) {
  double d = 0;
  bool finite = true;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(diag[i]);
    if (!std::isfinite(a)) finite = false;
    if (a > d) d = a;
  }
  if (!(d > 0) || !finite) return kNoShiftZeroOrNotFinite;
  for (double sh : settings::kCholeskyShifts) {
    for (int j = 0; j < n; ++j) {
      double* col = A + static_cast<std::size_t>(j) * n;
      for (int i = 0; i < j; ++i) col[i] = A[j + static_cast<std::size_t>(i) * n];
      col[j] = diag[j] + sh * d;
    }
    if (potrf('U', n, A, n) == 0) return sh * d;
  }
  return kNoShiftIndefinite;
}

// The Cholesky factor of H + shift I for the least of the shifts that
// gives one (see shiftedCholeskyFactor), and H's 1-norm for the
// refinement.
bool NewtonSystem::shiftedCholesky(char* message, std::size_t messageSize) {
  const double shift = shiftedCholeskyFactor(V, H_, hDiag_);
  if (shift == kNoShiftZeroOrNotFinite) {
    std::snprintf(message, messageSize,
                  "the Newton system cannot be solved accurately: the Newton matrix is zero or not finite");
    return false;
  }
  if (shift == kNoShiftIndefinite) {
    std::snprintf(message, messageSize,
                  "the Newton system cannot be solved accurately: the Newton matrix is not positive definite");
    return false;
  }
  shift_ = shift;
  // the largest column sum of H's magnitudes, from its lower triangle
  normH_ = 0;
  for (int j = 0; j < V; ++j) {
    double t = std::fabs(hDiag_[j]);
    for (int i = 0; i < j; ++i) t += std::fabs(H_[j + static_cast<std::size_t>(i) * V]);
    for (int i = j + 1; i < V; ++i) t += std::fabs(H_[i + static_cast<std::size_t>(j) * V]);
    normH_ = std::fmax(normH_, t);
  }
  return true;
}

// res = res - H r for the columns of r, from H's lower triangle and its
// kept diagonal (the factor holds the upper triangle and the diagonal).
void NewtonSystem::subtractH(int cols, const double* r, double* res) {
  for (int i = 0; i < V; ++i) {
    uDiag_[i] = H_[i + static_cast<std::size_t>(i) * V];
    H_[i + static_cast<std::size_t>(i) * V] = hDiag_[i];
  }
  // a matrix-vector product per column (the columns are one or two: a
  // product of matrices would pack all of H first)
  const blas_int N = V, LD = V > 0 ? V : 1, inc = 1;
  const double none = -1, one = 1;
  barrier::useBlasThreadsFor(barrier::gemmFlops(V, 1, V));
  for (int j = 0; j < cols; ++j)
    dsymv_("L", &N, &none, H_, &LD, r + static_cast<std::size_t>(j) * V, &inc, &one, res + static_cast<std::size_t>(j) * V,
           &inc, 1);
  for (int i = 0; i < V; ++i) H_[i + static_cast<std::size_t>(i) * V] = uDiag_[i];
}

// The thin QR factorisation of B (see factor): U = R, Qf = Q (qRows x V).
// False when B has fewer rows than columns or R a zero on its diagonal.
bool NewtonSystem::factorQR(Cones& cones) {
  const int rowsB = qRows_ - (reg_ ? 0 : q);
  if (rowsB < V) return false;
  double* B = Qf_;
  int row = 0;
  for (int g = 0; g < cones.ng; ++g) {
    cones.lmi[g].copyScaledRows(V, B + row, qRows_);
    row += cones.lmi[g].n;
  }
  cones.rows.copyScaledRows(V, B + row, qRows_);
  row += p;
  const Problem& P = *P_;
  for (int j = 0; j < V; ++j) {
    double* col = B + row + static_cast<std::ptrdiff_t>(j) * qRows_;
    zero(qRows_ - row, col);
    if (reg_)
      for (int64_t t = P.A.colStart[j]; t < P.A.colStart[j + 1]; ++t) col[P.A.rowIndex[t]] = P.A.values[t];
  }
  const blas_int M = rowsB, N = V, LD = qRows_, LW = qrLwork_;
  blas_int info = 0;
  // LAPACK's dgeqrf and dorgqr leave their last 128 columns to the
  // reflector-by-reflector (level-2) code: from kQrBlockedFrom columns the
  // factorisation of compact WY form, in blocks throughout, and Q is not
  // formed: the solves apply it to their columns (see solveThroughQ)
  const bool blocked = qrT_ != nullptr;
  const blas_int NB = qrBlock();
  if (blocked) {
    dgeqrt_(&M, &N, &NB, B, &LD, qrT_, &NB, qrBlockWork_, &info);
  } else {
    dgeqrf_(&M, &N, B, &LD, qrTau_, qrWork_, &LW, &info);
  }
  if (info != 0) return false;
  for (int j = 0; j < V; ++j)
    if (B[j + static_cast<std::ptrdiff_t>(j) * qRows_] == 0) return false;
  // U (still the Cholesky factor when there was one) becomes R only now.
  // R'R = B'B = H, so U stays a factor of H even should Q fail. Only the
  // upper triangle: H keeps the lower one.
  for (int j = 0; j < V; ++j)
    for (int i = 0; i <= j; ++i) U_[i + static_cast<std::ptrdiff_t>(j) * V] = B[i + static_cast<std::ptrdiff_t>(j) * qRows_];
  qrRows_ = rowsB;
  if (blocked) return true;
  dorgqr_(&M, &N, &N, B, &LD, qrTau_, qrWork_, &LW, &info);
  return info == 0;
}

// r (V x cols) = H^-1 r, refined against the unshifted matrix when the factor
// needed a shift.
void NewtonSystem::solveH(int cols, double* r) {
  if (dist_ != nullptr && !useQ_) {
    solveDistributed(cols, r);
    return;
  }
  if (shift_ == 0) {
    potrs(V, cols, U_, r);
    return;
  }
  const int n = V * cols;
  double* b = hB_;
  copy(n, r, b);
  potrs(V, cols, U_, r);
  // norms of the matrix 1-norm kind, as for the whole block of columns
  auto norm1 = [&](const double* a, int rows, int cs) {
    double best = 0;
    for (int j = 0; j < cs; ++j) {
      double s = 0;
      for (int i = 0; i < rows; ++i) s += std::fabs(a[i + static_cast<std::ptrdiff_t>(j) * rows]);
      if (s > best) best = s;
    }
    return best;
  };
  const double nH = normH_;
  const double nb = norm1(b, V, cols);
  double* res = hRes_;
  for (int it = 0; it < settings::kShiftRefineSteps; ++it) {
    copy(n, b, res);
    subtractH(cols, r, res);
    const double nres = norm1(res, V, cols);
    potrs(V, cols, U_, res);
    axpy(n, 1.0, res, r);
    if (nres <= settings::kShiftRefineTolerance * (nb + nH * norm1(r, V, cols))) return;
  }
}

// Solves  A' uy + G' uz = px,  A ux = py,  G ux - W'W uz = pz  for the columns
// of px, py, pz (pz given scaled: Ri pz Ri', resp. pz ./ w) and returns uz
// scaled (Ri^-T uz Ri^-1, resp. w .* uz).
void NewtonSystem::kktSolve(Cones& cones, int cols, const double* px, const double* py, double* ConeVectors::*pz,
                            double* oux, double* ouy, double* ConeVectors::*ouz) {
  const Problem& P = *P_;
  double* rh = oux;  // the right-hand side, then the solution
  copy(V * cols, px, rh);
  cones.forEachLmi([&](LmiCone& k) { k.addScaledAdjoint(V, cols, 1.0, k.*pz, rh); });
  cones.rows.addScaledAdjoint(V, cols, 1.0, cones.rows.*pz, rh);
  if (reg_) {
    for (int j = 0; j < cols; ++j) sparseApplyT(P.A, 1.0, py + j * q, rh + static_cast<std::ptrdiff_t>(j) * V);
  }
  eliminateEqualities(cols, rh, py, ouy);
  if (useQ_) {
    solveThroughQ(cones, cols, rh, pz, ouz);
    return;
  }
  solveH(cols, rh);
  cones.forEachLmi([&](LmiCone& k) { k.scaledProduct(V, cols, oux, k.*pz, k.*ouz); });
  cones.rows.scaledProduct(V, cols, oux, cones.rows.*pz, cones.rows.*ouz);
}

// uy = (A H^-1 A')^-1 (A H^-1 rh - py) and rh -= A' uy, so that ux = H^-1 rh.
void NewtonSystem::eliminateEqualities(int cols, double* rh, const double* py, double* uy) {
  if (q == 0) return;
  const Problem& P = *P_;
  copy(V * cols, rh, keep_);
  solveH(cols, rh);
  for (int j = 0; j < cols; ++j) {
    double* yj = uy + j * q;
    for (int i = 0; i < q; ++i) yj[i] = -py[i + j * q];
    sparseApply(P.A, 1.0, rh + static_cast<std::ptrdiff_t>(j) * V, yj);
  }
  trsm('L', 'N', q, cols, LA_, q, uy, q);
  trsm('L', 'T', q, cols, LA_, q, uy, q);
  copy(V * cols, keep_, rh);
  for (int j = 0; j < cols; ++j) sparseApplyT(P.A, -1.0, uy + j * q, rh + static_cast<std::ptrdiff_t>(j) * V);
}

// B ux = Q R ux = Q w: the scaled parts from the rows of Q, without a
// product with B (see factor); rh holds the right side, then ux.
void NewtonSystem::solveThroughQ(Cones& cones, int cols, double* rh, double* ConeVectors::*pz,
                                 double* ConeVectors::*ouz) {
  double* w = qw_;
  copy(V * cols, rh, w);
  trsm('U', 'T', V, cols, U_, V, w, V);
  copy(V * cols, w, rh);
  trsm('U', 'N', V, cols, U_, V, rh, V);
  int row = 0;
  if (qrT_ != nullptr) {
    // Q w = Q [w; 0] by the reflectors (the rows of the cones come first)
    const blas_int M = qrRows_, N = cols, K = V, NB = qrBlock(), LD = qRows_, LDC = qrRows_;
    blas_int info = 0;
    for (int j = 0; j < cols; ++j) {
      double* c = qrB_ + static_cast<std::ptrdiff_t>(j) * qrRows_;
      copy(V, w + static_cast<std::ptrdiff_t>(j) * V, c);
      zero(qrRows_ - V, c + V);
    }
    dgemqrt_("L", "N", &M, &N, &K, &NB, Qf_, &LD, qrT_, &NB, qrB_, &LDC, qrBlockWork_, &info, 1, 1);
    cones.forEachLmi([&](LmiCone& k) {
      k.scaledFromQw(cols, qrB_ + row, qrRows_, k.*pz, k.*ouz);
      row += k.n;
    });
    cones.rows.scaledFromQw(cols, qrB_ + row, qrRows_, cones.rows.*pz, cones.rows.*ouz);
    return;
  }
  cones.forEachLmi([&](LmiCone& k) {
    k.scaledProductQ(V, cols, Qf_ + row, qRows_, w, k.*pz, k.*ouz);
    row += k.n;
  });
  cones.rows.scaledProductQ(V, cols, Qf_ + row, qRows_, w, cones.rows.*pz, cones.rows.*ouz);
}

// The refinement's scales of the columns: 1 + ||px_j||, 1 + ||py_j||.
void NewtonSystem::refinementScales(int cols, const double* px, const double* py, double* scl, double* pyn) const {
  for (int j = 0; j < cols; ++j) {
    scl[j] = 1 + norm2(V, px + static_cast<std::ptrdiff_t>(j) * V);
    pyn[j] = 1 + norm2(q, py + j * q);
  }
}

// The size of the residual, relative to the scales: of the first equation
// (r1, formed by the caller) and of the second, r2 = py - A ux, formed here.
double NewtonSystem::residualSize(int cols, const double* py, const double* scl, const double* pyn) {
  const Problem& P = *P_;
  double res = 0;
  for (int j = 0; j < cols; ++j) res = maxIgnoringNaN(res, norm2(V, r1_ + static_cast<std::ptrdiff_t>(j) * V) / scl[j]);
  copy(q * cols, py, r2_);
  if (q > 0) {
    for (int j = 0; j < cols; ++j) sparseApply(P.A, -1.0, ux_ + static_cast<std::ptrdiff_t>(j) * V, r2_ + j * q);
    for (int j = 0; j < cols; ++j) res = maxIgnoringNaN(res, norm2(q, r2_ + j * q) / pyn[j]);
  }
  return res;
}

// kktSolve into ux, uy and the cones' uz, then refined (up to
// kKktRefinePasses passes) while the first equation's residual is above
// what the tolerance can bear and still halves; tol = Inf skips the
// refinement.
void NewtonSystem::kkt(Cones& cones, int cols, const double* px, const double* py, double* ConeVectors::*pz,
                       double tol) {
  if (cones.anyUnscaled()) {
    kktAssembled(cones, cols, px, py, pz, tol);
    return;
  }
  const Problem& P = *P_;
  kktSolve(cones, cols, px, py, pz, ux_, uy_, &ConeVectors::uz);
  if (std::isinf(tol)) return;
  double scl[2], pyn[2];
  refinementScales(cols, px, py, scl, pyn);
  double prev = kInf;
  for (int pass = 0; pass < settings::kKktRefinePasses; ++pass) {
    copy(V * cols, px, r1_);
    if (q > 0)
      for (int j = 0; j < cols; ++j) sparseApplyT(P.A, -1.0, uy_ + j * q, r1_ + static_cast<std::ptrdiff_t>(j) * V);
    cones.rows.addScaledAdjoint(V, cols, -1.0, cones.rows.uz, r1_);
    cones.forEachLmi([&](LmiCone& k) { k.addScaledAdjoint(V, cols, -1.0, k.uz, r1_); });
    const double res = residualSize(cols, py, scl, pyn);
    if (res >= prev) {
      // the last correction made it worse: back to the solution before it
      axpy(V * cols, -1.0, ex_, ux_);
      axpy(q * cols, -1.0, ey_, uy_);
      cones.forEach([&](auto& k) { axpy(k.n * cols, -1.0, k.ez, k.uz); });
      return;
    }
    if (res <= settings::kKktRefineTarget * tol || res >= prev / 2) return;
    prev = res;
    cones.forEach([&](auto& k) { zero(k.n * cols, k.zeroz); });
    kktSolve(cones, cols, r1_, r2_, &ConeVectors::zeroz, ex_, ey_, &ConeVectors::ez);
    axpy(V * cols, 1.0, ex_, ux_);
    axpy(q * cols, 1.0, ey_, uy_);
    cones.forEach([&](auto& k) { axpy(k.n * cols, 1.0, k.ez, k.uz); });
  }
}

// kkt when some cone takes part unscaled (see LmiCone): the right side is
// assembled once, px + G~' pz (+ A' py when A'A regularises H), and the
// reduced system H ux + A' uy = rh, A ux = py solved. The refinement takes
// the first equation's residual through the cones' operators, not through
// H, so that the rounding of H does not stay in the dual residual: for an
// unscaled cone G~' uz_j = -L'(G L(ux_j) G) - L'(P_j), two products of its
// order per column and pass. The scaled cones' uz and the unscaled cones'
// dots come from the final ux.
void NewtonSystem::kktAssembled(Cones& cones, int cols, const double* px, const double* py, double* ConeVectors::*pz,
                                double tol) {
  const Problem& P = *P_;
  const int n = V * cols;
  copy(n, px, ux_);
  cones.forEachLmi([&](LmiCone& k) {
    if (k.small) {
      k.addScaledAdjoint(V, cols, 1.0, k.*pz, ux_);
    } else {
      k.addUnscaledColumns(V, cols, ux_);
    }
  });
  cones.rows.addScaledAdjoint(V, cols, 1.0, cones.rows.*pz, ux_);
  if (reg_) {
    for (int j = 0; j < cols; ++j) sparseApplyT(P.A, 1.0, py + j * q, ux_ + static_cast<std::ptrdiff_t>(j) * V);
  }
  eliminateEqualities(cols, ux_, py, uy_);
  solveH(cols, ux_);
  auto scaledColumns = [&]() {
    cones.forEachLmi([&](LmiCone& k) {
      if (k.small) k.scaledProduct(V, cols, ux_, k.*pz, k.uz);
    });
    cones.rows.scaledProduct(V, cols, ux_, cones.rows.*pz, cones.rows.uz);
  };
  if (!std::isinf(tol)) {
    double scl[2], pyn[2];
    refinementScales(cols, px, py, scl, pyn);
    double prev = kInf;
    for (int pass = 0; pass < settings::kKktRefinePasses; ++pass) {
      scaledColumns();
      copy(n, px, r1_);
      if (q > 0)
        for (int j = 0; j < cols; ++j) sparseApplyT(P.A, -1.0, uy_ + j * q, r1_ + static_cast<std::ptrdiff_t>(j) * V);
      cones.rows.addScaledAdjoint(V, cols, -1.0, cones.rows.uz, r1_);
      cones.forEachLmi([&](LmiCone& k) {
        if (k.small) {
          k.addScaledAdjoint(V, cols, -1.0, k.uz, r1_);
        } else {
          k.subtractOperatorColumns(V, cols, ux_, r1_);
        }
      });
      const double res = residualSize(cols, py, scl, pyn);
      if (res >= prev) {
        // the last correction made it worse (its residual is at the
        // rounding of the operator): back to the solution before it
        axpy(n, -1.0, ex_, ux_);
        axpy(q * cols, -1.0, ey_, uy_);
        break;
      }
      if (res <= settings::kKktRefineTarget * tol || res >= prev / 2) break;
      prev = res;
      copy(n, r1_, ex_);
      if (reg_) {
        for (int j = 0; j < cols; ++j) sparseApplyT(P.A, 1.0, r2_ + j * q, ex_ + static_cast<std::ptrdiff_t>(j) * V);
      }
      eliminateEqualities(cols, ex_, r2_, ey_);
      solveH(cols, ex_);
      axpy(n, 1.0, ex_, ux_);
      axpy(q * cols, 1.0, ey_, uy_);
    }
  }
  scaledColumns();
  cones.forEachLmi([&](LmiCone& k) {
    if (!k.small) k.solvedColumns(V, cols, ux_);
  });
}

// The pivoted Cholesky factorisation of H + A'A: a pivot below
// kVariablePivot of the largest marks a variable whose coefficient columns
// are combinations of those before it, x_d = sum_K t_k x_k with U11 t =
// U12(:, d), i.e. the null direction n = e_d - E_K t of the map. When c'n =
// 0 for every such n the dependent variables can be fixed at 0 without
// changing the problem; otherwise n, scaled to c'n = -1, is a primal ray.
bool NewtonSystem::dependentVariables(const Problem& O, const Scaling& sc, VariableRank& out, Arena& arena) {
  // the pivoted factor needs H whole: in parts nothing is concluded
  if (dist_ != nullptr) return false;
  const Problem& P = *P_;
  const std::size_t VV = static_cast<std::size_t>(V) * V;
  double* T = arena.take<double>(VV);
  restoreH(T);
  if (q > 0 && !reg_) addWeightedGram(Arows_, q, nullptr, T, V);
  double top = 0;
  for (int i = 0; i < V; ++i) top = std::fmax(top, T[i + static_cast<std::size_t>(i) * V]);
  if (!(top > 0) || !std::isfinite(top)) return false;
  blas_int* piv = arena.take<blas_int>(static_cast<std::size_t>(V));
  double* work = arena.take<double>(2 * static_cast<std::size_t>(V));
  const blas_int N = V;
  blas_int rank = 0, info = 0;
  const double tolerance = settings::kVariablePivot * top;
  dpstrf_("U", &N, T, &N, piv, &rank, &tolerance, work, &info, 1);
  if (info < 0 || rank >= V) return false;
  const int r = static_cast<int>(rank);
  out.deficient = true;
  for (int k = 0; k < r; ++k) out.keep[piv[k] - 1] = true;
  double* t = arena.take<double>(static_cast<std::size_t>(V));
  double worst = 0;
  for (int k = r; k < V; ++k) {
    for (int i = 0; i < r; ++i) t[i] = T[i + static_cast<std::size_t>(k) * V];
    trsm('U', 'N', r, 1, T, V, t, V);
    // c'n in the scaled variables, and the size of its terms
    const int d = piv[k] - 1;
    double cn = P.c[d], size = std::fabs(P.c[d]);
    for (int i = 0; i < r; ++i) {
      cn -= t[i] * P.c[piv[i] - 1];
      size += std::fabs(t[i] * P.c[piv[i] - 1]);
    }
    if (std::fabs(cn) > settings::kVariableCost * (1 + size) && std::fabs(cn) / (1 + size) > worst) {
      worst = std::fabs(cn) / (1 + size);
      // in the original variables x = D n, with c'x = -1 (c'x = c~'n / sigma)
      double* ray = out.ray;
      zero(V, ray);
      const double f = -sc.cost / cn;
      ray[d] = f * sc.col[d];
      for (int i = 0; i < r; ++i) ray[piv[i] - 1] = -t[i] * f * sc.col[piv[i] - 1];
      out.hasRay = true;
    }
  }
  // A null direction of the rounded Gram matrix need not be one of the map
  // (a coefficient of 1e-12 beside one of 1e12): the ray must pass the test
  // of the iteration's rays, in the problem as given and in the scaled one;
  // where it does not, nothing is concluded and the iteration goes on.
  if (out.hasRay &&
      !(isNullDirection(O, out.ray, nullptr, P.tol, arena) && isNullDirection(P, out.ray, sc.col, P.tol, arena))) {
    out.deficient = out.hasRay = false;
    for (int j = 0; j < V; ++j) out.keep[j] = false;
    return false;
  }
  return true;
}

// --- the Newton matrix in parts (DistributedNewton) --------------------------

// factor with H in parts: the same decisions as the serial factor, taken on
// figures every process shares (the factor's success, its diagonal's
// span), so that the processes stay in step. The QR way, when allowed, runs
// whole on every process; the Y = U'^-1 A' of the equalities becomes
// A H^-1 A' = A (U'U)^-1 A' through the solves.
bool NewtonSystem::factorDistributed(Cones& cones, char* message, std::size_t messageSize) {
  dist_->form(cones);
  reg_ = false;
  shift_ = 0;
  int e = dist_->factor(0);
  if (e != 0 && q > 0) {
    dist_->addGram(Arows_, q);
    reg_ = true;
    e = dist_->factor(0);
  }
  const double span = e != 0 ? kInf : dist_->diagonalSpan();
  troubled_ = e != 0 || span > settings::kTroubledFactorRatio;
  useQ_ = false;
  if (qrAllowed_) {
    const bool illConditioned = e != 0 || span > settings::kQrSwitchRatio;
    if (illConditioned) useQ_ = factorQR(cones);
    if (useQ_) e = 0;
  }
  if (e != 0) {
    const double d = dist_->largestDiagonal();
    if (!(d > 0) || !std::isfinite(d)) {
      std::snprintf(message, messageSize,
                    "the Newton system cannot be solved accurately: the Newton matrix is zero or not finite");
      return false;
    }
    for (double sh : settings::kCholeskyShifts) {
      if (dist_->factor(sh * d) == 0) {
        shift_ = sh * d;
        break;
      }
    }
    if (shift_ == 0) {
      std::snprintf(message, messageSize,
                    "the Newton system cannot be solved accurately: the Newton matrix is not positive definite");
      return false;
    }
  }
  if (q > 0) {
    copy(V * q, At_, Y_);
    if (useQ_) {
      trsm('U', 'T', V, q, U_, V, Y_, V);
      gemm('T', 'N', q, q, V, 1.0, Y_, V, Y_, V, 0.0, LA_, q);
    } else {
      dist_->solve(q, Y_);
      gemm('T', 'N', q, q, V, 1.0, At_, V, Y_, V, 0.0, LA_, q);
    }
    if (potrf('L', q, LA_, q) != 0) {
      std::snprintf(message, messageSize,
                    "the Newton system cannot be solved accurately: the equality constraints are linearly dependent");
      return false;
    }
  }
  return true;
}

// solveH with H in parts: the factor's solve, refined against H itself
// when the factor needed a shift (as solveH).
void NewtonSystem::solveDistributed(int cols, double* r) {
  if (shift_ == 0) {
    dist_->solve(cols, r);
    return;
  }
  const int n = V * cols;
  double* b = hB_;
  copy(n, r, b);
  dist_->solve(cols, r);
  auto norm1 = [&](const double* a, int rows, int cs) {
    double best = 0;
    for (int j = 0; j < cs; ++j) {
      double s = 0;
      for (int i = 0; i < rows; ++i) s += std::fabs(a[i + static_cast<std::ptrdiff_t>(j) * rows]);
      if (s > best) best = s;
    }
    return best;
  };
  const double nH = dist_->norm1();
  const double nb = norm1(b, V, cols);
  double* res = hRes_;
  for (int it = 0; it < settings::kShiftRefineSteps; ++it) {
    copy(n, b, res);
    dist_->multiply(cols, -1.0, r, 1.0, res);
    const double nres = norm1(res, V, cols);
    dist_->solve(cols, res);
    axpy(n, 1.0, res, r);
    if (nres <= settings::kShiftRefineTolerance * (nb + nH * norm1(r, V, cols))) return;
  }
}

}  // namespace ipm
}  // namespace lmisolve
