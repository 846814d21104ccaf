// The checker's bounds in process (verify/bounds.h, verify/checks.h), against the builder's
// oracle, which evaluates section 4 of docs/certificate.md term by term in long double, and
// against sampled values of |G_m| and |P| (Lemmas B and B'); the cell check and the ends of
// balls on inputs made by hand.
#include <gtest/gtest.h>

#include <random>

#include "tests/verify/certificate_builder.h"
#include "verify/checks.h"
#include "verify/quantities.h"

namespace quorvex::verify_test {
namespace {

struct Row {
  int a, m;
  Dyadic cell, box;
};

// Boxes of every size at bases 1 to 8: shallow ones, where the global bounds M_ij win and the
// remainders dominate, and deep ones, where the Taylor bounds win; with a fixed seed.
std::vector<Row> rows() {
  std::vector<Row> out;
  std::mt19937_64 random(23);
  for (int a : {1, 2, 3, 5, 8}) {
    for (int k = 0; k < 60; ++k) {
      Row r;
      r.a = a;
      r.m = static_cast<int>(random() % static_cast<unsigned>(a));
      r.cell.depth = static_cast<unsigned>(random() % 9);
      r.cell.index = random() % (std::uint64_t{1} << r.cell.depth);
      r.box.depth = static_cast<unsigned>(random() % 14);
      r.box.index = random() % (std::uint64_t{1} << r.box.depth);
      out.push_back(r);
    }
    // Boxes about the largest |G_m| of a thin cell, where psi's vertex lies inside the box.
    if (a > 1) {
      const Oracle o(a);
      const Dyadic cell{18, 40000};
      Real best = -1, top = 0;
      for (int k = 0; k <= 4096; ++k)
        if (o.g(0, cell.mid(), k / 4096.0L) > top) top = o.g(0, cell.mid(), k / 4096.0L), best = k / 4096.0L;
      for (unsigned d = 4; d <= 12; ++d)
        out.push_back({a, 0, cell, {d, std::min(static_cast<std::uint64_t>(std::ldexp(best, static_cast<int>(d))), (std::uint64_t{1} << d) - 1)}});
    }
    out.push_back({a, 0, {0, 0}, {0, 0}});  // the root's whole box
    out.push_back({a, a - 1, {20, 12345}, {20, (std::uint64_t{1} << 20) - 1}});
  }
  return out;
}

verify::Cell cell_of(const Dyadic& d) { return {d.depth, d.index}; }
verify::Box box_of(const Dyadic& d) { return {d.depth, d.index}; }

const verify::Base& base(int a) {
  static std::vector<std::unique_ptr<verify::Base>> bases(65);
  if (!bases[static_cast<std::size_t>(a)]) {
    bases[static_cast<std::size_t>(a)] = std::make_unique<verify::Base>();
    verify::set_base(*bases[static_cast<std::size_t>(a)], a);
  }
  return *bases[static_cast<std::size_t>(a)];
}

std::string name(const Row& r) {
  char text[160];
  std::snprintf(text, sizeof text, "a = %d, m = %d, cell (%u, %llu), box (%u, %llu)", r.a, r.m, r.cell.depth,
                static_cast<unsigned long long>(r.cell.index), r.box.depth, static_cast<unsigned long long>(r.box.index));
  return text;
}

// The upper ends lie above the formula's exact value (the oracle's, to 1e-15) and within a
// relative 1e-12 of it; the floor's lower end likewise below.
void expect_upper(double checker, Real oracle, const char* what) {
  EXPECT_GE(checker, oracle - 1e-15L * std::fabs(oracle)) << what;
  EXPECT_LE(checker, oracle + 1e-12L * std::fabs(oracle) + 1e-300L) << what;
}

TEST(Bounds, LemmaBIsTheFormulaOfSectionFourTermByTerm) {
  int sharp_floors = 0;
  bool taylor[6][2] = {}, psi[3] = {}, psi0[3] = {}, curvature[2] = {}, slack[2] = {};
  for (const Row& r : rows()) {
    SCOPED_TRACE(name(r));
    const Oracle o(r.a);
    const DBound want = o.d_bound(r.m, r.cell, r.box);
    const verify::DBoxBound got = verify::d_box_bound(base(r.a), r.m, cell_of(r.cell), box_of(r.box));
    expect_upper(got.minus, want.minus, "l(-R)");
    expect_upper(got.plus, want.plus, "l(R)");
    // Where iota^2 keeps at least half of f, the oracle's iota errs by less than 1e-18.
    const bool sharp = want.floor * want.floor >= want.f / 2;
    EXPECT_LE(got.floor, want.floor * (1 + (sharp ? 2e-17L : 1e-12L))) << "iota";
    EXPECT_GE(got.floor, want.floor * (1 - 1e-12L) - 1e-12L) << "iota";
    sharp_floors += sharp && want.floor > 0;
    for (int k = 0; k < 6; ++k) taylor[k][want.taylor[k]] = true;
    psi[want.psi_branch] = psi0[want.psi0_branch] = true;
    curvature[want.curvature] = slack[want.floor_slack] = true;
  }
  EXPECT_GT(sharp_floors, 100);
  // Every branch of the formula is taken by some row, so a fault in either shows.
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(taylor[k][0] && taylor[k][1]) << "Delta " << k;
  EXPECT_TRUE(psi[0] && psi[1] && psi[2]) << psi[0] << psi[1] << psi[2];
  EXPECT_TRUE(psi0[0] && psi0[1] && psi0[2]) << psi0[0] << psi0[1] << psi0[2];
  EXPECT_TRUE(curvature[0] && curvature[1]);
  EXPECT_TRUE(slack[0] && slack[1]);
}

// Lemma B itself: on a grid of the cell's region and the box, |G_m(sigma, u)| lies below the
// chord of l(-R) and l(R) (l is convex), and at u_c above the floor value.
TEST(Bounds, LemmaBHoldsOnTheRegionAndTheBox) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(name(r));
    const Oracle o(r.a);
    const verify::DBoxBound got = verify::d_box_bound(base(r.a), r.m, cell_of(r.cell), box_of(r.box));
    const Real c = r.cell.mid(), big_r = r.cell.hi() - r.cell.lo();
    for (int i = 0; i <= 8; ++i) {
      const Real t = big_r * (i / 4.0L - 1), chord = got.minus + (got.plus - got.minus) * (t + big_r) / (2 * big_r);
      for (int j = 0; j <= 8; ++j) {
        const Real u = r.box.lo() + (r.box.hi() - r.box.lo()) * j / 8;
        EXPECT_LE(o.g(r.m, c + t, u), chord * (1 + 1e-15L)) << "t = " << static_cast<double>(t) << ", u = " << static_cast<double>(u);
      }
      EXPECT_GE(o.g(r.m, c + t, r.box.mid()), got.floor * (1 - 1e-15L)) << "t = " << static_cast<double>(t);
    }
  }
}

TEST(Bounds, LemmaBPrimeIsItsFormulaAndHoldsOnTheBox) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(name(r));
    const Oracle o(r.a);
    const double got = verify::e_box_bound(base(r.a), r.m, box_of(r.box));
    expect_upper(got, o.e_bound(r.m, r.box), "kappa");
    for (int j = 0; j <= 16; ++j) {
      const Real u = r.box.lo() + (r.box.hi() - r.box.lo()) * j / 16;
      EXPECT_LE(o.p_abs((r.m + u) / r.a), got * (1 + 1e-15L)) << static_cast<double>(u);
    }
  }
}

TEST(Bounds, TheWitnessValuesEncloseTheDefinitions) {
  std::mt19937_64 random(5);
  for (int a : {1, 2, 3, 7}) {
    const Oracle o(a);
    for (int k = 0; k < 20; ++k) {
      const int q = static_cast<int>(random() % static_cast<unsigned>(a)), n = static_cast<int>(random() % 40);
      const double s = std::ldexp(static_cast<double>(random() >> 11), -53), y = in_block(a, n, Real(random() % 1000) / 999);
      verify::Real d, e;
      verify::add_d_value(d, base(a), q, s, y);
      verify::add_e_value(e, base(a), q, y);
      const Real want_d = o.d(q, s, y), want_e = o.p_abs(y + Real(q) / a);
      EXPECT_NEAR(arf_get_d(arb_midref(d.v), ARF_RND_NEAR), static_cast<double>(want_d), 1e-13 * (1 + static_cast<double>(want_d)));
      EXPECT_NEAR(arf_get_d(arb_midref(e.v), ARF_RND_NEAR), static_cast<double>(want_e), 1e-13 * (1 + static_cast<double>(want_e)));
      EXPECT_LT(mag_get_d(arb_radref(d.v)), 1e-30);
    }
  }
}

// Check 3 on bounds made by hand: a box may be dropped only when its larger end lies strictly
// below the largest floor value of all the cell's boxes, dropped ones included; the chord ends
// are the largest ends of the live boxes alone.
TEST(CellCheck, DropsNeedTheirBoundStrictlyBelowTheFloor) {
  using verify::DBoxBound;
  const struct {
    const char* name;
    std::vector<DBoxBound> bounds;
    std::vector<char> live;
    std::size_t failing;  // 3 (the count) + 1: passes
    double floor, v0, v1;
  } cases[] = {
      {"drops below the floor", {{5, 6, 4}, {3, 3.5, 1}, {7, 2, 1}}, {1, 0, 1}, 4, 4, 7, 6},
      {"the floor from a dropped box", {{5, 6, 1}, {3, 3.5, 4}, {2, 2, 1}}, {1, 0, 0}, 4, 4, 5, 6},
      {"a bound equal to the floor", {{5, 6, 4}, {4, 3, 1}, {1, 1, 1}}, {1, 0, 1}, 1, 4, 5, 6},
      {"the larger end equal to the floor", {{5, 6, 4}, {1, 4, 1}, {1, 1, 1}}, {1, 0, 1}, 1, 4, 5, 6},
      {"the last box's drop refused", {{5, 6, 4}, {1, 1, 1}, {1, 4.5, 1}}, {1, 0, 0}, 2, 4, 5, 6},
      {"an infinite bound dropped", {{5, 6, 4}, {INFINITY, 1, 1}, {1, 1, 1}}, {1, 0, 1}, 1, 4, 5, 6},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    double floor = -1, v0 = -1, v1 = -1;
    const std::size_t got = verify::check_cell(test.bounds.data(), test.live.data(), test.bounds.size(), floor, v0, v1);
    EXPECT_EQ(got, test.failing);
    EXPECT_EQ(floor, test.floor);
    if (got == test.bounds.size() + 1) {
      EXPECT_EQ(v0, test.v0);
      EXPECT_EQ(v1, test.v1);
    }
  }
}

TEST(Balls, TheEndsOfABallRoundOutwards) {
  verify::Real x;
  arb_set_d(x, 1.0);
  mag_set_d(arb_radref(x.v), 1e-30);  // [1 - 1e-30, 1 + 1e-30]: both ends round away from 1
  EXPECT_EQ(verify::upper_double(x), std::nextafter(1.0, 2.0));
  EXPECT_EQ(verify::lower_double(x), std::nextafter(1.0, 0.0));
  arb_set_d(x, 0.75);  // exact
  EXPECT_EQ(verify::upper_double(x), 0.75);
  EXPECT_EQ(verify::lower_double(x), 0.75);
  arb_indeterminate(x);
  EXPECT_EQ(verify::upper_double(x), INFINITY);
  EXPECT_EQ(verify::lower_double(x), -INFINITY);
}

}  // namespace
}  // namespace quorvex::verify_test

namespace quorvex::verify_test {
namespace {

// psi of section 4 on balls: where a ball does not decide the branch, the result still holds
// the exact value of either formula, so its upper end bounds psi for every point of the balls.
TEST(Bounds, PsiBoundsItsMaximumWhereTheBallsDoNotDecideTheBranch) {
  const auto exact = [](Real beta, Real s, Real r) {
    if (s < 0 && beta <= -s * r) return beta * beta / (2 * -s);
    return beta * r + s * r * r / 2;
  };
  const struct {
    const char* name;
    double beta, s, r, radius;  // balls beta +- radius, s +- radius around the doubles
  } cases[] = {
      {"the vertex inside", 1, -4, 0.5, 0},
      {"the vertex outside", 3, -4, 0.5, 0},
      {"s >= 0", 1, 2, 0.5, 0},
      {"beta at the branches' meeting, undecided", 2, -4, 0.5, 1e-20},
      {"s about 0, undecided", 1, 0, 0.5, 1e-20},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    verify::Real beta, s, r, res;
    arb_set_d(beta, test.beta);
    arb_set_d(s, test.s);
    arb_set_d(r, test.r);
    mag_set_d(arb_radref(beta.v), test.radius);
    mag_set_d(arb_radref(s.v), test.radius);
    verify::psi(res, beta, s, r);
    const double upper = verify::upper_double(res);
    for (const Real db : {-1.0L, 0.0L, 1.0L})
      for (const Real ds : {-1.0L, 0.0L, 1.0L}) {
        const Real value = exact(test.beta + db * test.radius, test.s + ds * test.radius, test.r);
        EXPECT_GE(upper, value * (1 - 1e-18L)) << static_cast<double>(db) << " " << static_cast<double>(ds);
      }
    EXPECT_LE(upper, exact(test.beta, test.s, test.r) * (1 + 1e-12L) + 1e-12L);
  }
}

}  // namespace
}  // namespace quorvex::verify_test
