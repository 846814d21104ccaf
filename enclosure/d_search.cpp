#include "enclosure/d_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "enclosure/arb_interval.h"
#include "enclosure/certificate_proof.h"
#include "enclosure/d_jet.h"
#include "enclosure/guide.h"
#include "enclosure/leaf_bound.h"
#include "enclosure/mirror.h"
#include "enclosure/outward_rounding.h"

namespace quorvex {

namespace {

// The start: 2^startDepth s-intervals per residue. The batch of leaves split at once is fixed,
// so the search, and its result, do not depend on the thread count.
constexpr unsigned startDepth = 5, batch = 48;
// Below this half-width (2^-(depth + 1)) the rounding of the bounds (about 2^-48 of a block
// sum) outweighs what a halving of the s-interval could gain.
constexpr unsigned deepestDepth = 39;
bool fByUpper(const DSearchLeaf& x, const DSearchLeaf& y) { return x.upper < y.upper; }

std::uint64_t fCellKey(unsigned m, unsigned depth, std::uint64_t index) {
  return (std::uint64_t{m} << 58) | (std::uint64_t{depth} << 52) | index;
}

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double fLeafWidth(const DSearchLeaf& leaf) { return std::ldexp(1.0, -static_cast<int>(leaf.depth)); }

// The cells on the search's own threads.
void fBuildCellsHere(unsigned a, const std::vector<CellTask>& tasks, double yFloor, bool keepBoxes,
                     std::vector<ClassCell>& cells, unsigned threads) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    fBuildCell(a, cells[i], tasks[i].start, yFloor, keepBoxes);
    // The proof keeps the boxes as their bits: the places of a whole depth would weigh more.
    fKeepOnlyProofBits(cells[i]);
  }
}

// A search in progress: its options, its state and its cells.
struct Search {
  const DSearchOptions& options;
  unsigned a, blockCount;
  bool keepProof;
  std::vector<Interval> phase;
  std::vector<unsigned> residues;
  std::chrono::steady_clock::time_point start;
  double secondsBefore = 0.0;  // searched before a resumption
  DSearchState state;          // its cells live in `cells` below while it runs
  std::unordered_map<std::uint64_t, std::unique_ptr<ClassCell>> cells;

  Search(const DSearchOptions& o)
      : options(o), a(o.a), blockCount(o.lastBlock + 1), keepProof(o.proof != nullptr),
        start(std::chrono::steady_clock::now()) {
    for (unsigned n = 0; n < blockCount; ++n) phase.push_back(fBlockPhase(a, n));
    residues = o.residues.empty() ? fResiduesOnePerMirrorPair(a, blockCount) : o.residues;
  }

  double seconds() const { return secondsBefore + fSecondsSince(start); }

  // A lower value at a point: the block maxima that the guide finds at s, re-evaluated with
  // certified |D| at those doubles y and summed rounding down. A value of the block sum at a
  // point of the domain, so a proven lower bound of Q_D.
  void tryWitness(unsigned q, double s) {
    std::vector<double> y;
    const double guess = fGuideBlockSum(a, q, s, blockCount, &y, options.threads);
    if (!(guess > state.lower)) return;
    std::vector<double> value(blockCount);
#pragma omp parallel for schedule(dynamic, 8) num_threads(options.threads)
    for (unsigned n = 0; n < blockCount; ++n) value[n] = fDModulus(a, q, s, y[n]).lo;
    for (unsigned n = 0; n < blockCount; ++n)
      if (!std::isfinite(value[n])) state.finite = false;
    const double sum = fSumDown(value.data(), blockCount);
    if (sum > state.lower) {
      state.lower = sum;
      state.profile.finalLowerSeconds = seconds();
      state.profile.finalLowerIntervals = state.progress.intervals;
      state.q = q;
      state.s = s;
      state.y = y;
      state.value = value;
    }
  }

  // The first lower end: the guide's block sums on a grid of s for every residue searched, and
  // a local search around the best few.
  void guide() {
    const unsigned sPoints = std::max(256u, 32u * a), sigmaPoints = std::max(512u, 64u * a);
    constexpr unsigned candidates = 4;
    const std::vector<GuidePoint> best = fGuideCandidates(a, residues, blockCount, sigmaPoints,
                                                          sPoints, candidates, options.threads);
    std::vector<double> refined(best.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(options.threads)
    for (std::size_t k = 0; k < best.size(); ++k)
      refined[k] = fGuideLocalMaximum(a, best[k].q, best[k].s, 1.0 / sPoints, blockCount);
    for (std::size_t k = 0; k < best.size(); ++k) tryWitness(best[k].q, refined[k]);
    state.profile.firstLower = state.lower;
    state.profile.guideSeconds = seconds();
  }

  // Adds a cell built elsewhere, or restored, to the store and to the counters.
  void count(const ClassCell& cell) {
    state.progress.boxes += cell.jets;
    state.finite = state.finite && cell.finite;
    DSearchProfile::Level& at = state.profile.depth[cell.depth];
    ++at.cells;
    at.jets += cell.jets;
    at.liveBoxes += cell.live.size();
    at.slopePart += cell.slopePart;
    at.curvaturePart += cell.curvaturePart;
    at.yPart += cell.yPart;
    state.profile.jetsByClass[cell.m] += cell.jets;
  }

  // The cells that the leaves need, with their missing ancestors, built depth by depth: each
  // from its parent's live boxes alone.
  void ensureCells(const std::vector<DSearchLeaf>& leaves) {
    const auto cellStart = std::chrono::steady_clock::now();
    std::vector<std::vector<std::uint64_t>> byDepth(deepestDepth + 1);
    auto require = [&](unsigned m, unsigned depth, std::uint64_t index) {
      while (true) {
        const std::uint64_t key = fCellKey(m, depth, index);
        auto [entry, inserted] = cells.try_emplace(key, nullptr);
        if (!inserted) return;
        byDepth[depth].push_back(key);
        if (depth == 0) return;
        --depth;
        index >>= 1;
      }
    };
    // The cells of depth k - 1 that fLeafUpper takes for the leaves of depth k.
    for (const DSearchLeaf& leaf : leaves) {
      const double mid = (static_cast<double>(leaf.index) + 0.5) * fLeafWidth(leaf);
      const unsigned cellDepth = fCellDepthOfLeaf(leaf.depth);
      for (unsigned n = 0; n < blockCount; ++n) {
        const CellChoice choice = fCellsOfBlock(phase[n], mid, cellDepth);
        for (unsigned c = 0; c < choice.count; ++c)
          require((n + leaf.q) % a, cellDepth, choice.index[c]);
      }
    }
    for (unsigned depth = 0; depth <= deepestDepth; ++depth) {
      std::vector<std::uint64_t>& keys = byDepth[depth];
      if (keys.empty()) continue;
      // A fixed order, whatever the order of the hash map.
      std::sort(keys.begin(), keys.end());
      std::vector<CellTask> tasks(keys.size());
      std::vector<ClassCell> built(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        CellTask& task = tasks[i];
        task.m = static_cast<unsigned>(keys[i] >> 58);
        task.depth = depth;
        task.index = keys[i] & ((std::uint64_t{1} << 52) - 1);
        if (depth > 0)
          task.start = fLiveBoxes(*cells.at(fCellKey(task.m, depth - 1, task.index >> 1)));
        built[i].m = task.m;
        built[i].depth = depth;
        built[i].index = task.index;
      }
      if (options.cellBuilder)
        options.cellBuilder(a, tasks, state.yFloor, keepProof, built);
      else
        fBuildCellsHere(a, tasks, state.yFloor, keepProof, built, options.threads);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        count(built[i]);
        fKeepOnlyProofBits(built[i]);  // in case a builder elsewhere kept the places
        cells[keys[i]] = std::make_unique<ClassCell>(std::move(built[i]));
      }
    }
    state.profile.cellSeconds += fSecondsSince(cellStart);
  }

  // U(I, q): the sum over the blocks of the chords of their cells, at each end of I.
  bool bound(DSearchLeaf& leaf) const {
    const CellLookup cellAt = [&](unsigned m, unsigned depth, std::uint64_t index) -> const ClassCell& {
      return *cells.at(fCellKey(m, depth, index));
    };
    bool inside = true;
    leaf.upper = fLeafUpper(a, leaf.q, leaf.depth, leaf.index, phase, cellAt, inside);
    return inside && std::isfinite(leaf.upper);
  }

  // Hands out a leaf that ends: pruned (below L) or live at the end.
  void record(const DSearchLeaf& leaf, bool pruned) {
    if (pruned) {
      ++state.progress.pruned;
      const double below = (state.lower - leaf.upper) / state.lower;
      ++state.profile.prunedBelow[below < 1e-6 ? 0 : below < 1e-4 ? 1 : below < 1e-2 ? 2
                                                  : below < 0.1 ? 3 : 4];
    }
    const double width = fLeafWidth(leaf);
    const double s0 = static_cast<double>(leaf.index) * width;
    const PrunedInterval interval{leaf.q, s0, s0 + width, leaf.upper};
    if (pruned) state.pruned.push_back(interval);
    state.leaves.push_back(interval);
    if (keepProof)
      state.proofLeaves.push_back({leaf.q, leaf.depth, leaf.index, leaf.upper, pruned});
  }

  void push(const DSearchLeaf& leaf) {
    state.live.push_back(leaf);
    std::push_heap(state.live.begin(), state.live.end(), fByUpper);
  }
  DSearchLeaf pop() {
    std::pop_heap(state.live.begin(), state.live.end(), fByUpper);
    const DSearchLeaf leaf = state.live.back();
    state.live.pop_back();
    return leaf;
  }

  // Bounds the new leaves, tries a witness at the best of them, and keeps or prunes them.
  void process(std::vector<DSearchLeaf>& leaves) {
    ensureCells(leaves);
    const auto leafStart = std::chrono::steady_clock::now();
    std::vector<char> finite(leaves.size(), 1);
#pragma omp parallel for schedule(dynamic, 4) num_threads(options.threads)
    for (std::size_t i = 0; i < leaves.size(); ++i) finite[i] = bound(leaves[i]);
    state.profile.leafSeconds += fSecondsSince(leafStart);
    state.progress.intervals += leaves.size();
    const DSearchLeaf* best = nullptr;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      state.finite = state.finite && finite[i];
      if (best == nullptr || leaves[i].upper > best->upper) best = &leaves[i];
    }
    if (best != nullptr) {
      const auto witnessStart = std::chrono::steady_clock::now();
      tryWitness(best->q, (static_cast<double>(best->index) + 0.5) * fLeafWidth(*best));
      state.profile.witnessSeconds += fSecondsSince(witnessStart);
    }
    for (const DSearchLeaf& leaf : leaves) {
      ++state.profile.depth[leaf.depth].leaves;
      ++state.profile.leavesByResidue[leaf.q];
      if (leaf.upper < state.lower) {
        ++state.profile.depth[leaf.depth].pruned;
        record(leaf, true);
      } else {
        push(leaf);
      }
    }
  }

  // The state with its cells, for a checkpoint.
  DSearchState snapshot() {
    DSearchState copy = state;
    copy.progress.seconds = seconds();
    std::vector<std::uint64_t> keys;
    for (const auto& entry : cells) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t key : keys) copy.cells.push_back(*cells.at(key));
    return copy;
  }
};

}  // namespace

DEnclosure fEncloseQD(const DSearchOptions& options) {
  fRenewJetCache();
  Search search(options);
  DSearchState& state = search.state;
  DEnclosure result;
  result.residues = search.residues;
  if (options.resume != nullptr) {
    state = *options.resume;
    state.cells.clear();
    search.secondsBefore = options.resume->progress.seconds;
    for (const ClassCell& cell : options.resume->cells)
      search.cells[fCellKey(cell.m, cell.depth, cell.index)] = std::make_unique<ClassCell>(cell);
  } else {
    state.y.assign(search.blockCount, 0.0);
    state.value.assign(search.blockCount, 0.0);
    state.profile.depth.assign(deepestDepth + 1, {});
    state.profile.leavesByResidue.assign(search.a, 0);
    state.profile.jetsByClass.assign(search.a, 0);
    search.guide();
    // A halving in u is worth its cost while its gain is above this share of the width sought.
    state.yFloor = std::fmax(options.tolerance, options.relativeTolerance * state.lower) /
                   (16.0 * search.blockCount);
    std::vector<DSearchLeaf> leaves;
    for (unsigned q : search.residues)
      for (std::uint64_t k = 0; k < (std::uint64_t{1} << startDepth); ++k)
        leaves.push_back({q, startDepth, k, 0.0});
    search.process(leaves);
  }

  double lastReport = 0.0, lastCheckpoint = search.seconds();
  std::vector<DSearchLeaf> leaves;
  while (state.finite) {
    while (!state.live.empty() && state.live.front().upper < state.lower)
      search.record(search.pop(), true);
    DSearchProgress& progress = state.progress;
    progress.lower = state.lower;
    progress.upper = state.live.empty() ? state.lower
                                        : std::fmax(state.lower, state.live.front().upper);
    progress.seconds = search.seconds();
    progress.cells = search.cells.size();
    const double gap = fSubUp(progress.upper, progress.lower);
    result.relativeToleranceMet =
        options.relativeTolerance > 0.0 && gap <= fMulDown(options.relativeTolerance, progress.lower);
    if (gap <= options.tolerance || result.relativeToleranceMet) {
      result.toleranceMet = true;
      break;
    }
    if (progress.seconds >= options.maxSeconds) break;
    if (options.stop != nullptr && options.stop->load()) {
      result.stopped = true;
      break;
    }
    if (options.progress && progress.seconds - lastReport >= options.progressSeconds) {
      options.progress(progress);
      lastReport = progress.seconds;
    }
    if (options.checkpoint && progress.seconds - lastCheckpoint >= options.checkpointSeconds) {
      options.checkpoint(search.snapshot());
      lastCheckpoint = search.seconds();
    }
    leaves.clear();
    std::vector<DSearchLeaf> held;  // too narrow to halve: they stay as they are
    for (unsigned i = 0; i < batch && !state.live.empty(); ++i) {
      const DSearchLeaf parent = search.pop();
      if (parent.upper < state.lower) {
        search.record(parent, true);
        continue;
      }
      if (parent.depth >= deepestDepth) {
        held.push_back(parent);
        continue;
      }
      ++state.profile.depth[parent.depth].halved;
      leaves.push_back({parent.q, parent.depth + 1, 2 * parent.index, 0.0});
      leaves.push_back({parent.q, parent.depth + 1, 2 * parent.index + 1, 0.0});
    }
    for (const DSearchLeaf& leaf : held) search.push(leaf);
    // The leaf with the largest bound cannot be halved: the tolerance lies below what the
    // bounds can resolve.
    if (!held.empty() && held.front().upper >= state.live.front().upper) {
      result.precisionReached = true;
      break;
    }
    search.process(leaves);
  }
  state.progress.cells = search.cells.size();
  if (options.checkpoint) options.checkpoint(search.snapshot());
  while (!state.live.empty()) {
    const DSearchLeaf leaf = search.pop();
    search.record(leaf, leaf.upper < state.lower);
  }

  if (options.pruned != nullptr) *options.pruned = state.pruned;
  if (options.leaves != nullptr) *options.leaves = state.leaves;
  if (search.keepProof) {
    options.proof->leaves = state.proofLeaves;
    std::vector<std::uint64_t> keys;
    for (const auto& entry : search.cells) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t key : keys) {
      ClassCell& cell = *search.cells.at(key);
      options.proof->cells.push_back({cell.m, cell.depth, cell.index, std::move(cell.proofBits)});
    }
  }
  result.finite = state.finite;
  result.lower = state.progress.lower;
  result.upper = state.progress.upper;
  result.q = state.q;
  result.s = state.s;
  result.y = state.y;
  result.value = state.value;
  result.mirrorQ = fMirrorResidue(search.a, result.q, search.blockCount);
  result.mirrorS = fMirrorPoint(search.a, result.s, search.blockCount);
  result.finalState = state.progress;
  result.profile = state.profile;
  return result;
}

}  // namespace quorvex
