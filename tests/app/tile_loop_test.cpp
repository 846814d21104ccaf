// The tiled walk and the reduction, driven through the backend seam without any GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <tuple>
#include <vector>

#include "base/run_parameters.h"
#include "app/tile_loop.h"

namespace quorvex {
namespace {

struct Dispatch {
  unsigned goffset, boffset, groupsG, groupsB;
};

// Records every dispatch and writes, for every invocation of it, the values that valueAt gives
// for the grid point (0.0 outside the grid), the way the kernel fills its buffer.
struct RecordingBackend {
  std::vector<Dispatch> dispatches;
  float (*valueAt)(unsigned zg, unsigned zb, unsigned channel) = nullptr;
  std::size_t failAt = static_cast<std::size_t>(-1);
};

bool fRecordTile(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
                 unsigned groupsB, float* out) {
  auto& backend = *static_cast<RecordingBackend*>(state);
  if (backend.dispatches.size() == backend.failAt) return false;
  backend.dispatches.push_back({goffset, boffset, groupsG, groupsB});
  for (unsigned x = 0; x < groupsG * localSize; ++x)
    for (unsigned y = 0; y < groupsB * localSize; ++y)
      for (unsigned c = 0; c < 2; ++c) {
        const bool inside = goffset + x <= mg && boffset + y <= mb;
        out[(x * tileSize + y) * 2 + c] = inside ? backend.valueAt(goffset + x, boffset + y, c) : 0.0f;
      }
  return true;
}

float fSmooth(unsigned zg, unsigned zb, unsigned channel) {
  return channel == 0 ? 100.0f + std::sin(0.01f * zg) * std::cos(0.013f * zb)
                      : 400.0f + std::cos(0.007f * (zg + 2 * zb));
}

TEST(TileLoop, DispatchesTheTwentyFiveTilesInRowOrderWithTheirSizes) {
  RecordingBackend backend;
  backend.valueAt = fSmooth;
  std::vector<float> output(outputFloats);
  float dmax = 0.0f, emax = 0.0f;
  std::ostringstream progress;
  ASSERT_TRUE(fRunTiles({fRecordTile, &backend}, output.data(), dmax, emax, progress));

  ASSERT_EQ(backend.dispatches.size(), 25u);
  for (unsigned gi = 0; gi < 5; ++gi)
    for (unsigned bi = 0; bi < 5; ++bi) {
      const Dispatch& d = backend.dispatches[gi * 5 + bi];
      EXPECT_EQ(d.goffset, 200 * gi);
      EXPECT_EQ(d.boffset, 200 * bi);
      EXPECT_EQ(d.groupsG, gi < 4 ? 8u : 1u) << gi << ", " << bi;
      EXPECT_EQ(d.groupsB, bi < 4 ? 8u : 1u) << gi << ", " << bi;
    }
  EXPECT_EQ(progress.str(),
            "0: 0, 1, 2, 3, 4\n1: 0, 1, 2, 3, 4\n2: 0, 1, 2, 3, 4\n3: 0, 1, 2, 3, 4\n"
            "4: 0, 1, 2, 3, 4\n");
}

TEST(TileLoop, MaximaAreThoseOfTheWholeGridDespiteStaleEntries) {
  RecordingBackend backend;
  backend.valueAt = fSmooth;
  std::vector<float> output(outputFloats);
  float dmax = 0.0f, emax = 0.0f;
  std::ostringstream progress;
  ASSERT_TRUE(fRunTiles({fRecordTile, &backend}, output.data(), dmax, emax, progress));

  float dexpected = 0.0f, eexpected = 0.0f;
  for (unsigned zg = 0; zg <= mg; ++zg)
    for (unsigned zb = 0; zb <= mb; ++zb) {
      dexpected = std::max(dexpected, fSmooth(zg, zb, 0));
      eexpected = std::max(eexpected, fSmooth(zg, zb, 1));
    }
  EXPECT_EQ(dmax, dexpected);
  EXPECT_EQ(emax, eexpected);
}

// Where a partial tile's dispatch does not reach, the copy still holds what was there before:
// the previous tile's values, already folded in, or, before the first tile, whatever the
// memory held. Here the copy starts with a value the grid does not have, above all of its
// values, and the grid's maxima sit at points that only the partial tiles of the last row
// compute, one of them in the last tile: the fold must take each tile's values after the
// tile is computed, all of them, and nothing that the grid does not have.
TEST(TileLoop, StaleEntriesOfPartialTilesCannotChangeTheResult) {
  RecordingBackend backend;
  backend.valueAt = [](unsigned zg, unsigned zb, unsigned channel) {
    if (zg == 800 && zb == 800 && channel == 0) return 7.0f;  // tile (4, 4), the last
    if (zg == 800 && zb == 13 && channel == 1) return 9.0f;   // tile (4, 0)
    return 1.0f;
  };
  std::vector<float> output(outputFloats, 1e30f);
  float dmax = 0.0f, emax = 0.0f;
  std::ostringstream progress;
  ASSERT_TRUE(fRunTiles({fRecordTile, &backend}, output.data(), dmax, emax, progress));
  EXPECT_EQ(dmax, 7.0f);
  EXPECT_EQ(emax, 9.0f);
}

TEST(TileLoop, StopsAtTheFirstFailedTile) {
  RecordingBackend backend;
  backend.valueAt = fSmooth;
  backend.failAt = 7;  // tile (1, 2)
  std::vector<float> output(outputFloats);
  float dmax = 0.0f, emax = 0.0f;
  std::ostringstream progress;
  EXPECT_FALSE(fRunTiles({fRecordTile, &backend}, output.data(), dmax, emax, progress));
  EXPECT_EQ(backend.dispatches.size(), 7u);
  EXPECT_EQ(progress.str(), "0: 0, 1, 2, 3, 4\n1: 0, 1, \n");
}

TEST(FoldMaxima, StrictOrderedComparisons) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> pairs;
    float dstart, estart, dmax, emax;
  };
  const Case cases[] = {
      {{nan, nan}, 0.0f, 0.0f, 0.0f, 0.0f},                    // a NaN never wins
      {{nan, 3.0f, 2.0f, nan}, 1.0f, 1.0f, 2.0f, 3.0f},        // nor hides a later value
      {{-5.0f, -1.0f}, 0.0f, 0.0f, 0.0f, 0.0f},                // negatives stay below the start 0
      {{2.0f, 3.0f, 2.0f, 3.0f}, 2.0f, 3.0f, 2.0f, 3.0f},      // equal values change nothing,
      {{-0.0f, -0.0f}, 0.0f, 0.0f, 0.0f, 0.0f},                // not even the sign of a zero
      {{1.0f, inf, 4.0f, 2.0f}, 0.0f, 0.0f, 4.0f, inf},        // channels are independent
  };
  for (const Case& c : cases) {
    float dmax = c.dstart, emax = c.estart;
    fFoldMaxima(c.pairs.data(), c.pairs.size() / 2, dmax, emax);
    EXPECT_EQ(dmax, c.dmax);
    EXPECT_EQ(emax, c.emax);
    EXPECT_EQ(std::signbit(dmax), std::signbit(c.dmax));
    EXPECT_EQ(std::signbit(emax), std::signbit(c.emax));
  }
}

}  // namespace
}  // namespace quorvex
