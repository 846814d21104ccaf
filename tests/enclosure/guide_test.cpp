// The guide's block maxima against a dense 113-bit search of the same blocks: the places it finds
// must hold the block's maximum to within the noise of doubles, also where the maximum hides in
// the last sample step by the block's end (a = 40, block 1543 of q = 38, where |D| is near 1 and
// the samples' peak is the end itself).
#include <gtest/gtest.h>

#include <vector>

#include "base/digit_base.h"
#include "enclosure/guide.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

// The largest |D| over block n by 2000 samples and a golden-section search around the best.
quad fDenseBlockMaximum(unsigned a, unsigned q, quad s, unsigned n) {
  const unsigned samples = 2000;
  const quad width = quad(1) / a, start = quad(n) / a, step = width / samples;
  unsigned best = 0;
  quad bestValue = -1;
  for (unsigned j = 0; j <= samples; ++j) {
    const quad value = fOracleDModulus(a, q, s, 0, start + step * j);
    if (value > bestValue) {
      bestValue = value;
      best = j;
    }
  }
  quad lo = start + step * (best == 0 ? 0 : best - 1);
  quad hi = start + step * (best == samples ? samples : best + 1);
  const quad golden = 0.6180339887498949;  // any ratio near it shrinks the bracket
  for (int k = 0; k < 120; ++k) {
    const quad x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
    if (fOracleDModulus(a, q, s, 0, x1) < fOracleDModulus(a, q, s, 0, x2))
      lo = x1;
    else
      hi = x2;
  }
  const quad end = fOracleDModulus(a, q, s, 0, quad(0.5) * (lo + hi));
  return end > bestValue ? end : bestValue;
}

TEST(Guide, ItsBlockMaximaHoldTheDenseMaximaOfTheirBlocks) {
  struct Case {
    unsigned a, q;
    double s;
    unsigned firstBlock, lastBlock;
  };
  const Case cases[] = {
      {5, 3, 0.0152767025752, 0, 27},       // the maximiser of the default base
      {16, 14, 0.0217049949781, 250, 258},  // the last blocks of a = 16
      {40, 38, 0.0106254187568, 1540, 1546},
  };
  for (const Case& c : cases) {
    const unsigned blockCount = fDigitBase(c.a).dLastBlock + 1;
    std::vector<double> y;
    fGuideBlockSum(c.a, c.q, c.s, blockCount, &y);
    ASSERT_EQ(y.size(), blockCount);
    for (unsigned n = c.firstBlock; n <= c.lastBlock; ++n) {
      const quad found = fOracleDModulus(c.a, c.q, c.s, 0, y[n]);
      const quad dense = fDenseBlockMaximum(c.a, c.q, c.s, n);
      EXPECT_GE(y[n], double(n) / c.a - 1e-15);
      EXPECT_LE(y[n], double(n + 1) / c.a + 1e-15);
      EXPECT_GE(double(found - dense), -1e-12)
          << "a = " << c.a << ", q = " << c.q << ", block " << n << ": the guide's " << fQuadText(found)
          << " against " << fQuadText(dense) << " at y = " << y[n];
    }
  }
}

}  // namespace
}  // namespace quorvex
