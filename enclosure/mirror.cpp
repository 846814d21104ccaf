#include "enclosure/mirror.h"

#include <arb.h>

#include <cmath>

namespace quorvex {

unsigned fMirrorResidue(unsigned a, unsigned q, unsigned blockCount) {
  // (-N - q) mod a, kept in unsigned arithmetic: a - ((N + q) mod a), with a itself mapped to 0.
  return (a - (blockCount + q) % a) % a;
}

std::vector<unsigned> fResiduesOnePerMirrorPair(unsigned a, unsigned blockCount) {
  std::vector<unsigned> residues;
  for (unsigned q = 0; q < a; ++q)
    if (q <= fMirrorResidue(a, q, blockCount)) residues.push_back(q);
  return residues;
}

double fMirrorPoint(unsigned a, double s, unsigned blockCount) {
  constexpr slong prec = 128;
  arb_t rho, x, point;
  arb_init(rho);
  arb_init(x);
  arb_init(point);
  // rho = (a + sqrt(a^2 + 4))/2, the larger root of rho^2 = a rho + 1.
  arb_sqrt_ui(rho, a * a + 4, prec);
  arb_add_ui(rho, rho, a, prec);
  arb_mul_2exp_si(rho, rho, -1);
  // x = -s - N/(a rho), then an integer added so that x is near [0, 1).
  arb_mul_ui(x, rho, a, prec);
  arb_ui_div(x, blockCount, x, prec);
  arb_set_d(point, s);  // exact
  arb_add(x, x, point, prec);
  arb_neg(x, x);
  const slong shift = static_cast<slong>(std::floor(arf_get_d(arb_midref(x), ARF_RND_NEAR)));
  arb_sub_si(x, x, shift, prec);
  double mirror = arf_get_d(arb_midref(x), ARF_RND_NEAR);
  if (mirror < 0.0) mirror += 1.0;
  if (mirror >= 1.0) mirror -= 1.0;
  arb_clear(rho);
  arb_clear(x);
  arb_clear(point);
  return mirror;
}

}  // namespace quorvex
