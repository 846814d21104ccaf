// The numbers that fix the size and shape of a run, shared by every layer. The grid is a
// run-time value (RunParameters); the constants below it are the fixed shape of the
// expressions and of the tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/digit_base.h"

namespace quorvex {

// The grid of a run: mg steps along g on [0, 1], mb along b, my inside one y block of width
// 1/a (so the y step is 1/(a my), base/digit_base.h). Grid points (zg / mg, zb / mb),
// zg = 0..mg, zb = 0..mb; samples y = n/a + zy/(a my), zy = 0..my.
struct RunParameters {
  unsigned mg = 800;
  unsigned mb = 800;
  unsigned my = 800;
};

inline bool operator==(const RunParameters& x, const RunParameters& y) {
  return x.mg == y.mg && x.mb == y.mb && x.my == y.my;
}
inline bool operator!=(const RunParameters& x, const RunParameters& y) { return !(x == y); }

// The largest step count along one axis (mg, mb, and a my along y). Every backend forms the
// grid coordinates zg / mg, zb / mb and zy / (a my) in single precision; up to 2^24 the
// indices and the step counts are exact floats, so the points are the grid's own. The tile
// offsets (signed 32-bit uniforms) and the sample counters then stay far from overflow.
inline constexpr std::uint32_t maxStepCount = std::uint32_t{1} << 24;

// Why grid cannot be run in the base: "" when every value is usable, else one sentence naming
// the value and the limit it breaks (zero steps; a step count above maxStepCount).
std::string fGridProblem(const RunParameters& grid, const DigitBase& base);

// The constants of the default grid, for code that is still written for it alone.
inline constexpr unsigned mg = 800;  // grid steps along g on [0, 1]
inline constexpr unsigned mb = 800;  // grid steps along b on [0, 1]
inline constexpr unsigned my = 800;  // grid steps inside one y block

// The base of the code still written for a = 5 alone (the kernel, certified/, enclosure/);
// a run carries its base as a DigitBase.
inline constexpr unsigned a = 5;  // terms per D-factor, residues q = 0..4, y blocks of width 1/a
inline constexpr unsigned w = 2;  // factor levels combined into D and E
inline constexpr unsigned d = 2;  // highest Taylor order evaluated at the grid points

inline constexpr unsigned tileSize = 200;     // edge of one tile of the (g, b) grid
inline constexpr unsigned localSize = 25;     // work-group edge, local_size_x = local_size_y
inline constexpr unsigned groupsPerTile = 8;  // work groups per axis for a full tile

// Tiles along an axis of last + 1 grid points (indices 0..last): 5 for the default 800.
inline constexpr unsigned fTileCount(unsigned last) { return last / tileSize + 1; }

// Output buffer: tileSize x tileSize points, two floats each (channel 0 = D, channel 1 = E).
// One tile whatever the grid: the tile walk, not the buffer, grows with it.
inline constexpr std::size_t outputFloats = std::size_t{tileSize} * tileSize * 2;
inline constexpr std::size_t outputBytes = outputFloats * sizeof(float);

// Last y blocks of the sums at a = 5: the integer parts of rho^2 + 1 and rho^3 + 1
// (fDigitBase(5) computes the same).
inline constexpr unsigned dLastBlock = 27;
inline constexpr unsigned eLastBlock = 141;

static_assert(tileSize == groupsPerTile * localSize, "a full tile is groupsPerTile groups wide");
static_assert(fTileCount(800) == 5, "the default grid is walked in 5 x 5 tiles");
static_assert(outputFloats == 80000, "the output buffer holds 80,000 floats");

}  // namespace quorvex
