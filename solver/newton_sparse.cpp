#include "solver/newton_sparse.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "parallel/threads.h"
#include "solver/ipm_base.h"

namespace lmisolve {
namespace ipm {

namespace {

// --- the cost model -----------------------------------------------------------
//
// A row's cost is counted in flops (a multiply-add is two) of the loops
// below, whose operands are gathered through the constraints' index lists
// or run over short vectors; one gathered or copied word counts as one. A
// flop of dgemm counts 1 / kBlasSpeedup of that: packed, blocked and
// vectorised, it runs several times faster per flop than those loops (on
// one core, OpenBLAS's products of these shapes at m = 65 and 250 run at 25
// to 33 Gflop/s, the loops at about 2.5 G units/s; 8 rather than 10 to 13
// allows for products of a short inner dimension, which run nearer memory
// speed). For row k of
// constraint i, with n its entries, nf = 2 n - (its diagonal entries) the
// nonzeros of the full matrix A_i, r its support, and T the entries of the
// constraints ranked k and after:
//
//   W = G A_i(:, R) by columns of G:   2 nf m
//   the same by dgemm on the support:  n + 2 r^2 m / kappa (the fill of A_i(R, R))
//   F1: G's support columns (r m), the first product, X = G(:, R) W' by
//       dgemm (2 m^2 r / kappa, and m^2 for writing X, which no inner
//       dimension r hides), then 2 flops per entry of the tail: 2 T;
//   F2: G's support rows (r m), the first product (by columns of G, plus r m
//       for its transpose), then per tail entry a dot product of length r
//       and its weight: (2 r + 2) T;
//   F3: per pair of entries two products of gathered G entries, their sum,
//       the weight and the sum: 5 n T;
// and every formula kEntryCost per entry of H it adds (the constraint's
// range, its variable, and the add into H, mostly on a cache line of its
// own), which does not sway the choice but does the count of threads.
constexpr double kBlasSpeedup = 8.0;
constexpr double kEntryCost = 4.0;

// Each thread's workspace starts on its own cache line.
constexpr std::size_t kLineDoubles = 8;

struct RowShape {
  double n = 0, nf = 0, r = 0, tail = 0;
  double entries = 0;  // of H: the constraints ranked k and after
};

struct RowChoice {
  SparseFormula formula = SparseFormula::kF3;
  bool denseFirst = false;
  double cost = 0;
  std::size_t work = 0;  // doubles of workspace
};

double firstSparse(const RowShape& s, double m) { return 2 * s.nf * m; }
double firstDense(const RowShape& s, double m) { return s.n + 2 * s.r * s.r * m / kBlasSpeedup; }

RowChoice costOf(SparseFormula f, const RowShape& s, int32_t m32) {
  const double m = m32;
  const std::size_t M = static_cast<std::size_t>(m32), R = static_cast<std::size_t>(s.r);
  RowChoice c;
  c.formula = f;
  switch (f) {
    case SparseFormula::kF1: {
      const double sparse = firstSparse(s, m), dense = firstDense(s, m);
      c.denseFirst = dense < sparse;
      c.cost = R * m + std::min(sparse, dense) + 2 * m * m * s.r / kBlasSpeedup + m * m + 2 * s.tail;
      c.work = 2 * M * R + (c.denseFirst ? R * R : 0) + M * M;
      break;
    }
    case SparseFormula::kF2: {
      const double sparse = firstSparse(s, m) + s.r * m, dense = firstDense(s, m);
      c.denseFirst = dense < sparse;
      c.cost = s.r * m + std::min(sparse, dense) + (2 * s.r + 2) * s.tail;
      c.work = c.denseFirst ? 2 * M * R + R * R : 3 * M * R;
      break;
    }
    default:
      c.formula = SparseFormula::kF3;
      c.cost = 5 * s.n * s.tail;
      c.work = 0;
      break;
  }
  c.cost += kEntryCost * s.entries;
  return c;
}

// --- the plan's memory ----------------------------------------------------------

// An entry of a column while it is folded onto the upper triangle: the key
// a + b m of its place (a <= b) and its value.
struct Folded {
  int64_t key;
  double value;
};

struct Sizes {
  int64_t V = 0, entries = 0, support = 0, column = 0, m = 0;
};

Sizes sizesOf(int32_t m, const SparseMatrix& F) {
  Sizes s;
  s.m = m;
  s.V = F.cols;
  if (F.cols <= 0 || F.colStart == nullptr) return s;
  for (int64_t i = 0; i < F.cols; ++i) {
    const int64_t n = std::max<int64_t>(F.colStart[i + 1] - F.colStart[i], 0);
    s.entries += n;
    s.support += std::min<int64_t>(2 * n, m);
    s.column = std::max(s.column, n);
  }
  return s;
}

// The plan's arrays and the build's scratch.
struct Carved {
  int64_t* entryStart = nullptr;
  int64_t* supportStart = nullptr;
  double* weight = nullptr;
  double* cost = nullptr;
  Folded* folded = nullptr;  // scratch: one column
  int32_t* order = nullptr;
  int32_t* entryRow = nullptr;
  int32_t* entryCol = nullptr;
  int32_t* rowPlace = nullptr;
  int32_t* colPlace = nullptr;
  int32_t* support = nullptr;
  int32_t* mark = nullptr;   // scratch: m
  int32_t* place = nullptr;  // scratch: m
  SparseFormula* formula = nullptr;
  uint8_t* denseFirst = nullptr;
};

// The arrays carved from `base` (or, for a null base, only counted): the
// 8-byte arrays first, so that every array is aligned for its type when base
// is aligned for double. Returns the bytes.
std::size_t carve(const Sizes& s, char* base, Carved& c) {
  std::size_t at = 0;
  const auto take = [&](auto*& p, int64_t n) {
    using T = std::remove_reference_t<decltype(*p)>;
    p = base != nullptr ? reinterpret_cast<T*>(base + at) : nullptr;
    at += sizeof(T) * static_cast<std::size_t>(n);
    at = (at + 7) / 8 * 8;
  };
  take(c.entryStart, s.V + 1);
  take(c.supportStart, s.V + 1);
  take(c.weight, s.entries);
  take(c.cost, s.V);
  take(c.folded, s.column);
  take(c.order, s.V);
  take(c.entryRow, s.entries);
  take(c.entryCol, s.entries);
  take(c.rowPlace, s.entries);
  take(c.colPlace, s.entries);
  take(c.support, s.support);
  take(c.mark, s.m);
  take(c.place, s.m);
  take(c.formula, s.V);
  take(c.denseFirst, s.V);
  return at;
}

// Column i of F folded onto the upper triangle into `out`, ascending by
// place, repeated places summed and zero sums dropped; returns the count.
int64_t foldColumn(const SparseMatrix& F, int64_t m, int64_t i, Folded* out) {
  int64_t n = 0;
  for (int64_t t = F.colStart[i]; t < F.colStart[i + 1]; ++t) {
    const int64_t a = F.rowIndex[t] % m, b = F.rowIndex[t] / m;
    out[n++] = Folded{a <= b ? a + b * m : b + a * m, F.values[t]};
  }
  std::sort(out, out + n, [](const Folded& x, const Folded& y) { return x.key < y.key; });
  int64_t kept = 0;
  for (int64_t t = 0; t < n;) {
    const int64_t key = out[t].key;
    double sum = 0;
    for (; t < n && out[t].key == key; ++t) sum += out[t].value;
    if (sum != 0) out[kept++] = Folded{key, sum};
  }
  return kept;
}

// --- the rows of H ----------------------------------------------------------------

struct Rows {
  const SparseNewtonPlan& plan;
  const double* G;
  double* H;
  std::ptrdiff_t ldH;

  void add(int32_t k, int32_t l, double h) const {
    const int32_t i = plan.order[k], j = plan.order[l];
    const std::ptrdiff_t lo = i < j ? i : j, hi = i < j ? j : i;
    H[lo + hi * ldH] += h;
  }
  const double* column(int32_t a) const { return G + static_cast<std::ptrdiff_t>(a) * plan.m; }

  // W = G A_i(:, R) (m x r) by columns of G.
  void firstByColumns(int32_t k, double* W) const {
    const int32_t m = plan.m;
    const int64_t r = plan.supportStart[k + 1] - plan.supportStart[k];
    std::memset(W, 0, sizeof(double) * static_cast<std::size_t>(r) * static_cast<std::size_t>(m));
    for (int64_t p = plan.entryStart[k]; p < plan.entryStart[k + 1]; ++p) {
      const int32_t a = plan.entryRow[p], b = plan.entryCol[p];
      double* Wa = W + static_cast<std::ptrdiff_t>(plan.rowPlace[p]) * m;
      if (a == b) {
        axpy(m, plan.weight[p], column(a), Wa);
      } else {
        const double u = 0.5 * plan.weight[p];
        axpy(m, u, column(a), W + static_cast<std::ptrdiff_t>(plan.colPlace[p]) * m);
        axpy(m, u, column(b), Wa);
      }
    }
  }

  // A_i(R, R) (r x r, leading dimension r).
  void supportBlock(int32_t k, double* S) const {
    const int64_t r = plan.supportStart[k + 1] - plan.supportStart[k];
    std::memset(S, 0, sizeof(double) * static_cast<std::size_t>(r) * static_cast<std::size_t>(r));
    for (int64_t p = plan.entryStart[k]; p < plan.entryStart[k + 1]; ++p) {
      const int64_t pa = plan.rowPlace[p], pb = plan.colPlace[p];
      const double u = plan.entryRow[p] == plan.entryCol[p] ? plan.weight[p] : 0.5 * plan.weight[p];
      S[pa + pb * r] = u;
      S[pb + pa * r] = u;
    }
  }

  void rowF1(int32_t k, double* work) const {
    const int32_t m = plan.m;
    const int32_t* R = plan.support + plan.supportStart[k];
    const int r = static_cast<int>(plan.supportStart[k + 1] - plan.supportStart[k]);
    double* Gc = work;  // G(:, R)
    double* W = Gc + static_cast<std::size_t>(m) * r;
    double* X = W + static_cast<std::size_t>(m) * r;
    for (int t = 0; t < r; ++t) copy(m, column(R[t]), Gc + static_cast<std::ptrdiff_t>(t) * m);
    if (plan.denseFirst[k] != 0) {
      double* S = X;  // A_i(R, R), consumed before X is formed
      X += static_cast<std::size_t>(r) * r;
      supportBlock(k, S);
      gemm('N', 'N', m, r, r, 1.0, Gc, m, S, r, 0.0, W, m);
    } else {
      firstByColumns(k, W);
    }
    // X = G(:, R) (G A_i(:, R))' = G A_i G.
    gemm('N', 'T', m, m, r, 1.0, Gc, m, W, m, 0.0, X, m);
    for (int32_t l = k; l < plan.count; ++l) {
      double h = 0;
      for (int64_t q = plan.entryStart[l]; q < plan.entryStart[l + 1]; ++q)
        h += plan.weight[q] * X[plan.entryRow[q] + static_cast<std::ptrdiff_t>(plan.entryCol[q]) * m];
      add(k, l, h);
    }
  }

  void rowF2(int32_t k, double* work) const {
    const int32_t m = plan.m;
    const int32_t* R = plan.support + plan.supportStart[k];
    const int r = static_cast<int>(plan.supportStart[k + 1] - plan.supportStart[k]);
    double* Gr = work;  // G(R, :), r x m
    double* Y = Gr + static_cast<std::size_t>(m) * r;  // (A_i G)(R, :), r x m
    double* more = Y + static_cast<std::size_t>(m) * r;
    for (int32_t c = 0; c < m; ++c) {
      const double* g = column(c);
      double* out = Gr + static_cast<std::ptrdiff_t>(c) * r;
      for (int t = 0; t < r; ++t) out[t] = g[R[t]];
    }
    if (plan.denseFirst[k] != 0) {
      supportBlock(k, more);
      gemm('N', 'N', r, m, r, 1.0, more, r, Gr, r, 0.0, Y, r);
    } else {
      firstByColumns(k, more);  // (G A_i)(:, R), the transpose of Y
      for (int t = 0; t < r; ++t) {
        const double* w = more + static_cast<std::ptrdiff_t>(t) * m;
        for (int32_t d = 0; d < m; ++d) Y[t + static_cast<std::ptrdiff_t>(d) * r] = w[d];
      }
    }
    // (G A_i G)(c, d) = G(R, c)' (A_i G)(R, d).
    for (int32_t l = k; l < plan.count; ++l) {
      double h = 0;
      for (int64_t q = plan.entryStart[l]; q < plan.entryStart[l + 1]; ++q)
        h += plan.weight[q] * dot(r, Gr + static_cast<std::ptrdiff_t>(plan.entryRow[q]) * r,
                                  Y + static_cast<std::ptrdiff_t>(plan.entryCol[q]) * r);
      add(k, l, h);
    }
  }

  // With A_i = sum_p u_p S_p (S_p = E_ab + E_ba off the diagonal, E_aa on
  // it) and w_p = u_p times 2 resp. 1, trace (S_p G S_q G) = w_p w_q / (2 u_p
  // u_q) (G_ac G_bd + G_ad G_bc), so H_ij = sum_pq w_p w_q (G_ac G_bd +
  // G_ad G_bc) / 2.
  void rowF3(int32_t k) const {
    for (int32_t l = k; l < plan.count; ++l) {
      double h = 0;
      for (int64_t p = plan.entryStart[k]; p < plan.entryStart[k + 1]; ++p) {
        const double* ga = column(plan.entryRow[p]);
        const double* gb = column(plan.entryCol[p]);
        double s = 0;
        for (int64_t q = plan.entryStart[l]; q < plan.entryStart[l + 1]; ++q) {
          const int32_t c = plan.entryRow[q], d = plan.entryCol[q];
          s += plan.weight[q] * (ga[c] * gb[d] + ga[d] * gb[c]);
        }
        h += plan.weight[p] * s;
      }
      add(k, l, 0.5 * h);
    }
  }

  void row(int32_t k, double* work) const {
    switch (plan.formula[k]) {
      case SparseFormula::kF1: rowF1(k, work); break;
      case SparseFormula::kF2: rowF2(k, work); break;
      default: rowF3(k); break;
    }
  }
};

std::size_t sliceDoubles(const SparseNewtonPlan& plan) {
  return (plan.workDoubles + kLineDoubles - 1) / kLineDoubles * kLineDoubles;
}

}  // namespace

std::size_t sparseNewtonPlanBytes(int32_t m, const SparseMatrix& F) {
  if (m < 0 || F.cols < 0 || F.rows < 0) return 0;
  Carved c;
  return carve(sizesOf(m, F), nullptr, c);
}

bool buildSparseNewtonPlan(int32_t m, const SparseMatrix& F, const SparseNewtonOptions& options, void* memory,
                           std::size_t bytes, SparseNewtonPlan& plan) {
  plan = SparseNewtonPlan();
  if (m < 0 || F.rows != static_cast<int64_t>(m) * m || F.cols < 0 || F.cols > INT32_MAX) return false;
  const int32_t V = static_cast<int32_t>(F.cols);
  if (V > 0) {
    if (F.colStart == nullptr || F.colStart[0] != 0) return false;
    for (int32_t i = 0; i < V; ++i)
      if (F.colStart[i + 1] < F.colStart[i]) return false;
    const int64_t nnz = F.colStart[V];
    if (nnz > 0 && (F.rowIndex == nullptr || F.values == nullptr)) return false;
    for (int64_t t = 0; t < nnz; ++t)
      if (F.rowIndex[t] < 0 || F.rowIndex[t] >= F.rows) return false;
  }
  const Sizes sizes = sizesOf(m, F);
  Carved c;
  if (memory == nullptr || bytes < carve(sizes, nullptr, c)) return false;
  carve(sizes, static_cast<char*>(memory), c);

  // The ranking: by decreasing count of folded entries, ties by variable.
  int64_t* folded = c.supportStart;  // by variable, until the supports are laid out
  int32_t count = 0;
  for (int32_t i = 0; i < V; ++i) {
    folded[i] = foldColumn(F, m, i, c.folded);
    if (folded[i] > 0) c.order[count++] = i;
  }
  std::sort(c.order, c.order + count, [folded](int32_t x, int32_t y) {
    return folded[x] != folded[y] ? folded[x] > folded[y] : x < y;
  });

  // The entries by position.
  c.entryStart[0] = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t n = foldColumn(F, m, c.order[k], c.folded);
    const int64_t first = c.entryStart[k];
    for (int64_t t = 0; t < n; ++t) {
      c.entryRow[first + t] = static_cast<int32_t>(c.folded[t].key % m);
      c.entryCol[first + t] = static_cast<int32_t>(c.folded[t].key / m);
      c.weight[first + t] = c.folded[t].value;
    }
    c.entryStart[k + 1] = first + n;
  }

  // The supports, and every entry's places in its support.
  for (int32_t a = 0; a < m; ++a) c.mark[a] = -1;
  c.supportStart[0] = 0;
  for (int32_t k = 0; k < count; ++k) {
    int32_t* R = c.support + c.supportStart[k];
    int32_t r = 0;
    for (int64_t p = c.entryStart[k]; p < c.entryStart[k + 1]; ++p) {
      for (int32_t a : {c.entryRow[p], c.entryCol[p]}) {
        if (c.mark[a] == k) continue;
        c.mark[a] = k;
        R[r++] = a;
      }
    }
    std::sort(R, R + r);
    for (int32_t t = 0; t < r; ++t) c.place[R[t]] = t;
    for (int64_t p = c.entryStart[k]; p < c.entryStart[k + 1]; ++p) {
      c.rowPlace[p] = c.place[c.entryRow[p]];
      c.colPlace[p] = c.place[c.entryCol[p]];
    }
    c.supportStart[k + 1] = c.supportStart[k] + r;
  }

  // Every row's formula, from the last position back (the tails grow).
  double tail = 0, total = 0;
  std::size_t work = 0;
  for (int32_t k = count - 1; k >= 0; --k) {
    RowShape s;
    s.n = static_cast<double>(c.entryStart[k + 1] - c.entryStart[k]);
    double diagonal = 0;
    for (int64_t p = c.entryStart[k]; p < c.entryStart[k + 1]; ++p) diagonal += c.entryRow[p] == c.entryCol[p];
    s.nf = 2 * s.n - diagonal;
    s.r = static_cast<double>(c.supportStart[k + 1] - c.supportStart[k]);
    tail += s.n;
    s.tail = tail;
    s.entries = count - k;
    RowChoice best;
    if (options.force != SparseFormula::kCheapest) {
      best = costOf(options.force, s, m);
    } else {
      best = costOf(SparseFormula::kF3, s, m);
      for (SparseFormula f : {SparseFormula::kF2, SparseFormula::kF1}) {
        const RowChoice other = costOf(f, s, m);
        if (other.cost < best.cost) best = other;
      }
    }
    c.formula[k] = best.formula;
    c.denseFirst[k] = best.denseFirst ? 1 : 0;
    c.cost[k] = best.cost;
    total += best.cost;
    work = std::max(work, best.work);
  }

  plan.m = m;
  plan.V = V;
  plan.count = count;
  plan.order = c.order;
  plan.entryStart = c.entryStart;
  plan.entryRow = c.entryRow;
  plan.entryCol = c.entryCol;
  plan.weight = c.weight;
  plan.rowPlace = c.rowPlace;
  plan.colPlace = c.colPlace;
  plan.supportStart = c.supportStart;
  plan.support = c.support;
  plan.formula = c.formula;
  plan.denseFirst = c.denseFirst;
  plan.cost = c.cost;
  plan.totalCost = total;
  plan.workDoubles = work;
  return true;
}

std::size_t sparseNewtonWorkspaceBytes(const SparseNewtonPlan& plan, int threads) {
  const std::size_t t = static_cast<std::size_t>(std::min(std::max(threads, 1), barrier::kMaxThreads));
  return sizeof(double) * t * sliceDoubles(plan);
}

void addSparseNewtonMatrix(const SparseNewtonPlan& plan, const double* G, double* H, int32_t ldH, void* workspace,
                           int threads) {
  if (plan.count == 0) return;
  const Rows rows{plan, G, H, ldH};
  double* work = static_cast<double*>(workspace);
  const int count = barrier::threadsFor(plan.totalCost, kSparseNewtonWorkPerThread, std::min(threads, barrier::kMaxThreads));
  if (count <= 1) {
    for (int32_t k = 0; k < plan.count; ++k) rows.row(k, work);
    return;
  }
  // Rows are taken one at a time, the costliest (ranked first) first; which
  // thread takes a row does not change how it is computed.
  const std::size_t slice = sliceDoubles(plan);
  std::atomic<int32_t> next{0};
  barrier::runOnThreads(count, [&](int t) {
    double* mine = work + slice * static_cast<std::size_t>(t);
    for (int32_t k = next.fetch_add(1, std::memory_order_relaxed); k < plan.count;
         k = next.fetch_add(1, std::memory_order_relaxed))
      rows.row(k, mine);
  });
}

}  // namespace ipm
}  // namespace lmisolve
