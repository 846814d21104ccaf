// The real binary, end to end: its command line, its transcript and its exit codes. The OpenGL
// cases need a display (the test command runs them under Xvfb).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/quorvex_child.h"
#include "tests/support/scratch_directory.h"

namespace quorvex {
namespace {

ChildResult fRun(const std::vector<std::string>& args, const std::string& stopAfter = "",
                 const std::vector<std::string>& env = {}) {
  ChildOptions options;
  options.stopAfter = stopAfter;
  options.env = env;
  return fRunQuorvex(args, options);
}

// The JSON file at path (a record or a witness file); null when it cannot be read.
nlohmann::json fReadJson(const std::string& path) {
  std::ifstream file(path);
  return file.good() ? nlohmann::json::parse(file) : nlohmann::json();
}

// The exact decimals of a record at their JSON pointers ("/bounds/dsup/exact"): the doubles
// of a run pinned to the bit.
void fExpectExactDecimals(const nlohmann::json& record,
                          const std::vector<std::pair<const char*, const char*>>& expected) {
  for (const auto& [pointer, value] : expected) {
    const nlohmann::json::json_pointer at(pointer);
    EXPECT_EQ(record.contains(at) ? record.at(at) : nlohmann::json(), value) << pointer;
  }
}

const char* const limitsAndBuild =
    "Max global work group sizes, x: [0-9]+, y: [0-9]+, z: [0-9]+\n"
    "\\(minimum is x: 65535, y: 65535, z: 65535\\)\n"
    "Max local work group sizes, x: [0-9]+, y: [0-9]+, z: [0-9]+\n"
    "\\(minimum is x: 1024, y: 1024, z: 64\\)\n"
    "Max local shader invocations: [0-9]+\n"
    "\\(minimum is 1024\\)\n"
    "\n"
    "Compiling program\n"
    "Creating buffer\n";

TEST(Binary, OpenGLTranscriptUpToTheFirstProgressItem) {
  const ChildResult run = fRun({}, "Starting computation\n\n0: ");
  ASSERT_TRUE(run.stopped) << run.out << run.err;
  const std::regex transcript(std::string(limitsAndBuild) + "Starting computation\n\n0: ");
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

// A refused command line: its reason on one line, then where the usage is.
const std::regex oneLineRefusal("[^\n]+\nRun with --help for more information\\.\n");

TEST(Binary, BadCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},           {"--backend", "vulkan"}, {"--backend"},
      {"--threads", "0"},    {"--threads", "many"},   {"--threads", "4"},  // gl takes no threads
      {"stray-argument"},    {"--grid", "0,8,8"},     {"--grid", "8,8"},   {"--grid", "8,x,8"},
      {"--json"},            {"--certified", "--backend", "gl"},
  };
  for (const auto& args : cases) {
    const ChildResult run = fRun(args);
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_TRUE(std::regex_match(run.err, oneLineRefusal)) << run.err;
  }
  const ChildResult typo = fRun({"--enclsoe"});
  EXPECT_EQ(typo.err, "The following argument was not expected: --enclsoe (did you mean "
                      "--enclose?)\nRun with --help for more information.\n");
}

// The help agrees with the README: every option it lists is one the README describes, and
// both say what w and d of the parameter line are.
TEST(Binary, HelpAndVersion) {
  const ChildResult help = fRun({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  std::ifstream file(QUORVEX_README);
  // The README's text with its line breaks as spaces, as it reads.
  const std::string readme = std::regex_replace(
      std::string{std::istreambuf_iterator<char>(file), {}}, std::regex("\\s+"), " ");
  ASSERT_FALSE(readme.empty());
  const std::regex listed("\n  (?:-h,)?(--[a-z-]+)");
  int options = 0;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), listed);
       it != std::sregex_iterator(); ++it, ++options) {
    const std::string option = (*it)[1];
    EXPECT_TRUE(readme.find("`" + option) != std::string::npos ||
                readme.find("`scripts/run " + option) != std::string::npos)
        << option << " is in --help but not in the README";
  }
  EXPECT_GE(options, 17) << help.out;
  for (const std::string* text : {&help.out, &readme}) {
    EXPECT_NE(text->find("w = 2"), std::string::npos);
    EXPECT_NE(text->find("d = 2"), std::string::npos);
    EXPECT_NE(text->find("the two levels of phases"), std::string::npos);
    EXPECT_NE(text->find("the order of the Taylor bound"), std::string::npos);
    EXPECT_NE(text->find("dsup = 4631 against Q_D = 2700"), std::string::npos);
  }
  EXPECT_EQ(help.out.find("without --enclose"), std::string::npos) << help.out;

  const ChildResult version = fRun({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("quorvex [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
}

using BinaryRecord = ScratchDirectory;

// A whole OpenGL run at a small grid (one group of one tile): the report for that grid, the
// progress on standard error only, and the record read back against the transcript.
TEST_F(BinaryRecord, OpenGLRunAtASmallGridWritesItsRecord) {
  const ChildResult run = fRun({"--grid", "8,8,8", "--json", path, "--progress"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::smatch report;
  ASSERT_TRUE(std::regex_match(
      run.out, report,
      std::regex(std::string(limitsAndBuild) +
                 "Starting computation\n\n0: 0\n\n"
                 "\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d:\n"
                 "a = 5, w = 2, d = 2, mg = 8, mb = 8, my = 8:\n"
                 "dsup = (\\S+)\nesup = (\\S+)\ntime = (\\d+)\n\nEnter anything to close.\n")))
      << run.out;
  EXPECT_TRUE(std::regex_search(run.err, std::regex("\ntiles 0 of 1\ntiles 1 of 1, done in \\d+ s\n$")))
      << run.err;

  std::ifstream file(path);
  ASSERT_TRUE(file);
  const nlohmann::json record = nlohmann::json::parse(file);
  EXPECT_EQ(record["run"]["backend"], "gl");
  EXPECT_EQ(record["run"]["mode"], "grid");
  EXPECT_TRUE(record["run"]["threads"].is_null());
  EXPECT_EQ(record["run"]["grid"], nlohmann::json({{"mg", 8}, {"mb", 8}, {"my", 8}}));
  EXPECT_EQ(record["run"]["tiles"], 1);
  EXPECT_EQ(record["bounds"]["dsup"]["printed"], report[1].str());
  EXPECT_EQ(record["bounds"]["esup"]["printed"], report[2].str());
  EXPECT_EQ(record["times_ms"]["grid"], std::stoll(report[3].str()));
  // The bounds are the float sums of the recorded remainders and maxima.
  for (const auto& [bound, remainder, maximum] :
       {std::make_tuple("dsup", "drem", "dgrid"), std::make_tuple("esup", "erem", "egrid")}) {
    const float sum = static_cast<float>(record["remainder"][remainder]["value"].get<double>()) +
                      record["grid_maxima"][maximum]["value"].get<float>();
    EXPECT_EQ(record["bounds"][bound]["value"].get<double>(), static_cast<double>(sum)) << bound;
    const unsigned zg = record["grid_maxima"][maximum]["zg"], zb = record["grid_maxima"][maximum]["zb"];
    EXPECT_LE(zg, 8u);
    EXPECT_LE(zb, 8u);
  }
  // The renderer named in the record is the one the note on standard error names.
  const std::string renderer = record["machine"]["gl_renderer"];
  EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
  EXPECT_NE(run.err.find("Note: the OpenGL renderer is " + renderer + ", a software rasterizer"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(record["machine"]["gl_version"].get<std::string>().empty());
#ifdef QUORVEX_CPU_BACKEND  // the target that the cpu backend would use here, naming the machine
  EXPECT_FALSE(record["machine"]["simd_target"].get<std::string>().empty());
#endif
}

// The cpu backend at a small grid, and its record.
TEST_F(BinaryRecord, CpuRunAtASmallGridWritesItsRecord) {
  const ChildResult run = fRun({"--backend", "cpu", "--threads", "2", "--grid", "60,30,17",
                                "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::smatch report;
  ASSERT_TRUE(std::regex_match(
      run.out, report,
      std::regex("Backend: cpu, threads: 2\nStarting computation\n\n0: 0\n\n"
                 "\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d:\n"
                 "a = 5, w = 2, d = 2, mg = 60, mb = 30, my = 17:\n"
                 "dsup = (\\S+)\nesup = (\\S+)\ntime = (\\d+)\n\nEnter anything to close.\n")))
      << run.out;
  EXPECT_EQ(run.err, "");

  std::ifstream file(path);
  ASSERT_TRUE(file);
  const nlohmann::json record = nlohmann::json::parse(file);
  EXPECT_EQ(record["run"]["backend"], "cpu");
  EXPECT_EQ(record["run"]["threads"], 2);
  EXPECT_EQ(record["run"]["grid"], nlohmann::json({{"mg", 60}, {"mb", 30}, {"my", 17}}));
  EXPECT_EQ(record["bounds"]["dsup"]["printed"], report[1].str());
  EXPECT_EQ(record["bounds"]["esup"]["printed"], report[2].str());
  EXPECT_EQ(record["times_ms"]["grid"], std::stoll(report[3].str()));
  EXPECT_FALSE(record["machine"]["simd_target"].get<std::string>().empty());
  EXPECT_TRUE(record["machine"]["gl_renderer"].is_null());
  EXPECT_TRUE(record["machine"]["gl_version"].is_null());
}

// Another base on the cpu backend: the report names it, the record carries it and its block
// counts.
TEST_F(BinaryRecord, CpuRunInBase3WritesItsRecord) {
  const ChildResult run = fRun({"--backend", "cpu", "--base", "3", "--threads", "2", "--grid",
                                "6,5,4", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex("Backend: cpu, threads: 2\nStarting computation\n\n0: 0\n\n"
                          "\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d:\n"
                          "a = 3, w = 2, d = 2, mg = 6, mb = 5, my = 4:\n"
                          "dsup = \\S+\nesup = \\S+\ntime = \\d+\n\nEnter anything to close.\n")))
      << run.out;
  std::ifstream file(path);
  ASSERT_TRUE(file);
  const nlohmann::json record = nlohmann::json::parse(file);
  EXPECT_EQ(record["run"]["parameters"],
            nlohmann::json({{"a", 3}, {"w", 2}, {"d", 2}, {"d_blocks", 12}, {"e_blocks", 38}}));
}

// Bases this build does not take, or not with these options: usage errors before anything
// runs.
TEST(Binary, RefusedBasesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--base", "0"},  {"--base", "-3"}, {"--base", "x"}, {"--base", "17"},
      {"--backend", "gl", "--base", "3"}, {"--base", "3"}, {"--enclose", "--base", "65"},
      {"--certified", "--base", "17"},
  };
  for (const auto& args : cases) {
    const ChildResult run = fRun(args);
    EXPECT_EQ(run.exitCode, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_NE(run.err.find("--base"), std::string::npos) << run.err;
  }
}

// A whole certified run at a small grid: the CPU run's transcript up to the parameter line,
// the four certified lines, and the record with the same texts, their sides and positions.
TEST_F(BinaryRecord, CertifiedRunAtASmallGridReportsBothSidesAndWritesItsRecord) {
  const ChildResult run = fRun({"--certified", "--threads", "2", "--grid", "30,20,12", "--json",
                                path});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::smatch report;
  const std::string number = "(\\d+\\.\\d+)";
  ASSERT_TRUE(std::regex_match(
      run.out, report,
      std::regex("Backend: cpu, threads: 2\nStarting computation\n\n0: 0\n\n"
                 "\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d:\n"
                 "a = 5, w = 2, d = 2, mg = 30, mb = 20, my = 12:\n"
                 "dsup = " + number + " \\(certified upper bound; at zg = (\\d+), zb = (\\d+), q = ([0-4])\\)\n"
                 "esup = " + number + " \\(certified upper bound; q = ([0-4])\\)\n"
                 "dlow = " + number + " \\(certified lower bound; at zg = (\\d+), zb = (\\d+), q = ([0-4])\\)\n"
                 "elow = " + number + " \\(certified lower bound; q = ([0-4])\\)\n"
                 "time = (\\d+)\n\nEnter anything to close.\n")))
      << run.out;
  EXPECT_EQ(run.err, "");
  for (const int text : {1, 5, 7, 11})  // 12 significant digits each
    EXPECT_EQ(report[text].str().size(), 13u) << report[text].str();
  EXPECT_LT(std::stod(report[7].str()), std::stod(report[1].str()));   // dlow < dsup
  EXPECT_LT(std::stod(report[11].str()), std::stod(report[5].str()));  // elow < esup

  std::ifstream file(path);
  ASSERT_TRUE(file);
  const nlohmann::json record = nlohmann::json::parse(file);
  EXPECT_EQ(record["run"]["backend"], "cpu");
  EXPECT_EQ(record["run"]["mode"], "certified");
  const nlohmann::json& bounds = record["bounds"];
  EXPECT_EQ(bounds["dsup"]["printed"], report[1].str());
  EXPECT_EQ(bounds["esup"]["printed"], report[5].str());
  EXPECT_EQ(bounds["dlow"]["printed"], report[7].str());
  EXPECT_EQ(bounds["elow"]["printed"], report[11].str());
  for (const char* name : {"dsup", "esup"}) EXPECT_EQ(bounds[name]["side"], "upper");
  for (const char* name : {"dlow", "elow"}) EXPECT_EQ(bounds[name]["side"], "lower");
  for (const char* name : {"dsup", "esup", "dlow", "elow"}) {
    EXPECT_EQ(bounds[name]["proven"], true);
    EXPECT_EQ(bounds[name]["role"], "bound");
  }
  // Each printed text lies on its side of the exact double it rounds.
  EXPECT_GE(std::stod(report[1].str()), bounds["dsup"]["value"].get<double>());
  EXPECT_LE(std::stod(report[7].str()), bounds["dlow"]["value"].get<double>());
  const nlohmann::json& maxima = record["grid_maxima"];
  EXPECT_EQ(maxima["dgrid"]["zg"], std::stoi(report[2].str()));
  EXPECT_EQ(maxima["dgrid"]["zb"], std::stoi(report[3].str()));
  EXPECT_EQ(maxima["dgrid"]["q"], std::stoi(report[4].str()));
  EXPECT_EQ(bounds["dlow"]["zg"], std::stoi(report[8].str()));
  EXPECT_EQ(bounds["dlow"]["q"], std::stoi(report[10].str()));
  EXPECT_EQ(bounds["elow"]["q"], std::stoi(report[12].str()));
  // The upper bound is the grid part plus the remainder's upper end; both are parts of it.
  EXPECT_GT(bounds["dsup"]["value"].get<double>(),
            maxima["dgrid"]["value"].get<double>() +
                record["remainder"]["drem"]["upper"]["value"].get<double>() * (1 - 1e-15));
  for (const nlohmann::json* part : {&maxima["dgrid"], &record["remainder"]["drem"]})
    EXPECT_EQ((*part)["part_of"], "dsup") << *part;
  for (const nlohmann::json* part : {&maxima["egrid"], &record["remainder"]["erem"]})
    EXPECT_EQ((*part)["part_of"], "esup") << *part;
  // The versions in force: every library of the certified mode, the target dispatched to.
  for (const char* library : {"mpfr", "gmp", "flint", "arb", "highway"})
    EXPECT_TRUE(std::regex_match(record["libraries"][library].get<std::string>(),
                                 std::regex("[0-9]+\\.[0-9]+.*")))
        << library << ": " << record["libraries"][library];
  EXPECT_FALSE(record["machine"]["simd_target"].get<std::string>().empty());
  EXPECT_EQ(record["format_version"], 2);
  EXPECT_EQ(record["times_ms"]["grid"], std::stoll(report[13].str()));
}

// A certified run in another base: the report names the base and its residues (q < 3), the
// record carries the base, its block counts and the certified sections.
TEST_F(BinaryRecord, CertifiedRunInBase3WritesItsRecord) {
  const ChildResult run = fRun({"--certified", "--base", "3", "--threads", "2", "--grid",
                                "12,10,8", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string number = "\\d+\\.\\d+";
  EXPECT_TRUE(std::regex_match(
      run.out,
      std::regex("Backend: cpu, threads: 2\nStarting computation\n\n0: 0\n\n"
                 "\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d:\n"
                 "a = 3, w = 2, d = 2, mg = 12, mb = 10, my = 8:\n"
                 "dsup = " + number + " \\(certified upper bound; at zg = \\d+, zb = \\d+, q = [0-2]\\)\n"
                 "esup = " + number + " \\(certified upper bound; q = [0-2]\\)\n"
                 "dlow = " + number + " \\(certified lower bound; at zg = \\d+, zb = \\d+, q = [0-2]\\)\n"
                 "elow = " + number + " \\(certified lower bound; q = [0-2]\\)\n"
                 "time = \\d+\n\nEnter anything to close.\n")))
      << run.out;
  std::ifstream file(path);
  ASSERT_TRUE(file);
  const nlohmann::json record = nlohmann::json::parse(file);
  EXPECT_EQ(record["run"]["mode"], "certified");
  EXPECT_EQ(record["run"]["parameters"],
            nlohmann::json({{"a", 3}, {"w", 2}, {"d", 2}, {"d_blocks", 12}, {"e_blocks", 38}}));
  EXPECT_EQ(record["bounds"]["dsup"]["proven"], true);
  EXPECT_TRUE(record["margins"]["dabs"]["value"].get<double>() > 0);
}

// The default certified run, to the bit: the four printed bounds with their places, as the
// README shows them, and the exact doubles behind them and behind the grid parts. They are
// those of the walk over every grid point; a faster walk (one that leaves out points proven
// below the maxima) must reach the same ones.
TEST_F(BinaryRecord, DefaultCertifiedRunKeepsEveryDigit) {
  ChildOptions options;
  options.timeoutSeconds = 1800;  // seconds here; minutes under AddressSanitizer on two cores
  const ChildResult run = fRunQuorvex({"--certified", "--json", path}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(
                "a = 5, w = 2, d = 2, mg = 800, mb = 800, my = 800:\n"
                "dsup = 181.808434652 (certified upper bound; at zg = 168, zb = 690, q = 4)\n"
                "esup = 418.507379192 (certified upper bound; q = 4)\n"
                "dlow = 175.261344063 (certified lower bound; at zg = 570, zb = 300, q = 3)\n"
                "elow = 387.999990024 (certified lower bound; q = 4)\n"),
            std::string::npos)
      << run.out;
  const nlohmann::json record = fReadJson(path);
  ASSERT_FALSE(record.is_null());
  fExpectExactDecimals(record, {
      {"/bounds/dsup/exact", "181.808434651728845210527651943266391754150390625"},
      {"/bounds/esup/exact", "418.50737919126805763880838640034198760986328125"},
      {"/bounds/dlow/exact", "175.261344063725488240379490889608860015869140625"},
      {"/bounds/elow/exact", "387.9999900247763662264333106577396392822265625"},
      {"/grid_maxima/dgrid/exact", "181.799775992236078536734567023813724517822265625"},
      {"/grid_maxima/egrid/exact", "418.4560536459110835494357161223888397216796875"},
  });
}

// Past the software renderer's loop budget the run is refused before the kernel is built,
// naming the limit and the way out; at the largest my that fits it goes on.
TEST_F(BinaryRecord, SoftwareRendererLoopBudget) {
  const ChildResult refused = fRun({"--grid", "800,800,810", "--json", path});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out.find("Compiling program"), std::string::npos) << refused.out;
  for (const char* part : {"my = 810 needs 66046 loop iterations", "at most 65535",
                           "at most 809 here", "Use --backend cpu"})
    EXPECT_NE(refused.err.find(part), std::string::npos) << part << "\n" << refused.err;
  EXPECT_FALSE(std::ifstream(path).good()) << "a refused run wrote a record";

  const ChildResult accepted = fRun({"--grid", "800,800,809"}, "Starting computation\n\n0: ");
  EXPECT_TRUE(accepted.stopped) << accepted.out << accepted.err;
}

TEST_F(BinaryRecord, AnUnwritableRecordPathIsRefusedBeforeTheRun) {
  for (const char* backend : {"gl", "cpu"}) {
    const ChildResult run = fRun({"--backend", backend, "--json", directory + "/no/run.json"});
    EXPECT_EQ(run.exitCode, 2) << backend;
    EXPECT_EQ(run.out, "") << backend;  // not even the device limits: no context was made
    EXPECT_NE(run.err.find("cannot create"), std::string::npos) << run.err;
  }
}

// A grid whose run is long is announced on standard error, with the ways that apply to the
// mode (the run is stopped right after the line); one that is not, is not. The rate is the test
// hook's, so the line is the same on every machine: at 1e8 samples a second the 100001^2
// points of 9 y steps take 15 min. The certified run says it after its pilot, from the points
// it expects to evaluate (a fifth or so of the 1001^2, at 1e6 samples a second).
TEST(Binary, ALongGridIsAnnouncedAndAShortOneIsNot) {
  const std::string huge = "100000,100000,8";
  const std::string rest = "a coarser --grid / --enclose \\(proven intervals of the true "
                           "suprema, without a grid\\)\\.\n";
  const std::string threads = "(more --threads \\(2 of \\d+ cores in use\\) / )?";
  struct Case {
    std::vector<std::string> args;
    std::string line;  // a regular expression; "" for none
    const char* rate = "1e8";
  };
  std::vector<Case> cases = {
      {{"--grid", huge}, "This grid needs about 15 min 00 s here\\. Faster: --backend cpu / " + rest},
      {{"--grid", "16,16,8"}, ""}};
#ifdef QUORVEX_CPU_BACKEND
  cases.push_back({{"--backend", "cpu", "--threads", "2", "--grid", huge},
                   "This grid needs about 15 min 00 s here\\. Faster: " + threads + rest});
  cases.push_back({{"--backend", "cpu", "--threads", "2"}, ""});
  cases.push_back({{"--certified", "--threads", "2", "--grid", "1000,1000,800"},
                   "This grid needs about \\d+ min \\d\\d s here\\. Faster: " + threads + rest,
                   "1e6"});
#endif
  for (const Case& c : cases) {
    ChildOptions options;
    options.env = {std::string("QUORVEX_GRID_RATE=") + c.rate};
    options.stopAfterErr = "without a grid).\n";
    options.stopAfter = c.line.empty() ? "0: 0" : "";  // a short run: once a tile is done
    const ChildResult run = fRunQuorvex(c.args, options);
    ASSERT_TRUE(run.stopped) << c.args[0] << "\n" << run.out << run.err;
    if (c.line.empty()) {
      EXPECT_EQ(std::regex_replace(run.err, std::regex("Note: the OpenGL renderer[^\n]*\n"), ""), "");
    } else {
      EXPECT_TRUE(std::regex_search(run.err, std::regex("(^|\n)" + c.line + "$"))) << run.err;
    }
  }
}

// The enclosure's estimate with the rate of the test hook: at a = 12, 1.14e6 units of work (box
// bounds and leaf sums) at 1e3 a second, said before the search (the run is stopped after the
// line); a short one says nothing.
TEST(Binary, TheEnclosureEstimateWithTheHooksRate) {
  ChildOptions slow;
  slow.env = {"QUORVEX_ENCLOSURE_RATE=1e3"};
  slow.stopAfterErr = "proven.\n";
  const ChildResult long12 = fRunQuorvex({"--enclose", "--base", "12", "--tolerance", "1e-9",
                                          "--threads", "2"}, slow);
  ASSERT_TRUE(long12.stopped) << long12.out << long12.err;
  EXPECT_EQ(long12.err, "a = 12 to 1e-9 needs about 18 min 55 s here; --max-seconds is 300, so "
                        "the search will end there with the intervals it has proven.\n");

  ChildOptions fast;
  fast.env = {"QUORVEX_ENCLOSURE_RATE=1e9"};
  const ChildResult short3 = fRunQuorvex({"--enclose", "--base", "3", "--threads", "2"}, fast);
  EXPECT_EQ(short3.exitCode, 0) << short3.err;
  EXPECT_EQ(short3.err, "");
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
    EXPECT_TRUE(std::regex_match(run.err, oneLineRefusal)) << run.err;
  }
}

// A number of a witness file: the exact decimal of a double.
double fExactNumber(const nlohmann::json& text) {
  return std::strtod(text.get<std::string>().c_str(), nullptr);
}

// A short budget keeps the run short and shows the line of an unmet tolerance; the report's
// form and the witness file are otherwise those of the default run.
TEST(Binary, EnclosureTranscriptAndWitnessFile) {
  const std::string witnessPath = ::testing::TempDir() + "quorvex_witness.json";
  const std::string recordPath = ::testing::TempDir() + "quorvex_enclosure_record.json";
  std::remove(witnessPath.c_str());
  std::remove(recordPath.c_str());
  // A budget below the time of the search's first round, whatever the machine: the budget ends
  // it after that round.
  const ChildResult run = fRun({"--enclose", "--max-seconds", "0.001", "--threads", "2",
                                "--witness", witnessPath, "--json", recordPath});
  // An unmet tolerance is no success: its own exit code, and the reason on standard error.
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_TRUE(std::regex_search(
      run.err, std::regex("(^|\n)The tolerance 1e-06 was not met: the time budget of 0\\.001 s "
                          "ended the search; the intervals printed hold \\(exit code 3\\)\\.\n$")))
      << run.err;
  const std::regex transcript(
      "Backend: cpu, threads: 2\n"
      "Starting computation\n"
      "\n"
      "\n"
      "[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}:\n"
      "a = 5, w = 2, d = 2, tolerance = 1e-06:\n"
      "Q_D in \\[1[0-9]{2}\\.[0-9]{9}, [0-9]{3,5}\\.[0-9]{7,9}\\] "
      "\\(gap [0-9.e+-]+; at q = ([013]), s = ([0-9.e-]+) and q = ([0-4]), s = ([0-9.e-]+)\\)\n"
      "Q_E in \\[387\\.999999999, 388\\.000000001\\] \\(gap [0-9.e-]+; at q = 4\\)\n"
      "tolerance not met \\(budget\\): the time budget of 0\\.001 s ended the search; the "
      "intervals hold\\.\n"
      "time = [0-9]+\n"
      "\n"
      "Enter anything to close\\.\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(run.out, match, transcript)) << run.out;
  // The witness's residue is one that the search covers (one of each mirror pair), and its
  // mirror is mu(q) = (-28 - q) mod 5 at s' = -s - 28/(5 rho) modulo 1, printed to 12 digits.
  const int witnessQ = std::stoi(match[1]), mirrorQ = std::stoi(match[3]);
  EXPECT_EQ((28 + witnessQ + mirrorQ) % 5, 0) << run.out;
  const double s = std::stod(match[2]), mirrorS = std::stod(match[4]);
  const double reflected = -s - 28.0 / (5.0 * (5.0 + std::sqrt(29.0)) / 2.0);
  EXPECT_NEAR(reflected - std::floor(reflected), mirrorS, 1e-11) << run.out;

  // The record names the residues searched and the mirror.
  const nlohmann::json record = fReadJson(recordPath);
  ASSERT_FALSE(record.is_null());
  EXPECT_EQ(record["enclosures"]["Q_D"]["residues"], nlohmann::json::array({0, 1, 3}));
  EXPECT_EQ(record["enclosures"]["tolerance_met"], false);
  EXPECT_EQ(record["enclosures"]["end"], "budget");
  EXPECT_TRUE(record["enclosures"]["signal"].is_null());
  EXPECT_EQ(record["enclosures"]["Q_D"]["mirror"]["q"], mirrorQ);
  EXPECT_NEAR(record["enclosures"]["Q_D"]["mirror"]["s"]["value"].get<double>(), mirrorS, 1e-11);

  const nlohmann::json json = fReadJson(witnessPath);
  ASSERT_FALSE(json.is_null());
  EXPECT_EQ(json["Q_D"]["y"].size(), 28u);
  EXPECT_EQ(json["Q_E"]["y"].size(), 142u);
  EXPECT_EQ(json["Q_D"]["b"], "0");
  EXPECT_EQ(json["Q_D"]["g"], json["Q_D"]["s"]);
  EXPECT_LE(fExactNumber(json["Q_D"]["lower"]), fExactNumber(json["Q_D"]["upper"]));
  EXPECT_EQ(json["Q_E"]["q"], 4);
}

// The default enclosure, to the bit: the two printed intervals with the witness and its
// mirror, and the exact doubles of the ends and of the witness. The search's order of work
// depends on the threads, its result must not; at a = 5 it must stay what it has been.
TEST_F(BinaryRecord, DefaultEnclosureKeepsEveryDigit) {
  const ChildResult run = fRun({"--enclose", "--threads", "2", "--json", path});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("a = 5, w = 2, d = 2, tolerance = 1e-06:\n"
                         "Q_D in [175.261385271, 175.261385807] (gap 5.36e-07; at q = 3, "
                         "s = 0.0152767025752 and q = 4, s = 0.906261837448)\n"
                         "Q_E in [387.999999999, 388.000000001] (gap 3.98e-13; at q = 4)\n"),
            std::string::npos)
      << run.out;
  const nlohmann::json record = fReadJson(path);
  ASSERT_FALSE(record.is_null());
  fExpectExactDecimals(record, {
      {"/enclosures/Q_D/lower/exact", "175.26138527123674748509074561297893524169921875"},
      {"/enclosures/Q_D/upper/exact", "175.26138580682760448326007463037967681884765625"},
      {"/enclosures/Q_D/s/exact",
       "0.0152767025751526265564539386332398862577974796295166015625"},
      {"/enclosures/Q_E/lower/exact", "387.9999999999998863131622783839702606201171875"},
      {"/enclosures/Q_E/upper/exact", "388.00000000000028421709430404007434844970703125"},
  });
}

// --enclose --base 3: the parameter line and the record name the base; Q_E = 90 (the classes of
// |P| at a = 3 have the suprema 3, 1, 3, and the 38 blocks of E sum to 12 (3 + 1 + 3) + 6 at
// best); the witness of Q_D has one y per block of the 12 of D, where |D| of the base 3,
// evaluated here in double precision, sums to the lower end.
TEST(Binary, EnclosureOfBaseThree) {
  const std::string witnessPath = ::testing::TempDir() + "quorvex_witness_3.json";
  const std::string recordPath = ::testing::TempDir() + "quorvex_enclosure_record_3.json";
  const ChildResult run = fRun({"--enclose", "--base", "3", "--threads", "2", "--witness",
                                witnessPath, "--json", recordPath});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(
      run.out, match,
      std::regex("a = 3, w = 2, d = 2, tolerance = 1e-06:\n"
                 "Q_D in \\[(\\S+), (\\S+)\\] [^\n]*\nQ_E in \\[(\\S+), (\\S+)\\] "
                 "\\(gap [0-9.e-]+; at q = ([0-2])\\)\n")))
      << run.out;
  EXPECT_LE(std::stod(match[3]), 90.0);
  EXPECT_GE(std::stod(match[4]), 90.0);
  EXPECT_LE(std::stod(match[4]) - std::stod(match[3]), 1e-9);

  const nlohmann::json record = fReadJson(recordPath);
  ASSERT_FALSE(record.is_null());
  EXPECT_EQ(record["run"]["parameters"]["a"], 3);
  EXPECT_EQ(record["run"]["parameters"]["d_blocks"], 12);
  EXPECT_EQ(record["run"]["parameters"]["e_blocks"], 38);
  EXPECT_EQ(record["enclosures"]["Q_D"]["residues"], nlohmann::json::array({0, 1}));

  const nlohmann::json json = fReadJson(witnessPath);
  ASSERT_FALSE(json.is_null());
  ASSERT_EQ(json["Q_D"]["y"].size(), 12u);
  EXPECT_EQ(json["Q_E"]["y"].size(), 38u);
  const unsigned q = json["Q_D"]["q"];
  const double s = fExactNumber(json["Q_D"]["s"]), rho = (3.0 + std::sqrt(13.0)) / 2.0;
  const double tau = 2.0 * M_PI;
  double sum = 0.0;
  for (unsigned n = 0; n < 12; ++n) {
    const double y = fExactNumber(json["Q_D"]["y"][n]);
    EXPECT_TRUE(3.0 * y >= n && 3.0 * y <= n + 1.0) << n;
    std::complex<double> a = 0.0, b = 0.0;
    for (int k = 0; k < 3; ++k) {
      a += std::polar(1.0, tau * k * (y + q / 3.0));
      b += std::polar(1.0, tau * k * (s + y / rho));
    }
    sum += std::abs(a * b + std::polar(1.0, tau * 3.0 * y));
  }
  EXPECT_NEAR(sum, fExactNumber(json["Q_D"]["lower"]), 1e-9);
  EXPECT_NEAR(std::stod(match[1]), sum, 1e-6);
}

// The record of an enclosure run: both ends of each interval as proven bounds with the texts
// the report printed.
TEST_F(BinaryRecord, EnclosureRecordMarksItsEndsAsBounds) {
  // A budget below the time of the first round, whatever the machine.
  const ChildResult run = fRun({"--enclose", "--max-seconds", "0.001", "--threads", "2",
                                "--json", path});
  ASSERT_EQ(run.exitCode, 3) << run.err;  // the budget ends it before the tolerance
  std::smatch printed;
  ASSERT_TRUE(std::regex_search(
      run.out, printed,
      std::regex("Q_D in \\[(\\S+), (\\S+)\\][^\n]*\nQ_E in \\[(\\S+), (\\S+)\\]")))
      << run.out;
  std::ifstream file(path);
  ASSERT_TRUE(file);
  const nlohmann::json record = nlohmann::json::parse(file);
  EXPECT_EQ(record["format_version"], 2);
  const char* names[2] = {"Q_D", "Q_E"};
  for (int i = 0; i < 2; ++i) {
    const nlohmann::json& enclosure = record["enclosures"][names[i]];
    for (const char* end : {"lower", "upper"}) {
      EXPECT_EQ(enclosure[end]["role"], "bound") << names[i] << " " << end;
      EXPECT_EQ(enclosure[end]["proven"], true) << names[i] << " " << end;
      EXPECT_EQ(enclosure[end]["side"], end) << names[i];
    }
    EXPECT_EQ(enclosure["lower"]["printed"], printed[2 * i + 1].str()) << names[i];
    EXPECT_EQ(enclosure["upper"]["printed"], printed[2 * i + 2].str()) << names[i];
  }
  for (const char* library : {"mpfr", "gmp", "flint", "arb"})
    EXPECT_FALSE(record["libraries"][library].get<std::string>().empty()) << library;
}


// The files of the scratch directory, but for the names given.
std::vector<std::string> fFilesBut(const std::string& directory,
                                   const std::vector<std::string>& names) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." &&
          std::find(names.begin(), names.end(), name) == names.end())
        files.push_back(name);
    }
    closedir(dir);
  }
  return files;
}

// A signal during an enclosure at a = 12, once the search shows its first state (a few seconds
// in on two threads): the search ends at its next round, and the run prints the intervals it
// has proven, marked, writes its record and witness, and ends with the code of an unmet
// tolerance, without the prompt. A second signal ends the run at once, by that signal, before
// anything is written. Q_D and Q_E of a = 12 lie in [qd0, qd1] and [qe0, qe1] (a search to the
// precision of its bounds, gap 1.1e-11, and the closed form's enclosure): the intervals
// printed, which hold them, must meet these, and their digits also bound the exact ends.
TEST_F(BinaryRecord, ASignalStopsTheEnclosureWithWhatIsProven) {
  const double qd[2] = {1373.68008056745, 1373.68008056747};
  const double qe[2] = {5808.8189288694, 5808.8189288695};
  const std::string witnessPath = directory + "/witness.json";
  struct Case {
    std::vector<int> signals;
    int exitCode, endedBy;  // the exit code, or the signal that ended the run
  };
  const Case cases[] = {
      {{SIGINT}, 3, 0},
      {{SIGTERM}, 3, 0},
      {{SIGINT, SIGINT}, -1, SIGINT},
      {{SIGTERM, SIGINT}, -1, SIGINT},
  };
  for (const Case& c : cases) {
    const char* name = c.signals[0] == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE(testing::Message() << name << " x " << c.signals.size());
    ChildOptions options;
    options.signals.push_back({"Q_D: ", c.signals[0]});
    if (c.signals.size() > 1) options.signals.push_back({"a second signal", c.signals[1]});
    const ChildResult run = fRunQuorvex({"--enclose", "--base", "12", "--tolerance", "1e-9",
                                         "--threads", "2", "--progress", "--json", path,
                                         "--witness", witnessPath},
                                        options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.signal, c.endedBy) << run.err;
    EXPECT_NE(run.err.find("Stopping the search at its next round; a second signal ends the "
                           "run at once.\n"),
              std::string::npos)
        << run.err;
    if (c.endedBy != 0) {  // at once: nothing printed after the progress, nothing written
      EXPECT_EQ(run.out.find("Q_D in"), std::string::npos) << run.out;
      EXPECT_TRUE(fFilesBut(directory, {}).empty());
      continue;
    }
    std::smatch printed;
    ASSERT_TRUE(std::regex_search(
        run.out, printed,
        std::regex("\nQ_D in \\[(\\S+), (\\S+)\\][^\n]*\nQ_E in \\[(\\S+), (\\S+)\\][^\n]*\n"
                   "tolerance not met \\(stopped\\): " + std::string(name) +
                   " ended the search after \\d+\\.\\d s; the intervals hold\\.\ntime = \\d+\n\n$")))
        << run.out;
    EXPECT_LE(std::stod(printed[1]), qd[1]);
    EXPECT_GE(std::stod(printed[2]), qd[0]);
    EXPECT_LE(std::stod(printed[3]), qe[1]);
    EXPECT_GE(std::stod(printed[4]), qe[0]);
    EXPECT_NE(run.err.find("The tolerance 1e-09 was not met: " + std::string(name) +
                           " ended the search after "),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("\nQ_D: stopped at \\d+\\.\\d s of 300 s, ")))
        << run.err;

    const nlohmann::json record = fReadJson(path);
    ASSERT_FALSE(record.is_null());
    EXPECT_EQ(record["enclosures"]["tolerance_met"], false);
    EXPECT_EQ(record["enclosures"]["end"], "stopped");
    EXPECT_EQ(record["enclosures"]["signal"], name);
    const nlohmann::json& d = record["enclosures"]["Q_D"];
    EXPECT_EQ(d["lower"]["printed"], printed[1].str());
    EXPECT_EQ(d["upper"]["printed"], printed[2].str());
    EXPECT_LE(d["lower"]["value"].get<double>(), qd[1]);
    EXPECT_GE(d["upper"]["value"].get<double>(), qd[0]);
    const nlohmann::json witness = fReadJson(witnessPath);
    ASSERT_FALSE(witness.is_null());
    EXPECT_EQ(witness["Q_D"]["y"].size(), 147u);
    EXPECT_EQ(witness["Q_D"]["lower"], d["lower"]["exact"]);
    EXPECT_EQ(std::remove(witnessPath.c_str()), 0);
    EXPECT_EQ(std::remove(path.c_str()), 0);
  }
}

// A grid run stopped by a signal ends by it (the shell's 130 for SIGINT) and leaves no file:
// a part of a grid bounds nothing.
TEST_F(BinaryRecord, AGridRunEndsAtOnceOnASignalAndLeavesNothing) {
  const std::string values = directory + "/values.npy";
  struct Case {
    std::vector<std::string> mode;
    int signal;
  };
  const Case cases[] = {
      {{"--backend", "cpu"}, SIGINT},
      {{"--certified"}, SIGTERM},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.mode;
    for (const char* arg : {"--threads", "2", "--grid", "800,800,800", "--progress"})
      args.push_back(arg);
    for (const std::string& arg : {std::string("--json"), path, std::string("--grid-values"), values})
      args.push_back(arg);
    ChildOptions options;
    options.signals.push_back({"tiles 0 of 25", c.signal});
    const ChildResult run = fRunQuorvex(args, options);
    EXPECT_EQ(run.signal, c.signal) << c.mode[0] << "\n" << run.err;
    EXPECT_EQ(run.out.find("dsup ="), std::string::npos) << run.out;
    EXPECT_TRUE(fFilesBut(directory, {}).empty()) << c.mode[0];
  }
}

}  // namespace
}  // namespace quorvex
