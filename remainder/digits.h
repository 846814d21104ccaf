// Digit expansion of an unsigned integer in a small base.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvex {

// Returns the digits of n in the given base, least significant first, without leading zeros:
// n = sum_i digits[i] * base^i with digits.back() != 0, so n = 0 gives an empty vector and the
// size is the number of base-`base` digits of n. Requires base >= 2.
std::vector<int32_t> fDigits(uint32_t base, uint32_t n);

}  // namespace quorvex
