// The constants of the second-order Taylor bound for the digit base a, and the products and
// quotients of them that the CPU backend folds into one factor.
//
// Notation: A = Di_0_, Ay = Di_0_y, Ayy = Di_0_yy (level-0 D-factor and its y derivatives),
// B = Ei_0_, By, Byy likewise; S0, S1, S2 = sum_k v^k, sum_k k v^k, sum_k k^2 v^k
// (k = 0..a-1) with v = e(theta1), so that the level-1 D-factor and its derivatives are
//   Di_1_ = S0,  Di_1_z = cz * i * S1,  Di_1_zw = -czw * S2      (z, w in {g, b, y}).
// The constants are the closed forms 2 pi c_z, (2 pi)^2 c_z c_w with the phase gradient
// c = (1, 1 - 1/rho, 1/rho); the E-factor constants are those of a theta, i.e. a and a^2
// times as large; the level-0 ones are 2 pi and (2 pi)^2 (D) and 2 pi a, (2 pi a)^2 (E).
//
// At a = 5 they are the kernel's single-precision literals below: the closed forms rounded to
// eight significant digits (for 3.1415927e1f and 1.4641748e0f one ulp away from the float
// rounding of the closed form). The literals, not the closed forms, define the computation
// there, so that the CPU backend's a = 5 results are those of the kernel's constants bit for
// bit. Every other base takes the closed forms evaluated in double and rounded to float once
// (fTaylorConstants).
//
// Folded factors are formed in double from those float values and rounded to float once.
#pragma once

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// The kernel's literals, a = 5.
// Level-0 derivative constants: d/dy and d^2/dy^2 of e(k y) give 2 pi k i and -(2 pi k)^2.
inline constexpr float c0y = 6.2831853e0f;    // 2 pi
inline constexpr float c0yy = 3.9478418e1f;   // 4 pi^2
inline constexpr float c0Ey = 3.1415927e1f;   // 10 pi (E-factor e(5 y))
inline constexpr float c0Eyy = 9.8696044e2f;  // 100 pi^2

// Level-1 D-factor constants.
inline constexpr float cG = 6.2831853e0f;   // 2 pi
inline constexpr float cB = 5.0731544e0f;   // 2 pi (1 - 1/rho)
inline constexpr float cY = 1.2100309e0f;   // 2 pi / rho
inline constexpr float cGG = 3.9478418e1f;  // 4 pi^2
inline constexpr float cGB = 3.1875569e1f;  // 4 pi^2 (1 - 1/rho), also bg
inline constexpr float cGY = 7.6028486e0f;  // 4 pi^2 / rho, also yg
inline constexpr float cBB = 2.5736895e1f;  // 4 pi^2 (1 - 1/rho)^2
inline constexpr float cBY = 6.1386737e0f;  // 4 pi^2 (1 - 1/rho) / rho, also yb
inline constexpr float cYY = 1.4641748e0f;  // 4 pi^2 / rho^2

// Level-1 E-factor constants.
inline constexpr float cEG = 3.1415927e1f;   // 10 pi
inline constexpr float cEB = 2.5365772e1f;   // 10 pi (1 - 1/rho)
inline constexpr float cEY = 6.0501546e0f;   // 10 pi / rho
inline constexpr float cEGG = 9.8696044e2f;  // 100 pi^2
inline constexpr float cEGB = 7.9688923e2f;  // 100 pi^2 (1 - 1/rho), also bg
inline constexpr float cEGY = 1.9007121e2f;  // 100 pi^2 / rho, also yg
inline constexpr float cEBB = 6.4342238e2f;  // 100 pi^2 (1 - 1/rho)^2
inline constexpr float cEBY = 1.5346684e2f;  // 100 pi^2 (1 - 1/rho) / rho, also yb
inline constexpr float cEYY = 3.6604371e1f;  // 100 pi^2 / rho^2

// 1/rho = rho - 5 to seven digits: the y coefficient of the level-1 phase.
inline constexpr float invRho = 1.925824e-1f;

// The constants of one base, as the float path uses them. Complete for every base: the
// members are those above for a = 5 (taylorConstants5), and their closed forms in a for the
// others.
struct TaylorConstants {
  float c0y, c0yy, c0Ey, c0Eyy;                 // level 0: 2 pi, (2 pi)^2, 2 pi a, (2 pi a)^2
  float cG, cB, cY, cGG, cGB, cGY, cBB, cBY, cYY;          // level-1 D-factor
  float cEG, cEB, cEY, cEGG, cEGB, cEGY, cEBB, cEBY, cEYY;  // level-1 E-factor
  float invRho;  // 1/rho = rho - a, the y coefficient of the level-1 phase
  // Twice the y constant of the level-1 D-factor (E-factor): the yy derivative of D (E) holds
  // the product Di_0_y Di_1_y (Di_0_y Ei_1_y) twice. Doubling a float is exact.
  float cY2, cEY2;
  // Level 0 does not depend on b, and the level-1 phase moves 1 - 1/rho times as fast along b
  // as along g; so D_by = (1 - 1/rho) D_gy. The ratio is taken from the float constants,
  // cB / cG (at a = 5 cBY / cGY agrees with it to 1.3e-8 relative).
  double bOverG;
};

inline constexpr TaylorConstants taylorConstants5{
    c0y, c0yy, c0Ey, c0Eyy,
    cG, cB, cY, cGG, cGB, cGY, cBB, cBY, cYY,
    cEG, cEB, cEY, cEGG, cEGB, cEGY, cEBB, cEBY, cEYY,
    invRho, 2.0f * cY, 2.0f * cEY, double{cB} / double{cG}};

// The constants of the base a (1 <= a <= maxBase): taylorConstants5 at a = 5; elsewhere each
// closed form evaluated in double (2 pi and rho = (a + sqrt(a^2 + 4))/2 to a few ulps) and
// rounded to float once.
TaylorConstants fTaylorConstants(unsigned a);

// The factors by which the moduli of the derivatives enter a bound, for the steps
// h_g = 1/mg, h_b = 1/mb, h_y = 1/(a my). A first-order term is divided by 1/h, a
// second-order term by 2/(h h'): at the default grid and a = 5 800, 800, 4000 and 1.28e6 (gg,
// gb, bg, bb), 6.4e6 (gy, yg, by, yb), 3.2e7 (yy). Each factor is formed in double from the
// float values of the constants and rounded to float once.
struct TaylorWeights {
  // The g and b terms of D: |Di_0_ Di_1_z| = |A| cz |S1| and |Di_0_ Di_1_zw| = |A| czw |S2|:
  //   |D_g| h_g + |D_b| h_b = |A| |S1| dS1,
  //   (|D_gg| h_g h_g + |D_gb| h_g h_b + |D_bg| h_b h_g + |D_bb| h_b h_b)/2 = |A| |S2| dS2.
  float dS1;
  float dS2;
  // The y terms of D and E: |X_y| h_y and |X_yy| h_y^2/2; the four mixed ones of E,
  // |E_gy| kMixedG + |E_by| kMixedB with the two orders of a mixed derivative equal
  // (kMixedG = h_g h_y, kMixedB = h_b h_y); those of D, |D_gy| kMixedGY with
  // D_by = (1 - 1/rho) D_gy (bOverG).
  float kY;
  float kMixedG;
  float kMixedB;
  float kMixedGY;
  float kYY;
  // Every E term is Ei_1_ (modulus 1) times a function of y and q. The terms of modulus |A|
  // times a constant fold into one factor:
  //   |E| + |E_g| h_g + |E_b| h_b + (|E_gg| h_g^2 + 2 |E_gb| h_g h_b + |E_bb| h_b^2)/2 = |A| eA.
  float eA;
};

// The weights of the grid's steps in the base a (1/mg, 1/mb, 1/(a my)) for the constants k.
TaylorWeights fTaylorWeights(const TaylorConstants& k, unsigned a, const RunParameters& grid);

}  // namespace quorvex
