#include "enclosure/d_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <queue>

#include "enclosure/arb_interval.h"
#include "enclosure/d_jet.h"
#include "enclosure/outward_rounding.h"

namespace quorvex {

namespace {

// A y-box of block n: y in [(n + u - ru)/5, (n + u + ru)/5], u and ru dyadic.
struct YBox {
  double u, ru;
};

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
};

struct ByUpper {
  bool operator()(const Item* x, const Item* y) const { return x->upper < y->upper; }
};

// What one box contributes, from its jet at (c, y_centre).
struct BoxBound {
  double vMinus, vPlus;  // >= |D| on the box at s = c - rs and s = c + rs, affine in between
  double yPart;          // the part of the bound due to the y extent, in units of |D|
  double centerLower;    // <= |D|(c, y_centre)
  double infLower;       // <= min over s in the interval of |D|(s, y_centre)
  double newtonU;
};

// docs/enclosure.md, section "Box bounds". With t = s - c, |t| <= rs, and |y - y_c| <= ry:
//   f <= f(c) + f_s t + K,
//   K = |f_y| ry + |f_sy| rs ry + max(f_ss, 0) rs^2/2 + max(f_yy, 0) ry^2/2 + R3,
//   R3 = (T_sss rs^3 + 3 T_ssy rs^2 ry + 3 T_syy rs ry^2 + T_yyy ry^3)/6,
// and sqrt(v) <= (r0 + v/r0)/2 for any r0 > 0 keeps the bound of |D| affine in t.
BoxBound fBoxBound(unsigned q, double c, double rs, unsigned n, const YBox& box) {
  const FDerivativeBounds& t3 = fFDerivativeBounds();
  const DJet jet = fDJet(q, c, n, box.u);
  const double ry = fDivUp(box.ru, 5.0);
  const double rs2 = fMulUp(rs, rs), ry2 = fMulUp(ry, ry), rsy = fMulUp(rs, ry);
  // R3 = R3s + R3y: the pure s term and the terms that shrink with ry.
  const double r3s = fDivUp(fMulUp(t3.sss, fMulUp(rs2, rs)), 6.0);
  double r3y = fMulUp(3.0, fMulUp(t3.ssy, fMulUp(rs2, ry)));
  r3y = fAddUp(r3y, fMulUp(3.0, fMulUp(t3.syy, fMulUp(rs, ry2))));
  r3y = fAddUp(r3y, fMulUp(t3.yyy, fMulUp(ry2, ry)));
  r3y = fDivUp(r3y, 6.0);
  const double r3 = fAddUp(r3s, r3y);
  double yTerms = fMulUp(fMagnitude(jet.fy), ry);
  yTerms = fAddUp(yTerms, fMulUp(fMagnitude(jet.fsy), rsy));
  yTerms = fAddUp(yTerms, fMulUp(0.5, fMulUp(fPositivePart(jet.fyy), ry2)));
  double k = fAddUp(yTerms, fMulUp(0.5, fMulUp(fPositivePart(jet.fss), rs2)));
  k = fAddUp(k, r3);

  const double atCentre = fAddUp(jet.f.hi, k);
  const double uPlus = fAddUp(atCentre, fMulUp(jet.fs.hi, rs));
  const double uMinus = fAddUp(atCentre, fMulUp(-jet.fs.lo, rs));
  const double r0 = std::sqrt(std::fmax(atCentre, 1e-300));
  BoxBound bound;
  bound.vPlus = fMulUp(0.5, fAddUp(r0, fDivUp(std::fmax(uPlus, 0.0), r0)));
  bound.vMinus = fMulUp(0.5, fAddUp(r0, fDivUp(std::fmax(uMinus, 0.0), r0)));
  bound.yPart = (yTerms + r3y) / (2.0 * r0);  // a guide for refinement only
  bound.centerLower = fSqrtDown(jet.f.lo);
  // f(c + t, y_c) >= f(c) - |f_s| rs - sup|f_ss| rs^2/2.
  const double drop = fAddUp(fMulUp(fMagnitude(jet.fs), rs), fMulUp(0.5, fMulUp(t3.ss, rs2)));
  bound.infLower = fSqrtDown(fSubDown(jet.f.lo, drop));
  // Newton step for the maximum in u: u - f_u/f_uu = u - 5 f_y/f_yy.
  const double fy = 0.5 * (jet.fy.lo + jet.fy.hi), fyy = 0.5 * (jet.fyy.lo + jet.fyy.hi);
  bound.newtonU = box.u;
  if (fyy < 0.0) bound.newtonU = std::clamp(box.u - 5.0 * fy / fyy, box.u - box.ru, box.u + box.ru);
  return bound;
}

constexpr unsigned maxRefinementRounds = 60;
constexpr double smallestBox = 0x1p-44;
// Below this half-width the rounding of the bounds (about 1e-13 of a block sum) outweighs what a
// halving of the s-interval could gain.
constexpr double smallestInterval = 0x1p-40;

// Bounds the block sum over the item's s-interval, refining y where a block's y extent is a
// large share of the excess over the value at the centre, and drops the y-boxes that cannot hold
// a block's supremum anywhere in the interval. Stops early once the bound is below `lower`.
void fProcessItem(Item& item, double lower) {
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
          bound[i] = fBoxBound(item.q, item.c, item.rs, n, boxes[i]);
          // fmax and the comparisons below would drop a NaN without a trace.
          item.finite = item.finite && std::isfinite(bound[i].vMinus) &&
                        std::isfinite(bound[i].vPlus) && std::isfinite(bound[i].centerLower) &&
                        std::isfinite(bound[i].infLower);
          fresh[n][i] = 0;
          ++item.boxes;
        }
      // A box whose bound is below a value that the block reaches at every s of the interval
      // never holds the block's supremum there (docs/enclosure.md, section "The search").
      double floor = 0.0;
      for (const BoxBound& b : bound) floor = std::fmax(floor, b.infLower);
      std::size_t kept = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i)
        if (std::fmax(bound[i].vMinus, bound[i].vPlus) >= floor) {
          boxes[kept] = boxes[i];
          bound[kept] = bound[i];
          ++kept;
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
    item.upper =
        std::fmax(fSumUp(topMinus.data(), blockCount), fSumUp(topPlus.data(), blockCount));
    item.centerLower = centreSum;
    if (item.upper < lower || round == maxRefinementRounds) return;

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
    if (!split) return;
  }
}

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

DEnclosure fEncloseQD(const DSearchOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const unsigned blockCount = options.lastBlock + 1;
  // The start: 32 s-intervals per residue, 8 y-boxes per block. The batch of items split at
  // once is fixed, so the search, and its result, do not depend on the thread count.
  constexpr unsigned initialIntervals = 32, initialBoxes = 8, batch = 48;

  DEnclosure result;
  result.y.assign(blockCount, 0.0);
  DSearchProgress state;
  std::priority_queue<Item*, std::vector<Item*>, ByUpper> live;
  double lower = 0.0;

  auto record = [&](const Item& item) {
    ++state.pruned;
    if (options.pruned != nullptr)
      options.pruned->push_back({item.q, item.c - item.rs, item.c + item.rs, item.upper});
  };
  // A witness at the best centre of a round: the block maxima at the centres and Newton points,
  // re-evaluated at doubles y with certified |D|, summed rounding down.
  auto witness = [&](const Item& item) {
    std::vector<double> y(blockCount), value(blockCount);
    for (unsigned n = 0; n < blockCount; ++n) {
      const double atBest = fDoubleInBlock(n, item.bestU[n]);
      const double atNewton = fDoubleInBlock(n, item.newtonU[n]);
      const double valueBest = fDModulus(item.q, item.c, atBest).lo;
      const double valueNewton = fDModulus(item.q, item.c, atNewton).lo;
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
    }
  };
  auto processAll = [&](std::vector<Item*>& items) {
    const double snapshot = lower;
#pragma omp parallel for schedule(dynamic, 1) num_threads(options.threads)
    for (std::size_t i = 0; i < items.size(); ++i) fProcessItem(*items[i], snapshot);
    const Item* best = nullptr;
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

  std::vector<Item*> items;
  for (unsigned q = 0; q < 5; ++q)
    for (unsigned k = 0; k < initialIntervals; ++k) {
      Item* item = new Item;
      item->q = q;
      item->rs = 0.5 / initialIntervals;
      item->c = (2 * k + 1) * item->rs;
      item->blocks.assign(blockCount, {});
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
    delete live.top();
    live.pop();
  }
  result.lower = state.lower;
  result.upper = state.upper;
  result.finalState = state;
  return result;
}

}  // namespace quorvex
