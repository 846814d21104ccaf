// |G_m|^2 and its partial derivatives up to the second order at one point, enclosed with Arb, the
// moduli of G_m and its partials there, |D| at a point, and global bounds of the partials of D up
// to the third order, in the coordinates (s, y) of the enclosure.
//
// For the digit base a (1 <= a <= maxEncloseBase), with e(x) = exp(2 pi i x), P(t) = sum_{k=0..a-1} e(k t),
// rho^2 = a rho + 1, theta0 = y + q/a and theta1 = s + y/rho,
//   D = P(theta0) P(theta1) + e(a theta0),
// 1-periodic in s (docs/enclosure.md, section "Reduction to s").
#pragma once

#include "enclosure/outward_rounding.h"

namespace quorvex {

// Enclosures of f = |G_m|^2 and of its partials f_s, f_y, f_ss, f_sy, f_yy at one point: each
// interval contains the exact value.
struct DJet {
  Interval f, fs, fy, fss, fsy, fyy;
};

// The class functions of the search (docs/enclosure.md, section "Classes"): block n of residue
// q depends on q and n only through the class m = (n + q) mod a and the phase
// sigma = s + n/(a rho), as
//   G_m(sigma, u) = P((m + u)/a) P(sigma + u/(a rho)) + e(u),   y = (m + u)/a,
// 1-periodic in sigma. fClassJet encloses f = |G_m|^2 and its partials in (sigma, y) at one point,
// and bounds the moduli of G_m and of its partials there, which the box bounds of the search need
// (enclosure/cell_box_bound.h).
struct ClassJet {
  DJet jet;
  // Upper bounds of |G|, |G_s|, |G_y|, |G_ss|, |G_sy| and |G_yy| at the point.
  double g, gs, gy, gss, gsy, gyy;
};

// An interval of doubles that contains n/(a rho), the offset of the phase of block n:
// sigma = s + n/(a rho).
Interval fBlockPhase(unsigned a, unsigned n);

// The jet of class m of the base a at (sigma, u), u in [0, 1]; sigma and u are taken exactly.
ClassJet fClassJet(unsigned a, unsigned m, double sigma, double u);

// Starts a new lifetime of the per-thread balls that fClassJet keeps for the box centres it met:
// the jets after it compute them afresh. A search calls it first, so that each search evaluates
// the same functions in the same order whatever ran before it in the process.
void fRenewJetCache();

// An enclosure of |D| at (s, y) for base a and residue q, with the doubles s and y taken exactly.
Interval fDModulus(unsigned a, unsigned q, double s, double y);

// M_ij: an upper bound, valid at every point and for every residue, of |d^i/ds^i d^j/dy^j D|,
// i + j <= 3 (docs/enclosure.md, section "Global derivative bounds"). At s = y = q = 0 the
// a^2 + 1 terms of D and of each derivative align, and |D_{s^i y^j}| equals the exact M_ij there.
double fDDerivativeBound(unsigned a, unsigned is, unsigned iy);

// The M_ij of fDDerivativeBound for every i + j <= 3, for the base a, computed once, at the
// first call for that base: m[i][j] bounds |d^i/ds^i d^j/dy^j D| (and |G_m|'s partials, which are
// those of D at other points).
struct DDerivativeBounds {
  double m[4][4];
};
const DDerivativeBounds& fDDerivativeBounds(unsigned a);

}  // namespace quorvex
