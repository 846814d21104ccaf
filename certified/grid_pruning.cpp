#include "certified/grid_pruning.h"

#include <mpfr.h>
#include <omp.h>

#include <parallel/algorithm>

#include <algorithm>
#include <cmath>
#include <limits>

#include "certified/mp_real.h"
#include "certified/power_sum.h"

namespace quorvex {

namespace {

// One rounded operation followed by one step outward bounds the exact result (§5.3).
double fUp(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }
double fDown(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }
double fAddUp(double x, double y) { return fUp(x + y); }
double fMulUp(double x, double y) { return fUp(x * y); }

// An upper bound of the exact constant whose nearest double is c >= 0 (within u c (1 + 2u) of
// it, §3): c (1 + 2^-50) rounded up.
double fConstantUp(double c) { return fMulUp(c, 1.0 + 0x1p-50); }

// An upper bound of the exact modulus of a table entry whose components are within e of the
// exact ones: the root of the squares of |re| + e and |im| + e, each step rounded up.
double fModulusUp(double re, double im, double e) {
  const double x = fAddUp(std::fabs(re), e), y = fAddUp(std::fabs(im), e);
  return fUp(std::sqrt(fAddUp(fMulUp(x, x), fMulUp(y, y))));
}

// 2 pi rounded up, from MPFR's pi rounded up at 53 bits (the doubling is exact).
double fTwoPiUp() {
  mpfr_t pi;
  mpfr_init2(pi, 53);
  mpfr_const_pi(pi, MPFR_RNDU);
  const double twoPi = 2.0 * mpfr_get_d(pi, MPFR_RNDU);
  mpfr_clear(pi);
  return twoPi;
}

}  // namespace

double fNearestC(unsigned a) {
  MpReal invRho, c;
  fSetInvRho(a, invRho.x);
  mpfr_ui_sub(c.x, 1, invRho.x, MPFR_RNDN);
  return c.fNearest();
}

double fReducedPhase(const RunParameters& grid, double c, unsigned zg, unsigned zb) {
  // Each quotient lies in [0, 1] and errs by at most 2^-54, the product c^ fl(zb/mb) < 1 by
  // 2^-54 more, c^ by 2^-54 + 2^-180, the sum in [0, 2) by 2^-53: 3 2^-53 + 2^-180 in all, below
  // phaseError. The subtraction of 1 from a sum in [1, 2] is exact (Sterbenz).
  const double g = static_cast<double>(zg) / grid.mg;
  const double b = c * (static_cast<double>(zb) / grid.mb);
  double sigma = g + b;
  while (sigma >= 1.0) sigma -= 1.0;
  return sigma;
}

PhaseOrder fPhaseOrder(const RunParameters& grid, unsigned a, unsigned threads) {
  const double c = fNearestC(a);
  const std::size_t cols = std::size_t{grid.mb} + 1;
  const std::size_t count = (std::size_t{grid.mg} + 1) * cols;
  struct Key {
    double sigma;
    std::size_t index;
  };
  std::vector<Key> keys(count);
#pragma omp parallel for num_threads(std::max(threads, 1u)) schedule(static)
  for (long i = 0; i < static_cast<long>(count); ++i) {
    const std::size_t index = static_cast<std::size_t>(i);
    keys[index] = {fReducedPhase(grid, c, static_cast<unsigned>(index / cols),
                                 static_cast<unsigned>(index % cols)),
                   index};
  }
  // The keys are distinct, so the sorted sequence is the same whatever the algorithm.
  __gnu_parallel::sort(keys.begin(), keys.end(),
                       [](const Key& x, const Key& y) {
                         return x.sigma < y.sigma || (x.sigma == y.sigma && x.index < y.index);
                       },
                       __gnu_parallel::multiway_mergesort_tag(std::max(threads, 1u)));
  PhaseOrder order;
  order.sigma.resize(count);
  order.index.resize(count);
  for (std::size_t j = 0; j < count; ++j) {
    order.sigma[j] = keys[j].sigma;
    order.index[j] = keys[j].index;
  }
  return order;
}

double fPhaseDistanceUpper(double below, double above, bool wrapped) {
  // With the reduced phases within phaseError of the exact ones modulo 1, the exact distance is
  // at most (above (+ 1) - below) + 2 phaseError; the roundings of the +1 (2^-53), of the
  // difference in [0, 2] (2^-53) and of the sum (2^-52) leave distanceError = 2^-49 above
  // 2 phaseError + 2^-51.
  const double top = wrapped ? above + 1.0 : above;
  return (top - below) + distanceError;
}

LipschitzBounds fLipschitzBounds(const PhaseTables& t) {
  const TurnedFrame& f = t.frame;
  const unsigned a = t.base.a, my = t.grid.my;
  const double twoPi = fTwoPiUp();
  const double s1 = f.s1, s2 = f.s2, s3 = static_cast<double>(fPowerSum(a, 3));
  const double alpha1 = fConstantUp(t.k.alpha1), alpha2 = fConstantUp(t.k.alpha2);
  const double betaY = fConstantUp(t.k.betaY), betaGY = fConstantUp(t.k.betaGY);
  const double betaYY = fConstantUp(t.k.betaYY);
  const double invRho = fConstantUp(t.k.invRho), invRho2 = fConstantUp(t.k.invRho2);
  // The factors of |A|, |T1| and |T2| in the bound of |d dabs/ds| / (2 pi) (§12.1):
  //   |A| (s_1 + alpha1 s_2 + alpha2 s_3 + betaY s_2/rho + betaGY s_3/rho + betaYY s_3/rho^2)
  //   + |T1| (betaY s_1 + betaGY s_2 + 2 betaYY s_2/rho) + |T2| betaYY s_1.
  double kA = fAddUp(s1, fMulUp(alpha1, s2));
  kA = fAddUp(kA, fMulUp(alpha2, s3));
  kA = fAddUp(kA, fMulUp(fMulUp(betaY, s2), invRho));
  kA = fAddUp(kA, fMulUp(fMulUp(betaGY, s3), invRho));
  kA = fAddUp(kA, fMulUp(fMulUp(betaYY, s3), invRho2));
  double kT1 = fAddUp(fMulUp(betaY, s1), fMulUp(betaGY, s2));
  kT1 = fAddUp(kT1, fMulUp(fMulUp(2.0 * betaYY, s2), invRho));
  const double kT2 = fMulUp(betaYY, s1);

  // Per residue row r (the level-0 phases of the samples of (n, q) with (n + q) mod a = r):
  // the largest exact |A|, |T1|, |T2| over its samples, from the entries and their errors.
  double row[maxBase];
  for (unsigned r = 0; r < a; ++r) {
    double aMax = 0.0, t1Max = 0.0, t2Max = 0.0;
    for (unsigned zy = 0; zy <= my; ++zy) {
      const std::size_t m = std::size_t{my} * r + zy;
      aMax = std::max(aMax, fAddUp(t.absA[m], f.s0 * t.entryError));
      t1Max = std::max(t1Max, fModulusUp(t.t1Re[m], t.t1Im[m], f.s1 * t.entryError));
      t2Max = std::max(t2Max, fModulusUp(t.t2Re[m], t.t2Im[m], f.s2 * t.entryError));
    }
    const double inner = fAddUp(fAddUp(fMulUp(aMax, kA), fMulUp(t1Max, kT1)), fMulUp(t2Max, kT2));
    row[r] = fMulUp(twoPi, inner);
  }
  LipschitzBounds l{};
  for (unsigned q = 0; q < a; ++q)
    for (unsigned n = 0; n <= t.base.dLastBlock; ++n) l.dabs[q] = fAddUp(l.dabs[q], row[(n + q) % a]);
  return l;
}

double fUpperCutoff(double mUp, const PhaseTables& t) {
  const double blocks = t.base.dLastBlock + 1.0;
  const double slack = fMulUp(2.0 * blocks, t.dabsMargin);
  return fDown(fDown(mUp * (1.0 - 0x1p-42)) - slack);
}

double fPruningCutoff(double mUp, double mLow, const PhaseTables& t) {
  return std::min(fUpperCutoff(mUp, t), mLow);
}

std::vector<std::size_t> fKeptPositions(const EvaluatedPoints& evaluated,
                                        const std::vector<std::size_t>& candidates, unsigned a,
                                        const LipschitzBounds& lipschitz, double cutoff,
                                        unsigned threads) {
  const std::vector<std::size_t>& done = evaluated.positions;
  const std::vector<double>& sigma = evaluated.sigma;
  std::vector<unsigned char> kept(candidates.size(), 0);
#pragma omp parallel for num_threads(std::max(threads, 1u)) schedule(static)
  for (long ii = 0; ii < static_cast<long>(candidates.size()); ++ii) {
    const std::size_t i = static_cast<std::size_t>(ii), j = candidates[i];
    // The evaluated points next to j: position 0 is one, so there is one before j.
    const auto next = std::upper_bound(done.begin(), done.end(), j);
    const std::size_t left = *(next - 1);
    const bool wrapped = next == done.end();
    const std::size_t right = wrapped ? done.front() : *next;
    const double toLeft = fPhaseDistanceUpper(sigma[left], sigma[j], false);
    const double toRight = fPhaseDistanceUpper(sigma[j], sigma[right], wrapped);
    const double* upperLeft = &evaluated.upper[evaluated.slot[left] * a];
    const double* upperRight = &evaluated.upper[evaluated.slot[right] * a];
    for (unsigned q = 0; q < a && !kept[i]; ++q)
      if (!(toLeft < fSafeRadius(cutoff, upperLeft[q], lipschitz.dabs[q]) ||
            toRight < fSafeRadius(cutoff, upperRight[q], lipschitz.dabs[q])))
        kept[i] = 1;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (kept[i]) out.push_back(candidates[i]);
  return out;
}

double fSafeRadius(double cutoff, double bound, double lipschitz) {
  const double room = fDown(cutoff - bound);
  if (!(room > 0.0)) return -1.0;
  if (lipschitz == 0.0) return std::numeric_limits<double>::infinity();
  return fDown(room / lipschitz);
}

}  // namespace quorvex
