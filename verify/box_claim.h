// The proof of one box's claim (docs/certificate.md, section 4).
#pragma once

#include <string>

#include "quantities.h"

namespace verify {

// A box of the certificate and its claim. A D box claims |D~(s, (n + u)/a; q)| <= l(s) :=
// c0 + (c1 - c0)(s - s0)/(s1 - s0) for s in [s0, s1], u in [u0, u1]; an E box claims
// |P((m + u)/a)| <= c for u in [u0, u1], and is stored with n = m, c0 = c1 = c.
struct BoxClaim {
  bool e_box = false;
  slong q = 0;  // the residue (D boxes)
  slong n = 0;  // the block n (D boxes) or the class m (E boxes)
  double s0 = 0, s1 = 1, u0 = 0, u1 = 1, c0 = 0, c1 = 0;
};

// The depth to which a box is halved before its claim counts as failed: a D box is split into
// at most 4^kSplitDepth parts (halves in s and in u), an E box into 2^kSplitDepth (in u).
constexpr int kSplitDepth = 4;

// Returns true when the claim is proven: h = |G|^2 - l^2 <= 0 on the whole box (G = D~ or P)
// by the Taylor bound of section 4 on the box or, recursively, on all its parts down to
// kSplitDepth. The claim's values must be >= 0 and s0 < s1, u0 < u1. Otherwise returns false
// and sets *why to the first part that failed and the checker's bound of h on it.
bool prove_claim(const BoxClaim& claim, const Base& base, std::string* why);

}  // namespace verify
