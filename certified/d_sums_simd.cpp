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
// Per point and block: the level-1 rows of the samples and of the seed samples (every
// seedStride-th). Per residue: the largest upper value of dabs at the seeds is the pruning
// threshold (§6.1); one pass then forms |D|^2 at every sample, its maximum giving the block's
// lower value (§5.2), and dabs in full only where the cheap upper bound of §6 exceeds the
// threshold; the block's upper value is the larger of the threshold and the evaluated dabs
// plus their margin.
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

// The level-1 rows at `count` samples whose e(y/rho) is (wr, wi) and B is (br, bi).
template <class D>
HWY_INLINE void fLevel1Pass(D d, const PhaseTables& t, const double* HWY_RESTRICT wr,
                            const double* HWY_RESTRICT wi, const double* HWY_RESTRICT br,
                            const double* HWY_RESTRICT bi, unsigned count, double esr, double esi,
                            const Level1Rows& rows) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const V er = hn::Set(d, esr), ei = hn::Set(d, esi), one = hn::Set(d, 1.0);
  const V alpha1 = hn::Set(d, t.k.alpha1), alpha2 = hn::Set(d, t.k.alpha2);
  const V gMargin = hn::Set(d, t.gMargin);
  for (unsigned zy = 0; zy < count; zy += lanes) {
    const V w_r = hn::LoadU(d, wr + zy), w_i = hn::LoadU(d, wi + zy);
    const V c1 = fMulRe(er, ei, w_r, w_i), s1 = fMulIm(er, ei, w_r, w_i);  // v
    const V c2 = hn::Sub(hn::Mul(c1, c1), hn::Mul(s1, s1));                 // v^2
    const V s2 = hn::Mul(hn::Add(c1, c1), s1);
    // The doublings are exact.
    const V p = hn::Add(c1, c2);
    const V r0 = hn::Add(one, hn::Add(p, p));
    const V h = hn::Add(s1, hn::Add(s2, s2));
    const V tt = hn::Add(h, h);
    const V c2x2 = hn::Add(c2, c2);
    const V k = hn::Add(c1, hn::Add(c2x2, c2x2));
    const V r0x2 = hn::Add(r0, r0);
    const V s2r = hn::Add(hn::Add(k, k), hn::Add(r0x2, r0x2));
    const V ttx2 = hn::Add(tt, tt);
    const V b_r = hn::LoadU(d, br + zy), b_i = hn::LoadU(d, bi + zy);
    // B conj(v^2)
    hn::StoreU(hn::Add(hn::Mul(b_r, c2), hn::Mul(b_i, s2)), d, rows.bre + zy);
    hn::StoreU(hn::Sub(hn::Mul(b_i, c2), hn::Mul(b_r, s2)), d, rows.bim + zy);
    hn::StoreU(r0, d, rows.r0 + zy);
    hn::StoreU(tt, d, rows.t + zy);
    hn::StoreU(s2r, d, rows.s2re + zy);
    const V g = hn::Add(hn::Mul(alpha1, fModulus(r0x2, tt)),
                        hn::Mul(alpha2, fModulus(s2r, hn::Add(ttx2, ttx2))));
    hn::StoreU(g, d, rows.g + zy);
    hn::StoreU(hn::Add(g, gMargin), d, rows.gUpper + zy);
  }
}

// dabs in full at the lanes' samples zy.. of a row, from the level-0 columns l0 of a residue
// and the point's level-1 rows, all in the turned frame (moduli are those of the unturned
// values, conj(v^2) having modulus 1).
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbs(D d, const PhaseTables& t, const Level0View& l0, const Level1Rows& rows,
                   unsigned zy) {
  const V r0 = hn::LoadU(d, rows.r0 + zy), tt = hn::LoadU(d, rows.t + zy);
  const V s1r = hn::Add(r0, r0), s1i = tt;
  const V s2r = hn::LoadU(d, rows.s2re + zy);
  const V ttx2 = hn::Add(tt, tt);
  const V s2i = hn::Add(ttx2, ttx2);
  const V bpr = hn::LoadU(d, rows.bre + zy), bpi = hn::LoadU(d, rows.bim + zy);
  const V g = hn::LoadU(d, rows.g + zy);

  const V ar = hn::LoadU(d, l0.aRe + zy), ai = hn::LoadU(d, l0.aIm + zy);
  const V t1r = hn::LoadU(d, l0.t1Re + zy), t1i = hn::LoadU(d, l0.t1Im + zy);
  const V t2r = hn::LoadU(d, l0.t2Re + zy), t2i = hn::LoadU(d, l0.t2Im + zy);
  const V absA = hn::LoadU(d, l0.absA + zy);

  // D' = A R0 + B'
  const V dr = hn::Add(hn::Mul(ar, r0), bpr);
  const V di = hn::Add(hn::Mul(ai, r0), bpi);
  const V as1r = fMulRe(ar, ai, s1r, s1i), as1i = fMulIm(ar, ai, s1r, s1i);
  const V as2r = fMulRe(ar, ai, s2r, s2i), as2i = fMulIm(ar, ai, s2r, s2i);
  const V t1s1r = fMulRe(t1r, t1i, s1r, s1i), t1s1i = fMulIm(t1r, t1i, s1r, s1i);
  const V c1 = hn::Set(d, t.k.invRho), c2 = hn::Set(d, t.k.twoInvRho), c3 = hn::Set(d, t.k.invRho2);
  const V five = hn::Set(d, 5.0), twentyFive = hn::Set(d, 25.0);
  // X1' = (T1 R0 + c1 (A S1')) + 5 B'
  const V x1r = hn::Add(hn::Add(hn::Mul(t1r, r0), hn::Mul(c1, as1r)), hn::Mul(five, bpr));
  const V x1i = hn::Add(hn::Add(hn::Mul(t1i, r0), hn::Mul(c1, as1i)), hn::Mul(five, bpi));
  // X2' = T1 S1' + c1 (A S2')
  const V x2r = hn::Add(t1s1r, hn::Mul(c1, as2r));
  const V x2i = hn::Add(t1s1i, hn::Mul(c1, as2i));
  // X3' = ((T2 R0 + c2 (T1 S1')) + c3 (A S2')) + 25 B'
  const V x3r = hn::Add(hn::Add(hn::Add(hn::Mul(t2r, r0), hn::Mul(c2, t1s1r)), hn::Mul(c3, as2r)),
                        hn::Mul(twentyFive, bpr));
  const V x3i = hn::Add(hn::Add(hn::Add(hn::Mul(t2i, r0), hn::Mul(c2, t1s1i)), hn::Mul(c3, as2i)),
                        hn::Mul(twentyFive, bpi));

  V dabs = hn::Add(fModulus(dr, di), hn::Mul(absA, g));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaY), fModulus(x1r, x1i)));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaGY), fModulus(x2r, x2i)));
  dabs = hn::Add(dabs, hn::Mul(hn::Set(d, t.k.betaYY), fModulus(x3r, x3i)));
  return dabs;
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
  const V margin = hn::Set(d, t.dabsMargin);
  V best = hn::Zero(d);
  for (unsigned i = 0; i < t.seedCount; i += lanes) {
    const auto valid = hn::FirstN(d, t.seedCount - i);
    best = hn::Max(best, hn::IfThenElseZero(valid, hn::Add(fDAbs(d, t, l0, seeds, i), margin)));
  }
  return hn::GetLane(hn::MaxOfLanes(d, best));
}

// One pass over the samples of a block for residue q (level-0 row at offset): |D|^2 at every
// sample, whose largest goes to `largest` (§5.2), and dabs in full only where the pruning test
// of §6 keeps the sample against the threshold. Returns max(threshold, evaluated dabs +
// margin); adds the evaluated lanes to `evaluated`.
template <class D>
HWY_INLINE double fBlockPass(D d, const PhaseTables& t, std::size_t offset, const Level1Rows& rows,
                             double threshold, double& largest, std::size_t& evaluated) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const unsigned my = t.grid.my;
  const Level0View l0{t.aRe.data() + offset,  t.aIm.data() + offset,  t.t1Re.data() + offset,
                      t.t1Im.data() + offset, t.t2Re.data() + offset, t.t2Im.data() + offset,
                      t.absA.data() + offset};
  const double* HWY_RESTRICT ar = l0.aRe;
  const double* HWY_RESTRICT ai = l0.aIm;
  const double* HWY_RESTRICT absA = l0.absA;
  const double* HWY_RESTRICT slack = t.slack.data() + offset;
  const double* HWY_RESTRICT r0 = rows.r0;
  const double* HWY_RESTRICT bre = rows.bre;
  const double* HWY_RESTRICT bim = rows.bim;
  const double* HWY_RESTRICT gUpper = rows.gUpper;
  // Scaling the threshold down by 1 - 2^-48 before the subtraction covers the roundings
  // of the test (§6).
  const V limit = hn::Set(d, threshold * (1.0 - 0x1p-48));
  const V shrink = hn::Set(d, 1.0 - 0x1p-40);
  const V margin = hn::Set(d, t.dabsMargin);
  V best = hn::Set(d, threshold);
  V top = hn::Zero(d);
  for (unsigned zy = 0; zy <= my; zy += lanes) {
    const auto valid = hn::FirstN(d, my + 1 - zy);
    const V rr = hn::LoadU(d, r0 + zy);
    const V dr = hn::Add(hn::Mul(hn::LoadU(d, ar + zy), rr), hn::LoadU(d, bre + zy));
    const V di = hn::Add(hn::Mul(hn::LoadU(d, ai + zy), rr), hn::LoadU(d, bim + zy));
    const V sq = hn::IfThenElseZero(valid, hn::Add(hn::Mul(dr, dr), hn::Mul(di, di)));
    top = hn::Max(top, sq);
    // A sample can be left out when |D| + |A| G + slack <= threshold: with
    // x = threshold (1 - 2^-48) - (slack + |A| G upper) computed, x > 0 and
    // |D|^2 computed <= x^2 (1 - 2^-40) computed (§6).
    const V x = hn::Sub(limit, hn::Add(hn::LoadU(d, slack + zy),
                                       hn::Mul(hn::LoadU(d, absA + zy), hn::LoadU(d, gUpper + zy))));
    const auto droppable = hn::And(hn::Gt(x, hn::Zero(d)), hn::Le(sq, hn::Mul(hn::Mul(x, x), shrink)));
    const auto live = hn::AndNot(droppable, valid);
    if (hn::AllFalse(d, live)) continue;
    evaluated += hn::CountTrue(d, live);
    const V upper = hn::Add(fDAbs(d, t, l0, rows, zy), margin);
    best = hn::Max(best, hn::IfThenElseZero(live, upper));
  }
  largest = hn::GetLane(hn::MaxOfLanes(d, top));
  return hn::GetLane(hn::MaxOfLanes(d, best));
}

void fCertifiedDSumsTarget(const PhaseTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                           double* scratch, DPointSums* out) {
  const hn::ScalableTag<double> d;
  const std::size_t row = std::size_t{t.grid.my} + 1 + tablePad;
  const Level1Rows rows{scratch,           scratch + row,     scratch + 2 * row,
                        scratch + 3 * row, scratch + 4 * row, scratch + 5 * row,
                        scratch + 6 * row};
  double* seedScratch = scratch + 7 * row;
  const std::size_t seedRow = t.seedRow;
  const Level1Rows seeds{seedScratch,               seedScratch + seedRow,
                         seedScratch + 2 * seedRow, seedScratch + 3 * seedRow,
                         seedScratch + 4 * seedRow, seedScratch + 5 * seedRow,
                         seedScratch + 6 * seedRow};

  for (unsigned p = 0; p < count; ++p) {
    for (unsigned q = 0; q < 5; ++q) out[p].upper[q] = out[p].lower[q] = 0.0;
    out[p].fullEvaluations = 0;
  }
  // Block by block, all points of the run within a block, so that the block's rows of the
  // y tables stay in the core's cache.
  for (unsigned n = 0; n < dBlockCount; ++n) {
    const double* wr = t.wRe.data() + std::size_t{t.grid.my} * n;
    const double* wi = t.wIm.data() + std::size_t{t.grid.my} * n;
    const double* swr = t.seedWRe.data() + seedRow * n;
    const double* swi = t.seedWIm.data() + seedRow * n;
    for (unsigned p = 0; p < count; ++p) {
      const unsigned zb = zbFirst + p;
      // e(s) = e(g) e((1 - 1/rho) b), one rounded complex product (§5.1).
      const double esr = t.gRe[zg] * t.bRe[zb] - t.gIm[zg] * t.bIm[zb];
      const double esi = t.gRe[zg] * t.bIm[zb] + t.gIm[zg] * t.bRe[zb];
      fLevel1Pass(d, t, wr, wi, t.eRe.data(), t.eIm.data(), t.grid.my + 1, esr, esi, rows);
      fLevel1Pass(d, t, swr, swi, t.seedERe.data(), t.seedEIm.data(), t.seedCount, esr, esi,
                  seeds);
      for (unsigned q = 0; q < 5; ++q) {
        // The threshold of the pruning: the largest upper value at the seed samples, near
        // the block's largest dabs (§6.1).
        const double threshold = fSeedPass(d, t, (n + q) % 5, seeds);
        out[p].fullEvaluations += t.seedCount;
        double largest = 0.0;
        const double upper = fBlockPass(d, t, fLevel0Offset(t, n, q), rows, threshold, largest,
                                        out[p].fullEvaluations);
        // The block's lower value (§5.2): sqrt rounded, times 1 - 2^-51 <= (1 + u)^-2, less
        // the modulus error of D, each step rounded down; at least 0.
        double lower = fDown(fDown(std::sqrt(largest) * (1.0 - 0x1p-51)) - t.dModulusError);
        if (!(lower > 0.0)) lower = 0.0;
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

std::size_t fDScratchSize(unsigned my) {
  return 7 * (std::size_t{my} + 1 + tablePad) + 7 * fSeedRow(my);
}

}  // namespace quorvex
#endif  // HWY_ONCE
