// Times quorvex-verify on a synthetic certificate of version 2 at a = 5, built by the tests'
// builder (tests/verify/certificate_builder.h): complete sigma-trees to the given depth, the
// root's boxes the halvings of [0, 1] to depth 6, one residue of each mirror pair. Prints the
// file's size and, for each thread count, the checker's wall time and boxes per second. A
// benchmark, not a test: compare the figures of one run.
//
//   certificate_benchmark [--cell-depth J] [--threads N[,N...]] [--checker PATH]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/verify/certificate_builder.h"

using namespace quorvex::verify_test;

int main(int argc, char** argv) {
  unsigned cell_depth = 8;
  std::string threads = std::to_string(std::thread::hardware_concurrency());
  std::string checker = QUORVEX_VERIFY_BINARY;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--cell-depth") cell_depth = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (option == "--threads") threads = argv[i + 1];
    else if (option == "--checker") checker = argv[i + 1];
    else return std::fprintf(stderr, "unknown option %s\n", argv[i]), 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const Built built = build_certificate({5, {}, cell_depth, 6, 0, true, 8});
  const std::vector<std::uint8_t> bytes = encode(built.c);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char path[] = "/tmp/quorvex-certificate-benchmark-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::perror("mkstemp"), 1;
  close(fd);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::printf("certificate: a = 5, %llu boxes, cells to depth %u, %.1f kB, built in %.1f s\n",
              static_cast<unsigned long long>(built.boxes), cell_depth, bytes.size() / 1e3, seconds);
  std::stringstream list(threads);
  std::string count;
  int status = 0;
  while (std::getline(list, count, ',')) {
    const auto begin = std::chrono::steady_clock::now();
    const quorvex::ChildResult run = quorvex::fRunChild({checker, path}, {"OMP_NUM_THREADS=" + count}, "", "", 3600);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("threads %s: %.2f s, %.3g boxes/s, exit %d%s%s", count.c_str(), took, built.boxes / took, run.exitCode,
                run.exitCode == 0 ? "" : ": ", run.exitCode == 0 ? "\n" : (run.out + run.err).c_str());
    if (run.exitCode != 0) status = 1;
  }
  std::remove(path);
  return status;
}
