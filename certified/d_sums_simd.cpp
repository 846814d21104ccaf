// The certified D block sums, one grid point at a time, the samples of a block across the
// vector lanes. Compiled once per instruction set by Highway's foreach_target.
//
// For a point (g, b) with s = g + (1 - 1/rho) b and a sample y = j/(5 my), j = my n + zy:
//   v = e(s) e(y/rho),  S0 = sum_k v^k,  S1 = sum_k k v^k,  S2 = sum_k k^2 v^k  (k = 0..4),
//   A, T1, T2 the same sums of the level-0 root e(theta0) (tables), B = e(5 y) (table),
//   D  = A S0 + B
//   X1 = T1 S0 + (A S1)/rho + 5 B                      |D_y|  = 2 pi |X1|
//   X2 = T1 S1 + (A S2)/rho                            |D_gy| = (2 pi)^2 |X2|, D_by = c D_gy
//   X3 = T2 S0 + 2 (T1 S1)/rho + (A S2)/rho^2 + 25 B   |D_yy| = (2 pi)^2 |X3|
//   dabs = |D| + |A| (alpha1 |S1| + alpha2 |S2|) + betaY |X1| + betaGY |X2| + betaYY |X3|
// (docs/certified-bound.md §2), evaluated in the frame turned by conj(v^2), where S0 is real
// and no power of v beyond v^2 is formed; the moduli are those of the unturned values.
// Per point and block: the level-1 rows of the seed samples (every seedStride-th), and per
// residue the largest upper value of dabs there, the pruning threshold (§6.1). One sweep over
// the block then forms the level-1 values of each vector of samples and, for each residue,
// |D|^2, whose maximum gives the block's lower value (§5.2), and dabs in full only where the
// cheap upper bound of §6 exceeds the threshold; the block's upper value is the larger of the
// threshold and the evaluated dabs plus their margin.
// The operation sequence is the one whose rounding budget fSetMargins (phase_tables.cpp)
// adds up; change them together. Only Mul, Add, Sub and Sqrt are used, and the build has
// -ffp-contract=off, so every target computes the same bits.
//
// Vectors are locals and arguments only, never members of structs or arrays, so that the
// sizeless vectors of SVE and RVV compile.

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

// e(s) = e(g) e((1 - 1/rho) b) of the point (zg, zb), one rounded complex product (§5.1).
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

// Adds one block's values to the sums of a point, in the order of n, rounded outward (§5.3).
inline void fAddBlock(const double* upper, const double* lower, DPointSums& sums) {
  for (unsigned q = 0; q < 5; ++q) {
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


// The level-1 quantities of one point at a run of samples, shared by the residues, in the
// frame turned by conj(v^2) (docs/certified-bound.md §2): with x = 2 pi (s + y/rho),
//   R0 = 1 + 2 cos x + 2 cos 2x = conj(v^2) S0 (real),  T = 2 sin x + 4 sin 2x,
//   conj(v^2) S1 = 2 R0 + i T,  conj(v^2) S2 = (R2 + 4 R0) + 4 i T,  R2 = 2 cos x + 8 cos 2x,
//   B' = B conj(v^2);
// rows of R0, T, R2 + 4 R0, B', G = alpha1 |S1| + alpha2 |S2| as computed, and G + its
// margin, an upper bound of the exact G (§5.1, §6).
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

// The level-1 values of one point at the lanes' samples, whose e(y/rho) is w and B is b:
// the quantities of the rows of Level1Rows.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fLevel1(D d, const PhaseTables& t, V er, V ei, V w_r, V w_i, V b_r, V b_i, V& r0,
                        V& tt, V& s2r, V& bpr, V& bpi, V& g, V& gUpper) {
  const V c1 = fMulRe(er, ei, w_r, w_i), s1 = fMulIm(er, ei, w_r, w_i);  // v
  const V c2 = hn::Sub(hn::Mul(c1, c1), hn::Mul(s1, s1));                 // v^2
  const V s2 = hn::Mul(hn::Add(c1, c1), s1);
  // The doublings are exact.
  const V p = hn::Add(c1, c2);
  r0 = hn::Add(hn::Set(d, 1.0), hn::Add(p, p));
  const V h = hn::Add(s1, hn::Add(s2, s2));
  tt = hn::Add(h, h);
  const V c2x2 = hn::Add(c2, c2);
  const V k = hn::Add(c1, hn::Add(c2x2, c2x2));
  const V r0x2 = hn::Add(r0, r0);
  s2r = hn::Add(hn::Add(k, k), hn::Add(r0x2, r0x2));
  const V ttx2 = hn::Add(tt, tt);
  // B conj(v^2)
  bpr = hn::Add(hn::Mul(b_r, c2), hn::Mul(b_i, s2));
  bpi = hn::Sub(hn::Mul(b_i, c2), hn::Mul(b_r, s2));
  const V m1 = fModulus(r0x2, tt), m2 = fModulus(s2r, hn::Add(ttx2, ttx2));
  g = hn::Add(hn::Mul(hn::Set(d, t.k.alpha1), m1), hn::Mul(hn::Set(d, t.k.alpha2), m2));
  gUpper = hn::Add(g, hn::Set(d, t.gMargin));
}

// The level-1 rows at `count` samples whose e(y/rho) is (wr, wi) and B is (br, bi).
template <class D>
HWY_INLINE void fLevel1Pass(D d, const PhaseTables& t, const double* HWY_RESTRICT wr,
                            const double* HWY_RESTRICT wi, const double* HWY_RESTRICT br,
                            const double* HWY_RESTRICT bi, unsigned count, double esr, double esi,
                            const Level1Rows& rows) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const V er = hn::Set(d, esr), ei = hn::Set(d, esi);
  for (unsigned zy = 0; zy < count; zy += lanes) {
    V r0, tt, s2r, bpr, bpi, g, gUpper;
    fLevel1(d, t, er, ei, hn::LoadU(d, wr + zy), hn::LoadU(d, wi + zy), hn::LoadU(d, br + zy),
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
// the unturned values, conj(v^2) having modulus 1).
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fTurnedValues(D d, const PhaseTables& t, const Level0View& l0, unsigned zy, V r0,
                              V tt, V s2r, V bpr, V bpi, V& dr, V& di, V& x1r, V& x1i, V& x2r,
                              V& x2i, V& x3r, V& x3i) {
  const V s1r = hn::Add(r0, r0), s1i = tt;
  const V ttx2 = hn::Add(tt, tt);
  const V s2i = hn::Add(ttx2, ttx2);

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
  const V five = hn::Set(d, 5.0), twentyFive = hn::Set(d, 25.0);
  // X1' = (T1 R0 + c1 (A S1')) + 5 B'
  x1r = hn::Add(hn::Add(hn::Mul(t1r, r0), hn::Mul(c1, as1r)), hn::Mul(five, bpr));
  x1i = hn::Add(hn::Add(hn::Mul(t1i, r0), hn::Mul(c1, as1i)), hn::Mul(five, bpi));
  // X2' = T1 S1' + c1 (A S2')
  x2r = hn::Add(t1s1r, hn::Mul(c1, as2r));
  x2i = hn::Add(t1s1i, hn::Mul(c1, as2i));
  // X3' = ((T2 R0 + c2 (T1 S1')) + c3 (A S2')) + 25 B'
  x3r = hn::Add(hn::Add(hn::Add(hn::Mul(t2r, r0), hn::Mul(c2, t1s1r)), hn::Mul(c3, as2r)),
                hn::Mul(twentyFive, bpr));
  x3i = hn::Add(hn::Add(hn::Add(hn::Mul(t2i, r0), hn::Mul(c2, t1s1i)), hn::Mul(c3, as2i)),
                hn::Mul(twentyFive, bpi));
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
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbsOf(D d, const PhaseTables& t, const Level0View& l0, unsigned zy, V r0, V tt,
                     V s2r, V bpr, V bpi, V g) {
  V dr, di, x1r, x1i, x2r, x2i, x3r, x3i;
  fTurnedValues(d, t, l0, zy, r0, tt, s2r, bpr, bpi, dr, di, x1r, x1i, x2r, x2i, x3r, x3i);
  return fDAbsOfTurned(d, t, l0, zy, g, dr, di, x1r, x1i, x2r, x2i, x3r, x3i);
}

// A sample's upper value fl(dabs + dabsMargin), at least its exact dabs (§5.1).
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fUpperValue(D d, const PhaseTables& t, V dabs) {
  return hn::Add(dabs, hn::Set(d, t.dabsMargin));
}

// The largest upper value of dabs over the seed samples of a block, residue row r (§6.1).
template <class D>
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
    const V dabs = fDAbsOf(d, t, l0, i, hn::LoadU(d, seeds.r0 + i), hn::LoadU(d, seeds.t + i),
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

// One residue at the lanes' samples zy..: |D|^2, whose largest goes to top (§5.2), and dabs in
// full only at the lanes that the pruning test of §6 keeps against the threshold (scaled to
// limit); their upper values go to best. Adds the evaluated lanes to `evaluated`.
// kLast: the vector holds the last samples, and its lanes past zy = my are masked out.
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

template <bool kLast, class D, class V = hn::Vec<D>, class M = hn::Mask<D>>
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
  const V upper = fUpperValue(d, t, fDAbsOf(d, t, l0, zy, r0, tt, s2r, bpr, bpi, g));
  best = hn::Max(best, hn::IfThenElseZero(live, upper));
}

// The level-1 values of the lanes' samples zy.., then the five residues there.
template <bool kLast, class D, class V = hn::Vec<D>>
HWY_INLINE void fSweepStep(D d, const PhaseTables& t, const Level0View* l0,
                           const std::size_t* offset, unsigned zy, const double* HWY_RESTRICT wr,
                           const double* HWY_RESTRICT wi, const double* HWY_RESTRICT br,
                           const double* HWY_RESTRICT bi, V er, V ei, V limit0, V limit1,
                           V limit2, V limit3, V limit4, V& best0, V& best1, V& best2, V& best3,
                           V& best4, V& top0, V& top1, V& top2, V& top3, V& top4,
                           std::size_t& evaluated) {
  const auto valid = hn::FirstN(d, t.grid.my + 1 - zy);
  V r0, tt, s2r, bpr, bpi, g, gUpper;
  fLevel1(d, t, er, ei, hn::LoadU(d, wr + zy), hn::LoadU(d, wi + zy), hn::LoadU(d, br + zy),
          hn::LoadU(d, bi + zy), r0, tt, s2r, bpr, bpi, g, gUpper);
  fResidue<kLast>(d, t, l0[0], offset[0], zy, valid, limit0, r0, tt, s2r, bpr, bpi, g, gUpper,
                  best0, top0, evaluated);
  fResidue<kLast>(d, t, l0[1], offset[1], zy, valid, limit1, r0, tt, s2r, bpr, bpi, g, gUpper,
                  best1, top1, evaluated);
  fResidue<kLast>(d, t, l0[2], offset[2], zy, valid, limit2, r0, tt, s2r, bpr, bpi, g, gUpper,
                  best2, top2, evaluated);
  fResidue<kLast>(d, t, l0[3], offset[3], zy, valid, limit3, r0, tt, s2r, bpr, bpi, g, gUpper,
                  best3, top3, evaluated);
  fResidue<kLast>(d, t, l0[4], offset[4], zy, valid, limit4, r0, tt, s2r, bpr, bpi, g, gUpper,
                  best4, top4, evaluated);
}

// One sweep over the samples of block n for the point with e(s) = (esr, esi): the level-1
// values of each vector of samples once, then the five residues against their thresholds.
// Returns the block's upper values max(threshold, evaluated dabs + margin) and the largest
// |D|^2 of each residue.
template <class D>
HWY_INLINE void fBlockSweep(D d, const PhaseTables& t, unsigned n, double esr, double esi,
                            const double* threshold, double* upper, double* largest,
                            std::size_t& evaluated) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const unsigned my = t.grid.my;
  const double* HWY_RESTRICT wr = t.wRe.data() + std::size_t{my} * n;
  const double* HWY_RESTRICT wi = t.wIm.data() + std::size_t{my} * n;
  const double* HWY_RESTRICT br = t.eRe.data();
  const double* HWY_RESTRICT bi = t.eIm.data();
  const Level0View l0[5] = {fLevel0At(t, n, 0), fLevel0At(t, n, 1), fLevel0At(t, n, 2),
                            fLevel0At(t, n, 3), fLevel0At(t, n, 4)};
  std::size_t offset[5];
  for (unsigned q = 0; q < 5; ++q) offset[q] = fLevel0Offset(t, n, q);
  const V limit0 = hn::Set(d, fPruningLimit(threshold[0]));
  const V limit1 = hn::Set(d, fPruningLimit(threshold[1]));
  const V limit2 = hn::Set(d, fPruningLimit(threshold[2]));
  const V limit3 = hn::Set(d, fPruningLimit(threshold[3]));
  const V limit4 = hn::Set(d, fPruningLimit(threshold[4]));
  V best0 = hn::Set(d, threshold[0]), best1 = hn::Set(d, threshold[1]);
  V best2 = hn::Set(d, threshold[2]), best3 = hn::Set(d, threshold[3]);
  V best4 = hn::Set(d, threshold[4]);
  V top0 = hn::Zero(d), top1 = hn::Zero(d), top2 = hn::Zero(d), top3 = hn::Zero(d);
  V top4 = hn::Zero(d);
  const V er = hn::Set(d, esr), ei = hn::Set(d, esi);
  unsigned zy = 0;
  for (; zy + lanes <= my + 1; zy += lanes)
    fSweepStep<false>(d, t, l0, offset, zy, wr, wi, br, bi, er, ei, limit0, limit1, limit2,
                      limit3, limit4, best0, best1, best2, best3, best4, top0, top1, top2, top3,
                      top4, evaluated);
  if (zy <= my)
    fSweepStep<true>(d, t, l0, offset, zy, wr, wi, br, bi, er, ei, limit0, limit1, limit2,
                     limit3, limit4, best0, best1, best2, best3, best4, top0, top1, top2, top3,
                     top4, evaluated);
  upper[0] = hn::GetLane(hn::MaxOfLanes(d, best0));
  upper[1] = hn::GetLane(hn::MaxOfLanes(d, best1));
  upper[2] = hn::GetLane(hn::MaxOfLanes(d, best2));
  upper[3] = hn::GetLane(hn::MaxOfLanes(d, best3));
  upper[4] = hn::GetLane(hn::MaxOfLanes(d, best4));
  largest[0] = hn::GetLane(hn::MaxOfLanes(d, top0));
  largest[1] = hn::GetLane(hn::MaxOfLanes(d, top1));
  largest[2] = hn::GetLane(hn::MaxOfLanes(d, top2));
  largest[3] = hn::GetLane(hn::MaxOfLanes(d, top3));
  largest[4] = hn::GetLane(hn::MaxOfLanes(d, top4));
}

// The seed rows of the level-1 scratch (fDScratchSize doubles).
Level1Rows fSeedRows(const PhaseTables& t, double* scratch) {
  const std::size_t seedRow = t.seedRow;
  return {scratch,               scratch + seedRow,     scratch + 2 * seedRow,
          scratch + 3 * seedRow, scratch + 4 * seedRow, scratch + 5 * seedRow,
          scratch + 6 * seedRow};
}

// The block values of block n for the point (zg, zb), per residue: the pruning thresholds,
// the upper values max(threshold, evaluated dabs + margin), the largest |D|^2 and the lower
// values. Adds the (sample, q) pairs evaluated in full to `evaluated`.
template <class D>
HWY_INLINE void fPointBlock(D d, const PhaseTables& t, unsigned zg, unsigned zb, unsigned n,
                            const Level1Rows& seeds, double* threshold, double* upper,
                            double* largest, double* lower, std::size_t& evaluated) {
  double esr, esi;
  fPointPhase(t, zg, zb, esr, esi);
  // The thresholds of the pruning: the largest upper values at the seed samples, near the
  // block's largest dabs (§6.1).
  fLevel1Pass(d, t, t.seedWRe.data() + std::size_t{t.seedRow} * n,
              t.seedWIm.data() + std::size_t{t.seedRow} * n, t.seedERe.data(), t.seedEIm.data(),
              t.seedCount, esr, esi, seeds);
  for (unsigned q = 0; q < 5; ++q) threshold[q] = fSeedPass(d, t, (n + q) % 5, seeds);
  evaluated += 5 * std::size_t{t.seedCount};
  fBlockSweep(d, t, n, esr, esi, threshold, upper, largest, evaluated);
  for (unsigned q = 0; q < 5; ++q) lower[q] = fBlockLower(t, largest[q]);
}

void fCertifiedDSumsTarget(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                           double* scratch, DPointSums* out) {
  const hn::ScalableTag<double> d;
  const Level1Rows seeds = fSeedRows(t, scratch);
  for (unsigned p = 0; p < count; ++p) {
    for (unsigned q = 0; q < 5; ++q) out[p].upper[q] = out[p].lower[q] = 0.0;
    out[p].fullEvaluations = 0;
  }
  // Block by block, all points of the run within a block, so that the block's rows of the
  // y tables stay in the core's cache.
  for (unsigned n = 0; n < dBlockCount; ++n)
    for (unsigned p = 0; p < count; ++p) {
      double threshold[5], upper[5], largest[5], lower[5];
      fPointBlock(d, t, zg, zbFirst + p, n, seeds, threshold, upper, largest, lower,
                  out[p].fullEvaluations);
      fAddBlock(upper, lower, out[p]);
    }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace quorvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quorvex {

HWY_EXPORT(fCertifiedDSumsTarget);

void fCertifiedDSums(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                     double* scratch, DPointSums* out) {
  HWY_DYNAMIC_DISPATCH(fCertifiedDSumsTarget)(t, zg, zbFirst, count, scratch, out);
}

std::size_t fDScratchSize(unsigned my) {
  return level1RowCount * fSeedRow(my);
}

}  // namespace quorvex
#endif  // HWY_ONCE

// The tests' entry points into the code above (certified/sample_trace.h), once per target.
#include "certified/sample_trace-inl.h"
