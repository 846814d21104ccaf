// Building the kernel on a real driver, and what a failed build does to the run.
#include <gtest/gtest.h>

#include <sstream>

#include "app/runs/run_opengl.h"
#include "gpu/compute_context.h"
#include "gpu/program_build.h"
#include "kernel/kernel_source.h"
#include "tests/gpu/gl_test_context.h"

namespace quorvex {
namespace {

// Checks the renderer-name test on plain strings, then calls fBuildProgram with the real kernel
// body and with this one, which assigns to a name it never declares, so the compiler must reject
// it. Both direct builds first require fTestContext, then judge the returned program id and the
// text in the stream. The last test sends the same broken body through fRunOnOpenGL and checks the
// return code and both output streams.
const char* const brokenBody = "void main()\n{\n\tundeclaredName = 1.0;\n}\n";

TEST(ComputeContext, SoftwareRenderersByName) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // The Radeon name contains "LLVM" yet is hardware, so matching that word alone would misjudge
  // it.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"AMD Radeon RX 7900 XTX (radeonsi, navi31, LLVM 15.0.7, DRM 3.52)", false},
      {"NVIDIA GeForce RTX 4090/PCIe/SSE2", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fIsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

TEST(ProgramBuild, TheKernelBuildsAndPrintsOnlyItsHeading) {
  ASSERT_TRUE(fTestContext());
  std::ostringstream out;
  const unsigned program = fBuildProgram(fKernelHeader(RunParameters{}), fKernelBody(), out);
  EXPECT_NE(program, 0u);
  // Exact equality, so extra text such as a driver warning fails the test even with a nonzero
  // program.
  EXPECT_EQ(out.str(), "Compiling program\n");
}

TEST(ProgramBuild, ACompileFailureReportsTheDriverLog) {
  ASSERT_TRUE(fTestContext());
  std::ostringstream out;
  EXPECT_EQ(fBuildProgram(fKernelHeader(RunParameters{}), brokenBody, out), 0u);
  const std::string text = out.str();
  // Searching backwards from position 0 can match only at the start, making this a prefix test.
  ASSERT_EQ(text.rfind("Compiling program\n", 0), 0u) << text;
  EXPECT_NE(text.find("undeclaredName"), std::string::npos) << text;  // the driver's own words
}

TEST(ProgramBuild, ARunWithAKernelThatDoesNotBuildEndsWithCode1AndNoBounds) {
  std::istringstream in("1\n");
  std::ostringstream out, err;
  EXPECT_EQ(fRunOnOpenGL(brokenBody, RunSettings{}, {in, out, err}), 1);
  EXPECT_NE(err.str().find("The kernel program could not be built; no bounds are computed."),
            std::string::npos) << err.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("Compiling program\n"), std::string::npos) << text;
  EXPECT_NE(text.find("undeclaredName"), std::string::npos) << text;
  EXPECT_EQ(text.find("Creating buffer"), std::string::npos) << text;
  EXPECT_EQ(text.find("dsup"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvex
