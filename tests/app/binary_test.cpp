// The real binary, end to end: its command line, its transcript and its exit codes. The OpenGL
// cases need a display (the test command runs them under Xvfb).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

TEST(Binary, CpuTranscriptUpToTheFirstTile) {
  const ChildResult run = fRun({"--backend", "cpu", "--threads", "2"}, "0: 0, ");
  ASSERT_TRUE(run.stopped) << run.out << run.err;
  EXPECT_EQ(run.out, "Backend: cpu, threads: 2\nStarting computation\n\n0: 0, ");
}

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

TEST(Binary, EnclosureOptionErrorsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--enclose", "--backend", "gl"},      {"--enclose", "--tolerance", "0"},
      {"--enclose", "--tolerance", "-1e-6"}, {"--enclose", "--tolerance", "abc"},
      {"--enclose", "--tolerance", "nan"},   {"--enclose", "--tolerance", "inf"},
      {"--enclose", "--max-seconds", "0"},   {"--enclose", "--max-seconds", "soon"},
      {"--tolerance", "1e-3"},  // without --enclose
  };
  for (const auto& args : cases) {
    const ChildResult run = fRun(args);
    EXPECT_EQ(run.exitCode, 2) << args[1] << " " << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
  }
}

// A short budget keeps the run short and shows the line of an unmet tolerance; the report's
// form and the witness file are otherwise those of the default run.
TEST(Binary, EnclosureTranscriptAndWitnessFile) {
  const std::string witnessPath = ::testing::TempDir() + "quorvex_witness.json";
  std::remove(witnessPath.c_str());
  const ChildResult run = fRun({"--enclose", "--max-seconds", "0.5", "--threads", "2", "--witness",
                                witnessPath});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::regex transcript(
      "Backend: cpu, threads: 2\n"
      "Starting computation\n"
      "\n"
      "\n"
      "[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}:\n"
      "a = 5, w = 2, d = 2, tolerance = 1e-06:\n"
      "Q_D in \\[1[0-9]{2}\\.[0-9]{9}, [0-9]{3}\\.[0-9]{9}\\] "
      "\\(gap [0-9.e+-]+; at q = [0-4], s = [0-9.e-]+\\)\n"
      "Q_E in \\[387\\.999999999, 388\\.000000001\\] \\(gap [0-9.e-]+; at q = 4\\)\n"
      "The tolerance was not met: the time budget of 0\\.5 s ended the search\\.\n"
      "time = [0-9]+\n"
      "\n"
      "Enter anything to close\\.\n");
  EXPECT_TRUE(std::regex_match(run.out, transcript)) << run.out;

  std::ifstream file(witnessPath);
  ASSERT_TRUE(file.good());
  const nlohmann::json json = nlohmann::json::parse(file);
  const auto fValue = [](const nlohmann::json& text) {
    return std::strtod(text.get<std::string>().c_str(), nullptr);
  };
  EXPECT_EQ(json["Q_D"]["y"].size(), 28u);
  EXPECT_EQ(json["Q_E"]["y"].size(), 142u);
  EXPECT_EQ(json["Q_D"]["b"], "0");
  EXPECT_EQ(json["Q_D"]["g"], json["Q_D"]["s"]);
  EXPECT_LE(fValue(json["Q_D"]["lower"]), fValue(json["Q_D"]["upper"]));
  EXPECT_EQ(json["Q_E"]["q"], 4);
}

}  // namespace
}  // namespace quorvex
