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

// e(m/count) for m = 0..count - 1, count = 5 my. The angle is reduced to [0, pi] by the exact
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

Level0Row fRowFrom(const std::vector<Root>& roots, const RunParameters& grid, unsigned n,
                   unsigned zy) {
  const std::uint64_t count = roots.size();
  Level0Row row{};

  const Root e5 = roots[(5 * std::uint64_t{zy}) % count];
  row.b[0] = static_cast<float>(e5.re);
  row.b[1] = static_cast<float>(e5.im);

  // y = (my n + zy)/(5 my) in double (relative error 2^-53); its level-1 phase reduced mod 1.
  const double y = (static_cast<double>(grid.my) * n + zy) / (5.0 * grid.my);
  const double t = double{invRho} * y;
  const Root yr = fTurn(t - std::nearbyint(t));
  row.yr[0] = static_cast<float>(yr.re);
  row.yr[1] = static_cast<float>(yr.im);

  for (unsigned q = 0; q < 5; ++q) {
    const std::uint64_t j = std::uint64_t{grid.my} * (n + q) + zy;  // theta0 = j/(5 my)
    double s0re = 1.0, s0im = 0.0;  // sum_k e(k theta0), term k = 0 is 1
    double s1re = 0.0, s1im = 0.0;  // sum_k k e(k theta0)
    double s2re = 0.0, s2im = 0.0;  // sum_k k^2 e(k theta0)
    for (unsigned k = 1; k <= 4; ++k) {
      const Root u = roots[(k * j) % count];
      s0re += u.re;
      s0im += u.im;
      s1re += k * u.re;
      s1im += k * u.im;
      s2re += k * k * u.re;
      s2im += k * k * u.im;
    }
    Level0Q& l = row.q[q];
    l.a[0] = static_cast<float>(s0re);
    l.a[1] = static_cast<float>(s0im);
    l.ay[0] = static_cast<float>(-double{c0y} * s1im);
    l.ay[1] = static_cast<float>(double{c0y} * s1re);
    l.ayy[0] = static_cast<float>(-double{c0yy} * s2re);
    l.ayy[1] = static_cast<float>(-double{c0yy} * s2im);
    l.absA = static_cast<float>(std::hypot(s0re, s0im));
    l.absAy = static_cast<float>(double{c0y} * std::hypot(s1re, s1im));
    l.absAyy = static_cast<float>(double{c0yy} * std::hypot(s2re, s2im));
  }
  return row;
}

float fModulus(float re, float im) { return std::sqrt(re * re + im * im); }

ETerms fETermsOf(const TaylorWeights& w, const Level0Q& l) {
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

Level0Row fLevel0Row(const RunParameters& grid, unsigned n, unsigned zy) {
  return fRowFrom(fRoots(5 * grid.my), grid, n, zy);
}

std::vector<Level0Row> fLevel0DTable(const RunParameters& grid) {
  const std::vector<Root> roots = fRoots(5 * grid.my);
  const unsigned samples = fSamplesPerBlock(grid);
  std::vector<Level0Row> table(std::size_t{dBlocks} * samples);
  for (unsigned n = 0; n < dBlocks; ++n)
    for (unsigned zy = 0; zy < samples; ++zy)
      table[std::size_t{n} * samples + zy] = fRowFrom(roots, grid, n, zy);
  return table;
}

ETerms fETerms(const RunParameters& grid, unsigned q, unsigned n, unsigned zy) {
  const TaylorWeights w = fTaylorWeights(grid.mg, grid.mb, grid.my);
  return fETermsOf(w, fLevel0Row(grid, n, zy).q[q]);
}

float fESums(const RunParameters& grid, float esums[5]) {
  // eabs(q, n, zy) depends on n and q only through theta0 mod 1, that is through
  // (n + q) mod 5 (j = my (n + q) + zy indexes the roots modulo 5 my): the block maxima of
  // the residue classes m = (n + q) mod 5 are computed once, at n = m and q = 0, and summed
  // in the order of n as the blocks come.
  const std::vector<Root> roots = fRoots(5 * grid.my);
  const TaylorWeights w = fTaylorWeights(grid.mg, grid.mb, grid.my);
  float classMax[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (unsigned m = 0; m < 5; ++m)
    for (unsigned zy = 0; zy <= grid.my; ++zy)
      classMax[m] = std::max(classMax[m], fETermsOf(w, fRowFrom(roots, grid, m, zy).q[0]).eabs);
  float esup = 0.0f;
  for (unsigned q = 0; q < 5; ++q) {
    esums[q] = 0.0f;
    for (unsigned n = 0; n < eBlocks; ++n) esums[q] += classMax[(n + q) % 5];
    esup = std::max(esup, esums[q]);
  }
  return esup;
}

}  // namespace quorvex
