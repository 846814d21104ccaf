#include "enclosure/d_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <queue>

#include "enclosure/arb_interval.h"
#include "enclosure/box_bound.h"
#include "enclosure/certificate_proof.h"
#include "enclosure/d_jet.h"
#include "enclosure/mirror.h"
#include "enclosure/outward_rounding.h"

namespace quorvex {

namespace {

// An s-interval [c - rs, c + rs] of residue q with the live y-boxes of every block.
struct Item {
  unsigned q = 0;
  double c = 0.0, rs = 0.0;
  std::vector<std::vector<YBox>> blocks;
  double upper = 0.0;        // >= max over s in the interval of the block sum
  double centerLower = 0.0;  // <= the block sum at s = c
  std::vector<double> bestU, newtonU;  // per block: the best box centre, its Newton point
  std::uint64_t boxes = 0;             // jets evaluated while processing it
  bool finite = true;                  // every box bound so far was finite
  // Kept only when the search keeps its proof (docs/enclosure.md, "The proof kept for a
  // certificate"): per block, the y-boxes dropped on this interval or an ancestor's with their
  // constant claims (Lemma 6; inherited by the children), and the bounds of the live boxes on
  // this interval, in the order of `blocks`.
  std::vector<std::vector<ClaimBox>> dropped;
  std::vector<std::vector<BoxBound>> bounds;
};

struct ByUpper {
  bool operator()(const Item* x, const Item* y) const { return x->upper < y->upper; }
};

constexpr unsigned maxRefinementRounds = 60;
constexpr double smallestBox = 0x1p-44;
// Below this half-width the rounding of the bounds (about 1e-13 of a block sum) outweighs what a
// halving of the s-interval could gain.
constexpr double smallestInterval = 0x1p-40;

// Bounds the block sum over the item's s-interval, refining y where a block's y extent is a
// large share of the excess over the value at the centre, and drops the y-boxes that cannot hold
// a block's supremum anywhere in the interval. Stops early once the bound is below `lower`.
// With keepProof, records the dropped boxes and the final bounds in the item.
void fProcessItem(Item& item, unsigned a, double lower, bool keepProof) {
  const unsigned blockCount = static_cast<unsigned>(item.blocks.size());
  std::vector<std::vector<BoxBound>> bounds(blockCount);
  std::vector<std::vector<char>> fresh(blockCount);  // 1 where the bound is still to compute
  for (unsigned n = 0; n < blockCount; ++n) fresh[n].assign(item.blocks[n].size(), 1);
  item.bestU.assign(blockCount, 0.0);
  item.newtonU.assign(blockCount, 0.0);
  item.boxes = 0;
  std::vector<double> topMinus(blockCount), topPlus(blockCount), centreBest(blockCount);

  for (unsigned round = 0;; ++round) {
    double centreSum = 0.0;
    for (unsigned n = 0; n < blockCount; ++n) {
      std::vector<YBox>& boxes = item.blocks[n];
      std::vector<BoxBound>& bound = bounds[n];
      bound.resize(boxes.size());
      for (std::size_t i = 0; i < boxes.size(); ++i)
        if (fresh[n][i]) {
          bound[i] = fBoxBound(a, item.q, item.c, item.rs, n, boxes[i]);
          // fmax and the comparisons below would drop a NaN without a trace.
          item.finite = item.finite && std::isfinite(bound[i].vMinus) &&
                        std::isfinite(bound[i].vPlus) && std::isfinite(bound[i].centerLower) &&
                        std::isfinite(bound[i].infLower);
          fresh[n][i] = 0;
          ++item.boxes;
        }
      // A box whose bound is below a value that the block reaches at every s of the interval
      // never holds the block's supremum there (docs/enclosure.md, section "The search").
      const double floor = fBlockFloor(bound);
      std::size_t kept = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i)
        if (fMayHoldBlockMaximum(bound[i], floor)) {
          boxes[kept] = boxes[i];
          bound[kept] = bound[i];
          ++kept;
        } else if (keepProof) {
          item.dropped[n].push_back(
              fDroppedClaim(boxes[i], std::fmax(bound[i].vMinus, bound[i].vPlus)));
        }
      boxes.resize(kept);
      bound.resize(kept);
      fresh[n].assign(kept, 0);
      topMinus[n] = topPlus[n] = centreBest[n] = 0.0;
      for (std::size_t i = 0; i < kept; ++i) {
        topMinus[n] = std::fmax(topMinus[n], bound[i].vMinus);
        topPlus[n] = std::fmax(topPlus[n], bound[i].vPlus);
        if (bound[i].centerLower >= centreBest[n]) {
          centreBest[n] = bound[i].centerLower;
          item.bestU[n] = boxes[i].u;
          item.newtonU[n] = bound[i].newtonU;
        }
      }
      centreSum = fAddDown(centreSum, centreBest[n]);
    }
    // The bound of |D| on each box is affine in s, so the block sum's bound is convex in s and
    // its maximum over the interval is at an end.
    item.upper = fIntervalUpper(topMinus, topPlus);
    item.centerLower = centreSum;
    if (item.upper < lower || round == maxRefinementRounds) break;

    const double share = (item.upper - item.centerLower) / (4.0 * blockCount);
    bool split = false;
    for (unsigned n = 0; n < blockCount; ++n) {
      std::vector<YBox>& boxes = item.blocks[n];
      const std::size_t count = boxes.size();
      for (std::size_t i = 0; i < count; ++i) {
        const BoxBound b = bounds[n][i];  // a copy: bounds[n] grows below
        const bool nearTop = b.vMinus >= topMinus[n] - b.yPart || b.vPlus >= topPlus[n] - b.yPart;
        if (!nearTop || b.yPart <= share || boxes[i].ru <= smallestBox) continue;
        const double half = 0.5 * boxes[i].ru;
        boxes.push_back({boxes[i].u + half, half});
        boxes[i] = {boxes[i].u - half, half};
        fresh[n][i] = 1;
        fresh[n].push_back(1);
        bounds[n].push_back(b);
        split = true;
      }
    }
    if (!split) break;
  }
  if (keepProof) item.bounds = std::move(bounds);
}

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

DEnclosure fEncloseQD(const DSearchOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  fRenewJetCache();
  const unsigned blockCount = options.lastBlock + 1;
  // The start: 32 s-intervals per residue, 8 y-boxes per block. The batch of items split at
  // once is fixed, so the search, and its result, do not depend on the thread count.
  constexpr unsigned initialIntervals = 32, initialBoxes = 8, batch = 48;

  DEnclosure result;
  result.y.assign(blockCount, 0.0);
  result.value.assign(blockCount, 0.0);
  DSearchProgress state;
  std::priority_queue<Item*, std::vector<Item*>, ByUpper> live;
  double lower = 0.0;

  const bool keepProof = options.proof != nullptr;
  // A leaf of the proof: an item pruned, or live when the search ends.
  auto keepLeaf = [&](const Item& item, bool pruned) {
    if (options.leaves != nullptr)
      options.leaves->push_back({item.q, item.c - item.rs, item.c + item.rs, item.upper});
    if (keepProof)
      options.proof->leaves.push_back(fMakeLeaf(item.q, item.c, item.rs, item.upper, pruned,
                                                item.blocks, item.bounds, item.dropped));
  };
  auto record = [&](const Item& item) {
    ++state.pruned;
    if (options.pruned != nullptr)
      options.pruned->push_back({item.q, item.c - item.rs, item.c + item.rs, item.upper});
    keepLeaf(item, true);
  };
  // A witness at the best centre of a round: the block maxima at the centres and Newton points,
  // re-evaluated at doubles y with certified |D|, summed rounding down.
  auto witness = [&](const Item& item) {
    std::vector<double> y(blockCount), value(blockCount);
    for (unsigned n = 0; n < blockCount; ++n) {
      const double atBest = fDoubleInBlock(options.a, n, item.bestU[n]);
      const double atNewton = fDoubleInBlock(options.a, n, item.newtonU[n]);
      const double valueBest = fDModulus(options.a, item.q, item.c, atBest).lo;
      const double valueNewton = fDModulus(options.a, item.q, item.c, atNewton).lo;
      if (!std::isfinite(valueBest) || !std::isfinite(valueNewton)) result.finite = false;
      y[n] = valueNewton > valueBest ? atNewton : atBest;
      value[n] = std::fmax(valueBest, valueNewton);
    }
    const double sum = fSumDown(value.data(), blockCount);
    if (sum > lower) {
      lower = sum;
      result.q = item.q;
      result.s = item.c;
      result.y = y;
      result.value = value;
    }
  };
  auto processAll = [&](std::vector<Item*>& items) {
    const double snapshot = lower;
    // The items with the most y-boxes first, so that the threads do not wait at the end of the
    // round for a large item taken last. Each item is bounded alone, and the results are read
    // in the items' order below, so the order of the work changes nothing else.
    std::vector<std::size_t> order(items.size());
    std::vector<std::size_t> boxCount(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      order[i] = i;
      for (const auto& boxes : items[i]->blocks) boxCount[i] += boxes.size();
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return boxCount[x] > boxCount[y]; });
#pragma omp parallel for schedule(dynamic, 1) num_threads(options.threads)
    for (std::size_t k = 0; k < order.size(); ++k)
      fProcessItem(*items[order[k]], options.a, snapshot, keepProof);
    const Item* best = nullptr;
    state.intervals += items.size();
    for (const Item* item : items) {
      state.boxes += item->boxes;
      result.finite = result.finite && item->finite;
      if (best == nullptr || item->centerLower > best->centerLower) best = item;
    }
    if (best != nullptr && best->centerLower > lower) witness(*best);
    for (Item* item : items) {
      if (item->upper < lower) {
        record(*item);
        delete item;
      } else {
        live.push(item);
      }
    }
  };

  // One residue of each mirror pair covers every residue (Lemma S).
  result.residues = options.residues.empty()
                        ? fResiduesOnePerMirrorPair(options.a, blockCount)
                        : options.residues;
  std::vector<Item*> items;
  for (unsigned q : result.residues)
    for (unsigned k = 0; k < initialIntervals; ++k) {
      Item* item = new Item;
      item->q = q;
      item->rs = 0.5 / initialIntervals;
      item->c = (2 * k + 1) * item->rs;
      item->blocks.assign(blockCount, {});
      if (keepProof) item->dropped.assign(blockCount, {});
      for (auto& boxes : item->blocks)
        for (unsigned j = 0; j < initialBoxes; ++j)
          boxes.push_back({(2 * j + 1) * (0.5 / initialBoxes), 0.5 / initialBoxes});
      items.push_back(item);
    }
  processAll(items);

  double lastReport = 0.0;
  while (result.finite) {
    while (!live.empty() && live.top()->upper < lower) {
      record(*live.top());
      delete live.top();
      live.pop();
    }
    state.lower = lower;
    state.upper = live.empty() ? lower : std::fmax(lower, live.top()->upper);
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
    if (!live.empty() && live.top()->rs < smallestInterval) {
      result.precisionReached = true;
      break;
    }
    if (options.progress && state.seconds - lastReport >= options.progressSeconds) {
      options.progress(state);
      lastReport = state.seconds;
    }
    items.clear();
    for (unsigned i = 0; i < batch && !live.empty(); ++i) {
      Item* parent = live.top();
      live.pop();
      if (parent->upper < lower) {
        record(*parent);
        delete parent;
        continue;
      }
      // Halve the s-interval; both halves start from the parent's y-boxes.
      Item* left = new Item;
      left->q = parent->q;
      left->rs = 0.5 * parent->rs;
      left->c = parent->c - left->rs;
      left->blocks = parent->blocks;
      left->dropped = parent->dropped;
      Item* right = parent;
      right->rs = left->rs;
      right->c = parent->c + left->rs;
      items.push_back(left);
      items.push_back(right);
    }
    processAll(items);
  }
  while (!live.empty()) {
    if (live.top()->upper < lower) record(*live.top());
    else keepLeaf(*live.top(), false);
    delete live.top();
    live.pop();
  }
  result.lower = state.lower;
  result.upper = state.upper;
  result.mirrorQ = fMirrorResidue(options.a, result.q, blockCount);
  result.mirrorS = fMirrorPoint(options.a, result.s, blockCount);
  result.finalState = state;
  return result;
}

}  // namespace quorvex
