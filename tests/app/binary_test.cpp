// The real binary, end to end: its command line, its transcript and its exit codes. The OpenGL
// cases need a display (the test command runs them under Xvfb).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/app/child_process.h"

namespace quorvex {
namespace {

const std::string binary = QUORVEX_BINARY;

ChildResult fRun(std::vector<std::string> args, const std::string& stopAfter = "",
                 const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), binary);
  return fRunChild(args, env, "", stopAfter, 300);
}

TEST(Binary, OpenGLTranscriptUpToTheFirstProgressItem) {
  const ChildResult run = fRun({}, "Starting computation\n\n0: ");
  ASSERT_TRUE(run.stopped) << run.out << run.err;
  const std::regex transcript(
      "Max global work group sizes, x: [0-9]+, y: [0-9]+, z: [0-9]+\n"
      "\\(minimum is x: 65535, y: 65535, z: 65535\\)\n"
      "Max local work group sizes, x: [0-9]+, y: [0-9]+, z: [0-9]+\n"
      "\\(minimum is x: 1024, y: 1024, z: 64\\)\n"
      "Max local shader invocations: [0-9]+\n"
      "\\(minimum is 1024\\)\n"
      "\n"
      "Compiling program\n"
      "Creating buffer\n"
      "Starting computation\n"
      "\n"
      "0: ");
  EXPECT_TRUE(std::regex_match(run.out, transcript)) << run.out;
}

#ifdef QUORVEX_CPU_BACKEND  // the tool offers --backend cpu only where the backend is built
TEST(Binary, CpuTranscriptUpToTheFirstTile) {
  const ChildResult run = fRun({"--backend", "cpu", "--threads", "2"}, "0: 0, ");
  ASSERT_TRUE(run.stopped) << run.out << run.err;
  EXPECT_EQ(run.out, "Backend: cpu, threads: 2\nStarting computation\n\n0: 0, ");
}
#endif

TEST(Binary, ContextWithoutOpenGL43EndsTheRunWithCode1) {
  const ChildResult run = fRun({}, "", {"MESA_GL_VERSION_OVERRIDE=4.2"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("OpenGL 4.3 is required"), std::string::npos) << run.err;
}

TEST(Binary, BadCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},           {"--backend", "vulkan"}, {"--backend"},
      {"--threads", "0"},    {"--threads", "many"},   {"--threads", "4"},  // gl takes no threads
      {"stray-argument"},
  };
  for (const auto& args : cases) {
    const ChildResult run = fRun(args);
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
  }
}

TEST(Binary, HelpAndVersion) {
  const ChildResult help = fRun({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--backend"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--threads"), std::string::npos) << help.out;

  const ChildResult version = fRun({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("quorvex [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
}

}  // namespace
}  // namespace quorvex
