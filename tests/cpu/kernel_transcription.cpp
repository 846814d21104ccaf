/*
 * Evaluates a second-order Taylor bound on the moduli of D and E, in float or double from one set
 * of templates. A point evaluation prepares the denominators once, then runs the sample step over
 * residues q, blocks n and samples zy; it takes the largest bound in each block, adds these over
 * the blocks and keeps the largest sum over q. A single-sample evaluation calls the same step
 * once, so both give identical values for a sample. Rounding is part of the result, so the order
 * of operations and the repeated subexpressions must stay as written.
 */
#include "tests/cpu/kernel_transcription.h"

#include <algorithm>
#include <cmath>

#include "base/run_parameters.h"

namespace quorvex {
namespace {

// GLSL vec2: x real part, y imaginary part; sums, negation and scaling componentwise.
template <class Real>
struct cvec2 {
  Real x;
  Real y;
};
template <class Real>
cvec2<Real> operator+(cvec2<Real> a, cvec2<Real> b) {
  return {a.x + b.x, a.y + b.y};
}
template <class Real>
cvec2<Real> operator-(cvec2<Real> a) {
  return {-a.x, -a.y};
}
template <class Real>
cvec2<Real> operator*(Real s, cvec2<Real> a) {
  return {s * a.x, s * a.y};
}

template <class Real>
Real length(cvec2<Real> a) {
  return std::sqrt(a.x * a.x + a.y * a.y);
}

// The angle constant of fe: the kernel's literal in single precision; 2 pi itself in double.
template <class Real>
constexpr Real feAngle = 6.2831853e0f;
// Without this specialization the double evaluation would use the float literal widened to double,
// and the angle error would grow with the phase.
template <>
constexpr double feAngle<double> = 6.283185307179586476925286766559;

// The phase x counts turns and is not reduced mod 1, so the rounding error of the angle grows with
// x. At the end of block 141, y is 28.4 and the phase 5 y is 142 turns.
template <class Real>
cvec2<Real> fe(Real x) {
  return {std::cos(feAngle<Real> * x), std::sin(feAngle<Real> * x)};
}
template <class Real>
cvec2<Real> fComplexTimes(cvec2<Real> A, cvec2<Real> B) {
  return {A.x * B.x - A.y * B.y, A.x * B.y + A.y * B.x};
}
// Multiplying by i maps (x, y) to (-y, x), which is exact: no rounding enters here.
template <class Real>
cvec2<Real> fComplexTimesI(cvec2<Real> A) {
  return {-A.y, A.x};
}

// Reciprocals of the Taylor weights: a first derivative is divided by the steps per unit of its
// coordinate, a second one by twice the product of two such counts.
template <class Real>
struct Denominators {
  Real R_g, R_b, R_y, R_gg, R_gb, R_gy, R_bg, R_bb, R_by, R_yg, R_yb, R_yy;
};

template <class Real>
Denominators<Real> fDenominators(const RunParameters& grid) {
  const Real fmg = static_cast<Real>(grid.mg);
  const Real fmb = static_cast<Real>(grid.mb);
  const Real fatmy = Real(5.f) * static_cast<Real>(grid.my);
  Denominators<Real> r;
  r.R_g = fmg;
  r.R_b = fmb;
  r.R_y = fatmy;
  // Mixed terms also carry the 2, because gb and bg are both summed and together give the full
  // cross term. With 800 steps in g and 4000 in y, R_gy is 6400000.
  r.R_gg = 2.f * std::pow(fmg, Real(2.f));
  r.R_gb = (2.f * fmg) * fmb;
  r.R_gy = (2.f * fmg) * fatmy;
  r.R_bg = (2.f * fmg) * fmb;
  r.R_bb = 2.f * std::pow(fmb, Real(2.f));
  r.R_by = (2.f * fmb) * fatmy;
  r.R_yg = (2.f * fmg) * fatmy;
  r.R_yb = (2.f * fmb) * fatmy;
  r.R_yy = 2.f * std::pow(fatmy, Real(2.f));
  return r;
}

// One sample step: sample zy of the block starting at y = fys, residue fq, point (fg, fb).
// withD: the block is one of 0..27 and the D part is formed.
template <class Real>
void fSampleStep(const RunParameters& grid, const Denominators<Real>& R, Real fg, Real fb, Real fq,
                 Real fys, unsigned zy, bool withD, Real& dabs, Real& eabs, Real& dmod,
                 Real& emod) {
  using vec2 = cvec2<Real>;
  const vec2 one = {Real(1.f), Real(0.f)};
  const Real fatmy = Real(5.f) * static_cast<Real>(grid.my);

  // y - b, and the level-0 phase y formed as b + (y - b)
  const Real fymb = (fys + static_cast<Real>(zy) / fatmy) - fb;
  // In exact arithmetic this is just y, but the detour through b rounds differently, so shortening
  // it would change the float result.
  Real t = fb + fymb;

  // Level-0 factors and their y derivatives
  vec2 td, te;
  // Sum of e(k (y + q/5)) for k = 0 to 4, with the k = 0 term equal to one. The multiples of q/5
  // come from separate literals, each with its own rounding.
  const vec2 Di_0_ = one + fe(Real(2.e-1f) * fq + t) + fe(Real(4.e-1f) * fq + Real(2.f) * t) +
                     fe(Real(6.e-1f) * fq + Real(3.f) * t) + fe(Real(8.e-1f) * fq + Real(4.f) * t);
  const vec2 Ei_0_ = fe(Real(5.f) * t);
  // Differentiating e(k t) brings down 2 pi i k: the weights 1 to 4 are applied here, the factor i
  // next, and 2 pi through the constant of Di_0_y.
  td = fe(Real(2.e-1f) * fq + t) + Real(2.f) * fe(Real(4.e-1f) * fq + Real(2.f) * t) +
       Real(3.f) * fe(Real(6.e-1f) * fq + Real(3.f) * t) +
       Real(4.f) * fe(Real(8.e-1f) * fq + Real(4.f) * t);
  td = fComplexTimesI(td);
  te = fComplexTimesI(fe(Real(5.f) * t));
  const vec2 Di_0_y = Real(6.2831853e0f) * td;
  const vec2 Ei_0_y = Real(3.1415927e1f) * te;
  // The second derivative brings down (i k)^2 = -k^2, hence the weights 1, 4, 9, 16 and the
  // leading minus.
  td = -(fe(Real(2.e-1f) * fq + t) + Real(4.f) * fe(Real(4.e-1f) * fq + Real(2.f) * t) +
         Real(9.f) * fe(Real(6.e-1f) * fq + Real(3.f) * t) +
         Real(16.f) * fe(Real(8.e-1f) * fq + Real(4.f) * t));
  // No weight 25 appears because the factor 5 of this phase is already in the constants: 31.4 is 2
  // pi times 5, and 987 is its square.
  te = -fe(Real(5.f) * t);
  const vec2 Di_0_yy = Real(3.9478418e1f) * td;
  const vec2 Ei_0_yy = Real(9.8696044e2f) * te;

  // Level-1 phase and factors with their g, b, y derivatives
  t = (fg + fb) + Real(1.925824e-1f) * fymb;
  // Subtracting k q shifts the phase by a whole number of turns, so it alters only the rounding,
  // not the exact value.
  const vec2 Di_1_ = one + fe(-fq + t) + fe(Real(-2.f) * fq + Real(2.f) * t) +
                     fe(Real(-3.f) * fq + Real(3.f) * t) + fe(Real(-4.f) * fq + Real(4.f) * t);
  const vec2 Ei_1_ = fe(Real(5.f) * t);
  td = fComplexTimesI(fe(-fq + t) + Real(2.f) * fe(Real(-2.f) * fq + Real(2.f) * t) +
                      Real(3.f) * fe(Real(-3.f) * fq + Real(3.f) * t) +
                      Real(4.f) * fe(Real(-4.f) * fq + Real(4.f) * t));
  te = fComplexTimesI(fe(Real(5.f) * t));
  // Chain rule: t changes by 1 per unit of g, by 1 - 0.1925824 = 0.8074176 per unit of b and by
  // 0.1925824 per unit of y. So the b constant is 6.2831853 * 0.8074176, about 5.07315.
  const vec2 Di_1_g = Real(6.2831853e0f) * td;
  const vec2 Di_1_b = Real(5.0731544e0f) * td;
  const vec2 Di_1_y = Real(1.2100309e0f) * td;
  const vec2 Ei_1_g = Real(3.1415927e1f) * te;
  const vec2 Ei_1_b = Real(2.5365772e1f) * te;
  const vec2 Ei_1_y = Real(6.0501546e0f) * te;
  td = -(fe(-fq + t) + Real(4.f) * fe(Real(-2.f) * fq + Real(2.f) * t) +
         Real(9.f) * fe(Real(-3.f) * fq + Real(3.f) * t) +
         Real(16.f) * fe(Real(-4.f) * fq + Real(4.f) * t));
  te = -fe(Real(5.f) * t);
  // Each constant is (2 pi)^2 times the rates of t in the two coordinates; for gb, 39.478418 *
  // 0.8074176 is about 31.87557. A changed phase slope needs all of these tables changed together.
  const vec2 Di_1_gg = Real(3.9478418e1f) * td;
  const vec2 Di_1_gb = Real(3.1875569e1f) * td;
  const vec2 Di_1_gy = Real(7.6028486e0f) * td;
  const vec2 Di_1_bg = Real(3.1875569e1f) * td;
  const vec2 Di_1_bb = Real(2.5736895e1f) * td;
  const vec2 Di_1_by = Real(6.1386737e0f) * td;
  const vec2 Di_1_yg = Real(7.6028486e0f) * td;
  const vec2 Di_1_yb = Real(6.1386737e0f) * td;
  const vec2 Di_1_yy = Real(1.4641748e0f) * td;
  const vec2 Ei_1_gg = Real(9.8696044e2f) * te;
  const vec2 Ei_1_gb = Real(7.9688923e2f) * te;
  const vec2 Ei_1_gy = Real(1.9007121e2f) * te;
  const vec2 Ei_1_bg = Real(7.9688923e2f) * te;
  const vec2 Ei_1_bb = Real(6.4342238e2f) * te;
  const vec2 Ei_1_by = Real(1.5346684e2f) * te;
  const vec2 Ei_1_yg = Real(1.9007121e2f) * te;
  const vec2 Ei_1_yb = Real(1.5346684e2f) * te;
  const vec2 Ei_1_yy = Real(3.6604371e1f) * te;

  // D and its derivatives, by the product rule
  if (withD) {
    // The added Ei_0_ depends on y alone, so it returns only in the y and yy derivatives. When
    // withD is false, dabs and dmod are left untouched and the caller must have set them.
    const vec2 D_2_ = fComplexTimes(Di_0_, Di_1_) + Ei_0_;
    const vec2 D_2_g = fComplexTimes(Di_0_, Di_1_g);
    const vec2 D_2_b = fComplexTimes(Di_0_, Di_1_b);
    const vec2 D_2_y = fComplexTimes(Di_0_y, Di_1_) + fComplexTimes(Di_0_, Di_1_y) + Ei_0_y;
    const vec2 D_2_gg = fComplexTimes(Di_0_, Di_1_gg);
    const vec2 D_2_gb = fComplexTimes(Di_0_, Di_1_gb);
    // Di_0_ does not depend on g or b, so two of the four product-rule terms vanish.
    const vec2 D_2_gy = fComplexTimes(Di_0_y, Di_1_g) + fComplexTimes(Di_0_, Di_1_gy);
    const vec2 D_2_bg = fComplexTimes(Di_0_, Di_1_bg);
    const vec2 D_2_bb = fComplexTimes(Di_0_, Di_1_bb);
    const vec2 D_2_by = fComplexTimes(Di_0_y, Di_1_b) + fComplexTimes(Di_0_, Di_1_by);
    const vec2 D_2_yg = fComplexTimes(Di_0_y, Di_1_g) + fComplexTimes(Di_0_, Di_1_yg);
    const vec2 D_2_yb = fComplexTimes(Di_0_y, Di_1_b) + fComplexTimes(Di_0_, Di_1_yb);
    const vec2 D_2_yy = fComplexTimes(Di_0_yy, Di_1_) + fComplexTimes(Di_0_y, Di_1_y) +
                        fComplexTimes(Di_0_y, Di_1_y) + fComplexTimes(Di_0_, Di_1_yy) + Ei_0_yy;
    dmod = length(D_2_);
    // Summed left to right, value first. With all phases zero, |D| is 5 * 5 + 1 = 26, and |D_g| is
    // 5 * 62.83 = 314.16, which adds about 0.3927 at 800 steps.
    dabs = length(D_2_) + length(D_2_g) / R.R_g + length(D_2_b) / R.R_b + length(D_2_y) / R.R_y +
           length(D_2_gg) / R.R_gg + length(D_2_gb) / R.R_gb + length(D_2_gy) / R.R_gy +
           length(D_2_bg) / R.R_bg + length(D_2_bb) / R.R_bb + length(D_2_by) / R.R_by +
           length(D_2_yg) / R.R_yg + length(D_2_yb) / R.R_yb + length(D_2_yy) / R.R_yy;
  }

  // E and its derivatives
  const vec2 E_2_ = fComplexTimes(Di_0_, Ei_1_);
  // Ei_1_ has modulus 1 and is a common factor of E and its derivatives, so in exact arithmetic
  // eabs and emod do not depend on g or b.
  const vec2 E_2_g = fComplexTimes(Di_0_, Ei_1_g);
  const vec2 E_2_b = fComplexTimes(Di_0_, Ei_1_b);
  const vec2 E_2_y = fComplexTimes(Di_0_y, Ei_1_) + fComplexTimes(Di_0_, Ei_1_y);
  const vec2 E_2_gg = fComplexTimes(Di_0_, Ei_1_gg);
  const vec2 E_2_gb = fComplexTimes(Di_0_, Ei_1_gb);
  const vec2 E_2_gy = fComplexTimes(Di_0_y, Ei_1_g) + fComplexTimes(Di_0_, Ei_1_gy);
  const vec2 E_2_bg = fComplexTimes(Di_0_, Ei_1_bg);
  const vec2 E_2_bb = fComplexTimes(Di_0_, Ei_1_bb);
  const vec2 E_2_by = fComplexTimes(Di_0_y, Ei_1_b) + fComplexTimes(Di_0_, Ei_1_by);
  const vec2 E_2_yg = fComplexTimes(Di_0_y, Ei_1_g) + fComplexTimes(Di_0_, Ei_1_yg);
  const vec2 E_2_yb = fComplexTimes(Di_0_y, Ei_1_b) + fComplexTimes(Di_0_, Ei_1_yb);
  const vec2 E_2_yy = fComplexTimes(Di_0_yy, Ei_1_) + fComplexTimes(Di_0_y, Ei_1_y) +
                      fComplexTimes(Di_0_y, Ei_1_y) + fComplexTimes(Di_0_, Ei_1_yy);
  emod = length(E_2_);
  eabs = length(E_2_) + length(E_2_g) / R.R_g + length(E_2_b) / R.R_b + length(E_2_y) / R.R_y +
         length(E_2_gg) / R.R_gg + length(E_2_gb) / R.R_gb + length(E_2_gy) / R.R_gy +
         length(E_2_bg) / R.R_bg + length(E_2_bb) / R.R_bb + length(E_2_by) / R.R_by +
         length(E_2_yg) / R.R_yg + length(E_2_yb) / R.R_yb + length(E_2_yy) / R.R_yy;
}

template <class Real>
Real fCoordinate(unsigned index, unsigned steps) {
  // The step count must not be zero. Index 400 of 800 gives 0.5.
  return static_cast<Real>(index) / static_cast<Real>(steps);
}

template <class Real>
KernelPointBound fPointBound(const RunParameters& grid, unsigned zg, unsigned zb) {
  const Denominators<Real> R = fDenominators<Real>(grid);
  const Real fg = fCoordinate<Real>(zg, grid.mg);
  const Real fb = fCoordinate<Real>(zb, grid.mb);
  KernelPointBound result{};
  // The running sums and maxima stay in Real, so the float evaluation also rounds each addition to
  // float; widening happens only when they are stored in the result.
  Real dsup = 0.f, esup = 0.f;
  for (unsigned q = 0; q <= 4; ++q) {
    const Real fq = static_cast<Real>(q);
    Real dsum = 0.f, esum = 0.f;
    for (unsigned n = 0; n <= 141; ++n) {
      const bool withD = n <= 27;
      // Zero is a valid start for the maxima, since the bounds are sums of moduli and cannot be
      // negative.
      Real dsummandsup = 0.f, esummandsup = 0.f;
      const Real fys = static_cast<Real>(n) / Real(5.f);
      // Both block ends are included, giving my + 1 samples. The last one is the same y as the
      // first of the next block: with my = 800, n = 0 and zy = 800 give 0.2, as do n = 1 and zy =
      // 0.
      for (unsigned zy = 0; zy <= grid.my; ++zy) {
        Real dabs = 0.f, eabs = 0.f, dmod = 0.f, emod = 0.f;
        fSampleStep(grid, R, fg, fb, fq, fys, zy, withD, dabs, eabs, dmod, emod);
        if (withD) dsummandsup = std::max(dsummandsup, dabs);
        esummandsup = std::max(esummandsup, eabs);
      }
      // From block 28 on this adds zero, because dsummandsup is never raised there.
      dsum += dsummandsup;
      esum += esummandsup;
    }
    result.dsums[q] = dsum;
    result.esums[q] = esum;
    dsup = std::max(dsup, dsum);
    esup = std::max(esup, esum);
  }
  result.dsup = dsup;
  result.esup = esup;
  return result;
}

// Uses the default grid. For n above 27 the D values come back as the zeros set here.
template <class Real>
KernelSampleBound fSampleBound(unsigned zg, unsigned zb, unsigned q, unsigned n, unsigned zy) {
  Real dabs = 0.f, eabs = 0.f, dmod = 0.f, emod = 0.f;
  const RunParameters grid;
  fSampleStep(grid, fDenominators<Real>(grid), fCoordinate<Real>(zg, grid.mg),
              fCoordinate<Real>(zb, grid.mb), static_cast<Real>(q),
              static_cast<Real>(n) / Real(5.f), zy, n <= 27, dabs, eabs, dmod, emod);
  return {dabs, eabs, dmod, emod};
}

}  // namespace

KernelPointBound fKernelPointBound(unsigned zg, unsigned zb) {
  return fPointBound<float>(RunParameters{}, zg, zb);
}

KernelPointBound fKernelPointBoundDouble(unsigned zg, unsigned zb) {
  return fPointBound<double>(RunParameters{}, zg, zb);
}

// mg, mb and my must be nonzero, as they divide the coordinates and scale the denominators.
KernelPointBound fKernelPointBoundDouble(const RunParameters& grid, unsigned zg, unsigned zb) {
  return fPointBound<double>(grid, zg, zb);
}

KernelSampleBound fKernelSampleBound(unsigned zg, unsigned zb, unsigned q, unsigned n,
                                     unsigned zy) {
  return fSampleBound<float>(zg, zb, q, n, zy);
}

KernelSampleBound fKernelSampleBoundDouble(unsigned zg, unsigned zb, unsigned q, unsigned n,
                                           unsigned zy) {
  return fSampleBound<double>(zg, zb, q, n, zy);
}

}  // namespace quorvex
