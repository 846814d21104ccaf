/*
 * Turns the argument list into a filled RunSettings, or into an exit code with a message. CLI11
 * does the syntax and the single-value ranges; the helpers then check what depends on several
 * options, in an order that matters: base, grid, mode, backend, output files. The helpers either
 * return a problem text, empty for none, or throw a CLI11 validation error, and both end in the
 * same one-line refusal. For unknown options that line also suggests the nearest known name by
 * edit distance.
 */
#include "app/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "app/record/build_info.h"
#include "app/output/grid_values.h"
#include "app/output/output_options.h"
#include "app/report/digits.h"

namespace quorvex {

namespace {

// One step count: decimal digits only, below 2^32.
std::string fParseCount(const std::string& text, unsigned& value) {
  // Also refuses signs, spaces and decimal points, so the loop below sees digits only and the
  // subtraction of '0' stays within 0 to 9.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return "'" + text + "' is not a number";
  std::uint64_t number = 0;
  for (const char digit : text) {
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    // Testing after every digit keeps the sum far from 64-bit overflow: number is below 2^32
    // before each step. "4294967296" is refused at its last digit, where 429496729 * 10 + 6 passes
    // the maximum 4294967295.
    if (number > std::numeric_limits<unsigned>::max()) return text + " is too large";
  }
  value = static_cast<unsigned>(number);
  return "";
}

// The checks that involve more than one option. A proof-grade mode runs on the CPU: without
// --backend it chooses cpu, and an explicit --backend gl is refused.
void fCheckCombinations(RunSettings& settings, const CLI::Option& backend,
                        const CLI::Option& threads, const CLI::Option& grid) {
  // The backend setting holds "gl" by default, so its value alone cannot tell a default from an
  // explicit choice; count() can. Setting "cpu" here must come before the --threads check below,
  // or --certified --threads 4 would be refused.
  if (settings.mode != "grid") {
    if (backend.count() > 0 && settings.backend != "cpu")
      throw CLI::ValidationError("--" + settings.mode,
                                 "runs on the cpu backend only, not with --backend " +
                                     settings.backend);
    settings.backend = "cpu";
  }
  if (settings.mode == "enclose") {
    if (grid.count() > 0)
      throw CLI::ValidationError("--grid", "does not apply to --enclose, which samples no grid");
    // Written as a negated conjunction so that NaN, for which every comparison is false, is
    // refused along with zero, negative and infinite values.
    if (!(settings.tolerance > 0 && std::isfinite(settings.tolerance)))
      throw CLI::ValidationError("--tolerance", "must be a positive number");
    if (!(settings.maxSeconds > 0 && std::isfinite(settings.maxSeconds)))
      throw CLI::ValidationError("--max-seconds", "must be a positive number");
  }
  if (settings.backend != "cpu" && threads.count() > 0)
    throw CLI::ValidationError("--threads", "applies to the cpu backend only");
}

// Where a base other than 5 runs: every mode on the cpu; the OpenGL kernel is written for
// a = 5. This is the one place that says so.
void fCheckBaseSupported(const RunSettings& settings) {
  // The proof-grade modes return early because they run on the cpu. What remains is a grid run,
  // where another base needs an explicit --backend cpu since the default is gl.
  if (settings.base.a == 5 || settings.mode != "grid") return;
  const std::string base = "--base " + std::to_string(settings.base.a);
  if (settings.backend != "cpu")
    throw CLI::ValidationError(base, "the OpenGL kernel is written for a = 5; use --backend cpu "
                                     "for other bases");
}

// The edit distance of two option names (insertions, deletions, substitutions and swaps of
// neighbours each count one), for suggesting the option a mistyped one meant.
std::size_t fEditDistance(const std::string& x, const std::string& y) {
  // cost[i][j] is the distance between the first i characters of x and the first j of y. Row and
  // column 0 are pure deletions and insertions, and the answer is the last cell.
  std::vector<std::vector<std::size_t>> cost(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
  for (std::size_t i = 0; i <= x.size(); ++i) cost[i][0] = i;
  for (std::size_t j = 0; j <= y.size(); ++j) cost[0][j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i)
    for (std::size_t j = 1; j <= y.size(); ++j) {
      cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                             cost[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
      // Two neighbours swapped cost 1 instead of the 2 substitutions they would otherwise need:
      // "enclsoe" is 1 away from "enclose". Both indices must be above 1, as the step reads the
      // cell two rows and two columns back.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        cost[i][j] = std::min(cost[i][j], cost[i - 2][j - 2] + 1);
    }
  return cost[x.size()][y.size()];
}

// The option of cli nearest to the unknown argument `given` ("--enclsoe", "--json=x"), when one
// is near enough to be what was meant: at most 2 edits, and fewer than a third of its length.
// "" otherwise.
std::string fNearestOption(const CLI::App& cli, std::string given) {
  if (given.rfind("--", 0) != 0) return "";
  // Drops an attached value, so "--jsn=x" is compared as "--jsn". Without '=' find returns npos
  // and the whole text is kept.
  given = given.substr(0, given.find('='));
  std::string nearest;
  // Starting at 3 with a strict comparison admits distances up to 2, and on a tie the option met
  // first stays.
  std::size_t best = 3;
  for (const CLI::Option* option : cli.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      const std::size_t distance = fEditDistance(given, "--" + name);
      // The length includes the two dashes. "--jsn" has 5 characters, so distance 1 passes (3 <
      // 5), while distance 2 needs at least 7 characters.
      if (distance < best && 3 * distance < given.size()) {
        best = distance;
        nearest = "--" + name;
      }
    }
  }
  return nearest;
}

// The one line of a refused command line: CLI11's reason, with the nearest option after an
// unknown one.
std::string fRefusalLine(const CLI::App& cli, const CLI::ParseError& error) {
  std::string line = error.what();
  // Only unknown arguments get a suggestion; the other errors already name the option they
  // concern.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) return line;
  const std::vector<std::string> extras = cli.remaining();
  for (const std::string& extra : extras) {
    const std::string nearest = fNearestOption(cli, extra);
    if (nearest.empty()) continue;
    // With one leftover argument the suggestion needs no subject. With several, each suggestion
    // names its argument, even if only one of them has a near match.
    line += extras.size() == 1 ? " (did you mean " + nearest + "?)"
                               : "; for " + extra + ", did you mean " + nearest + "?";
  }
  return line;
}

}  // namespace

std::string fParseGrid(const std::string& text, const DigitBase& base, RunParameters& grid) {
  std::string parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    // Refuses when a comma is missing after the first two parts or present after the third:
    // "800,800" fails at i = 1, "1,2,3,4" at i = 2.
    if ((i < 2) == (comma == std::string::npos))
      return "expected three step counts MG,MB,MY, got '" + text + "'";
    parts[i] = text.substr(start, i < 2 ? comma - start : std::string::npos);
    // After the third part comma is npos and the sum wraps to 0, which does no harm because the
    // loop ends and start is not read again.
    start = comma + 1;
  }
  // Filled separately and copied at the end, so a refused text leaves the caller's grid untouched.
  RunParameters parsed;
  unsigned* values[3] = {&parsed.mg, &parsed.mb, &parsed.my};
  for (int i = 0; i < 3; ++i) {
    const std::string problem = fParseCount(parts[i], *values[i]);
    if (!problem.empty()) return problem;
  }
  const std::string problem = fGridProblem(parsed, base);
  if (!problem.empty()) return problem;
  grid = parsed;
  return "";
}

int fParseCommandLine(int argc, char** argv, RunSettings& settings, std::ostream& out,
                      std::ostream& err) {
  CLI::App cli{"Bounds the sums over the y blocks of the suprema of |D| and |E|. By default: "
               "single-precision values of the bounds dsup and esup, not proven; --certified: "
               "proven bounds; --enclose: proven intervals of the true suprema.",
               "quorvex"};
  // Kept as text while parsing, because checking a grid needs the base, which may stand later on
  // the command line.
  std::string gridText;
  CLI::Option* backendOption =
      cli.add_option("--backend", settings.backend,
                     "Where the default run computes its single-precision values of dsup and "
                     "esup (not proven): gl (an OpenGL 4.3 compute kernel) or cpu")
#ifdef QUORVEX_CPU_BACKEND
          ->check(CLI::IsMember({"gl", "cpu"}))
#else  // a build without the CPU backend: the gl backend alone
          ->check(CLI::IsMember({"gl"}))
#endif
          ->capture_default_str();
  bool certified = false;
  cli.add_flag("--certified", certified,
               "Proof-grade bounds on the cpu backend: the kernel's bound with exact constants "
               "and every rounding accounted for, printed rounded outward, with proven lower "
               "bounds dlow and elow beside them");
  // The range starts at 1, so 0 cannot be typed and keeps its meaning in the settings: all cores.
  CLI::Option* threadsOption =
      cli.add_option("--threads", settings.threads,
                     "Threads of the cpu backend (default: all cores)")
          ->check(CLI::Range(1u, 4096u));
  cli.add_option("--grid", gridText,
                 "Grid steps MG,MB,MY: MG along g, MB along b, MY inside one y block of width "
                 "1/a (default: 800,800,800)");
  std::string baseText;
  CLI::Option* baseOption =
      cli.add_option("--base", baseText,
                     "The digit base a, 1 to " + std::to_string(maxBase) +
                         " (default: 5): a terms per D-factor, residues q = 0..a-1, y blocks of "
                         "width 1/a. Other bases than 5 run on the cpu backend in every mode "
                         "(--backend cpu, --certified, --enclose). The grid bound is loose at "
                         "large a (a = 16 on a 300^3 grid: dsup = 4631 against Q_D = 2700); "
                         "use --enclose there")
          ->type_name("A");
  // No variable is bound to this flag; its count is read after parsing. The options below that
  // need it are refused by CLI11 when it is absent.
  CLI::Option* encloseFlag = cli.add_flag(
      "--enclose", "Certified intervals [lower, upper] of the true suprema Q_D and Q_E, by "
                   "branch and bound on the cpu backend");
  cli.add_option("--tolerance", settings.tolerance,
                 "With --enclose: the width to reach for both intervals")
      ->needs(encloseFlag)
      ->capture_default_str();
  cli.add_option("--max-seconds", settings.maxSeconds,
                 "With --enclose: the time budget of the search; when it ends the search, the "
                 "intervals printed hold and the exit code is 3")
      ->needs(encloseFlag)
      ->capture_default_str();
  cli.add_option("--witness", settings.witnessPath,
                 "With --enclose: write the points that prove the lower bounds to FILE (JSON)")
      ->type_name("FILE")
      ->needs(encloseFlag);
  cli.add_option("--certificate", settings.certificatePath,
                 "With --enclose: write the proof of both intervals to FILE (CBOR, "
                 "docs/certificate.md), for quorvex-verify to re-check")
      ->type_name("FILE")
      ->needs(encloseFlag);
  cli.add_option("--profile", settings.profilePoints,
                 "With --enclose: add to the record the block sums F_q(s) sampled at N values "
                 "of s per residue, and the blocks at the witnesses (sampled values, not bounds)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1u << 20))
      ->needs(encloseFlag);
  // As with the threads, the lower limit of 1 leaves 0 free to mean the default rule.
  CLI::Option* digitsOption =
      cli.add_option("--digits", settings.digits,
                     "With --certified or --enclose: the significant digits of the printed "
                     "bounds, lower ones rounded down and upper ones up (default: 12, or more "
                     "when needed for the last digit to be at most a tenth of the larger of the "
                     "gap and the tolerance)")
          ->type_name("N")
          ->check(CLI::Range(1, maxReportDigits));
  CLI::Option* gridValuesOption = cli.add_option(
      "--grid-values", settings.gridValuesPath,
      "Grid modes: write the per-point values of D and E over (g, b) to FILE (.npy)");
  gridValuesOption->type_name("FILE.npy")->excludes(encloseFlag);
  cli.add_option("--json", settings.recordPath,
                 "Write the record of the run to FILE (JSON: the command line, the start time, "
                 "the machine, the results exactly; docs/record.md)")
      ->type_name("FILE");
  cli.add_flag("--progress", settings.progress,
               "Show the progress on standard error (default: when it is a terminal)");
  cli.set_version_flag("--version", std::string("quorvex ") + fToolVersion());
  cli.footer("The report's parameter line names a and the fixed shape w = 2 (the two levels of "
             "phases, theta0 and theta1, that D and E combine) and d = 2 (the order of the Taylor "
             "bound at the grid points; the remainder bounds the third order). Output files: "
             "'-' is refused (standard output carries the report). SIGINT or SIGTERM ends a "
             "grid run at once, with no file written; during --enclose it ends the search at "
             "its next round, and the run prints and writes what is proven (a second one ends "
             "it at once). Exit codes: 0 done, 1 no "
             "bounds or an output file not written, 2 a bad command line, 3 an enclosure that "
             "ended before its tolerance (budget, precision or a signal; its intervals hold).");

  // Copied before parsing, so the arguments are kept exactly as given.
  settings.commandLine.assign(argv, argv + argc);
  // CLI11's validation error derives from ParseError, so those thrown here and in the helpers
  // reach the same handler as CLI11's own errors.
  try {
    cli.parse(argc, argv);
    // The base has to be settled before the grid, since fParseGrid checks the step counts against
    // it. Without the option the default base stays.
    if (baseOption->count() > 0) {
      unsigned a = 0;
      const std::string problem = fParseBase(baseText, a);
      if (!problem.empty()) throw CLI::ValidationError("--base", problem);
      settings.base = fDigitBase(a);
    }
    if (cli.count("--grid") > 0) {
      const std::string problem = fParseGrid(gridText, settings.base, settings.grid);
      if (!problem.empty()) throw CLI::ValidationError("--grid", problem);
    }
    // Tested before the mode is set; otherwise the second assignment below would silently override
    // the first.
    if (certified && encloseFlag->count() > 0)
      throw CLI::ValidationError("--certified", "and --enclose are two modes; choose one");
    if (certified) settings.mode = "certified";
    if (encloseFlag->count() > 0) settings.mode = "enclose";
#ifndef QUORVEX_CPU_BACKEND
    if (settings.mode != "grid")
      throw CLI::ValidationError("--" + settings.mode,
                                 "needs the CPU backend, which this build leaves out");
#endif
    // Needs the final mode, and may change the backend that fCheckBaseSupported reads afterwards.
    fCheckCombinations(settings, *backendOption, *threadsOption, *cli.get_option("--grid"));
    if (digitsOption->count() > 0 && settings.mode == "grid")
      throw CLI::ValidationError("--digits", "applies to --certified and --enclose, whose bounds "
                                             "are proven and printed rounded outward");
    fCheckBaseSupported(settings);
    if (gridValuesOption->count() > 0) {
      const std::string problem = fGridValuesProblem(settings.grid);
      if (!problem.empty()) throw CLI::ValidationError("--grid-values", problem);
    }
    std::string outputFlag;
    // The callback answers whether a flag was given, so the output checks need not know the CLI11
    // object. The flag to blame comes back in outputFlag.
    const std::string outputProblem = fOutputFilesProblem(
        settings, [&cli](const char* flag) { return cli.count(flag) > 0; }, outputFlag);
    if (!outputProblem.empty()) throw CLI::ValidationError(outputFlag, outputProblem);
  } catch (const CLI::Success& done) {  // --help, --version
    // This handler must come first: Success also derives from ParseError, and --help would
    // otherwise end as a refusal with code 2.
    return cli.exit(done, out, err);
  } catch (const CLI::ParseError& error) {
    // One line of reason, and where the usage is, as CLI11's short failure message has it.
    err << CLI::FailureMessage::simple(&cli, CLI::ParseError(fRefusalLine(cli, error), 2));
    return 2;
  }
  // Negative because 0 is a real exit code, that of --help; main goes on only for values below 0.
  return -1;
}

}  // namespace quorvex
