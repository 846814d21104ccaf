// The mirror residue of Lemma S (docs/enclosure.md, section "The mirror residue"): reflecting
// y -> N/a - y maps block n of the N blocks of D onto block N - 1 - n, and with
// mu(q) = (-N - q) mod a and s' = -s - N/(a rho),
//   F_mu(q)(s') = F_q(s)   for every s,
// where F_q(s) is the sum over the N blocks of the block maxima of |D|. So the maxima of F over
// s agree for q and mu(q), and the search for Q_D needs one residue of each pair.
#pragma once

#include <vector>

namespace quorvex {

// mu(q) = (-blockCount - q) mod a, an involution of the residues 0..a-1 of the base a.
unsigned fMirrorResidue(unsigned a, unsigned q, unsigned blockCount);

// The residues q < a with q <= mu(q), increasing: one of each pair {q, mu(q)}, and every
// residue is listed or has its mirror listed.
std::vector<unsigned> fResiduesOnePerMirrorPair(unsigned a, unsigned blockCount);

// s' = -s - blockCount/(a rho) reduced to [0, 1), rho^2 = a rho + 1: where F_mu(q) takes the
// value F_q(s). The double nearest to s' (from a 128-bit ball); a location for the report, not
// a bound.
double fMirrorPoint(unsigned a, double s, unsigned blockCount);

}  // namespace quorvex
