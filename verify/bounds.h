// The bounds a checker computes (docs/certificate.md, section 4): Lemma B on one D box, Lemma B'
// on one E box, and the values at the witnesses. Every input is exact (dyadic ends, doubles);
// every result is a ball of kPrecision bits or an end of one, rounded outwards to a double.
#pragma once

#include <cstdint>

#include "quantities.h"

namespace verify {

// A box [u0, u1] = [k 2^-d, (k + 1) 2^-d] of u, and a cell [i 2^-j, (i + 1) 2^-j] of sigma.
struct Box {
  unsigned depth = 0;
  std::uint64_t index = 0;
};
struct Cell {
  unsigned depth = 0;
  std::uint64_t index = 0;
};

// Each function may run on any thread at once: it reads the base and writes only its result.

// Lemma B on the box of the cell of class m: upper bounds of the ends l(-R) and l(R) and a
// lower bound of the floor value iota, each a double rounded outwards from a ball that
// contains the exact value of the formula (+inf, or 0 for the floor, when the ball does not
// decide a finite value).
struct DBoxBound {
  double minus = 0, plus = 0, floor = 0;
};

DBoxBound d_box_bound(const Base& base, slong m, Cell cell, Box box);

// Lemma B' on the box of E class m: an upper bound of kappa, rounded up to a double (+inf
// when the ball does not decide a finite value).
double e_box_bound(const Base& base, slong m, Box box);

// psi(beta) = max_{0 <= w <= r} (beta w + s w^2 / 2) of section 4, for beta >= 0: res holds
// the exact value for every point of the balls, or, where they do not decide the branch, a
// value at least as large.
void psi(arb_t res, const arb_t beta, const arb_t s, const arb_t r);

// Adds to sum a ball that contains |D~(s, y; q)| = |P(y + q/a) P(s + y/rho) + e(a y)|.
void add_d_value(arb_t sum, const Base& base, slong q, double s, double y);
// Adds to sum a ball that contains |P(y + q/a)|.
void add_e_value(arb_t sum, const Base& base, slong q, double y);

}  // namespace verify
