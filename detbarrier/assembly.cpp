#include "detbarrier/assembly.h"

#include <cstddef>

#include "layout/layout.h"

namespace barrier {

namespace {

using Index = std::ptrdiff_t;

// Entry (i, k), 0-based, of the skew block packed row by row from s.
inline double skewEntry(const double* s, Index t, Index i, Index k) {
  if (i < k) return s[i * t - i * (i + 1) / 2 + (k - i - 1)];
  if (i > k) return -s[k * t - k * (k + 1) / 2 + (i - k - 1)];
  return 0.0;
}

// M(i,j) += T(i,j) + T(j,i) for i <= j, with T = L'W: L is t x m (leading
// dimension ldL), W is t x m (leading dimension t). Adds -(T + T') instead when
// subtract is set.
void addSymmetrisedProduct(Index t, Index m, const double* L, Index ldL, const double* W, double* M, Index ldM,
                           bool subtract) {
  for (Index j = 0; j < m; ++j) {
    const double* lj = L + j * ldL;
    const double* wj = W + j * t;
    for (Index i = 0; i <= j; ++i) {
      const double* li = L + i * ldL;
      const double* wi = W + i * t;
      double tij = 0.0, tji = 0.0;
      for (Index k = 0; k < t; ++k) {
        tij += li[k] * wj[k];
        tji += lj[k] * wi[k];
      }
      if (subtract) {
        M[i + j * ldM] -= tij + tji;
      } else {
        M[i + j * ldM] += tij + tji;
      }
    }
  }
}

// W = X F_s (t x m, leading dimension t) for the packed symmetric block x.
// The packed rows are walked in order: row i adds its entries right of the
// diagonal into the later entries of W(:, j) and completes W(i, j), so each
// W(i, j) is still the sum over k = 1..t in increasing order.
void symTimesRows(Index t, Index m, const double* x, const double* F, Index ldF, double* W) {
  for (Index j = 0; j < m; ++j) {
    const double* fj = F + j * ldF;
    double* wj = W + j * t;
    for (Index i = 0; i < t; ++i) wj[i] = 0.0;
    const double* row = x;  // packed row i: X(i, i..t-1)
    for (Index i = 0; i < t; row += t - i, ++i) {
      const double fi = fj[i];
      for (Index k = i + 1; k < t; ++k) wj[k] += row[k - i] * fi;
      double s = wj[i] + row[0] * fi;
      for (Index k = i + 1; k < t; ++k) s += row[k - i] * fj[k];
      wj[i] = s;
    }
  }
}

}  // namespace

void addPackedCongruence(double* M, int32_t ldM, const double* F, int32_t ldF, int32_t m, int32_t firstRow,
                         const double* symValues, int32_t t, int32_t firstEntry, int32_t sign,
                         double* scratch) {
  const Index tt = t, mm = m, ldm = ldM, ldf = ldF;
  const double* Fs = F + (firstRow - 1);
  const double* x = symValues + (firstEntry - 1);
  symTimesRows(tt, mm, x, Fs, ldf, scratch);

  const bool add = sign == 1;
  for (Index j = 0; j < mm; ++j) {
    const double* wj = scratch + j * tt;
    for (Index i = 0; i <= j; ++i) {
      const double* fi = Fs + i * ldf;
      double s = 0.0;
      for (Index k = 0; k < tt; ++k) s += fi[k] * wj[k];
      if (add) {
        M[i + j * ldm] += s;
      } else {
        M[i + j * ldm] -= s;
      }
    }
  }
}

void assembleSym(int32_t nSym, const int32_t* symOrder, const int32_t* symPlusCount,
                 const int32_t* symMinusCount, const int32_t* symCrossCount, const double* symPlus,
                 int32_t ldPlus, const double* symMinus, int32_t ldMinus, const double* symCrossLeft,
                 int32_t ldCrossLeft, const double* symCrossRight, int32_t ldCrossRight,
                 const double* symValues, double* M, int32_t m, double* scratch) {
  int32_t plusRow = 1, minusRow = 1, crossRow = 1;
  int32_t segment = 1;
  for (int32_t b = 0; b < nSym; ++b) {
    const int32_t t = symOrder[b];
    for (int32_t p = 0; p < symPlusCount[b]; ++p, plusRow += t) {
      addPackedCongruence(M, m, symPlus, ldPlus, m, plusRow, symValues, t, segment, 1, scratch);
    }
    for (int32_t p = 0; p < symMinusCount[b]; ++p, minusRow += t) {
      addPackedCongruence(M, m, symMinus, ldMinus, m, minusRow, symValues, t, segment, 0, scratch);
    }
    for (int32_t p = 0; p < symCrossCount[b]; ++p, crossRow += t) {
      const double* C = symCrossLeft + (crossRow - 1);
      const double* D = symCrossRight + (crossRow - 1);
      symTimesRows(t, m, symValues + (segment - 1), D, ldCrossRight, scratch);
      addSymmetrisedProduct(t, m, C, ldCrossLeft, scratch, M, m, false);
    }
    segment += symPackedLength(t);
  }
}

void assembleSkew(int32_t nSkew, const int32_t* skewOrder, const int32_t* skewTermCount,
                  const double* skewLeft, int32_t ldLeft, const double* skewRight, int32_t ldRight,
                  const double* skewValues, double* M, int32_t m, double* scratch) {
  const Index mm = m;
  int32_t row = 1;
  Index segment = 0;
  for (int32_t b = 0; b < nSkew; ++b) {
    const Index t = skewOrder[b];
    const double* s = skewValues + segment;
    for (int32_t p = 0; p < skewTermCount[b]; ++p, row += static_cast<int32_t>(t)) {
      const double* L = skewLeft + (row - 1);
      const double* R = skewRight + (row - 1);
      // W = S R, then M -= L'W + W'L.
      for (Index j = 0; j < mm; ++j) {
        const double* rj = R + j * ldRight;
        double* wj = scratch + j * t;
        for (Index i = 0; i < t; ++i) {
          double sum = 0.0;
          for (Index k = 0; k < t; ++k) sum += skewEntry(s, t, i, k) * rj[k];
          wj[i] = sum;
        }
      }
      addSymmetrisedProduct(t, mm, L, ldLeft, scratch, M, mm, true);
    }
    segment += t * (t - 1) / 2;
  }
}

void assembleRect(int32_t nRect, const int32_t* rectDims, const int32_t* rectTermCount,
                  const double* rectLeft, int32_t ldLeft, const double* rectRight, int32_t ldRight,
                  const double* rectValues, double* M, int32_t m, double* scratch) {
  const Index mm = m;
  int32_t leftRow = 1, rightRow = 1;
  Index segment = 0;
  for (int32_t b = 0; b < nRect; ++b) {
    const Index r = rectDims[b], c = rectDims[nRect + b];
    const double* Z = rectValues + segment;
    for (int32_t p = 0; p < rectTermCount[b]; ++p) {
      const double* L = rectLeft + (leftRow - 1);
      const double* R = rectRight + (rightRow - 1);
      // W = Z R, accumulated column by column of Z.
      for (Index j = 0; j < mm; ++j) {
        const double* rj = R + j * ldRight;
        double* wj = scratch + j * r;
        for (Index i = 0; i < r; ++i) wj[i] = 0.0;
        for (Index k = 0; k < c; ++k) {
          const double* zk = Z + k * r;
          const double rkj = rj[k];
          for (Index i = 0; i < r; ++i) wj[i] += zk[i] * rkj;
        }
      }
      addSymmetrisedProduct(r, mm, L, ldLeft, scratch, M, mm, false);
      leftRow += static_cast<int32_t>(r);
      rightRow += static_cast<int32_t>(c);
    }
    segment += r * c;
  }
}

void assembleScalar(int32_t nScalar, const int32_t* scalarPlusCount, const int32_t* scalarMinusCount,
                    const double* scalarPlus, int32_t ldPlus, const double* scalarMinus, int32_t ldMinus,
                    const double* scalarValues, double* M, int32_t m) {
  const Index mm = m;
  Index plusColumn = 0, minusColumn = 0;
  for (int32_t v = 0; v < nScalar; ++v) {
    const double y = scalarValues[v];
    const Index nPlus = scalarPlusCount[v], nMinus = scalarMinusCount[v];
    const double* A = scalarPlus + plusColumn * ldPlus;
    const double* B = scalarMinus + minusColumn * ldMinus;
    for (Index k = 0; k < mm; ++k) {
      for (Index j = 0; j <= k; ++j) {
        double d = 0.0;
        for (Index q = 0; q < nPlus; ++q) d += A[j + q * ldPlus] * A[k + q * ldPlus];
        for (Index q = 0; q < nMinus; ++q) d -= B[j + q * ldMinus] * B[k + q * ldMinus];
        M[j + k * mm] += y * d;
      }
    }
    plusColumn += nPlus;
    minusColumn += nMinus;
  }
}

}  // namespace barrier
