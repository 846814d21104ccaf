/*
 * Peels off digits by repeated remainder and division: 11 in base 3 gives 2, 0, 1.
 */
#include "remainder/digits.h"

namespace quorvex {

std::vector<int32_t> fDigits(uint32_t base, uint32_t n) {
  std::vector<int32_t> digits;
  while (n != 0) {
    digits.push_back(static_cast<int32_t>(n % base));
    n /= base;
  }
  return digits;
}

}  // namespace quorvex
