#include "layout/layout.h"

#include <climits>
#include <cstdio>

namespace barrier {

namespace {

const char* const kCountName[4] = {"the number of symmetric blocks", "the number of skew blocks",
                                   "the number of rectangular blocks", "the number of scalar variables"};
const char* const kSizeName[4] = {"the order of symmetric block", "the order of skew block",
                                  "the row count of rectangular block", "the column count of rectangular block"};

}  // namespace

const char* describeLayoutElement(const double* d, long long index, char* text, std::size_t size) {
  if (index < 4) {
    std::snprintf(text, size, "%s", kCountName[index]);
    return text;
  }
  // The sections of sizes, told apart by where each ends.
  const long long nSym = truncInt32(d[0]), nSkew = truncInt32(d[1]), nRect = truncInt32(d[2]);
  const long long sectionEnd[4] = {4 + nSym, 4 + nSym + nSkew, 4 + nSym + nSkew + nRect,
                                   4 + nSym + nSkew + 2 * nRect};
  int section = 0;
  while (section < 3 && index >= sectionEnd[section]) ++section;
  const long long block = index - (section == 0 ? 4 : sectionEnd[section - 1]) + 1;
  std::snprintf(text, size, "%s %lld", kSizeName[section], block);
  return text;
}

int32_t layoutTableLength(const double* d) {
  return truncInt32(d[0]) + truncInt32(d[1]) + 2 * truncInt32(d[2]);
}

BlockLayout decodeLayout(const double* d, int32_t* tables, LayoutFault* fault) {
  *fault = LayoutFault();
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

  // The length of the vector so far, in 64 bits: it must stay within int32.
  long long total = 0;
  const auto refuse = [fault](LayoutFault::Kind kind, long long index, long long reached) {
    fault->kind = kind;
    fault->index = index;
    fault->total = reached;
  };
  const double* sizes = d + 4;
  for (int32_t i = 0; i < L.nSym; ++i) {
    if (!isCount(sizes[i])) {
      refuse(LayoutFault::kNotACount, 4 + i, 0);
      return L;
    }
    const int32_t t = truncInt32(sizes[i]);
    symOrder[i] = t;
    if (t > L.maxSymOrder) L.maxSymOrder = t;
    total += static_cast<long long>(t) * (static_cast<long long>(t) + 1) / 2;
    if (total > INT32_MAX) {
      refuse(LayoutFault::kTooLong, 4 + i, total);
      return L;
    }
  }
  L.symLen = static_cast<int32_t>(total);
  sizes += L.nSym;
  for (int32_t i = 0; i < L.nSkew; ++i) {
    const long long index = 4LL + L.nSym + i;
    if (!isCount(sizes[i])) {
      refuse(LayoutFault::kNotACount, index, 0);
      return L;
    }
    const int32_t t = truncInt32(sizes[i]);
    skewOrder[i] = t;
    if (t > L.maxSkewOrder) L.maxSkewOrder = t;
    total += static_cast<long long>(t) * (static_cast<long long>(t) - 1) / 2;
    if (total > INT32_MAX) {
      refuse(LayoutFault::kTooLong, index, total);
      return L;
    }
  }
  L.skewLen = static_cast<int32_t>(total - L.symLen);
  sizes += L.nSkew;
  for (int32_t i = 0; i < L.nRect; ++i) {
    const long long rowsIndex = 4LL + L.nSym + L.nSkew + i, colsIndex = rowsIndex + L.nRect;
    if (!isCount(sizes[i])) {
      refuse(LayoutFault::kNotACount, rowsIndex, 0);
      return L;
    }
    if (!isCount(sizes[L.nRect + i])) {
      refuse(LayoutFault::kNotACount, colsIndex, 0);
      return L;
    }
    const int32_t rows = truncInt32(sizes[i]);
    const int32_t cols = truncInt32(sizes[L.nRect + i]);
    rectDims[i] = rows;
    rectDims[L.nRect + i] = cols;
    if (rows > L.maxRectDim) L.maxRectDim = rows;
    if (cols > L.maxRectDim) L.maxRectDim = cols;
    total += static_cast<long long>(rows) * cols;
    if (total > INT32_MAX) {
      refuse(LayoutFault::kTooLong, colsIndex, total);
      return L;
    }
  }
  L.rectLen = static_cast<int32_t>(total - L.symLen - L.skewLen);
  if (total + L.nScalar > INT32_MAX) {
    refuse(LayoutFault::kTooLong, 3, total + L.nScalar);
    return L;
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
