// Pictures of the functions that the enclosure bounds, by sampling in double precision: the
// block sums F_q(s) = sum_n max_{y in block n} |D~(s, y; q)| over s, and the block suprema of |D|
// and |E| at one point. These are sampled values, not bounds: each block value is |D| (or |E|)
// at a point of the block, so a value lies below the true block supremum (up to the rounding of
// the double evaluation, about 1e-13 of a block sum), and the sampling error below is derived on
// paper for exact arithmetic (docs/enclosure.md, section "Sampled profiles").
#pragma once

#include <vector>

namespace quorvex {

// The shape of the sums and the density of the samples. D~(s, y; q) = P(y + q/a) P(s + y/rho)
// + e(a y) with P(t) = sum_{k=0..a-1} e(k t) and rho^2 = a rho + 1; block n is [n/a, (n+1)/a].
struct ProfileSampling {
  unsigned base = 5;          // a: terms per D-factor, residues q = 0..a-1, blocks of width 1/a
  unsigned dLastBlock = 27;   // the D sums run over the blocks 0..dLastBlock
  unsigned eLastBlock = 141;  // the E sums over the blocks 0..eLastBlock
  // y samples (n + j/samplesPerBlock)/a, j = 0..samplesPerBlock, in every block.
  unsigned samplesPerBlock = 64;
  // Newton steps on |.|^2 from every sampled local maximum that the sampling error allows to
  // be the block's largest; off, the block value is the largest sample.
  bool refine = true;
};

// The block suprema of one sum at one point, as sampled.
struct SampledBlocks {
  std::vector<double> value;  // value[n]: the largest |.| found in block n
  std::vector<double> y;      // y[n] in block n, where value[n] is reached
  double sum = 0.0;           // the sum of value[n], in block order
  // The sampling error in exact arithmetic: true block sum - sum lies in [0, samplingError].
  double samplingError = 0.0;
};

// A finer sampling of F_q on [s0, s1] (both ends included), around the maximum of the coarse
// profile of residue q.
struct ProfileZoom {
  unsigned q = 0;
  double s0 = 0.0, s1 = 0.0;
  std::vector<double> values;
};

// F_q(s) sampled at s_k = k/points, k = 0..points-1, for every q = 0..a-1.
struct DProfile {
  unsigned points = 0;
  std::vector<std::vector<double>> values;  // values[q][k]
  // Per q, zoomPoints values of F_q on the window of half-width 2/points centred at the
  // largest values[q][k]: there the near ties of the maxima of different q show.
  std::vector<ProfileZoom> zooms;
  double samplingError = 0.0;  // the largest sampling error of any value, zooms included
};

inline constexpr unsigned zoomPoints = 513;

// The coarse profile and its zooms, on `threads` threads (the values do not depend on them).
DProfile fSampleDProfile(const ProfileSampling& sampling, unsigned points, unsigned threads);

// A point of residue q near a maximum of F_q, to zoom on: the witness of Q_D or its mirror.
struct ZoomCentre {
  unsigned q = 0;
  double s = 0.0;
};

// F_q sampled on a window centred on a ZoomCentre whose width follows the gap of the enclosure,
// so that the samples resolve the band [L, U] at any tolerance: values[k] = F_q at
// s + halfWidth (2k/(witnessZoomPoints - 1) - 1), the middle sample at s itself.
struct WitnessZoom {
  unsigned q = 0;
  double s = 0.0;
  double halfWidth = 0.0;
  std::vector<double> values;
  // max over k of |values[k-1] - 2 values[k] + values[k+1]|/4: on a window whose drop is a few
  // gaps a smooth F_q contributes about 1e-5 gap to it and a kink about 1e-2 gap, so a larger
  // value is the rounding of the double evaluation, which then hides the band.
  double jitter = 0.0;
  double samplingError = 0.0;  // the largest a-priori sampling error of the values
};

inline constexpr unsigned witnessZoomPoints = 401;
// The sampled drop F_q(s) - max(F_q(s - w), F_q(s + w)) at the window's ends, in gaps, that
// the half-width w is grown to reach (by factors of sqrt 2 from minZoomHalfWidth, at most to
// maxZoomHalfWidth): then the window holds the band and the peak (docs/enclosure.md, section
// "Sampled profiles").
inline constexpr double zoomDropInGaps = 2.0;
inline constexpr double minZoomHalfWidth = 0x1p-36;
inline constexpr double maxZoomHalfWidth = 0x1p-3;

// The zooms on `centres` for an enclosure whose gap is `gap` (> 0), on `threads` threads (the
// values do not depend on them).
std::vector<WitnessZoom> fSampleWitnessZooms(const ProfileSampling& sampling,
                                             const std::vector<ZoomCentre>& centres, double gap,
                                             unsigned threads);

// The block suprema of |D~(s, ., q)| over the blocks 0..dLastBlock.
SampledBlocks fSampleDBlocks(const ProfileSampling& sampling, unsigned q, double s);

// The block suprema of |E| = |P(y + q/a)| over the blocks 0..eLastBlock (E does not depend on
// g and b).
SampledBlocks fSampleEBlocks(const ProfileSampling& sampling, unsigned q);

}  // namespace quorvex
