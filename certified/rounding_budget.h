// A-priori rounding-error budgets in the standard model of floating-point arithmetic:
// fl(x op y) = (x op y)(1 + delta), |delta| <= u, for + - * and sqrt, round to nearest.
// Each quantity of a computation is described by a bound of its exact value and a bound of
// the error of its computed value; the rules below propagate both through one operation
// (docs/certified-bound.md §4). The rules hold with and without fused multiply-adds: a
// fused a*b + c rounds once where the rule charges two roundings.
//
// The budgets are themselves evaluated in double. Every rule forms sums and products of
// nonnegative numbers (sqrt 2 is replaced by 1.5), so the computed budget is at least
// (1 - u)^k times the exact one for k operations; fMargin doubles it, which covers that.
#pragma once

namespace quorvex {

// A real quantity: |exact| <= mag, |computed - exact| <= err.
struct RealBudget {
  double mag;
  double err;
};

// A complex quantity: |exact| <= mag (so each exact component is at most mag), and each
// computed component is within err of the exact one.
struct ComplexBudget {
  double mag;
  double err;
};

// x + y, rounded.
RealBudget fAddBudget(RealBudget x, RealBudget y, double u);
// x * y, rounded.
RealBudget fMulBudget(RealBudget x, RealBudget y, double u);
// x + y componentwise, each component rounded.
ComplexBudget fAddBudget(ComplexBudget x, ComplexBudget y, double u);
// x * y: (xr yr - xi yi, xr yi + xi yr), two rounded products and a rounded sum per part.
ComplexBudget fMulBudget(ComplexBudget x, ComplexBudget y, double u);
// c * z for a real c: one rounded product per component.
ComplexBudget fScaleBudget(RealBudget c, ComplexBudget z, double u);
// |z| = sqrt(zr^2 + zi^2): the modulus is 1-Lipschitz, and the squares, their sum and the
// root round to a relative error of at most (1 + u)^2 - 1.
RealBudget fModulusBudget(ComplexBudget z, double u);

// A margin that covers the exact budget of `err` despite the rounding of its evaluation.
double fMargin(double err);

}  // namespace quorvex
