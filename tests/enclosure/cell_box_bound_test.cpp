// Lemma B, the bound of |G_m| on one box of a cell (enclosure/cell_box_bound.h), against its
// contract (docs/certificate.md, section 4): the 113-bit oracle sampled over the box stays below
// the chord through the code's two ends and above the floor value; the ends and the floor value
// are Lemma B evaluated in quad from the oracle's exact jet and the exact M_ij, to the rounding
// of the balls; a jet given as wide intervals takes the worst end of each; and every term of the
// bound is needed: without it, the bound is false on a box of the table.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "enclosure/cell_box_bound.h"
#include "tests/enclosure/quad_oracle.h"

namespace quorvex {
namespace {

quad fSqrt(quad x) { return sqrtq(x); }

// Lemma B evaluated from the definitions (docs/certificate.md, section 4), in the real type Real,
// with one of its terms left out (Term::none: all of them).
enum class Term {
  none,
  // l: the slope f_s t (left out, and turned), the curvature max(S_ss, 0) t^2/2 (left out, and
  // without its max), |f_y| and S_sy |t| in psi's argument, psi's interior branch (replaced by
  // its value at w = r_y) and its quadratic part for S_yy >= 0, the centre values in the S's,
  // each T (in every S), each Delta (in every T).
  slope, slopeTurned, curvature, curvatureConcave, psiFy, psiSsy, psiInterior, psiQuadratic,
  sssCentre, ssyCentre, syyCentre, tsss, tssy, tsyy, tyyy, d0, ds, dy, dss, dsy, dyy,
  // iota: the slope |f_s| R, the curvature term, and in it T_sss R and f_ss.
  floorSlope, floorCurvature, floorTsss, floorFss,
  count
};

const char* fTermName(Term term) {
  static const char* const names[] = {
      "none",     "f_s t",     "f_s t turned", "max(S_ss, 0) t^2/2", "max(S_ss, 0) without max",
      "|f_y| in psi", "S_sy |t| in psi", "psi's interior branch", "psi's S_yy r^2/2",
      "f_ss in S_ss", "|f_sy| in S_sy", "f_yy in S_yy", "T_sss", "T_ssy", "T_syy", "T_yyy",
      "Delta0", "Delta_s", "Delta_y", "Delta_ss", "Delta_sy", "Delta_yy",
      "iota's |f_s| R", "iota's curvature", "iota's T_sss R", "iota's f_ss"};
  return names[static_cast<int>(term)];
}

// The jet at the box centre: f and its partials, and the moduli of G and its partials; the
// global bounds M[i][j].
template <class Real>
struct ExactJet {
  Real f, fs, fy, fss, fsy, fyy;
  Real g, gs, gy, gss, gsy, gyy;
};

template <class Real>
struct LemmaB {
  Real minus, plus;  // l(-R), l(+R)
  Real iota;
};

template <class Real>
LemmaB<Real> fLemmaB(const ExactJet<Real>& j, const Real (&M)[4][4], Real R, Real ry,
                     Term without) {
  auto is = [&](Term t) { return without == t; };
  auto min = [](Real x, Real y) { return x < y ? x : y; };
  auto max = [](Real x, Real y) { return x > y ? x : y; };
  auto abs = [](Real x) { return x < 0 ? -x : x; };
  const Real R2 = R * R, ry2 = ry * ry, Rry = R * ry;
  const Real d0 = is(Term::d0) ? Real(0)
                               : min(M[0][0], j.g + j.gs * R + j.gy * ry +
                                                  (M[2][0] * R2 + 2 * M[1][1] * Rry + M[0][2] * ry2) / 2);
  const Real ds = is(Term::ds) ? Real(0)
                               : min(M[1][0], j.gs + j.gss * R + j.gsy * ry +
                                                  (M[3][0] * R2 + 2 * M[2][1] * Rry + M[1][2] * ry2) / 2);
  const Real dy = is(Term::dy) ? Real(0)
                               : min(M[0][1], j.gy + j.gsy * R + j.gyy * ry +
                                                  (M[2][1] * R2 + 2 * M[1][2] * Rry + M[0][3] * ry2) / 2);
  const Real dss = is(Term::dss) ? Real(0) : min(M[2][0], j.gss + M[3][0] * R + M[2][1] * ry);
  const Real dsy = is(Term::dsy) ? Real(0) : min(M[1][1], j.gsy + M[2][1] * R + M[1][2] * ry);
  const Real dyy = is(Term::dyy) ? Real(0) : min(M[0][2], j.gyy + M[1][2] * R + M[0][3] * ry);
  const Real tsss = is(Term::tsss) ? Real(0) : 2 * (M[3][0] * d0 + 3 * dss * ds);
  const Real tssy = is(Term::tssy) ? Real(0) : 2 * (M[2][1] * d0 + dss * dy + 2 * dsy * ds);
  const Real tsyy = is(Term::tsyy) ? Real(0) : 2 * (M[1][2] * d0 + dyy * ds + 2 * dsy * dy);
  const Real tyyy = is(Term::tyyy) ? Real(0) : 2 * (M[0][3] * d0 + 3 * dyy * dy);
  const Real sss = (is(Term::sssCentre) ? Real(0) : j.fss) + tsss * R + tssy * ry;
  const Real ssy = (is(Term::ssyCentre) ? Real(0) : abs(j.fsy)) + tssy * R + tsyy * ry;
  const Real syy = (is(Term::syyCentre) ? Real(0) : j.fyy) + tsyy * R + tyyy * ry;
  auto psi = [&](Real beta) {
    if (syy < 0 && beta <= -syy * ry && !is(Term::psiInterior)) return beta * beta / (-2 * syy);
    if (syy >= 0 && is(Term::psiQuadratic)) return beta * ry;
    return beta * ry + syy * ry2 / 2;
  };
  const Real fyTerm = is(Term::psiFy) ? Real(0) : abs(j.fy);
  const Real ssyTerm = is(Term::psiSsy) ? Real(0) : ssy * R;
  const Real curvature = is(Term::curvature)          ? Real(0)
                         : is(Term::curvatureConcave) ? sss * R2 / 2
                                                      : max(sss, Real(0)) * R2 / 2;
  const Real slope = is(Term::slope) ? Real(0) : is(Term::slopeTurned) ? -j.fs * R : j.fs * R;
  const Real common = j.f + curvature + psi(fyTerm + ssyTerm);
  const Real r0 = fSqrt(j.f + psi(abs(j.fy)));
  // g(t) bounds f >= 0, and so does its positive part (which matters for a jet of wide intervals
  // only).
  LemmaB<Real> out;
  out.minus = (r0 + max(common - slope, Real(0)) / r0) / 2;
  out.plus = (r0 + max(common + slope, Real(0)) / r0) / 2;
  const Real floorSlope = is(Term::floorSlope) ? Real(0) : abs(j.fs) * R;
  const Real floorCurvature =
      is(Term::floorCurvature)
          ? Real(0)
          : max((is(Term::floorTsss) ? Real(0) : tsss * R) - (is(Term::floorFss) ? Real(0) : j.fss),
                Real(0)) * R2 / 2;
  const Real square = j.f - floorSlope - floorCurvature;
  out.iota = square > 0 ? fSqrt(square) : Real(0);
  return out;
}

// |G_m(sigma, u)| = |D~(sigma - m/(a rho), (m + u)/a; 0)| (Lemma C), in 113 bits.
quad fOracleG(unsigned a, unsigned m, quad sigma, quad u) {
  return fOracleDModulus(a, 0, sigma - m / (a * fOracleRho(a)), 0, (m + u) / a);
}

// The exact jet of G_m at (sigma, u) from the oracle's jet of D at the same point.
ExactJet<quad> fOracleClassJet(unsigned a, unsigned m, quad sigma, quad u) {
  const quad s = sigma - m / (a * fOracleRho(a)), y = (m + u) / a;
  const OracleJet j = fOracleJet(a, 0, s, y);
  auto modulus = [&](unsigned is, unsigned iy) { return fOracleDDerivativeModulus(a, 0, s, y, is, iy); };
  return {j.f,          j.fs,         j.fy,         j.fss,        j.fsy,       j.fyy,
          modulus(0, 0), modulus(1, 0), modulus(0, 1), modulus(2, 0), modulus(1, 1), modulus(0, 2)};
}

// The box sigma in [c - R, c + R], u in [u - ru, u + ru] of class m of the base a.
struct Box {
  unsigned a, m;
  double c, R, u, ru;
};

// The exact M_ij of the base a (a <= 16), computed once.
const OracleGlobalBounds& fExactBounds(unsigned a) {
  static const std::vector<OracleGlobalBounds> bounds = [] {
    std::vector<OracleGlobalBounds> all(17);
    for (unsigned base = 1; base <= 16; ++base) all[base] = fOracleGlobalBounds(base);
    return all;
  }();
  return bounds.at(a);
}

LemmaB<quad> fExactLemmaB(const Box& box, const ExactJet<quad>& jet, Term without) {
  return fLemmaB(jet, fExactBounds(box.a).m, quad(box.R), quad(box.ru) / box.a, without);
}

CellBoxBound fCode(const Box& box) {
  return fCellBoxBound(box.a, fClassJet(box.a, box.m, box.c, box.u), fDDerivativeBounds(box.a),
                       box.R, box.ru);
}

// A row: a box, and for the rows that show a term needed, a point of the box where Lemma B
// without that term is false (below |G_m| for a term of l; above |G_m| at u = u_c for a term of
// iota), found once by a random search over boxes of the bases 2, 3, 5 and 7 that maximised the
// excess. The others are boxes of cells of the search: the root (R = 1, the sixteen boxes of
// 1/32), and cells of depths 1 to 38 with boxes down to 2^-44.
struct BoxCase {
  Term needs;
  Box box;
  double sigma, u;  // where the bound without the term fails
};
const BoxCase boxCases[] = {
    // Steep in sigma: |f_s| R is about a quarter of f, on a box of width 2^-43 in u.
    {Term::slope, {7, 0, 0x1.d3c4f1c91e408p-1, 0x1p-7, 0x1.ee0dcef6208f8p-3, 0x1p-44},
     0x1.d7c4f1c91e408p-1, 0x1.ee0dcef6200f8p-3},
    {Term::slopeTurned, {7, 0, 0x1.d1173b72459a8p-1, 0x1p-7, 0x1.03dc9f95de986p-2, 0x1p-44},
     0x1.d5173b72459a8p-1, 0x1.03dc9f95de586p-2},
    // A cell of depth 3 (R = 1/8) near a zero of G (|G| about 0.1): f_ss R^2 is some 3.8e3.
    {Term::curvature, {7, 6, 0x1.f9bc3071882fbp-4, 0x1p-3, 0x1.aa536bfac2e0ep-1, 0x1p-17},
     -0x1.90f3e39df414p-10, 0x1.aa546bfac2e0ep-1},
    // Near a maximum in sigma (f_ss < 0, S_ss < 0): the chord of the concave bound passes below
    // |G| inside.
    {Term::curvatureConcave, {7, 0, 0x1.93e6812f84e46p-3, 0x1p-9, 0x1.6d4e3dae113a1p-3, 0x1p-44},
     0x1.93e6812f84e46p-3, 0x1.6d4e3dae10ba1p-3},
    // Steep in y: |f_y| r_y is about f/5.
    {Term::psiFy, {7, 6, 0x1.586a08e387ae8p-7, 0x1p-40, 0x1.893eadefa22a8p-2, 0x1p-5},
     0x1.586a08e307ae8p-7, 0x1.a93eadefa22a8p-2},
    // Near a zero of G (|G| about 0.025), where f_sy R r_y is of the size of f.
    {Term::psiSsy, {5, 1, 0x1.c416b2e8a0b33p-3, 0x1p-10, 0x1.4cd2a44c74cecp-1, 0x1p-8},
     0x1.c616b2e8a0b33p-3, 0x1.4ad2a44c74cecp-1},
    // At a maximum in u (f_y = 0, S_yy < 0): psi's vertex lies inside the box, R = 2^-40.
    {Term::psiInterior, {5, 3, 0x1.2e4bd1db78dadp-4, 0x1p-40, 0x1.c980ffacc120ep-2, 0x1p-7},
     0x1.2e4bd1db88dadp-4, 0x1.c980ffacc120ep-2},
    // A quarter of a block (ru = 1/4) where f_yy r_y^2 is about 180, against f near 77.
    {Term::psiQuadratic, {5, 0, -0x1.04430796b3bebp-6, 0x1p-13, 0x1.65472fbdfb1dbp-1, 0x1p-2},
     -0x1.02430796b3bebp-6, 0x1.ca8e5f7bf63b6p-2},
    // f_ss R^2 about 0.6 against f near 0.09.
    {Term::sssCentre, {5, 4, 0x1.491cc9b3fca5fp-3, 0x1p-8, 0x1.bd70a3d3accf6p-1, 0x1p-44},
     0x1.411cc9b3fca5fp-3, 0x1.bd70a3d3acaf6p-1},
    // At a zero of G: |f_sy| R r_y and f_yy r_y^2 of one size, f about 1e-27.
    {Term::ssyCentre, {3, 2, 0x1.e629c3e8a36f6p-2, 0x1p-9, 0x1p-2, 0x1p-8},
     0x1.e429c3e8a36f6p-2, 0x1.04p-2},
    // At a zero of G, f_yy r_y^2 about 1.3.
    {Term::syyCentre, {7, 0, 0x1.9b5d4f5311566p-12, 0x1p-40, 0x1.f5c28f5c28f5cp-1, 0x1p-6},
     0x1.9b5d4f4311566p-12, 0x1.edc28f5c28f5cp-1},
    // A cell of depth 1 with a box of width 2^-14, where f_ss R^2 is about -1.1e4: the third
    // order in sigma.
    {Term::tsss, {7, 0, 0x1.f30b793d2e1f3p-2, 0x1p-1, 0x1.9e86afd326b39p-3, 0x1p-15},
     -0x1.9e90d85a3c1ap-7, 0x1.9e76afd326b39p-3},
    // Half a block (ru = 1/4) and R = 2^-20: the third order in y.
    {Term::tyyy, {2, 1, -0x1.2951f0bde871ep-9, 0x1p-20, 0x1.0f5c28f5c28f6p-2, 0x1p-2},
     -0x1.2971f0bde871ep-9, 0x1.07ae147ae147bp-1},
    // Near u = 1, where P((m + u)/a) vanishes: G_s and G_ss are small and T_sss rests on
    // M_30 Delta0.
    {Term::d0, {3, 0, 0x1.7eb76565c3c88p-2, 0x1p-9, 0x1.fee3d185157f1p-1, 0x1p-44},
     0x1.80b76565c3c88p-2, 0x1.fee3d185159f1p-1},
    // f_ss R^2 twice |f_s| R, R = 2^-10.
    {Term::ds, {5, 0, 0x1.9be79df44ec7cp-1, 0x1p-10, 0x1.e2611ca09b7d5p-7, 0x1p-44},
     0x1.9c679df44ec7cp-1, 0x1.e2611ca0937d5p-7},
    {Term::dss, {5, 4, 0x1.88fc7e46e6a62p-1, 0x1p-10, 0x1.e13636176297dp-1, 0x1p-44},
     0x1.897c7e46e6a62p-1, 0x1.e13636176277dp-1},
    // At a zero of G (|G| about 1e-13) on a box of 2^-6: the third order in y rests on Delta_y
    // and Delta_yy.
    {Term::dy, {7, 0, 0x1.0019b5d4f52efp+0, 0x1p-17, 0x1.f5c28f5c28f5cp-1, 0x1p-7},
     0x1.001935d4f52efp+0, 0x1.f1c28f5c28f5cp-1},
    {Term::dyy, {5, 4, 0x1.eb5874c4756f3p-1, 0x1p-40, 0x1.3b4d3000fd58ap-5, 0x1p-6},
     0x1.eb5874c4776f3p-1, 0x1.bb4d3000fd58ap-5},
    // The floor value: steep in sigma ...
    {Term::floorSlope, {7, 6, 0x1.c68acf1dcce1dp-1, 0x1p-7, 0x1.70ba826605f1cp-1, 0x1p-44},
     0x1.c28acf1dcce1dp-1, 0x1.70ba826605f1cp-1},
    // ... a sharp maximum in sigma (f_ss R^2 about -1.2e4, R = 1/8) ...
    {Term::floorCurvature, {7, 6, 0x1.f6644c01cd2afp-1, 0x1p-3, 0x1.ca3fed3b9ed1p-1, 0x1p-18},
     0x1.b6644c01cd2afp-1, 0x1.ca3fed3b9ed1p-1},
    // ... a cell of depth 1 where f_ss > 0 at the centre but not over the region ...
    {Term::floorTsss, {7, 0, 0x1.b182695810796p-1, 0x1p-1, 0x1.15e0950d66473p-1, 0x1p-9},
     0x1.24b59c8b43ac9p-1, 0x1.15e0950d66473p-1},
    // ... and a maximum in sigma (f_s = 0, f_ss R^2 about -1.5) with R = 2^-8.
    {Term::floorFss, {5, 4, 0x1.edadef809ba2fp-1, 0x1p-8, 0x1.aec208c9a4c8cp-1, 0x1p-20},
     0x1.ebadef809ba2fp-1, 0x1.aec208c9a4c8cp-1},
    // Boxes of the search at every base: the root cell (R = 1) with its boxes of 1/32, cells of
    // depths 1, 5, 20 and 38, boxes from a whole block's half down to 2^-44.
    {Term::none, {1, 0, 0.5, 1, 0x1.1p-1, 0x1p-5}, 0, 0},
    {Term::none, {1, 0, 0x1.3p-2, 0x1p-5, 0x1.8p-1, 0x1p-2}, 0, 0},
    {Term::none, {2, 1, 0.5, 1, 0x1.7p-1, 0x1p-5}, 0, 0},
    {Term::none, {2, 0, 0x1.5p-3, 0x1p-5, 0x1.2p-1, 0x1p-4}, 0, 0},
    {Term::none, {3, 2, 0.75, 0.5, 0x1.3p-5, 0x1p-5}, 0, 0},
    {Term::none, {3, 1, 0x1.234568p-1, 0x1p-20, 0x1.9abcdep-2, 0x1p-20}, 0, 0},
    {Term::none, {5, 0, 0.5, 1, 0x1.1p-1, 0x1p-5}, 0, 0},
    {Term::none, {5, 3, 0x1.c0000008p-1, 0x1p-38, 0x1.35555p-2, 0x1p-30}, 0, 0},
    {Term::none, {5, 1, 0x1.28p-2, 0x1p-5, 0x1.8p-1, 0x1p-7}, 0, 0},
    {Term::none, {7, 5, 0x1.9p-1, 0x1p-5, 0x1.2p-1, 0x1p-6}, 0, 0},
    {Term::none, {7, 2, 0x1.0f0f0f1p-3, 0x1p-20, 0x1.fedcbap-2, 0x1p-44}, 0, 0},
    {Term::none, {16, 9, 0.5, 1, 0x1.3p-3, 0x1p-5}, 0, 0},
    {Term::none, {16, 15, 0x1.35p-2, 0x1p-5, 0x1.2p-1, 0x1p-10}, 0, 0},
    {Term::none, {16, 4, 0x1.abcdefp-1, 0x1p-38, 0x1.2345p-2, 0x1p-30}, 0, 0},
};

bool fIsFloorTerm(Term term) { return term >= Term::floorSlope; }

// The ends of Lemma B and its floor value, from the code and from the exact jet, agree to this
// relative width: the jets' balls are some 2^-60 of the magnitudes the terms are built from, the
// code rounds each operation outward, and its r0 differs from the exact one by their rounding
// (l moves at first order in r0 where g(+-R) differs from r0^2). Measured: the code's ends lie
// above Lemma B by 4e-16 to 3e-15 of it on every row, its floor values within 1e-15 (as
// squares, of the scale of f).
constexpr double endWidth = 1e-13;

TEST(CellBoxBound, HoldsOnEveryBoxOfTheTableAndEqualsLemmaB) {
  for (const BoxCase& row : boxCases) {
    const Box& box = row.box;
    SCOPED_TRACE(testing::Message() << "box needing " << fTermName(row.needs) << ": a = " << box.a
                                    << ", m = " << box.m << std::hexfloat << ", c = " << box.c
                                    << ", R = " << box.R << ", u = " << box.u
                                    << ", ru = " << box.ru);
    const ExactJet<quad> j = fOracleClassJet(box.a, box.m, box.c, box.u);
    const LemmaB<quad> exact = fExactLemmaB(box, j, Term::none);
    const CellBoxBound code = fCode(box);
    // The contract: |G_m| below the chord through the code's ends on a 21 x 21 grid of the box
    // (edges and corners included) and at the row's point; |G_m| at u_c above the floor value.
    // The oracle's own rounding, some 1e-30 of a^2 + 1, is allowed.
    const quad noise = quad(1e-28) * (box.a * box.a + 1);
    const int steps = 20;
    auto chord = [&](quad sigma) {
      return code.vMinus + (quad(code.vPlus) - code.vMinus) * (sigma - (box.c - box.R)) / (2 * box.R);
    };
    auto expectBelow = [&](quad sigma, quad u) {
      const quad value = fOracleG(box.a, box.m, sigma, u);
      EXPECT_LE(value, chord(sigma) + noise)
          << "|G| = " << fQuadText(value) << " at sigma = " << fQuadText(sigma)
          << ", u = " << fQuadText(u) << ": ends " << code.vMinus << ", " << code.vPlus;
    };
    for (int i = 0; i <= steps; ++i) {
      const quad sigma = box.c + box.R * quad(2 * i - steps) / steps;
      for (int k = 0; k <= steps; ++k) expectBelow(sigma, box.u + box.ru * quad(2 * k - steps) / steps);
      const quad atCentre = fOracleG(box.a, box.m, sigma, box.u);
      EXPECT_GE(atCentre + noise, quad(code.infLower))
          << "iota " << code.infLower << " above |G| = " << fQuadText(atCentre) << " at sigma = "
          << fQuadText(sigma);
    }
    if (row.needs != Term::none) expectBelow(row.sigma, row.u);

    // The ends are Lemma B's: below it a term is missing or weakened, above it by more than the
    // rounding a term is counted twice or loosened.
    for (const auto& [end, lemma] :
         {std::pair{code.vMinus, exact.minus}, std::pair{code.vPlus, exact.plus}}) {
      EXPECT_GE(quad(end), lemma * (1 - quad(endWidth))) << end << " " << fQuadText(lemma);
      EXPECT_LE(quad(end), lemma * (1 + quad(endWidth))) << end << " " << fQuadText(lemma);
    }
    // The floor value is a lower bound of the exact one (the code's T_sss is at least the exact
    // one), below it by no more than the rounding; compared as squares, where the square root
    // would magnify a difference near zero. The scale is f and the terms taken from it.
    const quad square = exact.iota * exact.iota;
    const quad scale = j.f + fabsq(j.fs) * box.R + fabsq(j.fss) * box.R * box.R + 1;
    const quad codeSquare = quad(code.infLower) * code.infLower;
    EXPECT_LE(codeSquare, square + quad(1e-25) * scale) << code.infLower << " " << fQuadText(exact.iota);
    EXPECT_GE(codeSquare, square - quad(endWidth) * scale) << code.infLower << " " << fQuadText(exact.iota);

    // The row's term is needed: at its point, the bound without it is false (by more than any
    // rounding of the oracle or the lemma).
    if (row.needs != Term::none) {
      const LemmaB<quad> without = fExactLemmaB(box, j, row.needs);
      const quad margin = quad(1e-11) * (box.a * box.a + 1);
      if (fIsFloorTerm(row.needs)) {
        const quad value = fOracleG(box.a, box.m, row.sigma, box.u);
        EXPECT_GT(without.iota, value + margin)
            << "the fixture does not need its term: " << fQuadText(without.iota) << " against "
            << fQuadText(value);
      } else {
        const quad value = fOracleG(box.a, box.m, row.sigma, row.u);
        const quad t = (quad(row.sigma) - (box.c - box.R)) / (2 * box.R);
        const quad bound = without.minus + (without.plus - without.minus) * t;
        EXPECT_TRUE(t >= 0 && t <= 1 && quad(row.u) >= box.u - box.ru && quad(row.u) <= box.u + box.ru);
        EXPECT_LT(bound, value - margin) << "the fixture does not need its term: "
                                         << fQuadText(bound) << " against " << fQuadText(value);
      }
    }
  }
}

// The comparison with Lemma B above sees every term: for each one, some row where leaving it
// out moves an end or the floor value by more than 1e-9 of it (a thousand times endWidth).
// T_ssy, T_syy and Delta_sy (which enters only those two) have no row of their own: on none of
// 20,000 random boxes of the bases 2, 3, 5 and 7, each then moved to its worst neighbour, was the
// bound without one of them false by more than the rounding (1e-18). The true mixed third
// derivatives of f stay far below T_ssy and T_syy, and the pure terms T_sss R^3 and T_yyy r_y^3
// with the tangent's excess over the square root cover what they would add; these three are
// guarded by this comparison alone.
TEST(CellBoxBound, EveryTermMovesTheBoundOnSomeRow) {
  std::vector<ExactJet<quad>> jets;
  for (const BoxCase& row : boxCases)
    jets.push_back(fOracleClassJet(row.box.a, row.box.m, row.box.c, row.box.u));
  for (int t = 1; t < static_cast<int>(Term::count); ++t) {
    const Term term = static_cast<Term>(t);
    quad largest = 0;
    for (std::size_t r = 0; r < jets.size(); ++r) {
      const LemmaB<quad> all = fExactLemmaB(boxCases[r].box, jets[r], Term::none);
      const LemmaB<quad> without = fExactLemmaB(boxCases[r].box, jets[r], term);
      auto relative = [](quad x, quad y) { return fabsq(x - y) / std::max(fabsq(y), quad(1e-30)); };
      largest = std::max({largest, relative(without.minus, all.minus),
                          relative(without.plus, all.plus), relative(without.iota, all.iota)});
    }
    EXPECT_GT(largest, quad(1e-9)) << fTermName(term) << " moves no row: " << fQuadText(largest);
  }
}

// A jet given as wide intervals: the ends must hold for every exact jet inside them, so each
// term takes its worst end: f its upper end in l and its lower end in iota, f_s its upper end at
// +R and its lower end at -R, f_ss its upper end in S_ss and its lower end in iota, f_yy its upper
// end in S_yy, f_y and f_sy their largest modulus. The lemma is evaluated at those ends; each
// case below tells the right end of every interval from the wrong one (checked), so a term that
// takes the other end moves the code away from the lemma.
TEST(CellBoxBound, EachTermOfAnIntervalJetTakesItsWorstEnd) {
  struct JetCase {
    unsigned a;
    DJet jet;
    double g, gs, gy, gss, gsy, gyy;  // upper bounds of the moduli at the centre
    double R, ru;
  };
  const JetCase cases[] = {
      // Every interval holds 0, f_s mostly negative.
      {5, {{100, 101}, {-300, 200}, {-50, 40}, {-1e3, 2e3}, {-7e2, 5e2}, {-4e3, 1e3}},
       10.1, 30, 60, 400, 600, 900, 0x1p-12, 0x1p-10},
      // f_s and f_y positive, f_ss, f_sy, f_yy negative: max(S_ss, 0) and psi's interior branch.
      {5, {{4, 4.5}, {100, 300}, {20, 30}, {-2e5, -1e5}, {-9e2, -8e2}, {-5e5, -1e5}},
       2.2, 70, 10, 3e4, 500, 1e5, 0x1p-14, 0x1p-12},
      // f_s negative, f near 0, f_ss and f_yy positive.
      {5, {{0, 1e-3}, {-300, -100}, {-1, 1}, {5e2, 6e2}, {-1, 2}, {3e3, 4e3}},
       0.04, 20, 5, 30, 10, 80, 0x1p-13, 0x1p-11},
      // Other bases: the y half-width is ru/a and the M_ij are the base's.
      {3, {{100, 101}, {-300, 200}, {-50, 40}, {-1e3, 2e3}, {-7e2, 5e2}, {-4e3, 1e3}},
       10.1, 30, 60, 400, 600, 900, 0x1p-12, 0x1p-10},
      {2, {{4, 4.5}, {100, 300}, {20, 30}, {-2e4, -1e4}, {-9e2, -8e2}, {-5e4, -1e4}},
       2.2, 70, 10, 3e3, 500, 1e4, 0x1p-14, 0x1p-12},
  };
  // The fields of the jet, each with its right and its wrong end for l (at +R and at -R for f_s)
  // and for iota.
  enum Field { f, fsPlus, fsMinus, fy, fss, fsy, fyy, fieldCount };
  const char* const fieldNames[] = {"f", "f_s at +R", "f_s at -R", "f_y", "f_ss", "f_sy", "f_yy"};
  bool toldApart[fieldCount][2] = {};  // [field][0: in l, 1: in iota]
  for (const JetCase& c : cases) {
    const DJet& j = c.jet;
    SCOPED_TRACE(testing::Message() << "a = " << c.a << ", f in [" << j.f.lo << ", " << j.f.hi
                                    << "], f_s in [" << j.fs.lo << ", " << j.fs.hi << "]");
    const ClassJet jet{j, c.g, c.gs, c.gy, c.gss, c.gsy, c.gyy};
    const DDerivativeBounds& bounds = fDDerivativeBounds(c.a);
    quad M[4][4] = {};
    for (int i = 0; i <= 3; ++i)
      for (int k = 0; i + k <= 3; ++k) M[i][k] = bounds.m[i][k];
    const CellBoxBound code = fCellBoxBound(c.a, jet, bounds, c.R, c.ru);
    auto magnitude = [](Interval x) { return std::max(fabsq(x.lo), fabsq(x.hi)); };
    auto least = [](Interval x) { return std::min(fabsq(x.lo), fabsq(x.hi)); };
    // The worst ends, and with wrong != fieldCount that field at its other end.
    auto lemma = [&](Field wrong) {
      auto pick = [&](Field field, quad right, quad other) { return field == wrong ? other : right; };
      ExactJet<quad> e{pick(f, j.f.hi, j.f.lo),      0,
                       pick(fy, magnitude(j.fy), least(j.fy)),
                       pick(fss, j.fss.hi, j.fss.lo), pick(fsy, magnitude(j.fsy), least(j.fsy)),
                       pick(fyy, j.fyy.hi, j.fyy.lo), c.g, c.gs, c.gy, c.gss, c.gsy, c.gyy};
      const quad ry = quad(c.ru) / c.a;
      e.fs = pick(fsPlus, j.fs.hi, j.fs.lo);
      const quad plus = fLemmaB(e, M, quad(c.R), ry, Term::none).plus;
      e.fs = pick(fsMinus, j.fs.lo, j.fs.hi);
      const quad minus = fLemmaB(e, M, quad(c.R), ry, Term::none).minus;
      e.f = pick(f, j.f.lo, j.f.hi);
      e.fs = pick(fsPlus, magnitude(j.fs), least(j.fs));
      e.fss = pick(fss, j.fss.lo, j.fss.hi);
      const quad iota = fLemmaB(e, M, quad(c.R), ry, Term::none).iota;
      return LemmaB<quad>{minus, plus, iota};
    };
    const LemmaB<quad> worst = lemma(fieldCount);
    for (const auto& [end, exact] : {std::pair{code.vMinus, worst.minus}, std::pair{code.vPlus, worst.plus}}) {
      EXPECT_GE(quad(end), exact * (1 - quad(endWidth))) << end << " " << fQuadText(exact);
      EXPECT_LE(quad(end), exact * (1 + quad(endWidth))) << end << " " << fQuadText(exact);
    }
    EXPECT_LE(quad(code.infLower), worst.iota * (1 + quad(1e-25))) << code.infLower << " " << fQuadText(worst.iota);
    EXPECT_GE(quad(code.infLower), worst.iota * (1 - quad(endWidth))) << code.infLower << " " << fQuadText(worst.iota);
    EXPECT_LE(quad(code.centreLower), sqrtq(quad(j.f.lo)));
    EXPECT_GE(quad(code.centreLower), sqrtq(quad(j.f.lo)) * (1 - quad(1e-15)));
    for (int field = 0; field < fieldCount; ++field) {
      const LemmaB<quad> other = lemma(static_cast<Field>(field));
      auto apart = [](quad x, quad y) { return fabsq(x - y) > quad(1e-9) * std::max(fabsq(y), quad(1e-30)); };
      toldApart[field][0] = toldApart[field][0] || apart(other.minus, worst.minus) || apart(other.plus, worst.plus);
      toldApart[field][1] = toldApart[field][1] || apart(other.iota, worst.iota);
    }
  }
  // f, f_s and f_ss enter both l and iota; f_y, f_sy and f_yy only l.
  for (int field = 0; field < fieldCount; ++field) {
    EXPECT_TRUE(toldApart[field][0]) << "no case tells the ends of " << fieldNames[field] << " apart in l";
    if (field == f || field == fsPlus || field == fss) {
      EXPECT_TRUE(toldApart[field][1]) << "no case tells the ends of " << fieldNames[field] << " apart in iota";
    }
  }
}

}  // namespace
}  // namespace quorvex
