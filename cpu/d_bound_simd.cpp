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
//    about an ulp of each factor. v^2, v^3, v^4 follow by complex products:
//      S0 = 1 + v + v^2 + v^3 + v^4,  S1 = v + 2 v^2 + 3 v^3 + 4 v^4,
//      S2 = v + 4 v^2 + 9 v^3 + 16 v^4,
//      Di_1_ = S0,  Di_1_z = cz i S1,  Di_1_zw = -czw S2.
//  - The modulus of a product is the product of the moduli, so the g and b terms of D,
//    Di_0_ times a level-1 derivative in g or b, need only |A|, |S1| and |S2|:
//      |D_g| h_g + |D_b| h_b + (|D_gg| h_g^2 + |D_gb| h_g h_b + |D_bg| h_b h_g + |D_bb| h_b^2)/2
//        = |A| (dS1 |S1| + dS2 |S2|),
//    the bracket being shared by the five residues. The terms with a y derivative mix the
//    two levels' y dependence and need complex arithmetic:
//      D    = A S0 + B
//      D_y  = Ay S0 + i cY (A S1) + By
//      D_gy = D_yg = i cG P - cGY Q,  D_by = D_yb = (1 - 1/rho) D_gy
//      D_yy = Ayy S0 + 2 i cY P - cYY Q + Byy,     with P = Ay S1, Q = A S2.
//    The kernel forms all twelve derivatives and divides each modulus by its denominator;
//    the folds here multiply by the reciprocals, rounded once (cpu/taylor_constants.h).
//  - Skipping: a block's maximum needs dabs only where it can exceed the running maximum.
//    By the triangle inequality, with m0, m1, m2 the moduli of S0, S1, S2 and |B| = 1,
//      dabs <= |A| U + |Ay| W + |Ayy| X + K,
//      U = m0 + dS1 m1 + dS2 m2 + kY cY m1 + kMixedGY cGY m2 + kYY cYY m2,
//      W = kY m0 + kMixedGY cG m1 + kYY 2 cY m1,   X = kYY m0,
//      K = 1 + kY 3.1415927e1 + kYY 9.8696044e2,
//    whose per-sample part (U, W, X) is shared by the five residues; per residue it costs
//    three products and sums with |A|, |Ay|, |Ayy| from the table. The float dabs and the
//    float bound each lie within about 1e-6 (relative to the bound) of the exact values of
//    their formulas from the same rounded inputs, so a sample whose bound times 1 + 2^-16
//    is below the running maximum of every lane cannot raise any lane's maximum: skipping it
//    leaves every result bit for bit as it is (fDSumsExhaustive shows it).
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
// block's rows in turn, so that the rows (my + 1 of them, 163 KB at my = 800) stay in the
// core's cache for all of them.
constexpr unsigned chunkVectors = 8;

// Samples visited first in each block, every sampleStride-th: they bring the running maxima
// close to the block maxima early, so that most of the other samples are skipped.
constexpr unsigned sampleStride = 16;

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

// The level-1 quantities of one sample, shared by the five residues: S0, S1, S2, the g and b
// terms of D divided by |A|, gb = dS1 |S1| + dS2 |S2|, m0 = |S0| and the skipping factors
// U' = U - m0, W, X.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fLevel1(D d, const TaylorWeights& w, const BoundWeights& bw, V esr, V esi,
                        const Level0Row& row, V& s0r, V& s0i, V& s1r, V& s1i, V& s2r, V& s2i,
                        V& m0, V& gb, V& u, V& wv, V& x) {
  V v1r, v1i, v2r, v2i, v3r, v3i, v4r, v4i;
  fCxTimes(esr, esi, hn::Set(d, row.yr[0]), hn::Set(d, row.yr[1]), v1r, v1i);
  fCxTimes(v1r, v1i, v1r, v1i, v2r, v2i);
  fCxTimes(v2r, v2i, v1r, v1i, v3r, v3i);
  fCxTimes(v2r, v2i, v2r, v2i, v4r, v4i);

  const V k2 = hn::Set(d, 2.0f), k3 = hn::Set(d, 3.0f), k4 = hn::Set(d, 4.0f);
  const V k9 = hn::Set(d, 9.0f), k16 = hn::Set(d, 16.0f);
  s0r = hn::Add(hn::Add(hn::Add(hn::Add(hn::Set(d, 1.0f), v1r), v2r), v3r), v4r);
  s0i = hn::Add(hn::Add(hn::Add(v1i, v2i), v3i), v4i);
  s1r = hn::Add(hn::Add(hn::Add(v1r, hn::Mul(k2, v2r)), hn::Mul(k3, v3r)), hn::Mul(k4, v4r));
  s1i = hn::Add(hn::Add(hn::Add(v1i, hn::Mul(k2, v2i)), hn::Mul(k3, v3i)), hn::Mul(k4, v4i));
  s2r = hn::Add(hn::Add(hn::Add(v1r, hn::Mul(k4, v2r)), hn::Mul(k9, v3r)), hn::Mul(k16, v4r));
  s2i = hn::Add(hn::Add(hn::Add(v1i, hn::Mul(k4, v2i)), hn::Mul(k9, v3i)), hn::Mul(k16, v4i));
  m0 = fCxModulus(s0r, s0i);
  const V m1 = fCxModulus(s1r, s1i);
  const V m2 = fCxModulus(s2r, s2i);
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

// D = A S0 + B for one residue.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fDValue(D d, const Level0Row& row, const Level0Q& l, V s0r, V s0i, V& dr,
                        V& di) {
  V as0r, as0i;
  fCxTimes(hn::Set(d, l.a[0]), hn::Set(d, l.a[1]), s0r, s0i, as0r, as0i);
  dr = hn::Add(as0r, hn::Set(d, row.b[0]));
  di = hn::Add(as0i, hn::Set(d, row.b[1]));
}

// dabs = |D| + |A| gb + |D_y| kY + |D_gy| kMixedGY + |D_yy| kYY for one residue, with the
// level-0 values l and row, the shared level-1 values and dv = |D|. The moduli of the other
// parts go to dyv, dgyv, dyyv.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbs(D d, const TaylorWeights& w, const Level0Row& row, const Level0Q& l, V s0r,
                   V s0i, V s1r, V s1i, V s2r, V s2i, V gb, V dv, V& dyv, V& dgyv, V& dyyv) {
  const V ar = hn::Set(d, l.a[0]), ai = hn::Set(d, l.a[1]);
  const V ayr = hn::Set(d, l.ay[0]), ayi = hn::Set(d, l.ay[1]);
  const V ayyr = hn::Set(d, l.ayy[0]), ayyi = hn::Set(d, l.ayy[1]);

  // i c (x + i y) = (-c y, c x)
  const V cy = hn::Set(d, cY);
  V ays0r, ays0i, as1r, as1i;
  fCxTimes(ayr, ayi, s0r, s0i, ays0r, ays0i);
  fCxTimes(ar, ai, s1r, s1i, as1r, as1i);
  const V dyr = hn::Add(hn::Sub(ays0r, hn::Mul(cy, as1i)), hn::Set(d, row.by[0]));
  const V dyi = hn::Add(hn::Add(ays0i, hn::Mul(cy, as1r)), hn::Set(d, row.by[1]));

  V pr, pi, qr, qi;
  fCxTimes(ayr, ayi, s1r, s1i, pr, pi);
  fCxTimes(ar, ai, s2r, s2i, qr, qi);
  // D_gy = i cG P - cGY Q has real part -(cG P.im + cGY Q.re); the modulus is taken of the
  // negated real part, which is the same number up to its sign.
  const V cg = hn::Set(d, cG), cgy = hn::Set(d, cGY);
  const V dgyr = hn::Add(hn::Mul(cg, pi), hn::Mul(cgy, qr));
  const V dgyi = hn::Sub(hn::Mul(cg, pr), hn::Mul(cgy, qi));

  const V cy2 = hn::Set(d, cY2), cyy = hn::Set(d, cYY);
  V ayys0r, ayys0i;
  fCxTimes(ayyr, ayyi, s0r, s0i, ayys0r, ayys0i);
  const V dyyr = hn::Add(hn::Sub(hn::Sub(ayys0r, hn::Mul(cy2, pi)), hn::Mul(cyy, qr)),
                         hn::Set(d, row.byy[0]));
  const V dyyi = hn::Add(hn::Sub(hn::Add(ayys0i, hn::Mul(cy2, pr)), hn::Mul(cyy, qi)),
                         hn::Set(d, row.byy[1]));

  dyv = fCxModulus(dyr, dyi);
  dgyv = fCxModulus(dgyr, dgyi);
  dyyv = fCxModulus(dyyr, dyyi);
  V sum = hn::Add(dv, hn::Mul(hn::Set(d, l.absA), gb));
  sum = hn::Add(sum, hn::Mul(dyv, hn::Set(d, w.kY)));
  sum = hn::Add(sum, hn::Mul(dgyv, hn::Set(d, w.kMixedGY)));
  return hn::Add(sum, hn::Mul(dyyv, hn::Set(d, w.kYY)));
}

// Raises the running maximum m of residue l by dabs at this sample, unless a bound shows for
// every lane that dabs cannot exceed m: first |A| m0 + 1 + rest, then |D| + rest.
template <bool skip, class D, class V = hn::Vec<D>>
HWY_INLINE void fRaise(D d, const TaylorWeights& w, const BoundWeights& bw, const Level0Row& row,
                       const Level0Q& l, V s0r, V s0i, V s1r, V s1i, V s2r, V s2i, V gb, V u,
                       V wv, V x, V& m) {
  V dr, di;
  fDValue(d, row, l, s0r, s0i, dr, di);
  const V dsq = hn::Add(hn::Mul(dr, dr), hn::Mul(di, di));
  if (skip) {
    // |D| + rest < m / slack, i.e. |D|^2 < room^2 with room = m / slack - rest > 0: the
    // square root waits until the sample is evaluated.
    const V room = hn::Sub(hn::Mul(m, hn::Set(d, 1.0f / skipSlack)), fDRest(d, bw, l, u, wv, x));
    if (hn::AllTrue(d, hn::And(hn::Gt(room, hn::Zero(d)), hn::Lt(dsq, hn::Mul(room, room)))))
      return;
  }
  const V dv = hn::Sqrt(dsq);
  V dyv, dgyv, dyyv;
  m = hn::Max(m, fDAbs(d, w, row, l, s0r, s0i, s1r, s1i, s2r, s2i, gb, dv, dyv, dgyv, dyyv));
}

// The five block maxima of the lanes' points over the block's rows.
template <bool skip, class D, class V = hn::Vec<D>>
HWY_INLINE void fBlockMaxima(D d, const DTables& t, const BoundWeights& bw,
                             const Level0Row* HWY_RESTRICT rows, V esr, V esi, V& r0, V& r1,
                             V& r2, V& r3, V& r4) {
  const TaylorWeights& w = t.weights;
  for (const unsigned zy : t.order) {
    const Level0Row& row = rows[zy];
    V s0r, s0i, s1r, s1i, s2r, s2i, m0, gb, u, wv, x;
    fLevel1(d, w, bw, esr, esi, row, s0r, s0i, s1r, s1i, s2r, s2i, m0, gb, u, wv, x);
    fRaise<skip>(d, w, bw, row, row.q[0], s0r, s0i, s1r, s1i, s2r, s2i, gb, u, wv, x, r0);
    fRaise<skip>(d, w, bw, row, row.q[1], s0r, s0i, s1r, s1i, s2r, s2i, gb, u, wv, x, r1);
    fRaise<skip>(d, w, bw, row, row.q[2], s0r, s0i, s1r, s1i, s2r, s2i, gb, u, wv, x, r2);
    fRaise<skip>(d, w, bw, row, row.q[3], s0r, s0i, s1r, s1i, s2r, s2i, gb, u, wv, x, r3);
    fRaise<skip>(d, w, bw, row, row.q[4], s0r, s0i, s1r, s1i, s2r, s2i, gb, u, wv, x, r4);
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
  V s0r, s0i, s1r, s1i, s2r, s2i, m0, gb, u, wv, x;
  fLevel1(d, t.weights, bw, hn::Set(d, er), hn::Set(d, ei), row, s0r, s0i, s1r, s1i, s2r, s2i,
          m0, gb, u, wv, x);
  V dr, di;
  fDValue(d, row, row.q[q], s0r, s0i, dr, di);
  const V dv = fCxModulus(dr, di);
  V dyv, dgyv, dyyv;
  const V dabs =
      fDAbs(d, t.weights, row, row.q[q], s0r, s0i, s1r, s1i, s2r, s2i, gb, dv, dyv, dgyv, dyyv);
  const V rest = fDRest(d, bw, row.q[q], u, wv, x);
  DTerms r;
  r.dabs = hn::GetLane(dabs);
  r.d = hn::GetLane(dv);
  r.gb = hn::GetLane(hn::Mul(hn::Set(d, row.q[q].absA), gb));
  r.dy = hn::GetLane(dyv);
  r.dgy = hn::GetLane(dgyv);
  r.dby = r.dgy * static_cast<float>(bOverG);
  r.dyy = hn::GetLane(dyyv);
  r.bound = hn::GetLane(hn::Add(dv, rest));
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
