#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "remainder/index_tables.h"
#include "remainder/level_bounds.h"
#include "tests/support/near_relative.h"

namespace quorvex {
namespace {

// The letters of a valid word code, first direction (lowest base-4 digit) first.
std::string fWord(int32_t m) {
  std::string word;
  for (; m != 0; m /= 4) word += "gby"[m % 4 - 1];
  return word;
}

TEST(RemainderLevelBounds, Coefficients) {
  const IndexTables tables = fIndexTables();
  const LevelBounds lb = fLevelBounds(tables, 5, fRho(5));
  EXPECT_TRUE(fNearRelative(fRho(5), 5.192582403567252, 2e-16));
  EXPECT_EQ(lb.cg[0], 0.0);
  EXPECT_EQ(lb.cb[0], 0.0);
  EXPECT_EQ(lb.cy[0], 1.0);
  EXPECT_EQ(lb.cg[1], 1.0);
  EXPECT_TRUE(fNearRelative(lb.cb[1], 0.807417596432748, 1e-15));
  EXPECT_TRUE(fNearRelative(lb.cy[1], 0.192582403567252, 1e-15));
}

// The empty word is the factor itself: five terms of modulus 1, or one. At level 0, where
// cg = cb = 0, this needs pow(0, 0) = 1.
TEST(RemainderLevelBounds, EmptyWordAtBothLevels) {
  const IndexTables tables = fIndexTables();
  const LevelBounds lb = fLevelBounds(tables, 5, fRho(5));
  for (int l = 0; l < 2; ++l) {
    EXPECT_EQ(lb.dibound[l][0], 5.0) << "level " << l;
    EXPECT_EQ(lb.eibound[l][0], 1.0) << "level " << l;
  }
  EXPECT_EQ(lb.dbound[1][0], 5.0);
  EXPECT_EQ(lb.ebound[1][0], 1.0);
}

struct FactorCase {
  int level;
  int32_t m;
  double dibound;  // 2 pi-multiples to 12 significant digits
  double eibound;
};

TEST(RemainderLevelBounds, FactorBoundsOfSingleDirections) {
  const IndexTables tables = fIndexTables();
  const LevelBounds lb = fLevelBounds(tables, 5, fRho(5));
  const std::vector<FactorCase> cases = {
      // Level 0, words of y alone: (2 pi)^L * sum_k k^L and (10 pi)^L.
      {0, 3, 62.8318530718, 31.4159265359},    // y
      {0, 15, 1184.35252813, 986.960440109},   // yy
      {0, 63, 24805.0213442, 31006.2766803},   // yyy
      // Level 1, first order: 2 pi * 10 * dt/dz and 2 pi * 5 * dt/dz.
      {1, 1, 62.8318530718, 31.4159265359},    // g
      {1, 2, 50.7315437866, 25.3657718933},    // b
      {1, 3, 12.1003092852, 6.05015464258},    // y
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", word " + fWord(c.m));
    EXPECT_TRUE(fNearRelative(lb.dibound[c.level][c.m], c.dibound, 1e-11));
    EXPECT_TRUE(fNearRelative(lb.eibound[c.level][c.m], c.eibound, 1e-11));
  }
}

// The level-0 phase is y alone: every derivative with a g or a b in it is exactly 0.
TEST(RemainderLevelBounds, LevelZeroVanishesAlongGAndB) {
  const IndexTables tables = fIndexTables();
  const LevelBounds lb = fLevelBounds(tables, 5, fRho(5));
  for (int32_t m : tables.valid4) {
    if (tables.ng[m] + tables.nb[m] == 0) continue;
    EXPECT_EQ(lb.dibound[0][m], 0.0) << fWord(m);
    EXPECT_EQ(lb.eibound[0][m], 0.0) << fWord(m);
  }
}

struct ClassCase {
  int32_t ng, nb, ny;
  double dbound2;  // 12 significant digits
  double ebound2;
};

// Third-order bounds of the summands by counts (ng, nb, ny), from an independent 40-digit
// evaluation of the Leibniz sums. Every one of the 27 words is checked against its class, and
// words with equal counts (e.g. bgg, gbg, ggb) against each other.
TEST(RemainderLevelBounds, ThirdOrderSummandBoundsByClass) {
  const IndexTables tables = fIndexTables();
  const LevelBounds lb = fLevelBounds(tables, 5, fRho(5));
  const std::vector<ClassCase> classes = {
      {3, 0, 0, 124025.106721, 155031.383401}, {2, 1, 0, 100140.053566, 125175.066958},
      {2, 0, 1, 98300.1171878, 91868.8698044}, {1, 2, 0, 80854.8413570, 101068.551696},
      {1, 1, 1, 79369.2443488, 74176.5420445}, {1, 0, 2, 107676.968765, 66842.3863538},
      {0, 3, 0, 65283.6216684, 81604.5270855}, {0, 2, 1, 64084.1245028, 59891.4452892},
      {0, 1, 2, 86940.2793112, 53969.7189296}, {0, 0, 3, 207190.041209, 54308.6411344},
  };
  int words = 0;
  for (int32_t m : tables.byLength4[3]) {
    SCOPED_TRACE("word " + fWord(m));
    for (const ClassCase& c : classes) {
      if (tables.ng[m] != c.ng || tables.nb[m] != c.nb || tables.ny[m] != c.ny) continue;
      EXPECT_TRUE(fNearRelative(lb.dbound[2][m], c.dbound2, 5e-12));
      EXPECT_TRUE(fNearRelative(lb.ebound[2][m], c.ebound2, 5e-12));
      ++words;
    }
    // Against the first word of the same class: the Leibniz sums of permuted words add the same
    // products in another order, so they agree to rounding (here they agree exactly).
    for (int32_t n : tables.byLength4[3]) {
      if (tables.ng[n] != tables.ng[m] || tables.nb[n] != tables.nb[m] || tables.ny[n] != tables.ny[m]) continue;
      EXPECT_TRUE(fNearRelative(lb.dbound[2][m], lb.dbound[2][n], 1e-15)) << "against " << fWord(n);
      EXPECT_TRUE(fNearRelative(lb.ebound[2][m], lb.ebound[2][n], 1e-15)) << "against " << fWord(n);
      break;
    }
  }
  EXPECT_EQ(words, 27);
}

// The summands in the base a written out as double sums of unit terms fe(phi), phi linear in
// (g, b, y):
//   D_2 = sum_{j,k=0..a-1} fe(j*theta0 + k*theta1) + fe(a*theta0),
//   E_2 = sum_{j=0..a-1} fe(j*theta0 + a*theta1),
// theta0 = y + q/a, theta1 = g + (1 - 1/rho)*b + y/rho - q, rho = (a + sqrt(a^2 + 4))/2. A
// derivative along z multiplies fe(phi) by 2 pi i dphi/dz. This evaluates d^m D_2 and d^m E_2
// term by term, without the Leibniz rule or the tables of the code under test.
struct Derivatives {
  std::complex<double> d;
  std::complex<double> e;
};

Derivatives fSummandDerivatives(int a, const std::string& word, int q, double g, double b,
                                double y) {
  const double pi = std::acos(-1.0);
  const double rho = (a + std::sqrt(a * a + 4.0)) / 2.0;
  const double theta0 = y + static_cast<double>(q) / a;
  const double theta1 = g + (1.0 - 1.0 / rho) * b + y / rho - q;
  // dtheta/dz for z = g, b, y
  const double dtheta0[3] = {0.0, 0.0, 1.0};
  const double dtheta1[3] = {1.0, 1.0 - 1.0 / rho, 1.0 / rho};
  auto term = [&](double c0, double c1) {
    std::complex<double> factor = 1.0;
    for (char z : word) {
      const int i = z == 'g' ? 0 : z == 'b' ? 1 : 2;
      factor *= std::complex<double>(0.0, 2.0 * pi * (c0 * dtheta0[i] + c1 * dtheta1[i]));
    }
    return factor * std::polar(1.0, 2.0 * pi * (c0 * theta0 + c1 * theta1));
  };
  Derivatives r{0.0, 0.0};
  for (int j = 0; j < a; ++j) {
    for (int k = 0; k < a; ++k) r.d += term(j, k);
    r.e += term(j, a);
  }
  r.d += term(a, 0);
  return r;
}

// At g = b = y = 0, q = 0 every term is fe(0) = 1 and every dphi/dz is >= 0, so all terms of a
// derivative share the phase i^L: the triangle inequality is an equality and the modulus there
// is the supremum over all points. The bounds must equal it (not below: invalid; not above:
// loose), for every word up to order 3 and in every base. Elsewhere the modulus stays at or
// below the bound. The tolerance covers the double roundings of both sides: a^2 + 1 terms of
// up to (2 pi a)^3 times 1 + 2^-52 relative each.
TEST(RemainderLevelBounds, SummandBoundsAreAttainedSupremaInEveryBase) {
  const IndexTables tables = fIndexTables();
  const double points[][4] = {
      {0, 0.0, 0.0, 0.0}, {1, 0.3, 0.7, 2.9}, {3, 0.125, 0.5, 17.3}, {4, 1.0, 1.0, 28.4}};
  for (const int a : {1, 2, 3, 5, 7, 16}) {
    const LevelBounds lb = fLevelBounds(tables, static_cast<unsigned>(a), fRho(a));
    for (int32_t m : tables.valid4) {
      const std::string word = fWord(m);
      SCOPED_TRACE("a = " + std::to_string(a) + ", word '" + word + "'");
      const Derivatives atOrigin = fSummandDerivatives(a, word, 0, 0.0, 0.0, 0.0);
      EXPECT_TRUE(fNearRelative(lb.dbound[2][m], std::abs(atOrigin.d), 1e-13));
      EXPECT_TRUE(fNearRelative(lb.ebound[2][m], std::abs(atOrigin.e), 1e-13));
      for (const auto& p : points) {
        const int q = static_cast<int>(p[0]) % a;
        const Derivatives at = fSummandDerivatives(a, word, q, p[1], p[2], p[3]);
        EXPECT_LE(std::abs(at.d), lb.dbound[2][m] * (1.0 + 1e-13))
            << "at q, g, b, y = " << q << ", " << p[1] << ", " << p[2] << ", " << p[3];
        EXPECT_LE(std::abs(at.e), lb.ebound[2][m] * (1.0 + 1e-13))
            << "at q, g, b, y = " << q << ", " << p[1] << ", " << p[2] << ", " << p[3];
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
