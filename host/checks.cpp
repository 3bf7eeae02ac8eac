#include "host/checks.h"

#include <cmath>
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

const char* className(const mxArray* a) { return mxGetClassName(a); }

void requireRealDouble(const mxArray* a, const char* name) {
  if (a == nullptr) raiseError("%s is missing.", name);
  if (!mxIsDouble(a)) raiseError("%s must be a real double array; it is of class %s.", name, className(a));
  if (mxIsComplex(a)) raiseError("%s must be a real double array; it is complex.", name);
  if (mxIsSparse(a)) raiseError("%s must be a full double array; it is sparse.", name);
  // Data before size: see the header.
  (void)mxGetPr(a);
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

const char* formatValue(double value, char* text) {
  if (value != value) return "NaN";
  if (value == HUGE_VAL) return "Inf";
  if (value == -HUGE_VAL) return "-Inf";
  std::snprintf(text, 32, "%.17g", value);
  return text;
}

void raiseNotACount(double value, const char* whatFormat, ...) {
  char what[256], number[32];
  va_list args;
  va_start(args, whatFormat);
  std::vsnprintf(what, sizeof what, whatFormat, args);
  va_end(args);
  raiseError("%s is %s; it must be a whole number from 0 to 2147483647.", what, formatValue(value, number));
}

void requireDoublesFit(long long rows, long long cols, const char* what) {
  if (!arrayFits(rows, cols, sizeof(double))) {
    raiseError("%s is %lld x %lld, %llu bytes; the address space holds at most %llu.", what, rows, cols,
               static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols) * sizeof(double),
               kAddressSpaceBytes);
  }
}

BlockLayout checkLayout(const mxArray* a, const char* name) {
  requireRealDouble(a, name);
  requireElements(a, name, 4, "the four block counts need");
  const double* d = mxGetPr(a);
  char element[96];
  for (int k = 0; k < 4; ++k) {
    if (!isCount(d[k]))
      raiseNotACount(d[k], "%s element %d (%s)", name, k + 1, describeLayoutElement(d, k, element, sizeof element));
  }
  const long long nSym = truncInt32(d[0]), nSkew = truncInt32(d[1]), nRect = truncInt32(d[2]);
  requireElements(a, name, 4 + nSym + nSkew + 2 * nRect, "its block counts need");

  LayoutFault fault;
  const BlockLayout L = decodeLayout(d, hostScratchOf<int32_t>(layoutTableLength(d)), &fault);
  if (fault.kind == LayoutFault::kNone) return L;
  const long long index = fault.index;
  describeLayoutElement(d, index, element, sizeof element);
  if (fault.kind == LayoutFault::kNotACount) raiseNotACount(d[index], "%s element %lld (%s)", name, index + 1, element);
  raiseError("%s element %lld (%s) brings the length of the vector the layout describes to %lld; at most "
             "2147483647 is supported.",
             name, index + 1, element, fault.total);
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
