// Whether an array fits the address space of this process. A 32-bit process
// holds at most 4294967295 bytes, so a V x V matrix of doubles is addressable
// only up to V = 23170 there, well before V x V leaves 32-bit arithmetic
// (V = 46340); a 64-bit process is bounded by the 32-bit arithmetic first.
#ifndef HOST_ADDRESS_SPACE_H
#define HOST_ADDRESS_SPACE_H

#include <cstdint>

namespace barrier {

// The bytes an array may span here: SIZE_MAX.
constexpr unsigned long long kAddressSpaceBytes = SIZE_MAX;

// rows x cols elements of `size` bytes fit `limit` bytes (counts must not be
// negative; rows and cols at most 2^31, so rows x cols cannot overflow 64
// bits).
constexpr bool arrayFits(long long rows, long long cols, unsigned long long size,
                         unsigned long long limit = kAddressSpaceBytes) {
  return rows == 0 || cols == 0 ||
         static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols) <= limit / size;
}

}  // namespace barrier

#endif
