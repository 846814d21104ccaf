#include "tests/cpu/exact_sample.h"

#include <cmath>
#include <complex>

namespace quorvex {
namespace {

using cx = std::complex<long double>;

const long double twoPi = 6.283185307179586476925286766559005768L;

// e(x) = exp(2 pi i x), reduced to x mod 1 first so that the long double angle stays small.
cx fE(long double x) {
  const long double r = x - std::nearbyint(x);
  return {std::cos(twoPi * r), std::sin(twoPi * r)};
}

// Value, first and second derivative of a factor in one phase: the D-factor
// sum_k e(k theta) with sum_k (2 pi i k) e(k theta) and sum_k (2 pi i k)^2 e(k theta) carried
// as the scratch sums s1 = i sum_k k e(k theta), s2 = -sum_k k^2 e(k theta), so that
// constant times scratch is the derivative.
struct Factor {
  cx value;
  cx s1;
  cx s2;
};

Factor fDFactor(long double theta) {
  Factor f{cx(1.0L, 0.0L), cx(0.0L, 0.0L), cx(0.0L, 0.0L)};
  for (int k = 1; k <= 4; ++k) {
    const cx u = fE(k * theta);
    f.value += u;
    f.s1 += cx(0.0L, 1.0L) * static_cast<long double>(k) * u;
    f.s2 -= static_cast<long double>(k * k) * u;
  }
  return f;
}

long double fL(float literal) { return static_cast<long double>(literal); }

}  // namespace

ExactSample fExactSample(const RunParameters& grid, unsigned zg, unsigned zb, unsigned q,
                         unsigned n, unsigned zy) {
  const long double steps = 5.0L * grid.my;  // y steps per unit of y
  const long double y = (static_cast<long double>(grid.my) * n + zy) / steps;
  const long double theta0 = y + q / 5.0L;
  const long double g = static_cast<long double>(zg) / grid.mg;
  const long double b = static_cast<long double>(zb) / grid.mb;
  const long double theta1 = g + b + fL(1.925824e-1f) * (y - b);

  // Level 0: y derivatives only.
  const Factor d0 = fDFactor(theta0);
  const cx A = d0.value;
  const cx Ay = fL(6.2831853e0f) * d0.s1;
  const cx Ayy = fL(3.9478418e1f) * d0.s2;
  const cx e0 = fE(5.0L * y);
  const cx B = e0;
  const cx By = fL(3.1415927e1f) * cx(0.0L, 1.0L) * e0;
  const cx Byy = -fL(9.8696044e2f) * e0;

  // Level 1: derivatives in g, b, y.
  const Factor d1 = fDFactor(theta1);
  const cx e1 = fE(5.0L * theta1);
  const cx ie1 = cx(0.0L, 1.0L) * e1;
  const long double cD1[3] = {fL(6.2831853e0f), fL(5.0731544e0f), fL(1.2100309e0f)};
  const long double cD2[3][3] = {{fL(3.9478418e1f), fL(3.1875569e1f), fL(7.6028486e0f)},
                                 {fL(3.1875569e1f), fL(2.5736895e1f), fL(6.1386737e0f)},
                                 {fL(7.6028486e0f), fL(6.1386737e0f), fL(1.4641748e0f)}};
  const long double cE1[3] = {fL(3.1415927e1f), fL(2.5365772e1f), fL(6.0501546e0f)};
  const long double cE2[3][3] = {{fL(9.8696044e2f), fL(7.9688923e2f), fL(1.9007121e2f)},
                                 {fL(7.9688923e2f), fL(6.4342238e2f), fL(1.5346684e2f)},
                                 {fL(1.9007121e2f), fL(1.5346684e2f), fL(3.6604371e1f)}};

  // Coordinates 0 = g, 1 = b, 2 = y; level 0 depends on y alone.
  const cx A1[3] = {0.0L, 0.0L, Ay};
  const cx B1[3] = {0.0L, 0.0L, By};
  const long double h[3] = {1.0L / grid.mg, 1.0L / grid.mb, 1.0L / steps};

  ExactSample r{};
  const cx D = A * d1.value + B;
  const cx E = A * e1;
  r.d = std::abs(D);
  r.e = std::abs(E);
  r.dterms[0] = r.d;
  r.eterms[0] = r.e;
  long double dabs = r.d, eabs = r.e;
  for (int i = 0; i < 3; ++i) {
    const cx Di = A1[i] * d1.value + A * cD1[i] * d1.s1 + B1[i];
    const cx Ei = A1[i] * e1 + A * cE1[i] * ie1;
    r.dterms[1 + i] = std::abs(Di);
    r.eterms[1 + i] = std::abs(Ei);
    dabs += std::abs(Di) * h[i];
    eabs += std::abs(Ei) * h[i];
    if (i < 2) r.dgb += std::abs(Di) * h[i];
    if (i == 2) {
      r.dy = std::abs(Di);
      r.ey = std::abs(Ei);
    }
    for (int j = 0; j < 3; ++j) {
      // d_i d_j (A0 F1) = (A0)_ij F1 + (A0)_i (F1)_j + (A0)_j (F1)_i + A0 (F1)_ij
      const cx A2 = (i == 2 && j == 2) ? Ayy : cx(0.0L, 0.0L);
      const cx B2 = (i == 2 && j == 2) ? Byy : cx(0.0L, 0.0L);
      const cx Dij = A2 * d1.value + A1[i] * cD1[j] * d1.s1 + A1[j] * cD1[i] * d1.s1 +
                     A * cD2[i][j] * d1.s2 + B2;
      const cx Eij = A2 * e1 + A1[i] * cE1[j] * ie1 + A1[j] * cE1[i] * ie1 - A * cE2[i][j] * e1;
      r.dterms[4 + 3 * i + j] = std::abs(Dij);
      r.eterms[4 + 3 * i + j] = std::abs(Eij);
      dabs += std::abs(Dij) * h[i] * h[j] / 2.0L;
      eabs += std::abs(Eij) * h[i] * h[j] / 2.0L;
      if (i < 2 && j < 2) r.dgb += std::abs(Dij) * h[i] * h[j] / 2.0L;
      if (j == 2 && i < 2) {
        (i == 0 ? r.dgy : r.dby) = std::abs(Dij);
        (i == 0 ? r.egy : r.eby) = std::abs(Eij);
      }
      if (i == 2 && j == 2) {
        r.dyy = std::abs(Dij);
        r.eyy = std::abs(Eij);
      }
    }
  }
  r.dabs = dabs;
  r.eabs = eabs;
  return r;
}

}  // namespace quorvex
