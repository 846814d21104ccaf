#include "app/bound_run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app/report.h"
#include "app/tile_loop.h"
#include "remainder/remainder_bound.h"

namespace quorvex {

bool fComputeAndReport(const TileBackend& backend, float* outputCopy, std::ostream& out) {
  out << "Starting computation" << std::endl << std::endl;

  // Computed before the clock starts: the reported time is that of the grid alone.
  double drem = 0.0;
  double erem = 0.0;
  fDESupRemainder_a5_w2_d2(drem, erem);

  float dmax = 0.0f;
  float emax = 0.0f;
  // Elapsed wall-clock time; std::clock would count the processor time of every thread.
  const auto start = std::chrono::steady_clock::now();
  const bool complete = fRunTiles(backend, outputCopy, dmax, emax, out);
  const auto end = std::chrono::steady_clock::now();
  if (!complete) {
    std::fprintf(stderr, "A tile could not be computed or read back; no bounds are reported.\n");
    return false;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
  fWriteReport(out, fTimeStamp(), drem, erem, dmax, emax,
               static_cast<std::int32_t>(elapsed.count()));
  return true;
}

void fAwaitClose(std::istream& in, std::ostream& out) {
  out << "Enter anything to close." << std::endl;
  int entry = 0;
  in >> entry;
}

}  // namespace quorvex
