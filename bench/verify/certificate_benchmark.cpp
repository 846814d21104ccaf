// Times quorvex-verify on a large synthetic certificate at a = 5 with the default block counts
// (N_D = 28, N_E = 142): residues 0, 1 and 3 (one of each mirror pair), S s-intervals of
// 30 boxes per block, about 10^6 boxes in all. The claims are valid and crude (the value at the
// box centre plus twice the proven Lipschitz margin), so most boxes are proven without a split.
// Prints the file's size and, for each thread count, the checker's wall time and boxes per
// second. A benchmark, not a test: compare the figures of one run.
//
//   certificate_benchmark [--boxes B] [--threads N[,N...]] [--checker PATH]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/verify/certificate_builder.h"
#include "tests/app/child_process.h"

using namespace quorvex::verify_test;

int main(int argc, char** argv) {
  long boxes = 1000000;
  std::string threads = std::to_string(std::thread::hardware_concurrency());
  std::string checker = QUORVEX_VERIFY_BINARY;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--boxes") boxes = std::atol(argv[i + 1]);
    else if (option == "--threads") threads = argv[i + 1];
    else if (option == "--checker") checker = argv[i + 1];
    else return std::fprintf(stderr, "unknown option %s\n", argv[i]), 2;
  }
  Shape shape;
  shape.a = 5;
  shape.u_boxes = 30;
  shape.s_intervals = std::max(1L, boxes / (3 * 28 * 30));
  shape.samples = 1;
  shape.margin = 2;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> bytes = json::to_cbor(build_certificate(shape));
  const double built = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char path[] = "/tmp/quorvex-certificate-benchmark-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::perror("mkstemp"), 1;
  close(fd);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const long total = 3L * shape.s_intervals * 28 * shape.u_boxes + 5L * shape.e_boxes;
  std::printf("certificate: a = 5, %ld boxes (%d s-intervals x 28 blocks x 30 boxes x 3 residues), "
              "%.1f MB, built in %.1f s\n", total, shape.s_intervals, bytes.size() / 1e6, built);
  std::stringstream list(threads);
  std::string count;
  int status = 0;
  while (std::getline(list, count, ',')) {
    const auto begin = std::chrono::steady_clock::now();
    const quorvex::ChildResult run =
        quorvex::fRunChild({checker, path}, {"OMP_NUM_THREADS=" + count}, "", "", 3600);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("threads %s: %.2f s, %.3g boxes/s, exit %d%s%s", count.c_str(), seconds,
                total / seconds, run.exitCode, run.exitCode == 0 ? "" : ": ",
                run.exitCode == 0 ? "\n" : (run.out + run.err).c_str());
    if (run.exitCode != 0) status = 1;
  }
  std::remove(path);
  return status;
}
