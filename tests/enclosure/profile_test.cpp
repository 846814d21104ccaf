// The sampled profiles against the 113-bit oracle: block sums of |D| at a few s, the blocks at
// one point (values and places), the blocks of |E| against their closed forms, and the profile
// below the enclosure's upper end.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <algorithm>
#include <vector>

#include "base/run_parameters.h"
#include "enclosure/d_search.h"
#include "enclosure/profile.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

// max over block n of |D~(s, ., q)| in base a, naively: 200 samples, then golden-section search
// on the two sample steps around every sampled local maximum within 0.5 of the largest. A value
// at a point, so at most the true maximum, and in practice equal to it far below 1e-15.
quad fOracleBlockMaximum(unsigned q, quad s, unsigned n, unsigned a = 5) {
  const int samples = 200;
  auto modulus = [&](quad u) { return fOracleDModulus(a, q, s, 0, (n + u) / a); };
  std::vector<quad> value(samples + 1);
  for (int i = 0; i <= samples; ++i) value[i] = modulus(quad(i) / samples);
  quad best = *std::max_element(value.begin(), value.end());
  const quad threshold = best - quad(0.5);
  for (int i = 0; i <= samples; ++i) {
    const bool localMaximum =
        (i == 0 || value[i] >= value[i - 1]) && (i == samples || value[i] >= value[i + 1]);
    if (!localMaximum || value[i] < threshold) continue;
    quad lo = quad(std::max(i - 1, 0)) / samples, hi = quad(std::min(i + 1, samples)) / samples;
    const quad ratio = (3 - sqrtq(quad(5))) / 2;
    for (int step = 0; step < 80; ++step) {
      const quad m1 = lo + (hi - lo) * ratio, m2 = hi - (hi - lo) * ratio;
      if (modulus(m1) < modulus(m2)) {
        lo = m1;
      } else {
        hi = m2;
      }
    }
    best = std::max(best, modulus((lo + hi) / 2));
  }
  return best;
}

quad fOracleBlockSum(unsigned q, quad s, unsigned lastBlock, unsigned a = 5) {
  quad sum = 0;
  for (unsigned n = 0; n <= lastBlock; ++n) sum += fOracleBlockMaximum(q, s, n, a);
  return sum;
}

// A sampled sum `value` of the true sum `exact` (the oracle's): below it up to the double
// rounding, above it by at most the derived sampling error and, refined, by at most 1e-9.
void fExpectSampledSum(double value, double samplingError, bool refined, quad exact,
                       const char* what) {
  const quad below = exact - quad(value);
  EXPECT_GE(below, quad(-1e-11)) << what << ": " << value << " above " << fQuadText(exact);
  EXPECT_LE(below, quad(samplingError)) << what << ": " << value << " vs " << fQuadText(exact);
  if (refined) {
    EXPECT_LE(below, quad(1e-9)) << what << ": " << value << " vs " << fQuadText(exact);
  }
}

TEST(Profile, CoarseAndZoomedValuesAgreeWithTheOracle) {
  ProfileSampling sampling;  // a = 5, blocks 0..27
  const unsigned points = 16;
  const DProfile profile = fSampleDProfile(sampling, points, 3);
  ASSERT_EQ(profile.values.size(), 5u);
  ASSERT_EQ(profile.zooms.size(), 5u);
  struct Case {
    unsigned q, k;
  };
  for (const Case c : {Case{0, 0}, Case{1, 5}, Case{3, 0}, Case{4, 14}, Case{2, 9}}) {
    ASSERT_EQ(profile.values[c.q].size(), points);
    fExpectSampledSum(profile.values[c.q][c.k], profile.samplingError, true,
                      fOracleBlockSum(c.q, quad(c.k) / points, dLastBlock),
                      ("q = " + std::to_string(c.q) + ", k = " + std::to_string(c.k)).c_str());
  }
  // The zoom of q = 4 is centred on its largest coarse value, 4/points wide, and its values are
  // F_4 at their own s.
  const ProfileZoom& zoom = profile.zooms[4];
  const std::vector<double>& coarse = profile.values[4];
  const long top = std::max_element(coarse.begin(), coarse.end()) - coarse.begin();
  EXPECT_EQ(zoom.q, 4u);
  EXPECT_EQ(zoom.s0, double(top - 2) / points);
  EXPECT_EQ(zoom.s1, double(top + 2) / points);
  ASSERT_EQ(zoom.values.size(), zoomPoints);
  for (unsigned k : {0u, 300u}) {
    const quad s = quad(zoom.s0) + (quad(zoom.s1) - quad(zoom.s0)) * k / (zoomPoints - 1);
    fExpectSampledSum(zoom.values[k], profile.samplingError, true,
                      fOracleBlockSum(4, s, dLastBlock), "zoom of q = 4");
  }
}

TEST(Profile, BlocksAtAPointHoldTheirValuesAtTheirPlaces) {
  const double s = 0.0152740478515625;  // near the maximiser of F_3
  for (const bool refine : {true, false}) {
    ProfileSampling sampling;
    sampling.refine = refine;
    const SampledBlocks blocks = fSampleDBlocks(sampling, 3, s);
    ASSERT_EQ(blocks.value.size(), dLastBlock + 1);
    ASSERT_EQ(blocks.y.size(), dLastBlock + 1);
    double sum = 0.0;
    quad exact = 0;
    for (unsigned n = 0; n <= dLastBlock; ++n) {
      const quad y = blocks.y[n];
      EXPECT_TRUE(y * 5 >= n && y * 5 <= n + 1) << "block " << n << ": y = " << blocks.y[n];
      // The value is |D| at its place.
      EXPECT_LE(fabsq(fOracleDModulus(5, 3, s, 0, y) - quad(blocks.value[n])), quad(1e-12)) << n;
      sum += blocks.value[n];
      exact += fOracleBlockMaximum(3, s, n);
    }
    EXPECT_EQ(blocks.sum, sum);
    fExpectSampledSum(blocks.sum, blocks.samplingError, refine, exact,
                      refine ? "refined blocks" : "sampled blocks");
    // Without the refinement the value is that of the largest sample: below the maximum by
    // more than the refined tolerance, but within the derived error.
    if (!refine) {
      EXPECT_GT(exact - quad(blocks.sum), quad(1e-6));
    }
  }
}

// |E| = |P(y + q/5)|: the block values are V_m, m = (n + q) mod 5, with V_0 = V_4 = 5,
// V_1 = V_3 = |P(t*)| and V_2 = 1 (docs/enclosure.md, Lemma 2); the sum at q = 4 is Q_E.
TEST(Profile, EBlocksAreTheClosedFormBlockSuprema) {
  const quad lobe = fOracleP(5, fOracleSideLobeArgument(5, 1));
  const quad block[5] = {5, lobe, 1, lobe, 5};
  for (const unsigned q : {0u, 4u}) {
    const SampledBlocks blocks = fSampleEBlocks(ProfileSampling{}, q);
    ASSERT_EQ(blocks.value.size(), eLastBlock + 1);
    quad exact = 0;
    for (unsigned n = 0; n <= eLastBlock; ++n) {
      const quad expected = block[(n + q) % 5];
      exact += expected;
      EXPECT_LE(fabsq(quad(blocks.value[n]) - expected), quad(1e-12)) << "q " << q << ", n " << n;
      EXPECT_LE(fabsq(fOracleP(5, quad(blocks.y[n]) + quad(q) / 5) - quad(blocks.value[n])),
                quad(1e-12));
      EXPECT_TRUE(quad(blocks.y[n]) * 5 >= n && quad(blocks.y[n]) * 5 <= n + 1) << n;
    }
    fExpectSampledSum(blocks.sum, blocks.samplingError, true, exact, "E blocks");
  }
}

// On a reduced instance (blocks 0..3) every sampled value is a value of F_q, so at most the
// enclosure's upper end U; and the zooms reach its lower end L. At a = 5 and at a = 3, where
// the profile and the search take the base as a parameter.
TEST(Profile, NoValueExceedsTheEnclosureAndTheZoomsReachItsLowerEnd) {
  for (unsigned a : {5u, 3u}) {
    SCOPED_TRACE(testing::Message() << "a = " << a);
    const unsigned lastBlock = 3;
    DSearchOptions options;
    options.a = a;
    options.lastBlock = lastBlock;
    options.tolerance = 1e-7;
    options.threads = 2;
    const DEnclosure d = fEncloseQD(options);
    ASSERT_TRUE(d.toleranceMet);

    ProfileSampling sampling;
    sampling.base = a;
    sampling.dLastBlock = lastBlock;
    const DProfile profile = fSampleDProfile(sampling, 1024, 2);
    ASSERT_EQ(profile.values.size(), a);
    double largest = 0.0;
    for (const auto& values : profile.values)
      for (double value : values) {
        EXPECT_LE(value, d.upper);
        largest = std::max(largest, value);
      }
    for (const ProfileZoom& zoom : profile.zooms)
      for (double value : zoom.values) {
        EXPECT_LE(value, d.upper);
        largest = std::max(largest, value);
      }
    EXPECT_GE(largest, d.lower - 1e-6);
  }
}

// The zooms on the witness and its mirror resolve the band [L, U] of the enclosure at a loose
// and at a tight tolerance, on reduced instances (blocks 0..3) at a = 5 and 3: the window holds
// the peak, both ends lie below L and the drop to them is a few gaps, so that the band and the
// peak show together; the samples agree with the oracle at their s to 1e-12, so the largest
// reaches L, and none exceeds U.
TEST(Profile, WitnessZoomsResolveTheBandAtEveryTolerance) {
  const unsigned lastBlock = 3;
  for (const unsigned a : {5u, 3u})
    for (const double tolerance : {1e-6, 1e-10}) {
      SCOPED_TRACE(testing::Message() << "a = " << a << ", tolerance " << tolerance);
      DSearchOptions options;
      options.a = a;
      options.lastBlock = lastBlock;
      options.tolerance = tolerance;
      options.threads = 2;
      const DEnclosure d = fEncloseQD(options);
      ASSERT_TRUE(d.toleranceMet);
      const double gap = d.upper - d.lower;
      ProfileSampling sampling;
      sampling.base = a;
      sampling.dLastBlock = lastBlock;
      const std::vector<WitnessZoom> zooms =
          fSampleWitnessZooms(sampling, {{d.q, d.s}, {d.mirrorQ, d.mirrorS}}, gap, 2);
      ASSERT_EQ(zooms.size(), 2u);
      for (const WitnessZoom& zoom : zooms) {
        ASSERT_EQ(zoom.values.size(), witnessZoomPoints);
        const std::vector<double>& v = zoom.values;
        const std::size_t middle = v.size() / 2;
        const std::size_t top = std::max_element(v.begin(), v.end()) - v.begin();
        EXPECT_GT(top, 0u);
        EXPECT_LT(top, v.size() - 1);
        for (const double end : {v.front(), v.back()}) {
          EXPECT_LT(end, d.lower);
          EXPECT_LE(v[middle] - end, 10 * gap);
        }
        EXPECT_GE(v[top], d.lower - gap / 100);
        EXPECT_LE(v[top], d.upper + 1e-13);
        EXPECT_LE(zoom.jitter, gap / 10);
        for (const std::size_t k : {std::size_t{0}, middle, top, v.size() - 1}) {
          const quad s = quad(zoom.s) + quad(zoom.halfWidth) * (quad(k) - quad(middle)) / middle;
          const quad exact = fOracleBlockSum(zoom.q, s, lastBlock, a);
          EXPECT_LE(fabsq(exact - quad(v[k])), quad(1e-12)) << "k = " << k;
        }
      }
    }
}

}  // namespace
}  // namespace quorvex
