// Times the enclosure certificate from end to end, in one run: `quorvex --enclose` at the given
// tolerance without and with `--certificate` (alternating, so that the machine's load falls on
// both alike), the certificate's size and boxes, and `quorvex-verify` on it, each on the same
// threads; prints the median of each and the checker's time against the enclosure's. A
// benchmark, not a test: compare the figures of one run.
//
//   certificate_round_trip [--threads N] [--tolerance T] [--repeats R]
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/child_process.h"

namespace {

double fSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double fMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One enclosure run: its wall time and the search's own time (the report's "time =", ms).
struct Run {
  double wall = 0.0, search = 0.0;
  std::string out;
};

bool fEnclose(const std::vector<std::string>& args, Run& run) {
  const auto start = std::chrono::steady_clock::now();
  const quorvex::ChildResult child = quorvex::fRunChild(args, {}, "", "", 3600);
  run.wall = fSecondsSince(start);
  run.out = child.out;
  std::smatch time;
  if (child.exitCode != 0 || !std::regex_search(child.out, time, std::regex("\ntime = ([0-9]+)\n"))) {
    std::fprintf(stderr, "%s failed (exit %d): %s%s\n", args[0].c_str(), child.exitCode,
                 child.out.c_str(), child.err.c_str());
    return false;
  }
  run.search = std::stod(time[1]) / 1000.0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Benchmark of the enclosure certificate: writing it and checking it",
               "certificate_round_trip"};
  cli.allow_extras();  // scripts/bench passes the arguments of the other benchmarks too
  unsigned threads = std::thread::hardware_concurrency();
  std::string tolerance = "1e-6";
  int repeats = 3;
  cli.add_option("--threads", threads, "Threads of the enclosure and of the checker");
  cli.add_option("--tolerance", tolerance, "Tolerance of the enclosure")->capture_default_str();
  cli.add_option("--repeats", repeats, "Runs of each, their median printed")->capture_default_str();
  CLI11_PARSE(cli, argc, argv);

  char directory[] = "/tmp/quorvex-certificate-round-trip-XXXXXX";
  if (mkdtemp(directory) == nullptr) return std::perror("mkdtemp"), 1;
  const std::string certificate = std::string(directory) + "/cert.cbor";
  const std::vector<std::string> enclose = {QUORVEX_BINARY, "--enclose", "--threads",
                                            std::to_string(threads), "--tolerance", tolerance};
  std::vector<std::string> certify = enclose;
  certify.insert(certify.end(), {"--certificate", certificate});

  std::vector<double> plainWall, plainSearch, certWall, certSearch, checkWall;
  std::string verified, report;
  for (int i = 0; i < repeats; ++i) {
    Run plain, withCertificate;
    if (!fEnclose(enclose, plain) || !fEnclose(certify, withCertificate)) return 1;
    plainWall.push_back(plain.wall), plainSearch.push_back(plain.search);
    certWall.push_back(withCertificate.wall), certSearch.push_back(withCertificate.search);
    report = withCertificate.out;
    const auto start = std::chrono::steady_clock::now();
    const quorvex::ChildResult check = quorvex::fRunChild(
        {QUORVEX_VERIFY_BINARY, certificate}, {"OMP_NUM_THREADS=" + std::to_string(threads)}, "",
        "", 3600);
    checkWall.push_back(fSecondsSince(start));
    if (check.exitCode != 0) {
      std::fprintf(stderr, "quorvex-verify: exit %d: %s%s\n", check.exitCode, check.out.c_str(),
                   check.err.c_str());
      return 1;
    }
    verified = check.out;
  }
  std::smatch size;
  if (!std::regex_search(report, size,
                         std::regex("certificate = \\S+ \\(([0-9]+) bytes, ([0-9]+) boxes\\)")))
    return std::fprintf(stderr, "no certificate line in the report:\n%s", report.c_str()), 1;
  std::remove(certificate.c_str());
  rmdir(directory);

  std::printf("Certificate round trip, %u threads, tolerance %s, median of %d runs\n", threads,
              tolerance.c_str(), repeats);
  std::printf("enclosure without certificate: search %.3f s, whole run %.3f s\n",
              fMedian(plainSearch), fMedian(plainWall));
  std::printf("enclosure with certificate:    search %.3f s, whole run %.3f s (%.2fx)\n",
              fMedian(certSearch), fMedian(certWall), fMedian(certWall) / fMedian(plainWall));
  std::printf("certificate: %.1f MB, %s boxes\n", std::stod(size[1]) / 1e6, size[2].str().c_str());
  std::printf("quorvex-verify: %.3f s, %.2fx the enclosure's search, %.2fx its whole run\n",
              fMedian(checkWall), fMedian(checkWall) / fMedian(plainSearch),
              fMedian(checkWall) / fMedian(plainWall));
  std::printf("%s", verified.c_str());
  return 0;
}
