// The Newton matrix in parts on a ScaLAPACK process grid (see
// scalapack_newton.h).
#include "mpi/scalapack_newton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "solver/ipm_base.h"
#include "solver/ipm_cones.h"

extern "C" {
void Cblacs_get(int context, int what, int* value);
void Cblacs_gridinit(int* context, const char* order, int rows, int cols);
void Cblacs_gridinfo(int context, int* rows, int* cols, int* row, int* col);
void Cblacs_gridexit(int context);
int Csys2blacs_handle(MPI_Comm comm);
void descinit_(int* desc, const int* m, const int* n, const int* mb, const int* nb, const int* irsrc,
               const int* icsrc, const int* ctxt, const int* lld, int* info);
int numroc_(const int* n, const int* nb, const int* iproc, const int* isrcproc, const int* nprocs);
void pdpotrf_(const char* uplo, const int* n, double* a, const int* ia, const int* ja, const int* desca, int* info);
void pdpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* ia, const int* ja,
              const int* desca, double* b, const int* ib, const int* jb, const int* descb, int* info);
}

namespace lmisolve {
namespace mpi {

using ipm::copy;
using ipm::gemm;
using ipm::LmiCone;
using ipm::RowMajor;

namespace {

double now() { return MPI_Wtime(); }

// The owned indices of a dimension of n in blocks of nb over np processes,
// for the process at coordinate me: global of every local index, and local
// of every global one (-1 when another process owns it).
void ownedIndices(int n, int nb, int np, int me, std::vector<int>& global, std::vector<int>& local) {
  global.clear();
  local.assign(static_cast<std::size_t>(n), -1);
  for (int g = 0; g < n; ++g) {
    if ((g / nb) % np != me) continue;
    local[g] = static_cast<int>(global.size());
    global.push_back(g);
  }
}

}  // namespace

// A sparse F of order m: every variable's entries on the upper triangle
// (pos = a + b m, a <= b, weight w = A(a, a), resp. A(a, b) + A(b, a), so
// that <A, X> = sum w X(a, b) for a symmetric X), the distinct positions of
// all of them (the union, ascending) and each entry's place in it.
struct ScalapackNewton::SparseCone {
  int m = 0;
  std::vector<int64_t> start;  // V + 1
  std::vector<int64_t> pos;
  std::vector<double> w;
  std::vector<int> place;   // in the union
  std::vector<int64_t> union_;
  bool entries = false;     // X only on the union (it is less than an eighth of X)
  std::vector<int> touchedRows;  // the local rows of H with an entry
};

ScalapackNewton::ScalapackNewton(MPI_Comm comm, int rows, int cols, int nb) : comm_(comm), nb_(nb) {
  ctxt_ = Csys2blacs_handle(comm);
  Cblacs_gridinit(&ctxt_, "Row", rows, cols);
  Cblacs_gridinfo(ctxt_, &nprow_, &npcol_, &myrow_, &mycol_);
}

ScalapackNewton::~ScalapackNewton() {
  clear();
  Cblacs_gridexit(ctxt_);
}

void ScalapackNewton::clear() {
  for (SparseCone* s : sparse_) delete s;
  sparse_.clear();
}

bool ScalapackNewton::accepts(const Problem& P, const ipm::Cones& cones) {
  (void)P;
  for (int g = 0; g < cones.ng; ++g) {
    const LmiCone& k = cones.lmi[g];
    if (k.m > 0 && !k.small && k.Fd == nullptr && k.Fs.colStart == nullptr) return false;
  }
  return true;
}

void ScalapackNewton::setUp(const Problem& P, const ipm::Cones& cones) {
  clear();
  P_ = &P;
  V_ = P.V;
  ownedIndices(V_, nb_, nprow_, myrow_, rowG_, rowL_);
  ownedIndices(V_, nb_, npcol_, mycol_, colG_, colL_);
  lrows_ = static_cast<int>(rowG_.size());
  lcols_ = static_cast<int>(colG_.size());
  lld_ = std::max(1, lrows_);
  int info = 0;
  const int zeroSource = 0;
  descinit_(desc_, &V_, &V_, &nb_, &nb_, &zeroSource, &zeroSource, &ctxt_, &lld_, &info);
  const std::size_t local = static_cast<std::size_t>(lld_) * std::max(1, lcols_);
  // Released and taken anew: a later problem's V may differ.
  std::vector<double>().swap(H_);
  std::vector<double>().swap(U_);
  H_.assign(local, 0.0);
  U_.assign(local, 0.0);
  if (2 * local > mostLocal_) mostLocal_ = 2 * local;
  if (V_ > mostV_) mostV_ = V_;
  sparse_.assign(static_cast<std::size_t>(cones.ng), nullptr);
  for (int g = 0; g < cones.ng; ++g) {
    const LmiCone& k = cones.lmi[g];
    if (k.m == 0 || k.small || k.Fd != nullptr) continue;
    SparseCone* s = new SparseCone();
    sparse_[g] = s;
    const int m = k.m;
    s->m = m;
    s->start.assign(static_cast<std::size_t>(V_) + 1, 0);
    std::vector<std::pair<int64_t, int64_t>> keyed;  // (pos, entry)
    for (int i = 0; i < V_; ++i) {
      s->start[i] = static_cast<int64_t>(s->pos.size());
      for (int64_t t = k.Fs.colStart[i]; t < k.Fs.colStart[i + 1]; ++t) {
        const int64_t r = k.Fs.rowIndex[t];
        const int64_t a = r % m, b = r / m;
        const int64_t lo = std::min(a, b), hi = std::max(a, b);
        keyed.emplace_back(lo + hi * m, static_cast<int64_t>(s->pos.size()));
        s->pos.push_back(lo + hi * m);
        s->w.push_back(k.Fs.values[t]);
      }
    }
    s->start[V_] = static_cast<int64_t>(s->pos.size());
    std::sort(keyed.begin(), keyed.end());
    s->place.assign(s->pos.size(), 0);
    for (std::size_t t = 0; t < keyed.size(); ++t) {
      if (t == 0 || keyed[t].first != keyed[t - 1].first) s->union_.push_back(keyed[t].first);
      s->place[keyed[t].second] = static_cast<int>(s->union_.size()) - 1;
    }
    s->entries = 8.0 * static_cast<double>(s->union_.size()) < static_cast<double>(m) * m;
    for (int lr = 0; lr < lrows_; ++lr) {
      const int i = rowG_[lr];
      if (s->start[i + 1] > s->start[i]) s->touchedRows.push_back(lr);
    }
  }
}

// A small cone: H(owned rows, owned columns) += Bt_r' Bt_c over the touched
// variables, in chunks of columns.
void ScalapackNewton::formSmall(const LmiCone& k, std::vector<double>& work) {
  const int n = k.n;
  std::vector<int> rT, rL, cT, cL;  // touch index and local index
  for (int t = 0; t < k.vt; ++t) {
    const int v = k.touch[t];
    if (rowL_[v] >= 0) {
      rT.push_back(t);
      rL.push_back(rowL_[v]);
    }
    if (colL_[v] >= 0) {
      cT.push_back(t);
      cL.push_back(colL_[v]);
    }
  }
  const int kr = static_cast<int>(rT.size());
  if (kr == 0 || cT.empty()) return;
  const bool allRows = kr == k.vt;
  constexpr int kChunk = 256;
  const std::size_t need = (allRows ? 0 : static_cast<std::size_t>(n) * kr) + static_cast<std::size_t>(n) * kChunk +
                           static_cast<std::size_t>(kr) * kChunk;
  if (work.size() < need) work.resize(need);
  double* Br = allRows ? k.Bt : work.data();
  double* Bc = work.data() + (allRows ? 0 : static_cast<std::size_t>(n) * kr);
  double* C = Bc + static_cast<std::size_t>(n) * kChunk;
  if (!allRows)
    for (int a = 0; a < kr; ++a) copy(n, k.Bt + static_cast<std::ptrdiff_t>(rT[a]) * n, Br + static_cast<std::ptrdiff_t>(a) * n);
  for (std::size_t c0 = 0; c0 < cT.size(); c0 += kChunk) {
    const int kc = static_cast<int>(std::min<std::size_t>(kChunk, cT.size() - c0));
    for (int c = 0; c < kc; ++c)
      copy(n, k.Bt + static_cast<std::ptrdiff_t>(cT[c0 + c]) * n, Bc + static_cast<std::ptrdiff_t>(c) * n);
    gemm('T', 'N', kr, kc, n, 1.0, Br, n, Bc, n, 0.0, C, kr);
    for (int c = 0; c < kc; ++c) {
      double* col = H_.data() + static_cast<std::size_t>(cL[c0 + c]) * lld_;
      const double* from = C + static_cast<std::ptrdiff_t>(c) * kr;
      for (int a = 0; a < kr; ++a) col[rL[a]] += from[a];
    }
  }
}

// A dense F: X_j = sym(G A_j G) for the owned columns j, in chunks, and
// H(owned rows, j) += F(:, rows)' X_j block of rows by block of rows.
void ScalapackNewton::formDense(const LmiCone& k, const double* G, std::vector<double>& work) {
  const int m = k.m, n = k.n;
  constexpr int kChunk = 32;
  const std::size_t need = static_cast<std::size_t>(n) * (kChunk + 1);
  if (work.size() < need) work.resize(need);
  double* T = work.data();
  double* X = T + n;
  int lc = 0;
  while (lc < lcols_) {
    // a chunk of local columns with a coefficient in the cone
    int kc = 0;
    std::vector<int> cols;
    for (; lc < lcols_ && kc < kChunk; ++lc) {
      const double* A = k.Fd + static_cast<std::ptrdiff_t>(colG_[lc]) * n;
      bool any = false;
      for (int t = 0; t < n && !any; ++t) any = A[t] != 0;
      if (!any) continue;
      double* Xc = X + static_cast<std::ptrdiff_t>(kc) * n;
      gemm('N', 'N', m, m, m, 1.0, A, m, G, m, 0.0, T, m);
      gemm('N', 'N', m, m, m, 1.0, G, m, T, m, 0.0, Xc, m);
      for (int b = 0; b < m; ++b)
        for (int a = 0; a < b; ++a) {
          const double s = 0.5 * (Xc[a + b * m] + Xc[b + a * m]);
          Xc[a + b * m] = Xc[b + a * m] = s;
        }
      cols.push_back(lc);
      ++kc;
    }
    if (kc == 0) continue;
    // the rows by runs of consecutive global indices (the blocks)
    for (int r0 = 0; r0 < lrows_;) {
      int r1 = r0 + 1;
      while (r1 < lrows_ && rowG_[r1] == rowG_[r1 - 1] + 1) ++r1;
      const int len = r1 - r0;
      // C (len x kc) = F(:, rows)' X, added column by column
      std::vector<double> C(static_cast<std::size_t>(len) * kc);
      gemm('T', 'N', len, kc, n, 1.0, k.Fd + static_cast<std::ptrdiff_t>(rowG_[r0]) * n, n, X, n, 0.0, C.data(), len);
      for (int c = 0; c < kc; ++c) {
        double* col = H_.data() + static_cast<std::size_t>(cols[c]) * lld_ + r0;
        for (int a = 0; a < len; ++a) col[a] += C[a + static_cast<std::size_t>(c) * len];
      }
      r0 = r1;
    }
  }
}

// A sparse F: for an owned column j, Y = A_j G on A_j's support rows (A_j
// symmetric: w / 2 at (a, b) and (b, a)), X = G(:, supp) Y densely or on
// the union only, and H(i, j) = sum w X over A_i's entries for the owned
// rows i with an entry.
void ScalapackNewton::formSparse(const LmiCone& k, const SparseCone& s, const double* G, std::vector<double>& work) {
  const int m = k.m;
  const std::size_t mm = static_cast<std::size_t>(m) * m;
  std::vector<int> where(static_cast<std::size_t>(m), -1);
  std::vector<int> supp;
  const std::size_t U = s.union_.size();
  for (int lc = 0; lc < lcols_; ++lc) {
    const int j = colG_[lc];
    const int64_t e0 = s.start[j], e1 = s.start[j + 1];
    if (e1 == e0) continue;
    supp.clear();
    for (int64_t t = e0; t < e1; ++t) {
      const int a = static_cast<int>(s.pos[t] % m), b = static_cast<int>(s.pos[t] / m);
      for (int c : {a, b})
        if (where[c] < 0) {
          where[c] = 0;
          supp.push_back(c);
        }
    }
    std::sort(supp.begin(), supp.end());
    const int ns = static_cast<int>(supp.size());
    for (int t = 0; t < ns; ++t) where[supp[t]] = t;
    // Y (ns x m) and Gs: the support's rows of G (ns x m, G symmetric)
    const std::size_t need = 2 * static_cast<std::size_t>(ns) * m + (s.entries ? U : mm);
    if (work.size() < need) work.resize(need);
    double* Y = work.data();
    double* Gs = Y + static_cast<std::size_t>(ns) * m;
    double* X = Gs + static_cast<std::size_t>(ns) * m;
    std::fill(Y, Y + static_cast<std::size_t>(ns) * m, 0.0);
    for (int64_t t = e0; t < e1; ++t) {
      const int a = static_cast<int>(s.pos[t] % m), b = static_cast<int>(s.pos[t] / m);
      const double w = s.w[t];
      if (a == b) {
        const double* g = G + static_cast<std::size_t>(b) * m;
        double* y = Y + where[a];
        for (int d = 0; d < m; ++d) y[static_cast<std::size_t>(d) * ns] += w * g[d];
      } else {
        const double h = 0.5 * w;
        const double* gb = G + static_cast<std::size_t>(b) * m;
        const double* ga = G + static_cast<std::size_t>(a) * m;
        double* ya = Y + where[a];
        double* yb = Y + where[b];
        for (int d = 0; d < m; ++d) {
          ya[static_cast<std::size_t>(d) * ns] += h * gb[d];
          yb[static_cast<std::size_t>(d) * ns] += h * ga[d];
        }
      }
    }
    for (int d = 0; d < m; ++d)
      for (int t = 0; t < ns; ++t) Gs[t + static_cast<std::size_t>(d) * ns] = G[supp[t] + static_cast<std::size_t>(d) * m];
    if (s.entries) {
      // X(c, d) = Gs(:, c)' Y(:, d) on the union
      for (std::size_t u = 0; u < U; ++u) {
        const int64_t c = s.union_[u] % m, d = s.union_[u] / m;
        const double* gc = Gs + c * ns;
        const double* yd = Y + d * ns;
        double v = 0;
        for (int t = 0; t < ns; ++t) v += gc[t] * yd[t];
        X[u] = v;
      }
    } else {
      // X = Gs' Y (m x m); its upper triangle read below
      gemm('T', 'N', m, m, ns, 1.0, Gs, ns, Y, ns, 0.0, X, m);
    }
    double* col = H_.data() + static_cast<std::size_t>(lc) * lld_;
    for (int lr : s.touchedRows) {
      const int i = rowG_[lr];
      double v = 0;
      if (s.entries) {
        for (int64_t t = s.start[i]; t < s.start[i + 1]; ++t) v += s.w[t] * X[s.place[t]];
      } else {
        for (int64_t t = s.start[i]; t < s.start[i + 1]; ++t) v += s.w[t] * X[s.pos[t]];
      }
      col[lr] += v;
    }
    for (int c : supp) where[c] = -1;
  }
}

// H(owned) += A' diag(weight) A, A by columns (cols) and by rows (rows).
void ScalapackNewton::addColumnGram(const SparseMatrix& cols, const RowMajor& rows, const double* weight) {
  for (int lc = 0; lc < lcols_; ++lc) {
    const int j = colG_[lc];
    double* col = H_.data() + static_cast<std::size_t>(lc) * lld_;
    for (int64_t t = cols.colStart[j]; t < cols.colStart[j + 1]; ++t) {
      const int64_t r = cols.rowIndex[t];
      const double d = (weight == nullptr ? 1.0 : weight[r]) * cols.values[t];
      for (int64_t t2 = rows.rowStart[r]; t2 < rows.rowStart[r + 1]; ++t2) {
        const int li = rowL_[rows.colIndex[t2]];
        if (li >= 0) col[li] += d * rows.values[t2];
      }
    }
  }
}

void ScalapackNewton::form(ipm::Cones& cones) {
  const double t0 = now();
  std::fill(H_.begin(), H_.end(), 0.0);
  std::vector<double> work, G;
  for (int g = 0; g < cones.ng; ++g) {
    const LmiCone& k = cones.lmi[g];
    if (k.m == 0) continue;
    if (k.small) {
      formSmall(k, work);
      continue;
    }
    // G = Ri' Ri, both triangles
    const int m = k.m;
    G.assign(static_cast<std::size_t>(m) * m, 0.0);
    gemm('T', 'N', m, m, m, 1.0, k.Ri, m, k.Ri, m, 0.0, G.data(), m);
    for (int b = 0; b < m; ++b)
      for (int a = 0; a < b; ++a) G[b + static_cast<std::size_t>(a) * m] = G[a + static_cast<std::size_t>(b) * m];
    if (k.Fd != nullptr) {
      formDense(k, G.data(), work);
    } else {
      formSparse(k, *sparse_[g], G.data(), work);
    }
  }
  const ipm::Orthant& rows = cones.rows;
  if (rows.p > 0) {
    std::vector<double> d(static_cast<std::size_t>(rows.p));
    for (int r = 0; r < rows.p; ++r) d[r] = 1.0 / (rows.w[r] * rows.w[r]);
    addColumnGram(rows.G, rows.Grows, d.data());
  }
  times_.form += now() - t0;
  ++times_.forms;
}

void ScalapackNewton::addGram(const RowMajor& A, int64_t rows) {
  (void)rows;
  addColumnGram(P_->A, A, nullptr);
}

int ScalapackNewton::factor(double shift) {
  const double t0 = now();
  std::memcpy(U_.data(), H_.data(), sizeof(double) * H_.size());
  if (shift != 0)
    for (int lc = 0; lc < lcols_; ++lc) {
      const int li = rowL_[colG_[lc]];
      if (li >= 0) U_[li + static_cast<std::size_t>(lc) * lld_] += shift;
    }
  int info = 0;
  const int one = 1;
  if (V_ > 0) pdpotrf_("U", &V_, U_.data(), &one, &one, desc_, &info);
  int any = info;
  MPI_Allreduce(&info, &any, 1, MPI_INT, MPI_MAX, comm_);
  times_.factor += now() - t0;
  ++times_.factors;
  return any;
}

double ScalapackNewton::diagonalSpan() {
  double lohi[2] = {-ipm::kInf, 0};  // -min, max
  for (int lc = 0; lc < lcols_; ++lc) {
    const int li = rowL_[colG_[lc]];
    if (li < 0) continue;
    const double d = std::fabs(U_[li + static_cast<std::size_t>(lc) * lld_]);
    lohi[0] = std::fmax(lohi[0], -d);
    lohi[1] = std::fmax(lohi[1], d);
  }
  double all[2];
  MPI_Allreduce(lohi, all, 2, MPI_DOUBLE, MPI_MAX, comm_);
  return all[1] / -all[0];
}

double ScalapackNewton::largestDiagonal() {
  double top[2] = {0, 0};  // the largest, and 1 when one is not finite
  for (int lc = 0; lc < lcols_; ++lc) {
    const int li = rowL_[colG_[lc]];
    if (li < 0) continue;
    const double d = std::fabs(H_[li + static_cast<std::size_t>(lc) * lld_]);
    if (!std::isfinite(d)) top[1] = 1;
    if (d > top[0]) top[0] = d;
  }
  double all[2];
  MPI_Allreduce(top, all, 2, MPI_DOUBLE, MPI_MAX, comm_);
  return all[1] != 0 ? ipm::kNaN : all[0];
}

void ScalapackNewton::sumToAll(double* v, std::size_t n) {
  // Reduce then broadcast: every process gets the root's bits.
  std::vector<double> sum(n);
  constexpr std::size_t kPiece = std::size_t{1} << 26;
  for (std::size_t at = 0; at < n; at += kPiece) {
    const int len = static_cast<int>(std::min(kPiece, n - at));
    MPI_Reduce(v + at, sum.data() + at, len, MPI_DOUBLE, MPI_SUM, 0, comm_);
    MPI_Bcast(sum.data() + at, len, MPI_DOUBLE, 0, comm_);
  }
  std::memcpy(v, sum.data(), sizeof(double) * n);
}

double ScalapackNewton::norm1() {
  std::vector<double> sums(static_cast<std::size_t>(V_), 0.0);
  for (int lc = 0; lc < lcols_; ++lc) {
    const double* col = H_.data() + static_cast<std::size_t>(lc) * lld_;
    double s = 0;
    for (int lr = 0; lr < lrows_; ++lr) s += std::fabs(col[lr]);
    sums[colG_[lc]] = s;
  }
  sumToAll(sums.data(), sums.size());
  double best = 0;
  for (double s : sums) best = std::fmax(best, s);
  return best;
}

void ScalapackNewton::solve(int cols, double* r) {
  const double t0 = now();
  if (V_ == 0 || cols == 0) return;
  // B (V x cols) in the grid's layout, its local part filled from r
  std::vector<int> bColG, bColL;
  ownedIndices(cols, nb_, npcol_, mycol_, bColG, bColL);
  const int lbc = static_cast<int>(bColG.size());
  std::vector<double> B(static_cast<std::size_t>(lld_) * std::max(1, lbc), 0.0);
  for (int c = 0; c < lbc; ++c)
    for (int lr = 0; lr < lrows_; ++lr)
      B[lr + static_cast<std::size_t>(c) * lld_] = r[rowG_[lr] + static_cast<std::size_t>(bColG[c]) * V_];
  int descB[9], info = 0;
  const int zeroSource = 0, one = 1;
  descinit_(descB, &V_, &cols, &nb_, &nb_, &zeroSource, &zeroSource, &ctxt_, &lld_, &info);
  pdpotrs_("U", &V_, &cols, U_.data(), &one, &one, desc_, B.data(), &one, &one, descB, &info);
  const std::size_t n = static_cast<std::size_t>(V_) * cols;
  std::fill(r, r + n, 0.0);
  for (int c = 0; c < lbc; ++c)
    for (int lr = 0; lr < lrows_; ++lr)
      r[rowG_[lr] + static_cast<std::size_t>(bColG[c]) * V_] = B[lr + static_cast<std::size_t>(c) * lld_];
  sumToAll(r, n);
  times_.solve += now() - t0;
  ++times_.solves;
}

void ScalapackNewton::multiply(int cols, double alpha, const double* x, double beta, double* y) {
  const std::size_t n = static_cast<std::size_t>(V_) * cols;
  std::vector<double> t(n, 0.0);
  for (int c = 0; c < cols; ++c) {
    double* tc = t.data() + static_cast<std::size_t>(c) * V_;
    const double* xc = x + static_cast<std::size_t>(c) * V_;
    for (int lc = 0; lc < lcols_; ++lc) {
      const double* col = H_.data() + static_cast<std::size_t>(lc) * lld_;
      const double xj = xc[colG_[lc]];
      for (int lr = 0; lr < lrows_; ++lr) tc[rowG_[lr]] += col[lr] * xj;
    }
  }
  sumToAll(t.data(), n);
  for (std::size_t i = 0; i < n; ++i) y[i] = alpha * t[i] + beta * y[i];
}

}  // namespace mpi
}  // namespace lmisolve
