// quorvex: guaranteed upper bounds dsup and esup of sums of block suprema of |D| and |E|.
#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>
#include <string>

#include "app/run_cpu.h"
#include "app/run_enclosure.h"
#include "app/run_opengl.h"
#include "cpu/cpu_backend.h"
#include "kernel/kernel_source.h"

int main(int argc, char** argv) {
  CLI::App cli{"Computes the guaranteed upper bounds dsup and esup of the sums over the y blocks "
               "of the suprema of |D| and |E|, on an OpenGL 4.3 compute kernel or on the CPU.",
               "quorvex"};
  std::string backend = "gl";
  unsigned threads = 0;
  cli.add_option("--backend", backend, "Where the grid is computed: gl (OpenGL) or cpu")
      ->check(CLI::IsMember({"gl", "cpu"}))
      ->capture_default_str();
  CLI::Option* threadsOption =
      cli.add_option("--threads", threads, "Threads of the cpu backend (default: all cores)")
          ->check(CLI::Range(1u, 4096u));
  // The enclosure of the true suprema (runs on the CPU).
  quorvex::EnclosureSettings enclosure;
  CLI::Option* encloseFlag =
      cli.add_flag("--enclose", "Certified intervals [lower, upper] of the true suprema Q_D, Q_E");
  cli.add_option("--tolerance", enclosure.tolerance, "Width to reach for both intervals")
      ->needs(encloseFlag)->capture_default_str();
  cli.add_option("--max-seconds", enclosure.maxSeconds, "Time budget of the search")
      ->needs(encloseFlag)->capture_default_str();
  cli.add_option("--witness", enclosure.witnessPath, "JSON file for the witness points")
      ->needs(encloseFlag);
  cli.set_version_flag("--version", "quorvex " QUORVEX_VERSION);

  try {
    cli.parse(argc, argv);
    const bool enclose = encloseFlag->count() > 0;
    if (enclose && cli.count("--backend") > 0 && backend != "cpu")
      throw CLI::ValidationError("--enclose", "runs on the cpu backend only");
    if (!(std::isfinite(enclosure.tolerance) && enclosure.tolerance > 0))
      throw CLI::ValidationError("--tolerance", "must be a positive number");
    if (!(std::isfinite(enclosure.maxSeconds) && enclosure.maxSeconds > 0))
      throw CLI::ValidationError("--max-seconds", "must be a positive number");
    if (enclose) backend = "cpu";
    if (backend != "cpu" && threadsOption->count() > 0)
      throw CLI::ValidationError("--threads", "applies to the cpu backend only");
  } catch (const CLI::Success& done) {  // --help, --version
    return cli.exit(done);
  } catch (const CLI::ParseError& error) {
    std::cerr << error.what() << "\n\n" << cli.help();
    return 2;
  }

  if (encloseFlag->count() > 0) {
    enclosure.threads = threads > 0 ? threads : quorvex::fCpuDefaultThreads();
    return quorvex::fRunEnclosure(enclosure, std::cin, std::cout, std::cerr);
  }
  if (backend == "cpu")
    return quorvex::fRunOnCpu(threads > 0 ? threads : quorvex::fCpuDefaultThreads(), std::cin,
                              std::cout);
  return quorvex::fRunOnOpenGL(quorvex::fKernelBody(), std::cin, std::cout);
}
