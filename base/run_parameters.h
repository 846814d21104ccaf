// The numbers that fix the size and shape of a run, shared by every layer. The grid is a
// run-time value (RunParameters); the constants below it are the defaults and the fixed
// shape of the expressions and of the tiles.
#pragma once

#include <cstddef>

namespace quorvex {

// The grid of a run: mg steps along g on [0, 1], mb along b, my inside one y block of width
// 1/5 (so the y step is 1/(5 my)). Grid points (zg / mg, zb / mb), zg = 0..mg, zb = 0..mb;
// samples y = n/5 + zy/(5 my), zy = 0..my.
struct RunParameters {
  unsigned mg = 800;
  unsigned mb = 800;
  unsigned my = 800;
};

inline constexpr unsigned a = 5;  // terms per D-factor, residues q = 0..4, y blocks of width 1/a
inline constexpr unsigned w = 2;  // factor levels combined into D and E
inline constexpr unsigned d = 2;  // highest Taylor order evaluated at the grid points

inline constexpr unsigned mg = 800;  // grid steps along g on [0, 1]
inline constexpr unsigned mb = 800;  // grid steps along b on [0, 1]
inline constexpr unsigned my = 800;  // grid steps inside one y block

inline constexpr unsigned tileSize = 200;     // edge of one tile of the (g, b) grid
inline constexpr unsigned localSize = 25;     // work-group edge, local_size_x = local_size_y
inline constexpr unsigned groupsPerTile = 8;  // work groups per axis for a full tile
inline constexpr unsigned tileCount = 5;      // tiles per axis: offsets 0, 200, ..., 800

// Samples of one block handled per iteration of the kernel's sample loop. Software rasterisers
// cap the loop iterations of one invocation (llvmpipe: 65,535, shared by all loops), so the
// kernel walks the my + 1 samples of a block in (my + 1) / 9 = 89 iterations of 9 samples.
// The kernel body writes the 9 as a literal.
inline constexpr unsigned samplesPerIteration = 9;

// Output buffer: tileSize x tileSize points, two floats each (channel 0 = D, channel 1 = E).
inline constexpr std::size_t outputFloats = std::size_t{tileSize} * tileSize * 2;
inline constexpr std::size_t outputBytes = outputFloats * sizeof(float);

// Last y blocks of the sums: the integer parts of rho^2 + 1 and rho^3 + 1.
inline constexpr unsigned dLastBlock = 27;
inline constexpr unsigned eLastBlock = 141;

static_assert(tileSize == groupsPerTile * localSize, "a full tile is groupsPerTile groups wide");
static_assert(mg == (tileCount - 1) * tileSize && mb == (tileCount - 1) * tileSize,
              "the last tile along an axis starts at the last grid index");
static_assert(outputFloats == 80000, "the output buffer holds 80,000 floats");
static_assert((my + 1) % samplesPerIteration == 0, "the sample loop covers each block exactly");
static_assert(5 * (eLastBlock + 1) * (1 + (my + 1) / samplesPerIteration) + 5 < 65535,
              "one invocation stays under llvmpipe's loop iteration limit");

}  // namespace quorvex
