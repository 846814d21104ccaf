// The cells of the search for Q_D (enclosure/class_cells.h) against Lemma K (docs/certificate.md,
// section 5): along chains of cells from the root, at several bases and depths, h_m from the
// 113-bit oracle stays below the cell's chord over its whole region; no box dropped at a cell
// reaches the live boxes' maximum anywhere in the region; the boxes of a cell tile its parent's
// live boxes; the chord ends and the drops keep their rooms, in exact rational arithmetic.
#include <gtest/gtest.h>

#include <gmpxx.h>
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "enclosure/class_cells.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

// |G_m(sigma, u)| in double precision, every term with its own sine and cosine: for locating
// the maxima in u, which the oracle then evaluates.
double fModulusG(unsigned a, unsigned m, double sigma, double u) {
  const double rho = (a + std::sqrt(a * a + 4.0)) / 2.0, tau = 2.0 * M_PI;
  std::complex<double> p0 = 0.0, p1 = 0.0;
  for (unsigned k = 0; k < a; ++k) {
    p0 += std::polar(1.0, tau * k * (m + u) / a);
    p1 += std::polar(1.0, tau * k * (sigma + u / (a * rho)));
  }
  return std::abs(p0 * p1 + std::polar(1.0, tau * u));
}

// |G_m(sigma, u)| = |D~(sigma - m/(a rho), (m + u)/a; 0)| (Lemma C), in 113 bits.
quad fOracleG(unsigned a, unsigned m, quad sigma, quad u) {
  return fOracleDModulus(a, 0, sigma - m / (a * fOracleRho(a)), 0, (m + u) / a);
}

// The largest |G_m(sigma, .)| on [u0, u1], and where: 64 samples per unit of u (at least 8),
// then golden-section search on the two sample steps around every sampled local maximum within
// a tenth of the largest, in double precision; the value at the place found from the oracle. A
// value at a point, so at most the maximum, and below it by far less than 1e-12 in practice.
struct Peak {
  quad value;
  double u;
};
Peak fOracleMaximum(unsigned a, unsigned m, double sigma, double u0, double u1) {
  const int samples = std::max(8, static_cast<int>(64 * (u1 - u0)));
  std::vector<double> value(samples + 1);
  auto at = [&](int i) { return u0 + (u1 - u0) * i / samples; };
  for (int i = 0; i <= samples; ++i) value[i] = fModulusG(a, m, sigma, at(i));
  const double best = *std::max_element(value.begin(), value.end());
  Peak peak{-1, u0};
  for (int i = 0; i <= samples; ++i) {
    const bool localMaximum =
        (i == 0 || value[i] >= value[i - 1]) && (i == samples || value[i] >= value[i + 1]);
    if (!localMaximum || value[i] < 0.9 * best) continue;
    double lo = at(std::max(i - 1, 0)), hi = at(std::min(i + 1, samples));
    for (int step = 0; step < 60; ++step) {
      const double m1 = lo + (hi - lo) * 0.381966011250105, m2 = hi - (hi - lo) * 0.381966011250105;
      if (fModulusG(a, m, sigma, m1) < fModulusG(a, m, sigma, m2)) lo = m1; else hi = m2;
    }
    for (const double u : {at(i), 0.5 * (lo + hi)}) {
      const quad exact = fOracleG(a, m, sigma, u);
      if (exact > peak.value) peak = {exact, u};
    }
  }
  return peak;
}

// A chain of cells of class m from the root down to depth `deepest`, each the one of its depth
// containing x, each built from its parent's live boxes with the boxes kept.
std::vector<ClassCell> fChain(unsigned a, unsigned m, double x, unsigned deepest, double yFloor) {
  std::vector<ClassCell> chain;
  for (unsigned depth = 0; depth <= deepest; ++depth) {
    ClassCell cell;
    cell.m = m;
    cell.depth = depth;
    cell.index = static_cast<std::uint64_t>(std::floor(std::ldexp(x, static_cast<int>(depth))));
    const std::vector<UBox> start = depth == 0 ? std::vector<UBox>{} : fLiveBoxes(chain.back());
    fBuildCell(a, cell, start, yFloor, true);
    chain.push_back(std::move(cell));
  }
  return chain;
}

// A chain: the base, the class, the point its cells contain, its depth and the refinement floor
// of the search for the tolerance 1e-7 at N_D blocks (1e-7/(16 N_D)).
struct ChainCase {
  unsigned a, m;
  double x;
  unsigned deepest;
  double yFloor;
};
const ChainCase chainCases[] = {
    {5, 0, 0x1.0fa8p-6, 24, 1e-7 / (16 * 28)},  // the phase of the witness of Q_D in block 0
    {5, 3, 0x1.d3e1p-1, 12, 1e-7 / (16 * 28)},
    {1, 0, 0x1.8p-2, 4, 1e-7 / (16 * 4)},  // G independent of sigma: nothing to drop by sigma
    {2, 1, 0x1.3579bp-1, 16, 1e-7 / (16 * 7)},
    {3, 2, 0x1.9p-3, 10, 1e-7 / (16 * 12)},
    {7, 4, 0x1.c71c71cp-2, 8, 1e-7 / (16 * 52)},
    {16, 11, 0x1.4p-1, 6, 1e-7 / (16 * 260)},
};

const std::vector<ClassCell>& fCachedChain(const ChainCase& c) {
  static std::vector<std::vector<ClassCell>> chains = [] {
    std::vector<std::vector<ClassCell>> all;
    for (const ChainCase& c : chainCases) all.push_back(fChain(c.a, c.m, c.x, c.deepest, c.yFloor));
    return all;
  }();
  return chains[&c - chainCases];
}

// The depths checked along each chain: the root, its children, and every third one below.
bool fChecked(unsigned depth, unsigned deepest) {
  return depth <= 1 || depth % 3 == 0 || depth == deepest;
}

// Lemma K at 33 points sigma of the region [c - R, c + R] of every checked cell (its ends
// included): h_m(sigma), the largest |G_m| over [0, 1], lies below the chord. And no box dropped
// at the cell reaches the largest |G_m| over its live boxes at any of them.
TEST(ClassCells, ChordBoundsTheClassMaximumOverTheWholeRegion) {
  for (const ChainCase& c : chainCases) {
    for (const ClassCell& cell : fCachedChain(c)) {
      if (!fChecked(cell.depth, c.deepest)) continue;
      SCOPED_TRACE(testing::Message() << "a = " << c.a << ", m = " << c.m << ", depth "
                                      << cell.depth << ", index " << cell.index);
      ASSERT_TRUE(cell.finite);
      ASSERT_EQ(cell.radius, std::ldexp(1.0, -static_cast<int>(cell.depth)));
      ASSERT_EQ(cell.centre, (cell.index + 0.5) * cell.radius);
      const int steps = 32;
      for (int i = 0; i <= steps; ++i) {
        const double sigma = cell.centre + cell.radius * (2 * i - steps) / steps;
        const quad chord = cell.v0 + (quad(cell.v1) - cell.v0) * i / steps;
        const Peak whole = fOracleMaximum(c.a, c.m, sigma, 0.0, 1.0);
        EXPECT_LE(whole.value, chord)
            << "h_m = " << fQuadText(whole.value) << " at sigma = " << std::hexfloat << sigma
            << ", u = " << whole.u << " above the chord " << cell.v0 << ", " << cell.v1;
        quad live = -1, dropped = -1;
        for (std::size_t k = 0; k < cell.boxes.size(); ++k) {
          const UBox& box = cell.boxes[k];
          const Peak peak = fOracleMaximum(c.a, c.m, sigma, box.u - box.ru, box.u + box.ru);
          (cell.boxLive[k] ? live : dropped) = std::max(cell.boxLive[k] ? live : dropped, peak.value);
        }
        EXPECT_LT(dropped, live) << "a dropped box reaches " << fQuadText(dropped)
                                 << " at sigma = " << std::hexfloat << sigma;
      }
    }
  }
}

// The root's boxes tile [0, 1] and every other cell's tile its parent's live boxes, in
// increasing u; the live ones are those marked live, with the box bounds of this cell (its
// centre and radius), and there is at least one.
TEST(ClassCells, BoxesTileTheParentsLiveBoxesAndCarryThisCellsBounds) {
  for (const ChainCase& c : chainCases) {
    const std::vector<ClassCell>& chain = fCachedChain(c);
    for (std::size_t d = 0; d < chain.size(); ++d) {
      const ClassCell& cell = chain[d];
      SCOPED_TRACE(testing::Message() << "a = " << c.a << ", m = " << c.m << ", depth " << d);
      const std::vector<UBox> parent =
          d == 0 ? std::vector<UBox>{{0.5, 0.5}} : fLiveBoxes(chain[d - 1]);
      ASSERT_EQ(cell.boxes.size(), cell.boxLive.size());
      std::size_t k = 0, live = 0;
      for (const UBox& whole : parent) {
        double end = whole.u - whole.ru;
        while (k < cell.boxes.size() && end < whole.u + whole.ru) {
          const UBox& box = cell.boxes[k];
          ASSERT_EQ(box.u - box.ru, end) << "box " << k;
          ASSERT_GT(box.ru, 0.0);
          end = box.u + box.ru;
          if (cell.boxLive[k]) {
            ASSERT_LT(live, cell.live.size());
            EXPECT_EQ(cell.live[live].box.u, box.u);
            EXPECT_EQ(cell.live[live].box.ru, box.ru);
            const CellBoxBound own =
                fCellBoxBound(c.a, fClassJet(c.a, c.m, cell.centre, box.u), fDDerivativeBounds(c.a),
                              cell.radius, box.u, box.ru);
            EXPECT_EQ(cell.live[live].bound.vMinus, own.vMinus) << "box " << k;
            EXPECT_EQ(cell.live[live].bound.vPlus, own.vPlus) << "box " << k;
            ++live;
          }
          ++k;
        }
        ASSERT_EQ(end, whole.u + whole.ru) << "the boxes leave part of a parent's box";
      }
      EXPECT_EQ(k, cell.boxes.size()) << "boxes beyond the parent's live boxes";
      EXPECT_EQ(live, cell.live.size());
      EXPECT_GE(live, 1u);
    }
  }
}

// The rooms a checker needs (docs/certificate.md, section 3.1), in exact rationals: each chord
// end exceeds the largest live box end by a relative 2^-50 and by at most two units more of its
// last place; every box dropped at the cell has its larger end, raised by a relative 2^-40, below
// the cell's floor (the largest floor value over all its boxes, live and dropped) lowered by as
// much.
TEST(ClassCells, ChordEndsAndDropsKeepTheirRooms) {
  const mpq_class chordRoom = 1 + mpq_class(1, mpz_class(1) << 50);
  const mpq_class dropUp = 1 + mpq_class(1, mpz_class(1) << 40);
  const mpq_class dropDown = 1 - mpq_class(1, mpz_class(1) << 40);
  std::size_t drops = 0;
  for (const ChainCase& c : chainCases)
    for (const ClassCell& cell : fCachedChain(c)) {
      SCOPED_TRACE(testing::Message() << "a = " << c.a << ", m = " << c.m << ", depth "
                                      << cell.depth << ", index " << cell.index);
      double topMinus = 0.0, topPlus = 0.0;
      for (const CellBox& box : cell.live) {
        topMinus = std::max(topMinus, box.bound.vMinus);
        topPlus = std::max(topPlus, box.bound.vPlus);
      }
      for (const auto& [end, top] : {std::pair{cell.v0, topMinus}, std::pair{cell.v1, topPlus}}) {
        const mpq_class least = mpq_class(top) * chordRoom;
        EXPECT_GE(mpq_class(end), least) << std::hexfloat << end << " " << top;
        EXPECT_LE(mpq_class(std::nextafter(std::nextafter(end, 0.0), 0.0)), least)
            << std::hexfloat << end << " " << top;
      }
      std::vector<CellBoxBound> bounds;
      double floor = 0.0;
      for (const UBox& box : cell.boxes) {
        bounds.push_back(fCellBoxBound(c.a, fClassJet(c.a, c.m, cell.centre, box.u),
                                       fDDerivativeBounds(c.a), cell.radius, box.u, box.ru));
        floor = std::max(floor, bounds.back().infLower);
      }
      for (std::size_t k = 0; k < cell.boxes.size(); ++k) {
        if (cell.boxLive[k]) continue;
        ++drops;
        const double top = std::max(bounds[k].vMinus, bounds[k].vPlus);
        EXPECT_LT(mpq_class(top) * dropUp, mpq_class(floor) * dropDown)
            << "box " << k << std::hexfloat << ": " << top << " against the floor " << floor;
      }
    }
  EXPECT_GT(drops, 100u) << "the chains drop too few boxes to show the rule";
}

// The drop's room on a box made to sit just below the floor: a cell of two boxes, one at the
// largest |G_m| at the centre, holding the floor, the other moved in u until its larger end lies a
// relative 2^-41 below the floor. Inside the room it stays live; at 3 2^-40 below (beyond the two
// rooms of 2^-40) it is dropped.
TEST(ClassCells, ABoxWithinTheRoomOfTheFloorStaysLive) {
  const unsigned a = 5, m = 2;
  ClassCell probe;
  probe.m = m;
  probe.depth = 12;
  probe.index = 2371;
  const double R = 0x1p-12, centre = (probe.index + 0.5) * R;
  auto bound = [&](const UBox& box) {
    return fCellBoxBound(a, fClassJet(a, m, centre, box.u), fDDerivativeBounds(a), R, box.u, box.ru);
  };
  const UBox top{std::ldexp(std::round(std::ldexp(fOracleMaximum(a, m, centre, 0.0, 1.0).u, 12)), -12),
                 0x1p-12};
  const double floor = bound(top).infLower, ru = 0x1p-12;
  ASSERT_GT(floor, 0.0);
  auto end = [&](double u) {
    const CellBoxBound b = bound({u, ru});
    return std::max(b.vMinus, b.vPlus);
  };
  for (const double below : {0x1p-41, 3 * 0x1p-40}) {
    // The first step of a scan of u where the box's larger end crosses the target, then
    // bisection on it.
    const double target = floor * (1 - below);
    double lo = -1, hi = -1;
    for (int k = 1; k < 256 && lo < 0; ++k) {
      const double u0 = ru + (1 - 2 * ru) * (k - 1) / 255, u1 = ru + (1 - 2 * ru) * k / 255;
      if ((end(u0) < target) != (end(u1) < target)) lo = u0, hi = u1;
    }
    ASSERT_GE(lo, 0.0) << "no box end crosses the target";
    const bool rising = end(lo) < target;
    for (int step = 0; step < 80; ++step) {
      const double middle = 0.5 * (lo + hi);
      ((end(middle) < target) == rising ? lo : hi) = middle;
    }
    const UBox near{end(lo) < target ? lo : hi, ru};
    SCOPED_TRACE(testing::Message() << std::hexfloat << "u = " << near.u << ", end "
                                    << end(near.u) << ", floor " << floor);
    ASSERT_LT(end(near.u), floor * (1 - below / 2));
    ASSERT_GE(end(near.u), floor * (1 - 2 * below));
    ASSERT_LT(bound(near).infLower, floor);
    ClassCell cell = probe;
    const std::vector<UBox> start =
        near.u < top.u ? std::vector<UBox>{near, top} : std::vector<UBox>{top, near};
    fBuildCell(a, cell, start, 1e300, true);  // no halving: the two boxes stay as given
    ASSERT_EQ(cell.boxes.size(), 2u);
    const bool nearLive = cell.boxLive[near.u < top.u ? 0 : 1] != 0;
    if (below < 0x1p-40) {
      EXPECT_TRUE(nearLive) << "a box within the room of the floor was dropped";
    } else {
      EXPECT_FALSE(nearLive) << "a box beyond the room of the floor was kept";
    }
  }
}

}  // namespace
}  // namespace quorvex
