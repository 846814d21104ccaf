// The certified D block sums, one grid point at a time, the samples of a block across the
// vector lanes. Compiled once per instruction set by Highway's foreach_target.
//
// For the base a, a point (g, b) with s = g + (1 - 1/rho) b and a sample y = j/(a my),
// j = my n + zy, with x = s + y/rho (the level-1 phase less its whole number -q):
//   v = e(x),  S0 = sum_k v^k,  S1 = sum_k k v^k,  S2 = sum_k k^2 v^k  (k = 0..a-1),
//   A, T1, T2 the same sums of the level-0 root e(theta0) (tables), B = e(a y) (table),
//   D  = A S0 + B
//   X1 = T1 S0 + (A S1)/rho + a B                      |D_y|  = 2 pi |X1|
//   X2 = T1 S1 + (A S2)/rho                            |D_gy| = (2 pi)^2 |X2|, D_by = c D_gy
//   X3 = T2 S0 + 2 (T1 S1)/rho + (A S2)/rho^2 + a^2 B  |D_yy| = (2 pi)^2 |X3|
//   dabs = |D| + |A| (alpha1 |S1| + alpha2 |S2|) + betaY |X1| + betaGY |X2| + betaYY |X3|
// (docs/certified-bound.md §2), evaluated in the frame turned by conj(e(C x)), C = (a - 1)/2,
// where S0 is real and the harmonics e(j x), 0 < j <= C, are the only powers formed (the
// TurnedFrame of phase_tables.h: powers of v for odd a, odd powers of w = e(x/2) for even a);
// the moduli are those of the unturned values.
// Per point and block: the level-1 rows of the seed samples (every seedStride-th), and per
// residue the largest upper value of dabs there, the pruning threshold (§6.1). One sweep over
// the block then forms the level-1 values of each vector of samples and, for each of the a
// residues, |D|^2, whose maximum gives the block's lower value (§5.2), and dabs in full only
// where the cheap upper bound of §6 exceeds the threshold; the block's upper value is the larger
// of the threshold and the evaluated dabs plus their margin.
// The operation sequence is the one whose rounding budget fSetMargins (phase_tables.cpp)
// adds up; change them together. Only Mul, Add, Sub and Sqrt are used, and the build has
// -ffp-contract=off, so every target computes the same bits. At a = 5 the sequence is the
// original one of that base: its multiples 1, 2, 4 of the turned sums are exact, so the
// products by them give the bits of the doublings.
//
// a = 5 runs an instantiation of its own (A = 5 below), whose harmonics, multiples and residue
// count the compiler knows; every other base runs the general one (A = 0), which reads them
// from the tables. At a = 5 both perform the same operations on the same values
// (fCertifiedDSumsGeneral, sample_trace.h, shows it).
//
// Vectors are locals and arguments only, never members of structs or arrays, so that the
// sizeless vectors of SVE and RVV compile; the residues' running maxima live in memory.

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "certified/d_sums_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "certified/d_sums_simd.h"
#include "certified/sample_trace.h"

#ifndef QUORVEX_CERTIFIED_D_SUMS_ONCE
#define QUORVEX_CERTIFIED_D_SUMS_ONCE
namespace quorvex {
// Rows of the level-1 scratch of one point and block (Level1Rows below).
constexpr std::size_t level1RowCount = 7;

// Outward rounding of a round-to-nearest result: the neighbour away from the exact value's
// side is on the right side of it (docs/certified-bound.md §5.3).
inline double fUp(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }
inline double fDown(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

// e(s) = e(g) e((1 - 1/rho) b) of the point (zg, zb), or e(s/2) in half turns (the tables hold
// the halves then), one rounded complex product (§5.1).
inline void fPointPhase(const PhaseTables& t, unsigned zg, unsigned zb, double& esr, double& esi) {
  esr = t.gRe[zg] * t.bRe[zb] - t.gIm[zg] * t.bIm[zb];
  esi = t.gRe[zg] * t.bIm[zb] + t.gIm[zg] * t.bRe[zb];
}

// sqrt(largest) rounded, times 1 - 2^-51 <= (1 + u)^-2, rounded down: at most |D^| of the
// sample whose |D|^2 computed is `largest` (§5.2).
inline double fRootLower(double largest) { return fDown(std::sqrt(largest) * (1.0 - 0x1p-51)); }

// A block's lower value (§5.2): fRootLower less the modulus error of D, rounded down; at
// least 0. At most the exact |D| of the sample whose |D|^2 computed is `largest`.
inline double fBlockLower(const PhaseTables& t, double largest) {
  const double lower = fDown(fRootLower(largest) - t.dModulusError);
  return lower > 0.0 ? lower : 0.0;
}

// Adds one block's values of the a residues to the sums of a point, in the order of n,
// rounded outward (§5.3).
inline void fAddBlock(unsigned a, const double* upper, const double* lower, DPointSums& sums) {
  for (unsigned q = 0; q < a; ++q) {
    sums.upper[q] = fUp(sums.upper[q] + upper[q]);
    sums.lower[q] = fDown(sums.lower[q] + lower[q]);
  }
}
}  // namespace quorvex
#endif

HWY_BEFORE_NAMESPACE();
namespace quorvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Real and imaginary part of the product (ar + i ai)(br + i bi).
template <class V>
HWY_INLINE V fMulRe(V ar, V ai, V br, V bi) {
  return hn::Sub(hn::Mul(ar, br), hn::Mul(ai, bi));
}
template <class V>
HWY_INLINE V fMulIm(V ar, V ai, V br, V bi) {
  return hn::Add(hn::Mul(ar, bi), hn::Mul(ai, br));
}
template <class V>
HWY_INLINE V fModulus(V re, V im) {
  return hn::Sqrt(hn::Add(hn::Mul(re, re), hn::Mul(im, im)));
}
// (re + i im)^2 = (re re - im im, (re + re) im): the complex product's rounding, one product
// fewer.
template <class V>
HWY_INLINE void fSquare(V re, V im, V& sr, V& si) {
  sr = hn::Sub(hn::Mul(re, re), hn::Mul(im, im));
  si = hn::Mul(hn::Add(re, re), im);
}
// k x for an exact multiple k of the turned frame; k = 1 takes no operation.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fMultiple(D d, double k, V x) {
  return k == 1.0 ? x : hn::Mul(hn::Set(d, k), x);
}

// What an instantiation knows of its base: everything for A = 5, nothing for A = 0 (the base
// of the tables).
template <unsigned A>
HWY_INLINE const TurnedFrame& fFrame(const PhaseTables& t) {
  static constexpr TurnedFrame known = fTurnedFrame(A == 0 ? 1 : A);
  return A == 0 ? t.frame : known;
}
template <unsigned A>
HWY_INLINE unsigned fResidueCount(const PhaseTables& t) {
  return A == 0 ? t.base.a : A;
}

// The level-1 quantities of one point at a run of samples, shared by the residues, in the
// frame turned by conj(e(C x)) (docs/certified-bound.md §2, phase_tables.h):
//   R0 = conj(e(C x)) S0 (real),  T = sum_j j sin 2 pi j x,  S2'r = R2 + C^2 R0,
//   conj(e(C x)) S1 = C R0 + i T,  conj(e(C x)) S2 = S2'r + 2 C i T,  B' = B conj(e(C x));
// rows of R0, T, S2'r, B', G = alpha1 |S1| + alpha2 |S2| as computed, and G + its margin, an
// upper bound of the exact G (§5.1, §6).
struct Level1Rows {
  double* r0;
  double* t;
  double* s2re;
  double* bre;
  double* bim;
  double* g;
  double* gUpper;
};

// Level-0 columns of one residue's row of samples (the full tables or the seed tables).
struct Level0View {
  const double* aRe;
  const double* aIm;
  const double* t1Re;
  const double* t1Im;
  const double* t2Re;
  const double* t2Im;
  const double* absA;
};

// The level-1 values of one point at the lanes' samples, whose e(y/rho) (or its half) is w
// and B is b, the point's e(s) (or its half) being e: the quantities of the rows of
// Level1Rows.
template <unsigned A, class D, class V = hn::Vec<D>>
HWY_INLINE void fLevel1(D d, const PhaseTables& t, V er, V ei, V w_r, V w_i, V b_r, V b_i, V& r0,
                        V& tt, V& s2r, V& bpr, V& bpi, V& g, V& gUpper) {
  const TurnedFrame& f = fFrame<A>(t);
  // The first harmonic, v = e(s) e(y/rho) (odd a) or w = e(s/2) e(y/(2 rho)) (even a); each
  // next one is the last times v: for odd a the second is the square of v, for even a v is
  // the square of w.
  const V h1r = fMulRe(er, ei, w_r, w_i), h1i = fMulIm(er, ei, w_r, w_i);
  V stepR = h1r, stepI = h1i;
  if (f.halfTurns && f.harmonics > 1) fSquare(h1r, h1i, stepR, stepI);
  // The sums over j > 0 of cos, j sin and j^2 cos of the harmonics; the frame e(C x) is the
  // last harmonic (1 without any).
  V hr = h1r, hi = h1i;
  V cs = hn::Zero(d), ts = hn::Zero(d), rs = hn::Zero(d);
  for (unsigned i = 0; i < f.harmonics; ++i) {
    if (i == 1 && !f.halfTurns) {
      fSquare(h1r, h1i, hr, hi);
    } else if (i > 0) {
      const V nr = fMulRe(hr, hi, stepR, stepI), ni = fMulIm(hr, hi, stepR, stepI);
      hr = nr;
      hi = ni;
    }
    const V jsin = fMultiple(d, f.j[i], hi), j2cos = fMultiple(d, f.j2[i], hr);
    cs = i == 0 ? hr : hn::Add(cs, hr);
    ts = i == 0 ? jsin : hn::Add(ts, jsin);
    rs = i == 0 ? j2cos : hn::Add(rs, j2cos);
  }
  const V fr = f.harmonics > 0 ? hr : hn::Set(d, 1.0);
  const V fi = f.harmonics > 0 ? hi : hn::Zero(d);
  // R0 = (1 +) (cs + cs), T = ts + ts, R2 = rs + rs; the doublings are exact.
  const V one = hn::Set(d, 1.0);
  r0 = f.harmonics == 0 ? one : f.halfTurns ? hn::Add(cs, cs) : hn::Add(one, hn::Add(cs, cs));
  tt = hn::Add(ts, ts);
  s2r = hn::Add(hn::Add(rs, rs), fMultiple(d, f.center2, r0));
  // B conj(e(C x))
  bpr = hn::Add(hn::Mul(b_r, fr), hn::Mul(b_i, fi));
  bpi = hn::Sub(hn::Mul(b_i, fr), hn::Mul(b_r, fi));
  const V m1 = fModulus(fMultiple(d, f.center, r0), tt);
  const V m2 = fModulus(s2r, fMultiple(d, f.twoCenter, tt));
  g = hn::Add(hn::Mul(hn::Set(d, t.k.alpha1), m1), hn::Mul(hn::Set(d, t.k.alpha2), m2));
  gUpper = hn::Add(g, hn::Set(d, t.gMargin));
}

// The level-1 rows at `count` samples whose e(y/rho) is (wr, wi) and B is (br, bi).
template <unsigned A, class D>
HWY_INLINE void fLevel1Pass(D d, const PhaseTables& t, const double* HWY_RESTRICT wr,
                            const double* HWY_RESTRICT wi, const double* HWY_RESTRICT br,
                            const double* HWY_RESTRICT bi, unsigned count, double esr, double esi,
                            const Level1Rows& rows) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const V er = hn::Set(d, esr), ei = hn::Set(d, esi);
  for (unsigned zy = 0; zy < count; zy += lanes) {
    V r0, tt, s2r, bpr, bpi, g, gUpper;
    fLevel1<A>(d, t, er, ei, hn::LoadU(d, wr + zy), hn::LoadU(d, wi + zy), hn::LoadU(d, br + zy),
               hn::LoadU(d, bi + zy), r0, tt, s2r, bpr, bpi, g, gUpper);
    hn::StoreU(r0, d, rows.r0 + zy);
    hn::StoreU(tt, d, rows.t + zy);
    hn::StoreU(s2r, d, rows.s2re + zy);
    hn::StoreU(bpr, d, rows.bre + zy);
    hn::StoreU(bpi, d, rows.bim + zy);
    hn::StoreU(g, d, rows.g + zy);
    hn::StoreU(gUpper, d, rows.gUpper + zy);
  }
}

// D', X1', X2', X3' at the lanes' samples zy.. of a row, from the level-0 columns l0 of a
// residue and the point's level-1 values there, all in the turned frame (moduli are those of
// the unturned values, conj(e(C x)) having modulus 1).
template <unsigned A, class D, class V = hn::Vec<D>>
HWY_INLINE void fTurnedValues(D d, const PhaseTables& t, const Level0View& l0, unsigned zy, V r0,
                              V tt, V s2r, V bpr, V bpi, V& dr, V& di, V& x1r, V& x1i, V& x2r,
                              V& x2i, V& x3r, V& x3i) {
  const TurnedFrame& f = fFrame<A>(t);
  const V s1r = fMultiple(d, f.center, r0), s1i = tt;
  const V s2i = fMultiple(d, f.twoCenter, tt);

  const V ar = hn::LoadU(d, l0.aRe + zy), ai = hn::LoadU(d, l0.aIm + zy);
  const V t1r = hn::LoadU(d, l0.t1Re + zy), t1i = hn::LoadU(d, l0.t1Im + zy);
  const V t2r = hn::LoadU(d, l0.t2Re + zy), t2i = hn::LoadU(d, l0.t2Im + zy);

  // D' = A R0 + B'
  dr = hn::Add(hn::Mul(ar, r0), bpr);
  di = hn::Add(hn::Mul(ai, r0), bpi);
  const V as1r = fMulRe(ar, ai, s1r, s1i), as1i = fMulIm(ar, ai, s1r, s1i);
  const V as2r = fMulRe(ar, ai, s2r, s2i), as2i = fMulIm(ar, ai, s2r, s2i);
  const V t1s1r = fMulRe(t1r, t1i, s1r, s1i), t1s1i = fMulIm(t1r, t1i, s1r, s1i);
  const V c1 = hn::Set(d, t.k.invRho), c2 = hn::Set(d, t.k.twoInvRho), c3 = hn::Set(d, t.k.invRho2);
  const V base = hn::Set(d, f.base), base2 = hn::Set(d, f.base2);
  // X1' = (T1 R0 + c1 (A S1')) + a B'
  x1r = hn::Add(hn::Add(hn::Mul(t1r, r0), hn::Mul(c1, as1r)), hn::Mul(base, bpr));
  x1i = hn::Add(hn::Add(hn::Mul(t1i, r0), hn::Mul(c1, as1i)), hn::Mul(base, bpi));
  // X2' = T1 S1' + c1 (A S2')
  x2r = hn::Add(t1s1r, hn::Mul(c1, as2r));
  x2i = hn::Add(t1s1i, hn::Mul(c1, as2i));
  // X3' = ((T2 R0 + c2 (T1 S1')) + c3 (A S2')) + a^2 B'
  x3r = hn::Add(hn::Add(hn::Add(hn::Mul(t2r, r0), hn::Mul(c2, t1s1r)), hn::Mul(c3, as2r)),
                hn::Mul(base2, bpr));
  x3i = hn::Add(hn::Add(hn::Add(hn::Mul(t2i, r0), hn::Mul(c2, t1s1i)), hn::Mul(c3, as2i)),
                hn::Mul(base2, bpi));
}

// dabs from the turned values and G at the lanes' samples zy.. of a row (§2, §5.1).
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbsOfTurned(D d, const PhaseTables& t, const Level0View& l0, unsigned zy, V g,
                           V dr, V di, V x1r, V x1i, V x2r, V x2i, V x3r, V x3i) {
  const V absA = hn::LoadU(d, l0.absA + zy);
  V dabs = hn::Add(fModulus(dr, di), hn::Mul(absA, g));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaY), fModulus(x1r, x1i)));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaGY), fModulus(x2r, x2i)));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaYY), fModulus(x3r, x3i)));
  return dabs;
}

// dabs in full at the lanes' samples zy.. of a row: fTurnedValues, then fDAbsOfTurned.
template <unsigned A, class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbsOf(D d, const PhaseTables& t, const Level0View& l0, unsigned zy, V r0, V tt,
                     V s2r, V bpr, V bpi, V g) {
  V dr, di, x1r, x1i, x2r, x2i, x3r, x3i;
  fTurnedValues<A>(d, t, l0, zy, r0, tt, s2r, bpr, bpi, dr, di, x1r, x1i, x2r, x2i, x3r, x3i);
  return fDAbsOfTurned(d, t, l0, zy, g, dr, di, x1r, x1i, x2r, x2i, x3r, x3i);
}

// A sample's upper value fl(dabs + dabsMargin), at least its exact dabs (§5.1).
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fUpperValue(D d, const PhaseTables& t, V dabs) {
  return hn::Add(dabs, hn::Set(d, t.dabsMargin));
}

// The largest upper value of dabs over the seed samples of a block, residue row r (§6.1).
template <unsigned A, class D>
HWY_INLINE double fSeedPass(D d, const PhaseTables& t, unsigned r, const Level1Rows& seeds) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const std::size_t at = std::size_t{t.seedRow} * r;
  const Level0View l0{t.seedARe.data() + at,  t.seedAIm.data() + at,  t.seedT1Re.data() + at,
                      t.seedT1Im.data() + at, t.seedT2Re.data() + at, t.seedT2Im.data() + at,
                      t.seedAbsA.data() + at};
  V best = hn::Zero(d);
  for (unsigned i = 0; i < t.seedCount; i += lanes) {
    const auto valid = hn::FirstN(d, t.seedCount - i);
    const V dabs = fDAbsOf<A>(d, t, l0, i, hn::LoadU(d, seeds.r0 + i), hn::LoadU(d, seeds.t + i),
                              hn::LoadU(d, seeds.s2re + i), hn::LoadU(d, seeds.bre + i),
                              hn::LoadU(d, seeds.bim + i), hn::LoadU(d, seeds.g + i));
    best = hn::Max(best, hn::IfThenElseZero(valid, fUpperValue(d, t, dabs)));
  }
  return hn::GetLane(hn::MaxOfLanes(d, best));
}

// The level-0 columns of the row of residue q in block n of the full tables.
Level0View fLevel0At(const PhaseTables& t, unsigned n, unsigned q) {
  const std::size_t at = fLevel0Offset(t, n, q);
  return {t.aRe.data() + at,  t.aIm.data() + at,  t.t1Re.data() + at, t.t1Im.data() + at,
          t.t2Re.data() + at, t.t2Im.data() + at, t.absA.data() + at};
}

// |D|^2 computed, fl(fl(Dr^2) + fl(Di^2)) of D' = A R0 + B', at the lanes' samples zy.. (§5.2).
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDSquare(D d, const Level0View& l0, unsigned zy, V r0, V bpr, V bpi) {
  const V dr = hn::Add(hn::Mul(hn::LoadU(d, l0.aRe + zy), r0), bpr);
  const V di = hn::Add(hn::Mul(hn::LoadU(d, l0.aIm + zy), r0), bpi);
  return hn::Add(hn::Mul(dr, dr), hn::Mul(di, di));
}

// The scaled threshold of the pruning test: scaling it down by 1 - 2^-48 before the
// subtraction covers the roundings of the test (§6.2).
inline double fPruningLimit(double threshold) { return threshold * (1.0 - 0x1p-48); }

// The pruning test of §6.2 at the lanes: x = limit - (slack + |A| G upper) computed, and the
// lanes where x > 0 and |D|^2 computed <= x^2 (1 - 2^-40) computed, those whose exact dabs is
// at most the threshold. Sets x.
template <class D, class V = hn::Vec<D>>
HWY_INLINE hn::Mask<D> fDroppable(D d, V limit, V slack, V absA, V gUpper, V sq, V& x) {
  x = hn::Sub(limit, hn::Add(slack, hn::Mul(absA, gUpper)));
  return hn::And(hn::Gt(x, hn::Zero(d)), hn::Le(sq, hn::Mul(hn::Mul(x, x), hn::Set(d, 1.0 - 0x1p-40))));
}

// One residue at the lanes' samples zy..: |D|^2, whose largest goes to top (§5.2), and dabs in
// full only at the lanes that the pruning test of §6 keeps against the threshold (scaled to
// limit); their upper values go to best. Adds the evaluated lanes to `evaluated`.
// kLast: the vector holds the last samples, and its lanes past zy = my are masked out.
template <bool kLast, unsigned A, class D, class V = hn::Vec<D>, class M = hn::Mask<D>>
HWY_INLINE void fResidue(D d, const PhaseTables& t, const Level0View& l0, std::size_t offset,
                         unsigned zy, M valid, V limit, V r0, V tt, V s2r, V bpr, V bpi, V g,
                         V gUpper, V& best, V& top, std::size_t& evaluated) {
  V sq = fDSquare(d, l0, zy, r0, bpr, bpi);
  if (kLast) sq = hn::IfThenElseZero(valid, sq);
  top = hn::Max(top, sq);
  // A sample can be left out when |D| + |A| G + slack <= threshold (§6).
  V x;
  const auto droppable = fDroppable(d, limit, hn::LoadU(d, t.slack.data() + offset + zy),
                                    hn::LoadU(d, l0.absA + zy), gUpper, sq, x);
  const auto live = kLast ? hn::AndNot(droppable, valid) : hn::Not(droppable);
  if (hn::AllFalse(d, live)) return;
  evaluated += hn::CountTrue(d, live);
  const V upper = fUpperValue(d, t, fDAbsOf<A>(d, t, l0, zy, r0, tt, s2r, bpr, bpi, g));
  best = hn::Max(best, hn::IfThenElseZero(live, upper));
}

// f(q, best, top) for the five residues of A = 5 and their registers.
template <class F, class V>
HWY_INLINE void fEachOfFive(const F& f, V& b0, V& b1, V& b2, V& b3, V& b4, V& t0, V& t1, V& t2,
                            V& t3, V& t4) {
  f(0, b0, t0);
  f(1, b1, t1);
  f(2, b2, t2);
  f(3, b3, t3);
  f(4, b4, t4);
}

// The level-1 values of the lanes' samples zy.., then the a residues there against their
// pruning limits. The running maxima of the block, per residue q the upper values (best) and
// the largest |D|^2 (top), are for A = 5 the registers b0..b4, t0..t4, for A = 0 a vector of
// lanes each at best + q lanes and top + q lanes.
template <bool kLast, unsigned A, class D, class V = hn::Vec<D>>
HWY_INLINE void fSweepStep(D d, const PhaseTables& t, const Level0View* l0,
                           const std::size_t* offset, unsigned zy, const double* HWY_RESTRICT wr,
                           const double* HWY_RESTRICT wi, const double* HWY_RESTRICT br,
                           const double* HWY_RESTRICT bi, V er, V ei, const double* limit, V& b0,
                           V& b1, V& b2, V& b3, V& b4, V& t0, V& t1, V& t2, V& t3, V& t4,
                           double* HWY_RESTRICT best, double* HWY_RESTRICT top,
                           std::size_t& evaluated) {
  const std::size_t lanes = hn::Lanes(d);
  const auto valid = hn::FirstN(d, t.grid.my + 1 - zy);
  V r0, tt, s2r, bpr, bpi, g, gUpper;
  fLevel1<A>(d, t, er, ei, hn::LoadU(d, wr + zy), hn::LoadU(d, wi + zy), hn::LoadU(d, br + zy),
             hn::LoadU(d, bi + zy), r0, tt, s2r, bpr, bpi, g, gUpper);
  auto residue = [&](unsigned q, V& best, V& top) {
    fResidue<kLast, A>(d, t, l0[q], offset[q], zy, valid, hn::Set(d, limit[q]), r0, tt, s2r,
                       bpr, bpi, g, gUpper, best, top, evaluated);
  };
  if constexpr (A == 5) {
    fEachOfFive(residue, b0, b1, b2, b3, b4, t0, t1, t2, t3, t4);
  } else {
    for (unsigned q = 0; q < t.base.a; ++q) {
      V bq = hn::Load(d, best + q * lanes), tq = hn::Load(d, top + q * lanes);
      residue(q, bq, tq);
      hn::Store(bq, d, best + q * lanes);
      hn::Store(tq, d, top + q * lanes);
    }
  }
}

// One sweep over the samples of block n for the point with e(s) = (esr, esi): the level-1
// values of each vector of samples once, then the a residues against their thresholds.
// Returns the block's upper values max(threshold, evaluated dabs + margin) and the largest
// |D|^2 of each residue.
template <unsigned A, class D>
HWY_INLINE void fBlockSweep(D d, const PhaseTables& t, unsigned n, double esr, double esi,
                            const double* threshold, double* upper, double* largest,
                            std::size_t& evaluated) {
  using V = hn::Vec<D>;
  constexpr std::size_t maxLanes = hn::MaxLanes(D());
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const unsigned my = t.grid.my, a = fResidueCount<A>(t);
  const double* HWY_RESTRICT wr = t.wRe.data() + std::size_t{my} * n;
  const double* HWY_RESTRICT wi = t.wIm.data() + std::size_t{my} * n;
  const double* HWY_RESTRICT br = t.eRe.data();
  const double* HWY_RESTRICT bi = t.eIm.data();
  Level0View l0[maxBase];
  std::size_t offset[maxBase];
  double limit[maxBase];
  HWY_ALIGN double best[maxBase * maxLanes];
  HWY_ALIGN double top[maxBase * maxLanes];
  for (unsigned q = 0; q < a; ++q) {
    l0[q] = fLevel0At(t, n, q);
    offset[q] = fLevel0Offset(t, n, q);
    limit[q] = fPruningLimit(threshold[q]);
    hn::Store(hn::Set(d, threshold[q]), d, best + q * lanes);
    hn::Store(hn::Zero(d), d, top + q * lanes);
  }
  // The registers of A = 5 start from the same values (A = 0 leaves them unused).
  V b0 = hn::Set(d, A == 5 ? threshold[0] : 0.0), b1 = hn::Set(d, A == 5 ? threshold[1] : 0.0);
  V b2 = hn::Set(d, A == 5 ? threshold[2] : 0.0), b3 = hn::Set(d, A == 5 ? threshold[3] : 0.0);
  V b4 = hn::Set(d, A == 5 ? threshold[4] : 0.0);
  V t0 = hn::Zero(d), t1 = hn::Zero(d), t2 = hn::Zero(d), t3 = hn::Zero(d), t4 = hn::Zero(d);
  const V er = hn::Set(d, esr), ei = hn::Set(d, esi);
  unsigned zy = 0;
  for (; zy + lanes <= my + 1; zy += lanes)
    fSweepStep<false, A>(d, t, l0, offset, zy, wr, wi, br, bi, er, ei, limit, b0, b1, b2, b3, b4,
                         t0, t1, t2, t3, t4, best, top, evaluated);
  if (zy <= my)
    fSweepStep<true, A>(d, t, l0, offset, zy, wr, wi, br, bi, er, ei, limit, b0, b1, b2, b3, b4,
                        t0, t1, t2, t3, t4, best, top, evaluated);
  auto reduce = [&](unsigned q, V& bestQ, V& topQ) {
    upper[q] = hn::GetLane(hn::MaxOfLanes(d, bestQ));
    largest[q] = hn::GetLane(hn::MaxOfLanes(d, topQ));
  };
  if constexpr (A == 5) {
    fEachOfFive(reduce, b0, b1, b2, b3, b4, t0, t1, t2, t3, t4);
  } else {
    for (unsigned q = 0; q < a; ++q) {
      V bq = hn::Load(d, best + q * lanes), tq = hn::Load(d, top + q * lanes);
      reduce(q, bq, tq);
    }
  }
}

// The seed rows of the level-1 scratch (fDScratchSize doubles).
Level1Rows fSeedRows(const PhaseTables& t, double* scratch) {
  const std::size_t seedRow = t.seedRow;
  return {scratch,               scratch + seedRow,     scratch + 2 * seedRow,
          scratch + 3 * seedRow, scratch + 4 * seedRow, scratch + 5 * seedRow,
          scratch + 6 * seedRow};
}

// The block values of block n for the point (zg, zb), per residue q < a: the pruning
// thresholds, the upper values max(threshold, evaluated dabs + margin), the largest |D|^2 and
// the lower values. Adds the (sample, q) pairs evaluated in full to `evaluated`.
template <unsigned A, class D>
HWY_INLINE void fPointBlock(D d, const PhaseTables& t, unsigned zg, unsigned zb, unsigned n,
                            const Level1Rows& seeds, double* threshold, double* upper,
                            double* largest, double* lower, std::size_t& evaluated) {
  const unsigned a = fResidueCount<A>(t);
  double esr, esi;
  fPointPhase(t, zg, zb, esr, esi);
  // The thresholds of the pruning: the largest upper values at the seed samples, near the
  // block's largest dabs (§6.1).
  fLevel1Pass<A>(d, t, t.seedWRe.data() + std::size_t{t.seedRow} * n,
                 t.seedWIm.data() + std::size_t{t.seedRow} * n, t.seedERe.data(),
                 t.seedEIm.data(), t.seedCount, esr, esi, seeds);
  for (unsigned q = 0; q < a; ++q) threshold[q] = fSeedPass<A>(d, t, (n + q) % a, seeds);
  evaluated += std::size_t{a} * t.seedCount;
  fBlockSweep<A>(d, t, n, esr, esi, threshold, upper, largest, evaluated);
  for (unsigned q = 0; q < a; ++q) lower[q] = fBlockLower(t, largest[q]);
}

template <unsigned A>
void fCertifiedDSumsRun(const PhaseTables& t, const GridPoint* points, unsigned count,
                        double* scratch, DPointSums* out) {
  const hn::ScalableTag<double> d;
  const Level1Rows seeds = fSeedRows(t, scratch);
  for (unsigned p = 0; p < count; ++p) out[p] = DPointSums{};
  // Block by block, all points of the run within a block, so that the block's rows of the
  // y tables stay in the core's cache.
  for (unsigned n = 0; n <= t.base.dLastBlock; ++n)
    for (unsigned p = 0; p < count; ++p) {
      double threshold[maxBase], upper[maxBase], largest[maxBase], lower[maxBase];
      fPointBlock<A>(d, t, points[p].zg, points[p].zb, n, seeds, threshold, upper, largest,
                     lower, out[p].fullEvaluations);
      fAddBlock(t.base.a, upper, lower, out[p]);
    }
}

// The a = 5 instantiation for a = 5, the general one for every other base.
void fCertifiedDSumsTarget(const PhaseTables& t, const GridPoint* points, unsigned count,
                           double* scratch, DPointSums* out) {
  if (t.base.a == 5)
    fCertifiedDSumsRun<5>(t, points, count, scratch, out);
  else
    fCertifiedDSumsRun<0>(t, points, count, scratch, out);
}

void fCertifiedDSumsGeneralTarget(const PhaseTables& t, const GridPoint* points, unsigned count,
                                  double* scratch, DPointSums* out) {
  fCertifiedDSumsRun<0>(t, points, count, scratch, out);
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace quorvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quorvex {

HWY_EXPORT(fCertifiedDSumsTarget);
HWY_EXPORT(fCertifiedDSumsGeneralTarget);

namespace {

// The points (zg, zbFirst + i), i < count, in runs of at most pointRun, through `sums`.
template <class F>
void fRowPoints(unsigned zg, unsigned zbFirst, unsigned count, DPointSums* out, const F& sums) {
  constexpr unsigned pointRun = 64;
  GridPoint points[pointRun];
  for (unsigned first = 0; first < count; first += pointRun) {
    const unsigned run = std::min(pointRun, count - first);
    for (unsigned i = 0; i < run; ++i) points[i] = {zg, zbFirst + first + i};
    sums(points, run, out + first);
  }
}

}  // namespace

void fCertifiedDSumsAt(const PhaseTables& t, const GridPoint* points, unsigned count,
                       double* scratch, DPointSums* out) {
  HWY_DYNAMIC_DISPATCH(fCertifiedDSumsTarget)(t, points, count, scratch, out);
}

void fCertifiedDSums(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                     double* scratch, DPointSums* out) {
  fRowPoints(zg, zbFirst, count, out, [&](const GridPoint* points, unsigned run, DPointSums* o) {
    fCertifiedDSumsAt(t, points, run, scratch, o);
  });
}

void fCertifiedDSumsGeneral(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                            double* scratch, DPointSums* out) {
  fRowPoints(zg, zbFirst, count, out, [&](const GridPoint* points, unsigned run, DPointSums* o) {
    HWY_DYNAMIC_DISPATCH(fCertifiedDSumsGeneralTarget)(t, points, run, scratch, o);
  });
}

std::size_t fDScratchSize(unsigned my) {
  return level1RowCount * fSeedRow(my);
}

}  // namespace quorvex
#endif  // HWY_ONCE

// The tests' entry points into the code above (certified/sample_trace.h), once per target.
#include "certified/sample_trace-inl.h"
