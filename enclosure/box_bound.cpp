#include "enclosure/box_bound.h"

#include <algorithm>
#include <cmath>

#include "enclosure/arb_interval.h"
#include "enclosure/outward_rounding.h"

namespace quorvex {

// docs/enclosure.md, section "Box bounds". With t = s - c, |t| <= rs, and |y - y_c| <= ry:
//   f <= f(c) + f_s t + K,
//   K = |f_y| ry + |f_sy| rs ry + max(f_ss, 0) rs^2/2 + max(f_yy, 0) ry^2/2 + R3,
//   R3 = (T_sss rs^3 + 3 T_ssy rs^2 ry + 3 T_syy rs ry^2 + T_yyy ry^3)/6,
// and sqrt(v) <= (r0 + v/r0)/2 for any r0 > 0 keeps the bound of |D| affine in t.
BoxBound fBoxBoundOfJet(unsigned a, const DJet& jet, const FDerivativeBounds& t3, double rs,
                        const YBox& box) {
  const double base = a;
  const double ry = fDivUp(box.ru, base);
  const double rs2 = fMulUp(rs, rs), ry2 = fMulUp(ry, ry), rsy = fMulUp(rs, ry);
  // R3 = R3s + R3y: the pure s term and the terms that shrink with ry.
  const double r3s = fDivUp(fMulUp(t3.sss, fMulUp(rs2, rs)), 6.0);
  double r3y = fMulUp(3.0, fMulUp(t3.ssy, fMulUp(rs2, ry)));
  r3y = fAddUp(r3y, fMulUp(3.0, fMulUp(t3.syy, fMulUp(rs, ry2))));
  r3y = fAddUp(r3y, fMulUp(t3.yyy, fMulUp(ry2, ry)));
  r3y = fDivUp(r3y, 6.0);
  const double r3 = fAddUp(r3s, r3y);
  double yTerms = fMulUp(fMagnitude(jet.fy), ry);
  yTerms = fAddUp(yTerms, fMulUp(fMagnitude(jet.fsy), rsy));
  yTerms = fAddUp(yTerms, fMulUp(0.5, fMulUp(fPositivePart(jet.fyy), ry2)));
  double k = fAddUp(yTerms, fMulUp(0.5, fMulUp(fPositivePart(jet.fss), rs2)));
  k = fAddUp(k, r3);

  // The exact f_s lies in [fs.lo, fs.hi]: f_s t <= fs.hi rs at t = rs and <= -fs.lo rs at -rs.
  const double atCentre = fAddUp(jet.f.hi, k);
  const double uPlus = fAddUp(atCentre, fMulUp(jet.fs.hi, rs));
  const double uMinus = fAddUp(atCentre, fMulUp(-jet.fs.lo, rs));
  const double r0 = std::sqrt(std::fmax(atCentre, 1e-300));
  BoxBound bound;
  bound.vPlus = fMulUp(0.5, fAddUp(r0, fDivUp(std::fmax(uPlus, 0.0), r0)));
  bound.vMinus = fMulUp(0.5, fAddUp(r0, fDivUp(std::fmax(uMinus, 0.0), r0)));
  bound.yPart = (yTerms + r3y) / (2.0 * r0);  // a guide for refinement only
  bound.centerLower = fSqrtDown(jet.f.lo);
  // f(c + t, y_c) >= f(c) - |f_s| rs - sup|f_ss| rs^2/2.
  const double drop = fAddUp(fMulUp(fMagnitude(jet.fs), rs), fMulUp(0.5, fMulUp(t3.ss, rs2)));
  bound.infLower = fSqrtDown(fSubDown(jet.f.lo, drop));
  // Newton step for the maximum in u: u - f_u/f_uu = u - a f_y/f_yy.
  const double fy = 0.5 * (jet.fy.lo + jet.fy.hi), fyy = 0.5 * (jet.fyy.lo + jet.fyy.hi);
  bound.newtonU = box.u;
  if (fyy < 0.0)
    bound.newtonU = std::clamp(box.u - base * fy / fyy, box.u - box.ru, box.u + box.ru);
  return bound;
}

BoxBound fBoxBound(unsigned a, unsigned q, double c, double rs, unsigned n, const YBox& box) {
  return fBoxBoundOfJet(a, fDJet(a, q, c, n, box.u), fFDerivativeBounds(a), rs, box);
}

double fBlockFloor(const std::vector<BoxBound>& bounds) {
  double floor = 0.0;
  for (const BoxBound& b : bounds) floor = std::fmax(floor, b.infLower);
  return floor;
}

bool fMayHoldBlockMaximum(const BoxBound& bound, double floor) {
  return std::fmax(bound.vMinus, bound.vPlus) >= floor;
}

double fIntervalUpper(const std::vector<double>& topMinus, const std::vector<double>& topPlus) {
  return std::fmax(fSumUp(topMinus.data(), topMinus.size()),
                   fSumUp(topPlus.data(), topPlus.size()));
}

}  // namespace quorvex
