#include "host/checks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/address_space.h"

namespace barrier {

void raiseError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  mexErrMsgTxt(text);
  std::abort();  // mexErrMsgTxt does not return
}

void requireInputCount(int nIn, int needed, const char* message) {
  if (nIn < needed) {
    mexErrMsgTxt(message);
    std::abort();
  }
}

bool isRealDouble(const mxArray* a) {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

void requireRealDouble(const mxArray* a, const char* name) {
  if (a == nullptr) raiseError("%s is missing.", name);
  if (!mxIsDouble(a)) raiseError("%s must be a real double array; it is of another class.", name);
  if (mxIsComplex(a)) raiseError("%s must be a real double array; it is complex.", name);
  if (mxIsSparse(a)) raiseError("%s must be a full double array; it is sparse.", name);
  const unsigned long long m = mxGetM(a), n = mxGetN(a), limit = INT32_MAX;
  if (m > limit || n > limit || m * n > limit) {
    raiseError("%s is %llu x %llu; at most 2147483647 elements are supported.", name, m, n);
  }
}

namespace {

void requireAtLeast(long long have, long long needed, const char* name, const char* unit,
                    const char* need) {
  if (have < needed) {
    raiseError("%s has %lld %s%s; %s %lld.", name, have, unit, have == 1 ? "" : "s", need, needed);
  }
}

}  // namespace

void requireRows(const mxArray* a, const char* name, long long needed, const char* need) {
  requireAtLeast(static_cast<long long>(mxGetM(a)), needed, name, "row", need);
}

void requireColumns(const mxArray* a, const char* name, long long needed, const char* need) {
  requireAtLeast(static_cast<long long>(mxGetN(a)), needed, name, "column", need);
}

void requireElements(const mxArray* a, const char* name, long long needed, const char* need) {
  requireAtLeast(elementCount(a), needed, name, "element", need);
}

void requireNonNegative(long long value, const char* what) {
  if (value < 0) raiseError("%s is %lld; it must not be negative.", what, value);
}

void requireFitsInt32(long long value, const char* what) {
  if (value > INT32_MAX) raiseError("%s is %lld; at most 2147483647 is supported.", what, value);
}

void requireDoublesFit(long long rows, long long cols, const char* what) {
  if (!arrayFits(rows, cols, sizeof(double))) {
    raiseError("%s is %lld x %lld, %llu bytes; the address space holds at most %llu.", what, rows, cols,
               static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols) * sizeof(double),
               kAddressSpaceBytes);
  }
}

const double* checkLayout(const mxArray* a, const char* name) {
  requireRealDouble(a, name);
  requireElements(a, name, 4, "the four block counts need");
  const double* d = mxGetPr(a);
  static const char* const countNames[4] = {"the number of symmetric blocks", "the number of skew blocks",
                                            "the number of rectangular blocks",
                                            "the number of scalar variables"};
  long long counts[4];
  char what[160];
  for (int k = 0; k < 4; ++k) {
    counts[k] = truncInt32(d[k]);
    std::snprintf(what, sizeof what, "%s element %d (%s)", name, k + 1, countNames[k]);
    requireNonNegative(counts[k], what);
  }
  const long long nSym = counts[0], nSkew = counts[1], nRect = counts[2], nScalar = counts[3];
  requireElements(a, name, 4 + nSym + nSkew + 2 * nRect, "its block counts need");

  long long total = 0;
  long long index = 4;
  for (long long i = 0; i < nSym + nSkew; ++i, ++index) {
    const long long t = truncInt32(d[index]);
    const bool sym = i < nSym;
    std::snprintf(what, sizeof what, "%s element %lld (the order of %s block %lld)", name, index + 1,
                  sym ? "symmetric" : "skew", sym ? i + 1 : i - nSym + 1);
    requireNonNegative(t, what);
    total += sym ? t * (t + 1) / 2 : t * (t - 1) / 2;
    requireFitsInt32(total, "the length of the vector the layout describes");
  }
  for (long long i = 0; i < nRect; ++i, ++index) {
    const long long rows = truncInt32(d[index]);
    const long long cols = truncInt32(d[index + nRect]);
    std::snprintf(what, sizeof what, "%s element %lld (the row count of rectangular block %lld)", name,
                  index + 1, i + 1);
    requireNonNegative(rows, what);
    std::snprintf(what, sizeof what, "%s element %lld (the column count of rectangular block %lld)", name,
                  index + nRect + 1, i + 1);
    requireNonNegative(cols, what);
    total += rows * cols;
    requireFitsInt32(total, "the length of the vector the layout describes");
  }
  requireFitsInt32(total + nScalar, "the length of the vector the layout describes");
  return d;
}

int32_t countEntry(const double* data, long long index, const char* what) {
  const int32_t value = truncInt32(data[index]);
  requireNonNegative(value, what);
  return value;
}

void* hostScratch(long long count, std::size_t size) {
  if (count < 0 || (count > 0 && static_cast<unsigned long long>(count) > SIZE_MAX / size)) {
    raiseError("a work area of %lld elements is too large.", count);
  }
  if (count == 0) return nullptr;
  void* p = mxCalloc(static_cast<std::size_t>(count), size);
  if (p == nullptr) raiseError("out of memory for a work area of %lld elements.", count);
  return p;
}

}  // namespace barrier
