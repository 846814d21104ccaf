#include "certified/rounding_budget.h"

namespace quorvex {

// The rules, with X = mag + err the bound of a computed value (docs/certified-bound.md §4).

RealBudget fAddBudget(RealBudget x, RealBudget y, double u) {
  return {x.mag + y.mag, x.err + y.err + u * ((x.mag + x.err) + (y.mag + y.err))};
}

RealBudget fMulBudget(RealBudget x, RealBudget y, double u) {
  // |x^ y^ - x y| <= ex |y^| + |x| ey, then one rounding of |x^ y^|.
  const double computed = (x.mag + x.err) * (y.mag + y.err);
  return {x.mag * y.mag, x.err * (y.mag + y.err) + x.mag * y.err + u * computed};
}

ComplexBudget fAddBudget(ComplexBudget x, ComplexBudget y, double u) {
  return {x.mag + y.mag, x.err + y.err + u * ((x.mag + x.err) + (y.mag + y.err))};
}

ComplexBudget fMulBudget(ComplexBudget x, ComplexBudget y, double u) {
  // Per part: two products, each off by ex |y^| + |x| ey before and u |x^||y^| by its
  // rounding, then the rounded sum or difference, off by u (1 + u) 2 |x^||y^|.
  const double computed = (x.mag + x.err) * (y.mag + y.err);
  const double products = 2.0 * (x.err * (y.mag + y.err) + x.mag * y.err);
  return {x.mag * y.mag, products + (4.0 * u + 2.0 * u * u) * computed};
}

ComplexBudget fScaleBudget(RealBudget c, ComplexBudget z, double u) {
  const double computed = (c.mag + c.err) * (z.mag + z.err);
  return {c.mag * z.mag, c.err * (z.mag + z.err) + c.mag * z.err + u * computed};
}

RealBudget fModulusBudget(ComplexBudget z, double u) {
  // ||z^| - |z|| <= |z^ - z| <= sqrt 2 ez <= 1.5 ez; computed = |z^| (1 + t),
  // |t| <= (1 + u)^2 - 1 = 2u + u^2.
  return {z.mag, 1.5 * z.err + (2.0 * u + u * u) * (z.mag + 1.5 * z.err)};
}

double fMargin(double err) { return 2.0 * err; }

}  // namespace quorvex
