// The layout of the decision vector: blocks of four kinds stacked into one
// real vector, described by a LayoutDescriptor of doubles
//   [nSym nSkew nRect nScalar, symmetric orders, skew orders,
//    rectangular row counts, rectangular column counts].
// Every element read is truncated toward zero to a 32-bit signed integer.
#ifndef LAYOUT_LAYOUT_H
#define LAYOUT_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace barrier {

enum class BlockKind { Symmetric = 0, Skew = 1, Rectangular = 2, Scalar = 3 };

// Truncation toward zero to int32. NaN and values outside the int32 range give
// INT32_MIN, as the x86 conversion instruction does, instead of undefined
// behaviour; a count read that way is negative and is rejected by the checks.
inline int32_t truncInt32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// The decoded descriptor. The three tables point into storage that the caller
// of decodeLayout provides (layoutTableLength entries).
struct BlockLayout {
  int32_t nSym = 0, nSkew = 0, nRect = 0, nScalar = 0;
  const int32_t* symOrder = nullptr;   // nSym orders
  const int32_t* skewOrder = nullptr;  // nSkew orders
  const int32_t* rectDims = nullptr;   // nRect row counts, then nRect column counts
  int32_t symLen = 0, skewLen = 0, rectLen = 0;
  int32_t maxSymOrder = 0, maxSkewOrder = 0, maxRectDim = 0;
  int32_t symOffset = 0, skewOffset = 0, rectOffset = 0, scalarOffset = 0;
  int32_t V = 0;
};

// Whether a double read as a count truncates to a value from 0 to INT32_MAX
// (NaN does not).
inline bool isCount(double x) { return x > -1.0 && x < 2147483648.0; }

// Number of int32 entries decodeLayout stores: nSym + nSkew + 2 nRect, for a
// descriptor whose first four elements are counts.
int32_t layoutTableLength(const double* descriptor);

// The first element of a descriptor that decodeLayout refuses.
struct LayoutFault {
  enum Kind { kNone, kNotACount, kTooLong };
  Kind kind = kNone;
  // 0-based element. kNotACount: the element that is not a count. kTooLong:
  // the size that brought the length of the vector past INT32_MAX (for a
  // rectangular block its column count), or 3 when the scalar variables did.
  long long index = 0;
  long long total = 0;  // kTooLong: the length reached
};

// Checks and decodes, in one pass over the sizes in order, a descriptor whose
// first four elements are counts and which holds all the sizes they announce
// (4 + layoutTableLength elements). Every size must be a count (isCount) and
// the length of the vector must fit int32. `tables` receives
// layoutTableLength(descriptor) entries. On the first element that fails,
// returns without finishing and sets *fault; otherwise fault->kind is kNone.
BlockLayout decodeLayout(const double* descriptor, int32_t* tables, LayoutFault* fault);

// What element `index` (0-based) of a descriptor stands for, for messages:
// one of the four counts ("the number of skew blocks") or a size in one of
// the four sections of sizes, with its block's number ("the order of skew
// block 2", "the column count of rectangular block 1"). A size is placed by
// the counts, which must be counts then. Writes at most `size` characters,
// the terminating zero included, into `text` and returns it.
const char* describeLayoutElement(const double* descriptor, long long index, char* text, std::size_t size);

// 0-based position inside a block, for 1-based row and column.
// symPackedIndex accepts either order of r and c; skewPackedIndex needs r < c.
inline int32_t symPackedIndex(int32_t t, int32_t r, int32_t c) {
  if (r > c) {
    const int32_t s = r;
    r = c;
    c = s;
  }
  return static_cast<int32_t>(int64_t(r - 1) * t - int64_t(r) * (r - 1) / 2 + c - 1);
}
inline int32_t skewPackedIndex(int32_t t, int32_t r, int32_t c) {
  return static_cast<int32_t>(int64_t(r - 1) * t - int64_t(r) * (r + 1) / 2 + c - 1);
}
inline int32_t rectPackedIndex(int32_t rows, int32_t i, int32_t j) {
  return static_cast<int32_t>(int64_t(j - 1) * rows + i - 1);
}

inline int32_t symPackedLength(int32_t t) { return static_cast<int32_t>(int64_t(t) * (t + 1) / 2); }
inline int32_t skewPackedLength(int32_t t) { return static_cast<int32_t>(int64_t(t) * (t - 1) / 2); }

// 0-based position in the decision vector of the first entry of block b
// (1-based) of the kind: the kind's offset plus the packed lengths of blocks
// 1 to b-1. For Scalar, b is the variable's index.
int32_t blockStart(const BlockLayout& layout, BlockKind kind, int32_t b);

}  // namespace barrier

#endif
