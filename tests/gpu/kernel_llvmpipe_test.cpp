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
#include "tests/gpu/gl_test_context.h"

namespace quorvex {
namespace {

// The output of one group dispatched at (goffset, boffset), in the layout of the buffer.
std::vector<float> fDispatchOneGroup(unsigned goffset, unsigned boffset) {
  std::ostringstream log;
  const unsigned program = fBuildProgram(fKernelHeader(), fKernelBody(), log);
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

// The same group on the CPU backend.
std::vector<float> fCpuGroup(unsigned goffset, unsigned boffset) {
  CpuBackend* cpu = fCreateCpuBackend(RunParameters{}, fCpuDefaultThreads());
  std::vector<float> output(outputFloats);
  const TileBackend backend = fCpuTileBackend(cpu);
  EXPECT_TRUE(backend.fComputeTile(backend.state, goffset, boffset, 1, 1, output.data()));
  fDestroyCpuBackend(cpu);
  return output;
}

TEST_P(KernelGroup, BoundsAtTheFirstPointZerosOutsideTheGridAndTheCpuAgrees) {
  ASSERT_TRUE(fTestContext());
  const GroupCase c = GetParam();
  const std::vector<float> output = fDispatchOneGroup(c.zg, c.zb);
  const std::vector<float> cpu = fCpuGroup(c.zg, c.zb);

  if (c.dsup > 0.0f) {
    EXPECT_NEAR(fAt(output, 0, 0, 0), c.dsup, 2e-4 * c.dsup) << "at " << c.zg << ", " << c.zb;
  }
  for (unsigned x = 0; x < localSize; ++x) {
    for (unsigned y = 0; y < localSize; ++y) {
      const float dsup = fAt(output, x, y, 0);
      const float esup = fAt(output, x, y, 1);
      if (c.zg + x > mg || c.zb + y > mb) {
        EXPECT_EQ(dsup, 0.0f) << "outside the grid at " << x << ", " << y;
        EXPECT_EQ(esup, 0.0f) << "outside the grid at " << x << ", " << y;
        EXPECT_EQ(fAt(cpu, x, y, 0), 0.0f) << "cpu, outside the grid at " << x << ", " << y;
        EXPECT_EQ(fAt(cpu, x, y, 1), 0.0f) << "cpu, outside the grid at " << x << ", " << y;
      } else {
        // E's block sums do not depend on the grid point: the level-1 E-factor, the only
        // place where g and b enter, has modulus 1.
        EXPECT_NEAR(esup, 418.46f, 0.02f) << "at " << c.zg + x << ", " << c.zb + y;
        EXPECT_GT(dsup, 100.0f) << "at " << c.zg + x << ", " << c.zb + y;
        // Both backends evaluate the same bound in single precision, but not with the same
        // operations: the kernel takes sines of arguments up to 892 radians formed in float,
        // the CPU backend uses the periodicity of e and the level-0 factors in double. Their
        // sums of 28 and 142 block maxima agree to a few float roundings of the largest terms.
        for (unsigned channel = 0; channel < 2; ++channel) {
          const float gl = fAt(output, x, y, channel);
          const float host = fAt(cpu, x, y, channel);
          EXPECT_NEAR(host, gl, 1e-5f * gl)
              << "channel " << channel << " at " << c.zg + x << ", " << c.zb + y << std::hexfloat
              << ": gl " << gl << ", cpu " << host;
        }
      }
    }
  }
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
