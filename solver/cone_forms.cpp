/*
 * Converts cones into forms suited to the solver, in two independent ways. One splits every
 * symmetric coefficient into plus and minus factor columns, so that the coefficient is the sum of
 * f f' over its plus columns less that over its minus columns. The other merges neighbouring small
 * cones into block-diagonal ones, and its counterpart copies the blocks of S and Z back to the
 * original cones. Copying back needs the same given problem and must come before the stacked
 * memory is released. All memory comes from the host.
 */
#include "solver/cone_forms.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dense/lapack.h"

namespace lmisolve {

namespace {

// The nonzeros of column i of a cone's F, as (row of vec, value) pairs.
template <class Visit>
void forEachEntry(const Cone& cone, int32_t i, const Visit& visit) {
  // Dense storage takes precedence when it is set. Repeated sparse entries are visited one by one,
  // so a visitor has to add values, not assign them.
  const int64_t n2 = static_cast<int64_t>(cone.m) * cone.m;
  if (cone.denseF != nullptr) {
    const double* col = cone.denseF + n2 * i;
    for (int64_t r = 0; r < n2; ++r)
      if (col[r] != 0) visit(r, col[r]);
    return;
  }
  const SparseMatrix& F = cone.sparseF;
  for (int64_t t = F.colStart[i]; t < F.colStart[i + 1]; ++t)
    if (F.values[t] != 0) visit(F.rowIndex[t], F.values[t]);
}

}  // namespace

// Works in two passes: the first counts the rows each coefficient touches to bound the storage,
// the second computes the factors. On success the form points into the two blocks, which the
// caller must keep as long as the form. When false is returned, both have been released and blocks
// holds nulls.
bool scalarForm(const Cone& cone, int32_t V, Host& host, barrier::KernelCone& form, void* blocks[2]) {
  const int32_t m = cone.m;
  blocks[0] = blocks[1] = nullptr;
  // The rows and columns each coefficient touches: its order in the
  // eigenvalue decomposition, and a bound on its factor columns.
  int32_t* tables = static_cast<int32_t*>(host.allocate(sizeof(int32_t) * (2 * std::size_t(V) + 2 * std::size_t(m) + 1)));
  int32_t* plusCount = tables;
  int32_t* minusCount = tables + V;
  int32_t* mark = minusCount + V;  // m entries: the variable that last touched the row, plus one
  int32_t* index = mark + m;       // m entries: a coefficient's rows, ascending
  std::memset(mark, 0, sizeof(int32_t) * std::size_t(m));
  int64_t columns = 0;
  int32_t largest = 0;
  for (int32_t i = 0; i < V; ++i) {
    int32_t k = 0;
    forEachEntry(cone, i, [&](int64_t r, double) {
      const int32_t a = static_cast<int32_t>(r % m), b = static_cast<int32_t>(r / m);
      // Stamping with i + 1 avoids clearing mark for each variable. A diagonal entry counts its
      // row once, because the second test already sees the stamp.
      if (mark[a] != i + 1) mark[a] = i + 1, ++k;
      if (mark[b] != i + 1) mark[b] = i + 1, ++k;
    });
    // A symmetric matrix on k rows has at most k nonzero eigenvalues, so k columns are enough for
    // it whatever their signs.
    columns += k;
    largest = k > largest ? k : largest;
  }
  const std::size_t cols = static_cast<std::size_t>(columns > 0 ? columns : 1);
  const std::size_t big = static_cast<std::size_t>(largest);
  // dsyev's workspace for the largest coefficient.
  blas_int lwork = -1, info = 0;
  double query = 0;
  {
    const blas_int N = largest > 0 ? largest : 1;
    double w = 0, a = 0;
    dsyev_("V", "U", &N, &a, &N, &w, &query, &lwork, &info, 1, 1);
    // The call above, with lwork = -1, only reports the best workspace size. The floor of 3 N
    // covers the minimum of 3 N - 1 that dsyev accepts.
    lwork = static_cast<blas_int>(query) > 3 * N ? static_cast<blas_int>(query) : 3 * N;
  }
  // One block holds plus, minus, the eigenvector matrix, the eigenvalues, the LAPACK workspace and
  // the diagonal. Plus and minus each get room for all columns, since the signs are not known yet.
  double* work = static_cast<double*>(
      host.allocate(sizeof(double) * (2 * std::size_t(m) * cols + big * big + big + std::size_t(lwork) + std::size_t(m))));
  double* plus = work;
  double* minus = plus + std::size_t(m) * cols;
  double* S = minus + std::size_t(m) * cols;
  double* lam = S + big * big;
  double* eigWork = lam + big;
  double* diagonal = eigWork + lwork;  // m entries
  std::memset(mark, 0, sizeof(int32_t) * std::size_t(m));
  std::memset(diagonal, 0, sizeof(double) * std::size_t(m));
  int64_t nPlus = 0, nMinus = 0;
  bool ok = true;
  for (int32_t i = 0; i < V && ok; ++i) {
    bool isDiagonal = true;
    forEachEntry(cone, i, [&](int64_t r, double) {
      const int32_t a = static_cast<int32_t>(r % m), b = static_cast<int32_t>(r / m);
      isDiagonal = isDiagonal && a == b;
      mark[a] = mark[b] = i + 1;
    });
    int32_t k = 0;
    // Scanning the rows in order gives index in ascending order, whatever the order of the
    // entries.
    for (int32_t a = 0; a < m; ++a)
      if (mark[a] == i + 1) index[k++] = a;
    const int64_t plusBefore = nPlus, minusBefore = nMinus;
    const auto column = [m](double* base, int64_t j) { return base + std::size_t(m) * std::size_t(j); };
    // A diagonal coefficient is its own eigenvalue decomposition, so dsyev is not needed. Entries
    // 4 and -9 give a plus column holding 2 and a minus column holding 3.
    if (isDiagonal) {
      double top = 0;
      forEachEntry(cone, i, [&](int64_t r, double v) { diagonal[r % m] += v; });
      for (int32_t t = 0; t < k; ++t) top = std::fmax(top, std::fabs(diagonal[index[t]]));
      for (int32_t t = 0; t < k; ++t) {
        const int32_t a = index[t];
        const double d = diagonal[a];
        // Put back to zero so that the next variable sums into a clean array.
        diagonal[a] = 0;
        // Drops values that are negligible beside the largest one. Written negated, it also drops
        // everything when top is 0.
        if (!(std::fabs(d) > 1e-14 * top)) continue;
        double* f = column(d > 0 ? plus : minus, d > 0 ? nPlus++ : nMinus++);
        std::memset(f, 0, sizeof(double) * std::size_t(m));
        f[a] = std::sqrt(std::fabs(d));
      }
    } else {
      // The coefficient on its rows: mark now holds each row's place.
      for (int32_t t = 0; t < k; ++t) mark[index[t]] = -(t + 1);
      std::memset(S, 0, sizeof(double) * std::size_t(k) * k);
      forEachEntry(cone, i, [&](int64_t r, double v) {
        const int32_t a = -mark[r % m] - 1, b = -mark[r / m] - 1;
        // Half of each entry goes to either side: v stored at (a, b) and (b, a) adds up to v in
        // both places, and a diagonal entry receives both halves.
        S[a + std::size_t(b) * k] += 0.5 * v;
        S[b + std::size_t(a) * k] += 0.5 * v;
      });
      for (int32_t t = 0; t < k; ++t) mark[index[t]] = i + 1;
      const blas_int N = k;
      // Replaces S by the eigenvectors, one per column. k is at least 2 here, since an entry off
      // the diagonal touches two rows.
      dsyev_("V", "U", &N, S, &N, lam, eigWork, &lwork, &info, 1, 1);
      if (info != 0) {
        ok = false;
        break;
      }
      double top = 0;
      for (int32_t t = 0; t < k; ++t) top = std::fmax(top, std::fabs(lam[t]));
      for (int32_t t = 0; t < k; ++t) {
        const double l = lam[t];
        if (!(std::fabs(l) > 1e-14 * top)) continue;
        double* f = column(l > 0 ? plus : minus, l > 0 ? nPlus++ : nMinus++);
        std::memset(f, 0, sizeof(double) * std::size_t(m));
        const double s = std::sqrt(std::fabs(l));
        // Scatters the short eigenvector to its rows in the full cone. Scaled by the root of |l|,
        // the column satisfies f f' = |l| q q'.
        for (int32_t u = 0; u < k; ++u) f[index[u]] = S[u + std::size_t(t) * k] * s;
      }
    }
    plusCount[i] = static_cast<int32_t>(nPlus - plusBefore);
    minusCount[i] = static_cast<int32_t>(nMinus - minusBefore);
  }
  // The column counts are stored as 32-bit integers below, so a larger total is refused just like
  // a failed decomposition.
  if (!ok || nPlus + nMinus > INT32_MAX) {
    host.release(work);
    host.release(tables);
    return false;
  }
  form = barrier::KernelCone();
  form.m = m;
  barrier::BlockLayout& L = form.layout;
  L.nScalar = V;
  L.scalarOffset = 0;
  L.V = V;
  barrier::TermCounts& c = form.counts;
  c.scalarPlusCount = plusCount;
  c.scalarMinusCount = minusCount;
  c.nScalarPlus = static_cast<int32_t>(nPlus);
  c.nScalarMinus = static_cast<int32_t>(nMinus);
  c.nJscalar = static_cast<int32_t>(nPlus + nMinus);
  form.scalar.plus = plus;
  form.scalar.minus = minus;
  form.scalar.ldPlus = m;
  form.scalar.ldMinus = m;
  blocks[0] = tables;
  blocks[1] = work;
  return true;
}

namespace {

// Zeroed host memory, chained into `head` (the first word of each block).
template <class T>
T* take(Host& host, void*& head, std::size_t n) {
  // Two pointers are reserved although one holds the link, which keeps the data 16 bytes into the
  // block on 64-bit platforms.
  void** block = static_cast<void**>(host.allocate(sizeof(void*) * 2 + sizeof(T) * (n > 0 ? n : 1)));
  block[0] = head;
  head = block;
  return reinterpret_cast<T*>(block + 2);
}

bool stackable(const Cone& c) { return c.kernel == nullptr && c.m > 0; }

}  // namespace

// Forms the runs greedily, once to count them and once to build them; both loops must apply the
// same rule or the arrays get the wrong size. If the limit were 10, orders 4, 5, 3 would give the
// runs 4 + 5 and 3. Returns false, leaving out untouched, when nothing can be merged.
bool stackSmallCones(const Problem& given, Host& host, StackedCones& out) {
  // Runs of consecutive stackable cones, each of total order at most
  // kStackedOrder; every other cone is a run of its own.
  int32_t runs = 0;
  bool any = false;
  for (int32_t g = 0; g < given.cones;) {
    int32_t e = g + 1, total = given.cone[g].m;
    if (stackable(given.cone[g]))
      while (e < given.cones && stackable(given.cone[e]) && total + given.cone[e].m <= kStackedOrder)
        total += given.cone[e++].m;
    any = any || e > g + 1;
    ++runs;
    g = e;
  }
  if (!any) return false;
  out = StackedCones();
  // A reference, so every block is linked into out as soon as it is taken, and releaseStacked can
  // find it.
  void*& mem = out.memory;
  const int32_t V = given.V;
  int32_t* first = take<int32_t>(host, mem, std::size_t(runs) + 1);
  Cone* cones = take<Cone>(host, mem, std::size_t(runs));
  out.S = take<double*>(host, mem, std::size_t(runs));
  out.Z = take<double*>(host, mem, std::size_t(runs));
  int32_t k = 0;
  for (int32_t g = 0; g < given.cones; ++k) {
    first[k] = g;
    int32_t e = g + 1, total = given.cone[g].m;
    if (stackable(given.cone[g]))
      while (e < given.cones && stackable(given.cone[e]) && total + given.cone[e].m <= kStackedOrder)
        total += given.cone[e++].m;
    new (cones + k) Cone();
    if (e == g + 1) {
      // Copies the pointers only, so the given problem must outlive the stacked one.
      cones[k] = given.cone[g];
    } else {
      // M0 and F block-diagonal: entry (a, b) of member c lands at
      // (o + a, o + b), o the member's offset.
      const int32_t M = total;
      double* M0 = take<double>(host, mem, std::size_t(M) * M);
      // Counts with the same visitor that fills the arrays below, so the sizes match exactly.
      int64_t nnz = 0;
      for (int32_t c = g; c < e; ++c) {
        const Cone& cc = given.cone[c];
        for (int32_t i = 0; i < V; ++i) forEachEntry(cc, i, [&](int64_t, double) { ++nnz; });
      }
      int64_t* start = take<int64_t>(host, mem, std::size_t(V) + 1);
      int64_t* index = take<int64_t>(host, mem, std::size_t(nnz));
      double* values = take<double>(host, mem, std::size_t(nnz));
      int32_t o = 0;
      for (int32_t c = g; c < e; ++c) {
        const Cone& cc = given.cone[c];
        // A member without M0 needs no work, as its block is already zero.
        if (cc.M0 != nullptr)
          for (int32_t b = 0; b < cc.m; ++b)
            for (int32_t a = 0; a < cc.m; ++a)
              M0[(o + a) + std::size_t(o + b) * M] = cc.M0[a + std::size_t(b) * cc.m];
        o += cc.m;
      }
      int64_t at = 0;
      for (int32_t i = 0; i < V; ++i) {
        start[i] = at;
        o = 0;
        for (int32_t c = g; c < e; ++c) {
          const Cone& cc = given.cone[c];
          const int64_t mc = cc.m;
          forEachEntry(cc, i, [&](int64_t r, double v) {
            // With members of order 2 and 3, M = 5 and the second has o = 2. Its r = 5 is entry
            // (2, 1), which lands at (4, 3), index 4 + 3 * 5 = 19.
            index[at] = (o + r % mc) + (o + r / mc) * int64_t(M);
            values[at++] = v;
          });
          o += cc.m;
        }
      }
      start[V] = at;
      cones[k].m = M;
      cones[k].M0 = M0;
      cones[k].sparseF.rows = int64_t(M) * M;
      cones[k].sparseF.cols = V;
      cones[k].sparseF.colStart = start;
      cones[k].sparseF.rowIndex = index;
      cones[k].sparseF.values = values;
    }
    out.S[k] = take<double>(host, mem, std::size_t(cones[k].m) * cones[k].m);
    out.Z[k] = take<double>(host, mem, std::size_t(cones[k].m) * cones[k].m);
    g = e;
  }
  // The end marker lets unstackResult read first[k + 1] for the last run as well.
  first[runs] = given.cones;
  out.problem = given;
  out.problem.cones = runs;
  out.problem.cone = cones;
  out.cones = runs;
  out.first = first;
  return true;
}

// Copies only the diagonal blocks; entries that couple two members of a run are ignored. S[g] and
// Z[g] must each have room for the m * m values of cone g.
void unstackResult(const Problem& given, const StackedCones& st, double* const* S, double* const* Z) {
  for (int32_t k = 0; k < st.cones; ++k) {
    const int32_t M = st.problem.cone[k].m;
    int32_t o = 0;
    for (int32_t g = st.first[k]; g < st.first[k + 1]; ++g) {
      const int32_t m = given.cone[g].m;
      for (int32_t b = 0; b < m; ++b)
        for (int32_t a = 0; a < m; ++a) {
          S[g][a + std::size_t(b) * m] = st.S[k][(o + a) + std::size_t(o + b) * M];
          Z[g][a + std::size_t(b) * m] = st.Z[k][(o + a) + std::size_t(o + b) * M];
        }
      o += m;
    }
  }
}

void releaseStacked(Host& host, StackedCones& st) {
  while (st.memory != nullptr) {
    // The link lives inside the block, so it must be read before the release.
    void* next = static_cast<void**>(st.memory)[0];
    host.release(st.memory);
    st.memory = next;
  }
  // Clears the pointers into the freed blocks, and makes a second call do nothing.
  st = StackedCones();
}

}  // namespace lmisolve
