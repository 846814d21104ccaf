#include "cpu/level0_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cpu/taylor_constants.h"

namespace quorvex {
namespace {

constexpr double twoPi = 6.283185307179586476925286766559;

struct Root {
  double re;
  double im;
};

// e(x) for |x| <= 1/2 in double.
Root fTurn(double x) { return {std::cos(twoPi * x), std::sin(twoPi * x)}; }

// e(m/count) for m = 0..count - 1, count = a my. The angle is reduced to [0, pi] by the exact
// symmetry e(1 - x) = conj(e(x)).
std::vector<Root> fRoots(unsigned count) {
  std::vector<Root> roots(count);
  for (unsigned m = 0; m < count; ++m) {
    if (2 * std::uint64_t{m} <= count) {
      roots[m] = fTurn(static_cast<double>(m) / count);
    } else {
      const Root z = fTurn(static_cast<double>(count - m) / count);
      roots[m] = {z.re, -z.im};
    }
  }
  return roots;
}

// The row of sample zy of block n.
Level0Row fRowOf(const std::vector<Root>& roots, const RunParameters& grid, const DigitBase& base,
                 const TaylorConstants& k, unsigned n, unsigned zy) {
  const std::uint64_t count = roots.size();
  Level0Row row{};

  const Root ea = roots[(std::uint64_t{base.a} * zy) % count];
  row.b[0] = static_cast<float>(ea.re);
  row.b[1] = static_cast<float>(ea.im);

  // y = (my n + zy)/(a my) in double (relative error 2^-53); its level-1 phase, halved in half
  // turns (exactly), reduced mod 1.
  const double y =
      (static_cast<double>(grid.my) * n + zy) / (static_cast<double>(base.a) * grid.my);
  double t = double{k.invRho} * y;
  if (fHalfTurns(base.a)) t *= 0.5;
  const Root yr = fTurn(t - std::nearbyint(t));
  row.yr[0] = static_cast<float>(yr.re);
  row.yr[1] = static_cast<float>(yr.im);
  return row;
}

// The level-0 D-factor quantities of residue class m (= (n + q) mod a) at sample zy: the
// phase theta0 = j/N with j = my m + zy (module header).
Level0Q fClassOf(const std::vector<Root>& roots, const RunParameters& grid, const DigitBase& base,
                 const TaylorConstants& k, unsigned m, unsigned zy) {
  const std::uint64_t count = roots.size();
  const std::uint64_t j = std::uint64_t{grid.my} * m + zy;
  double s0re = 1.0, s0im = 0.0;  // sum_k e(k theta0), term k = 0 is 1
  double s1re = 0.0, s1im = 0.0;  // sum_k k e(k theta0)
  double s2re = 0.0, s2im = 0.0;  // sum_k k^2 e(k theta0)
  for (unsigned term = 1; term < base.a; ++term) {
    const Root u = roots[(term * j) % count];
    s0re += u.re;
    s0im += u.im;
    s1re += term * u.re;
    s1im += term * u.im;
    s2re += term * term * u.re;
    s2im += term * term * u.im;
  }
  Level0Q l;
  l.a[0] = static_cast<float>(s0re);
  l.a[1] = static_cast<float>(s0im);
  l.ay[0] = static_cast<float>(-double{k.c0y} * s1im);
  l.ay[1] = static_cast<float>(double{k.c0y} * s1re);
  l.ayy[0] = static_cast<float>(-double{k.c0yy} * s2re);
  l.ayy[1] = static_cast<float>(-double{k.c0yy} * s2im);
  l.absA = static_cast<float>(std::hypot(s0re, s0im));
  l.absAy = static_cast<float>(double{k.c0y} * std::hypot(s1re, s1im));
  l.absAyy = static_cast<float>(double{k.c0yy} * std::hypot(s2re, s2im));
  return l;
}

float fModulus(float re, float im) { return std::sqrt(re * re + im * im); }

ETerms fETermsOf(const TaylorWeights& w, const TaylorConstants& k, const Level0Q& l) {
  const float cEY = k.cEY, cEG = k.cEG, cEGY = k.cEGY, cEB = k.cEB, cEBY = k.cEBY;
  const float cEY2 = k.cEY2, cEYY = k.cEYY;
  const float* a = l.a;
  const float* ay = l.ay;
  const float* ayy = l.ayy;
  // E_y = Ei_1_ (Ay + i cEY A)
  const float ey = fModulus(ay[0] - cEY * a[1], ay[1] + cEY * a[0]);
  // E_gy = E_yg = Ei_1_ (i cEG Ay - cEGY A), E_by = E_yb = Ei_1_ (i cEB Ay - cEBY A)
  const float egy = fModulus(-cEG * ay[1] - cEGY * a[0], cEG * ay[0] - cEGY * a[1]);
  const float eby = fModulus(-cEB * ay[1] - cEBY * a[0], cEB * ay[0] - cEBY * a[1]);
  // E_yy = Ei_1_ (Ayy + 2 i cEY Ay - cEYY A)
  const float eyy =
      fModulus(ayy[0] - cEY2 * ay[1] - cEYY * a[0], ayy[1] + cEY2 * ay[0] - cEYY * a[1]);
  const float eabs =
      l.absA * w.eA + ey * w.kY + (egy * w.kMixedG + eby * w.kMixedB) + eyy * w.kYY;
  return {eabs, l.absA, ey, egy, eby, eyy};
}

}  // namespace

Level0Row fLevel0Row(const RunParameters& grid, const DigitBase& base, unsigned n, unsigned zy) {
  return fRowOf(fRoots(base.a * grid.my), grid, base, fTaylorConstants(base.a), n, zy);
}

Level0Q fLevel0Q(const RunParameters& grid, const DigitBase& base, unsigned q, unsigned n,
                 unsigned zy) {
  return fClassOf(fRoots(base.a * grid.my), grid, base, fTaylorConstants(base.a),
                  (n + q) % base.a, zy);
}

Level0DTable fLevel0DTable(const RunParameters& grid, const DigitBase& base) {
  const std::vector<Root> roots = fRoots(base.a * grid.my);
  const TaylorConstants k = fTaylorConstants(base.a);
  Level0DTable table;
  table.a = base.a;
  table.samples = fSamplesPerBlock(grid);
  table.rows.resize(std::size_t{base.dLastBlock + 1} * table.samples);
  for (unsigned n = 0; n <= base.dLastBlock; ++n)
    for (unsigned zy = 0; zy < table.samples; ++zy)
      table.rows[std::size_t{n} * table.samples + zy] = fRowOf(roots, grid, base, k, n, zy);
  table.classes.resize(std::size_t{base.a} * table.samples);
  for (unsigned zy = 0; zy < table.samples; ++zy)
    for (unsigned m = 0; m < base.a; ++m)
      table.classes[std::size_t{zy} * base.a + m] = fClassOf(roots, grid, base, k, m, zy);
  return table;
}

ETerms fETerms(const RunParameters& grid, const DigitBase& base, unsigned q, unsigned n,
               unsigned zy) {
  const TaylorConstants k = fTaylorConstants(base.a);
  return fETermsOf(fTaylorWeights(k, base.a, grid), k, fLevel0Q(grid, base, q, n, zy));
}

float fESums(const RunParameters& grid, const DigitBase& base, float* esums) {
  // eabs(q, n, zy) depends on n and q only through theta0 mod 1, that is through the residue
  // class (n + q) mod a: the block maxima of the classes are computed once and summed in the
  // order of n as the blocks come.
  const std::vector<Root> roots = fRoots(base.a * grid.my);
  const TaylorConstants k = fTaylorConstants(base.a);
  const TaylorWeights w = fTaylorWeights(k, base.a, grid);
  float classMax[maxBase] = {};
  for (unsigned m = 0; m < base.a; ++m)
    for (unsigned zy = 0; zy <= grid.my; ++zy)
      classMax[m] =
          std::max(classMax[m], fETermsOf(w, k, fClassOf(roots, grid, base, k, m, zy)).eabs);
  float esup = 0.0f;
  for (unsigned q = 0; q < base.a; ++q) {
    esums[q] = 0.0f;
    for (unsigned n = 0; n <= base.eLastBlock; ++n) esums[q] += classMax[(n + q) % base.a];
    esup = std::max(esup, esums[q]);
  }
  return esup;
}

}  // namespace quorvex
