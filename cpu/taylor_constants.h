// The constants of the second-order Taylor bound, as the single-precision literals of the
// kernel, and the products and quotients of them that the CPU backend folds into one factor.
//
// Notation: A = Di_0_, Ay = Di_0_y, Ayy = Di_0_yy (level-0 D-factor and its y derivatives),
// B = Ei_0_, By, Byy likewise; S0, S1, S2 = sum_k v^k, sum_k k v^k, sum_k k^2 v^k (k = 0..4)
// with v = e(theta1), so that the level-1 D-factor and its derivatives are
//   Di_1_ = S0,  Di_1_z = cz * i * S1,  Di_1_zw = -czw * S2      (z, w in {g, b, y}).
// The constants are the closed forms 2 pi c_z, (2 pi)^2 c_z c_w with the phase gradient
// c = (1, 1 - 1/rho, 1/rho), rounded to eight significant digits; the E-factor constants are
// those of 5 theta, i.e. 5 and 25 times as large. The literals, not the closed forms, define
// the computation, so the folds below start from the float values of the literals.
//
// Folded factors are formed in double from those float values and rounded to float once.
#pragma once

namespace quorvex {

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

// Grid steps h_g = 1/800, h_b = 1/800, h_y = 1/4000. A first-order term is divided by 1/h,
// a second-order term by 2/(h h'), giving the denominators 800, 800, 4000 and 1.28e6 (gg, gb,
// bg, bb), 6.4e6 (gy, yg, by, yb), 3.2e7 (yy).
inline constexpr double rG = 800.0;
inline constexpr double rB = 800.0;
inline constexpr double rY = 4000.0;
inline constexpr double rGG = 1.28e6;  // also gb, bg, bb
inline constexpr double rGY = 6.4e6;   // also yg, by, yb
inline constexpr double rYY = 3.2e7;

// The g and b terms of D: |Di_0_ Di_1_z| = |A| cz |S1| and |Di_0_ Di_1_zw| = |A| czw |S2|, so
//   |D_g|/800 + |D_b|/800 = |A| |S1| dS1
//   (|D_gg| + |D_gb| + |D_bg| + |D_bb|)/1.28e6 = |A| |S2| dS2.
inline constexpr float dS1 = static_cast<float>((double{cG} + double{cB}) / rG);
inline constexpr float dS2 =
    static_cast<float>((double{cGG} + 2.0 * double{cGB} + double{cBB}) / rGG);

// The y terms of D and E: |X_y|/4000, (|X_gy| + |X_yg| + |X_by| + |X_yb|)/6.4e6 with the two
// orders of a mixed derivative equal, i.e. (|X_gy| + |X_by|) * 2/6.4e6, and |X_yy|/3.2e7.
inline constexpr float kY = static_cast<float>(1.0 / rY);
inline constexpr float kMixedY = static_cast<float>(2.0 / rGY);
inline constexpr float kYY = static_cast<float>(1.0 / rYY);

// Level 0 does not depend on b, and the level-1 phase moves 1 - 1/rho times as fast along b
// as along g; so D_by = (1 - 1/rho) D_gy, and the four mixed y terms of D are
//   (|D_gy| + |D_yg| + |D_by| + |D_yb|)/6.4e6 = |D_gy| * 2 (1 + (1 - 1/rho))/6.4e6.
// The ratio is taken from the literals, cB / cG; cBY / cGY agrees with it to 1.3e-8 relative.
inline constexpr double bOverG = double{cB} / double{cG};
inline constexpr float kMixedGY = static_cast<float>(2.0 * (1.0 + bOverG) / rGY);

// Twice the y constant of the level-1 D-factor: the yy derivative of D holds the product
// Di_0_y Di_1_y twice. Doubling a float is exact.
inline constexpr float cY2 = 2.0f * cY;
inline constexpr float cEY2 = 2.0f * cEY;

// Every E term is Ei_1_ (modulus 1) times a function of y and q. The terms of modulus |A|
// times a constant fold into one factor:
//   |E| + (|E_g| + |E_b|)/800 + (|E_gg| + |E_gb| + |E_bg| + |E_bb|)/1.28e6
//     = |A| (1 + (cEG + cEB)/800 + (cEGG + 2 cEGB + cEBB)/1.28e6) = |A| eA.
inline constexpr float eA =
    static_cast<float>(1.0 + (double{cEG} + double{cEB}) / rG +
                       (double{cEGG} + 2.0 * double{cEGB} + double{cEBB}) / rGG);

}  // namespace quorvex
