// The D block sums, one grid point per vector lane. Compiled once per instruction set by
// Highway's foreach_target; fDSums and its siblings at the end dispatch to the best one.
//
// What the float path computes, and how it may differ from the kernel:
//  - Level 0 depends on y and q only: its factors come from the table (cpu/level0_table.h),
//    exact roots of unity summed in double and rounded to float once. The kernel forms the
//    level-0 arguments in float and takes sines of angles up to 892 rad.
//  - Level 1: its q terms -k q are whole numbers and e has period 1, so the level-1 factors
//    do not depend on q. The phase is theta1 = s + c y with c = 1.925824e-1 (the kernel's
//    literal for 1/rho) and s = g + (1 - c) b, so v = e(theta1) = e(s) e(c y): e(s) per grid
//    point and e(c y) per sample (in the table) are computed in double and rounded to float,
//    and v is their float product. The kernel forms theta1 in float, t1 = (g + b) + c (y - b),
//    and turns it by the float 6.2831853; the CPU value is the one of the exact phase, off by
//    about an ulp of each factor. With x = 2 pi theta1 and j = k - 2 the level-1 sums are
//    v^2 times sums over j = -2..2 whose real and imaginary parts are cosines and sines:
//      S0 = sum_k v^k     = v^2 R0,              R0 = 1 + 2 cos x + 2 cos 2x,
//      S1 = sum_k k v^k   = v^2 (2 R0 + i T1),   T1 = 2 sin x + 4 sin 2x,
//      S2 = sum_k k^2 v^k = v^2 (R2 + 4 R0 + 4 i T1),   R2 = 2 cos x + 8 cos 2x,
//      Di_1_ = S0,  Di_1_z = cz i S1,  Di_1_zw = -czw S2,
//    with cos 2x + i sin 2x = v^2 from one complex square. Every term of D is a level-0
//    quantity times one of S0, S1, S2, or a multiple of B, so multiplying all of them by
//    conj(v^2), of modulus 1, changes no modulus: the code evaluates D and its derivatives in
//    that turned frame, where S0' = R0 is real, S1' = 2 R0 + i T1, S2' = R2 + 4 R0 + 4 i T1,
//    and B' = B conj(v^2) (likewise By' = i 3.1415927e1 B', Byy' = -9.8696044e2 B').
//  - The modulus of a product is the product of the moduli, so the g and b terms of D,
//    Di_0_ times a level-1 derivative in g or b, need only |A|, |S1| and |S2|:
//      |D_g| h_g + |D_b| h_b + (|D_gg| h_g^2 + |D_gb| h_g h_b + |D_bg| h_b h_g + |D_bb| h_b^2)/2
//        = |A| (dS1 |S1| + dS2 |S2|),
//    the bracket being shared by the five residues. The terms with a y derivative mix the
//    two levels' y dependence and need complex arithmetic:
//      D'    = A R0 + B'
//      D_y'  = Ay R0 + i cY (A S1') + By'
//      D_gy' = D_yg' = i cG P - cGY Q,  D_by = D_yb = (1 - 1/rho) D_gy
//      D_yy' = Ayy R0 + 2 i cY P - cYY Q + Byy',     with P = Ay S1', Q = A S2'.
//    The kernel forms all twelve derivatives and divides each modulus by its denominator;
//    the folds here multiply by the reciprocals, rounded once (cpu/taylor_constants.h).
//  - Skipping: a block's maximum needs dabs only where it can exceed the running maximum.
//    By the triangle inequality, with m0, m1, m2 the moduli of S0, S1, S2 and |B| = 1,
//    dabs = |D| + rest with
//      rest <= |A| U' + |Ay| W + |Ayy| X + K - 1,
//      U' = dS1 m1 + dS2 m2 + kY cY m1 + kMixedGY cGY m2 + kYY cYY m2,
//      W = kY m0 + kMixedGY cG m1 + kYY 2 cY m1,   X = kYY m0,
//      K = 1 + kY 3.1415927e1 + kYY 9.8696044e2,
//    whose per-sample part (U', W, X) is shared by the five residues; per residue it costs
//    three products and sums with |A|, |Ay|, |Ayy| from the table, and the test
//    |D| + rest < max is made as |D|^2 < room |room| with room = max - rest, so that a
//    skipped sample takes no square root. The float dabs and the float bound each lie
//    within about 1e-6 (relative to the bound) of the exact values of their formulas from
//    the same rounded inputs, so a sample whose bound times 1 + 2^-16 is below the running
//    maximum of every lane cannot raise any lane's maximum: skipping it leaves every result
//    bit for bit as it is (fDSumsExhaustive shows it).
//
// Reproducibility: every lane runs the same operation sequence on its own point; no operation
// mixes lanes except the test whether all lanes may skip, which decides only whether a value
// that cannot change a maximum is computed. The values use separate products and sums only
// (no MulAdd) and correctly rounded square roots, so they are the same on every instruction
// set; the build compiles with -ffp-contract=off, which keeps the compiler from fusing them.
// The skipping bound may use fused multiply-adds: it decides nothing but the work done.
//
// SVE and RVV vectors are sizeless: they cannot be struct members or array elements, so the
// real and imaginary parts travel as separate vectors and the five residues' maxima as five
// variables.

// foreach_target.h re-includes this file once per instruction set; it must come first,
// and highway.h after it.
// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cpu/d_bound_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "cpu/d_bound_simd.h"
#include "cpu/level0_table.h"
#include "cpu/taylor_constants.h"

#ifndef QUORVEX_D_BOUND_SIMD_ONCE
#define QUORVEX_D_BOUND_SIMD_ONCE
namespace quorvex {
namespace {

// Points of one call handled together, in vectors: for each block their vectors walk the
// block's rows in turn, so that the rows (my + 1 of them, 157 KB at my = 800) stay in the
// core's cache for all of them.
constexpr unsigned chunkVectors = 8;

// Samples visited first in each block, every sampleStride-th: they bring the running maxima
// close to the block maxima early, so that most of the other samples are skipped.
constexpr unsigned sampleStride = 32;

// Bounds times this factor below a running maximum are skipped (see above).
constexpr float skipSlack = 1.0f + 1.0f / 65536.0f;

constexpr double twoPiD = 6.283185307179586476925286766559;

// e(s) of the grid point (zg, zb): s = zg/mg + (1 - c) zb/mb in double, reduced mod 1.
void fPointTurn(const RunParameters& grid, unsigned zg, unsigned zb, float& re, float& im) {
  const double s = static_cast<double>(zg) / grid.mg +
                   (1.0 - double{invRho}) * (static_cast<double>(zb) / grid.mb);
  const double r = s - std::nearbyint(s);
  re = static_cast<float>(std::cos(twoPiD * r));
  im = static_cast<float>(std::sin(twoPiD * r));
}

// The factors of the skipping bound that depend on the grid: U' = U - m0 = uS1 m1 + uS2 m2,
// W = wS0 m0 + wS1 m1, X = kYY m0, and k = K - 1.
struct BoundWeights {
  float uS1, uS2, wS0, wS1, xS0, k;
};

BoundWeights fBoundWeights(const TaylorWeights& w) {
  const double kY = w.kY, kGY = w.kMixedGY, kYY = w.kYY;
  BoundWeights b;
  b.uS1 = static_cast<float>(w.dS1 + kY * cY);
  b.uS2 = static_cast<float>(w.dS2 + kGY * cGY + kYY * cYY);
  b.wS0 = w.kY;
  b.wS1 = static_cast<float>(kGY * cG + kYY * cY2);
  b.xS0 = w.kYY;
  b.k = static_cast<float>(kY * c0Ey + kYY * c0Eyy);
  return b;
}

}  // namespace
}  // namespace quorvex
#endif  // QUORVEX_D_BOUND_SIMD_ONCE

HWY_BEFORE_NAMESPACE();
namespace quorvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// (re, im) = (ar + i ai)(br + i bi)
template <class V>
HWY_INLINE void fCxTimes(V ar, V ai, V br, V bi, V& re, V& im) {
  re = hn::Sub(hn::Mul(ar, br), hn::Mul(ai, bi));
  im = hn::Add(hn::Mul(ar, bi), hn::Mul(ai, br));
}

template <class V>
HWY_INLINE V fCxModulus(V re, V im) {
  return hn::Sqrt(hn::Add(hn::Mul(re, re), hn::Mul(im, im)));
}

// The level-1 quantities of one sample, shared by the five residues, in the frame turned by
// conj(v^2) (see the top of the file): R0, T1 and S2' = (R2 + 4 R0, 4 T1); B' = B conj(v^2);
// the g and b terms of D divided by |A|, gb = dS1 |S1| + dS2 |S2|; and the skipping factors
// U' = U - m0, W, X.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fLevel1(D d, const TaylorWeights& w, const BoundWeights& bw, V esr, V esi,
                        const Level0Row& row, V& r0, V& t1, V& s2r, V& bpr, V& bpi, V& gb,
                        V& u, V& wv, V& x) {
  V c1, s1;
  fCxTimes(esr, esi, hn::Set(d, row.yr[0]), hn::Set(d, row.yr[1]), c1, s1);
  const V c2 = hn::Sub(hn::Mul(c1, c1), hn::Mul(s1, s1));
  const V s2 = hn::Mul(hn::Add(c1, c1), s1);
  // Doublings are exact; they are written as sums, which leave the multipliers free.
  const V c1c2 = hn::Add(c1, c2);
  r0 = hn::Add(hn::Set(d, 1.0f), hn::Add(c1c2, c1c2));  // 1 + 2 cos x + 2 cos 2x
  const V s1s2 = hn::Add(s1, hn::Add(s2, s2));
  t1 = hn::Add(s1s2, s1s2);  // 2 sin x + 4 sin 2x
  const V c2x2 = hn::Add(c2, c2);
  const V c1c2x4 = hn::Add(c1, hn::Add(c2x2, c2x2));
  const V r2 = hn::Add(c1c2x4, c1c2x4);  // 2 cos x + 8 cos 2x
  const V r0x2 = hn::Add(r0, r0);
  s2r = hn::Add(r2, hn::Add(r0x2, r0x2));
  const V br = hn::Set(d, row.b[0]), bi = hn::Set(d, row.b[1]);
  bpr = hn::Add(hn::Mul(br, c2), hn::Mul(bi, s2));
  bpi = hn::Sub(hn::Mul(bi, c2), hn::Mul(br, s2));

  // |S1| = |(2 R0, T1)|, |S2| = |(S2'r, 4 T1)|
  const V t1x2 = hn::Add(t1, t1);
  const V t1x4 = hn::Add(t1x2, t1x2);
  const V m0 = hn::Abs(r0);
  const V m1 = fCxModulus(r0x2, t1);
  const V m2 = fCxModulus(s2r, t1x4);
  gb = hn::Add(hn::Mul(hn::Set(d, w.dS1), m1), hn::Mul(hn::Set(d, w.dS2), m2));
  u = hn::MulAdd(hn::Set(d, bw.uS2), m2, hn::Mul(hn::Set(d, bw.uS1), m1));
  wv = hn::MulAdd(hn::Set(d, bw.wS1), m1, hn::Mul(hn::Set(d, bw.wS0), m0));
  x = hn::Mul(hn::Set(d, bw.xS0), m0);
}

// The part of the skipping bounds that is not |D|: an upper bound of
// |A| gb + |D_y| kY + |D_gy| kMixedGY + |D_yy| kYY, that is |A| U' + |Ay| W + |Ayy| X + K - 1
// with U' = U - m0.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDRest(D d, const BoundWeights& bw, const Level0Q& l, V u, V wv, V x) {
  return hn::MulAdd(hn::Set(d, l.absAyy), x,
                    hn::MulAdd(hn::Set(d, l.absAy), wv,
                               hn::MulAdd(hn::Set(d, l.absA), u, hn::Set(d, bw.k))));
}

// D' = A R0 + B' for one residue.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fDValue(D d, const Level0Q& l, V r0, V bpr, V bpi, V& dr, V& di) {
  dr = hn::Add(hn::Mul(hn::Set(d, l.a[0]), r0), bpr);
  di = hn::Add(hn::Mul(hn::Set(d, l.a[1]), r0), bpi);
}

// dabs = |D| + |A| gb + |D_y| kY + |D_gy| kMixedGY + |D_yy| kYY for one residue, with the
// level-0 values l, the level-1 values and dv = |D|, from the turned terms:
//   D_y'  = Ay R0 + i cY (A S1') + i 3.1415927e1 B'
//   D_gy' = i cG P - cGY Q,     D_yy' = Ayy R0 + 2 i cY P - cYY Q - 9.8696044e2 B',
// with S1' = (2 R0, T1), P = Ay S1', Q = A S2'. The moduli of the parts go to dyv, dgyv, dyyv.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbs(D d, const TaylorWeights& w, const Level0Q& l, V r0, V t1, V s2r, V bpr,
                   V bpi, V gb, V dv, V& dyv, V& dgyv, V& dyyv) {
  const V ar = hn::Set(d, l.a[0]), ai = hn::Set(d, l.a[1]);
  const V ayr = hn::Set(d, l.ay[0]), ayi = hn::Set(d, l.ay[1]);
  const V ayyr = hn::Set(d, l.ayy[0]), ayyi = hn::Set(d, l.ayy[1]);
  const V r0x2 = hn::Add(r0, r0), t1x2 = hn::Add(t1, t1);
  const V t1x4 = hn::Add(t1x2, t1x2);

  // i c (x + i y) = (-c y, c x)
  const V cy = hn::Set(d, cY), cby = hn::Set(d, c0Ey);
  V as1r, as1i;
  fCxTimes(ar, ai, r0x2, t1, as1r, as1i);
  const V dyr = hn::Sub(hn::Sub(hn::Mul(ayr, r0), hn::Mul(cy, as1i)), hn::Mul(cby, bpi));
  const V dyi = hn::Add(hn::Add(hn::Mul(ayi, r0), hn::Mul(cy, as1r)), hn::Mul(cby, bpr));

  V pr, pi, qr, qi;
  fCxTimes(ayr, ayi, r0x2, t1, pr, pi);
  fCxTimes(ar, ai, s2r, t1x4, qr, qi);
  // D_gy' = i cG P - cGY Q has real part -(cG P.im + cGY Q.re); the modulus is taken of the
  // negated real part, which is the same number up to its sign.
  const V cg = hn::Set(d, cG), cgy = hn::Set(d, cGY);
  const V dgyr = hn::Add(hn::Mul(cg, pi), hn::Mul(cgy, qr));
  const V dgyi = hn::Sub(hn::Mul(cg, pr), hn::Mul(cgy, qi));

  const V cy2 = hn::Set(d, cY2), cyy = hn::Set(d, cYY), cbyy = hn::Set(d, c0Eyy);
  const V dyyr = hn::Sub(hn::Sub(hn::Sub(hn::Mul(ayyr, r0), hn::Mul(cy2, pi)), hn::Mul(cyy, qr)),
                         hn::Mul(cbyy, bpr));
  const V dyyi = hn::Sub(hn::Sub(hn::Add(hn::Mul(ayyi, r0), hn::Mul(cy2, pr)), hn::Mul(cyy, qi)),
                         hn::Mul(cbyy, bpi));

  dyv = fCxModulus(dyr, dyi);
  dgyv = fCxModulus(dgyr, dgyi);
  dyyv = fCxModulus(dyyr, dyyi);
  V sum = hn::Add(dv, hn::Mul(hn::Set(d, l.absA), gb));
  sum = hn::Add(sum, hn::Mul(dyv, hn::Set(d, w.kY)));
  sum = hn::Add(sum, hn::Mul(dgyv, hn::Set(d, w.kMixedGY)));
  return hn::Add(sum, hn::Mul(dyyv, hn::Set(d, w.kYY)));
}

// Raises the running maximum m of residue l by dabs at this sample, unless the bound
// |D| + rest shows for every lane that dabs cannot exceed m.
template <bool skip, class D, class V = hn::Vec<D>>
HWY_INLINE void fRaise(D d, const TaylorWeights& w, const BoundWeights& bw, const Level0Q& l,
                       V r0, V t1, V s2r, V bpr, V bpi, V gb, V u, V wv, V x, V& m) {
  V dr, di;
  fDValue(d, l, r0, bpr, bpi, dr, di);
  const V dsq = hn::Add(hn::Mul(dr, dr), hn::Mul(di, di));
  if (skip) {
    // |D| + rest < m / slack, i.e. |D|^2 < room |room| with room = m / slack - rest: the
    // square root waits until the sample is evaluated.
    const V room = hn::MulSub(m, hn::Set(d, 1.0f / skipSlack), fDRest(d, bw, l, u, wv, x));
    if (hn::AllTrue(d, hn::Lt(dsq, hn::Mul(room, hn::Abs(room))))) return;
  }
  V dyv, dgyv, dyyv;
  m = hn::Max(m, fDAbs(d, w, l, r0, t1, s2r, bpr, bpi, gb, hn::Sqrt(dsq), dyv, dgyv, dyyv));
}

// The five block maxima of the lanes' points over the block's rows.
template <bool skip, class D, class V = hn::Vec<D>>
HWY_INLINE void fBlockMaxima(D d, const DTables& t, const BoundWeights& bw,
                             const Level0Row* HWY_RESTRICT rows, V esr, V esi, V& m0, V& m1,
                             V& m2, V& m3, V& m4) {
  const TaylorWeights& w = t.weights;
  // Software pipelined: the level-1 values of the next sample are formed before the
  // residues of the current one are tested, so that the two overlap.
  const unsigned* HWY_RESTRICT order = t.order.data();
  const std::size_t count = t.order.size();
  V r0, t1, s2r, bpr, bpi, gb, u, wv, x;
  fLevel1(d, w, bw, esr, esi, rows[order[0]], r0, t1, s2r, bpr, bpi, gb, u, wv, x);
  for (std::size_t i = 0; i < count; ++i) {
    const Level0Row& row = rows[order[i]];
    const Level0Row& next = rows[order[i + 1 < count ? i + 1 : i]];
    V nr0, nt1, ns2r, nbpr, nbpi, ngb, nu, nwv, nx;
    fLevel1(d, w, bw, esr, esi, next, nr0, nt1, ns2r, nbpr, nbpi, ngb, nu, nwv, nx);
    fRaise<skip>(d, w, bw, row.q[0], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m0);
    fRaise<skip>(d, w, bw, row.q[1], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m1);
    fRaise<skip>(d, w, bw, row.q[2], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m2);
    fRaise<skip>(d, w, bw, row.q[3], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m3);
    fRaise<skip>(d, w, bw, row.q[4], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m4);
    r0 = nr0;
    t1 = nt1;
    s2r = ns2r;
    bpr = nbpr;
    bpi = nbpi;
    gb = ngb;
    u = nu;
    wv = nwv;
    x = nx;
  }
}

template <class D>
HWY_INLINE void fAddTo(D d, hn::Vec<D> m, float* HWY_RESTRICT sum) {
  hn::Store(hn::Add(hn::Load(d, sum), m), d, sum);
}

// fDSums with vectors of the tag d, in chunks of at most chunkVectors vectors of points. The
// lanes past the last point repeat it, so they compute finite values; they are not stored.
template <bool skip, class D>
HWY_INLINE void fDSumsRun(D d, const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                          float* HWY_RESTRICT dsums) {
  using V = hn::Vec<D>;
  constexpr std::size_t maxPoints = chunkVectors * hn::MaxLanes(D());
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const unsigned chunk = chunkVectors * lanes;
  const unsigned samples = fSamplesPerBlock(t.grid);
  const BoundWeights bw = fBoundWeights(t.weights);
  HWY_ALIGN float esr[maxPoints];
  HWY_ALIGN float esi[maxPoints];
  HWY_ALIGN float sums[5][maxPoints];

  for (unsigned first = 0; first < count; first += chunk) {
    const unsigned points = std::min(chunk, count - first);
    const unsigned vectors = (points + lanes - 1) / lanes;
    for (unsigned i = 0; i < vectors * lanes; ++i) {
      fPointTurn(t.grid, zg, zbFirst + first + std::min(i, points - 1), esr[i], esi[i]);
      for (unsigned q = 0; q < 5; ++q) sums[q][i] = 0.0f;
    }
    for (unsigned n = 0; n < dBlocks; ++n) {
      const Level0Row* HWY_RESTRICT rows = t.rows.data() + std::size_t{n} * samples;
      for (unsigned v = 0; v < vectors; ++v) {
        const unsigned at = v * lanes;
        V m0 = hn::Zero(d), m1 = hn::Zero(d), m2 = hn::Zero(d), m3 = hn::Zero(d);
        V m4 = hn::Zero(d);
        fBlockMaxima<skip>(d, t, bw, rows, hn::Load(d, esr + at), hn::Load(d, esi + at), m0, m1,
                           m2, m3, m4);
        fAddTo(d, m0, sums[0] + at);
        fAddTo(d, m1, sums[1] + at);
        fAddTo(d, m2, sums[2] + at);
        fAddTo(d, m3, sums[3] + at);
        fAddTo(d, m4, sums[4] + at);
      }
    }
    for (unsigned i = 0; i < points; ++i)
      for (unsigned q = 0; q < 5; ++q) dsums[(first + i) * 5 + q] = sums[q][i];
  }
}

unsigned fDLanesTarget() { return static_cast<unsigned>(hn::Lanes(hn::ScalableTag<float>())); }

const char* fDTargetNameTarget() { return hwy::TargetName(HWY_TARGET); }

void fDSumsTarget(const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                  float* HWY_RESTRICT dsums) {
  fDSumsRun<true>(hn::ScalableTag<float>(), t, zg, zbFirst, count, dsums);
}

void fDSumsOneLaneTarget(const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                         float* HWY_RESTRICT dsums) {
  fDSumsRun<true>(hn::CappedTag<float, 1>(), t, zg, zbFirst, count, dsums);
}

void fDSumsExhaustiveTarget(const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                            float* HWY_RESTRICT dsums) {
  fDSumsRun<false>(hn::ScalableTag<float>(), t, zg, zbFirst, count, dsums);
}

DTerms fDTermsTarget(const DTables& t, unsigned zg, unsigned zb, unsigned q, unsigned n,
                     unsigned zy) {
  const hn::ScalableTag<float> d;
  using V = hn::Vec<decltype(d)>;
  const BoundWeights bw = fBoundWeights(t.weights);
  float er, ei;
  fPointTurn(t.grid, zg, zb, er, ei);
  const Level0Row& row = t.rows[std::size_t{n} * fSamplesPerBlock(t.grid) + zy];
  const Level0Q& l = row.q[q];
  V r0, t1, s2r, bpr, bpi, gb, u, wv, x;
  fLevel1(d, t.weights, bw, hn::Set(d, er), hn::Set(d, ei), row, r0, t1, s2r, bpr, bpi, gb, u,
          wv, x);
  V dr, di;
  fDValue(d, l, r0, bpr, bpi, dr, di);
  const V dv = fCxModulus(dr, di);
  V dyv, dgyv, dyyv;
  const V dabs = fDAbs(d, t.weights, l, r0, t1, s2r, bpr, bpi, gb, dv, dyv, dgyv, dyyv);
  DTerms r;
  r.dabs = hn::GetLane(dabs);
  r.d = hn::GetLane(dv);
  r.gb = hn::GetLane(hn::Mul(hn::Set(d, l.absA), gb));
  r.dy = hn::GetLane(dyv);
  r.dgy = hn::GetLane(dgyv);
  r.dby = r.dgy * static_cast<float>(bOverG);
  r.dyy = hn::GetLane(dyyv);
  r.bound = hn::GetLane(hn::Add(dv, fDRest(d, bw, l, u, wv, x)));
  return r;
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace quorvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quorvex {

HWY_EXPORT(fDLanesTarget);
HWY_EXPORT(fDTargetNameTarget);
HWY_EXPORT(fDSumsTarget);
HWY_EXPORT(fDSumsOneLaneTarget);
HWY_EXPORT(fDSumsExhaustiveTarget);
HWY_EXPORT(fDTermsTarget);

DTables fDTables(const RunParameters& grid) {
  DTables t;
  t.grid = grid;
  t.weights = fTaylorWeights(grid.mg, grid.mb, grid.my);
  t.rows = fLevel0DTable(grid);
  for (unsigned zy = 0; zy <= grid.my; zy += sampleStride) t.order.push_back(zy);
  for (unsigned zy = 0; zy <= grid.my; ++zy)
    if (zy % sampleStride != 0) t.order.push_back(zy);
  return t;
}

unsigned fDLanes() { return HWY_DYNAMIC_DISPATCH(fDLanesTarget)(); }

const char* fDTargetName() { return HWY_DYNAMIC_DISPATCH(fDTargetNameTarget)(); }

void fDSums(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count, float* dsums) {
  HWY_DYNAMIC_DISPATCH(fDSumsTarget)(tables, zg, zbFirst, count, dsums);
}

void fDSumsOneLane(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count,
                   float* dsums) {
  HWY_DYNAMIC_DISPATCH(fDSumsOneLaneTarget)(tables, zg, zbFirst, count, dsums);
}

void fDSumsExhaustive(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count,
                      float* dsums) {
  HWY_DYNAMIC_DISPATCH(fDSumsExhaustiveTarget)(tables, zg, zbFirst, count, dsums);
}

DTerms fDTerms(const DTables& tables, unsigned zg, unsigned zb, unsigned q, unsigned n,
               unsigned zy) {
  return HWY_DYNAMIC_DISPATCH(fDTermsTarget)(tables, zg, zb, q, n, zy);
}

}  // namespace quorvex
#endif  // HWY_ONCE
