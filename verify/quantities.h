// The quantities of the certificate's definitions at a base a (docs/certificate.md, sections 1
// and 4) that every bound uses, enclosed in balls once per run.
#pragma once

#include <vector>

#include "balls.h"

namespace verify {

constexpr slong kMaxBase = 64;

struct Base {
  slong a = 0;
  slong d_blocks = 0;  // N_D = floor(rho^2 + 1) + 1
  slong e_blocks = 0;  // N_E = floor(rho^3 + 1) + 1
  Real rho_inverse;    // 1/rho
  Real a_rho_inverse;  // 1/(a rho)
  Real two_pi;         // 2 pi
  Real m[4][4];        // M_ij of section 4 for i + j <= 3: |d_s^i d_y^j G_m| <= M_ij
  Real e_third;        // M3 = 2 (2 pi)^3 (S_3 S_0 + 3 S_2 S_1): |f'''| <= M3 for f = |P|^2
  arb_ptr phase = nullptr;  // phase[n] = phi_n = n/(a rho) for n < N_D

  Base() = default;
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;
  ~Base();
};

// Sets base to a, for 1 <= a <= kMaxBase, with N_D and N_E exact: rho^2 = a rho + 1 and
// rho^3 = (a^2 + 1) rho + a are irrational (a^2 + 4 is no square for a >= 1), so a ball
// around either holds one integer part, which arb_get_unique_fmpz confirms.
void set_base(Base& base, slong a);

// The mirror residue mu(q) = (-N_D - q) mod a of Lemma S, for 0 <= q < a.
slong mirror_residue(const Base& base, slong q);

}  // namespace verify
