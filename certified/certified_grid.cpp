#include "certified/certified_grid.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "certified/certified_point.h"
#include "certified/d_sums_simd.h"
#include "certified/e_sums.h"
#include "certified/finite_checks.h"
#include "certified/grid_pruning.h"
#include "certified/phase_tables.h"
#include "certified/table_agreement.h"

namespace quorvex {

CertifiedPointSums fCertifiedPointSums(const PhaseTables& tables, const ESums& e, unsigned zg,
                                       unsigned zb, unsigned q) {
  std::vector<double> scratch(fDScratchSize(tables.grid.my));
  DPointSums d{};
  fCertifiedDSums(tables, zg, zb, 1, scratch.data(), &d);
  return {d.upper[q], d.lower[q], e.upper[q], e.lower[q]};
}

namespace {

// The largest of the residues' values of one point, the first residue on ties.
struct PointBest {
  double upper;
  unsigned char upperQ;
  double lower;
  unsigned char lowerQ;
};

// Points handed to a thread at a time: the points of a chunk share the block's rows of the y
// tables in the core's cache.
constexpr unsigned chunkPoints = 16;

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The progress in grid rows of work done: the points evaluated of those evaluated and still to
// be, as far as the bounds have decided; it never goes back.
struct WorkProgress {
  const CertifiedProgress& progress;
  unsigned rows;
  unsigned shown = 0;

  void fShow(std::size_t done, std::size_t total) {
    if (!progress || total == 0) return;
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    const unsigned now = std::min(rows, static_cast<unsigned>(fraction * rows));
    if (now <= shown) return;
    shown = now;
    progress(now, rows);
  }
};

// Evaluates `points` on `threads` threads: their sums into sums[i] (when not null) and their
// residues' largest values into best at their grid index zg cols + zb. Clears `finite` when a
// sum is not finite. onChunk(points done) runs on the calling thread now and then.
template <class F>
void fEvaluatePoints(const PhaseTables& tables, const std::vector<GridPoint>& points,
                     unsigned threads, std::vector<DPointSums>* sums, std::vector<PointBest>& best,
                     std::atomic<bool>& finite, const F& onChunk) {
  const unsigned a = tables.base.a;
  const std::size_t cols = std::size_t{tables.grid.mb} + 1;
  const std::size_t count = points.size();
  const unsigned team = std::max(threads, 1u);
  // Chunks small enough that every thread has several.
  const std::size_t chunk =
      std::clamp<std::size_t>(count / (4 * std::size_t{team}), 1, chunkPoints);
  const long chunks = static_cast<long>((count + chunk - 1) / chunk);
  std::atomic<std::size_t> done{0};
  const std::size_t scratchSize = fDScratchSize(tables.grid.my);
  // Every point is computed by the same code whatever thread takes it, and the maxima are
  // taken afterwards in the order of the grid: the results do not depend on `threads`.
#pragma omp parallel num_threads(team)
  {
    std::vector<double> scratch(scratchSize);
    const bool reporter = omp_get_thread_num() == 0;
#pragma omp for schedule(dynamic, 1)
    for (long c = 0; c < chunks; ++c) {
      const std::size_t first = static_cast<std::size_t>(c) * chunk;
      const unsigned run = static_cast<unsigned>(std::min(chunk, count - first));
      DPointSums d[chunkPoints];
      fCertifiedDSumsAt(tables, points.data() + first, run, scratch.data(), d);
      for (unsigned i = 0; i < run; ++i) {
        const DPointSums& s = d[i];
        const GridPoint& at = points[first + i];
        for (unsigned q = 0; q < a; ++q)
          if (!std::isfinite(s.upper[q]) || !std::isfinite(s.lower[q])) finite = false;
        PointBest& p = best[at.zg * cols + at.zb];
        p = {s.upper[0], 0, s.lower[0], 0};
        for (unsigned char q = 1; q < a; ++q) {
          if (s.upper[q] > p.upper) p.upper = s.upper[q], p.upperQ = q;
          if (s.lower[q] > p.lower) p.lower = s.lower[q], p.lowerQ = q;
        }
        if (sums != nullptr) (*sums)[first + i] = s;
      }
      const std::size_t now = done += run;
      if (reporter) onChunk(now);
    }
  }
}

// The pruned walk (§12.3): the points in the order of their reduced phases, every k-th of them
// evaluated first; then, as long as many remain, every refinement-th of the points that the
// bounds of the evaluated ones do not prove below their maxima, and the bounds again; at the
// end all the points still kept. Each point takes its bounds from the evaluated points next to
// it in the order on either side, the last ones from the first across the period.
class PrunedWalk {
 public:
  PrunedWalk(const PhaseTables& tables, unsigned threads, std::vector<PointBest>& best,
             std::atomic<bool>& finite, WorkProgress& shown)
      : t_(tables), threads_(threads), best_(best), finite_(finite), shown_(shown),
        lipschitz_(fLipschitzBounds(tables)) {}

  // Walks the grid with a first pass of every stride-th point; marks the points evaluated.
  // With walk.forecast, the first pass starts with its pilot and tells the forecast, whose
  // setupSeconds counts from `started`.
  void fRun(const CertifiedGridWalk& walk, std::chrono::steady_clock::time_point started,
            CertifiedGridWork& work, std::vector<unsigned char>& evaluated);

 private:
  // Evaluates the points at the positions `batch` of the order (ascending), keeps their sums.
  void fEvaluate(const std::vector<std::size_t>& batch, std::size_t toCome);
  // The positions of `candidates` (ascending, none evaluated) that the bounds keep.
  std::vector<std::size_t> fKept(const std::vector<std::size_t>& candidates) const;

  GridPoint fPoint(std::size_t position) const {
    const std::size_t cols = std::size_t{t_.grid.mb} + 1, index = order_.index[position];
    return {static_cast<unsigned>(index / cols), static_cast<unsigned>(index % cols)};
  }

  const PhaseTables& t_;
  unsigned threads_;
  std::vector<PointBest>& best_;
  std::atomic<bool>& finite_;
  WorkProgress& shown_;
  PhaseOrder order_;
  LipschitzBounds lipschitz_;
  // The evaluated positions, ascending, and the upper sums of each, a per position, at slot_
  // of it.
  std::vector<std::size_t> done_;
  std::vector<std::size_t> slot_;
  std::vector<double> upper_;
  double upperMaximum_ = -1.0, lowerMaximum_ = -1.0;
};

// Passes of fewer points than this evaluate all the points kept.
constexpr std::size_t lastPassPoints = 256;
// A refinement pass evaluates every refinement-th point kept.
constexpr std::size_t refinement = 4;

void PrunedWalk::fRun(const CertifiedGridWalk& walk,
                      std::chrono::steady_clock::time_point started, CertifiedGridWork& work,
                      std::vector<unsigned char>& evaluated) {
  const std::size_t stride = walk.subsetStride;
  auto start = std::chrono::steady_clock::now();
  order_ = fPhaseOrder(t_.grid, t_.base.a, threads_);
  const std::size_t count = order_.index.size();
  slot_.assign(count, 0);
  // The pilot's stride: a multiple of the first pass's, for about pilotPoints points.
  const std::size_t pilotStride = stride * std::max<std::size_t>(1, count / (stride * pilotPoints));
  std::vector<std::size_t> pilot, batch, candidates;
  for (std::size_t j = 0; j < count; ++j) {
    if (j % stride != 0) candidates.push_back(j);
    else if (j % pilotStride == 0) pilot.push_back(j);
    else batch.push_back(j);
  }
  work.orderSeconds = fSecondsSince(start);
  start = std::chrono::steady_clock::now();
  const std::size_t firstPass = pilot.size() + batch.size();
  // The pilot first, the points it stands for counted as the work; until the pilot's bounds,
  // twice the first pass.
  CertifiedWalkForecast forecast;
  forecast.points = count;
  forecast.pilot = pilot.size();
  forecast.setupSeconds = std::chrono::duration<double>(start - started).count();
  fEvaluate(pilot, 2 * firstPass - pilot.size());
  forecast.pilotSeconds = fSecondsSince(start);
  // The pilot's points whose upper sums reach the cutoff stand for the points the bounds keep.
  const double cutoff = fPruningCutoff(upperMaximum_, lowerMaximum_, t_);
  std::size_t reaching = 0;
  for (std::size_t i = 0; i < upper_.size(); i += t_.base.a)
    if (*std::max_element(upper_.begin() + i, upper_.begin() + i + t_.base.a) >= cutoff)
      ++reaching;
  forecast.evaluated =
      firstPass + static_cast<std::size_t>(std::ceil(static_cast<double>(reaching) /
                                                     static_cast<double>(pilot.size()) *
                                                     static_cast<double>(candidates.size())));
  if (walk.forecast) walk.forecast(forecast);
  fEvaluate(batch, forecast.evaluated - firstPass);
  work.subset = firstPass;
  work.subsetSeconds = fSecondsSince(start);
  while (!candidates.empty() && finite_) {
    start = std::chrono::steady_clock::now();
    const std::vector<std::size_t> kept = fKept(candidates);
    batch.clear();
    candidates.clear();
    for (std::size_t i = 0; i < kept.size(); ++i)
      (kept.size() < lastPassPoints || i % refinement == 0 ? batch : candidates)
          .push_back(kept[i]);
    work.testSeconds += fSecondsSince(start);
    start = std::chrono::steady_clock::now();
    fEvaluate(batch, candidates.size());
    work.restSeconds += fSecondsSince(start);
  }
  for (const std::size_t j : done_) {
    const GridPoint p = fPoint(j);
    evaluated[std::size_t{p.zg} * (t_.grid.mb + 1) + p.zb] = 1;
  }
  work.evaluated = done_.size();
}

void PrunedWalk::fEvaluate(const std::vector<std::size_t>& batch, std::size_t toCome) {
  const unsigned a = t_.base.a;
  std::vector<GridPoint> points(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) points[i] = fPoint(batch[i]);
  std::vector<DPointSums> sums(batch.size());
  const std::size_t before = done_.size();
  fEvaluatePoints(t_, points, threads_, &sums, best_, finite_, [&](std::size_t now) {
    shown_.fShow(before + now, before + batch.size() + toCome);
  });
  for (std::size_t i = 0; i < batch.size(); ++i) {
    slot_[batch[i]] = upper_.size() / a;
    for (unsigned q = 0; q < a; ++q) {
      upper_.push_back(sums[i].upper[q]);
      upperMaximum_ = std::max(upperMaximum_, sums[i].upper[q]);
      lowerMaximum_ = std::max(lowerMaximum_, sums[i].lower[q]);
    }
  }
  std::vector<std::size_t> merged(done_.size() + batch.size());
  std::merge(done_.begin(), done_.end(), batch.begin(), batch.end(), merged.begin());
  done_.swap(merged);
}

std::vector<std::size_t> PrunedWalk::fKept(const std::vector<std::size_t>& candidates) const {
  const EvaluatedPoints evaluated{order_.sigma, done_, slot_, upper_};
  return fKeptPositions(evaluated, candidates, t_.base.a, lipschitz_,
                        fPruningCutoff(upperMaximum_, lowerMaximum_, t_), threads_);
}

}  // namespace

CertifiedGridBounds fCertifiedGridBounds(const RunParameters& grid, const DigitBase& base,
                                         unsigned threads, const CertifiedProgress& progress,
                                         std::vector<double>* pointUpper,
                                         const CertifiedGridWalk& walk) {
  CertifiedGridBounds result;
  const auto started = std::chrono::steady_clock::now();
  const PhaseTables tables = fPhaseTables(grid, base, threads);
  // Tables whose entries are finite and agree with Arb (§3.1); then every value of the double
  // loops is finite (§5.4), and the sums and maxima are checked again below.
  result.problem = fNonFiniteTableEntry(tables);
  if (result.problem.empty()) result.problem = fTableAgreementProblem(tables, threads);
  if (!result.problem.empty()) return result;
  const ESums e = fCertifiedESums(grid, base, threads);
  if (!e.finite) {
    result.problem = "an E block value or sum is not finite";
    return result;
  }

  const unsigned rows = grid.mg + 1, cols = grid.mb + 1;
  const std::size_t count = std::size_t{rows} * cols;
  std::vector<PointBest> best(count);
  std::vector<unsigned char> evaluated(count, 0);
  std::atomic<bool> finite{true};
  WorkProgress shown{progress, rows};
  CertifiedGridWork& work = result.work;
  work.points = count;

  if (walk.exhaustive || pointUpper != nullptr || walk.subsetStride <= 1) {
    const auto start = std::chrono::steady_clock::now();
    // In grid order; with a forecast, its first pilotPoints points first.
    const std::size_t pilot = walk.forecast ? std::min(pilotPoints, count) : 0;
    for (const auto& [first, end] : {std::pair<std::size_t, std::size_t>{0, pilot}, {pilot, count}}) {
      std::vector<GridPoint> points(end - first);
      for (std::size_t i = first; i < end; ++i)
        points[i - first] = {static_cast<unsigned>(i / cols), static_cast<unsigned>(i % cols)};
      fEvaluatePoints(tables, points, threads, nullptr, best, finite,
                      [&](std::size_t done) { shown.fShow(first + done, count); });
      if (first == 0 && pilot > 0)
        walk.forecast({count, pilot, count, std::chrono::duration<double>(start - started).count(),
                       fSecondsSince(start)});
    }
    std::fill(evaluated.begin(), evaluated.end(), 1);
    work.subset = work.evaluated = count;
    work.restSeconds = fSecondsSince(start);
  } else {
    PrunedWalk(tables, threads, best, finite, shown).fRun(walk, started, work, evaluated);
  }
  if (progress) progress(rows, rows);
  if (!finite) {
    result.problem = "a D block sum of a grid point is not finite";
    return result;
  }

  // The maxima over the evaluated points in the order of the grid, the first on ties: a point
  // left out has both its sums below maxima of evaluated points (§12.3), so these are the
  // maxima and the places of the whole grid.
  result.dsup.value = -1.0;
  result.dlow.value = -1.0;
  for (unsigned zg = 0; zg < rows; ++zg)
    for (unsigned zb = 0; zb < cols; ++zb) {
      const std::size_t i = std::size_t{zg} * cols + zb;
      if (!evaluated[i]) continue;
      const PointBest& p = best[i];
      if (p.upper > result.dsup.value) result.dsup = {p.upper, zg, zb, p.upperQ};
      if (p.lower > result.dlow.value) result.dlow = {p.lower, zg, zb, p.lowerQ};
    }
  result.margins = {tables.entryError, tables.dabsMargin, tables.dModulusError, tables.gMargin,
                    e.eabsMargin,       e.absAMargin};
  if (pointUpper != nullptr) {
    pointUpper->resize(best.size());
    for (std::size_t i = 0; i < best.size(); ++i) (*pointUpper)[i] = best[i].upper;
  }
  if (walk.evaluated != nullptr) *walk.evaluated = evaluated;
  result.esup = {e.upper[0], 0, 0, 0};
  result.elow = {e.lower[0], 0, 0, 0};
  for (unsigned q = 1; q < base.a; ++q) {
    if (e.upper[q] > result.esup.value) result.esup = {e.upper[q], 0, 0, q};
    if (e.lower[q] > result.elow.value) result.elow = {e.lower[q], 0, 0, q};
  }
  for (const GridMaximum* m : {&result.dsup, &result.esup, &result.dlow, &result.elow})
    if (!std::isfinite(m->value)) result.problem = "a grid maximum is not finite";
  return result;
}

}  // namespace quorvex
