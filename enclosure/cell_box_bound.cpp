#include "enclosure/cell_box_bound.h"

#include <algorithm>
#include <cmath>

#include "enclosure/outward_rounding.h"

namespace quorvex {

namespace {

// An upper bound of max over w in [0, r] of beta w + S w^2/2 (beta >= 0), which grows with beta
// and with S: for S < 0 the maximum is beta^2/(2|S|) when beta <= |S| r, else its value at w = r.
// beta^2/(2|S|) bounds it in both cases, so it is taken whenever the test is not certain.
double fPeakUp(double beta, double S, double r) {
  if (S < 0.0 && beta < fMulUp(-S, r)) return fDivUp(fMulUp(beta, beta), fMulDown(2.0, -S));
  // S r^2/2 rounded up: for S < 0 the product with r^2 rounded down is the larger.
  const double r2 = S < 0.0 ? fMulDown(r, r) : fMulUp(r, r);
  return fAddUp(fMulUp(beta, r), fMulUp(0.5, fMulUp(S, r2)));
}

}  // namespace

// docs/enclosure.md, section "Box bounds". With t = sigma - c, |t| <= R, and v = y - y_c,
// |v| <= r_y, Taylor's theorem with the Lagrange remainder of order 2 gives
//   f(c + t, y_c + v) <= f + f_s t + f_y v + (S_ss t^2 + 2 S_sy |t| |v| + S_yy v^2)/2,
// where S_ss >= sup f_ss, S_sy >= sup |f_sy| and S_yy >= sup f_yy over the box, each the centre
// value plus the bounds of the third derivatives over the box times the half-widths. The largest
// value over v is psi(|f_y| + S_sy |t|), psi(beta) = max_{0 <= w <= r_y} (beta w + S_yy w^2/2),
// convex and non-decreasing in beta, so
//   g(t) = f + f_s t + max(S_ss, 0) t^2/2 + psi(|f_y| + S_sy |t|)
// is convex in t, and so is l(t) = (r0 + g(t)/r0)/2 >= sqrt(g(t)) for any r0 > 0.
CellBoxBound fCellBoxBound(unsigned a, const ClassJet& j, const DDerivativeBounds& bounds,
                           double R, double ru) {
  const auto& M = bounds.m;
  const double ry = fDivUp(ru, a);
  const double R2 = fMulUp(R, R), ry2 = fMulUp(ry, ry), Rry = fMulUp(R, ry);
  // Over the box: |h(p + d)| <= |h| + |h_s| |t| + |h_y| |v| + (m20 t^2 + 2 m11 |t v| + m02 v^2)/2
  // for h = G_m and its first partials (Taylor of order 1), and |h(p + d)| <= |h| + m1s |t| +
  // m1y |v| for its second partials; never above the global bound.
  auto secondOrder = [&](double h, double hs, double hy, double m20, double m11, double m02,
                         double cap) {
    const double linear = fAddUp(h, fAddUp(fMulUp(hs, R), fMulUp(hy, ry)));
    const double rest =
        fAddUp(fMulUp(m20, R2), fAddUp(fMulUp(2.0, fMulUp(m11, Rry)), fMulUp(m02, ry2)));
    return std::fmin(fAddUp(linear, fMulUp(0.5, rest)), cap);
  };
  auto firstOrder = [&](double h, double ms, double my, double cap) {
    return std::fmin(fAddUp(h, fAddUp(fMulUp(ms, R), fMulUp(my, ry))), cap);
  };
  const double d0 = secondOrder(j.g, j.gs, j.gy, M[2][0], M[1][1], M[0][2], M[0][0]);
  const double ds = secondOrder(j.gs, j.gss, j.gsy, M[3][0], M[2][1], M[1][2], M[1][0]);
  const double dy = secondOrder(j.gy, j.gsy, j.gyy, M[2][1], M[1][2], M[0][3], M[0][1]);
  const double dss = firstOrder(j.gss, M[3][0], M[2][1], M[2][0]);
  const double dsy = firstOrder(j.gsy, M[2][1], M[1][2], M[1][1]);
  const double dyy = firstOrder(j.gyy, M[1][2], M[0][3], M[0][2]);
  // f_abc = 2 Re(G_abc conj G + G_ab conj G_c + G_ac conj G_b + G_bc conj G_a).
  auto twice = [](double x) { return fMulUp(2.0, x); };
  const double tsss = twice(fAddUp(fMulUp(M[3][0], d0), fMulUp(3.0, fMulUp(dss, ds))));
  const double tssy = twice(fAddUp(fMulUp(M[2][1], d0),
                                   fAddUp(fMulUp(dss, dy), fMulUp(2.0, fMulUp(dsy, ds)))));
  const double tsyy = twice(fAddUp(fMulUp(M[1][2], d0),
                                   fAddUp(fMulUp(dyy, ds), fMulUp(2.0, fMulUp(dsy, dy)))));
  const double tyyy = twice(fAddUp(fMulUp(M[0][3], d0), fMulUp(3.0, fMulUp(dyy, dy))));

  const DJet& f = j.jet;
  const double sss = fAddUp(f.fss.hi, fAddUp(fMulUp(tsss, R), fMulUp(tssy, ry)));
  const double ssy = fAddUp(fMagnitude(f.fsy), fAddUp(fMulUp(tssy, R), fMulUp(tsyy, ry)));
  const double syy = fAddUp(f.fyy.hi, fAddUp(fMulUp(tsyy, R), fMulUp(tyyy, ry)));
  const double fy = fMagnitude(f.fy);
  const double peak = fPeakUp(fAddUp(fy, fMulUp(ssy, R)), syy, ry);
  const double common = fAddUp(fAddUp(f.f.hi, fMulUp(0.5, fMulUp(std::fmax(sss, 0.0), R2))), peak);
  // The exact f_s lies in [fs.lo, fs.hi]: f_s t <= fs.hi R at t = R and <= -fs.lo R at -R.
  const double gPlus = fAddUp(common, fMulUp(f.fs.hi, R));
  const double gMinus = fAddUp(common, fMulUp(-f.fs.lo, R));
  const double g0 = f.f.hi + fPeakUp(fy, syy, ry);
  const double r0 = std::sqrt(std::fmax(g0, 1e-300));
  CellBoxBound bound;
  bound.vPlus = fMulUp(0.5, fAddUp(r0, fDivUp(std::fmax(gPlus, 0.0), r0)));
  bound.vMinus = fMulUp(0.5, fAddUp(r0, fDivUp(std::fmax(gMinus, 0.0), r0)));
  bound.vCentre = 0.5 * (r0 + g0 / r0);
  bound.centreLower = fSqrtDown(f.f.lo);
  // f(c + t, y_c) >= f - |f_s| R + min(inf f_ss, 0) R^2/2 with inf f_ss >= f_ss - T_sss R.
  const double curvatureDrop = std::fmax(fSubUp(fMulUp(tsss, R), f.fss.lo), 0.0);
  const double drop = fAddUp(fMulUp(fMagnitude(f.fs), R), fMulUp(0.5, fMulUp(curvatureDrop, R2)));
  bound.infLower = fSqrtDown(fSubDown(f.f.lo, drop));
  // The third-order terms in r_y, which a halving in u shrinks.
  const double ssyWithout = fMagnitude(f.fsy) + tssy * R, syyWithout = f.fyy.hi + tsyy * R;
  const double peakWithout = fPeakUp(fy + ssyWithout * R, syyWithout, ry);
  bound.yExcess = std::fmax(peak - peakWithout, 0.0) / (2.0 * r0);
  bound.slopePart = static_cast<float>(fMagnitude(f.fs) * R / (2.0 * r0));
  bound.curvaturePart = static_cast<float>(std::fmax(sss, 0.0) * R2 / (4.0 * r0));
  bound.yPart = static_cast<float>(peak / (2.0 * r0));
  return bound;
}

}  // namespace quorvex
