// Owning wrappers of Arb's balls (so every temporary is freed on every path) and the working
// precisions of the checker.
#pragma once

#include <acb.h>
#include <arb.h>
#include <flint/fmpq.h>

namespace verify {

// Precision of the box bounds, in bits: one limb per mantissa keeps them fast, and rounding
// (about 2^-64 relative per operation) is far below any margin the Taylor bound can resolve.
constexpr slong kBoxPrecision = 64;
// Precision of the header, the sums and the witnesses: sums of doubles are exact unless their
// exponents spread over more than 256 bits, and the witness sums are sharp to ~1e-70.
constexpr slong kSumPrecision = 256;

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

}  // namespace verify
