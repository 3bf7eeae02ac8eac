// Turns fuzzer bytes into one call of a deliverable: an output count and a
// list of input arrays.
//
// The bytes first build a consistent problem for the gateway (sizes small
// enough to run quickly, values from a table of ordinary and extreme
// doubles), then apply up to three perturbations from a fixed header, each a
// small step away from consistency: one dimension off by one or two, one
// count or size entry replaced, an input emptied, transposed, given another
// class, huge dimensions with no elements, inputs dropped or swapped. So most
// calls pass the count checks and reach the shape checks and the kernels.
//
// Byte format (every read past the end gives 0):
//   byte 0       nOut = byte % 8
//   byte 1       number of perturbations = byte % 4
//   bytes 2..13  three perturbations of 4 bytes: kind, target input, a, b
//   bytes 14..   the problem, read by the gateway's generator
#ifndef FUZZ_PROBLEM_H
#define FUZZ_PROBLEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mexhost/host.h"

namespace fuzzcall {

// Reads bytes in order; past the end every read is 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A value in [0, n), n >= 1.
  int below(int n) { return byte() % n; }
  // One double: bytes 0..199 give (b - 100) / 8, 200..239 a table of
  // special values, 240..255 the next 8 bytes as a raw double.
  double value();
  bool exhausted() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

enum class Gateway { Scalbox, Hermceil, Hermfloor, Detbarrier };

struct Call {
  int nOut = 1;
  std::vector<mexhost::Array> inputs;
};

// The deliverable's file name, its input count and its number of outputs.
const char* gatewayName(Gateway g);
int gatewayInputs(Gateway g);
int gatewayOutputs(Gateway g);
bool gatewayFromName(const std::string& name, Gateway* g);

// Decodes bytes into a call of the gateway. Every array holds at most a few
// thousand elements, though its dimensions may be huge when it is empty.
Call decodeCall(Gateway g, const uint8_t* data, std::size_t size);

// Runs the call and checks what must hold for every input:
//   - a failed call ends with "NAME: <message>", raised by the gateway's own
//     checks, never by a host operation the gateway misused (mxGetPr of a
//     non-double, a named function on mismatched operands, a C++ exception);
//   - nothing is stored past the provided output slots;
//   - the memory held at once stays within a bound quadratic in the number
//     of input elements;
//   - a successful call fills slot 1 and, up to the gateway's output count,
//     every provided slot (detbarrier leaves 3 and 4 in value-only mode),
//     and nothing past that count; every output is a real full double array;
//   - asked again with all outputs, the call fails whenever the first one
//     failed (with surplus slots: exactly when it failed, with the same
//     message), and agrees bit for bit on every output both filled.
// Returns "" when all hold, else a description of the first violation.
std::string checkCall(const mexhost::Deliverable& d, Gateway g, const Call& call);

// The dimension the "huge dimensions, no elements" perturbation gives an
// empty input, chosen by k: the edges of int32 and uint32 and of 64-bit
// sizes. Where size_t is 32 bits, those past it become SIZE_MAX.
std::size_t hugeDimension(unsigned k);

// The most bytes a call may hold at once for inputs of `elements` values in
// all (checkCall's bound): 1 MiB + 256 elements^2, capped at SIZE_MAX.
std::size_t memoryBudget(std::size_t elements);

// A readable rendering of a call, for reproducers.
std::string describeCall(const Call& call);

}  // namespace fuzzcall

#endif
