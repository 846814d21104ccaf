// Seeded random byte flips of valid certificates: each flipped file either verifies a statement
// that is still true or is refused; none crashes and none hangs (each run has a time limit).
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "tests/verify/checker_fixture.h"

namespace quorvex::verify_test {
namespace {

struct FlipCase {
  const char* name;
  Shape shape;
  int flips;
  // What is known of the true values: Q_D in [d_low, d_high], Q_E in [e_low, e_high]; where
  // a bound is -1 the unflipped certificate's own (checked) end stands in for it.
  Real d_low, d_high, e_low, e_high;
};

TEST_F(CheckerTest, RandomByteFlipsVerifyOnlyTrueStatementsAndNeverCrashOrHang) {
  // a = 1: |D~| = |1 + e(y)| peaks at 2 in each of 4 blocks, |E| = 1: Q_D = 8, Q_E = 6.
  // a = 2: both classes of E peak at |P| = 2, so Q_E = 2 N_E = 32; Q_D is only bracketed.
  const FlipCase cases[] = {
      {"a = 1", {1, {}, 2, 4, 0, true, 2}, 200, 8, 8, 6, 6},
      {"a = 2", {2, {}, 2, 3, 4, true, 4}, 200, -1, -1, 32, 32},
  };
  std::mt19937 random(15);
  const std::regex verified(
      "verified: Q_D in \\[(\\S+), (\\S+)\\], Q_E in \\[(\\S+), (\\S+)\\] \\(a = \\d+; \\d+ "
      "boxes; SHA-256 [0-9a-f]{64}\\)\n");
  for (const FlipCase& test : cases) {
    SCOPED_TRACE(test.name);
    const Certificate c = build_certificate(test.shape).c;
    const std::vector<std::uint8_t> valid = encode(c);
    const Real d_low = test.d_low >= 0 ? test.d_low : std::stold(c.d_lower);
    const Real d_high = test.d_high >= 0 ? test.d_high : std::stold(c.d_upper);
    int outcomes[3] = {};
    for (int flip = 0; flip < test.flips; ++flip) {
      std::vector<std::uint8_t> bytes = valid;
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
      const int mask = std::uniform_int_distribution<int>(1, 255)(random);
      bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ mask);
      SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
      const ChildResult run = check_bytes(bytes);
      // -1: killed by a signal or stopped at the time limit.
      ASSERT_TRUE(run.exitCode >= 0 && run.exitCode <= 2) << run.exitCode << run.err;
      ++outcomes[run.exitCode];
      if (run.exitCode != 0) continue;
      // Still true: the verified intervals hold what is known of the true values.
      std::smatch m;
      ASSERT_TRUE(std::regex_match(run.out, m, verified)) << run.out;
      EXPECT_LE(std::stold(m[1]), d_high) << run.out;
      EXPECT_GE(std::stold(m[2]), d_low) << run.out;
      EXPECT_LE(std::stold(m[3]), test.e_high) << run.out;
      EXPECT_GE(std::stold(m[4]), test.e_low) << run.out;
    }
    std::printf("%s: %d flips verified, %d refused, %d unreadable\n", test.name, outcomes[0],
                outcomes[1], outcomes[2]);
  }
}

}  // namespace
}  // namespace quorvex::verify_test
