#include "enclosure/guide.h"

#include <algorithm>
#include <cmath>

#include "enclosure/double_jet.h"
#include "enclosure/outward_rounding.h"

namespace quorvex {

namespace {

using namespace doubles;

constexpr double pi = 3.14159265358979323846;
constexpr unsigned samplesPerBlock = 16;
// Newton steps converge in a few; the halvings of a sample step (about 1e-3 of y at a = 40) to
// the precision of y take about 45.
constexpr int maxSearchSteps = 60;

// e(x) = (cos 2 pi x, sin 2 pi x) from x reduced to [0, 1) and cut into eighths of a turn, with
// the Taylor polynomials of cos and sin on [-pi/4, pi/4] (error below 1e-16 there).
Complex fTurn(double x) {
  x -= std::floor(x);
  const double eighth = std::floor(8.0 * x);
  const int k = static_cast<int>(eighth);
  // The angle from the nearest multiple of a quarter turn: |angle| <= pi/4. Both differences
  // are exact (Sterbenz), since x lies within an eighth of the multiple.
  const int quarter = (k + 1) / 2;
  const double angle = 2.0 * pi * (x - quarter / 4.0);
  const double t2 = angle * angle;
  // Horner's rule with the alternating coefficients written out.
  const double c = 1.0 - t2 / 2.0 *
                (1.0 - t2 / 12.0 *
                           (1.0 - t2 / 30.0 *
                                      (1.0 - t2 / 56.0 *
                                                 (1.0 - t2 / 90.0 *
                                                            (1.0 - t2 / 132.0 *
                                                                       (1.0 - t2 / 182.0 *
                                                                                  (1.0 - t2 / 240.0)))))));
  const double s = angle * (1.0 - t2 / 6.0 *
                       (1.0 - t2 / 20.0 *
                                  (1.0 - t2 / 42.0 *
                                             (1.0 - t2 / 72.0 *
                                                        (1.0 - t2 / 110.0 *
                                                                   (1.0 - t2 / 156.0 *
                                                                              (1.0 - t2 / 210.0 *
                                                                                         (1.0 - t2 / 272.0))))))));
  switch (quarter % 4) {
    case 0: return {c, s};
    case 1: return {-s, c};
    case 2: return {-c, -s};
    default: return {s, -c};
  }
}

struct Base {
  unsigned a;
  double invRho;  // 1/rho = 2/(a + sqrt(a^2 + 4))
};

// |D~|^2 and its first two derivatives in y at (s, y; q), and |D~|^2 alone.
Jet fJet(const Base& b, unsigned q, double s, double y) {
  return fDJet(b.a, b.invRho, fDirichlet(b.a, fTurn(y + double(q) / b.a)),
               fDirichlet(b.a, fTurn(s + y * b.invRho)));
}

double fNorm(const Base& b, unsigned q, double s, double y) {
  const Dirichlet A = fDirichlet(b.a, fTurn(y + double(q) / b.a));
  const Dirichlet B = fDirichlet(b.a, fTurn(s + y * b.invRho));
  return fNorm(A.p * B.p + A.top);
}

// The largest |D~|^2 found in block n and where: the samples, then, on each side of the two best
// sampled local maxima, a safeguarded Newton search on f_y within that sample step. The bracket
// shrinks to the side where f rises, and a Newton step that leaves it, or one where f is not
// concave, is a halving instead. Both sides, and not Newton steps from the peak alone: where
// |D~| is near 1 and nearly flat (P(theta0) near a zero), a maximum a few 1e-5 above the block's
// end can lie within the last sample step, and the end sample, a peak of the samples, hides it
// (a = 40, block 1543 of q = 38).
double fBlockMaximum(const Base& b, unsigned q, double s, unsigned n, double& yBest) {
  double f[samplesPerBlock + 1], y[samplesPerBlock + 1];
  for (unsigned j = 0; j <= samplesPerBlock; ++j) {
    y[j] = fDoubleInBlock(b.a, n, double(j) / samplesPerBlock);
    f[j] = fNorm(b, q, s, y[j]);
  }
  unsigned first = samplesPerBlock + 1, second = samplesPerBlock + 1;
  for (unsigned j = 0; j <= samplesPerBlock; ++j) {
    const bool peak = (j == 0 || f[j] >= f[j - 1]) && (j == samplesPerBlock || f[j] >= f[j + 1]);
    if (!peak) continue;
    if (first > samplesPerBlock || f[j] > f[first]) {
      second = first;
      first = j;
    } else if (second > samplesPerBlock || f[j] > f[second]) {
      second = j;
    }
  }
  double best = f[first];
  yBest = y[first];
  const auto fSearch = [&](double lo, double hi) {
    double at = 0.5 * (lo + hi);
    for (int step = 0; step < maxSearchSteps; ++step) {
      const Jet jet = fJet(b, q, s, at);
      if (jet.f > best) {
        best = jet.f;
        yBest = at;
      }
      if (jet.fy > 0.0)
        lo = at;
      else if (jet.fy < 0.0)
        hi = at;
      else
        break;
      double next = jet.fyy < 0.0 ? at - jet.fy / jet.fyy : lo;
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      if (next == at) break;
      at = next;
    }
  };
  for (unsigned start : {first, second}) {
    if (start > samplesPerBlock) continue;
    if (start > 0) fSearch(y[start - 1], y[start]);
    if (start < samplesPerBlock) fSearch(y[start], y[start + 1]);
  }
  return best;
}

Base fBase(unsigned a) { return {a, 2.0 / (a + std::sqrt(double(a) * a + 4.0))}; }

}  // namespace

double fGuideBlockSum(unsigned a, unsigned q, double s, unsigned blockCount,
                      std::vector<double>* y, unsigned threads) {
  const Base b = fBase(a);
  std::vector<double> value(blockCount), place(blockCount);
  // Each block alone, whatever thread takes it; the sum in block order.
#pragma omp parallel for schedule(dynamic, 8) num_threads(threads) if (threads > 1)
  for (unsigned n = 0; n < blockCount; ++n)
    value[n] = std::sqrt(fBlockMaximum(b, q, s, n, place[n]));
  double sum = 0.0;
  for (unsigned n = 0; n < blockCount; ++n) sum += value[n];
  if (y != nullptr) *y = std::move(place);
  return sum;
}

std::vector<GuidePoint> fGuideCandidates(unsigned a, const std::vector<unsigned>& residues,
                                         unsigned blockCount, unsigned sigmaPoints,
                                         unsigned sPoints, unsigned count, unsigned threads) {
  const Base b = fBase(a);
  // h_m(sigma) is the maximum over block m of residue 0 at s = sigma - m/(a rho).
  std::vector<double> h(std::size_t{a} * sigmaPoints);
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads)
  for (std::size_t i = 0; i < h.size(); ++i) {
    const unsigned m = static_cast<unsigned>(i / sigmaPoints);
    const double sigma = double(i % sigmaPoints) / sigmaPoints;
    double place = 0.0;
    h[i] = std::sqrt(fBlockMaximum(b, 0, sigma - m * b.invRho / a, m, place));
  }
  std::vector<double> phase(blockCount);
  for (unsigned n = 0; n < blockCount; ++n) phase[n] = n * b.invRho / a;
  const std::size_t points = residues.size() * std::size_t{sPoints};
  std::vector<double> value(points);
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads)
  for (std::size_t i = 0; i < points; ++i) {
    const unsigned q = residues[i / sPoints];
    const double s = double(i % sPoints) / sPoints;
    double sum = 0.0;
    for (unsigned n = 0; n < blockCount; ++n) {
      const unsigned m = (n + q) % a;
      double x = (s + phase[n]) * sigmaPoints;
      x -= std::floor(x / sigmaPoints) * sigmaPoints;
      const auto j = static_cast<std::size_t>(x) % sigmaPoints;
      const double t = x - std::floor(x);
      const double* row = h.data() + std::size_t{m} * sigmaPoints;
      sum += row[j] + t * (row[(j + 1) % sigmaPoints] - row[j]);
    }
    value[i] = sum;
  }
  std::vector<std::size_t> order(points);
  for (std::size_t i = 0; i < points; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return value[x] > value[y]; });
  std::vector<GuidePoint> best;
  for (std::size_t k = 0; k < std::min<std::size_t>(count, points); ++k)
    best.push_back({residues[order[k] / sPoints], double(order[k] % sPoints) / sPoints});
  return best;
}

double fGuideLocalMaximum(unsigned a, unsigned q, double s0, double radius, unsigned blockCount) {
  const double golden = 0.6180339887498949;
  double lo = s0 - radius, hi = s0 + radius;
  double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
  double f1 = fGuideBlockSum(a, q, x1, blockCount), f2 = fGuideBlockSum(a, q, x2, blockCount);
  double best = s0, bestValue = fGuideBlockSum(a, q, s0, blockCount);
  for (int step = 0; step < 80 && hi - lo > 1e-15; ++step) {
    if (f1 > bestValue) best = x1, bestValue = f1;
    if (f2 > bestValue) best = x2, bestValue = f2;
    if (f1 >= f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - golden * (hi - lo);
      f1 = fGuideBlockSum(a, q, x1, blockCount);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + golden * (hi - lo);
      f2 = fGuideBlockSum(a, q, x2, blockCount);
    }
  }
  return best - std::floor(best);
}

}  // namespace quorvex
