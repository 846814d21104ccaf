// The bound kernel on a real OpenGL driver (llvmpipe under Xvfb here), through the program's
// own build and dispatch, and the CPU backend against it at every point of the same groups.
// One 25 x 25 group takes 8 to 15 s on one llvmpipe thread, so the suite dispatches a few
// single groups at chosen offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "base/run_parameters.h"
#include "cpu/cpu_backend.h"
#include "gpu/program_build.h"
#include "gpu/tile_dispatch.h"
#include "kernel/kernel_source.h"
#include "kernel/loop_budget.h"
#include "tests/gpu/gl_test_context.h"

namespace quorvex {
namespace {

// The output of one group dispatched at (goffset, boffset), in the layout of the buffer.
std::vector<float> fDispatchOneGroup(unsigned goffset, unsigned boffset,
                                     const RunParameters& grid = {}) {
  std::ostringstream log;
  const unsigned program = fBuildProgram(fKernelHeader(grid), fKernelBody(), log);
  EXPECT_NE(program, 0u) << log.str();
  unsigned buffer = fCreateOutputBuffer(log);
  std::vector<float> output(outputFloats);
  const TileBackend backend = fOpenGLTileBackend(&buffer);
  EXPECT_TRUE(backend.fComputeTile(backend.state, goffset, boffset, 1, 1, output.data()));
  fDeleteComputeObjects(buffer, program);
  return output;
}

float fAt(const std::vector<float>& output, unsigned x, unsigned y, unsigned channel) {
  return output[(x * tileSize + y) * 2 + channel];
}

struct GroupCase {
  unsigned zg, zb;  // first grid point of the group
  float dsup;       // reference dsup at that point, about four significant digits; 0 if none
};

class KernelGroup : public ::testing::TestWithParam<GroupCase> {};

// The same group on the CPU backend; empty when the backend refuses the grid.
std::vector<float> fCpuGroup(unsigned goffset, unsigned boffset, const RunParameters& grid = {}) {
  CpuBackend* cpu = fCreateCpuBackend(grid, fDigitBase(5), fCpuDefaultThreads());
  std::vector<float> output(outputFloats);
  const TileBackend backend = fCpuTileBackend(cpu);
  const bool computed = backend.fComputeTile(backend.state, goffset, boffset, 1, 1, output.data());
  fDestroyCpuBackend(cpu);
  return computed ? output : std::vector<float>();
}

// Both backends agree within 1e-5 relative (see below) at every point of the group inside
// grid, and both store zeros past it.
void fExpectAgreement(const std::vector<float>& gl, const std::vector<float>& cpu,
                      unsigned goffset, unsigned boffset, const RunParameters& grid) {
  for (unsigned x = 0; x < localSize; ++x)
    for (unsigned y = 0; y < localSize; ++y)
      for (unsigned channel = 0; channel < 2; ++channel) {
        const float g = fAt(gl, x, y, channel);
        const float host = fAt(cpu, x, y, channel);
        if (goffset + x > grid.mg || boffset + y > grid.mb) {
          EXPECT_EQ(g, 0.0f) << "gl, outside the grid at " << x << ", " << y;
          EXPECT_EQ(host, 0.0f) << "cpu, outside the grid at " << x << ", " << y;
        } else {
          EXPECT_GT(g, 0.0f);
          EXPECT_NEAR(host, g, 1e-5f * g)
              << "channel " << channel << " at " << goffset + x << ", " << boffset + y
              << std::hexfloat << ": gl " << g << ", cpu " << host;
        }
      }
}

TEST_P(KernelGroup, BoundsAtTheFirstPointZerosOutsideTheGridAndTheCpuAgrees) {
  ASSERT_TRUE(fTestContext());
  const GroupCase c = GetParam();
  const std::vector<float> output = fDispatchOneGroup(c.zg, c.zb);
  const std::vector<float> cpu = fCpuGroup(c.zg, c.zb);

  if (c.dsup > 0.0f) {
    EXPECT_NEAR(fAt(output, 0, 0, 0), c.dsup, 2e-4 * c.dsup) << "at " << c.zg << ", " << c.zb;
  }
  ASSERT_FALSE(cpu.empty());
  for (unsigned x = 0; x < localSize; ++x) {
    for (unsigned y = 0; y < localSize; ++y) {
      if (c.zg + x > mg || c.zb + y > mb) continue;
      // E's block sums do not depend on the grid point: the level-1 E-factor, the only
      // place where g and b enter, has modulus 1.
      EXPECT_NEAR(fAt(output, x, y, 1), 418.46f, 0.02f) << "at " << c.zg + x << ", " << c.zb + y;
      EXPECT_GT(fAt(output, x, y, 0), 100.0f) << "at " << c.zg + x << ", " << c.zb + y;
    }
  }
  // Both backends evaluate the same bound in single precision, but not with the same
  // operations: the kernel takes sines of arguments up to 892 radians formed in float, the CPU
  // backend uses the periodicity of e and the level-0 factors in double. Their sums of 28 and
  // 142 block maxima agree to a few float roundings of the largest terms.
  fExpectAgreement(output, cpu, c.zg, c.zb, RunParameters{});
}

// At the largest my that the loop budget allows, the kernel still adds up every block: a
// software renderer that ended the loops early would lose the last E blocks (at my = 810 the
// E sum drops to 414.39 on llvmpipe). The references are the scalar transcription of the
// kernel (tests/cpu) at that grid, in single precision: dsup 164.50031, esup 418.43475 at the
// last grid point.
TEST(KernelAtAnotherGrid, TheLargestMyOfTheLoopBudgetComputesEveryBlock) {
  ASSERT_TRUE(fTestContext());
  const RunParameters grid{800, 800, softwareLargestMy};
  const std::vector<float> output = fDispatchOneGroup(800, 800, grid);
  EXPECT_NEAR(fAt(output, 0, 0, 0), 164.50031f, 1e-5f * 164.5f);
  EXPECT_NEAR(fAt(output, 0, 0, 1), 418.43475f, 1e-5f * 418.4f);
}

// The kernel at another grid: the header carries mg, mb, my, the domain test follows mg and mb,
// and 101 samples per block are not a multiple of the 9 that one loop iteration takes, so the
// last iteration repeats the block's last sample. The group straddles b = mb.
TEST(KernelAtAnotherGrid, OneGroupAgreesWithTheCpuBackend) {
  ASSERT_TRUE(fTestContext());
  const RunParameters grid{300, 160, 100};
  const std::vector<float> cpu = fCpuGroup(275, 150, grid);
  ASSERT_FALSE(cpu.empty());
  fExpectAgreement(fDispatchOneGroup(275, 150, grid), cpu, 275, 150, grid);
}

INSTANTIATE_TEST_SUITE_P(ReferencePoints, KernelGroup,
                         ::testing::Values(GroupCase{0, 0, 180.18f}, GroupCase{400, 400, 181.75f},
                                           GroupCase{0, 800, 164.51f},
                                           GroupCase{123, 456, 157.20f},
                                           GroupCase{575, 650, 0.0f}),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                           return "g" + std::to_string(info.param.zg) + "_b" +
                                  std::to_string(info.param.zb);
                         });

}  // namespace
}  // namespace quorvex
