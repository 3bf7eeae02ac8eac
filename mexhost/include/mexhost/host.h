// The embedded host: loads a built deliverable (NAME.mexa64 on x86-64,
// NAME.mexglx on 32-bit x86) by its file name and calls its mexFunction with real double arrays, as Octave or MATLAB
// would, so that tests and benchmarks need neither.
//
// One call runs in a call context that records every array and mxCalloc block
// created during it; whatever the gateway did not return or free is released
// when the call ends, also when it ends in an error. The host provides
// max(nOut, 1) output slots, as Octave does, and watches the slots past them.
#ifndef MEXHOST_HOST_H
#define MEXHOST_HOST_H

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace mexhost {

// Classes an input array may have. The deliverables accept only real, full
// Double arrays; the others exist so that tests can pass wrong inputs.
enum class ArrayClass { Double, Int32, Logical, Char, Cell };

[[noreturn]] void throwElementCountOverflow(std::size_t m, std::size_t n);

// m * n, or std::invalid_argument when the product does not fit size_t (in a
// 32-bit process 65536 x 65536 would wrap to 0).
inline std::size_t elementCount(std::size_t m, std::size_t n) {
  if (n != 0 && m > SIZE_MAX / n) throwElementCountOverflow(m, n);
  return m * n;
}

namespace detail {
// Set on a thread while the host sizes the values of an array it creates.
// Defined once, in the host library, as plain thread-local storage (no
// initialisation function), so that every module reads the same flag through
// the initial-exec model rather than an executable's local-exec copy.
extern __thread bool sizingFreshValues;
}  // namespace detail

namespace detail {
// Zeroed storage for array values, and its release (bytes as allocated).
// Blocks smaller than kFreshPagesBytes come from calloc, which mostly hands
// back a block an earlier call freed, already faulted in, and clears it on
// the calling thread. A larger block is mapped here on huge pages where the
// system gives them to a process that asks (transparent huge pages in
// madvise mode): zero and untouched, each page faulted in (and cleared by
// the system) on whichever thread first writes it, at a 512th of the faults
// of small pages. From 16 MiB the clearing on one thread costs more than a
// mapping's own (about 1.3 ms on a 12 GB/s core against tens of
// microseconds); a threaded fill then clears its output in parallel (a
// 26.8 MB Hessian on 15 threads: 5.1 -> 3.2 ms a call). Null when there is
// no memory.
constexpr std::size_t kFreshPagesBytes = std::size_t(16) << 20;
void* allocateZeroed(std::size_t bytes);
void releaseZeroed(void* p, std::size_t bytes) noexcept;
}  // namespace detail

// The allocator of array values (detail::allocateZeroed): nothing touches
// the values before the gateway does. While the host sizes a freshly
// allocated array (detail::sizingFreshValues) elements are left as they
// came, zero; every other value-initialisation writes its zero as usual, so
// growing a vector after shrinking it still yields zeros.
template <class T>
struct ValueAllocator {
  static_assert(std::is_trivial<T>::value, "array values are plain numbers");
  using value_type = T;
  ValueAllocator() = default;
  template <class U>
  ValueAllocator(const ValueAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = detail::allocateZeroed(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { detail::releaseZeroed(p, n * sizeof(T)); }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  void construct(U* p) {
    if (!detail::sizingFreshValues) ::new (static_cast<void*>(p)) U();
  }
};
template <class T, class U>
bool operator==(const ValueAllocator<T>&, const ValueAllocator<U>&) noexcept { return true; }
template <class T, class U>
bool operator!=(const ValueAllocator<T>&, const ValueAllocator<U>&) noexcept { return false; }

// The values of an array, column-major.
using Values = std::vector<double, ValueAllocator<double>>;

// Values compare equal to a std::vector<double> holding the same numbers.
inline bool operator==(const Values& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline bool operator==(const std::vector<double>& a, const Values& b) { return b == a; }
inline bool operator!=(const Values& a, const std::vector<double>& b) { return !(a == b); }
inline bool operator!=(const std::vector<double>& a, const Values& b) { return !(b == a); }

// A host array as the caller sees it: column-major values.
struct Array {
  std::size_t rows = 0, cols = 0;
  Values re;  // rows*cols values, column-major (for every class)
  Values im;  // empty unless complex
  ArrayClass cls = ArrayClass::Double;
  bool complex = false;
  bool sparse = false;

  Array() = default;
  // Both constructors throw std::invalid_argument when m * n does not fit
  // size_t; the second also unless colMajor holds m*n values.
  Array(std::size_t m, std::size_t n) : rows(m), cols(n), re(elementCount(m, n), 0.0) {}
  Array(std::size_t m, std::size_t n, std::vector<double> colMajor);

  static Array scalar(double v) { return Array(1, 1, {v}); }
  static Array column(std::vector<double> v);  // v.size() x 1
  static Array row(std::vector<double> v);     // 1 x v.size()

  // 0-based element access.
  double& operator()(std::size_t i, std::size_t j) { return re[j * rows + i]; }
  double operator()(std::size_t i, std::size_t j) const { return re[j * rows + i]; }
  // rows * cols; throws std::invalid_argument when that does not fit size_t.
  std::size_t size() const { return elementCount(rows, cols); }
};

// A failed call returns nothing: its slots count as unfilled and whatever
// they held is released with the rest. Within a call the host refuses, with a
// host error, mxDestroyArray of an input, and mxFree or mxDestroyArray of
// anything the call does not own (never created, or released already).
struct CallResult {
  bool failed = false;        // the call ended with mexErrMsgTxt or another host error
  std::string error;          // "NAME: message" when failed
  std::string printed;        // everything mexPrintf printed during the call
  int slots = 0;              // output slots provided: max(nOut, 1)
  bool wroteBeyondSlots = false;  // the gateway stored into a slot it was not given
  std::vector<Array> outputs;     // the filled slots, in order (empty array for an unfilled slot)
  std::vector<bool> filled;       // whether each provided slot was filled
  std::size_t blocksReleasedByHost = 0;  // mxCalloc blocks and arrays the host released at the end
  // The most bytes held at once during the call in the values of arrays the
  // call created (outputs included) and in mxCalloc blocks. Inputs and the
  // host's own working memory inside named functions are not counted.
  std::size_t peakBytes = 0;
};

// A loaded deliverable. Loading checks that the file is an ELF object of this
// process's class (32- or 64-bit) and that it exports mexFunction; failure
// throws std::runtime_error with the file name and the reason.
class Deliverable {
 public:
  explicit Deliverable(const std::string& path);
  ~Deliverable();
  Deliverable(const Deliverable&) = delete;
  Deliverable& operator=(const Deliverable&) = delete;

  // The function name: the file name without folder and extension.
  const std::string& name() const { return name_; }

  // Calls mexFunction with the inputs and nOut requested outputs. Throws
  // std::invalid_argument for a negative nOut or an input whose value counts
  // do not match its dimensions; every failure inside the call is reported in
  // the result instead.
  CallResult call(int nOut, const std::vector<Array>& inputs) const;

  // Calls the exported mexVersion, or returns "" when there is none.
  std::string version() const;

 private:
  void* handle_ = nullptr;
  void* entry_ = nullptr;
  std::string name_;
};

// Evaluates one of the host's named functions ("/", "\\", "'", "*", "inv")
// outside any deliverable, the way a gateway's mexCallMATLAB would. A
// dimension mismatch fails with a host error, whose text starts with the
// function's name ("/: B is 3 x 3; ..."). The result is in slot 1.
CallResult callNamed(const std::string& name, const std::vector<Array>& inputs);

// The suffix of the deliverables this host loads: ".mexglx" in a 32-bit x86
// process, ".mexa64" in a 64-bit one.
const char* deliverableSuffix();

// Path of a built deliverable NAME plus deliverableSuffix() in the folder the
// build put them in (the environment variable MEXHOST_DELIVERABLE_DIR
// overrides it).
std::string deliverablePath(const std::string& name);

}  // namespace mexhost

#endif
