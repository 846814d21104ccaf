// The quantities of the certificate's definitions (docs/certificate.md, section 1) at a base a,
// and jets of D~ and P enclosed in balls.
#pragma once

#include "balls.h"

namespace verify {

constexpr slong kMaxBase = 64;

// rho = (a + sqrt(a^2 + 4))/2 and the block counts of base a.
struct Base {
  slong a = 0;
  slong d_blocks = 0;  // N_D = floor(rho^2 + 1) + 1
  slong e_blocks = 0;  // N_E = floor(rho^3 + 1) + 1
  Real rho_inverse;    // contains 1/rho
  Real two_pi_power[4];  // [n] contains (2 pi)^n
};

// Sets base to a, for 1 <= a <= kMaxBase, with N_D and N_E exact: rho^2 = a rho + 1 and
// rho^3 = (a^2 + 1) rho + a are irrational (a^2 + 4 is no square for a >= 1), so a ball of
// 256 bits around either holds one integer part, which arb_get_unique_fmpz confirms.
void set_base(Base& base, slong a);

// The mirror residue mu(q) = (-N_D - q) mod a of Lemma S, for 0 <= q < a.
slong mirror_residue(const Base& base, slong q);

// A jet of a function G of (s, y): entry [i][j] is d^i/ds^i d^j/dy^j G, for i + j <= 3.
using Jet = Complex[4][4];

// Sets g[i][j] for i + j <= order (order <= 3) to a ball that contains d^i/ds^i d^j/dy^j of
// D~(s, y; q) = P(y + q/a) P(s + y/rho) + e(a y) at every point of the balls s and y.
void d_tilde_jet(Jet& g, const arb_t s, const arb_t y, slong q, int order, const Base& base,
                 slong prec);

// Sets g[0][j] for j <= order to a ball that contains d^j/dt^j P(t) at every point of the
// ball t, and every other entry to 0 (P does not depend on s).
void p_jet(Jet& g, const arb_t t, int order, const Base& base, slong prec);

// Sets res to a ball that contains d^i/ds^i d^j/dy^j |G|^2 wherever g encloses the jet of G
// (i + j at most the order of g): the Leibniz rule on G conj(G), whose terms pair up into
// real parts.
void modulus_squared_derivative(arb_t res, const Jet& g, int i, int j, slong prec);

}  // namespace verify
