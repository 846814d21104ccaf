// The D block sums, one grid point per vector lane. Compiled once per instruction set by
// Highway's foreach_target; fDSums and its siblings at the end dispatch to the best one.
//
// What the mathematics gives, and what the loops below use of it:
//  - Level 0 depends on y and q only: its factors come from the table (cpu/level0_table.h).
//  - Level 1: its q terms -k q are whole numbers and e has period 1, so the level-1 factors
//    do not depend on q. With v = e(t1), t1 = (g + b) + (1/rho)(y - b), one sine-cosine
//    pair gives v, and v^2, v^3, v^4 follow by complex products:
//      S0 = 1 + v + v^2 + v^3 + v^4,  S1 = v + 2 v^2 + 3 v^3 + 4 v^4,
//      S2 = v + 4 v^2 + 9 v^3 + 16 v^4,
//      Di_1_ = S0,  Di_1_z = cz i S1,  Di_1_zw = -czw S2.
//  - The modulus of a product is the product of the moduli, so the g and b terms of D,
//    Di_0_ times a level-1 derivative in g or b, need only |A|, |S1| and |S2|:
//      (|D_g| + |D_b|)/800 + (|D_gg| + |D_gb| + |D_bg| + |D_bb|)/1.28e6
//        = |A| (dS1 |S1| + dS2 |S2|),
//    the bracket being shared by the five residues. The terms with a y derivative mix the
//    two levels' y dependence and need complex arithmetic:
//      D    = A S0 + B
//      D_y  = Ay S0 + i cY (A S1) + By
//      D_gy = D_yg = i cG P - cGY Q,  D_by = D_yb = (1 - 1/rho) D_gy
//      D_yy = Ayy S0 + 2 i cY P - cYY Q + Byy,     with P = Ay S1, Q = A S2.
//
// Reproducibility: every lane runs the same operation sequence on its own point; no
// operation mixes lanes. The arithmetic here uses separate products and sums only (no
// MulAdd), so it does not depend on whether the target has fused multiply-adds; Highway's
// Sin and Cos do use MulAdd internally, so they may differ by an ulp between targets with
// and without FMA. The build compiles with -ffp-contract=off, which keeps the compiler from
// fusing the products and sums written here.

// foreach_target.h re-includes this file once per instruction set; it must come first,
// and highway.h after it.
// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cpu/d_bound_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/contrib/math/math-inl.h"
// clang-format on

#include "cpu/d_bound_simd.h"

#include "cpu/level0_table.h"
#include "cpu/taylor_constants.h"

HWY_BEFORE_NAMESPACE();
namespace quorvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A complex number per lane. (Vectors as struct members are fine on x86 and NEON; the
// sizeless vectors of SVE and RVV would need the two parts passed separately.)
template <class V>
struct Cx {
  V re;
  V im;
};

template <class V>
HWY_INLINE Cx<V> fCxTimes(const Cx<V>& p, const Cx<V>& r) {
  return {hn::Sub(hn::Mul(p.re, r.re), hn::Mul(p.im, r.im)),
          hn::Add(hn::Mul(p.re, r.im), hn::Mul(p.im, r.re))};
}

template <class V>
HWY_INLINE V fCxModulus(const Cx<V>& p) {
  return hn::Sqrt(hn::Add(hn::Mul(p.re, p.re), hn::Mul(p.im, p.im)));
}

template <class D>
HWY_INLINE Cx<hn::Vec<D>> fCxSet(D d, const float z[2]) {
  return {hn::Set(d, z[0]), hn::Set(d, z[1])};
}

// The level-1 quantities of one sample, shared by the five residues.
template <class V>
struct Level1 {
  Cx<V> s0;
  Cx<V> s1;
  Cx<V> s2;
  V gb;  // dS1 |S1| + dS2 |S2|: the g and b terms of D divided by |A|
};

// Level 1 at y = fy for the lanes' b = fb, with gb = g + b. The phase is formed in single
// precision as the kernel forms it: t1 = (g + b) + 1.925824e-1 (y - b), y = n/5 + zy/4000.
// Only t1 mod 1 matters (e has period 1); t1 - round(t1) is exact in float (|t1| < 2^22 and
// the result is a multiple of ulp(t1)), and 6.2831853e0f (the float nearest 2 pi, the
// kernel's angle constant) times it is an angle in [-pi, pi], rounded by at most 2^-22 and
// well inside the valid range [-39000, 39000] of Highway's Sin and Cos (3 ulp).
template <class D, class V = hn::Vec<D>>
HWY_INLINE Level1<V> fLevel1(D d, V gb, V fb, float fy) {
  const V fymb = hn::Sub(hn::Set(d, fy), fb);
  const V t1 = hn::Add(gb, hn::Mul(hn::Set(d, invRho), fymb));
  const V frac = hn::Sub(t1, hn::Round(t1));
  const V angle = hn::Mul(hn::Set(d, 6.2831853e0f), frac);
  const Cx<V> v1{hn::Cos(d, angle), hn::Sin(d, angle)};
  const Cx<V> v2 = fCxTimes(v1, v1);
  const Cx<V> v3 = fCxTimes(v2, v1);
  const Cx<V> v4 = fCxTimes(v2, v2);

  const V k2 = hn::Set(d, 2.0f), k3 = hn::Set(d, 3.0f), k4 = hn::Set(d, 4.0f);
  const V k9 = hn::Set(d, 9.0f), k16 = hn::Set(d, 16.0f);
  Level1<V> l;
  l.s0 = {hn::Add(hn::Add(hn::Add(hn::Add(hn::Set(d, 1.0f), v1.re), v2.re), v3.re), v4.re),
          hn::Add(hn::Add(hn::Add(v1.im, v2.im), v3.im), v4.im)};
  l.s1 = {
      hn::Add(hn::Add(hn::Add(v1.re, hn::Mul(k2, v2.re)), hn::Mul(k3, v3.re)), hn::Mul(k4, v4.re)),
      hn::Add(hn::Add(hn::Add(v1.im, hn::Mul(k2, v2.im)), hn::Mul(k3, v3.im)), hn::Mul(k4, v4.im))};
  l.s2 = {
      hn::Add(hn::Add(hn::Add(v1.re, hn::Mul(k4, v2.re)), hn::Mul(k9, v3.re)), hn::Mul(k16, v4.re)),
      hn::Add(hn::Add(hn::Add(v1.im, hn::Mul(k4, v2.im)), hn::Mul(k9, v3.im)),
              hn::Mul(k16, v4.im))};
  l.gb = hn::Add(hn::Mul(hn::Set(d, dS1), fCxModulus(l.s1)),
                 hn::Mul(hn::Set(d, dS2), fCxModulus(l.s2)));
  return l;
}

// The level-0 E-factor of one sample, the same for the five residues.
template <class V>
struct Level0E {
  Cx<V> b;
  Cx<V> by;
  Cx<V> byy;
};

template <class D, class V = hn::Vec<D>>
HWY_INLINE Level0E<V> fLevel0E(D d, const Level0Row& row) {
  return {fCxSet(d, row.b), fCxSet(d, row.by), fCxSet(d, row.byy)};
}

template <class V>
struct DAbs {
  V dabs;  // the bound
  V d;     // |D|
  V dy;    // |D_y|
  V dgy;   // |D_gy| = |D_yg|
  V dby;   // |D_by| = |D_yb|
  V dyy;   // |D_yy|
};

// dabs = |D| + (|D_g| + |D_b|)/800 + |D_y|/4000 + (|D_gg| + |D_gb| + |D_bg| + |D_bb|)/1.28e6
//        + (|D_gy| + |D_yg| + |D_by| + |D_yb|)/6.4e6 + |D_yy|/3.2e7
// for one residue, with the level-0 values l and the shared level-1 values l1.
template <class D, class V = hn::Vec<D>>
HWY_INLINE DAbs<V> fDAbs(D d, const Level1<V>& l1, const Level0E<V>& e, const Level0Q& l) {
  const Cx<V> a = fCxSet(d, l.a);
  const Cx<V> ay = fCxSet(d, l.ay);
  const Cx<V> ayy = fCxSet(d, l.ayy);

  const Cx<V> as0 = fCxTimes(a, l1.s0);
  const Cx<V> dv{hn::Add(as0.re, e.b.re), hn::Add(as0.im, e.b.im)};

  // i c (x + i y) = (-c y, c x)
  const V cy = hn::Set(d, cY);
  const Cx<V> ays0 = fCxTimes(ay, l1.s0);
  const Cx<V> as1 = fCxTimes(a, l1.s1);
  const Cx<V> dy{hn::Add(hn::Sub(ays0.re, hn::Mul(cy, as1.im)), e.by.re),
                 hn::Add(hn::Add(ays0.im, hn::Mul(cy, as1.re)), e.by.im)};

  const Cx<V> p = fCxTimes(ay, l1.s1);
  const Cx<V> q = fCxTimes(a, l1.s2);
  // D_gy = i cG P - cGY Q has real part -(cG P.im + cGY Q.re); the modulus is taken of the
  // negated real part, which is the same number up to its sign. D_by = (1 - 1/rho) D_gy.
  const V cg = hn::Set(d, cG), cgy = hn::Set(d, cGY);
  const Cx<V> dgy{hn::Add(hn::Mul(cg, p.im), hn::Mul(cgy, q.re)),
                  hn::Sub(hn::Mul(cg, p.re), hn::Mul(cgy, q.im))};

  const V cy2 = hn::Set(d, cY2), cyy = hn::Set(d, cYY);
  const Cx<V> ayys0 = fCxTimes(ayy, l1.s0);
  const Cx<V> dyy{
      hn::Add(hn::Sub(hn::Sub(ayys0.re, hn::Mul(cy2, p.im)), hn::Mul(cyy, q.re)), e.byy.re),
      hn::Add(hn::Sub(hn::Add(ayys0.im, hn::Mul(cy2, p.re)), hn::Mul(cyy, q.im)), e.byy.im)};

  DAbs<V> r;
  r.d = fCxModulus(dv);
  r.dy = fCxModulus(dy);
  r.dgy = fCxModulus(dgy);
  r.dby = hn::Mul(r.dgy, hn::Set(d, static_cast<float>(bOverG)));
  r.dyy = fCxModulus(dyy);
  V sum = hn::Add(r.d, hn::Mul(hn::Set(d, l.absA), l1.gb));
  sum = hn::Add(sum, hn::Mul(r.dy, hn::Set(d, kY)));
  sum = hn::Add(sum, hn::Mul(r.dgy, hn::Set(d, kMixedGY)));
  r.dabs = hn::Add(sum, hn::Mul(r.dyy, hn::Set(d, kYY)));
  return r;
}

// y of sample zy of block n, formed as the kernel forms it: n/5 + zy/4000 in float.
HWY_INLINE float fSampleY(unsigned n, unsigned zy) {
  const float fys = static_cast<float>(n) / 5.0f;
  return fys + static_cast<float>(zy) / 4000.0f;
}

// The five D block sums of the lanes' points (g, b).
template <class D, class V = hn::Vec<D>>
HWY_INLINE void fDSumsLanes(D d, const Level0Row* HWY_RESTRICT table, V fg, V fb, V dsum[5]) {
  const V gb = hn::Add(fg, fb);
  for (unsigned q = 0; q < 5; ++q) dsum[q] = hn::Zero(d);
  for (unsigned n = 0; n < dBlocks; ++n) {
    V blockMax[5];
    for (unsigned q = 0; q < 5; ++q) blockMax[q] = hn::Zero(d);
    const Level0Row* HWY_RESTRICT rows = table + std::size_t{n} * samplesPerBlock;
    for (unsigned zy = 0; zy < samplesPerBlock; ++zy) {
      const Level1<V> l1 = fLevel1(d, gb, fb, fSampleY(n, zy));
      const Level0E<V> e = fLevel0E(d, rows[zy]);
      for (unsigned q = 0; q < 5; ++q)
        blockMax[q] = hn::Max(blockMax[q], fDAbs(d, l1, e, rows[zy].q[q]).dabs);
    }
    for (unsigned q = 0; q < 5; ++q) dsum[q] = hn::Add(dsum[q], blockMax[q]);
  }
}

// g and b of a grid index, as the kernel forms them: float(index) / 800.
HWY_INLINE float fGridCoordinate(unsigned index) { return static_cast<float>(index) / 800.0f; }

unsigned fDLanesTarget() { return static_cast<unsigned>(hn::Lanes(hn::ScalableTag<float>())); }

// fDSums with vectors of the tag d: whole vectors of points, then the rest.
template <class D>
HWY_INLINE void fDSumsRun(D d, const Level0Row* HWY_RESTRICT table, unsigned zg, unsigned zbFirst,
                          unsigned count, float* HWY_RESTRICT dsums) {
  using V = hn::Vec<D>;
  const unsigned lanes = static_cast<unsigned>(hn::Lanes(d));
  HWY_ALIGN float fb[hn::MaxLanes(d)];
  HWY_ALIGN float sums[5][hn::MaxLanes(d)];
  const V fg = hn::Set(d, fGridCoordinate(zg));
  V dsum[5];

  // Main loop: whole vectors of points.
  unsigned i = 0;
  for (; i + lanes <= count; i += lanes) {
    for (unsigned l = 0; l < lanes; ++l) fb[l] = fGridCoordinate(zbFirst + i + l);
    fDSumsLanes(d, table, fg, hn::Load(d, fb), dsum);
    for (unsigned q = 0; q < 5; ++q) hn::Store(dsum[q], d, sums[q]);
    for (unsigned l = 0; l < lanes; ++l)
      for (unsigned q = 0; q < 5; ++q) dsums[(i + l) * 5 + q] = sums[q][l];
  }

  // Tail: the last count - i < lanes points. The lanes past them repeat the last point, so
  // they compute finite values; they are not stored.
  if (i < count) {
    const unsigned rest = count - i;
    for (unsigned l = 0; l < lanes; ++l)
      fb[l] = fGridCoordinate(zbFirst + i + (l < rest ? l : rest - 1));
    fDSumsLanes(d, table, fg, hn::Load(d, fb), dsum);
    for (unsigned q = 0; q < 5; ++q) hn::Store(dsum[q], d, sums[q]);
    for (unsigned l = 0; l < rest; ++l)
      for (unsigned q = 0; q < 5; ++q) dsums[(i + l) * 5 + q] = sums[q][l];
  }
}

void fDSumsTarget(const Level0Row* HWY_RESTRICT table, unsigned zg, unsigned zbFirst,
                  unsigned count, float* HWY_RESTRICT dsums) {
  fDSumsRun(hn::ScalableTag<float>(), table, zg, zbFirst, count, dsums);
}

void fDSumsOneLaneTarget(const Level0Row* HWY_RESTRICT table, unsigned zg, unsigned zbFirst,
                         unsigned count, float* HWY_RESTRICT dsums) {
  fDSumsRun(hn::CappedTag<float, 1>(), table, zg, zbFirst, count, dsums);
}

DTerms fDTermsTarget(const Level0Row* HWY_RESTRICT table, unsigned zg, unsigned zb, unsigned q,
                     unsigned n, unsigned zy) {
  const hn::ScalableTag<float> d;
  using V = hn::Vec<decltype(d)>;
  const V fb = hn::Set(d, fGridCoordinate(zb));
  const V gb = hn::Add(hn::Set(d, fGridCoordinate(zg)), fb);
  const Level0Row& row = table[std::size_t{n} * samplesPerBlock + zy];
  const Level1<V> l1 = fLevel1(d, gb, fb, fSampleY(n, zy));
  const DAbs<V> r = fDAbs(d, l1, fLevel0E(d, row), row.q[q]);
  DTerms t;
  t.dabs = hn::GetLane(r.dabs);
  t.d = hn::GetLane(r.d);
  t.gb = hn::GetLane(hn::Mul(hn::Set(d, row.q[q].absA), l1.gb));
  t.dy = hn::GetLane(r.dy);
  t.dgy = hn::GetLane(r.dgy);
  t.dby = hn::GetLane(r.dby);
  t.dyy = hn::GetLane(r.dyy);
  return t;
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace quorvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quorvex {

HWY_EXPORT(fDLanesTarget);
HWY_EXPORT(fDSumsTarget);
HWY_EXPORT(fDSumsOneLaneTarget);
HWY_EXPORT(fDTermsTarget);

unsigned fDLanes() { return HWY_DYNAMIC_DISPATCH(fDLanesTarget)(); }

void fDSums(const Level0Row* table, unsigned zg, unsigned zbFirst, unsigned count, float* dsums) {
  HWY_DYNAMIC_DISPATCH(fDSumsTarget)(table, zg, zbFirst, count, dsums);
}

void fDSumsOneLane(const Level0Row* table, unsigned zg, unsigned zbFirst, unsigned count,
                   float* dsums) {
  HWY_DYNAMIC_DISPATCH(fDSumsOneLaneTarget)(table, zg, zbFirst, count, dsums);
}

DTerms fDTerms(const Level0Row* table, unsigned zg, unsigned zb, unsigned q, unsigned n,
               unsigned zy) {
  return HWY_DYNAMIC_DISPATCH(fDTermsTarget)(table, zg, zb, q, n, zy);
}

}  // namespace quorvex
#endif  // HWY_ONCE
