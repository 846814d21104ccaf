#include "enclosure/profile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "enclosure/double_jet.h"

namespace quorvex {

namespace {

using namespace doubles;

// e(x) = exp(2 pi i x), the phase reduced to [0, 1) first so that it keeps its digits.
Complex fTurn(double x) {
  const double r = x - std::floor(x);
  return {std::cos(tau * r), std::sin(tau * r)};
}

// The constants of the base: 1/rho = 2/(a + sqrt(a^2 + 4)) (no cancellation, unlike rho - a),
// and the global bounds of |f_yy| that the sampling error needs (docs/enclosure.md, section
// "Sampled profiles"): D = sum_{j,k<a} e(j theta0 + k theta1) + e(a theta0), and d/dy brings
// down 2 pi i (j + k/rho), respectively 2 pi i a, so |d^c D/dy^c| <= M_c := (2 pi)^c
// (sum_{j,k} (j + k/rho)^c + a^c) and |f_yy| = |2 Re(D'' conj D) + 2 |D'|^2| <= 2 (M_2 M_0 + M_1^2).
// Likewise for |E|^2 = |P(theta0)|^2 with M'_c = (2 pi)^c sum_k k^c.
struct BaseConstants {
  unsigned a;
  double invRho;
  double dCurvature, eCurvature;
};

BaseConstants fBaseConstants(unsigned a) {
  BaseConstants c{a, 2.0 / (a + std::sqrt(double(a) * a + 4.0)), 0.0, 0.0};
  double m[3] = {double(a) * a + 1.0, double(a), double(a) * a};
  double e[3] = {0.0, 0.0, 0.0};
  for (unsigned j = 0; j < a; ++j) {
    e[0] += 1.0, e[1] += j, e[2] += double(j) * j;
    for (unsigned k = 0; k < a; ++k) {
      const double frequency = j + k * c.invRho;
      m[1] += frequency;
      m[2] += frequency * frequency;
    }
  }
  m[1] *= tau, m[2] *= tau * tau, e[1] *= tau, e[2] *= tau * tau;
  c.dCurvature = 2.0 * (m[2] * m[0] + m[1] * m[1]);
  c.eCurvature = 2.0 * (e[2] * e[0] + e[1] * e[1]);
  return c;
}

// |D~|^2 at (s, y; q) and its derivatives in y (enclosure/double_jet.h).
Jet fDJet(const BaseConstants& c, unsigned q, double s, double y) {
  return doubles::fDJet(c.a, c.invRho, fDirichlet(c.a, fTurn(y + double(q) / c.a)),
                        fDirichlet(c.a, fTurn(s + y * c.invRho)));
}

// |E|^2 = |P(y + q/a)|^2, with P' = 2 pi i P1 and P'' = -4 pi^2 P2.
Jet fEJet(const BaseConstants& c, unsigned q, double y) {
  const Dirichlet a = fDirichlet(c.a, fTurn(y + double(q) / c.a));
  const Complex d1 = fTimesI(tau, a.p1), d2 = (-tau * tau) * a.p2;
  return {fNorm(a.p), 2.0 * fReDot(d1, a.p), 2.0 * fReDot(d2, a.p) + 2.0 * fNorm(d1)};
}

// A double in block n, [n/a, (n+1)/a], near y: moved inside if the rounding of y left it. fma
// rounds once, so its sign is that of the exact a y - n.
double fInBlock(const BaseConstants& c, unsigned n, double y) {
  const double a = c.a, infinity = std::numeric_limits<double>::infinity();
  while (std::fma(a, y, -double(n)) < 0.0) y = std::nextafter(y, infinity);
  while (std::fma(a, y, -double(n + 1)) > 0.0) y = std::nextafter(y, -infinity);
  return y;
}

// The y of sample j of block n, (n + j/M)/a rounded into the block.
double fSampleY(const BaseConstants& c, unsigned samplesPerBlock, unsigned n, unsigned j) {
  return fInBlock(c, n, (n + double(j) / samplesPerBlock) / c.a);
}

// The block maximum of f = |.|^2 from its samples f[0..M] (M = samplesPerBlock): the largest
// sample, then Newton steps on f' from every sampled local maximum within `slack` (the sampling
// error of f) of it, each inside the two sample steps around it. Every value kept is f at a point
// of the block, so the result never exceeds the block maximum.
struct BlockBest {
  double f, y;
};

template <class JetAt>
BlockBest fBlockBest(const BaseConstants& c, const ProfileSampling& sampling, unsigned n,
                     const double* f, double slack, JetAt jetAt) {
  const unsigned last = sampling.samplesPerBlock;
  unsigned top = 0;
  for (unsigned j = 1; j <= last; ++j)
    if (f[j] > f[top]) top = j;
  BlockBest best{f[top], fSampleY(c, last, n, top)};
  if (!sampling.refine) return best;
  const double threshold = f[top] - slack;
  for (unsigned j = 0; j <= last; ++j) {
    const bool localMaximum = (j == 0 || f[j] >= f[j - 1]) && (j == last || f[j] >= f[j + 1]);
    if (!localMaximum || f[j] < threshold) continue;
    const double lo = fSampleY(c, last, n, j == 0 ? 0 : j - 1);
    const double hi = fSampleY(c, last, n, j == last ? last : j + 1);
    double y = fSampleY(c, last, n, j);
    for (int step = 0; step < 8; ++step) {
      const Jet jet = jetAt(y);
      if (jet.f > best.f) best = {jet.f, y};
      if (!(jet.fyy < 0.0)) break;  // not concave here: Newton would not head for a maximum
      const double next = std::clamp(y - jet.fy / jet.fyy, lo, hi);
      if (next == y) break;
      y = next;
    }
  }
  return best;
}

// The sampling error of a block whose largest value found is v (docs/enclosure.md, section
// "Sampled profiles"): the maximiser lies within h/2 of a sample, h = 1/(a M), where f' = 0 (or
// it is a block end, itself a sample), so f* - f_sample <= H h^2/8 with H >= |f_yy|; then
// v* - v <= min(sqrt(H h^2/8), (H h^2/8)/v).
double fBlockError(double slack, double v) {
  const double rootBound = std::sqrt(slack);
  return v > 0.0 ? std::min(rootBound, slack / v) : rootBound;
}

double fSlack(const BaseConstants& c, unsigned samplesPerBlock, double curvature) {
  const double h = 1.0 / (double(c.a) * samplesPerBlock);
  return curvature * h * h / 8.0;
}

// The tables of the D samples, shared by every s: per block n and sample j, e(y/rho) and
// Z = e(a y) (= e(a theta0), since a q/a is an integer); per q, A = P(y + q/a).
struct DTables {
  unsigned blocks, samples;
  std::vector<double> wRe, wIm, zRe, zIm;  // [n * samples + j]
  std::vector<double> aRe, aIm;            // [(q * blocks + n) * samples + j]
};

DTables fDTables(const BaseConstants& c, const ProfileSampling& sampling) {
  DTables t;
  t.blocks = sampling.dLastBlock + 1;
  t.samples = sampling.samplesPerBlock + 1;
  const std::size_t perQ = std::size_t{t.blocks} * t.samples;
  t.wRe.resize(perQ), t.wIm.resize(perQ), t.zRe.resize(perQ), t.zIm.resize(perQ);
  t.aRe.resize(perQ * c.a), t.aIm.resize(perQ * c.a);
  for (unsigned n = 0; n < t.blocks; ++n)
    for (unsigned j = 0; j < t.samples; ++j) {
      const double y = fSampleY(c, sampling.samplesPerBlock, n, j);
      const std::size_t i = std::size_t{n} * t.samples + j;
      const Complex w = fTurn(y * c.invRho);
      t.wRe[i] = w.re, t.wIm[i] = w.im;
      const Complex z = fTurn(c.a * y);
      t.zRe[i] = z.re, t.zIm[i] = z.im;
      for (unsigned q = 0; q < c.a; ++q) {
        const Complex p = fDirichlet(c.a, fTurn(y + double(q) / c.a)).p;
        t.aRe[q * perQ + i] = p.re, t.aIm[q * perQ + i] = p.im;
      }
    }
  return t;
}

// Scratch of one thread: the samples of one block.
struct Scratch {
  std::vector<double> zr, zi, br, bi, f;
  explicit Scratch(unsigned samples)
      : zr(samples), zi(samples), br(samples), bi(samples), f(samples) {}
};

// f = |D~|^2 at the samples of block n for (s, q), u = e(s): B = P(s + y/rho) by Horner's rule,
// b <- b z + 1 a - 1 times from b = 1, with z = u e(y/rho). The loops run over the samples, so
// that they vectorise.
void fDSamples(const BaseConstants& c, const DTables& t, unsigned q, Complex u, unsigned n,
               Scratch& scratch) {
  const std::size_t row = std::size_t{n} * t.samples;
  const std::size_t aRow = (std::size_t{q} * t.blocks + n) * t.samples;
  const double* wRe = t.wRe.data() + row;
  const double* wIm = t.wIm.data() + row;
  double* zr = scratch.zr.data();
  double* zi = scratch.zi.data();
  double* br = scratch.br.data();
  double* bi = scratch.bi.data();
  for (unsigned j = 0; j < t.samples; ++j) {
    zr[j] = u.re * wRe[j] - u.im * wIm[j];
    zi[j] = u.re * wIm[j] + u.im * wRe[j];
    br[j] = 1.0;
    bi[j] = 0.0;
  }
  for (unsigned k = 1; k < c.a; ++k)
    for (unsigned j = 0; j < t.samples; ++j) {
      const double re = br[j] * zr[j] - bi[j] * zi[j] + 1.0;
      bi[j] = br[j] * zi[j] + bi[j] * zr[j];
      br[j] = re;
    }
  const double* aRe = t.aRe.data() + aRow;
  const double* aIm = t.aIm.data() + aRow;
  const double* zRe = t.zRe.data() + row;
  const double* zIm = t.zIm.data() + row;
  double* f = scratch.f.data();
  for (unsigned j = 0; j < t.samples; ++j) {
    const double dr = aRe[j] * br[j] - aIm[j] * bi[j] + zRe[j];
    const double di = aRe[j] * bi[j] + aIm[j] * br[j] + zIm[j];
    f[j] = dr * dr + di * di;
  }
}

// F_q(s) sampled, and its sampling error; the block values and places when `blocks` is set.
double fDBlockSum(const BaseConstants& c, const ProfileSampling& sampling, const DTables& t,
                  unsigned q, double s, Scratch& scratch, double& error,
                  SampledBlocks* blocks = nullptr) {
  const Complex u = fTurn(s);
  const double slack = fSlack(c, sampling.samplesPerBlock, c.dCurvature);
  double sum = 0.0;
  error = 0.0;
  for (unsigned n = 0; n < t.blocks; ++n) {
    fDSamples(c, t, q, u, n, scratch);
    const BlockBest best = fBlockBest(c, sampling, n, scratch.f.data(), slack,
                                      [&](double y) { return fDJet(c, q, s, y); });
    const double value = std::sqrt(best.f);
    sum += value;
    error += fBlockError(slack, value);
    if (blocks != nullptr) {
      blocks->value.push_back(value);
      blocks->y.push_back(best.y);
    }
  }
  return sum;
}

}  // namespace

DProfile fSampleDProfile(const ProfileSampling& sampling, unsigned points, unsigned threads) {
  const BaseConstants c = fBaseConstants(sampling.base);
  const DTables t = fDTables(c, sampling);
  DProfile profile;
  profile.points = points;
  profile.values.assign(c.a, std::vector<double>(points));
  profile.zooms.resize(c.a);
  std::vector<double> errors(std::size_t{c.a} * (points + zoomPoints));

  // Every value is computed alone by the same code, whatever thread takes it.
  const long coarse = long{c.a} * points, zoom = long{c.a} * zoomPoints;
#pragma omp parallel num_threads(std::max(threads, 1u))
  {
    Scratch scratch(t.samples);
#pragma omp for schedule(dynamic, 16)
    for (long i = 0; i < coarse; ++i) {
      const unsigned q = static_cast<unsigned>(i / points), k = static_cast<unsigned>(i % points);
      profile.values[q][k] =
          fDBlockSum(c, sampling, t, q, double(k) / points, scratch, errors[i]);
    }
#pragma omp single
    for (unsigned q = 0; q < c.a; ++q) {
      const std::vector<double>& v = profile.values[q];
      const long top = std::max_element(v.begin(), v.end()) - v.begin();
      ProfileZoom& z = profile.zooms[q];
      z.q = q;
      z.s0 = double(top - 2) / points;
      z.s1 = double(top + 2) / points;
      z.values.resize(zoomPoints);
    }  // the implied barrier publishes the windows
#pragma omp for schedule(dynamic, 16)
    for (long i = 0; i < zoom; ++i) {
      const unsigned q = static_cast<unsigned>(i / zoomPoints);
      const unsigned k = static_cast<unsigned>(i % zoomPoints);
      ProfileZoom& z = profile.zooms[q];
      const double s = z.s0 + (z.s1 - z.s0) * k / (zoomPoints - 1);
      z.values[k] = fDBlockSum(c, sampling, t, q, s, scratch, errors[coarse + i]);
    }
  }
  profile.samplingError = *std::max_element(errors.begin(), errors.end());
  return profile;
}

std::vector<WitnessZoom> fSampleWitnessZooms(const ProfileSampling& sampling,
                                             const std::vector<ZoomCentre>& centres, double gap,
                                             unsigned threads) {
  const BaseConstants c = fBaseConstants(sampling.base);
  const DTables t = fDTables(c, sampling);
  std::vector<WitnessZoom> zooms(centres.size());
  std::vector<double> errors(centres.size() * witnessZoomPoints);
  // The half-widths first, one centre at a time: the least w in the sequence whose sampled
  // drop reaches the target. Growing from below keeps far bumps of F_q out of the window.
  Scratch first(t.samples);
  for (std::size_t i = 0; i < centres.size(); ++i) {
    WitnessZoom& z = zooms[i];
    z.q = centres[i].q;
    z.s = centres[i].s;
    double error = 0.0;
    const double middle = fDBlockSum(c, sampling, t, z.q, z.s, first, error);
    double w = minZoomHalfWidth;
    for (; w < maxZoomHalfWidth; w *= std::sqrt(2.0)) {
      const double left = fDBlockSum(c, sampling, t, z.q, z.s - w, first, error);
      const double right = fDBlockSum(c, sampling, t, z.q, z.s + w, first, error);
      if (middle - std::max(left, right) >= zoomDropInGaps * gap) break;
    }
    z.halfWidth = std::min(w, maxZoomHalfWidth);
    z.values.resize(witnessZoomPoints);
  }
  const long half = witnessZoomPoints / 2;
  const long count = long(centres.size()) * witnessZoomPoints;
#pragma omp parallel num_threads(std::max(threads, 1u))
  {
    Scratch scratch(t.samples);
#pragma omp for schedule(dynamic, 16)
    for (long i = 0; i < count; ++i) {
      WitnessZoom& z = zooms[std::size_t(i / witnessZoomPoints)];
      const long k = i % witnessZoomPoints;
      const double s = z.s + z.halfWidth * double(k - half) / double(half);  // z.s at k = half
      z.values[std::size_t(k)] =
          fDBlockSum(c, sampling, t, z.q, s, scratch, errors[std::size_t(i)]);
    }
  }
  for (std::size_t i = 0; i < zooms.size(); ++i) {
    WitnessZoom& z = zooms[i];
    for (std::size_t k = 1; k + 1 < z.values.size(); ++k)
      z.jitter = std::max(z.jitter,
                          std::fabs(z.values[k - 1] - 2.0 * z.values[k] + z.values[k + 1]) / 4.0);
    const auto begin = errors.begin() + long(i * witnessZoomPoints);
    z.samplingError = *std::max_element(begin, begin + witnessZoomPoints);
  }
  return zooms;
}

SampledBlocks fSampleDBlocks(const ProfileSampling& sampling, unsigned q, double s) {
  const BaseConstants c = fBaseConstants(sampling.base);
  const DTables t = fDTables(c, sampling);
  Scratch scratch(t.samples);
  SampledBlocks blocks;
  blocks.sum = fDBlockSum(c, sampling, t, q, s, scratch, blocks.samplingError, &blocks);
  return blocks;
}

SampledBlocks fSampleEBlocks(const ProfileSampling& sampling, unsigned q) {
  const BaseConstants c = fBaseConstants(sampling.base);
  const double slack = fSlack(c, sampling.samplesPerBlock, c.eCurvature);
  std::vector<double> f(sampling.samplesPerBlock + 1);
  SampledBlocks blocks;
  for (unsigned n = 0; n <= sampling.eLastBlock; ++n) {
    for (unsigned j = 0; j <= sampling.samplesPerBlock; ++j)
      f[j] = fEJet(c, q, fSampleY(c, sampling.samplesPerBlock, n, j)).f;
    const BlockBest best = fBlockBest(c, sampling, n, f.data(), slack,
                                      [&](double y) { return fEJet(c, q, y); });
    const double value = std::sqrt(best.f);
    blocks.value.push_back(value);
    blocks.y.push_back(best.y);
    blocks.sum += value;
    blocks.samplingError += fBlockError(slack, value);
  }
  return blocks;
}

}  // namespace quorvex
