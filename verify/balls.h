// Owning wrappers of Arb's balls (so every temporary is freed on every path), the working
// precision of the checker, and the two ends of a ball as doubles.
#pragma once

#include <acb.h>
#include <arb.h>
#include <flint/fmpq.h>

namespace verify {

// Precision of every ball, in bits (docs/certificate.md, "What a checker needs of its
// arithmetic"): the writer leaves a relative room of 2^-50 in every chord end and 2^-40 on
// both sides of every drop; f = |G|^2 sums (a^2 + 1)^2 terms of modulus one, so its
// rounding errs by about 2^-128 (a^2 + 1)^2 / f, far below that room for the bases to 64.
constexpr slong kPrecision = 128;

// The library's initialisers and destructors, by type.
inline void init(arb_struct* x) { arb_init(x); }
inline void clear(arb_struct* x) { arb_clear(x); }
inline void init(acb_struct* x) { acb_init(x); }
inline void clear(acb_struct* x) { acb_clear(x); }
inline void init(arf_struct* x) { arf_init(x); }
inline void clear(arf_struct* x) { arf_clear(x); }
inline void init(fmpq* x) { fmpq_init(x); }
inline void clear(fmpq* x) { fmpq_clear(x); }

// Owns one Arb or FLINT value (arb_t, acb_t, arf_t, fmpq_t): initialised on construction, freed
// on destruction, passed to the library's functions as its pointer.
template <class Struct>
struct Owned {
  Struct v[1];
  Owned() { init(v); }
  ~Owned() { clear(v); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  operator Struct*() { return v; }
  operator const Struct*() const { return v; }
};

using Real = Owned<arb_struct>;
using Complex = Owned<acb_struct>;
using Dyadic = Owned<arf_struct>;  // an exact binary number
using Rational = Owned<fmpq>;

// The least double >= every point of x: +inf when x is not finite (a NaN included).
double upper_double(const arb_t x);
// The greatest double <= every point of x: -inf when x is not finite.
double lower_double(const arb_t x);

}  // namespace verify
