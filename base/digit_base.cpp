#include "base/digit_base.h"

#include <cstdint>

namespace quorvex {

namespace {

// The integer square root floor(sqrt(n)), by digits in base 4: exact for every n.
std::uint64_t fIsqrt(std::uint64_t n) {
  std::uint64_t root = 0;
  std::uint64_t bit = std::uint64_t{1} << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

// floor(k rho) for a whole k >= 1, in integers. From rho^2 = a rho + 1,
// rho = (a + sqrt(a^2 + 4))/2, so k rho = (k a + s)/2 with s = sqrt(k^2 (a^2 + 4)).
// a^2 + 4 is no square for a >= 1 ((a + 1)^2 = a^2 + 4 would need 2a = 3, and
// a^2 < a^2 + 4 < (a + 2)^2), so s is irrational and r = isqrt(k^2 (a^2 + 4)) satisfies
// r < s < r + 1. Hence (k a + r)/2 < k rho < (k a + r + 1)/2. If k a + r is even, say 2N,
// k rho lies in (N, N + 1/2); if it is odd, 2N + 1, in (N + 1/2, N + 1). Either way
// floor(k rho) = N = (k a + r) div 2.
std::uint64_t fFloorTimesRho(std::uint64_t a, std::uint64_t k) {
  return (k * a + fIsqrt(k * k * (a * a + 4))) / 2;
}

}  // namespace

DigitBase fDigitBase(unsigned a) {
  // rho^2 + 1 = a rho + 2 and rho^3 + 1 = (a^2 + 1) rho + a + 1, both whole numbers plus a
  // multiple of rho, whose floor is exact above. At a = maxEncloseBase, k^2 (a^2 + 4) =
  // 4097^2 * 4100, about 6.9e10, is far inside 64 bits.
  const std::uint64_t wide = a;
  DigitBase base;
  base.a = a;
  base.dLastBlock = static_cast<unsigned>(fFloorTimesRho(wide, wide) + 2);
  base.eLastBlock = static_cast<unsigned>(fFloorTimesRho(wide, wide * wide + 1) + wide + 1);
  return base;
}

DigitBase fDefaultBase() { return fDigitBase(5); }

std::string fParseBase(const std::string& text, unsigned& a) {
  const std::string range = "the base is a whole number from 1 to " + std::to_string(maxBase);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return "'" + text + "' is not a number: " + range;
  std::uint64_t number = 0;
  for (const char digit : text) {
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    if (number > maxBase)
      return text + " exceeds " + std::to_string(maxBase) +
             ", the largest base this build supports";
  }
  if (number == 0) return "0 is no base: " + range;
  a = static_cast<unsigned>(number);
  return "";
}

}  // namespace quorvex
