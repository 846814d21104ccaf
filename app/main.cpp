// quorvex: guaranteed upper bounds dsup and esup of sums of block suprema of |D| and |E|.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "app/run_opengl.h"
#include "kernel/kernel_source.h"
#ifdef QUORVEX_CPU_BACKEND
#include "app/run_cpu.h"
#include "cpu/cpu_backend.h"
#endif

int main(int argc, char** argv) {
  CLI::App cli{"Computes the guaranteed upper bounds dsup and esup of the sums over the y blocks "
               "of the suprema of |D| and |E|, on an OpenGL 4.3 compute kernel or on the CPU.",
               "quorvex"};
  std::string backend = "gl";
  unsigned threads = 0;
  cli.add_option("--backend", backend, "Where the grid is computed: gl (OpenGL) or cpu")
#ifdef QUORVEX_CPU_BACKEND
      ->check(CLI::IsMember({"gl", "cpu"}))
#else
      ->check(CLI::IsMember({"gl"}))
#endif
      ->capture_default_str();
  CLI::Option* threadsOption =
      cli.add_option("--threads", threads, "Threads of the cpu backend (default: all cores)")
          ->check(CLI::Range(1u, 4096u));
  cli.set_version_flag("--version", "quorvex " QUORVEX_VERSION);

  try {
    cli.parse(argc, argv);
    if (backend != "cpu" && threadsOption->count() > 0)
      throw CLI::ValidationError("--threads", "applies to the cpu backend only");
  } catch (const CLI::Success& done) {  // --help, --version
    return cli.exit(done);
  } catch (const CLI::ParseError& error) {
    std::cerr << error.what() << "\n\n" << cli.help();
    return 2;
  }

#ifdef QUORVEX_CPU_BACKEND
  if (backend == "cpu")
    return quorvex::fRunOnCpu(threads > 0 ? threads : quorvex::fCpuDefaultThreads(), std::cin,
                              std::cout);
#endif
  return quorvex::fRunOnOpenGL(quorvex::fKernelBody(), std::cin, std::cout);
}
