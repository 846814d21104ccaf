// The CPU backend through the tile seam: values at reference points, the layout of a
// dispatch, the grid's edge, and results that do not depend on the dispatch or the threads.
#include "cpu/cpu_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/run_parameters.h"
#include "base/tile_backend.h"
#include "tests/cpu/kernel_transcription.h"
#include "tests/support/near_relative.h"

namespace quorvex {
namespace {

// A value no computation stores: entries that must stay untouched hold it.
constexpr float sentinel = -7.25f;

struct Dispatch {
  unsigned goffset, boffset, groupsG, groupsB;
};

std::vector<float> fRun(const Dispatch& d, unsigned threads,
                        const RunParameters& grid = RunParameters{},
                        const DigitBase& base = fDigitBase(5)) {
  std::vector<float> out(outputFloats, sentinel);
  CpuBackend* backend = fCreateCpuBackend(grid, base, threads);
  const TileBackend tiles = fCpuTileBackend(backend);
  EXPECT_TRUE(
      tiles.fComputeTile(tiles.state, d.goffset, d.boffset, d.groupsG, d.groupsB, out.data()));
  fDestroyCpuBackend(backend);
  return out;
}

float fAt(const std::vector<float>& out, unsigned x, unsigned y, unsigned c) {
  return out[(x * tileSize + y) * 2 + c];
}

// Checks every entry of the buffer after dispatch d: points in the grid hold positive values
// with the one esup, points of the dispatch past the grid hold 0.0, the rest is untouched.
void fExpectLayout(const std::vector<float>& out, const Dispatch& d) {
  const float esup = fAt(out, 0, 0, 1);
  EXPECT_NEAR(esup, 418.46, 0.005);
  for (unsigned x = 0; x < tileSize; ++x)
    for (unsigned y = 0; y < tileSize; ++y) {
      const bool inDispatch = x < d.groupsG * localSize && y < d.groupsB * localSize;
      const bool inGrid = d.goffset + x <= mg && d.boffset + y <= mb;
      const float dv = fAt(out, x, y, 0), ev = fAt(out, x, y, 1);
      if (!inDispatch) {
        ASSERT_EQ(dv, sentinel) << "x=" << x << " y=" << y;
        ASSERT_EQ(ev, sentinel) << "x=" << x << " y=" << y;
      } else if (!inGrid) {
        ASSERT_EQ(dv, 0.0f) << "x=" << x << " y=" << y;
        ASSERT_EQ(ev, 0.0f) << "x=" << x << " y=" << y;
        ASSERT_FALSE(std::signbit(dv) || std::signbit(ev)) << "x=" << x << " y=" << y;
      } else {
        // dabs is largest where all terms of both factors align (every phase 0), at 26.8296,
        // so a sum over 28 blocks stays below 752; it is positive inside the grid.
        ASSERT_GT(dv, 0.0f) << "x=" << x << " y=" << y;
        ASSERT_LT(dv, 752.0f) << "x=" << x << " y=" << y;
        ASSERT_EQ(ev, esup) << "x=" << x << " y=" << y;
      }
    }
}

// The last tile along both axes: one group, of which only invocation (0, 0), the grid point
// (800, 800), lies in the grid. The edge tiles along one axis, and a dispatch that crosses
// the grid's edge in the middle of a group.
const Dispatch edgeDispatches[] = {
    {800, 800, 1, 1}, {800, 0, 1, 8}, {0, 800, 8, 1}, {790, 780, 1, 1}, {600, 775, 1, 2}};

TEST(CpuBackend, DispatchLayoutAtTheGridEdge) {
  for (const Dispatch& d : edgeDispatches) {
    SCOPED_TRACE(testing::Message() << "dispatch (" << d.goffset << ", " << d.boffset << ", "
                                    << d.groupsG << ", " << d.groupsB << ")");
    fExpectLayout(fRun(d, 2), d);
  }
}

// Reference values of the kernel, to about four significant digits, and the float
// transcription of the kernel at the same points. Tolerances, relative to the value: D 2e-6
// (the backend's sums lie within 4e-7 of the exact ones, the float transcription's within
// 1.5e-6; the backend's own tests derive both); E 3e-6 (the backend's single-precision sum of
// the 142 E block maxima rounds the same way at every block of a period and ends about
// 1.2e-6 below the exact sum, the transcription's up to 5e-7 away from it).
struct ReferencePoint {
  unsigned zg, zb;
  double dsup;  // from the kernel
};
const ReferencePoint referencePoints[] = {
    {0, 0, 180.18}, {400, 400, 181.75}, {0, 800, 164.51}, {123, 456, 157.20}, {800, 0, 180.18}};

TEST(CpuBackend, ReferencePoints) {
  for (const ReferencePoint& p : referencePoints) {
    // The point is invocation (0, 0) of a one-group dispatch starting at it.
    const std::vector<float> out = fRun({p.zg, p.zb, 1, 1}, fCpuDefaultThreads());
    const float dsup = fAt(out, 0, 0, 0), esup = fAt(out, 0, 0, 1);
    std::printf("(%u, %u): dsup %.9g esup %.9g\n", p.zg, p.zb, dsup, esup);
    EXPECT_NEAR(dsup, p.dsup, 0.005) << "zg=" << p.zg << " zb=" << p.zb;
    EXPECT_NEAR(esup, 418.46, 0.005) << "zg=" << p.zg << " zb=" << p.zb;
    const KernelPointBound kernel = fKernelPointBound(p.zg, p.zb);
    EXPECT_TRUE(fNearRelative(dsup, kernel.dsup, 2e-6)) << "zg=" << p.zg << " zb=" << p.zb;
    EXPECT_TRUE(fNearRelative(esup, kernel.esup, 3e-6)) << "zg=" << p.zg << " zb=" << p.zb;
  }
}

// g enters only through whole multiples of the level-1 phase, whose g coefficient is 1, so
// zg = 0 and zg = 800 give the same bound up to rounding.
TEST(CpuBackend, PeriodicInG) {
  const std::vector<float> first = fRun({0, 0, 1, 8}, fCpuDefaultThreads());
  const std::vector<float> last = fRun({800, 0, 1, 8}, fCpuDefaultThreads());
  for (unsigned y = 0; y < tileSize; y += 7)
    EXPECT_TRUE(fNearRelative(fAt(last, 0, y, 0), fAt(first, 0, y, 0), 2e-6)) << "zb=" << y;
}

// The same grid points through dispatches of different offsets, shapes and thread counts:
// each point sits in another lane and another thread's share, and its values are equal bit
// for bit.
TEST(CpuBackend, IndependentOfDispatchAndThreads) {
  const Dispatch a{775, 770, 1, 2};  // x = 0..24 -> zg 775..799, y = 0..49 -> zb 770..800
  const std::vector<float> reference = fRun(a, 1);
  struct Other {
    Dispatch d;
    unsigned threads;
  };
  const Other others[] = {{{775, 770, 1, 2}, 3}, {{780, 773, 1, 2}, 2}, {{790, 775, 1, 1}, 4}};
  for (const Other& o : others) {
    const std::vector<float> out = fRun(o.d, o.threads);
    for (unsigned x = 0; x < localSize; ++x)
      for (unsigned y = 0; y < 2 * localSize; ++y) {
        const unsigned zg = a.goffset + x, zb = a.boffset + y;
        if (zg < o.d.goffset || zb < o.d.boffset || zb > mb) continue;
        const unsigned ox = zg - o.d.goffset, oy = zb - o.d.boffset;
        if (ox >= o.d.groupsG * localSize || oy >= o.d.groupsB * localSize) continue;
        for (unsigned c = 0; c < 2; ++c)
          ASSERT_EQ(fAt(out, ox, oy, c), fAt(reference, x, y, c))
              << "zg=" << zg << " zb=" << zb << " c=" << c << " threads=" << o.threads;
      }
  }
}

// Runs at small grids with unequal steps, down to one step per axis: every grid point
// against the kernel's bound evaluated in double precision on that grid by the scalar
// transcription, and the points of the group past the grid at 0.0. The tolerances are those
// of the default grid (above): the grid changes the steps and the Taylor weights, not the
// arithmetic.
TEST(CpuBackend, SmallGridsMatchTheScalarEvaluation) {
  for (const RunParameters& grid : {RunParameters{6, 9, 40}, RunParameters{1, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << "grid " << grid.mg << "," << grid.mb << "," << grid.my);
    const std::vector<float> out = fRun({0, 0, 1, 1}, 2, grid);
    float dmax = 0.0f, emax = 0.0f;
    double dmaxExact = 0.0, emaxExact = 0.0;
    for (unsigned x = 0; x < localSize; ++x)
      for (unsigned y = 0; y < localSize; ++y) {
        const float dv = fAt(out, x, y, 0), ev = fAt(out, x, y, 1);
        if (x > grid.mg || y > grid.mb) {
          ASSERT_EQ(dv, 0.0f) << "x=" << x << " y=" << y;
          ASSERT_EQ(ev, 0.0f) << "x=" << x << " y=" << y;
          continue;
        }
        const KernelPointBound exact = fKernelPointBoundDouble(grid, x, y);
        EXPECT_TRUE(fNearRelative(dv, exact.dsup, 1e-6)) << "zg=" << x << " zb=" << y;
        EXPECT_TRUE(fNearRelative(ev, exact.esup, 2e-6)) << "zg=" << x << " zb=" << y;
        dmax = std::max(dmax, dv);
        emax = std::max(emax, ev);
        dmaxExact = std::max(dmaxExact, exact.dsup);
        emaxExact = std::max(emaxExact, exact.esup);
      }
    std::printf("grid %u,%u,%u: dmax %.9g (scalar %.9g), emax %.9g (scalar %.9g)\n", grid.mg,
                grid.mb, grid.my, dmax, dmaxExact, emax, emaxExact);
    EXPECT_TRUE(fNearRelative(dmax, dmaxExact, 1e-6));
    EXPECT_TRUE(fNearRelative(emax, emaxExact, 2e-6));
  }
}

TEST(CpuBackend, RejectsADispatchWiderThanATile) {
  std::vector<float> out(outputFloats, sentinel);
  CpuBackend* backend = fCreateCpuBackend(RunParameters{}, fDigitBase(5), 1);
  const TileBackend tiles = fCpuTileBackend(backend);
  EXPECT_FALSE(tiles.fComputeTile(tiles.state, 0, 0, groupsPerTile + 1, 1, out.data()));
  EXPECT_FALSE(tiles.fComputeTile(tiles.state, 0, 0, 1, groupsPerTile + 1, out.data()));
  fDestroyCpuBackend(backend);
  for (const float v : out) ASSERT_EQ(v, sentinel);
}

TEST(CpuBackend, DefaultThreadsIsAtLeastOne) { EXPECT_GE(fCpuDefaultThreads(), 1u); }

}  // namespace
}  // namespace quorvex
