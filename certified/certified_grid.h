// The kernel's bound as a mathematical quantity, certified: the grid maxima of the sums over
// the y blocks of the per-block maxima of the second-order Taylor bounds dabs and eabs, with
// exact constants, as proven upper bounds; beside them the same maxima of |D| and |E|
// themselves, as proven lower bounds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/digit_base.h"
#include "base/run_parameters.h"

namespace quorvex {

// A maximum over the grid and where it is. `value` is a proven bound of the exact real
// maximum, on the side that the field's name says (upper for dsup/esup, lower for
// dlow/elow). zg, zb index the grid point, q the residue; for E, which does not depend on
// the grid point, zg = zb = 0.
struct GridMaximum {
  double value = 0.0;
  unsigned zg = 0;
  unsigned zb = 0;
  unsigned q = 0;
};

// The margins that the proof of the values below uses (docs/certified-bound.md §3, §5, §7),
// for the record, where a referee re-derives them (checks/rounding_budget.py).
struct CertifiedMargins {
  double entryError = 0.0;  // component error of a table entry per unit of its modulus bound
  double dabs = 0.0;        // dabsMargin: added to a computed dabs, an upper bound of the exact
  double dModulus = 0.0;    // dModulusError: at least the error of a computed |D|
  double g = 0.0;           // gMargin: added to a computed G, an upper bound of the exact G
  double eabs = 0.0;        // of the 192-bit eabs of the E rows
  double eModulus = 0.0;    // of the 192-bit |A| = |E| of the E rows
};

// What the walk evaluated, and where its time went.
struct CertifiedGridWork {
  std::size_t points = 0;     // (mg + 1)(mb + 1)
  std::size_t subset = 0;     // evaluated in the first pass
  std::size_t evaluated = 0;  // evaluated in all: the subset and the points its bounds keep
  double orderSeconds = 0.0;   // the reduced phases of the points and their order
  double subsetSeconds = 0.0;  // the first pass
  double testSeconds = 0.0;    // the bounds of the other points
  double restSeconds = 0.0;    // the points kept (the whole grid for the exhaustive walk)
};

// The maxima run over the residues q = 0..a-1 and the sums over the blocks of the base:
// n = 0..dLastBlock for D (27 at a = 5), n = 0..eLastBlock for E (141 at a = 5).
struct CertifiedGridBounds {
  // >= max over (zg, zb, q) of sum_n max_{zy} dabs, exact constants, exact arithmetic.
  GridMaximum dsup;
  // >= max over q of sum_n max_{zy} eabs.
  GridMaximum esup;
  // <= max over (zg, zb, q) of sum_n max_{zy} |D|: every sample is a point of the domain, so
  // this is a lower bound of the supremum that dsup bounds from above.
  GridMaximum dlow;
  // <= max over q of sum_n max_{zy} |E|.
  GridMaximum elow;
  CertifiedMargins margins;
  CertifiedGridWork work;
  // "" when the four values above hold; else why they do not (a table entry that MPFR and Arb
  // disagree on, a NaN or an infinity in a table, a block value, a sum or a maximum), and the
  // values are meaningless (docs/certified-bound.md §3.1, §5.4).
  std::string problem;
};

// Called now and then with the work done so far and the work in all, in units of grid rows:
// done grows to total = mg + 1, the last call has done = total.
using CertifiedProgress = std::function<void(unsigned done, unsigned total)>;

// What a walk expects of its work, said once it has evaluated a pilot of its points, for an
// estimate of the run's time (the results do not depend on it). The pruned walk's pilot is
// every k-th point of its order in s, k a multiple of its stride (so the pilot is a part of its
// first pass), about pilotPoints of them; it expects to evaluate, besides its first pass, the
// share of the other points that the pilot's own upper sums put at or above the cutoff of the
// pilot's maxima (§12.3): those its bounds cannot leave out. The exhaustive walk's pilot is
// its first pilotPoints points, and it evaluates all.
struct CertifiedWalkForecast {
  std::size_t points = 0;     // (mg + 1)(mb + 1)
  std::size_t pilot = 0;      // the pilot's points, evaluated
  std::size_t evaluated = 0;  // the points the walk expects to evaluate in all, the pilot's too
  double setupSeconds = 0.0;  // before the pilot: the tables, their checks, E, the order
  double pilotSeconds = 0.0;  // the pilot's evaluation
};
inline constexpr std::size_t pilotPoints = 4096;

// How the grid is walked (docs/certified-bound.md §12). The results are the same bits either
// way; the pruned walk evaluates a subset of the points spread over s = g + (1 - 1/rho) b, then
// only the points that its bounds do not prove below the maxima found.
struct CertifiedGridWalk {
  bool exhaustive = false;    // evaluate every point
  unsigned subsetStride = 32;  // the first pass takes every k-th point of the order in s
  // When set, receives at zg * (mb + 1) + zb 1 for the points evaluated and 0 for the others.
  std::vector<unsigned char>* evaluated = nullptr;
  // When set, called once on the calling thread after the pilot.
  std::function<void(const CertifiedWalkForecast&)> forecast;
};

// Computes the four certified grid maxima for the grid `grid` in the base on `threads` threads.
// When pointUpper is set it receives, at zg * (mb + 1) + zb, the proven upper bound of the
// largest over q of the point's sum that dsup maximises (so its maximum is dsup.value); every
// point is evaluated then.
CertifiedGridBounds fCertifiedGridBounds(const RunParameters& grid, const DigitBase& base,
                                         unsigned threads,
                                         const CertifiedProgress& progress = {},
                                         std::vector<double>* pointUpper = nullptr,
                                         const CertifiedGridWalk& walk = {});

}  // namespace quorvex
