// Q_D enclosed by branch and bound over s in [0, 1), each block bounded through the cell of its
// class that holds its phase (docs/enclosure.md, sections "The classes" to "The search").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "enclosure/certificate_proof.h"
#include "enclosure/class_cells.h"

namespace quorvex {

// A state of the search, for progress reports.
struct DSearchProgress {
  double lower = 0.0;  // best certified lower value so far
  double upper = 0.0;  // upper bound of Q_D over the live s-intervals
  std::uint64_t boxes = 0;   // boxes bounded (jet evaluations)
  std::uint64_t pruned = 0;  // (s-interval, q) pairs discarded
  double seconds = 0.0;
  std::uint64_t intervals = 0;  // (s-interval, q) items bounded
  std::uint64_t cells = 0;      // cells built (docs/enclosure.md, section "Cells")
};

// Where the work of a search went (docs/enclosure.md, "The cost over the bases"): by depth, the
// leaves (s-intervals of that depth: bounded, pruned when bounded, halved later) and the cells
// (built, their box bounds); by residue and by class; the share of each part of the box bound in
// the ends of the cells' top boxes; how far below the lower end the pruned leaves lay; when the
// final lower end was found; and the time of each phase.
struct DSearchProfile {
  struct Level {
    std::uint64_t leaves = 0, pruned = 0, halved = 0;
    std::uint64_t cells = 0, jets = 0, liveBoxes = 0;
    // Summed over the cells of the depth, for the box with the largest end: the parts of that
    // end above the box's centre value due to the slope in sigma, the curvature in sigma and the
    // extent in y.
    double slopePart = 0.0, curvaturePart = 0.0, yPart = 0.0;
  };
  std::vector<Level> depth;
  std::vector<std::uint64_t> leavesByResidue;  // indexed by q
  std::vector<std::uint64_t> jetsByClass;      // indexed by m
  // Pruned leaves by (L - U)/L: below 1e-6, 1e-4, 1e-2, 1e-1 and above.
  std::uint64_t prunedBelow[5] = {};
  double guideSeconds = 0.0, cellSeconds = 0.0, leafSeconds = 0.0, witnessSeconds = 0.0;
  double firstLower = 0.0;         // the lower end after the guide, before any leaf
  double finalLowerSeconds = 0.0;  // when the lower end reached its final value
  std::uint64_t finalLowerIntervals = 0;
};

// An s-interval [s0, s1] of residue q and the bound U(I, q) >= the block sum on it: for a
// discarded interval the bound that discarded it.
struct PrunedInterval {
  unsigned q;
  double s0, s1;
  double upper;
};

// A live leaf of the search: the s-interval [index 2^-depth, (index + 1) 2^-depth] of residue q
// and its bound U(I, q).
struct DSearchLeaf {
  unsigned q = 0, depth = 0;
  std::uint64_t index = 0;
  double upper = 0.0;
};

// A cell for the search to build (fBuildCell): its class, depth and index, and its parent's live
// boxes (none at depth 0).
struct CellTask {
  unsigned m = 0, depth = 0;
  std::uint64_t index = 0;
  std::vector<UBox> start;
};

// Builds cells[i] from tasks[i] for every i, with fBuildCell(a, cell, task.start, yFloor,
// keepBoxes) or its equal: a cell depends on its task alone, so where it is built changes
// nothing. cells has tasks.size() entries with m, depth and index set.
using CellBuilder = std::function<void(unsigned a, const std::vector<CellTask>& tasks,
                                       double yFloor, bool keepBoxes,
                                       std::vector<ClassCell>& cells)>;

// Everything a search needs to go on from the end of a round exactly as it would have gone on,
// and what it has handed out so far: a checkpoint (docs/distributed.md).
struct DSearchState {
  // The target of the refinement in u, fixed once the first lower end is known: cells built
  // later must be built as the first ones were.
  double yFloor = 0.0;
  double lower = 0.0;  // L and its witness
  unsigned q = 0;
  double s = 0.0;
  std::vector<double> y, value;
  bool finite = true;
  std::vector<DSearchLeaf> live;  // the live leaves in the order of the heap that holds them
  std::vector<ClassCell> cells;   // every cell built, in increasing (m, depth, index)
  DSearchProgress progress;       // the counters, and in `seconds` the time searched so far
  DSearchProfile profile;
  // What options.pruned, options.leaves and options.proof->leaves received so far.
  std::vector<PrunedInterval> pruned, leaves;
  std::vector<DProofLeaf> proofLeaves;
};

struct DSearchOptions {
  unsigned a = 5;  // the digit base, 1..maxEncloseBase: residues 0..a-1, blocks of width 1/a
  unsigned lastBlock = 27;   // the blocks n = 0..lastBlock (floor(rho^2 + 1) for the run's sum)
  double tolerance = 1e-6;   // stop when upper - lower <= tolerance
  // Or when upper - lower <= relativeTolerance * lower (0: the absolute tolerance alone). At
  // the large bases the sums grow past where an absolute width meets the precision of doubles.
  double relativeTolerance = 0.0;
  double maxSeconds = 300.0;
  unsigned threads = 1;
  // Called every progressSeconds or so from the thread that called fEncloseQD.
  std::function<void(const DSearchProgress&)> progress;
  double progressSeconds = 0.5;
  // When set, receives every discarded (s-interval, q).
  std::vector<PrunedInterval>* pruned = nullptr;
  // When set, receives every leaf: each (s-interval, q) discarded and each live at the end.
  // Together they tile [0, 1] for every residue searched.
  std::vector<PrunedInterval>* leaves = nullptr;
  // When set, receives the proof for a certificate: every leaf, pruned or live at the end, and
  // every cell with its boxes (enclosure/certificate_proof.h). Unset, the search keeps none of it.
  DProof* proof = nullptr;
  // The residues whose s-intervals are searched. Empty: one of each mirror pair for the
  // lastBlock + 1 blocks (fResiduesOnePerMirrorPair), which yields Q_D by Lemma S. A list that
  // leaves out a residue and its mirror yields the maximum over the listed residues only.
  std::vector<unsigned> residues;
  // When set and true, the search ends at its next round, as when its time budget ends.
  const std::atomic<bool>* stop = nullptr;
  // When set, builds the cells of each depth of a round (by default, on `threads` threads).
  CellBuilder cellBuilder;
  // When set, receives the state at the end of a round every checkpointSeconds of searching, and
  // once when the search ends (before its live leaves are handed out as leaves).
  std::function<void(const DSearchState&)> checkpoint;
  double checkpointSeconds = 60.0;
  // When set, the search goes on from this state, with the options it was saved under: it ends
  // with the result of a search that was never stopped (the time budget counts the time before).
  const DSearchState* resume = nullptr;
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
  bool toleranceMet = false;  // the absolute tolerance, or the relative one when it was met
  bool relativeToleranceMet = false;  // the relative tolerance (when one was given) was met
  // The search ended because the interval with the largest bound was too narrow to halve
  // (depth 39): the tolerance lies below what the bounds can resolve.
  bool precisionReached = false;
  // The search ended because `stop` was set.
  bool stopped = false;
  // false when a box bound or a witness value was a NaN or an infinity: the search stopped
  // there and the numbers above hold nothing (docs/enclosure.md, "What the proof assumes").
  bool finite = true;
  DSearchProgress finalState;
  DSearchProfile profile;
};

DEnclosure fEncloseQD(const DSearchOptions& options);

}  // namespace quorvex
