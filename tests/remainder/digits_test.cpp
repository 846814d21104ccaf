#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "remainder/digits.h"

namespace quorvex {
namespace {

struct DigitsCase {
  uint32_t base;
  uint32_t n;
  std::vector<int32_t> digits;  // least significant first
};

TEST(RemainderDigits, KnownExpansions) {
  const std::vector<DigitsCase> cases = {
      {3, 0, {}},            // empty expansion
      {4, 0, {}},            //
      {3, 9, {0, 0, 1}},     // 9 = 1*3^2: contains 0, so codes no split
      {4, 57, {1, 2, 3}},    // 57 = 1 + 2*4 + 3*16, the word gby
      {4, 16, {0, 0, 1}},    // a power of the base keeps its zeros below the top digit
      {3, 26, {2, 2, 2}},    // 3^3 - 1
      {4, 0xFFFFFFFFu, std::vector<int32_t>(16, 3)},  // 4^16 - 1: no overflow in n / base
  };
  for (const DigitsCase& c : cases) {
    EXPECT_EQ(fDigits(c.base, c.n), c.digits) << "base " << c.base << ", n " << c.n;
  }
}

// Every n below 4^5 (bases 3 and 4): the digits lie in [0, base), reassemble n, and the top
// digit is not 0.
TEST(RemainderDigits, ReassembleWithoutLeadingZeros) {
  for (uint32_t base : {3u, 4u}) {
    for (uint32_t n = 0; n < 1024; ++n) {
      const std::vector<int32_t> digits = fDigits(base, n);
      uint64_t value = 0;
      uint64_t place = 1;
      for (int32_t digit : digits) {
        ASSERT_GE(digit, 0);
        ASSERT_LT(digit, static_cast<int32_t>(base));
        value += static_cast<uint64_t>(digit) * place;
        place *= base;
      }
      EXPECT_EQ(value, n) << "base " << base;
      if (!digits.empty()) {
        EXPECT_NE(digits.back(), 0) << "base " << base << ", n " << n;
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
