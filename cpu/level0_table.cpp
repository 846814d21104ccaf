#include "cpu/level0_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cpu/taylor_constants.h"

namespace quorvex {
namespace {

constexpr unsigned rootCount = 5 * my;  // y steps per unit of y
constexpr unsigned quarter = rootCount / 4;
static_assert(rootCount % 8 == 0, "the roots fold onto the first octant");
constexpr double twoPi = 6.283185307179586476925286766559;

struct Root {
  double re;
  double im;
};

// e(m/4000) for m = 0..3999 (4000 = rootCount). The cosine and sine are evaluated on the
// first octant only, angle 2 pi r/4000 with r <= 500; the rest follows by the exact symmetries
// e(1/4 - x) = i conj(e(x)) and e(x + 1/4) = i e(x), so the quarter points are exactly
// 1, i, -1, -i and the table is exactly symmetric.
std::array<Root, rootCount> fRoots() {
  std::array<Root, rootCount> roots{};
  for (unsigned m = 0; m < rootCount; ++m) {
    const unsigned quadrant = m / quarter;
    const unsigned r = m % quarter;
    Root z{};
    if (2 * r <= quarter) {
      const double angle = twoPi * r / rootCount;
      z = {std::cos(angle), std::sin(angle)};
    } else {
      const double angle = twoPi * (quarter - r) / rootCount;
      z = {std::sin(angle), std::cos(angle)};
    }
    for (unsigned k = 0; k < quadrant; ++k) z = {-z.im, z.re};  // times i
    roots[m] = z;
  }
  return roots;
}

const std::array<Root, rootCount>& fRootTable() {
  static const std::array<Root, rootCount> roots = fRoots();
  return roots;
}

float fModulus(float re, float im) { return std::sqrt(re * re + im * im); }

}  // namespace

Level0Row fLevel0Row(unsigned n, unsigned zy) {
  const std::array<Root, rootCount>& roots = fRootTable();
  Level0Row row{};

  const Root e5 = roots[(5 * zy) % rootCount];
  row.b[0] = static_cast<float>(e5.re);
  row.b[1] = static_cast<float>(e5.im);
  // i z = (-z.im, z.re)
  row.by[0] = static_cast<float>(-double{c0Ey} * e5.im);
  row.by[1] = static_cast<float>(double{c0Ey} * e5.re);
  row.byy[0] = static_cast<float>(-double{c0Eyy} * e5.re);
  row.byy[1] = static_cast<float>(-double{c0Eyy} * e5.im);

  for (unsigned q = 0; q < 5; ++q) {
    // theta0 = j/4000; the products k j stay below 2^32 for every n used (k j < 4 * 800 * 150).
    const unsigned j = my * (n + q) + zy;
    double s0re = 1.0, s0im = 0.0;  // sum_k e(k theta0), term k = 0 is 1
    double s1re = 0.0, s1im = 0.0;  // sum_k k e(k theta0)
    double s2re = 0.0, s2im = 0.0;  // sum_k k^2 e(k theta0)
    for (unsigned k = 1; k <= 4; ++k) {
      const Root u = roots[(k * j) % rootCount];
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
  }
  return row;
}

std::vector<Level0Row> fLevel0DTable() {
  std::vector<Level0Row> table(std::size_t{dBlocks} * samplesPerBlock);
  for (unsigned n = 0; n < dBlocks; ++n)
    for (unsigned zy = 0; zy < samplesPerBlock; ++zy)
      table[std::size_t{n} * samplesPerBlock + zy] = fLevel0Row(n, zy);
  return table;
}

namespace {

ETerms fETermsOf(const Level0Q& l) {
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
  return {l.absA * eA + ey * kY + (egy + eby) * kMixedY + eyy * kYY, l.absA, ey, egy, eby, eyy};
}

float fEAbsOf(const Level0Q& l) { return fETermsOf(l).eabs; }

}  // namespace

float fEAbs(unsigned q, unsigned n, unsigned zy) { return fEAbsOf(fLevel0Row(n, zy).q[q]); }

ETerms fETerms(unsigned q, unsigned n, unsigned zy) { return fETermsOf(fLevel0Row(n, zy).q[q]); }

float fESums(float esums[5]) {
  for (unsigned q = 0; q < 5; ++q) esums[q] = 0.0f;
  for (unsigned n = 0; n < eBlocks; ++n) {
    float blockMax[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned zy = 0; zy < samplesPerBlock; ++zy) {
      const Level0Row row = fLevel0Row(n, zy);
      for (unsigned q = 0; q < 5; ++q) blockMax[q] = std::max(blockMax[q], fEAbsOf(row.q[q]));
    }
    for (unsigned q = 0; q < 5; ++q) esums[q] += blockMax[q];
  }
  float esup = 0.0f;
  for (unsigned q = 0; q < 5; ++q) esup = std::max(esup, esums[q]);
  return esup;
}

}  // namespace quorvex
