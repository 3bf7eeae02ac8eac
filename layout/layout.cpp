#include "layout/layout.h"

namespace barrier {

int32_t layoutTableLength(const double* d) {
  return truncInt32(d[0]) + truncInt32(d[1]) + 2 * truncInt32(d[2]);
}

BlockLayout decodeLayout(const double* d, int32_t* tables) {
  BlockLayout L;
  L.nSym = truncInt32(d[0]);
  L.nSkew = truncInt32(d[1]);
  L.nRect = truncInt32(d[2]);
  L.nScalar = truncInt32(d[3]);

  int32_t* symOrder = tables;
  int32_t* skewOrder = symOrder + L.nSym;
  int32_t* rectDims = skewOrder + L.nSkew;
  L.symOrder = symOrder;
  L.skewOrder = skewOrder;
  L.rectDims = rectDims;

  const double* sizes = d + 4;
  for (int32_t i = 0; i < L.nSym; ++i) {
    const int32_t t = truncInt32(sizes[i]);
    symOrder[i] = t;
    if (t > L.maxSymOrder) L.maxSymOrder = t;
    L.symLen += symPackedLength(t);
  }
  sizes += L.nSym;
  for (int32_t i = 0; i < L.nSkew; ++i) {
    const int32_t t = truncInt32(sizes[i]);
    skewOrder[i] = t;
    if (t > L.maxSkewOrder) L.maxSkewOrder = t;
    L.skewLen += skewPackedLength(t);
  }
  sizes += L.nSkew;
  for (int32_t i = 0; i < L.nRect; ++i) {
    const int32_t rows = truncInt32(sizes[i]);
    const int32_t cols = truncInt32(sizes[L.nRect + i]);
    rectDims[i] = rows;
    rectDims[L.nRect + i] = cols;
    if (rows > L.maxRectDim) L.maxRectDim = rows;
    if (cols > L.maxRectDim) L.maxRectDim = cols;
    L.rectLen += static_cast<int32_t>(int64_t(rows) * cols);
  }

  L.symOffset = 0;
  L.skewOffset = L.symLen;
  L.rectOffset = L.symLen + L.skewLen;
  L.scalarOffset = L.rectOffset + L.rectLen;
  L.V = L.scalarOffset + L.nScalar;
  return L;
}

int32_t blockStart(const BlockLayout& L, BlockKind kind, int32_t b) {
  int32_t start = 0;
  switch (kind) {
    case BlockKind::Symmetric:
      start = L.symOffset;
      for (int32_t i = 0; i < b - 1; ++i) start += symPackedLength(L.symOrder[i]);
      break;
    case BlockKind::Skew:
      start = L.skewOffset;
      for (int32_t i = 0; i < b - 1; ++i) start += skewPackedLength(L.skewOrder[i]);
      break;
    case BlockKind::Rectangular:
      start = L.rectOffset;
      for (int32_t i = 0; i < b - 1; ++i) start += static_cast<int32_t>(int64_t(L.rectDims[i]) * L.rectDims[L.nRect + i]);
      break;
    case BlockKind::Scalar:
      start = L.scalarOffset + b - 1;
      break;
  }
  return start;
}

}  // namespace barrier
