/*
 * Builds the factors of the second-order Taylor bound in two stages: the derivative constants of a
 * base, then the weights that join them to the grid's step sizes. The second stage starts from the
 * floats the first one stored, so the weights fit the constants in use. Both calls need the same
 * base, since the second uses its base only for the y step.
 */
#include "cpu/taylor_constants.h"

#include <cmath>

namespace quorvex {

TaylorConstants fTaylorConstants(unsigned a) {
  if (a == 5) return taylorConstants5;
  // In double: 2 pi to half an ulp, 1/rho = 2/(a + sqrt(a^2 + 4)) to about two ulps (no
  // cancellation, unlike rho - a), every product to a few ulps more; each rounds to float once,
  // about 2^-24 relative, far above the double errors.
  const double twoPi = 6.283185307179586476925286766559;
  const double base = a;
  const double invRho = 2.0 / (base + std::sqrt(base * base + 4.0));
  const double c[3] = {1.0, 1.0 - invRho, invRho};  // the level-1 phase gradient in g, b, y
  const double first[3] = {twoPi * c[0], twoPi * c[1], twoPi * c[2]};
  // Indices follow c: 0 is g, 1 is b, 2 is y.
  const auto second = [&](int i, int j) { return first[i] * first[j]; };
  const auto f = [](double x) { return static_cast<float>(x); };
  TaylorConstants k;
  k.c0y = f(twoPi);
  k.c0yy = f(twoPi * twoPi);
  k.c0Ey = f(twoPi * base);
  k.c0Eyy = f((twoPi * base) * (twoPi * base));
  k.cG = f(first[0]);
  k.cB = f(first[1]);
  k.cY = f(first[2]);
  k.cGG = f(second(0, 0));
  k.cGB = f(second(0, 1));
  k.cGY = f(second(0, 2));
  k.cBB = f(second(1, 1));
  k.cBY = f(second(1, 2));
  k.cYY = f(second(2, 2));
  k.cEG = f(base * first[0]);
  k.cEB = f(base * first[1]);
  k.cEY = f(base * first[2]);
  const double base2 = base * base;
  k.cEGG = f(base2 * second(0, 0));
  k.cEGB = f(base2 * second(0, 1));
  k.cEGY = f(base2 * second(0, 2));
  k.cEBB = f(base2 * second(1, 1));
  k.cEBY = f(base2 * second(1, 2));
  k.cEYY = f(base2 * second(2, 2));
  k.invRho = f(invRho);
  k.cY2 = 2.0f * k.cY;
  k.cEY2 = 2.0f * k.cEY;
  k.bOverG = double{k.cB} / double{k.cG};
  return k;
}

TaylorWeights fTaylorWeights(const TaylorConstants& k, unsigned a, const RunParameters& grid) {
  // Casting a first forms a * my in double, where an unsigned product could wrap.
  const double rG = grid.mg, rB = grid.mb, rY = static_cast<double>(a) * grid.my;
  const double rGG = 2.0 * rG * rG, rGB = 2.0 * rG * rB, rBB = 2.0 * rB * rB;
  const double rGY = 2.0 * rG * rY, rBY = 2.0 * rB * rY, rYY = 2.0 * rY * rY;
  TaylorWeights w;
  w.dS1 = static_cast<float>(double{k.cG} / rG + double{k.cB} / rB);
  w.dS2 = static_cast<float>(double{k.cGG} / rGG + 2.0 * double{k.cGB} / rGB +
                             double{k.cBB} / rBB);
  w.kY = static_cast<float>(1.0 / rY);
  // The 2 counts both orders of the mixed derivative and cancels the Taylor half: for 800 g and
  // 4000 y steps, 2 / 6.4e6 = 3.125e-7 = h_g h_y.
  w.kMixedG = static_cast<float>(2.0 / rGY);
  w.kMixedB = static_cast<float>(2.0 / rBY);
  w.kMixedGY = static_cast<float>(2.0 / rGY + 2.0 * k.bOverG / rBY);
  // The yy term occurs once, so its half stays: 1 / 3.2e7 at 4000 y steps.
  w.kYY = static_cast<float>(1.0 / rYY);
  w.eA = static_cast<float>(1.0 + double{k.cEG} / rG + double{k.cEB} / rB +
                            double{k.cEGG} / rGG + 2.0 * double{k.cEGB} / rGB +
                            double{k.cEBB} / rBB);
  return w;
}

}  // namespace quorvex
