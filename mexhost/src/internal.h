// The embedded host's private side: the one array type behind mxArray, the
// call context that records what a call allocates, and the host error that
// ends a call.
#ifndef MEXHOST_INTERNAL_H
#define MEXHOST_INTERNAL_H

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mexhost/host.h"
#include "mexhost/mex_decls.h"

// Every array the host hands out, whatever its class. Values are kept as
// doubles for every class (a host-side convenience: only Double arrays expose
// them through mxGetPr). An array the host creates owns its values in `re`
// and `im`; `re` holds at least one element, so mxGetPr of an empty array is
// still a valid pointer. A non-empty input refers to the caller's values
// instead, as real hosts pass inputs by reference: `borrowedRe` (and
// `borrowedIm` when complex) point into the caller's Array, which outlives
// the call, and the owned vectors stay empty. Gateways never write inputs.
struct mxArray_tag {
  std::size_t rows = 0, cols = 0;
  mexhost::ArrayClass cls = mexhost::ArrayClass::Double;
  bool complex = false;
  bool sparse = false;
  mexhost::Values re;
  mexhost::Values im;  // same length as re when complex, else empty
  const double* borrowedRe = nullptr;
  const double* borrowedIm = nullptr;

  // Cannot wrap: newArray and fromArray refuse dimensions whose product
  // does not fit size_t.
  std::size_t count() const { return rows * cols; }
  bool borrowed() const { return borrowedRe != nullptr; }
  const double* realValues() const { return borrowed() ? borrowedRe : re.data(); }
  const double* imagValues() const { return borrowed() ? borrowedIm : im.data(); }
};

namespace mexhost {
namespace detail {

// Thrown by mexErrMsgTxt and by every error the host itself raises during a
// call; caught where the call started.
class HostError : public std::exception {
 public:
  explicit HostError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// What one call has allocated and not yet released, plus what it printed.
struct CallContext {
  std::unordered_set<mxArray*> arrays;              // created during the call
  std::unordered_map<void*, std::size_t> blocks;    // mxCalloc blocks and their sizes in bytes
  std::unordered_set<const mxArray*> inputs;        // owned by the host, read-only for the gateway
  std::string printed;
  std::size_t liveBytes = 0, peakBytes = 0;         // in arrays created and blocks, see CallResult

  void allocated(std::size_t bytes) {
    liveBytes += bytes;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
  }
  void released(std::size_t bytes) { liveBytes -= bytes; }
};

// Bytes of values an array owns (none for a borrowed input).
inline std::size_t valueBytes(const mxArray* a) { return (a->re.size() + a->im.size()) * sizeof(double); }

// The context of the call running on this thread, or nullptr.
CallContext* currentContext();

// Raises a host error with printf-style text; ends the current call.
[[noreturn]] void raise(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the process's allocator up for repeated calls, once (configureAllocator
// in arrays.cpp); every call runs it first.
void configureAllocator();

// A new array of zeros (calloc storage the host never writes), recorded in
// the current context if there is one.
mxArray* newArray(std::size_t m, std::size_t n, ArrayClass cls, bool complex);

// Frees an array without consulting any context.
void deleteArray(mxArray* a);

// Host-side conversions between the caller's Array and mxArray. fromArray
// throws std::invalid_argument when the Array's value counts do not match
// its dimensions; the mxArray it returns borrows the values of a non-empty
// Array, which must outlive it.
mxArray* fromArray(const Array& a);
Array toArray(const mxArray* a);
// The same, taking over the values of an array that is about to be deleted
// (copying them when the array borrows them).
Array toArrayMoved(mxArray* a);

const char* className(ArrayClass cls);

// Runs `body(nIn, out, in)` in a fresh call context with the inputs converted to
// host arrays and max(nOut, 1) output slots followed by guard slots, then
// collects the outputs and releases everything else. A host error becomes
// "<prefix>: <text>" (just "<text>" when prefix is empty).
using CallBody = std::function<void(int nIn, mxArray** out, const mxArray** in)>;
CallResult runCall(const std::string& prefix, int nOut, const std::vector<Array>& inputs,
                   const CallBody& body);

// Evaluates the named function; the result is a new recorded array.
mxArray* evaluateNamed(const char* name, int nIn, mxArray* in[]);

}  // namespace detail
}  // namespace mexhost

#endif
