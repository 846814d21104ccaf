#include "certified/certified_grid.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "certified/certified_point.h"
#include "certified/d_sums_simd.h"
#include "certified/e_sums.h"
#include "certified/finite_checks.h"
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

// Points of one grid row handed to a thread at a time.
constexpr unsigned chunkPoints = 16;

}  // namespace

CertifiedGridBounds fCertifiedGridBounds(const RunParameters& grid, const DigitBase& base,
                                         unsigned threads, const CertifiedProgress& progress,
                                         std::vector<double>* pointUpper) {
  CertifiedGridBounds result;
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
  const unsigned chunksPerRow = (cols + chunkPoints - 1) / chunkPoints;
  const long items = static_cast<long>(rows) * chunksPerRow;
  std::vector<PointBest> best(std::size_t{rows} * cols);
  std::atomic<long> itemsDone{0};
  std::atomic<bool> finite{true};
  const std::size_t scratchSize = fDScratchSize(grid.my);

  // Every point is computed by the same code whatever thread takes it, and the maxima are
  // taken afterwards in the order of the grid: the results do not depend on `threads`.
#pragma omp parallel num_threads(std::max(threads, 1u))
  {
    std::vector<double> scratch(scratchSize);
    const bool reporter = omp_get_thread_num() == 0;
#pragma omp for schedule(dynamic, 1)
    for (long item = 0; item < items; ++item) {
      const unsigned zg = static_cast<unsigned>(item / chunksPerRow);
      const unsigned zb0 = static_cast<unsigned>(item % chunksPerRow) * chunkPoints;
      const unsigned zbEnd = std::min(zb0 + chunkPoints, cols);
      DPointSums d[chunkPoints];
      fCertifiedDSums(tables, zg, zb0, zbEnd - zb0, scratch.data(), d);
      for (unsigned zb = zb0; zb < zbEnd; ++zb) {
        const DPointSums& sums = d[zb - zb0];
        PointBest& p = best[std::size_t{zg} * cols + zb];
        for (unsigned q = 0; q < base.a; ++q)
          if (!std::isfinite(sums.upper[q]) || !std::isfinite(sums.lower[q])) finite = false;
        p = {sums.upper[0], 0, sums.lower[0], 0};
        for (unsigned char q = 1; q < base.a; ++q) {
          if (sums.upper[q] > p.upper) p.upper = sums.upper[q], p.upperQ = q;
          if (sums.lower[q] > p.lower) p.lower = sums.lower[q], p.lowerQ = q;
        }
      }
      const long done = ++itemsDone;
      // Progress in whole rows, from the calling thread only.
      if (reporter && progress) progress(static_cast<unsigned>(done / chunksPerRow), rows);
    }
  }
  if (progress) progress(rows, rows);
  if (!finite) {
    result.problem = "a D block sum of a grid point is not finite";
    return result;
  }

  result.dsup.value = -1.0;
  result.dlow.value = -1.0;
  for (unsigned zg = 0; zg < rows; ++zg)
    for (unsigned zb = 0; zb < cols; ++zb) {
      const PointBest& p = best[std::size_t{zg} * cols + zb];
      if (p.upper > result.dsup.value) result.dsup = {p.upper, zg, zb, p.upperQ};
      if (p.lower > result.dlow.value) result.dlow = {p.lower, zg, zb, p.lowerQ};
    }
  result.margins = {tables.entryError, tables.dabsMargin, tables.dModulusError, tables.gMargin,
                    e.eabsMargin,       e.absAMargin};
  if (pointUpper != nullptr) {
    pointUpper->resize(best.size());
    for (std::size_t i = 0; i < best.size(); ++i) (*pointUpper)[i] = best[i].upper;
  }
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
