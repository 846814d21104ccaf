// Single small boxes decided both ways: a claim just below the box's supremum is refused,
// naming the box, and a claim above it by the margin of a 33 x 33 sampling is proven. The
// boxes sit at seeded random places and are thin in u, thin in s, or square, so that each term
// of the checker's Taylor bound (first order, the second order in s, in y and mixed, the
// third-order remainder) decides some of them: a checker that drops or shrinks a term proves a
// false claim here, and one that is looser than the method fails the proven ones.
#include <gtest/gtest.h>

#include <random>

#include "tests/verify/checker_fixture.h"

namespace quorvex::verify_test {
namespace {

struct Box {
  bool e_box;
  int q, n;  // the residue and the block (D), or the class n (E)
  double s_lo, s_hi, u_lo, u_hi;
};

// Tiles [0, 1] with [0, lo], [lo, hi], [hi, 1] (lo > 0, hi < 1).
std::vector<std::pair<double, double>> three(double lo, double hi) {
  return {{0.0, lo}, {lo, hi}, {hi, 1.0}};
}

// A certificate in which every box but one claims 1e6 (far above |D| <= a^2 + 1 and |P| <= a,
// proven at once) and the one box claims c. Its sums and witnesses pass whatever the box
// claims (U = 1e9, L = 0), so the box's claim alone decides.
json single_box_certificate(const Oracle& o, const Box& box, double c) {
  const double big = 1e6;
  json residues = json::array();
  for (int q = 0; q < o.a; ++q) {
    json intervals = json::array();
    const auto s_ranges = !box.e_box && q == box.q ? three(box.s_lo, box.s_hi)
                                                   : std::vector<std::pair<double, double>>{{0.0, 1.0}};
    for (std::size_t i = 0; i < s_ranges.size(); ++i) {
      json blocks = json::array();
      for (int n = 0; n < o.d_blocks; ++n) {
        std::vector<double> boxes{0.0, 1.0, big, big};
        if (!box.e_box && q == box.q && i == 1 && n == box.n)
          boxes = {0.0, box.u_lo, big, big, box.u_lo, box.u_hi, c, c, box.u_hi, 1.0, big, big};
        blocks.push_back(table(boxes));
      }
      intervals.push_back({{"s", {s_ranges[i].first, s_ranges[i].second}}, {"blocks", blocks}});
    }
    residues.push_back({{"q", q}, {"intervals", intervals}});
  }
  json classes = json::array();
  for (int m = 0; m < o.a; ++m)
    classes.push_back(table(box.e_box && m == box.n
                                ? std::vector<double>{0.0, box.u_lo, big, box.u_lo, box.u_hi, c, box.u_hi, 1.0, big}
                                : std::vector<double>{0.0, 1.0, big}));
  std::vector<double> d_y, e_y;
  for (int n = 0; n < o.d_blocks; ++n) d_y.push_back((n + 0.5) / o.a);
  for (int n = 0; n < o.e_blocks; ++n) e_y.push_back((n + 0.5) / o.a);
  return {{"format", "quorvex enclosure certificate"}, {"version", 1},
          {"tool", {{"name", "box_claim_test"}, {"version", "0"}, {"revision", "test"}}},
          {"base", o.a}, {"d_blocks", o.d_blocks}, {"e_blocks", o.e_blocks},
          {"tolerance", "0"},
          {"Q_D", {{"lower", "0"}, {"upper", "1000000000"}}},
          {"Q_E", {{"lower", "0"}, {"upper", "1000000000"}}},
          {"D", {{"residues", residues}, {"witness", {{"q", 0}, {"s", 0.0}, {"y", d_y}}}}},
          {"E", {{"classes", classes}, {"witness", {{"q", 0}, {"y", e_y}}}}}};
}

// The largest double <= x.
double down(Real x) {
  double d = static_cast<double>(x);
  return d > x ? std::nextafter(d, -INFINITY) : d;
}

TEST_F(CheckerTest, SmallBoxClaimsAreRefusedJustBelowTheirSupremumAndProvenAboveIt) {
  const Oracle o(5);
  std::mt19937 random(2026);
  std::uniform_real_distribution<double> place(0.01, 0.98);
  // (s width, u width, count) per shape: thin in u, thin in s, square; then E boxes.
  const struct { double ds, du; int count; bool e_box; } shapes[] = {
      {2e-3, 5e-12, 12, false}, {1e-12, 5e-3, 12, false}, {2e-4, 1e-3, 12, false}, {0, 2e-3, 6, true}};
  for (const auto& shape : shapes) {
    for (int k = 0; k < shape.count; ++k) {
      Box box{shape.e_box, static_cast<int>(random() % 5), static_cast<int>(random() % 28), 0, 1,
              0, 0};
      if (box.e_box) box.n %= 5;
      if (!box.e_box) {
        box.s_lo = place(random);
        box.s_hi = box.s_lo + shape.ds;
      }
      box.u_lo = place(random);
      box.u_hi = box.u_lo + shape.du;
      // The largest of 33 x 33 samples, ends included; every point of the box lies within
      // ds/64 and du/64 of one, so the supremum is below top + L_s ds/64 + L_u du/64.
      Real top = 0, margin;
      for (int i = 0; i <= 32; ++i) {
        for (int j = 0; j <= 32; ++j) {
          const Real s = box.s_lo + (box.s_hi - box.s_lo) * i / 32;
          const Real u = box.u_lo + (box.u_hi - box.u_lo) * j / 32;
          top = std::max(top, box.e_box ? std::abs(o.p((box.n + u) / o.a))
                                        : o.d(box.q, s, (box.n + u) / o.a));
        }
      }
      if (box.e_box) {
        margin = o.lipschitz_e() * (box.u_hi - box.u_lo) / 64;
      } else {
        margin = o.lipschitz_s() * (box.s_hi - box.s_lo) / 64 +
                 o.lipschitz_u() * (box.u_hi - box.u_lo) / 64;
      }
      char name[200];
      if (box.e_box) {
        std::snprintf(name, sizeof name, "E class m = %d, box 1 u [%.17g, %.17g], claim c = ",
                      box.n, box.u_lo, box.u_hi);
      } else {
        std::snprintf(name, sizeof name,
                      "D residue q = %d, s-interval 1 [%.17g, %.17g], block %d, box 1 u "
                      "[%.17g, %.17g], claim c0 = ",
                      box.q, box.s_lo, box.s_hi, box.n, box.u_lo, box.u_hi);
      }
      SCOPED_TRACE(name);
      const ChildResult below = check(single_box_certificate(o, box, down(top * (1 - 1e-12L))));
      EXPECT_EQ(below.exitCode, 1) << below.out << below.err;
      EXPECT_EQ(below.out.rfind(std::string("refused: ") + name, 0), 0u) << below.out;
      EXPECT_NE(below.out.find("not proven"), std::string::npos) << below.out;
      const ChildResult above = check(single_box_certificate(o, box, up(top + margin + 1e-12L)));
      EXPECT_EQ(above.exitCode, 0) << above.out << above.err;
    }
  }
}

}  // namespace
}  // namespace quorvex::verify_test
