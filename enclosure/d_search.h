// Q_D enclosed by branch and bound over s in [0, 1) and y inside the blocks
// (docs/enclosure.md, sections "Box bounds" and "The search").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvex {

struct DProof;

// A state of the search, for progress reports.
struct DSearchProgress {
  double lower = 0.0;  // best certified lower value so far
  double upper = 0.0;  // upper bound of Q_D over the live s-intervals
  std::uint64_t boxes = 0;   // boxes bounded (jet evaluations)
  std::uint64_t pruned = 0;  // (s-interval, q) pairs discarded
  double seconds = 0.0;
  std::uint64_t intervals = 0;  // (s-interval, q) items bounded
};

// An s-interval [s0, s1] of residue q and the bound U(I, q) >= the block sum on it: for a
// discarded interval the bound that discarded it.
struct PrunedInterval {
  unsigned q;
  double s0, s1;
  double upper;
};

struct DSearchOptions {
  unsigned a = 5;            // the digit base, 1..maxBase: residues 0..a-1, blocks of width 1/a
  unsigned lastBlock = 27;   // the blocks n = 0..lastBlock (floor(rho^2 + 1) for the run's sum)
  double tolerance = 1e-6;   // stop when upper - lower <= tolerance
  double maxSeconds = 300.0;
  // When set and true, the search ends at its next round, as when its time budget ends.
  const std::atomic<bool>* stop = nullptr;
  unsigned threads = 1;
  // Called every progressSeconds or so from the thread that called fEncloseQD.
  std::function<void(const DSearchProgress&)> progress;
  double progressSeconds = 0.5;
  // When set, receives every discarded (s-interval, q).
  std::vector<PrunedInterval>* pruned = nullptr;
  // When set, receives every leaf: each (s-interval, q) discarded and each live at the end.
  // Together they tile [0, 1] for every residue searched.
  std::vector<PrunedInterval>* leaves = nullptr;
  // When set, receives the proof for a certificate: every leaf, pruned or live at the end, with
  // boxes that tile each block and their claims (enclosure/certificate_proof.h). Unset, the
  // search keeps none of it.
  DProof* proof = nullptr;
  // The residues whose s-intervals are searched. Empty: one of each mirror pair for the
  // lastBlock + 1 blocks (fResiduesOnePerMirrorPair), which yields Q_D by Lemma S. A list that
  // leaves out a residue and its mirror yields the maximum over the listed residues only.
  std::vector<unsigned> residues;
};

// Q_D = max over s in [0, 1) and q of sum_{n=0..lastBlock} max_{y in [n/a, (n+1)/a]} |D|.
// lower <= Q_D <= upper; lower is the outward sum of certified values of |D| at the witness
// (q, s, y[0..lastBlock]), y[n] in block n; upper bounds the block sum on every live s-interval
// of the residues searched, and by Lemma S on their mirrors.
struct DEnclosure {
  double lower = 0.0;
  double upper = 0.0;
  std::vector<unsigned> residues;  // the residues searched
  unsigned q = 0;
  double s = 0.0;
  // The witness's mirror (Lemma S): the block sum of residue mirrorQ at mirrorS equals that of q
  // at s. mirrorS is the double nearest to the exact point, a location and not a bound.
  unsigned mirrorQ = 0;
  double mirrorS = 0.0;
  std::vector<double> y;
  // The certified lower ends of |D| at (s, y[n]), the terms whose sum rounded down is `lower`.
  std::vector<double> value;
  bool toleranceMet = false;
  // The search ended because the interval with the largest bound was too narrow to halve
  // (half-width below 2^-40): the tolerance lies below what the bounds can resolve.
  bool precisionReached = false;
  // The search ended because options.stop was set.
  bool stopped = false;
  // false when a box bound or a witness value was a NaN or an infinity: the search stopped
  // there and the numbers above hold nothing (docs/enclosure.md, "What the proof assumes").
  bool finite = true;
  DSearchProgress finalState;
};

DEnclosure fEncloseQD(const DSearchOptions& options);

}  // namespace quorvex
