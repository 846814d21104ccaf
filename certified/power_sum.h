// The power sums of the digits of the base, the moduli bounds of the D-factor sums and of their
// derivatives. Internal to certified/.
#pragma once

namespace quorvex {

// s_L = sum_{k=0..a-1} k^L with 0^0 = 1, exactly (at a = 16 and L = 3 it is 14400): the largest
// modulus of sum_k k^L e(k theta), reached at theta = 0. s_0 = a, s_1 = a (a - 1)/2,
// s_2 = (a - 1) a (2a - 1)/6; 5, 10, 30 at a = 5.
constexpr unsigned long fPowerSum(unsigned a, unsigned L) {
  unsigned long sum = 0;
  for (unsigned long k = 0; k < a; ++k) {
    unsigned long power = 1;
    for (unsigned i = 0; i < L; ++i) power *= k;
    sum += power;
  }
  return sum;
}

}  // namespace quorvex
