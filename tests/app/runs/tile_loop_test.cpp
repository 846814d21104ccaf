// The tiled walk and the reduction, driven through the backend seam without any GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/run_parameters.h"
#include "app/runs/tile_loop.h"

namespace quorvex {
namespace {

struct Dispatch {
  unsigned goffset, boffset, groupsG, groupsB;
};

// Records every dispatch and writes, for every invocation of it, the values that valueAt gives
// for the grid point (0.0 outside the grid), the way the kernel fills its buffer.
struct RecordingBackend {
  RunParameters grid;
  std::vector<Dispatch> dispatches;
  float (*valueAt)(unsigned zg, unsigned zb, unsigned channel) = nullptr;
  std::size_t failAt = static_cast<std::size_t>(-1);
  std::size_t slowTile = static_cast<std::size_t>(-1);  // this tile takes 300 ms
};

bool fRecordTile(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
                 unsigned groupsB, float* out) {
  auto& backend = *static_cast<RecordingBackend*>(state);
  if (backend.dispatches.size() == backend.failAt) return false;
  if (backend.dispatches.size() == backend.slowTile)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  backend.dispatches.push_back({goffset, boffset, groupsG, groupsB});
  for (unsigned x = 0; x < groupsG * localSize; ++x)
    for (unsigned y = 0; y < groupsB * localSize; ++y)
      for (unsigned c = 0; c < 2; ++c) {
        const bool inside = goffset + x <= backend.grid.mg && boffset + y <= backend.grid.mb;
        out[(x * tileSize + y) * 2 + c] = inside ? backend.valueAt(goffset + x, boffset + y, c) : 0.0f;
      }
  return true;
}

// Walks backend.grid through backend into maxima; returns whether the walk completed and
// leaves the progress lines in progress.
bool fWalk(RecordingBackend& backend, std::vector<float>& output, GridMaxima& maxima,
           std::string& progress) {
  std::ostringstream lines;
  const bool complete = fRunTiles({fRecordTile, &backend}, backend.grid, output.data(), maxima,
                                  lines, nullptr);
  progress = lines.str();
  return complete;
}

// The maximum's value and the grid point where it was found.
void fExpectMaximum(const FoldedMaximum& maximum, float value, unsigned zg, unsigned zb) {
  EXPECT_EQ(maximum.value, value);
  EXPECT_TRUE(maximum.found);
  EXPECT_EQ(maximum.zg, zg);
  EXPECT_EQ(maximum.zb, zb);
}

float fSmooth(unsigned zg, unsigned zb, unsigned channel) {
  return channel == 0 ? 100.0f + std::sin(0.01f * zg) * std::cos(0.013f * zb)
                      : 400.0f + std::cos(0.007f * (zg + 2 * zb));
}

TEST(TileLoop, DispatchesTheTwentyFiveTilesInRowOrderWithTheirSizes) {
  RecordingBackend backend;
  backend.valueAt = fSmooth;
  std::vector<float> output(outputFloats);
  GridMaxima maxima;
  std::string progress;
  ASSERT_TRUE(fWalk(backend, output, maxima, progress));

  ASSERT_EQ(backend.dispatches.size(), 25u);
  for (unsigned gi = 0; gi < 5; ++gi)
    for (unsigned bi = 0; bi < 5; ++bi) {
      const Dispatch& d = backend.dispatches[gi * 5 + bi];
      EXPECT_EQ(d.goffset, 200 * gi);
      EXPECT_EQ(d.boffset, 200 * bi);
      EXPECT_EQ(d.groupsG, gi < 4 ? 8u : 1u) << gi << ", " << bi;
      EXPECT_EQ(d.groupsB, bi < 4 ? 8u : 1u) << gi << ", " << bi;
    }
  EXPECT_EQ(progress,
            "0: 0, 1, 2, 3, 4\n1: 0, 1, 2, 3, 4\n2: 0, 1, 2, 3, 4\n3: 0, 1, 2, 3, 4\n"
            "4: 0, 1, 2, 3, 4\n");
}

TEST(TileLoop, MaximaAreThoseOfTheWholeGridDespiteStaleEntries) {
  RecordingBackend backend;
  backend.valueAt = fSmooth;
  std::vector<float> output(outputFloats);
  GridMaxima maxima;
  std::string progress;
  ASSERT_TRUE(fWalk(backend, output, maxima, progress));

  // The first point in walk order (zg, then zb) that reaches the maximum.
  FoldedMaximum dexpected, eexpected;
  for (unsigned zg = 0; zg <= mg; ++zg)
    for (unsigned zb = 0; zb <= mb; ++zb) {
      if (fSmooth(zg, zb, 0) > dexpected.value) dexpected = {fSmooth(zg, zb, 0), zg, zb, true};
      if (fSmooth(zg, zb, 1) > eexpected.value) eexpected = {fSmooth(zg, zb, 1), zg, zb, true};
    }
  fExpectMaximum(maxima.d, dexpected.value, dexpected.zg, dexpected.zb);
  fExpectMaximum(maxima.e, eexpected.value, eexpected.zg, eexpected.zb);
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
  GridMaxima maxima;
  std::string progress;
  ASSERT_TRUE(fWalk(backend, output, maxima, progress));
  fExpectMaximum(maxima.d, 7.0f, 800, 800);
  fExpectMaximum(maxima.e, 9.0f, 800, 13);
}

TEST(TileLoop, StopsAtTheFirstFailedTile) {
  RecordingBackend backend;
  backend.valueAt = fSmooth;
  backend.failAt = 7;  // tile (1, 2)
  std::vector<float> output(outputFloats);
  GridMaxima maxima;
  std::string progress;
  EXPECT_FALSE(fWalk(backend, output, maxima, progress));
  EXPECT_EQ(backend.dispatches.size(), 7u);
  EXPECT_EQ(progress, "0: 0, 1, 2, 3, 4\n1: 0, 1, \n");
}

// Tiles of 200 points, as many as the grid needs, and in each just the groups of 25 that
// cover its points; the progress lines follow the tile counts.
TEST(TileLoop, TheWalkFollowsTheGrid) {
  struct Case {
    RunParameters grid;
    std::vector<unsigned> groupsG, groupsB;  // per tile index along g and along b
    const char* progress;
  };
  const Case cases[] = {
      {{8, 8, 8}, {1}, {1}, "0: 0\n"},
      {{100, 24, 5}, {5}, {1}, "0: 0\n"},
      {{401, 199, 5}, {8, 8, 1}, {8}, "0: 0\n1: 0\n2: 0\n"},
      {{200, 1000, 5}, {8, 1}, {8, 8, 8, 8, 8, 1}, "0: 0, 1, 2, 3, 4, 5\n1: 0, 1, 2, 3, 4, 5\n"},
  };
  for (const Case& c : cases) {
    RecordingBackend backend;
    backend.grid = c.grid;
    backend.valueAt = fSmooth;
    std::vector<float> output(outputFloats);
    GridMaxima maxima;
    std::string progress;
    ASSERT_TRUE(fWalk(backend, output, maxima, progress));
    EXPECT_EQ(progress, c.progress) << c.grid.mg << "," << c.grid.mb;
    ASSERT_EQ(backend.dispatches.size(), c.groupsG.size() * c.groupsB.size());
    for (std::size_t gi = 0; gi < c.groupsG.size(); ++gi)
      for (std::size_t bi = 0; bi < c.groupsB.size(); ++bi) {
        const Dispatch& d = backend.dispatches[gi * c.groupsB.size() + bi];
        EXPECT_EQ(d.goffset, 200 * gi);
        EXPECT_EQ(d.boffset, 200 * bi);
        EXPECT_EQ(d.groupsG, c.groupsG[gi]) << c.grid.mg << ": tile " << gi;
        EXPECT_EQ(d.groupsB, c.groupsB[bi]) << c.grid.mb << ": tile " << bi;
      }
    // The largest value of the grid itself: nothing past mg or mb is read.
    float dexpected = 0.0f;
    for (unsigned zg = 0; zg <= c.grid.mg; ++zg)
      for (unsigned zb = 0; zb <= c.grid.mb; ++zb) dexpected = std::max(dexpected, fSmooth(zg, zb, 0));
    EXPECT_EQ(maxima.d.value, dexpected) << c.grid.mg << "," << c.grid.mb;
  }
}

// A tile narrower than its dispatch leaves the copy's entries past it as they were; the fold
// must not read them, whatever they hold.
TEST(TileLoop, EntriesPastTheGridAreNotRead) {
  RecordingBackend backend;
  backend.grid = {30, 30, 5};
  backend.valueAt = [](unsigned, unsigned, unsigned) { return 1.0f; };
  std::vector<float> output(outputFloats, 1e30f);  // what an earlier run left in the copy
  GridMaxima maxima;
  std::string progress;
  ASSERT_TRUE(fWalk(backend, output, maxima, progress));
  fExpectMaximum(maxima.d, 1.0f, 0, 0);
  fExpectMaximum(maxima.e, 1.0f, 0, 0);
}

// What a terminal shows for text: characters overwrite at the cursor; "\r", "\n", cursor left
// ("ESC [ n D") and erase to the end of the line ("ESC [ K") do what a terminal does.
std::vector<std::string> fScreen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string& line = lines.back();
    const char c = text[i];
    if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      const std::size_t n = end > i + 2 ? std::stoul(text.substr(i + 2, end - i - 2)) : 0;
      if (text[end] == 'D') col -= std::min(col, n);
      if (text[end] == 'K' && col < line.size()) line.resize(col);
      i = end;
    } else {
      if (col >= line.size()) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  return lines;
}

// Standard output and an in-place progress line on one terminal: the rows read as they would
// without progress, and the last line is the progress's own. One slow tile lets a later
// update through the pace limit as well.
TEST(TileLoop, TheProgressLineNeverOverwritesTheProgressRows) {
  RecordingBackend backend;
  backend.grid = {401, 420, 5};  // 3 x 3 tiles
  backend.valueAt = fSmooth;
  backend.slowTile = 4;
  std::vector<float> output(outputFloats);
  GridMaxima maxima;
  std::ostringstream terminal;
  ProgressMeter meter =
      fStartProgress(terminal, true, 9, 402 * 421, std::chrono::steady_clock::now());
  ASSERT_TRUE(fRunTiles({fRecordTile, &backend}, backend.grid, output.data(), maxima, terminal,
                        &meter));
  fFinishProgress(meter, true, std::chrono::steady_clock::now());

  const std::vector<std::string> screen = fScreen(terminal.str());
  ASSERT_EQ(screen.size(), 5u) << terminal.str();
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(screen[row], std::to_string(row) + ": 0, 1, 2") << terminal.str();
  EXPECT_TRUE(std::regex_match(screen[3], std::regex("tiles 9 of 9, done in \\d+ s"))) << screen[3];
  EXPECT_EQ(screen[4], "");
  // The progress was drawn at least at the start and after the slow tile.
  EXPECT_NE(terminal.str().find("  tiles 0 of 9\033[14D"), std::string::npos);
  EXPECT_NE(terminal.str().find("  tiles 5 of 9, about"), std::string::npos);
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
    // One row of the tile: the pairs are the points (7, 3 + i).
    GridMaxima maxima;
    maxima.d.value = c.dstart;
    maxima.e.value = c.estart;
    fFoldTile(c.pairs.data(), 7, 3, 1, static_cast<unsigned>(c.pairs.size() / 2), maxima);
    EXPECT_EQ(maxima.d.value, c.dmax);
    EXPECT_EQ(maxima.e.value, c.emax);
    EXPECT_EQ(std::signbit(maxima.d.value), std::signbit(c.dmax));
    EXPECT_EQ(std::signbit(maxima.e.value), std::signbit(c.emax));
    // A maximum that no value raised names no point.
    EXPECT_EQ(maxima.d.found, c.dmax != c.dstart);
    EXPECT_EQ(maxima.e.found, c.emax != c.estart);
  }
  // The position of a raised maximum: the first pair that reached it.
  const std::vector<float> pairs = {1.0f, 5.0f, 4.0f, 5.0f, 4.0f, 2.0f};
  GridMaxima maxima;
  fFoldTile(pairs.data(), 7, 3, 1, 3, maxima);
  EXPECT_EQ(maxima.d.zg, 7u);
  EXPECT_EQ(maxima.d.zb, 4u);
  EXPECT_EQ(maxima.e.zb, 3u);
}

}  // namespace
}  // namespace quorvex
