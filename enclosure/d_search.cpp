#include "enclosure/d_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <queue>
#include <unordered_map>

#include "enclosure/arb_interval.h"
#include "enclosure/certificate_proof.h"
#include "enclosure/class_cells.h"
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
// Below this half-width (2^-(depth + 1)) the rounding of the bounds (about 1e-13 of a block sum)
// outweighs what a halving of the s-interval could gain.
constexpr unsigned deepestDepth = 39;
// An s-interval [index 2^-depth, (index + 1) 2^-depth] of residue q and the bound U(I, q) >= the
// block sum at every s of it.
struct Leaf {
  unsigned q = 0, depth = 0;
  std::uint64_t index = 0;
  double upper = 0.0;
  bool finite = true;
};

struct ByUpper {
  bool operator()(const Leaf& x, const Leaf& y) const { return x.upper < y.upper; }
};

std::uint64_t fCellKey(unsigned m, unsigned depth, std::uint64_t index) {
  return (std::uint64_t{m} << 58) | (std::uint64_t{depth} << 52) | index;
}

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

DEnclosure fEncloseQD(const DSearchOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  fRenewJetCache();
  const unsigned a = options.a;
  const unsigned blockCount = options.lastBlock + 1;
  // A halving in u is worth its cost while its gain is above this share of the tolerance.
  const double yFloor = options.tolerance / (16.0 * blockCount);

  DEnclosure result;
  result.y.assign(blockCount, 0.0);
  result.value.assign(blockCount, 0.0);
  result.residues = options.residues.empty() ? fResiduesOnePerMirrorPair(a, blockCount)
                                             : options.residues;
  DSearchProgress state;
  double lower = 0.0;
  std::vector<Interval> phase(blockCount);
  for (unsigned n = 0; n < blockCount; ++n) phase[n] = fBlockPhase(a, n);

  // A lower value at a point: the block maxima that the guide finds at s, re-evaluated with
  // certified |D| at those doubles y and summed rounding down. A value of the block sum at a
  // point of the domain, so a proven lower bound of Q_D.
  auto tryWitness = [&](unsigned q, double s) {
    std::vector<double> y;
    const double guess = fGuideBlockSum(a, q, s, blockCount, &y);
    if (!(guess > lower)) return;
    std::vector<double> value(blockCount);
    for (unsigned n = 0; n < blockCount; ++n) {
      value[n] = fDModulus(a, q, s, y[n]).lo;
      if (!std::isfinite(value[n])) result.finite = false;
    }
    const double sum = fSumDown(value.data(), blockCount);
    if (sum > lower) {
      lower = sum;
      result.q = q;
      result.s = s;
      result.y = y;
      result.value = value;
    }
  };

  // The first lower end: the guide's block sums on a grid of s for every residue searched, and
  // a local search around the best few.
  {
    const unsigned points = std::max(256u, 32u * a);
    const std::size_t count = result.residues.size() * std::size_t{points};
    std::vector<double> sampled(count);
#pragma omp parallel for schedule(dynamic, 4) num_threads(options.threads)
    for (std::size_t i = 0; i < count; ++i)
      sampled[i] = fGuideBlockSum(a, result.residues[i / points], double(i % points) / points,
                                  blockCount);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return sampled[x] > sampled[y]; });
    constexpr unsigned candidates = 4;
    std::vector<double> best(candidates);
    const unsigned taken = static_cast<unsigned>(std::min<std::size_t>(candidates, count));
#pragma omp parallel for schedule(dynamic, 1) num_threads(options.threads)
    for (unsigned k = 0; k < taken; ++k) {
      const std::size_t i = order[k];
      best[k] = fGuideLocalMaximum(a, result.residues[i / points], double(i % points) / points,
                                   1.0 / points, blockCount);
    }
    for (unsigned k = 0; k < taken; ++k) tryWitness(result.residues[order[k] / points], best[k]);
  }

  std::unordered_map<std::uint64_t, std::unique_ptr<ClassCell>> cells;
  const bool keepProof = options.proof != nullptr;

  // The cells that the leaves need, with their missing ancestors, built depth by depth: each
  // from its parent's live boxes alone, in parallel.
  auto ensureCells = [&](const std::vector<Leaf>& leaves) {
    std::vector<std::uint64_t> missing;
    std::vector<std::vector<ClassCell*>> byDepth(deepestDepth + 1);
    auto require = [&](unsigned m, unsigned depth, std::uint64_t index) {
      while (true) {
        const std::uint64_t key = fCellKey(m, depth, index);
        auto [entry, inserted] = cells.try_emplace(key, nullptr);
        if (!inserted) return;
        entry->second = std::make_unique<ClassCell>();
        ClassCell& cell = *entry->second;
        cell.m = m;
        cell.depth = depth;
        cell.index = index;
        byDepth[depth].push_back(&cell);
        if (depth == 0) return;
        --depth;
        index >>= 1;
      }
    };
    // The cells of depth k - 1 that fLeafUpper takes for the leaves of depth k.
    for (const Leaf& leaf : leaves) {
      const double mid = (static_cast<double>(leaf.index) + 0.5) * std::ldexp(1.0, -int(leaf.depth));
      const unsigned cellDepth = fCellDepthOfLeaf(leaf.depth);
      for (unsigned n = 0; n < blockCount; ++n) {
        const CellChoice choice = fCellsOfBlock(phase[n], mid, cellDepth);
        for (unsigned c = 0; c < choice.count; ++c)
          require((n + leaf.q) % a, cellDepth, choice.index[c]);
      }
    }
    for (unsigned depth = 0; depth <= deepestDepth; ++depth) {
      std::vector<ClassCell*>& level = byDepth[depth];
      if (level.empty()) continue;
      // A fixed order, whatever the order of the hash map.
      std::sort(level.begin(), level.end(), [](const ClassCell* x, const ClassCell* y) {
        return fCellKey(x->m, x->depth, x->index) < fCellKey(y->m, y->depth, y->index);
      });
#pragma omp parallel for schedule(dynamic, 1) num_threads(options.threads)
      for (std::size_t i = 0; i < level.size(); ++i) {
        ClassCell& cell = *level[i];
        std::vector<UBox> start;
        if (cell.depth > 0)
          start = fLiveBoxes(*cells.at(fCellKey(cell.m, cell.depth - 1, cell.index >> 1)));
        fBuildCell(a, cell, start, yFloor, keepProof);
      }
      for (const ClassCell* cell : level) {
        state.boxes += cell->jets;
        result.finite = result.finite && cell->finite;
      }
    }
  };

  // U(I, q): the sum over the blocks of the chords of their cells, at each end of I.
  const CellLookup cellAt = [&](unsigned m, unsigned depth, std::uint64_t index) -> const ClassCell& {
    return *cells.at(fCellKey(m, depth, index));
  };
  auto bound = [&](Leaf& leaf) {
    bool inside = true;
    leaf.upper = fLeafUpper(a, leaf.q, leaf.depth, leaf.index, phase, cellAt, inside);
    leaf.finite = inside && std::isfinite(leaf.upper);
  };

  std::priority_queue<Leaf, std::vector<Leaf>, ByUpper> live;
  auto record = [&](const Leaf& leaf, bool pruned) {
    if (pruned) ++state.pruned;
    const double width = std::ldexp(1.0, -static_cast<int>(leaf.depth));
    const double s0 = static_cast<double>(leaf.index) * width;
    if (pruned && options.pruned != nullptr)
      options.pruned->push_back({leaf.q, s0, s0 + width, leaf.upper});
    if (options.leaves != nullptr) options.leaves->push_back({leaf.q, s0, s0 + width, leaf.upper});
    if (keepProof) options.proof->leaves.push_back({leaf.q, leaf.depth, leaf.index, leaf.upper, pruned});
  };
  auto processAll = [&](std::vector<Leaf>& leaves) {
    ensureCells(leaves);
#pragma omp parallel for schedule(dynamic, 4) num_threads(options.threads)
    for (std::size_t i = 0; i < leaves.size(); ++i) bound(leaves[i]);
    state.intervals += leaves.size();
    const Leaf* best = nullptr;
    for (const Leaf& leaf : leaves) {
      result.finite = result.finite && leaf.finite;
      if (best == nullptr || leaf.upper > best->upper) best = &leaf;
    }
    if (best != nullptr) {
      const double width = std::ldexp(1.0, -static_cast<int>(best->depth));
      tryWitness(best->q, (static_cast<double>(best->index) + 0.5) * width);
    }
    for (const Leaf& leaf : leaves) {
      if (leaf.upper < lower) record(leaf, true);
      else live.push(leaf);
    }
  };

  std::vector<Leaf> leaves;
  for (unsigned q : result.residues)
    for (std::uint64_t k = 0; k < (std::uint64_t{1} << startDepth); ++k)
      leaves.push_back({q, startDepth, k, 0.0, true});
  processAll(leaves);

  double lastReport = 0.0;
  while (result.finite) {
    while (!live.empty() && live.top().upper < lower) {
      record(live.top(), true);
      live.pop();
    }
    state.lower = lower;
    state.upper = live.empty() ? lower : std::fmax(lower, live.top().upper);
    state.seconds = fSecondsSince(start);
    if (fSubUp(state.upper, state.lower) <= options.tolerance) {
      result.toleranceMet = true;
      break;
    }
    if (state.seconds >= options.maxSeconds) break;
    if (options.stop != nullptr && options.stop->load()) {
      result.stopped = true;
      break;
    }
    if (options.progress && state.seconds - lastReport >= options.progressSeconds) {
      options.progress(state);
      lastReport = state.seconds;
    }
    leaves.clear();
    std::vector<Leaf> held;  // too narrow to halve: they stay as they are
    for (unsigned i = 0; i < batch && !live.empty(); ++i) {
      const Leaf parent = live.top();
      live.pop();
      if (parent.upper < lower) {
        record(parent, true);
        continue;
      }
      if (parent.depth >= deepestDepth) {
        held.push_back(parent);
        continue;
      }
      leaves.push_back({parent.q, parent.depth + 1, 2 * parent.index, 0.0, true});
      leaves.push_back({parent.q, parent.depth + 1, 2 * parent.index + 1, 0.0, true});
    }
    for (const Leaf& leaf : held) live.push(leaf);
    // The leaf with the largest bound cannot be halved: the tolerance lies below what the
    // bounds can resolve.
    if (!held.empty() && held.front().upper >= live.top().upper) {
      result.precisionReached = true;
      break;
    }
    processAll(leaves);
  }
  while (!live.empty()) {
    record(live.top(), live.top().upper < lower);
    live.pop();
  }
  if (keepProof) {
    std::vector<ClassCell*> all;
    for (auto& entry : cells) all.push_back(entry.second.get());
    std::sort(all.begin(), all.end(), [](const ClassCell* x, const ClassCell* y) {
      return fCellKey(x->m, x->depth, x->index) < fCellKey(y->m, y->depth, y->index);
    });
    for (ClassCell* cell : all)
      options.proof->cells.push_back(
          {cell->m, cell->depth, cell->index, std::move(cell->boxes), std::move(cell->boxLive)});
  }
  state.cells = cells.size();
  result.lower = state.lower;
  result.upper = state.upper;
  result.mirrorQ = fMirrorResidue(a, result.q, blockCount);
  result.mirrorS = fMirrorPoint(a, result.s, blockCount);
  result.finalState = state;
  return result;
}

}  // namespace quorvex
