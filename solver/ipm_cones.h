// The cones of the iteration: the matrix cone of one LMI and the
// nonnegative orthant of the linear rows, behind one set of operations.
//
// In the cone form every constraint is G x + s = h with s in a cone: for an
// LMI, G x = -L(x), h = M0 and s = M(x) >= 0, its quantities kept as
// vectors of their m^2 entries, "scaled" meaning carried through Ri . Ri'
// (the Nesterov-Todd scaling, Ri S Ri' = Ri^-T Z Ri^-1 = Lambda); for the
// rows h, s and z of p entries, scaled by w = sqrt (s ./ z). Each cone type
// implements every operation once; the iteration calls them through
// Cones::forEach (the rows, then every LMI in order), with no virtual call.
#ifndef SOLVER_IPM_CONES_H
#define SOLVER_IPM_CONES_H

#include "solver/ipm_base.h"
#include "solver/newton_sparse.h"

namespace lmisolve {
namespace ipm {

// The symmetric eigensolvers' workspace, for the largest order: all of
// dsyevd's (eigenvectors) and dsyevr's (one eigenvalue).
struct EigenWork {
  double* work = nullptr;
  blas_int* iwork = nullptr;
  int lwork = 0, liwork = 0;
  double* w = nullptr;  // maxm
  // Lanczos's basis (maxm x (k + 1)), its tridiagonal and the eigenvectors
  // of that, for the orders from settings::kLanczosOrder
  double *lq = nullptr, *lt = nullptr, *lz = nullptr;
  int estimates = 0;  // the smallest eigenvalues that came from Lanczos's estimate
  // For cones of orders up to maxm, whose eigendecompositions with vectors
  // (dsyevd) take this workspace up to the order maxShared (the others
  // bring their own: LmiCone::eigWork).
  void allocate(int maxm, int maxShared, Arena& arena);
  // dsyevd's workspace (doubles) for the scaling of a cone of order m,
  // the same for the shared and a cone's own (see LmiCone::scaling).
  static int scalingWorkDoubles(int m);
  // The smallest eigenvalue of (X + X') .* D / 2 (m x m) with D_ij = 1 /
  // sqrt (lam_i lam_j), formed in A (m x m, the caller's scratch); from the
  // order settings::kLanczosOrder a lower estimate by Lanczos's method
  // where it converges.
  double symmetricMinEig(const double* X, const double* lam, int m, double* A);

 private:
  bool lanczosMin(const double* A, int m, double& out);
};

// The sums the residuals of the embedding add up over the cones.
struct ResidualSums {
  double nrz = 0;   // ||h tau - s - G x||^2, scaled problem
  double nrzO = 0;  // the same in the original problem's units
  double hz = 0;    // h'z
  double sz = 0;    // s'z, the complementarity
};

// What every cone keeps: vectors of n entries (m^2 for an LMI, p for the
// rows), and the columns (2 n) of the KKT solves.
struct ConeVectors {
  int n = 0;
  const double* h = nullptr;        // the right side: M0, resp. h
  const double* unscale = nullptr;  // the equilibration's factors: Delta_g, resp. r
  double* S = nullptr;              // the slack S = M(x), resp. s
  double* Z = nullptr;              // the dual Z, resp. z
  double *hs = nullptr, *rz = nullptr, *rzs = nullptr;  // h and the residual rz, scaled, and rz
  double *dsu = nullptr, *dss = nullptr, *dzs = nullptr;  // the step: ds, ds scaled, dz scaled
  double *z1 = nullptr, *z2 = nullptr, *qs = nullptr;     // the tau column's and the step's dz, the corrector's term
  double *bestS = nullptr, *bestZ = nullptr;              // the best point met
  double *pz = nullptr, *uz = nullptr, *ez = nullptr, *zeroz = nullptr;  // 2 n each
  // All of them; with columns false, only those a cone needs whose KKT
  // columns are handled unscaled (see LmiCone::small).
  void allocateVectors(Arena& arena, bool columns = true);
  double complementarity() const { return dot(n, S, Z); }
  // <h scaled, dz> of a direction's column (&ConeVectors::z1 or z2).
  double scaledRightSideDot(double* ConeVectors::*z) const { return dot(n, hs, this->*z); }
  void takeColumn(int j, double* ConeVectors::*to) { copy(n, uz + j * n, this->*to); }
  void keepBest() {
    copy(n, S, bestS);
    copy(n, Z, bestZ);
  }
  void restoreBest() {
    copy(n, bestS, S);
    copy(n, bestZ, Z);
  }
  void normalise(double s) {
    scale(n, s, S);
    scale(n, s, Z);
  }
};

// One LMI cone.
//
// A small cone keeps its scaled coefficients (Bt) and takes part in the KKT
// solves with scaled columns, as the rows do. A cone that is not small
// (its order cubed times V too large for Bt) takes part unscaled: a KKT
// column pz enters the right side as L'(Ri' pz Ri), which is formed
// directly from the unscaled data (G h G with G = Ri' Ri, G rz G + Z,
// eta G rz G - Ri' qs Ri), and its dz is never formed per column: the
// step's ds~ = Ri ds Ri' comes from the linearised constraint and dz~ from
// the linearised complementarity, ds~ + dz~ = -Lambda (predictor), resp.
// the corrector's term. What the embedding needs of a column, <h~, dz~_j>,
// is -ah'ux_j - <h, P_j> with ah = L'(G h G) and P_j the column's unscaled
// form. That saves the scaling of h and rz and two congruences per column
// and per refinement pass.
struct LmiCone : ConeVectors {
  int m = 0, V_ = 0;
  const double* Fd = nullptr;  // dense F, or null
  SparseMatrix Fs;             // sparse F when Fd is null
  bool small = false;          // scaled coefficients kept as the dense matrix Bt
  bool formSparse = false;     // Bt formed from the nonzeros of the sparse F
  double *Ri = nullptr, *lam = nullptr, *Bt = nullptr, *Y = nullptr;
  // Small: the vt variables with a coefficient in the cone (touch), their
  // dense coefficients Fc (unless formSparse) and a gather buffer ut (2 vt);
  // Bt is m^2 x vt.
  int* touch = nullptr;
  int vt = 0;
  const double* Fc = nullptr;
  double* ut = nullptr;
  // Ls and Lz (the Cholesky factors of the scaling) live in dss and dzs,
  // which hold nothing between one step's update and the next scaling.
  double *Ls = nullptr, *Lz = nullptr, *T = nullptr, *T2 = nullptr, *T3 = nullptr;
  // Not small: the scaling's eigendecomposition works in T, T3 and a tail
  // after them (one block of eigWorkDoubles), which it does not need then,
  // instead of a shared 2 m^2 of its own.
  double* eigWork = nullptr;
  int eigWorkDoubles = 0;
  double* RiHost = nullptr;  // the scaling handed to the host (see addNewtonMatrix), unless sparseNewton
  // Not small: G = Ri' Ri; of Xh = G h G and Xr = G rz G only what the
  // columns need, ah = L'(Xh), ar = L'(Xr) (V each), hXh = <h, Xh> and hr =
  // <h, Xr>; per KKT column L'(P[j]) (aP, V x 2) and <h, P[j]> for its
  // unscaled form P[j], and once solved <h~, dz~_j>.
  double *G = nullptr, *ah = nullptr, *ar = nullptr, *aP = nullptr, *av = nullptr;  // av: V of scratch
  double hXh = 0, hr = 0;
  double hP[2] = {0, 0}, uzDot[2] = {0, 0}, dotZ1 = 0, dotZ2 = 0;
  // Not small, with sparse data: h, every coefficient and the diagonal
  // share a pattern (patStart, patIndex: its rows column by column, both
  // triangles), within which S, rz and ds stay (sums of matrices on it).
  // G X G for X on the pattern is then needed on the pattern only: Y = X G
  // by the pattern's nonzeros and each needed entry a dot product, into Wp
  // (zero off the pattern); and Ri ds by the nonzeros.
  bool onPattern = false;
  int64_t* patStart = nullptr;
  int* patIndex = nullptr;
  double* Wp = nullptr;
  // A cone without kernel tables of its own (given by M0 and F alone) has
  // its Newton matrix from F by the sparse formulas (newton_sparse.h), in
  // the scaled problem's units, for G = Ri' Ri; the kernels' way is for the
  // cones with tables (matrix variables).
  bool sparseNewton = false;
  // A log-det term's weight in the scaled problem: its complementarity is
  // held at Lambda^2 = target I (the optimum's S Z = w I) instead of driven
  // to 0; 0 for an ordinary cone.
  double target = 0;
  bool estimated = false;  // the last direction's boundary came from an estimate (see keepsInside)
  SparseNewtonPlan plan;
  void* planWork = nullptr;
  int threads = 1;

  // The cone's data and arrays; S and Z are the result's.
  // hostForm: whether the host serves the cone's Newton matrix.
  void setUp(const Cone& c, int V, const double* delta, double* S0, double* Z0, int threadCount, bool hostForm,
             Arena& arena);
  // S and Z at multiples of the identity scaled to the data (Z to the cost
  // against the size of each coefficient, S to the coefficients and M0).
  void start(int V, const double* c);
  // rx += G'Z, rz = h tau - S - G x, and the sums.
  void residual(int V, const double* x, double tau, double* rx, ResidualSums& sums);
  // The Nesterov-Todd scaling (and Bt); false when S or Z is not positive definite.
  bool scaling(int V, EigenWork& eig);
  // H += the cone's Newton matrix (upper triangle), through the host, in
  // the variables' original units; nothing for a sparseNewton cone.
  void addNewtonMatrix(CoreHost& host, int g, double* H, int V);
  // H += a sparseNewton cone's Newton matrix (upper triangle, scaled units).
  void addSparseNewton(double* H, int V);
  // hs and rzs: h and rz scaled.
  void scaleRightSides();
  // The two columns of the first KKT solve: (h~, rz~ + Lambda).
  void predictorColumns();
  // The corrector's column: eta rz~ - Lambda \ (-Lambda^2 + sigma mu I - ds~ o dz~)
  // (target I in place of sigma mu I for a log-det cone).
  void correctorColumn(double sigma, double mu, double eta);
  // The step's dz~ = z2 + dtau z1, ds and ds~ from the linearised
  // constraint; returns the smallest eigenvalue of ds~ and dz~ relative to
  // Lambda (the step to the boundary is -1 / it when negative).
  double direction(int V, const double* dx, double dtau, double eta, int pass, EigenWork& eig);
  // Whether the step alpha keeps the scaled point inside the cone (checked
  // only where the last direction's boundary came from Lanczos's estimate).
  bool keepsInside(double alpha);
  // S += alpha ds, Z += alpha dz (additively in the original space).
  void update(double alpha);
  // Back to the original problem (see equilibrate).
  void unscaleResult(double sigma);
  // Not small: y (V x cols) -= L'(P[j]) for the columns, i.e. G~' of the
  // scaled columns; then, with the solution's ux (V x cols), <h~, dz~_j>.
  void addUnscaledColumns(int V, int cols, double* y) const;
  void solvedColumns(int V, int cols, const double* ux);
  // y_j -= L'(G L(ux_j) G) + L'(P[j]): y += G~' uz_j for uz_j = -Ri L(ux_j) Ri' - pz_j.
  void subtractOperatorColumns(int V, int cols, const double* ux, double* y);
  void takeColumn(int j, double* ConeVectors::*to);
  double scaledRightSideDot(double* ConeVectors::*z) const;
  // y (V x cols) += alpha G~' v for the columns of v (n x cols).
  void addScaledAdjoint(int V, int cols, double alpha, const double* v, double* y);
  // uz = G~ u - pz for the columns of u (V x cols).
  void scaledProduct(int V, int cols, const double* u, const double* pzIn, double* uzOut);
  // The same through the cone's rows Q of B = Q R (see NewtonSystem): uz = -(Q w) - pz.
  void scaledProductQ(int V, int cols, const double* Q, int ldQ, const double* w, const double* pzIn,
                      double* uzOut) const;
  // The same from the cone's rows of the product Q w (qw, leading dimension ld).
  void scaledFromQw(int cols, const double* qw, int ld, const double* pzIn, double* uzOut) const;
  // The cone's rows of B (its scaled coefficients Bt) at B (leading dimension ldB).
  void copyScaledRows(int V, double* B, int ldB) const;
  // A ray's pieces: sum |h .* Z| and ||h tau - rz||^2 (scaled and original).
  void addAbsDualObjective(double& sum) const;
  void addRayResidual(double tau, double& scaled, double& original) const;
};

// Whether a cone of a problem with V variables has its Newton matrix from
// its coefficients by the sparse formulas rather than by the kernels: a
// cone without kernel tables, too large to keep its scaled coefficients,
// whose coefficients are sparse (fewer than m nonzeros each on average).
// The kernels' host derives no tables for such a cone.
bool prefersSparseNewton(const Cone& c, int V);

// The linear rows G x <= h: the nonnegative orthant.
struct Orthant : ConeVectors {
  int p = 0;
  SparseMatrix G;
  RowMajor Grows;
  double *w = nullptr, *lam = nullptr;  // the scaling sqrt (s ./ z) and sqrt (s .* z)
  double* tmp = nullptr;                // 2 p

  void setUp(const Problem& P, const double* r, double* z0, Arena& arena);
  void start(int V, const double* c);
  void residual(int V, const double* x, double tau, double* rx, ResidualSums& sums);
  bool scaling(int V, EigenWork& eig);
  void addNewtonMatrix(double* H, int V);
  void scaleRightSides();
  void predictorColumns();
  void correctorColumn(double sigma, double mu, double eta);
  double direction(int V, const double* dx, double dtau, double eta, int pass, EigenWork& eig);
  void update(double alpha);
  void unscaleResult(double sigma);
  void addScaledAdjoint(int V, int cols, double alpha, const double* v, double* y);
  void scaledProduct(int V, int cols, const double* u, const double* pzIn, double* uzOut);
  void scaledProductQ(int V, int cols, const double* Q, int ldQ, const double* w, const double* pzIn,
                      double* uzOut) const;
  void scaledFromQw(int cols, const double* qw, int ld, const double* pzIn, double* uzOut) const;
  void copyScaledRows(int V, double* B, int ldB) const;
  void addAbsDualObjective(double& sum) const;
  void addRayResidual(double tau, double& scaled, double& original) const;
};

// Every cone of the problem.
struct Cones {
  Orthant rows;
  LmiCone* lmi = nullptr;
  int ng = 0;
  int nu = 0;    // the barrier parameter: p + sum m_g
  int maxm = 0;  // the largest order
  int maxSmall = 0;  // the largest order of a small cone (see EigenWork::allocate)

  void setUp(const Problem& P, const Scaling& sc, Result& R, const CoreHost& host, Arena& arena);
  // f(rows), then f(lmi[g]) for every g: f takes either type (a generic
  // lambda), and the operations have the same arguments in both.
  template <class F>
  void forEach(F f) {
    f(rows);
    for (int g = 0; g < ng; ++g) f(lmi[g]);
  }
  template <class F>
  void forEachLmi(F f) {
    for (int g = 0; g < ng; ++g) f(lmi[g]);
  }
  // Whether some cone takes part in the KKT solves unscaled (see LmiCone).
  bool anyUnscaled() const { return !allSmall(); }
  bool allSmall() const {
    for (int g = 0; g < ng; ++g)
      if (!lmi[g].small) return false;
    return true;
  }
  bool any() const {
    for (int g = 0; g < ng; ++g)
      if (lmi[g].m > 0) return true;
    return false;
  }
};

}  // namespace ipm
}  // namespace lmisolve

#endif
