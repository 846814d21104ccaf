// The whole driver sequence, from "Starting computation" to the exit code, with a backend of
// the test's own: the transcript, the bounds as the sums of the remainders and the grid
// maxima, the prompt, the failure path, the progress and the record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/output/grid_values.h"
#include "app/runs/bound_run.h"
#include "app/record/run_record.h"
#include "remainder/remainder_bound.h"
#include "tests/support/scratch_directory.h"

namespace quorvex {
namespace {

// The grid of these runs: 1 x 3 tiles, the last one of a single group.
const RunParameters testGrid{30, 420, 9};

// D is 150.5 at (17, 333) and 3 elsewhere; E is 400.25 at (2, 0) and 1 elsewhere. The two
// maxima differ, and both differ from the remainders, so a report that swaps or drops any of
// them shows.
constexpr float dPeak = 150.5f;
constexpr float ePeak = 400.25f;

struct TestBackend {
  RunParameters grid = testGrid;
  int failAt = -1;  // index of the tile that fails, or -1
  int tiles = 0;
};

bool fTestTile(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
               unsigned groupsB, float* out) {
  auto& backend = *static_cast<TestBackend*>(state);
  if (backend.tiles++ == backend.failAt) return false;
  for (unsigned x = 0; x < groupsG * localSize; ++x)
    for (unsigned y = 0; y < groupsB * localSize; ++y) {
      const unsigned zg = goffset + x, zb = boffset + y;
      const bool inside = zg <= backend.grid.mg && zb <= backend.grid.mb;
      out[(x * tileSize + y) * 2] = !inside ? 0.0f : zg == 17 && zb == 333 ? dPeak : 3.0f;
      out[(x * tileSize + y) * 2 + 1] = !inside ? 0.0f : zg == 2 && zb == 0 ? ePeak : 1.0f;
    }
  return true;
}

struct DriveResult {
  int exitCode = -1;
  std::string out, err, inputLeft;
  int released = 0;
  std::string outAtRelease;  // the transcript when the backend's objects were released
  nlohmann::ordered_json record;
};

DriveResult fDrive(const RunSettings& settings, const std::string& input, int failAt = -1) {
  TestBackend backend;
  backend.failAt = failAt;
  std::vector<float> outputCopy(outputFloats);
  std::istringstream in(input);
  std::ostringstream out, err;
  DriveResult result;
  result.record = fNewRecord(settings, 3);
  result.exitCode = fDriveRun({fTestTile, &backend}, outputCopy.data(), settings, result.record,
                              {in, out, err}, [&] {
                                ++result.released;
                                result.outAtRelease = out.str();
                              });
  result.out = out.str();
  result.err = err.str();
  in.clear();
  result.inputLeft.assign(std::istreambuf_iterator<char>(in), {});
  return result;
}

// The report's text of a bound: 8 significant digits, general notation.
std::string fPrinted(float bound) {
  std::ostringstream text;
  text << std::setprecision(8) << bound;
  return text.str();
}

struct ExpectedBounds {
  double drem, erem;
  std::string dsup, esup;
};

ExpectedBounds fExpectedBounds() {
  ExpectedBounds e{};
  fDESupRemainder(testGrid, fDigitBase(5), e.drem, e.erem);
  // dsup = float(drem) + dmax in float arithmetic, likewise esup.
  e.dsup = fPrinted(static_cast<float>(e.drem) + dPeak);
  e.esup = fPrinted(static_cast<float>(e.erem) + ePeak);
  return e;
}

RunSettings fSettings() {
  RunSettings settings;
  settings.grid = testGrid;
  return settings;
}

TEST(DriveRun, TranscriptBoundsAndPromptOfACompleteRun) {
  const ExpectedBounds expected = fExpectedBounds();
  ASSERT_GT(expected.drem, 1.0);  // coarse steps: a remainder no report could hide
  const DriveResult run = fDrive(fSettings(), "\n\n   \n42\nrest");

  EXPECT_EQ(run.exitCode, 0);
  const std::regex transcript(
      "Starting computation\n\n"
      "0: 0, 1, 2\n"
      "\n"
      "\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d:\n"
      "a = 5, w = 2, d = 2, mg = 30, mb = 420, my = 9:\n"
      "dsup = " + expected.dsup + "\n"
      "esup = " + expected.esup + "\n"
      "time = \\d+\n"
      "\n"
      "Enter anything to close.\n");
  EXPECT_TRUE(std::regex_match(run.out, transcript))
      << run.out << "expected dsup " << expected.dsup << ", esup " << expected.esup;
  EXPECT_EQ(run.err, "");

  // Released once, after the report and before the prompt.
  EXPECT_EQ(run.released, 1);
  EXPECT_EQ(run.outAtRelease + "Enter anything to close.\n", run.out);
  // The prompt reads one integer: the blank lines are skipped, the line after it stays.
  EXPECT_EQ(run.inputLeft, "\nrest");
}

TEST(DriveRun, AnyEntryOrTheEndOfInputEndsThePromptWithCode0) {
  for (const char* input : {"\n\nnot a number\n", "", "\n \n"}) {
    const DriveResult run = fDrive(fSettings(), input);
    EXPECT_EQ(run.exitCode, 0) << input;
    EXPECT_NE(run.out.find("Enter anything to close.\n"), std::string::npos) << input;
  }
}

TEST(DriveRun, AFailedTileEndsWithCode1AMessageAndNoBounds) {
  const DriveResult run = fDrive(fSettings(), "1\n", 1);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Starting computation\n\n0: 0, \n");
  EXPECT_EQ(run.err, "A tile could not be computed or read back; no bounds are reported.\n");
  EXPECT_EQ(run.released, 1);
  EXPECT_EQ(run.inputLeft, "1\n");  // no prompt
}

TEST(DriveRun, ProgressGoesToTheErrorStreamAndLeavesTheTranscriptAlone) {
  RunSettings settings = fSettings();
  settings.progress = true;
  const DriveResult run = fDrive(settings, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.find("tiles"), std::string::npos) << run.out;
  // Whole lines, as on a pipe: the start, what the pace lets through, the end.
  const std::regex progress(
      "tiles 0 of 3\n(tiles [12] of 3, about \\d+ s left\n)*tiles 3 of 3, done in \\d+ s\n");
  EXPECT_TRUE(std::regex_match(run.err, progress)) << run.err;

  // A failed walk ends the progress without a last line; the message starts a line of its own.
  const DriveResult failed = fDrive(settings, "", 1);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(std::regex_match(
      failed.err, std::regex("tiles 0 of 3\n(tiles 1 of 3, about \\d+ s left\n)?A tile could not "
                             "be computed or read back; no bounds are reported.\n")))
      << failed.err;
}

using DriveRunRecord = ScratchDirectory;

// The record of the run, read back from its file, against the transcript and the inputs.
TEST_F(DriveRunRecord, TheRecordHoldsWhatTheRunPrinted) {
  RunSettings settings = fSettings();
  settings.recordPath = path;
  const DriveResult run = fDrive(settings, "");
  ASSERT_EQ(run.exitCode, 0) << run.err;

  std::ifstream file(settings.recordPath);
  ASSERT_TRUE(file) << settings.recordPath;
  const nlohmann::json record = nlohmann::json::parse(file);

  std::smatch printed;
  ASSERT_TRUE(std::regex_search(run.out, printed,
                                std::regex("dsup = (\\S+)\nesup = (\\S+)\ntime = (\\d+)\n")));
  const ExpectedBounds expected = fExpectedBounds();

  EXPECT_EQ(record["format"], "quorvex run record");
  EXPECT_EQ(record["format_version"], 2);
  EXPECT_EQ(record["run"]["mode"], "grid");
  EXPECT_EQ(record["run"]["backend"], "gl");
  EXPECT_EQ(record["run"]["threads"], 3);
  EXPECT_EQ(record["run"]["grid"], nlohmann::json({{"mg", 30}, {"mb", 420}, {"my", 9}}));
  EXPECT_EQ(record["run"]["tiles"], 3);
  EXPECT_EQ(record["remainder"]["drem"]["value"].get<double>(), expected.drem);
  EXPECT_EQ(record["remainder"]["erem"]["value"].get<double>(), expected.erem);

  const nlohmann::json& dgrid = record["grid_maxima"]["dgrid"];
  const nlohmann::json& egrid = record["grid_maxima"]["egrid"];
  EXPECT_EQ(dgrid["value"].get<double>(), dPeak);
  EXPECT_EQ(dgrid["zg"], 17);
  EXPECT_EQ(dgrid["zb"], 333);
  EXPECT_EQ(egrid["value"].get<double>(), ePeak);
  EXPECT_EQ(egrid["zg"], 2);
  EXPECT_EQ(egrid["zb"], 0);
  // The remainders and the grid maxima are the parts of the bounds, not bounds themselves.
  for (const auto& [section, name, bound] :
       {std::make_tuple("remainder", "drem", "dsup"), std::make_tuple("remainder", "erem", "esup"),
        std::make_tuple("grid_maxima", "dgrid", "dsup"),
        std::make_tuple("grid_maxima", "egrid", "esup")}) {
    EXPECT_EQ(record[section][name]["role"], "part") << name;
    EXPECT_EQ(record[section][name]["part_of"], bound) << name;
  }

  const char* names[2] = {"dsup", "esup"};
  for (int i = 0; i < 2; ++i) {
    const nlohmann::json& bound = record["bounds"][names[i]];
    EXPECT_EQ(bound["printed"], printed[i + 1].str()) << names[i];
    EXPECT_EQ(bound["side"], "upper");
    EXPECT_EQ(bound["role"], "bound");
    // The value is the float that was printed, and the exact text is that same number.
    const double value = bound["value"].get<double>();
    EXPECT_EQ(fPrinted(static_cast<float>(value)), printed[i + 1].str()) << names[i];
    EXPECT_EQ(static_cast<double>(static_cast<float>(value)), value) << names[i];
    EXPECT_EQ(std::strtold(bound["exact"].get<std::string>().c_str(), nullptr),
              static_cast<long double>(value))
        << bound["exact"];
  }
  EXPECT_EQ(record["times_ms"]["grid"], std::stoll(printed[3].str()));
  EXPECT_GE(record["times_ms"]["run"].get<long long>(), record["times_ms"]["grid"].get<long long>());
  EXPECT_TRUE(std::regex_match(record["tool"]["version"].get<std::string>(),
                               std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
  EXPECT_FALSE(record["tool"]["revision"].get<std::string>().empty());
  EXPECT_TRUE(record["machine"]["cpu_model"].is_string());
  // The build and the libraries as the binary reports them.
  EXPECT_NE(record["build"]["flags"].get<std::string>().find("-ffp-contract=off"),
            std::string::npos)
      << record["build"];
  EXPECT_FALSE(record["build"]["compiler"].get<std::string>().empty());
  for (const char* library : {"mpfr", "gmp"})
    EXPECT_TRUE(std::regex_match(record["libraries"][library].get<std::string>(),
                                 std::regex("[0-9]+\\.[0-9]+(\\.[0-9]+)?.*")))
        << library << ": " << record["libraries"][library];
}

// The float at byte offset `at` of a little-endian file.
float fLittleEndianFloat(const std::string& bytes, std::size_t at) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(bytes[at + i]);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// --grid-values: every grid point of the three tiles at [zg][zb][channel] of a (31, 421, 2)
// float array, D's peak and E's peak where the backend put them and nowhere else.
TEST_F(DriveRunRecord, TheGridValuesHoldEveryPointOfTheWalk) {
  RunSettings settings = fSettings();
  settings.gridValuesPath = path;
  const DriveResult run = fDrive(settings, "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  // The dict, then the run it is of (for matching it to its record), padded to 64 bytes.
  const std::string header =
      "{'descr': '<f4', 'fortran_order': False, 'shape': (31, 421, 2), } # " +
      fGridValuesDescription(settings);
  EXPECT_NE(header.find("mode grid, backend gl, a 5, grid 30,420,"), std::string::npos) << header;
  ASSERT_GE(bytes.size(), 10u);
  const std::size_t start =
      10 + (static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8);
  EXPECT_EQ(start % 64, 0u);
  EXPECT_LT(start - 10 - header.size(), 65u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  EXPECT_EQ(bytes.substr(10, header.size()), header);
  EXPECT_EQ(bytes.substr(10 + header.size(), start - 11 - header.size()),
            std::string(start - 11 - header.size(), ' '));
  EXPECT_EQ(bytes[start - 1], '\n');
  ASSERT_EQ(bytes.size(), start + 31 * 421 * 2 * 4);
  unsigned others = 0;
  for (unsigned zg = 0; zg <= 30; ++zg)
    for (unsigned zb = 0; zb <= 420; ++zb) {
      const std::size_t at = start + (std::size_t{zg} * 421 + zb) * 8;
      const float dValue = fLittleEndianFloat(bytes, at), eValue = fLittleEndianFloat(bytes, at + 4);
      if (zg == 17 && zb == 333) {
        EXPECT_EQ(dValue, dPeak);
      } else if (zg == 2 && zb == 0) {
        EXPECT_EQ(eValue, ePeak);
      } else {
        others += dValue == 3.0f && eValue == 1.0f;
      }
    }
  EXPECT_EQ(others, 31u * 421 - 2);
}

// An output file that cannot be written fails the run after the report, with its reason.
TEST(DriveRun, AnOutputThatCannotBeWrittenFailsTheRunAfterTheReport) {
  const std::string missing = "/nonexistent-quorvex-directory/";
  for (const bool record : {true, false}) {
    RunSettings settings = fSettings();
    (record ? settings.recordPath : settings.gridValuesPath) = missing + "out";
    const DriveResult run = fDrive(settings, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("dsup = "), std::string::npos);
    EXPECT_EQ(run.err, std::string(record ? "--json " : "--grid-values ") + missing + "out: " +
                           (record ? "the record" : "the grid values") +
                           " could not be written: cannot create " + missing +
                           "out: the directory /nonexistent-quorvex-directory does not exist\n");
    EXPECT_EQ(run.out.find("Enter anything to close."), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace quorvex
