// The progress rule, alike in every mode: shown by itself when standard error is a terminal
// (drawn in place there), as lines with --progress, and nothing without either; standard
// output is the same in all three cases. Each mode runs a short problem of its own; the gl
// one needs a display (the test command runs it under Xvfb).
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/quorvex_child.h"

namespace quorvex {
namespace {

struct Mode {
  const char* name;
  std::vector<std::string> args;
  std::string lines;    // the progress with --progress on a pipe, a regular expression
  std::string inPlace;  // how a drawing starts on the terminal: the text, then back over it
  std::string last;     // the final line that stays on the terminal
};

// The name in test listings, in place of the bytes.
void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

const std::string tileLines = "tiles 0 of 1(, about \\d+ s left)?\n(tiles 0 of 1.*\n)*"
                              "tiles 1 of 1, done in \\d+ s\n";
const std::string searchLines = "Q_E: enclosing\n(Q_D: \\d+\\.\\d s of 300 s, gap \\S+, boxes \\d+, "
                                "pruned \\d+\n)*Q_D: done in \\d+\\.\\d s, gap \\S+, boxes \\d+, "
                                "pruned \\d+\n";

// Standard output without what differs from run to run: the time stamp and the times.
std::string fStable(const std::string& out) {
  return std::regex_replace(
      std::regex_replace(out, std::regex("\\d\\d\\.\\d\\d\\.\\d{4}, \\d\\d:\\d\\d:\\d\\d:"), "STAMP"),
      std::regex("time = \\d+"), "time = T");
}

// Standard error without the software renderer's note, which the gl mode prints always.
std::string fWithoutNote(const std::string& err) {
  return std::regex_replace(err, std::regex("Note: the OpenGL renderer is [^\n]*\n"), "");
}

class ProgressInEveryMode : public ::testing::TestWithParam<Mode> {};

TEST_P(ProgressInEveryMode, OnATerminalWithProgressAndSilentOtherwise) {
  const Mode& mode = GetParam();
  const ChildResult silent = fRunQuorvex(mode.args);
  ASSERT_EQ(silent.exitCode, 0) << silent.err;
  EXPECT_EQ(fWithoutNote(silent.err), "");

  std::vector<std::string> forced = mode.args;
  forced.push_back("--progress");
  const ChildResult lines = fRunQuorvex(forced);
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_TRUE(std::regex_match(fWithoutNote(lines.err), std::regex(mode.lines))) << lines.err;

  ChildOptions onTerminal;
  onTerminal.terminalErr = true;
  const ChildResult terminal = fRunQuorvex(mode.args, onTerminal);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
  const std::string err = fWithoutNote(std::regex_replace(terminal.err, std::regex("\r\n"), "\n"));
  EXPECT_EQ(err.rfind(mode.inPlace, 0), 0u) << err;  // drawn first, in place
  EXPECT_NE(err.find("\033[K"), std::string::npos) << err;  // and erased
  EXPECT_TRUE(std::regex_search(err, std::regex("\033\\[K" + mode.last + "\n$"))) << err;

  EXPECT_EQ(fStable(lines.out), fStable(silent.out));
  EXPECT_EQ(fStable(terminal.out), fStable(silent.out));
  EXPECT_EQ(silent.out.find("tiles"), std::string::npos) << silent.out;
  EXPECT_EQ(silent.out.find("Q_D:"), std::string::npos) << silent.out;
}

std::vector<Mode> fModes() {
  std::vector<Mode> modes = {{"gl", {"--grid", "8,8,8"}, tileLines, "  tiles 0 of 1\033[14D",
                              "tiles 1 of 1, done in \\d+ s"}};
#ifdef QUORVEX_CPU_BACKEND  // the tool's cpu modes come with the CPU backend
  modes.push_back({"cpu", {"--backend", "cpu", "--threads", "2", "--grid", "60,30,17"},
                   tileLines, "  tiles 0 of 1\033[14D", "tiles 1 of 1, done in \\d+ s"});
  modes.push_back({"certified", {"--certified", "--threads", "2", "--grid", "30,20,12"},
                   tileLines, "  tiles 0 of 1", "tiles 1 of 1, done in \\d+ s"});
  // A loose tolerance: the search ends in about two seconds, and the same way every time.
  modes.push_back({"enclose", {"--enclose", "--threads", "2", "--tolerance", "60"}, searchLines,
                   "  Q_E: enclosing\033[16D",
                   "Q_D: done in \\d+\\.\\d s, gap \\S+, boxes \\d+, pruned \\d+"});
#endif
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgressInEveryMode, ::testing::ValuesIn(fModes()),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvex
