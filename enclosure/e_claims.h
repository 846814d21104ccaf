// The proof of the upper end of Q_E for a certificate (docs/enclosure.md, section "The claims of
// Q_E"): for every class m = 0..a-1, u-boxes that tile [0, 1], each with a proven claim
// c >= sup |P((m + u)/a)| over the box, where P(t) = sum_{k=0..a-1} e(k t). By Lemma E of
// docs/certificate.md the maximum of |E| over block n of residue q is the supremum of |P| over
// the class m = (n + q) mod a, so max_q sum_n (largest claim of class (n + q) mod a) >= Q_E.
#pragma once

#include <vector>

namespace quorvex {

// |P((m + u)/a)| <= c for every u in [u0, u1].
struct EClaimBox {
  double u0, u1;
  double c;
};

struct EClaims {
  // classes[m]: the boxes of class m in increasing u, tiling [0, 1].
  std::vector<std::vector<EClaimBox>> classes;
  std::vector<double> classMax;  // the largest claim of each class
  // >= max over q of sum_{n < blocks} classMax[(n + q) mod a]: the exact sums rounded up once.
  double upper = 0.0;
  unsigned q = 0;  // a residue where that maximum is reached
  // The relative margin that the largest claim of a class keeps above the largest value of |P|
  // proven in it (at most; the refinement stops there).
  double margin = 0.0;
  // false when a bound was a NaN or an infinity: then nothing above holds.
  bool finite = true;
};

// The relative margin of fEClaims by default: the largest claim of a class is at most
// (1 + margin) times a proven value of |P| in it, so it exceeds the class supremum by less
// than that, and the sum over the blocks exceeds Q_E by less than margin Q_E (about 3.4e-13
// at a = 5, below the 1e-12 that the search for Q_D reaches).
inline constexpr double eClaimMargin = 0x1p-50;

// Every claim is the square root of its Taylor bound enlarged by this factor, 1 + 2^-52, so
// that its square exceeds the bound by about 2^-51 of it: room for a checker that computes the
// same bound with roundings of its own. It lies below the margin, which the refinement can
// therefore meet.
inline constexpr int eClaimEnlargementExponent = -52;

// The claim of one box of class m (0 <= m < a): with f = |P|^2 about the box's centre t_c,
// t = (m + u)/a, and r = (u1 - u0)/(2a), Taylor's theorem gives for |t - t_c| <= r
//   f(t) <= f + |f'| r + max(f'', 0) r^2/2 + M3 r^3/6,   M3 = 2 (2 pi)^3 (S_3 S_0 + 3 S_2 S_1),
// the derivatives at t_c and S_j = sum_{k<a} k^j (|f'''| <= M3 everywhere). Returns an upper
// bound of the square root of that bound times 1 + 2^-52, hence of |P| on the box, and sets
// centreLower to a lower bound of |P(t_c)|. u0 < u1 in [0, 1], dyadic, with (u0 + u1)/2 exact.
double fEBoxClaim(unsigned a, unsigned m, double u0, double u1, double& centreLower);

// The claims for base a (1 <= a <= 64) and the sum over `blocks` blocks. Each box's claim is
// the square root of an upper bound of |P|^2 on the box, from Taylor's theorem about its centre
// with a global bound of the third derivative (Arb balls), enlarged by a factor 1 + 2^-52 so
// that a checker computing the same bound with other roundings proves it too; a box is halved
// while its claim exceeds (1 + margin) times the largest value of |P| proven in its class.
// The classes are refined on `threads` threads; the claims do not depend on them.
EClaims fEClaims(unsigned a, unsigned blocks, double margin = eClaimMargin, unsigned threads = 1);

}  // namespace quorvex
