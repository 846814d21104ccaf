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
// increasing u; the live ones are those marked live, and there is at least one. (Their bounds
// on this cell, which the cell does not keep, are those whose tops the chord ends hold: the
// test of the rooms below.)
TEST(ClassCells, BoxesTileTheParentsLiveBoxes) {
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
            EXPECT_EQ(cell.live[live].u, box.u);
            EXPECT_EQ(cell.live[live].ru, box.ru);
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
      // Every box's bound on this cell (its centre and radius), as a checker computes it.
      std::vector<CellBoxBound> bounds;
      double floor = 0.0;
      for (const UBox& box : cell.boxes) {
        bounds.push_back(fCellBoxBound(c.a, fClassJet(c.a, c.m, cell.centre, box.u),
                                       fDDerivativeBounds(c.a), cell.radius, box.ru));
        floor = std::max(floor, bounds.back().infLower);
      }
      double topMinus = 0.0, topPlus = 0.0;
      for (std::size_t k = 0; k < cell.boxes.size(); ++k)
        if (cell.boxLive[k]) {
          topMinus = std::max(topMinus, bounds[k].vMinus);
          topPlus = std::max(topPlus, bounds[k].vPlus);
        }
      for (const auto& [end, top] : {std::pair{cell.v0, topMinus}, std::pair{cell.v1, topPlus}}) {
        const mpq_class least = mpq_class(top) * chordRoom;
        EXPECT_GE(mpq_class(end), least) << std::hexfloat << end << " " << top;
        EXPECT_LE(mpq_class(std::nextafter(std::nextafter(end, 0.0), 0.0)), least)
            << std::hexfloat << end << " " << top;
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

// A cell of class 2 of the base 5 at depth 12, and the box bound of a box of it.
struct ProbeCell {
  static constexpr unsigned a = 5, m = 2, depth = 12;
  static constexpr std::uint64_t index = 2371;
  static constexpr double R = 0x1p-12;
  double centre = (index + 0.5) * R;
  CellBoxBound bound(const UBox& box) const {
    return fCellBoxBound(a, fClassJet(a, m, centre, box.u), fDDerivativeBounds(a), R, box.ru);
  }
  double top(const UBox& box) const {
    const CellBoxBound b = bound(box);
    return std::max(b.vMinus, b.vPlus);
  }
  // A box of half-width ru whose value of `end` (of its bound) is just below target: the first
  // step of a scan of u in [from, to] where it crosses target and top(box) stays below `below`,
  // then bisection on it. An empty box when there is none.
  template <class End>
  UBox crossing(End end, double target, double ru, double from, double to, double below) const {
    for (int k = 1; k < 512; ++k) {
      double lo = from + (to - from) * (k - 1) / 511, hi = from + (to - from) * k / 511;
      if ((end({lo, ru}) < target) == (end({hi, ru}) < target)) continue;
      const bool rising = end({lo, ru}) < target;
      for (int step = 0; step < 80; ++step) {
        const double middle = 0.5 * (lo + hi);
        ((end({middle, ru}) < target) == rising ? lo : hi) = middle;
      }
      const UBox box{end({lo, ru}) < target ? lo : hi, ru};
      if (top(box) < below) return box;
    }
    return {0.0, 0.0};
  }
  ClassCell build(std::vector<UBox> start, double yFloor) const {
    std::sort(start.begin(), start.end(), [](const UBox& x, const UBox& y) { return x.u < y.u; });
    ClassCell cell;
    cell.m = m;
    cell.depth = depth;
    cell.index = index;
    fBuildCell(a, cell, start, yFloor, true);
    return cell;
  }
};

bool fLive(const ClassCell& cell, const UBox& box) {
  for (std::size_t k = 0; k < cell.boxes.size(); ++k)
    if (cell.boxes[k].u == box.u && cell.boxes[k].ru == box.ru) return cell.boxLive[k] != 0;
  ADD_FAILURE() << "the box is not in the cell";
  return false;
}

// The drop's room on a box made to sit just below the floor: a cell of two boxes, one at the
// largest |G_m| at the centre, holding the floor, the other moved in u until its larger end lies
// a relative 1.5 2^-40 below the floor. Inside the two rooms (the end raised by 2^-40, the floor
// lowered by as much) it stays live; at 3 2^-40 below, beyond them, it is dropped.
TEST(ClassCells, ABoxWithinTheRoomOfTheFloorStaysLive) {
  const ProbeCell probe;
  const UBox top{std::ldexp(std::round(std::ldexp(fOracleMaximum(probe.a, probe.m, probe.centre,
                                                                 0.0, 1.0).u, 12)), -12),
                 0x1p-12};
  const double floor = probe.bound(top).infLower;
  ASSERT_GT(floor, 0.0);
  for (const double below : {1.5 * 0x1p-40, 3 * 0x1p-40}) {
    const double target = floor * (1 - below);
    const UBox near = probe.crossing([&](const UBox& b) { return probe.top(b); }, target, 0x1p-12,
                                     0x1p-12, 1 - 0x1p-12, floor);
    ASSERT_GT(near.ru, 0.0) << "no box end crosses the target";
    SCOPED_TRACE(testing::Message() << std::hexfloat << "u = " << near.u << ", end "
                                    << probe.top(near) << ", floor " << floor);
    ASSERT_LT(probe.top(near), target);
    ASSERT_GE(probe.top(near), floor * (1 - below - 0x1p-46));
    ASSERT_LT(probe.bound(near).infLower, floor);
    const ClassCell cell = probe.build({near, top}, 1e300);  // no halving: the boxes stay
    ASSERT_EQ(cell.boxes.size(), 2u);
    if (below < 2 * 0x1p-40) {
      EXPECT_TRUE(fLive(cell, near)) << "a box within the room of the floor was dropped";
    } else {
      EXPECT_FALSE(fLive(cell, near)) << "a box beyond the room of the floor was kept";
    }
  }
}

// The floor can fall while the cell refines: a wide box A centred at the largest |G_m| holds the
// floor iota_A at first, its halves (centred off the peak) hold less, F < iota_A. Boxes dropped
// in the first round below iota_A may then reach F: a box C with F < top(C) < iota_A is dropped
// at first and must be live at the end, for the final floor is F. And the ends of a box B
// dropped with C do not count in the floor (C's end lies below B's plus end).
TEST(ClassCells, ABoxDroppedBeforeTheFloorFellIsLiveAtTheEnd) {
  const ProbeCell probe;
  const double peak = fOracleMaximum(probe.a, probe.m, probe.centre, 0.0, 1.0).u;
  const UBox A{std::ldexp(std::round(std::ldexp(peak, 12)), -12), 0x1p-6};
  const double yFloor = 1e-3;  // A is halved once, into two boxes whose floor values fall
  const double first = probe.bound(A).infLower;
  const ClassCell alone = probe.build({A}, yFloor);
  double fallen = 0.0;
  for (const UBox& box : alone.boxes) fallen = std::max(fallen, probe.bound(box).infLower);
  ASSERT_GT(alone.boxes.size(), 1u) << "A was not halved";
  ASSERT_LT(fallen, first * (1 - 1e-6)) << "the floor did not fall";
  // B and C away from A (they may overlap each other: each box is bounded on its own), both
  // dropped in the first round (tops below iota_A): B's plus end at the middle of [F, iota_A],
  // C's top between F (or B's floor value) and B's plus end.
  const double awayFrom = A.u + A.ru + 0x1p-10, awayTo = 1 - 0x1p-10;
  const double lowFrom = 0x1p-10, lowTo = A.u - A.ru - 0x1p-10;
  const bool above = awayTo - awayFrom > lowTo - lowFrom;
  const double from = above ? awayFrom : lowFrom, to = above ? awayTo : lowTo;
  const UBox B = probe.crossing([&](const UBox& b) { return probe.bound(b).vPlus; },
                                0.5 * (fallen + first), 0x1p-12, from, to, first);
  ASSERT_GT(B.ru, 0.0) << "no box B";
  const double floorNow = std::max(fallen, probe.bound(B).infLower);
  ASSERT_LT(floorNow, probe.bound(B).vPlus * (1 - 0x1p-30));
  const UBox C = probe.crossing([&](const UBox& b) { return probe.top(b); },
                                0.5 * (floorNow + probe.bound(B).vPlus), 0x1p-12, from, to, first);
  ASSERT_GT(C.ru, 0.0) << "no box C";
  SCOPED_TRACE(testing::Message() << std::hexfloat << "iota_A " << first << ", F " << fallen
                                  << ", B at " << B.u << " plus end " << probe.bound(B).vPlus
                                  << ", C at " << C.u << " top " << probe.top(C));
  ASSERT_LT(probe.bound(C).infLower, floorNow);
  const ClassCell cell = probe.build({A, B, C}, yFloor);
  EXPECT_TRUE(fLive(cell, C)) << "a box above the final floor stayed dropped";
}

}  // namespace
}  // namespace quorvex
