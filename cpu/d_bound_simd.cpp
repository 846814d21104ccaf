// The D block sums, one grid point per vector lane. Compiled once per instruction set by
// Highway's foreach_target; fDSums and its siblings at the end dispatch to the best one.
//
// What the float path computes for the base a, and how it may differ from the kernel (which
// exists for a = 5):
//  - Level 0 depends on y and q only: its factors come from the table (cpu/level0_table.h),
//    exact roots of unity summed in double and rounded to float once. The kernel forms the
//    level-0 arguments in float and takes sines of angles up to 892 rad.
//  - Level 1: its q terms -k q are whole numbers and e has period 1, so the level-1 factors
//    do not depend on q. The phase is theta1 = s + c y with c the float invRho of the base
//    (the kernel's literal 1.925824e-1 for 1/rho at a = 5) and s = g + (1 - c) b, so
//    v = e(theta1) = e(s) e(c y): e(s) per grid point and e(c y) per sample (in the table) are
//    computed in double and rounded to float, and v is their float product. The kernel forms
//    theta1 in float, t1 = (g + b) + c (y - b), and turns it by the float 6.2831853; the CPU
//    value is the one of the exact phase, off by about an ulp of each factor.
//  - The turned frame. With C = (a - 1)/2 and j = k - C, which runs over -C..C in unit steps
//    (half-integers for even a), the level-1 sums are v^C times sums over j whose real and
//    imaginary parts are cosines and sines of 2 pi j theta1 (the sines of j and -j cancel in
//    R0 and R2, the cosines in T1):
//      S0 = sum_k v^k     = v^C R0,                        R0 = sum_j cos 2 pi j theta1,
//      S1 = sum_k k v^k   = v^C (C R0 + i T1),             T1 = sum_j j sin 2 pi j theta1,
//      S2 = sum_k k^2 v^k = v^C (R2 + 2 C i T1 + C^2 R0),  R2 = sum_j j^2 cos 2 pi j theta1,
//      Di_1_ = S0,  Di_1_z = cz i S1,  Di_1_zw = -czw S2.
//    Each sum is twice its part over j > 0, plus the term j = 0 (1 in R0) for odd a. For odd
//    a the harmonics e(j theta1) = v^j, j = 1..C, come from v: v^2 by one complex square,
//    every further one by one product with v. For even a, v^C is no power of v: the level 1
//    is evaluated in half turns, u = e(theta1/2) = e(s/2) e(c y/2) (both factors computed as
//    above), v = u^2 by one square, and the harmonics e(j theta1) = u^(2j), 2j = 1, 3, ...,
//    a - 1, by one product with v each; e(-q/2) = +-1, the factor that the half turn leaves
//    out, multiplies the frame and every turned sum alike and changes no modulus. In both
//    cases v^C is the last harmonic (1 at a = 1, where every D-factor is the single term 1:
//    R0 = 1, T1 = R2 = 0). At a = 5: R0 = 1 + 2 cos x + 2 cos 2x, T1 = 2 sin x + 4 sin 2x,
//    R2 = 2 cos x + 8 cos 2x with x = 2 pi theta1.
//    Every term of D is a level-0 quantity times one of S0, S1, S2, or a multiple of B, so
//    multiplying all of them by conj(v^C), of modulus 1, changes no modulus: the code
//    evaluates D and its derivatives in that turned frame, where S0' = R0 is real,
//    S1' = (C R0, T1), S2' = (R2 + C^2 R0, 2 C T1), and B' = B conj(v^C) (likewise
//    By' = i c0Ey B', Byy' = -c0Eyy B'). The multiples C, C^2, 2 C are exact floats; at a = 5
//    (2, 4, 4) they are exact doublings.
//  - The modulus of a product is the product of the moduli, so the g and b terms of D,
//    Di_0_ times a level-1 derivative in g or b, need only |A|, |S1| and |S2|:
//      |D_g| h_g + |D_b| h_b + (|D_gg| h_g^2 + |D_gb| h_g h_b + |D_bg| h_b h_g + |D_bb| h_b^2)/2
//        = |A| (dS1 |S1| + dS2 |S2|),
//    the bracket being shared by the a residues. The terms with a y derivative mix the
//    two levels' y dependence and need complex arithmetic:
//      D'    = A R0 + B'
//      D_y'  = Ay R0 + i cY (A S1') + By'
//      D_gy' = D_yg' = i cG P - cGY Q,  D_by = D_yb = (1 - 1/rho) D_gy
//      D_yy' = Ayy R0 + 2 i cY P - cYY Q + Byy',     with P = Ay S1', Q = A S2'.
//    The kernel forms all twelve derivatives and divides each modulus by its denominator;
//    the folds here multiply by the reciprocals, rounded once (cpu/taylor_constants.h).
//  - Skipping: a block's maximum needs dabs only where it can exceed the running maximum.
//    By the triangle inequality, with m0, m1, m2 the moduli of S0', S1', S2' and |B| = 1,
//    dabs = |D| + rest with
//      rest <= |A| U' + |Ay| W + |Ayy| X + K - 1,
//      U' = dS1 m1 + dS2 m2 + kY cY m1 + kMixedGY cGY m2 + kYY cYY m2,
//      W = kY m0 + kMixedGY cG m1 + kYY 2 cY m1,   X = kYY m0,
//      K = 1 + kY c0Ey + kYY c0Eyy,
//    whose per-sample part (U', W, X) is shared by the a residues; per residue it costs
//    three products and sums with |A|, |Ay|, |Ayy| from the table, and the test
//    |D| + rest < max is made as |D|^2 < room |room| with room = max - rest, so that a
//    skipped sample takes no square root. The level-1 values R0, T1, S2' (and so m0, m1, m2
//    up to the rounding of their moduli) are inputs shared by dabs and by the bound, however
//    long the sums over the harmonics that formed them. From the same rounded inputs, the
//    float dabs and the float bound each lie within about 1e-6 (relative to the bound) of the
//    exact values of their formulas, in every base: each complex part of D and of its
//    derivatives is a sum of at most five products, whose rounding errors are at most a few
//    units of 2^-24 times the sum of the moduli of the products, which the bound adds up
//    (|S0'| <= a, |S1'| <= a(a-1)/2 and |S2'| <= (a-1)a(2a-1)/6 keep every value far inside
//    the float range). So a sample whose bound times 1 + 2^-16 is below the running maximum
//    of every lane cannot raise any lane's maximum: skipping it leaves every result bit for
//    bit as it is (fDSumsExhaustive shows it, in every base).
//
// Reproducibility: every lane runs the same operation sequence on its own point; no operation
// mixes lanes except the test whether all lanes may skip, which decides only whether a value
// that cannot change a maximum is computed. The values use separate products and sums only
// (no MulAdd) and correctly rounded square roots, so they are the same on every instruction
// set; the build compiles with -ffp-contract=off, which keeps the compiler from fusing them.
// The skipping bound may use fused multiply-adds: it decides nothing but the work done.
//
// a = 5 runs an instantiation of its own (A = 5 below): the residues' maxima stay in five
// registers and the loop counts and constants are known to the compiler. Every other base runs
// the general one (A = 0), which keeps the a maxima in memory; at a = 5 it performs the same
// operations on the same values (fDSumsGeneral shows it).
//
// SVE and RVV vectors are sizeless: they cannot be struct members or array elements, so the
// real and imaginary parts travel as separate vectors and the residues' maxima as separate
// variables (or in memory).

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
// block's rows in turn, so that the rows and the level-0 classes (my + 1 of each, 13 KB and
// 192 KB at a = 5, my = 800) stay in the core's cache for all of them.
constexpr unsigned chunkVectors = 8;

// Samples visited first in each block, every sampleStride-th: they bring the running maxima
// close to the block maxima early, so that most of the other samples are skipped.
constexpr unsigned sampleStride = 32;

// Bounds times this factor below a running maximum are skipped (see above).
constexpr float skipSlack = 1.0f + 1.0f / 65536.0f;

constexpr double twoPiD = 6.283185307179586476925286766559;

// The turned frame of the base (see above): the harmonics of the level-1 sums and the
// multiples C = (a - 1)/2, C^2, 2 C.
struct Level1Shape {
  unsigned a;
  bool half;           // fHalfTurns(a): harmonics u^(2j) of u = e(theta1/2)
  unsigned harmonics;  // the j > 0: (a - 1)/2 for odd a, a/2 for even a
  float center;        // C
  float center2;       // C^2
  float twoCenter;     // 2 C
};

constexpr Level1Shape fLevel1Shape(unsigned a) {
  const float center = 0.5f * static_cast<float>(a - 1);
  return {a, a % 2 == 0, a % 2 == 0 ? a / 2 : (a - 1) / 2, center, center * center,
          2.0f * center};
}

// e(s) of the grid point (zg, zb), or e(s/2) in half turns: s = zg/mg + (1 - c) zb/mb in
// double, halved exactly, reduced mod 1.
void fPointTurn(const RunParameters& grid, const TaylorConstants& k, bool half, unsigned zg,
                unsigned zb, float& re, float& im) {
  double s = static_cast<double>(zg) / grid.mg +
             (1.0 - double{k.invRho}) * (static_cast<double>(zb) / grid.mb);
  if (half) s *= 0.5;
  const double r = s - std::nearbyint(s);
  re = static_cast<float>(std::cos(twoPiD * r));
  im = static_cast<float>(std::sin(twoPiD * r));
}

// The factors of the skipping bound that depend on the grid: U' = U - m0 = uS1 m1 + uS2 m2,
// W = wS0 m0 + wS1 m1, X = kYY m0, and k = K - 1.
struct BoundWeights {
  float uS1, uS2, wS0, wS1, xS0, k;
};

BoundWeights fBoundWeights(const TaylorWeights& w, const TaylorConstants& c) {
  const double kY = w.kY, kGY = w.kMixedGY, kYY = w.kYY;
  BoundWeights b;
  b.uS1 = static_cast<float>(w.dS1 + kY * c.cY);
  b.uS2 = static_cast<float>(w.dS2 + kGY * c.cGY + kYY * c.cYY);
  b.wS0 = w.kY;
  b.wS1 = static_cast<float>(kGY * c.cG + kYY * c.cY2);
  b.xS0 = w.kYY;
  b.k = static_cast<float>(kY * c.c0Ey + kYY * c.c0Eyy);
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

// What an instantiation knows of its base: everything for A = 5, nothing for A = 0 (the base
// of the tables).
template <unsigned A>
HWY_INLINE const TaylorConstants& fConstants(const DTables& t) {
  return A == 5 ? taylorConstants5 : t.constants;
}

template <unsigned A>
HWY_INLINE Level1Shape fShape(const DTables& t) {
  return A != 0 ? fLevel1Shape(A) : fLevel1Shape(t.base.a);
}

// The level-1 quantities of one sample, shared by the residues, in the frame turned by
// conj(v^C) (see the top of the file): R0, T1 and S2'r = R2 + C^2 R0; B' = B conj(v^C); the
// g and b terms of D divided by |A|, gb = dS1 |S1| + dS2 |S2|; and the skipping factors
// U' = U - m0, W, X.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fLevel1(D d, const Level1Shape& shape, const TaylorWeights& w,
                        const BoundWeights& bw, V esr, V esi, const Level0Row& row, V& r0, V& t1,
                        V& s2r, V& bpr, V& bpi, V& gb, V& u, V& wv, V& x) {
  // u = v = e(theta1), or u = e(theta1/2) in half turns; v = u^2 by one complex square.
  V ur, ui;
  fCxTimes(esr, esi, hn::Set(d, row.yr[0]), hn::Set(d, row.yr[1]), ur, ui);
  const V vr = hn::Sub(hn::Mul(ur, ur), hn::Mul(ui, ui));
  const V vi = hn::Mul(hn::Add(ur, ur), ui);

  // The sums over j > 0 of cos, j sin and j^2 cos of the harmonics, and the frame v^C, the
  // last harmonic. The first harmonic is u, with j = 1 (odd a) or 1/2 (even a): its
  // multiples by j and j^2 are exact.
  V cs = hn::Zero(d), ts = hn::Zero(d), rs = hn::Zero(d);
  V fr = hn::Set(d, 1.0f), fi = hn::Zero(d);
  if (shape.harmonics > 0) {
    cs = fr = ur;
    fi = ui;
    ts = shape.half ? hn::Mul(hn::Set(d, 0.5f), ui) : ui;
    rs = shape.half ? hn::Mul(hn::Set(d, 0.25f), ur) : ur;
    for (unsigned h = 1; h < shape.harmonics; ++h) {
      if (!shape.half && h == 1) {
        fr = vr;  // v^2, the square
        fi = vi;
      } else {
        V nr, ni;
        fCxTimes(fr, fi, shape.half ? vr : ur, shape.half ? vi : ui, nr, ni);
        fr = nr;
        fi = ni;
      }
      const float j = shape.half ? static_cast<float>(h) + 0.5f : static_cast<float>(h + 1);
      cs = hn::Add(cs, fr);
      ts = hn::Add(ts, hn::Mul(hn::Set(d, j), fi));
      rs = hn::Add(rs, hn::Mul(hn::Set(d, j * j), fr));
    }
  }
  // Doublings are exact; they are written as sums, which leave the multipliers free.
  r0 = shape.half ? hn::Add(cs, cs) : hn::Add(hn::Set(d, 1.0f), hn::Add(cs, cs));
  t1 = hn::Add(ts, ts);
  const V r2 = hn::Add(rs, rs);
  s2r = hn::Add(r2, hn::Mul(hn::Set(d, shape.center2), r0));
  const V br = hn::Set(d, row.b[0]), bi = hn::Set(d, row.b[1]);
  bpr = hn::Add(hn::Mul(br, fr), hn::Mul(bi, fi));
  bpi = hn::Sub(hn::Mul(bi, fr), hn::Mul(br, fi));

  // |S1| = |(C R0, T1)|, |S2| = |(S2'r, 2 C T1)|
  const V m0 = hn::Abs(r0);
  const V m1 = fCxModulus(hn::Mul(hn::Set(d, shape.center), r0), t1);
  const V m2 = fCxModulus(s2r, hn::Mul(hn::Set(d, shape.twoCenter), t1));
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
//   D_y'  = Ay R0 + i cY (A S1') + i c0Ey B'
//   D_gy' = i cG P - cGY Q,     D_yy' = Ayy R0 + 2 i cY P - cYY Q - c0Eyy B',
// with S1' = (C R0, T1), S2' = (S2'r, 2 C T1), P = Ay S1', Q = A S2'. The moduli of the parts
// go to dyv, dgyv, dyyv.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V fDAbs(D d, const TaylorConstants& k, const Level1Shape& shape,
                   const TaylorWeights& w, const Level0Q& l, V r0, V t1, V s2r, V bpr, V bpi,
                   V gb, V dv, V& dyv, V& dgyv, V& dyyv) {
  const V ar = hn::Set(d, l.a[0]), ai = hn::Set(d, l.a[1]);
  const V ayr = hn::Set(d, l.ay[0]), ayi = hn::Set(d, l.ay[1]);
  const V ayyr = hn::Set(d, l.ayy[0]), ayyi = hn::Set(d, l.ayy[1]);
  const V s1r = hn::Mul(hn::Set(d, shape.center), r0);
  const V s2i = hn::Mul(hn::Set(d, shape.twoCenter), t1);

  // i c (x + i y) = (-c y, c x)
  const V cy = hn::Set(d, k.cY), cby = hn::Set(d, k.c0Ey);
  V as1r, as1i;
  fCxTimes(ar, ai, s1r, t1, as1r, as1i);
  const V dyr = hn::Sub(hn::Sub(hn::Mul(ayr, r0), hn::Mul(cy, as1i)), hn::Mul(cby, bpi));
  const V dyi = hn::Add(hn::Add(hn::Mul(ayi, r0), hn::Mul(cy, as1r)), hn::Mul(cby, bpr));

  V pr, pi, qr, qi;
  fCxTimes(ayr, ayi, s1r, t1, pr, pi);
  fCxTimes(ar, ai, s2r, s2i, qr, qi);
  // D_gy' = i cG P - cGY Q has real part -(cG P.im + cGY Q.re); the modulus is taken of the
  // negated real part, which is the same number up to its sign.
  const V cg = hn::Set(d, k.cG), cgy = hn::Set(d, k.cGY);
  const V dgyr = hn::Add(hn::Mul(cg, pi), hn::Mul(cgy, qr));
  const V dgyi = hn::Sub(hn::Mul(cg, pr), hn::Mul(cgy, qi));

  const V cy2 = hn::Set(d, k.cY2), cyy = hn::Set(d, k.cYY), cbyy = hn::Set(d, k.c0Eyy);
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
HWY_INLINE void fRaise(D d, const TaylorConstants& k, const Level1Shape& shape,
                       const TaylorWeights& w, const BoundWeights& bw, const Level0Q& l, V r0,
                       V t1, V s2r, V bpr, V bpi, V gb, V u, V wv, V x, V& m) {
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
  m = hn::Max(m, fDAbs(d, k, shape, w, l, r0, t1, s2r, bpr, bpi, gb, hn::Sqrt(dsq), dyv, dgyv,
                       dyyv));
}

// The block maxima of the lanes' points over the rows of block n, one per residue: in
// m0 .. m4 for A = 5, at maxima + q * lanes (q = 0..a-1) for A = 0.
template <unsigned A, bool skip, class D, class V = hn::Vec<D>>
HWY_INLINE void fBlockMaxima(D d, const DTables& t, const BoundWeights& bw, unsigned n, V esr,
                             V esi, V& m0, V& m1, V& m2, V& m3, V& m4,
                             float* HWY_RESTRICT maxima) {
  const TaylorConstants& k = fConstants<A>(t);
  const Level1Shape shape = fShape<A>(t);
  const TaylorWeights& w = t.weights;
  const unsigned a = shape.a;
  const std::size_t lanes = hn::Lanes(d);
  const Level0Row* HWY_RESTRICT rows = t.level0.rows.data() + std::size_t{n} * t.level0.samples;
  const Level0Q* HWY_RESTRICT classes = t.level0.classes.data();
  // Residue q of block n reads the level-0 class (n + q) mod a.
  unsigned cls[maxBase];
  for (unsigned q = 0; q < a; ++q) cls[q] = (n + q) % a;
  // Software pipelined: the level-1 values of the next sample are formed before the
  // residues of the current one are tested, so that the two overlap.
  const unsigned* HWY_RESTRICT order = t.order.data();
  const std::size_t count = t.order.size();
  V r0, t1, s2r, bpr, bpi, gb, u, wv, x;
  fLevel1(d, shape, w, bw, esr, esi, rows[order[0]], r0, t1, s2r, bpr, bpi, gb, u, wv, x);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned zy = order[i];
    const Level0Q* HWY_RESTRICT lq = classes + std::size_t{zy} * a;
    const Level0Row& next = rows[order[i + 1 < count ? i + 1 : i]];
    V nr0, nt1, ns2r, nbpr, nbpi, ngb, nu, nwv, nx;
    fLevel1(d, shape, w, bw, esr, esi, next, nr0, nt1, ns2r, nbpr, nbpi, ngb, nu, nwv, nx);
    if constexpr (A == 5) {
      fRaise<skip>(d, k, shape, w, bw, lq[cls[0]], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m0);
      fRaise<skip>(d, k, shape, w, bw, lq[cls[1]], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m1);
      fRaise<skip>(d, k, shape, w, bw, lq[cls[2]], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m2);
      fRaise<skip>(d, k, shape, w, bw, lq[cls[3]], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m3);
      fRaise<skip>(d, k, shape, w, bw, lq[cls[4]], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m4);
    } else {
      for (unsigned q = 0; q < a; ++q) {
        V m = hn::Load(d, maxima + q * lanes);
        fRaise<skip>(d, k, shape, w, bw, lq[cls[q]], r0, t1, s2r, bpr, bpi, gb, u, wv, x, m);
        hn::Store(m, d, maxima + q * lanes);
      }
    }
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
template <unsigned A, bool skip, class D>
HWY_INLINE void fDSumsRun(D d, const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                          float* HWY_RESTRICT dsums) {
  using V = hn::Vec<D>;
  constexpr std::size_t maxLanes = hn::MaxLanes(D());
  constexpr std::size_t maxPoints = chunkVectors * maxLanes;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  const unsigned chunk = chunkVectors * lanes;
  const unsigned a = t.base.a;
  const bool half = fHalfTurns(a);
  const BoundWeights bw = fBoundWeights(t.weights, fConstants<A>(t));
  HWY_ALIGN float esr[maxPoints];
  HWY_ALIGN float esi[maxPoints];
  HWY_ALIGN float sums[maxBase][maxPoints];
  HWY_ALIGN float maxima[maxBase * maxLanes];

  for (unsigned first = 0; first < count; first += chunk) {
    const unsigned points = std::min(chunk, count - first);
    const unsigned vectors = (points + lanes - 1) / lanes;
    for (unsigned i = 0; i < vectors * lanes; ++i) {
      fPointTurn(t.grid, t.constants, half, zg, zbFirst + first + std::min(i, points - 1),
                 esr[i], esi[i]);
      for (unsigned q = 0; q < a; ++q) sums[q][i] = 0.0f;
    }
    for (unsigned n = 0; n <= t.base.dLastBlock; ++n) {
      for (unsigned v = 0; v < vectors; ++v) {
        const unsigned at = v * lanes;
        V m0 = hn::Zero(d), m1 = hn::Zero(d), m2 = hn::Zero(d), m3 = hn::Zero(d);
        V m4 = hn::Zero(d);
        if (A == 0)
          for (unsigned q = 0; q < a; ++q) hn::Store(hn::Zero(d), d, maxima + q * lanes);
        fBlockMaxima<A, skip>(d, t, bw, n, hn::Load(d, esr + at), hn::Load(d, esi + at), m0, m1,
                              m2, m3, m4, maxima);
        if (A == 5) {
          fAddTo(d, m0, sums[0] + at);
          fAddTo(d, m1, sums[1] + at);
          fAddTo(d, m2, sums[2] + at);
          fAddTo(d, m3, sums[3] + at);
          fAddTo(d, m4, sums[4] + at);
        } else {
          for (unsigned q = 0; q < a; ++q)
            fAddTo(d, hn::Load(d, maxima + q * lanes), sums[q] + at);
        }
      }
    }
    for (unsigned i = 0; i < points; ++i)
      for (unsigned q = 0; q < a; ++q) dsums[(first + i) * a + q] = sums[q][i];
  }
}

// The a = 5 instantiation for a = 5, the general one for every other base.
template <bool skip, class D>
HWY_INLINE void fDSumsOfBase(D d, const DTables& t, unsigned zg, unsigned zbFirst,
                             unsigned count, float* HWY_RESTRICT dsums) {
  if (t.base.a == 5)
    fDSumsRun<5, skip>(d, t, zg, zbFirst, count, dsums);
  else
    fDSumsRun<0, skip>(d, t, zg, zbFirst, count, dsums);
}

unsigned fDLanesTarget() { return static_cast<unsigned>(hn::Lanes(hn::ScalableTag<float>())); }

const char* fDTargetNameTarget() { return hwy::TargetName(HWY_TARGET); }

void fDSumsTarget(const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                  float* HWY_RESTRICT dsums) {
  fDSumsOfBase<true>(hn::ScalableTag<float>(), t, zg, zbFirst, count, dsums);
}

void fDSumsOneLaneTarget(const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                         float* HWY_RESTRICT dsums) {
  fDSumsOfBase<true>(hn::CappedTag<float, 1>(), t, zg, zbFirst, count, dsums);
}

void fDSumsExhaustiveTarget(const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                            float* HWY_RESTRICT dsums) {
  fDSumsOfBase<false>(hn::ScalableTag<float>(), t, zg, zbFirst, count, dsums);
}

void fDSumsGeneralTarget(const DTables& t, unsigned zg, unsigned zbFirst, unsigned count,
                         float* HWY_RESTRICT dsums) {
  fDSumsRun<0, true>(hn::ScalableTag<float>(), t, zg, zbFirst, count, dsums);
}

DTerms fDTermsTarget(const DTables& t, unsigned zg, unsigned zb, unsigned q, unsigned n,
                     unsigned zy) {
  const hn::ScalableTag<float> d;
  using V = hn::Vec<decltype(d)>;
  const TaylorConstants& k = t.constants;
  const Level1Shape shape = fLevel1Shape(t.base.a);
  const BoundWeights bw = fBoundWeights(t.weights, k);
  float er, ei;
  fPointTurn(t.grid, k, shape.half, zg, zb, er, ei);
  const Level0Row& row = t.level0.rows[std::size_t{n} * t.level0.samples + zy];
  const Level0Q& l = t.level0.classes[std::size_t{zy} * shape.a + (n + q) % shape.a];
  V r0, t1, s2r, bpr, bpi, gb, u, wv, x;
  fLevel1(d, shape, t.weights, bw, hn::Set(d, er), hn::Set(d, ei), row, r0, t1, s2r, bpr, bpi,
          gb, u, wv, x);
  V dr, di;
  fDValue(d, l, r0, bpr, bpi, dr, di);
  const V dv = fCxModulus(dr, di);
  V dyv, dgyv, dyyv;
  const V dabs =
      fDAbs(d, k, shape, t.weights, l, r0, t1, s2r, bpr, bpi, gb, dv, dyv, dgyv, dyyv);
  DTerms r;
  r.dabs = hn::GetLane(dabs);
  r.d = hn::GetLane(dv);
  r.gb = hn::GetLane(hn::Mul(hn::Set(d, l.absA), gb));
  r.dy = hn::GetLane(dyv);
  r.dgy = hn::GetLane(dgyv);
  r.dby = r.dgy * static_cast<float>(k.bOverG);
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
HWY_EXPORT(fDSumsGeneralTarget);
HWY_EXPORT(fDTermsTarget);

DTables fDTables(const RunParameters& grid, const DigitBase& base) {
  DTables t;
  t.grid = grid;
  t.base = base;
  t.constants = fTaylorConstants(base.a);
  t.weights = fTaylorWeights(t.constants, base.a, grid);
  t.level0 = fLevel0DTable(grid, base);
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

void fDSumsGeneral(const DTables& tables, unsigned zg, unsigned zbFirst, unsigned count,
                   float* dsums) {
  HWY_DYNAMIC_DISPATCH(fDSumsGeneralTarget)(tables, zg, zbFirst, count, dsums);
}

DTerms fDTerms(const DTables& tables, unsigned zg, unsigned zb, unsigned q, unsigned n,
               unsigned zy) {
  return HWY_DYNAMIC_DISPATCH(fDTermsTarget)(tables, zg, zb, q, n, zy);
}

}  // namespace quorvex
#endif  // HWY_ONCE
