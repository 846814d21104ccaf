// |D~|^2 and its first two derivatives in y in plain double precision, for the guide and the
// sampled profiles: estimates that steer the search and draw the figures, not bounds. The
// phases e(t) come from the caller, so that the guide keeps its own sine and cosine (the same on
// every machine); the operations run in the order written (the build allows no contraction).
#pragma once

namespace quorvex {
namespace doubles {

constexpr double tau = 6.283185307179586;  // 2 pi, rounded

struct Complex {
  double re = 0.0, im = 0.0;
};
inline Complex operator+(Complex x, Complex y) { return {x.re + y.re, x.im + y.im}; }
inline Complex operator*(Complex x, Complex y) {
  return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
inline Complex operator*(double c, Complex x) { return {c * x.re, c * x.im}; }
inline double fNorm(Complex x) { return x.re * x.re + x.im * x.im; }
inline double fReDot(Complex x, Complex y) { return x.re * y.re + x.im * y.im; }  // Re(x conj y)
inline Complex fTimesI(double c, Complex x) { return {-c * x.im, c * x.re}; }     // i c x

// P(t), P1 = sum k e(k t), P2 = sum k^2 e(k t) over k = 0..a-1, and e(a t), from z = e(t).
struct Dirichlet {
  Complex p, p1, p2, top;
};
inline Dirichlet fDirichlet(unsigned a, Complex z) {
  Dirichlet d;
  Complex power{1.0, 0.0};
  for (unsigned k = 0; k < a; ++k) {
    d.p = d.p + power;
    d.p1 = d.p1 + double(k) * power;
    d.p2 = d.p2 + double(k) * double(k) * power;
    power = power * z;
  }
  d.top = power;
  return d;
}

// f = |.|^2 and its first two derivatives in y.
struct Jet {
  double f, fy, fyy;
};

// |D~|^2 from A = P(y + q/a) and B = P(s + y/rho) with their sums P1, P2 and Z = e(a (y + q/a)):
// D = A B + Z, D' = 2 pi i (A1 B + A B1/rho + a Z), D'' = -4 pi^2 (A2 B + 2 A1 B1/rho +
// A B2/rho^2 + a^2 Z).
inline Jet fDJet(unsigned a, double invRho, const Dirichlet& A, const Dirichlet& B) {
  const double r = invRho;
  const Complex d = A.p * B.p + A.top;
  const Complex d1 = fTimesI(tau, A.p1 * B.p + r * (A.p * B.p1) + double(a) * A.top);
  const Complex d2 = (-tau * tau) * (A.p2 * B.p + (2.0 * r) * (A.p1 * B.p1) +
                                     (r * r) * (A.p * B.p2) + double(a) * a * A.top);
  return {fNorm(d), 2.0 * fReDot(d1, d), 2.0 * fReDot(d2, d) + 2.0 * fNorm(d1)};
}

}  // namespace doubles
}  // namespace quorvex
