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
// (docs/certified-bound.md §2). Per block and residue:
//   pass 1: |D|^2 at every sample, its maximum giving the block's lower value (§5.2);
//   pass 2: dabs in full only where the cheap upper bound sqrt(|D|^2) + slack exceeds that
//           lower value (§6); the block's upper value is the larger of the lower value and
//           the evaluated dabs plus their margin.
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

#include "certified/d_sums_simd.h"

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

// Outward rounding of a round-to-nearest result: the neighbour away from the exact value's
// side is on the right side of it (docs/certified-bound.md §5.3).
double fUp(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }
double fDown(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }

// The level-1 quantities of one point at the samples of a block, shared by the residues:
// rows of S0, S1, S2 (real and imaginary parts), G = alpha1 |S1| + alpha2 |S2| as computed,
// and G + its margin, an upper bound of the exact G (§5.1, §6).
struct Level1Rows {
  double* s0re;
  double* s0im;
  double* s1re;
  double* s1im;
  double* s2re;
  double* s2im;
  double* g;
  double* gUpper;
};

template <class D>
HWY_INLINE void fLevel1Pass(D d, const PhaseTables& t, unsigned n, double esr, double esi,
                            const Level1Rows& rows) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const double* HWY_RESTRICT wr = t.wRe.data() + std::size_t{t.grid.my} * n;
  const double* HWY_RESTRICT wi = t.wIm.data() + std::size_t{t.grid.my} * n;
  const V er = hn::Set(d, esr), ei = hn::Set(d, esi), one = hn::Set(d, 1.0);
  const V k2 = hn::Set(d, 2.0), k3 = hn::Set(d, 3.0), k4 = hn::Set(d, 4.0);
  const V k9 = hn::Set(d, 9.0), k16 = hn::Set(d, 16.0);
  const V alpha1 = hn::Set(d, t.k.alpha1), alpha2 = hn::Set(d, t.k.alpha2);
  const V gMargin = hn::Set(d, t.gMargin);
  for (unsigned zy = 0; zy <= t.grid.my; zy += lanes) {
    const V w_r = hn::LoadU(d, wr + zy), w_i = hn::LoadU(d, wi + zy);
    const V vr = fMulRe(er, ei, w_r, w_i), vi = fMulIm(er, ei, w_r, w_i);
    const V v2r = fMulRe(vr, vi, vr, vi), v2i = fMulIm(vr, vi, vr, vi);
    const V v3r = fMulRe(v2r, v2i, vr, vi), v3i = fMulIm(v2r, v2i, vr, vi);
    const V v4r = fMulRe(v2r, v2i, v2r, v2i), v4i = fMulIm(v2r, v2i, v2r, v2i);
    // S0 = (((1 + v) + v^2) + v^3) + v^4; the imaginary part of 1 + v is that of v, exactly.
    hn::StoreU(hn::Add(hn::Add(hn::Add(hn::Add(one, vr), v2r), v3r), v4r), d, rows.s0re + zy);
    hn::StoreU(hn::Add(hn::Add(hn::Add(vi, v2i), v3i), v4i), d, rows.s0im + zy);
    const V s1r = hn::Add(hn::Add(hn::Add(vr, hn::Mul(k2, v2r)), hn::Mul(k3, v3r)), hn::Mul(k4, v4r));
    const V s1i = hn::Add(hn::Add(hn::Add(vi, hn::Mul(k2, v2i)), hn::Mul(k3, v3i)), hn::Mul(k4, v4i));
    const V s2r = hn::Add(hn::Add(hn::Add(vr, hn::Mul(k4, v2r)), hn::Mul(k9, v3r)), hn::Mul(k16, v4r));
    const V s2i = hn::Add(hn::Add(hn::Add(vi, hn::Mul(k4, v2i)), hn::Mul(k9, v3i)), hn::Mul(k16, v4i));
    hn::StoreU(s1r, d, rows.s1re + zy);
    hn::StoreU(s1i, d, rows.s1im + zy);
    hn::StoreU(s2r, d, rows.s2re + zy);
    hn::StoreU(s2i, d, rows.s2im + zy);
    const V g = hn::Add(hn::Mul(alpha1, fModulus(s1r, s1i)), hn::Mul(alpha2, fModulus(s2r, s2i)));
    hn::StoreU(g, d, rows.g + zy);
    hn::StoreU(hn::Add(g, gMargin), d, rows.gUpper + zy);
  }
}

// |D|^2 at the samples of block n for residue q into dsq; returns the largest.
template <class D>
HWY_INLINE double fModulusPass(D d, const PhaseTables& t, std::size_t offset,
                               const Level1Rows& rows, double* HWY_RESTRICT dsq) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const unsigned my = t.grid.my;
  const double* HWY_RESTRICT ar = t.aRe.data() + offset;
  const double* HWY_RESTRICT ai = t.aIm.data() + offset;
  const double* HWY_RESTRICT br = t.eRe.data();
  const double* HWY_RESTRICT bi = t.eIm.data();
  const double* HWY_RESTRICT s0re = rows.s0re;
  const double* HWY_RESTRICT s0im = rows.s0im;
  V largest = hn::Zero(d);
  unsigned zy = 0;
  for (; zy + lanes <= my + 1; zy += lanes) {
    const V a_r = hn::LoadU(d, ar + zy), a_i = hn::LoadU(d, ai + zy);
    const V sr = hn::LoadU(d, s0re + zy), si = hn::LoadU(d, s0im + zy);
    const V dr = hn::Add(fMulRe(a_r, a_i, sr, si), hn::LoadU(d, br + zy));
    const V di = hn::Add(fMulIm(a_r, a_i, sr, si), hn::LoadU(d, bi + zy));
    const V sq = hn::Add(hn::Mul(dr, dr), hn::Mul(di, di));
    hn::StoreU(sq, d, dsq + zy);
    largest = hn::Max(largest, sq);
  }
  if (zy <= my) {  // the last samples: lanes past zy = my are masked out
    const auto valid = hn::FirstN(d, my + 1 - zy);
    const V a_r = hn::LoadU(d, ar + zy), a_i = hn::LoadU(d, ai + zy);
    const V sr = hn::LoadU(d, s0re + zy), si = hn::LoadU(d, s0im + zy);
    const V dr = hn::Add(fMulRe(a_r, a_i, sr, si), hn::LoadU(d, br + zy));
    const V di = hn::Add(fMulIm(a_r, a_i, sr, si), hn::LoadU(d, bi + zy));
    const V sq = hn::IfThenElseZero(valid, hn::Add(hn::Mul(dr, dr), hn::Mul(di, di)));
    hn::StoreU(sq, d, dsq + zy);
    largest = hn::Max(largest, sq);
  }
  return hn::GetLane(hn::MaxOfLanes(d, largest));
}

// The first zy with dsq[zy] == value (a value that dsq holds).
template <class D>
HWY_INLINE unsigned fFirstIndexOf(D d, const double* HWY_RESTRICT dsq, double value) {
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const auto target = hn::Set(d, value);
  for (unsigned zy = 0;; zy += lanes) {
    const intptr_t lane = hn::FindFirstTrue(d, hn::Eq(hn::LoadU(d, dsq + zy), target));
    if (lane >= 0) return zy + static_cast<unsigned>(lane);
  }
}

// dabs in full at the lanes' samples zy.. of a block, residue q (level-0 row at offset), from
// the block's level-1 rows.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbs(D d, const PhaseTables& t, std::size_t offset, unsigned zy,
                   const Level1Rows& rows) {
  const V s0r = hn::LoadU(d, rows.s0re + zy), s0i = hn::LoadU(d, rows.s0im + zy);
  const V s1r = hn::LoadU(d, rows.s1re + zy), s1i = hn::LoadU(d, rows.s1im + zy);
  const V s2r = hn::LoadU(d, rows.s2re + zy), s2i = hn::LoadU(d, rows.s2im + zy);
  const V g = hn::LoadU(d, rows.g + zy);

  const V ar = hn::LoadU(d, t.aRe.data() + offset + zy), ai = hn::LoadU(d, t.aIm.data() + offset + zy);
  const V t1r = hn::LoadU(d, t.t1Re.data() + offset + zy), t1i = hn::LoadU(d, t.t1Im.data() + offset + zy);
  const V t2r = hn::LoadU(d, t.t2Re.data() + offset + zy), t2i = hn::LoadU(d, t.t2Im.data() + offset + zy);
  const V absA = hn::LoadU(d, t.absA.data() + offset + zy);

  // D = A S0 + B
  const V dr = hn::Add(fMulRe(ar, ai, s0r, s0i), hn::LoadU(d, t.eRe.data() + zy));
  const V di = hn::Add(fMulIm(ar, ai, s0r, s0i), hn::LoadU(d, t.eIm.data() + zy));
  const V as1r = fMulRe(ar, ai, s1r, s1i), as1i = fMulIm(ar, ai, s1r, s1i);
  const V as2r = fMulRe(ar, ai, s2r, s2i), as2i = fMulIm(ar, ai, s2r, s2i);
  const V t1s0r = fMulRe(t1r, t1i, s0r, s0i), t1s0i = fMulIm(t1r, t1i, s0r, s0i);
  const V t1s1r = fMulRe(t1r, t1i, s1r, s1i), t1s1i = fMulIm(t1r, t1i, s1r, s1i);
  const V t2s0r = fMulRe(t2r, t2i, s0r, s0i), t2s0i = fMulIm(t2r, t2i, s0r, s0i);
  const V c1 = hn::Set(d, t.k.invRho), c2 = hn::Set(d, t.k.twoInvRho), c3 = hn::Set(d, t.k.invRho2);
  // X1 = (T1 S0 + c1 (A S1)) + 5 B
  const V x1r = hn::Add(hn::Add(t1s0r, hn::Mul(c1, as1r)), hn::LoadU(d, t.e5Re.data() + zy));
  const V x1i = hn::Add(hn::Add(t1s0i, hn::Mul(c1, as1i)), hn::LoadU(d, t.e5Im.data() + zy));
  // X2 = T1 S1 + c1 (A S2)
  const V x2r = hn::Add(t1s1r, hn::Mul(c1, as2r));
  const V x2i = hn::Add(t1s1i, hn::Mul(c1, as2i));
  // X3 = ((T2 S0 + c2 (T1 S1)) + c3 (A S2)) + 25 B
  const V x3r = hn::Add(hn::Add(hn::Add(t2s0r, hn::Mul(c2, t1s1r)), hn::Mul(c3, as2r)),
                        hn::LoadU(d, t.e25Re.data() + zy));
  const V x3i = hn::Add(hn::Add(hn::Add(t2s0i, hn::Mul(c2, t1s1i)), hn::Mul(c3, as2i)),
                        hn::LoadU(d, t.e25Im.data() + zy));

  V dabs = hn::Add(fModulus(dr, di), hn::Mul(absA, g));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaY), fModulus(x1r, x1i)));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaGY), fModulus(x2r, x2i)));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaYY), fModulus(x3r, x3i)));
  return dabs;
}

// The block's upper value: max(threshold, evaluated dabs + margin), evaluating only the
// samples that the pruning test of §6 keeps against the threshold. Returns it; adds the
// evaluated lanes to `evaluated`.
template <class D>
HWY_INLINE double fUpperPass(D d, const PhaseTables& t, std::size_t offset, const Level1Rows& rows,
                             const double* HWY_RESTRICT dsq, double threshold,
                             std::size_t& evaluated) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const unsigned my = t.grid.my;
  // Scaling the threshold down by 1 - 2^-48 before the subtraction covers the roundings
  // of the test (§6).
  const V limit = hn::Set(d, threshold * (1.0 - 0x1p-48));
  const V shrink = hn::Set(d, 1.0 - 0x1p-40);
  const V margin = hn::Set(d, t.dabsMargin);
  const double* HWY_RESTRICT slack = t.slack.data() + offset;
  const double* HWY_RESTRICT absA = t.absA.data() + offset;
  const double* HWY_RESTRICT gUpper = rows.gUpper;
  V best = hn::Set(d, threshold);
  for (unsigned zy = 0; zy <= my; zy += lanes) {
    // A sample can be left out when |D| + |A| G + slack <= threshold: with
    // x = threshold (1 - 2^-48) - (slack + |A| G upper) computed, x > 0 and
    // |D|^2 computed <= x^2 (1 - 2^-40) computed (§6).
    const V x = hn::Sub(limit, hn::Add(hn::LoadU(d, slack + zy),
                                       hn::Mul(hn::LoadU(d, absA + zy), hn::LoadU(d, gUpper + zy))));
    const auto droppable = hn::And(hn::Gt(x, hn::Zero(d)),
                                   hn::Le(hn::LoadU(d, dsq + zy), hn::Mul(hn::Mul(x, x), shrink)));
    const auto live = hn::AndNot(droppable, hn::FirstN(d, my + 1 - zy));
    if (hn::AllFalse(d, live)) continue;
    evaluated += hn::CountTrue(d, live);
    const V upper = hn::Add(fDAbs(d, t, offset, zy, rows), margin);
    best = hn::Max(best, hn::IfThenElseZero(live, upper));
  }
  return hn::GetLane(hn::MaxOfLanes(d, best));
}

void fCertifiedDSumsTarget(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                           double* scratch, DPointSums* out) {
  const hn::ScalableTag<double> d;
  const std::size_t row = std::size_t{t.grid.my} + 1 + tablePad;
  const Level1Rows rows{scratch,           scratch + row,     scratch + 2 * row,
                        scratch + 3 * row, scratch + 4 * row, scratch + 5 * row,
                        scratch + 6 * row, scratch + 7 * row};
  double* dsq = scratch + 8 * row;

  for (unsigned p = 0; p < count; ++p) {
    for (unsigned q = 0; q < 5; ++q) out[p].upper[q] = out[p].lower[q] = 0.0;
    out[p].fullEvaluations = 0;
  }
  // Block by block, all points of the run within a block, so that the block's rows of the
  // y tables stay in the core's cache.
  for (unsigned n = 0; n < dBlockCount; ++n) {
    for (unsigned p = 0; p < count; ++p) {
      const unsigned zb = zbFirst + p;
      // e(s) = e(g) e((1 - 1/rho) b), one rounded complex product (§5.1).
      const double esr = t.gRe[zg] * t.bRe[zb] - t.gIm[zg] * t.bIm[zb];
      const double esi = t.gRe[zg] * t.bIm[zb] + t.gIm[zg] * t.bRe[zb];
      fLevel1Pass(d, t, n, esr, esi, rows);
      for (unsigned q = 0; q < 5; ++q) {
        const std::size_t offset = fLevel0Offset(t, n, q);
        const double largest = fModulusPass(d, t, offset, rows, dsq);
        // The block's lower value (§5.2): sqrt rounded, times 1 - 2^-51 <= (1 + u)^-2, less
        // the modulus error of D, each step rounded down; at least 0.
        double lower = fDown(fDown(std::sqrt(largest) * (1.0 - 0x1p-51)) - t.dModulusError);
        if (!(lower > 0.0)) lower = 0.0;
        // The threshold of the pruning: the lower value, raised to the upper value of dabs at
        // the first sample of largest |D|^2, which is near the block's largest dabs (§6).
        const unsigned top = fFirstIndexOf(d, dsq, largest);
        const double atTop =
            hn::GetLane(hn::Add(fDAbs(d, t, offset, top, rows), hn::Set(d, t.dabsMargin)));
        ++out[p].fullEvaluations;
        const double threshold = std::max(lower, atTop);
        const double upper = fUpperPass(d, t, offset, rows, dsq, threshold, out[p].fullEvaluations);
        // Block sums in the order of n, rounded outward (§5.3).
        out[p].upper[q] = fUp(out[p].upper[q] + upper);
        out[p].lower[q] = fDown(out[p].lower[q] + lower);
      }
    }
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

std::size_t fDScratchSize(unsigned my) { return 9 * (std::size_t{my} + 1 + tablePad); }

}  // namespace quorvex
#endif  // HWY_ONCE
