// The per-call context: host memory, errors, printing, and the frame of one
// call (inputs in, outputs out, everything else released).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "internal.h"

namespace mexhost {
namespace detail {

namespace {

thread_local CallContext* tlsContext = nullptr;

// The slots past the provided ones that the host watches for stray writes.
constexpr int kGuardSlots = 8;

std::string vformat(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    text.resize(static_cast<std::size_t>(n));
    std::vsnprintf(&text[0], text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

// Installs a context for the current thread and puts back the previous one.
class ContextScope {
 public:
  explicit ContextScope(CallContext* ctx) : previous_(tlsContext) { tlsContext = ctx; }
  ~ContextScope() { tlsContext = previous_; }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  CallContext* previous_;
};

// Host-owned input arrays, destroyed when the call frame goes.
struct InputArrays {
  std::vector<mxArray*> arrays;
  ~InputArrays() {
    for (mxArray* a : arrays) deleteArray(a);
  }
};

}  // namespace

CallContext* currentContext() { return tlsContext; }

void raise(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  throw HostError(std::move(text));
}

CallResult runCall(const std::string& prefix, int nOut, const std::vector<Array>& inputs,
                   const CallBody& body) {
  if (nOut < 0) throw std::invalid_argument("mexhost: nOut is negative");
  if (inputs.size() > static_cast<std::size_t>(INT32_MAX)) throw std::invalid_argument("mexhost: too many inputs");
  configureAllocator();

  CallResult result;
  result.slots = nOut < 1 ? 1 : nOut;

  InputArrays in;
  in.arrays.reserve(inputs.size());
  for (const Array& a : inputs) in.arrays.push_back(fromArray(a));

  CallContext ctx;
  ctx.inputs.insert(in.arrays.begin(), in.arrays.end());
  std::vector<mxArray*> out(static_cast<std::size_t>(result.slots + kGuardSlots), nullptr);
  const auto fail = [&](const std::string& text) {
    result.failed = true;
    result.error = prefix.empty() ? text : prefix + ": " + text;
  };

  {
    ContextScope scope(&ctx);
    try {
      std::vector<const mxArray*> view(in.arrays.begin(), in.arrays.end());
      body(static_cast<int>(view.size()), out.data(), view.data());
    } catch (const HostError& e) {
      fail(e.what());
    } catch (const std::exception& e) {
      fail(std::string("the call ended with a C++ exception: ") + e.what());
    } catch (...) {
      fail("the call ended with an unknown C++ exception.");
    }
  }
  result.printed = std::move(ctx.printed);

  // Only pointers the host knows are live are read: a slot may hold an array
  // the gateway destroyed after storing it.
  const auto live = [&](mxArray* a) { return ctx.arrays.count(a) != 0 || ctx.inputs.count(a) != 0; };
  result.outputs.assign(static_cast<std::size_t>(result.slots), Array());
  result.filled.assign(static_cast<std::size_t>(result.slots), false);
  std::unordered_set<mxArray*> returned;
  for (int k = 0; k < result.slots; ++k) {
    mxArray* a = out[static_cast<std::size_t>(k)];
    if (a == nullptr) continue;
    if (!live(a)) {
      if (!result.failed) {
        fail("output slot " + std::to_string(k + 1) +
             " holds an array that was destroyed or not created by the host.");
      }
      continue;
    }
    if (result.failed) continue;  // a failed call returns nothing
    // The values of a returned array move into the result; a second slot
    // holding the same array gets a copy.
    result.outputs[static_cast<std::size_t>(k)] = returned.count(a) != 0 ? toArray(a) : Array();
    result.filled[static_cast<std::size_t>(k)] = true;
    returned.insert(a);
  }
  if (!result.failed) {
    std::unordered_set<mxArray*> moved;
    for (int k = 0; k < result.slots; ++k) {
      mxArray* a = out[static_cast<std::size_t>(k)];
      if (!result.filled[static_cast<std::size_t>(k)] || !moved.insert(a).second) continue;
      result.outputs[static_cast<std::size_t>(k)] = toArrayMoved(a);
    }
  }
  for (std::size_t k = static_cast<std::size_t>(result.slots); k < out.size(); ++k) {
    if (out[k] != nullptr) result.wroteBeyondSlots = true;
  }
  if (result.failed) {
    result.filled.assign(static_cast<std::size_t>(result.slots), false);
    result.outputs.assign(static_cast<std::size_t>(result.slots), Array());
    returned.clear();
  }

  for (mxArray* a : ctx.arrays) {
    if (returned.count(a) == 0) ++result.blocksReleasedByHost;
    deleteArray(a);
  }
  for (const auto& block : ctx.blocks) {
    ++result.blocksReleasedByHost;
    std::free(block.first);
  }
  result.peakBytes = ctx.peakBytes;
  return result;
}

}  // namespace detail
}  // namespace mexhost

using mexhost::detail::currentContext;
using mexhost::detail::raise;

extern "C" {

void* mxCalloc(size_t n, size_t size) {
  if (size != 0 && n > SIZE_MAX / size) {
    raise("mxCalloc: %zu elements of %zu bytes exceed the address space.", n, size);
  }
  const size_t bytes = n * size;
  // A block of zero bytes is still a distinct pointer the gateway can free.
  void* p = std::calloc(bytes != 0 ? bytes : 1, 1);
  if (p == nullptr) raise("mxCalloc: out of memory for %zu bytes.", bytes);
  if (mexhost::detail::CallContext* ctx = currentContext()) {
    try {
      ctx->blocks.emplace(p, bytes);
      ctx->allocated(bytes);
    } catch (...) {
      std::free(p);
      throw;
    }
  }
  return p;
}

// Within a call, freeing a pointer the call did not get from mxCalloc (or
// freed already) is a host error rather than heap corruption.
void mxFree(void* p) {
  if (p == nullptr) return;
  if (mexhost::detail::CallContext* ctx = currentContext()) {
    const auto block = ctx->blocks.find(p);
    if (block == ctx->blocks.end()) {
      raise("mxFree: the pointer was not allocated by mxCalloc during this call, or was freed already.");
    }
    ctx->released(block->second);
    ctx->blocks.erase(block);
  }
  std::free(p);
}

void mexErrMsgTxt(const char* text) { throw mexhost::detail::HostError(text != nullptr ? text : ""); }

int mexPrintf(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = mexhost::detail::vformat(format, args);
  va_end(args);
  if (mexhost::detail::CallContext* ctx = currentContext()) {
    ctx->printed += text;
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return static_cast<int>(text.size());
}

}  // extern "C"
