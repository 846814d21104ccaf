// Double-precision estimates that steer the search for Q_D: where the block maxima of |D~| lie
// and how large the block sum F_q(s) is near a point. They are guides, not bounds: the search
// proves its lower end by re-evaluating |D~| at the points they find (enclosure/d_jet.h), and
// nothing it proves depends on them. They are the same on every machine: the sine and cosine are
// this file's own, and the operations run in the order written (no contraction).
#pragma once

#include <vector>

namespace quorvex {

// F_q(s) = sum over the blocks n = 0..blockCount-1 of max over block n of |D~(s, y; q)| for the
// base a, estimated by sampling each block and refining its best samples by Newton steps; y[n],
// when given, receives the place in block n (a double inside the block). On `threads` threads,
// the blocks apart (the values do not depend on them).
double fGuideBlockSum(unsigned a, unsigned q, double s, unsigned blockCount,
                      std::vector<double>* y = nullptr, unsigned threads = 1);

// The points (q, s) of a grid of s for every residue given, in decreasing order of their guide
// values of F_q, the best `count` of them: from the class maxima h_m(sigma) of Lemma C sampled
// on a grid of sigmaPoints per class and interpolated linearly at the block phases
// s + n/(a rho), so that the grid costs a sigmaPoints block maxima rather than one per block,
// residue and point (on `threads` threads; the result does not depend on them).
struct GuidePoint {
  unsigned q;
  double s;
};
std::vector<GuidePoint> fGuideCandidates(unsigned a, const std::vector<unsigned>& residues,
                                         unsigned blockCount, unsigned sigmaPoints,
                                         unsigned sPoints, unsigned count, unsigned threads);

// A point of the largest guide value of F_q near s0: golden-section search on
// [s0 - radius, s0 + radius], with the values in double precision.
double fGuideLocalMaximum(unsigned a, unsigned q, double s0, double radius, unsigned blockCount);

}  // namespace quorvex
