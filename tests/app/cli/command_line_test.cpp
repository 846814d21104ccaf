// The command line, in process: what each option sets, and every refusal with its reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "tests/support/scratch_directory.h"

namespace quorvex {
namespace {

struct Parsed {
  // The tests expect -1 when the settings are accepted, 0 after the help and 2 for a refusal. The
  // initial -3 equals none of them.
  int code = -3;
  RunSettings settings;
  std::string out, err;
};

// Takes args by value because argv points into these strings and they must outlive the call. The
// program name goes in first: inserting it after the pointers were taken could move the strings
// and leave the pointers dangling.
Parsed fParse(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvex");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  Parsed parsed;
  std::ostringstream out, err;
  // String streams keep the two outputs apart from each other and from the test's own output, so a
  // test can require that one of them is empty.
  parsed.code = fParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.settings,
                                  out, err);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

using CommandLine = ScratchDirectory;

TEST_F(CommandLine, AcceptedValues) {
  struct Case {
    std::vector<std::string> args;
    RunParameters grid;
    const char* backend;
    // Rows that give no mode expect the default one, "grid".
    const char* mode = "grid";
  };
  // The row with "0016" expects 16, so leading zeros are decimal padding and not an octal prefix,
  // which would give 14. Rows without --backend show which backend is chosen: gl for the plain
  // grid, cpu for the two other modes.
  const Case cases[] = {
      {{}, {800, 800, 800}, "gl"},
      // The certified mode runs on the cpu: it chooses it when no backend is named.
      {{"--certified"}, {800, 800, 800}, "cpu", "certified"},
      {{"--backend", "cpu", "--certified", "--threads", "2", "--grid", "40,40,40"},
       {40, 40, 40}, "cpu", "certified"},
      // So does the enclosure, which samples no grid.
      {{"--enclose", "--tolerance", "1e-4", "--max-seconds", "20"}, {800, 800, 800}, "cpu",
       "enclose"},
      {{"--backend", "cpu", "--grid", "400,400,400"}, {400, 400, 400}, "cpu"},
      {{"--grid=1,1,1"}, {1, 1, 1}, "gl"},
      {{"--grid", "0016,17,8"}, {16, 17, 8}, "gl"},
      // The largest step counts: 2^24 along g and b, 5 my = 16777215 along y.
      {{"--grid", "16777216,16777216,3355443"}, {16777216, 16777216, 3355443}, "gl"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = fParse(c.args);
    EXPECT_EQ(parsed.code, -1) << parsed.err;
    EXPECT_EQ(parsed.settings.grid, c.grid) << parsed.settings.grid.mg << ","
                                            << parsed.settings.grid.mb << ","
                                            << parsed.settings.grid.my;
    EXPECT_EQ(parsed.settings.backend, c.backend);
    EXPECT_EQ(parsed.settings.mode, c.mode);
    EXPECT_EQ(parsed.settings.recordPath, "");
    EXPECT_FALSE(parsed.settings.progress);
    // Joining the two texts checks with one comparison that an accepted command line prints
    // nothing on either stream.
    EXPECT_EQ(parsed.out + parsed.err, "");
  }

  const Parsed withRecord = fParse({"--json", directory + "/run.json", "--progress"});
  EXPECT_EQ(withRecord.code, -1) << withRecord.err;
  EXPECT_EQ(withRecord.settings.recordPath, directory + "/run.json");
  EXPECT_TRUE(withRecord.settings.progress);

  // Each option is checked twice: with a value, and left out, where the setting must keep its
  // default of 0 points or an empty path.
  const Parsed withProfile = fParse({"--enclose", "--profile", "4096"});
  EXPECT_EQ(withProfile.code, -1) << withProfile.err;
  EXPECT_EQ(withProfile.settings.profilePoints, 4096u);
  EXPECT_EQ(fParse({"--enclose"}).settings.profilePoints, 0u);
  const Parsed withCertificate = fParse({"--enclose", "--certificate", directory + "/c.cbor"});
  EXPECT_EQ(withCertificate.code, -1) << withCertificate.err;
  EXPECT_EQ(withCertificate.settings.certificatePath, directory + "/c.cbor");
  EXPECT_EQ(fParse({"--enclose"}).settings.certificatePath, "");
  // Two modes are tried here: --certified, and the default grid mode, for which --progress merely
  // fills the place of the mode argument.
  for (const char* mode : {"--certified", "--progress"}) {
    const Parsed withValues = fParse({mode, "--grid-values", directory + "/v.npy"});
    EXPECT_EQ(withValues.code, -1) << withValues.err;
    EXPECT_EQ(withValues.settings.gridValuesPath, directory + "/v.npy");
  }
}

TEST_F(CommandLine, RefusalsNameTheReasonAndEndWithCode2) {
  struct Case {
    std::vector<std::string> args;
    // Only a part of the message, looked up with find, so a row can give just the words that tell
    // its refusal from the others.
    std::string reason;
  };
  // Limits are tested one step past the largest value taken: 16777217 against 2^24 = 16777216, and
  // for y the product, 5 * 3355444 = 16777220. The value 4294967296 = 2^32 gets a message of its
  // own. The grid to be written has 16777217 * 8 = 134217736 points, 8 more than the 2^27 allowed.
  // Rows that break two rules also fix which one is reported: --certified with gl and base 3 must
  // name the backend conflict, not the base.
  const Case cases[] = {
      {{"--grid", "0,800,800"}, "mg = 0: every step count must be at least 1"},
      {{"--grid", "800,0,800"}, "mb = 0"},
      {{"--grid", "800,800,0"}, "my = 0"},
      {{"--grid", "800,800"}, "expected three step counts MG,MB,MY, got '800,800'"},
      {{"--grid", "8,8,8,8"}, "expected three step counts MG,MB,MY, got '8,8,8,8'"},
      {{"--grid", ""}, "expected three step counts"},
      {{"--grid", "8,,8"}, "'' is not a number"},
      {{"--grid", "a,800,800"}, "'a' is not a number"},
      {{"--grid=-1,800,800"}, "'-1' is not a number"},
      {{"--grid", "8, 8,8"}, "' 8' is not a number"},
      {{"--grid", "8,8.5,8"}, "'8.5' is not a number"},
      {{"--grid", "4294967296,8,8"}, "4294967296 is too large"},
      {{"--grid", "16777217,8,8"}, "mg = 16777217 exceeds 16777216"},
      {{"--grid", "8,16777217,8"}, "mb = 16777217 exceeds 16777216"},
      {{"--grid", "8,8,3355444"}, "5 my = 16777220 exceeds 16777216"},
      {{"--grid"}, "--grid"},
      {{"--json", directory}, "is a directory"},
      {{"--json", directory + "/missing/run.json"}, "cannot create"},
      {{"--json"}, "--json"},
      {{"--threads", "2"}, "applies to the cpu backend only"},
      {{"--certified", "--backend", "gl"}, "--certified: runs on the cpu backend only"},
      {{"--backend=gl", "--certified"}, "--certified: runs on the cpu backend only"},
      {{"--enclose", "--backend", "gl"}, "--enclose: runs on the cpu backend only"},
      {{"--enclose", "--certified"}, "two modes; choose one"},
      {{"--enclose", "--grid", "8,8,8"}, "--grid: does not apply to --enclose"},
      {{"--enclose", "--tolerance", "0"}, "--tolerance: must be a positive number"},
      {{"--enclose", "--tolerance", "nan"}, "--tolerance: must be a positive number"},
      {{"--enclose", "--max-seconds", "-1"}, "--max-seconds: must be a positive number"},
      {{"--tolerance", "1e-3"}, "requires --enclose"},
      {{"--enclose", "--witness", directory + "/missing/w.json"},
       "--witness: cannot create " + directory + "/missing/w.json: the directory " + directory +
           "/missing does not exist"},
      {{"--enclose", "--witness", ""}, "--witness: the file name is empty"},
      {{"--enclose", "--certificate", directory + "/missing/c.cbor"},
       "--certificate: cannot create " + directory + "/missing/c.cbor: the directory " +
           directory + "/missing does not exist"},
      {{"--enclose", "--certificate", directory}, "is a directory"},
      {{"--certificate", directory + "/c.cbor"}, "--certificate requires --enclose"},
      {{"--base", "0"}, "--base: 0 is no base: the base is a whole number from 1 to 16"},
      {{"--base", "-3"}, "--base: '-3' is not a number: the base is a whole number from 1 to 16"},
      {{"--base", "x"}, "--base: 'x' is not a number: the base is a whole number from 1 to 16"},
      {{"--base", "17"}, "--base: 17 exceeds 16, the largest base this build supports"},
      {{"--backend", "gl", "--base", "3"},
       "--base 3: the OpenGL kernel is written for a = 5; use --backend cpu"},
      {{"--base", "3"}, "--base 3: the OpenGL kernel is written for a = 5; use --backend cpu"},
      {{"--certified", "--backend", "gl", "--base", "3"}, "--certified: runs on the cpu backend only"},
      // The y step count is a my.
      {{"--backend", "cpu", "--base", "16", "--grid", "8,8,1048577"},
       "--grid: 16 my = 16777232 exceeds 16777216"},
      {{"--profile", "64"}, "--profile requires --enclose"},
      {{"--enclose", "--profile", "0"}, "--profile: Value 0 not in range"},
      {{"--enclose", "--profile", "1048577"}, "--profile: Value 1048577 not in range"},
      {{"--enclose", "--grid-values", directory + "/v.npy"}, "--enclose excludes --grid-values"},
      {{"--grid-values", directory + "/missing/v.npy"}, "cannot create"},
      {{"--grid", "16777216,7,8", "--grid-values", directory + "/v.npy"},
       "the grid has 134217736 points; at most 134217728 are written"},
      // '-' names no stream: standard output carries the report.
      {{"--json", "-"}, "--json: '-' is not taken for standard output"},
      {{"--enclose", "--witness", "-"}, "--witness: '-' is not taken for standard output"},
      {{"--enclose", "--certificate", "-"}, "--certificate: '-' is not taken"},
      {{"--grid-values", "-"}, "--grid-values: '-' is not taken"},
      {{"--digits", "14"}, "--digits: applies to --certified and --enclose"},
      {{"--enclose", "--digits", "0"}, "--digits: Value 0 not in range"},
      {{"--certified", "--digits", "41"}, "--digits: Value 41 not in range"},
  };
  // One line of reason, then where the usage is: never the whole help.
  const std::regex refusal("[^\n]+\nRun with --help for more information\\.\n");
  for (const Case& c : cases) {
    const Parsed parsed = fParse(c.args);
    // Printing args[0] on a failure needs a row with at least one argument, so a case with an
    // empty list cannot be added here.
    EXPECT_EQ(parsed.code, 2) << c.args[0];
    EXPECT_EQ(parsed.out, "");
    EXPECT_NE(parsed.err.find(c.reason), std::string::npos) << parsed.err;
    // regex_match must cover the whole text, so a second line of reason or anything after the
    // usage hint fails the test, which the find above would not notice.
    EXPECT_TRUE(std::regex_match(parsed.err, refusal)) << parsed.err;
  }
}

// An unknown option gets the nearest one when it is near enough to be a typing slip: a swap,
// a letter more or less, a value given with '='; none when nothing is near.
TEST(CommandLineSuggestion, AnUnknownOptionNamesTheNearestOne) {
  // The second text is the expected suggestion, or nullptr when there must be none. "--e" is a
  // prefix of "--enclose" but six letters short of it, and "--certificates-all" has five
  // characters more than "--certificate": both are too far off. "--Enclose" shows that a wrong
  // capital still counts as near.
  const std::pair<const char*, const char*> cases[] = {
      {"--enclsoe", "--enclose"},   {"--jsno", "--json"},           {"--threds", "--threads"},
      {"--grid-value", "--grid-values"}, {"--max-second=3", "--max-seconds"},
      {"--Enclose", "--enclose"},   {"--toleranse", "--tolerance"}, {"--xyz", nullptr},
      {"--e", nullptr},             {"--certificates-all", nullptr},
  };
  for (const auto& [given, nearest] : cases) {
    const Parsed parsed = fParse({given});
    EXPECT_EQ(parsed.code, 2) << given;
    // For "--jsno" this builds "... was not expected: --jsno (did you mean --json?)" and then the
    // usage hint; for "--xyz" the part in brackets is left out. A value is repeated as typed, but
    // the suggestion has none: "--max-second=3" leads to "--max-seconds".
    const std::string expected = std::string("The following argument was not expected: ") +
                                 given +
                                 (nearest ? std::string(" (did you mean ") + nearest + "?)" : "") +
                                 "\nRun with --help for more information.\n";
    EXPECT_EQ(parsed.err, expected);
  }
  // With two unknown options each suggestion has to name the option it belongs to, and they are
  // joined by a semicolon.
  const Parsed two = fParse({"--enclsoe", "--jsno"});
  EXPECT_NE(two.err.find("for --enclsoe, did you mean --enclose?; for --jsno, did you mean "
                         "--json?"),
            std::string::npos)
      << two.err;
}

// The base: taken on the cpu backend's grid mode, by the certified mode and by --enclose, with
// its block counts (the refusals are in the table above).
TEST_F(CommandLine, BaseIsTakenOnTheCpuGridModeTheCertifiedModeAndTheEnclosure) {
  const Parsed five = fParse({});
  // The block counts are written out here and for base 3 below. The later checks compare with
  // fDigitBase, which shows that the command line uses its result but would not notice a wrong
  // count in it.
  EXPECT_EQ(five.settings.base, (DigitBase{5, 27, 141}));
  // The backend has to be named: without it the default is gl, which refuses any base but 5.
  const Parsed three = fParse({"--backend", "cpu", "--base", "3", "--grid", "4,4,4"});
  EXPECT_EQ(three.code, -1) << three.err;
  EXPECT_EQ(three.settings.base, (DigitBase{3, 11, 37}));
  EXPECT_EQ(three.settings.grid, (RunParameters{4, 4, 4}));
  // The two ends of the accepted range; 0 and 17 are in the refusal table.
  for (const char* text : {"1", "16"}) {
    const Parsed parsed = fParse({"--backend=cpu", std::string("--base=") + text});
    EXPECT_EQ(parsed.code, -1) << parsed.err;
    EXPECT_EQ(parsed.settings.base.a, static_cast<unsigned>(std::stoi(text)));
  }
  // The certified mode takes every base, on the cpu.
  for (const char* text : {"1", "3", "16"}) {
    // No backend is named, yet base 3 is accepted: the mode must have chosen the cpu before the
    // base is checked against the backend. In plain grid mode the same base without --backend is
    // refused.
    const Parsed parsed = fParse({"--certified", "--base", text, "--grid", "4,4,4"});
    EXPECT_EQ(parsed.code, -1) << parsed.err;
    EXPECT_EQ(parsed.settings.mode, "certified");
    EXPECT_EQ(parsed.settings.backend, "cpu");
    EXPECT_EQ(parsed.settings.base, fDigitBase(static_cast<unsigned>(std::stoi(text))));
  }
  for (const char* text : {"1", "2", "16"}) {
    const Parsed parsed = fParse({"--enclose", std::string("--base=") + text});
    EXPECT_EQ(parsed.code, -1) << parsed.err;
    EXPECT_EQ(parsed.settings.base, fDigitBase(static_cast<unsigned>(std::stoi(text))));
    EXPECT_EQ(parsed.settings.backend, "cpu");
  }
  // a = 5 is the default, also where no other base is taken.
  EXPECT_EQ(fParse({"--enclose", "--base", "5"}).code, -1);
  // The y step count is a my: 5 my = 5242885 is far below 2^24 (16 my is refused above).
  EXPECT_EQ(fParse({"--backend", "cpu", "--grid", "8,8,1048577"}).code, -1);
}

// Two outputs are one file however the paths spell it: the second is refused before the run,
// naming both options, and the probe leaves nothing behind.
TEST_F(CommandLine, TwoOutputsToOneFileAreRefused) {
  const std::string& dir = directory;
  const std::string other = dir + "/other.json";
  // The directory is needed for the paths through "..", since the system resolves "sub/.." only
  // when sub exists.
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  // The content serves as a marker: it is read back at the end to show that no parse emptied or
  // overwrote the file.
  std::ofstream(other) << "kept\n";
  ASSERT_EQ(symlink(other.c_str(), (dir + "/link").c_str()), 0);
  // The relative target is resolved from the directory of the link, so this points to
  // dir/new.json, which does not exist yet. Two outputs can thus collide before there is a file to
  // compare.
  ASSERT_EQ(symlink("new.json", (dir + "/dangling").c_str()), 0);
  // A hard link leaves nothing to resolve in the path: the two names can be matched only by the
  // identity of the file itself.
  ASSERT_EQ(link(other.c_str(), (dir + "/hard").c_str()), 0);
  // The same file relative to the working directory: up to the root, then down.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Dropping the first character turns the absolute path into one relative to the root, so
  // directory must begin with '/'. The loop then adds one "../" for each '/' in cwd: from /a/b the
  // result begins with "../../". In the root itself there is one too many, which does no harm
  // because ".." of the root is the root.
  std::string relative = dir.substr(1) + "/other.json";
  for (const char* c = cwd; *c != '\0'; ++c)
    if (*c == '/') relative = "../" + relative;
  struct Case {
    std::string json, witness;
    bool refused;
  };
  // The last two rows guard against refusing too much: two different files in one directory, and
  // the same file name in two directories, must both be accepted.
  const Case cases[] = {
      {other, other, true},
      {other, dir + "/link", true},                  // a symlink to it
      {dir + "/hard", other, true},                  // a second name of it
      {dir + "/sub/../other.json", other, true},     // through ".."
      {relative, other, true},                       // relative and absolute
      {dir + "/dangling", dir + "/new.json", true},  // a file still to be made, through a link
      {dir + "/./new.json", dir + "/sub/../new.json", true},
      {other, dir + "/new.json", false},
      {dir + "/sub/other.json", other, false},
  };
  for (const Case& c : cases) {
    const Parsed parsed = fParse({"--enclose", "--json", c.json, "--witness", c.witness});
    // The message names --witness as the option at fault and --json as the one that already has
    // the file, with the witness path spelled as it was given.
    if (c.refused) {
      EXPECT_EQ(parsed.code, 2) << c.json << " " << c.witness;
      EXPECT_NE(parsed.err.find("--witness: " + c.witness + " is also the file of --json"),
                std::string::npos)
          << parsed.err;
    } else {
      EXPECT_EQ(parsed.code, -1) << c.json << " " << c.witness << "\n" << parsed.err;
    }
  }

  // The file that standard output goes to is taken: the report would be lost.
  const int saved = dup(STDOUT_FILENO);
  // Opened without O_TRUNC, so that opening the file does not itself destroy the content checked
  // below.
  const int file = open(other.c_str(), O_WRONLY | O_APPEND);
  dup2(file, STDOUT_FILENO);
  // fParse gives the parser string streams, so the clash can be seen only from descriptor 1
  // itself. The path is the symlink, so comparing names would not be enough here either.
  const Parsed onStdout = fParse({"--json", dir + "/link"});
  // Restored before the expectations, because a failure message would otherwise be written into
  // the scratch file.
  dup2(saved, STDOUT_FILENO);
  close(file);
  close(saved);
  EXPECT_EQ(onStdout.code, 2);
  EXPECT_NE(onStdout.err.find("--json: " + dir + "/link is the file that standard output goes to"),
            std::string::npos)
      << onStdout.err;

  std::ifstream kept(other);
  std::string line;
  EXPECT_TRUE(std::getline(kept, line) && line == "kept") << line;
  // remove takes away a symlink and not its target, so the order of the names does not matter and
  // the dangling link can be removed as well.
  for (const char* name : {"/link", "/dangling", "/hard", "/other.json"})
    EXPECT_EQ(std::remove((dir + name).c_str()), 0) << name;
  // rmdir succeeds only on an empty directory, so this also shows that the accepted case with
  // sub/other.json left no file there.
  EXPECT_EQ(rmdir((dir + "/sub").c_str()), 0);
}

// The help's first line says what each mode guarantees, and promises no proof of the default
// single-precision values; the blocks are those of the base in use.
TEST_F(CommandLine, HelpListsTheOptionsAndWhatEachModeGuarantees) {
  const Parsed help = fParse({"--help"});
  // Help is no refusal: it ends with code 0 and its text goes to the output stream, not to the
  // error stream.
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--backend", "--threads", "--grid", "--json", "--progress",
                             "--certified", "--enclose", "--base"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // Only the text before the first newline, so a promise that moves further down in the help fails
  // the test.
  const std::string first = help.out.substr(0, help.out.find('\n'));
  for (const char* promise : {"By default: single-precision values of the bounds dsup and esup, "
                              "not proven", "--certified: proven bounds",
                              "--enclose: proven intervals of the true suprema"})
    EXPECT_NE(first.find(promise), std::string::npos) << promise << "\n" << first;
  // The word must not appear anywhere in the help, not just in the first line.
  EXPECT_EQ(help.out.find("guaranteed"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("inside one y block of width 1/a"), std::string::npos) << help.out;
  // The width 1/5 would be right for the default base only, so the help has to keep the letter a.
  EXPECT_EQ(help.out.find("1/5"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace quorvex
