// The array operations of the host and the conversions between the caller's
// mexhost::Array and the host's mxArray.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "internal.h"

namespace mexhost {

namespace detail {
__thread bool sizingFreshValues = false;
}  // namespace detail

void throwElementCountOverflow(std::size_t m, std::size_t n) {
  throw std::invalid_argument("mexhost::Array: " + std::to_string(m) + " x " + std::to_string(n) +
                              " elements exceed the address space");
}

Array::Array(std::size_t m, std::size_t n, std::vector<double> colMajor)
    : rows(m), cols(n), re(colMajor.begin(), colMajor.end()) {
  if (re.size() != elementCount(m, n)) {
    throw std::invalid_argument("mexhost::Array: " + std::to_string(re.size()) + " values for a " +
                                std::to_string(m) + " x " + std::to_string(n) + " array");
  }
}

Array Array::column(std::vector<double> v) {
  const std::size_t n = v.size();
  return Array(n, 1, std::move(v));
}

Array Array::row(std::vector<double> v) {
  const std::size_t n = v.size();
  return Array(1, n, std::move(v));
}

namespace detail {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
constexpr std::size_t kHeapBlockBytes = std::size_t(32) << 20;

std::size_t mappedLength(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void configureAllocator() {
#if defined(__GLIBC__)
  // glibc maps every block above its mmap threshold afresh (128 KiB until a
  // mapped block is freed) and returns a free top of the heap to the system
  // above its trim threshold, so the stacks, quotients and scratch of a call
  // would be faulted in again, page by page, on every call. Blocks below
  // kHeapBlockBytes (the largest threshold glibc takes, 32 MiB; 16 MiB on a
  // 32-bit glibc) come from the heap instead, and a call's worth of freed
  // memory stays there for the next call; value blocks from kFreshPagesBytes
  // are mapped by allocateZeroed.
  static const bool once = [] {
    for (std::size_t t = kHeapBlockBytes; t >= (std::size_t(1) << 20); t /= 2)
      if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(t)) != 0) break;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kHeapBlockBytes));
    return true;
  }();
  (void)once;
#endif
}

void* allocateZeroed(std::size_t bytes) {
  if (bytes < kFreshPagesBytes) return std::calloc(bytes != 0 ? bytes : 1, 1);
#if defined(__linux__)
  if (bytes > SIZE_MAX - 2 * kHugePageBytes) return nullptr;
  // A mapping one huge page longer than needed, cut down to a length that
  // starts and ends on huge page boundaries, so that every page of the block
  // can be a huge one.
  const std::size_t length = mappedLength(bytes);
  void* raw = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + length, end = start + length + kHugePageBytes;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  void* p = reinterpret_cast<void*>(aligned);
  madvise(p, length, MADV_HUGEPAGE);  // a hint; without it the pages are small
  return p;
#else
  return std::calloc(bytes, 1);
#endif
}

void releaseZeroed(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
#if defined(__linux__)
  if (bytes >= kFreshPagesBytes) {
    munmap(p, mappedLength(bytes));
    return;
  }
#endif
  std::free(p);
}

namespace {

// Sizes fresh, empty values to n elements without writing them: the calloc
// storage is zero already.
void sizeFresh(Values& v, std::size_t n) {
  bool& sizing = sizingFreshValues;
  sizing = true;
  try {
    v.resize(n);
  } catch (...) {
    sizing = false;
    throw;
  }
  sizing = false;
}

}  // namespace

const char* className(ArrayClass cls) {
  switch (cls) {
    case ArrayClass::Double: return "double";
    case ArrayClass::Int32: return "int32";
    case ArrayClass::Logical: return "logical";
    case ArrayClass::Char: return "char";
    case ArrayClass::Cell: return "cell";
  }
  return "unknown";
}

mxArray* newArray(std::size_t m, std::size_t n, ArrayClass cls, bool complex) {
  if (n != 0 && m > SIZE_MAX / sizeof(double) / n) {
    raise("mxCreateDoubleMatrix: a %zu x %zu array exceeds the address space.", m, n);
  }
  auto* a = new mxArray_tag;
  try {
    a->rows = m;
    a->cols = n;
    a->cls = cls;
    a->complex = complex;
    const std::size_t stored = m * n != 0 ? m * n : 1;
    sizeFresh(a->re, stored);
    if (complex) sizeFresh(a->im, stored);
    if (CallContext* ctx = currentContext()) {
      ctx->arrays.insert(a);
      ctx->allocated(valueBytes(a));
    }
  } catch (const std::bad_alloc&) {
    delete a;
    raise("mxCreateDoubleMatrix: out of memory for a %zu x %zu array.", m, n);
  }
  return a;
}

void deleteArray(mxArray* a) { delete a; }

mxArray* fromArray(const Array& a) {
  if (a.cols != 0 && a.rows > SIZE_MAX / a.cols) {
    throw std::invalid_argument("mexhost: an input of " + std::to_string(a.rows) + " x " +
                                std::to_string(a.cols) + " has more elements than the address space holds");
  }
  if (a.re.size() != a.size()) {
    throw std::invalid_argument("mexhost: an input of " + std::to_string(a.rows) + " x " +
                                std::to_string(a.cols) + " holds " + std::to_string(a.re.size()) +
                                " values");
  }
  if (a.complex && a.im.size() != a.size()) {
    throw std::invalid_argument("mexhost: a complex input of " + std::to_string(a.size()) +
                                " elements holds " + std::to_string(a.im.size()) + " imaginary parts");
  }
  auto* m = new mxArray_tag;
  m->rows = a.rows;
  m->cols = a.cols;
  m->cls = a.cls;
  m->complex = a.complex;
  m->sparse = a.sparse;
  if (a.size() != 0) {
    m->borrowedRe = a.re.data();
    if (a.complex) m->borrowedIm = a.im.data();
    return m;
  }
  m->re.push_back(0.0);
  if (a.complex) m->im.push_back(0.0);
  return m;
}

Array toArrayMoved(mxArray* a) {
  if (a->borrowed()) return toArray(a);
  Array r;
  r.rows = a->rows;
  r.cols = a->cols;
  r.cls = a->cls;
  r.complex = a->complex;
  r.sparse = a->sparse;
  r.re = std::move(a->re);
  r.re.resize(a->count());
  if (a->complex) {
    r.im = std::move(a->im);
    r.im.resize(a->count());
  }
  return r;
}

Array toArray(const mxArray* a) {
  Array r;
  r.rows = a->rows;
  r.cols = a->cols;
  r.cls = a->cls;
  r.complex = a->complex;
  r.sparse = a->sparse;
  r.re.assign(a->realValues(), a->realValues() + a->count());
  if (a->complex) r.im.assign(a->imagValues(), a->imagValues() + a->count());
  return r;
}

}  // namespace detail
}  // namespace mexhost

using mexhost::ArrayClass;
using mexhost::detail::raise;

extern "C" {

// Only full double arrays expose their values; any other class or sparse
// storage has no layout a gateway could rely on here, so asking fails loudly.
double* mxGetPr(const mxArray* a) {
  if (a == nullptr) raise("mxGetPr: the array is a null pointer.");
  if (a->cls != ArrayClass::Double) {
    raise("mxGetPr: the array is of class %s; the embedded host gives data pointers of double arrays only.",
          mexhost::detail::className(a->cls));
  }
  if (a->sparse) raise("mxGetPr: the array is sparse; the embedded host has no sparse storage.");
  return const_cast<double*>(a->realValues());
}

size_t mxGetM(const mxArray* a) {
  if (a == nullptr) raise("mxGetM: the array is a null pointer.");
  return a->rows;
}

size_t mxGetN(const mxArray* a) {
  if (a == nullptr) raise("mxGetN: the array is a null pointer.");
  return a->cols;
}

bool mxIsDouble(const mxArray* a) { return a != nullptr && a->cls == ArrayClass::Double; }
bool mxIsComplex(const mxArray* a) { return a != nullptr && a->complex; }
bool mxIsSparse(const mxArray* a) { return a != nullptr && a->sparse; }

const char* mxGetClassName(const mxArray* a) {
  if (a == nullptr) raise("mxGetClassName: the array is a null pointer.");
  return mexhost::detail::className(a->cls);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
  if (flag != mxREAL && flag != mxCOMPLEX) raise("mxCreateDoubleMatrix: the complexity flag is %d.", flag);
  return mexhost::detail::newArray(m, n, ArrayClass::Double, flag == mxCOMPLEX);
}

mxArray* mxCreateUninitNumericMatrix(size_t m, size_t n, mxClassID classid, mxComplexity flag) {
  if (classid != mxDOUBLE_CLASS) raise("mxCreateUninitNumericMatrix: the class %d is not double.", int(classid));
  if (flag != mxREAL && flag != mxCOMPLEX) raise("mxCreateUninitNumericMatrix: the complexity flag is %d.", flag);
  mxArray* a = mexhost::detail::newArray(m, n, ArrayClass::Double, flag == mxCOMPLEX);
  static const bool poison = std::getenv("MEXHOST_POISON_UNINIT") != nullptr;
  if (poison) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::fill(a->re.begin(), a->re.end(), nan);
    std::fill(a->im.begin(), a->im.end(), nan);
  }
  return a;
}

// Within a call, destroying an input or an array the call does not own is a
// host error; outside a call the array is simply deleted.
void mxDestroyArray(mxArray* a) {
  if (a == nullptr) return;
  if (mexhost::detail::CallContext* ctx = mexhost::detail::currentContext()) {
    if (ctx->inputs.count(a) != 0) {
      raise("mxDestroyArray: the array is an input of the call; inputs belong to the host.");
    }
    if (ctx->arrays.erase(a) == 0) {
      raise("mxDestroyArray: the array was not created during this call, or was destroyed already.");
    }
    ctx->released(mexhost::detail::valueBytes(a));
  }
  mexhost::detail::deleteArray(a);
}

}  // extern "C"
