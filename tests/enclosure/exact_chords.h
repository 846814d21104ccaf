// Exact rational arithmetic (GMP) for the tests of the cells' chords: which dyadic cells an
// interval meets, and the chord of a cell at a phase, moved by whole periods next to its centre
// (docs/certificate.md, check 4).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <set>

namespace quorvex {

inline mpq_class fExact(double x) { return mpq_class(x); }

inline mpz_class fFloor(const mpq_class& x) {
  mpz_class q;
  mpz_fdiv_q(q.get_mpz_t(), x.get_num_mpz_t(), x.get_den_mpz_t());
  return q;
}

// The cells [i 2^-d, (i + 1) 2^-d] of depth d met by [x0, x1] (x0 <= x1, shorter than a cell),
// their indices modulo 2^d.
inline std::set<std::uint64_t> fCellsMet(const mpq_class& x0, const mpq_class& x1, unsigned d) {
  const mpz_class cells = mpz_class(1) << d;
  std::set<std::uint64_t> met;
  for (mpz_class k = fFloor(x0 * cells); k <= fFloor(x1 * cells); ++k) {
    mpz_class index;
    mpz_fdiv_r(index.get_mpz_t(), k.get_mpz_t(), cells.get_mpz_t());
    met.insert(index.get_ui());
  }
  return met;
}

// v0 + (v1 - v0)(sigma' - c + R)/(2R) for the cell of centre c and radius R <= 1/2, sigma'
// = sigma moved by the whole number that brings it nearest to c.
inline mpq_class fExactChord(const mpq_class& centre, const mpq_class& radius, const mpq_class& v0,
                             const mpq_class& v1, const mpq_class& sigma) {
  const mpq_class offset = sigma - centre;
  const mpq_class moved = offset - mpq_class(fFloor(offset + mpq_class(1, 2)));
  return v0 + (v1 - v0) * (moved + radius) / (2 * radius);
}

}  // namespace quorvex
