// Times the enclosure certificate from end to end, base by base: `quorvex --enclose` at the
// given tolerance without and with `--certificate` (alternating, so that the machine's load
// falls on both alike), the certificate's size and bytes per box, and `quorvex-verify` on it,
// each on the same threads; prints the median of each, the peak resident memory of the search
// without and with the writer and of the checker (GNU time's %M), and the checker's time
// against the search's. A benchmark, not a test: compare the figures of one run.
//
//   certificate_round_trip [--threads N] [--tolerance T] [--bases A,B,...] [--repeats R]
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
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

// One run of a binary under GNU time: its wall time, its peak resident memory (MB) and what it
// printed.
struct Run {
  double wall = 0.0, search = 0.0, peak = 0.0;
  std::string out;
};

bool fTimed(const std::vector<std::string>& args, const std::vector<std::string>& env, Run& run) {
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "peak-kb %M"};
  timed.insert(timed.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  const quorvex::ChildResult child = quorvex::fRunChild(timed, env, "", "", 3600);
  run.wall = fSecondsSince(start);
  run.out = child.out;
  std::smatch peak;
  if (child.exitCode != 0 || !std::regex_search(child.err, peak, std::regex("peak-kb ([0-9]+)"))) {
    std::fprintf(stderr, "%s failed (exit %d): %s%s\n", args[0].c_str(), child.exitCode, child.out.c_str(),
                 child.err.c_str());
    return false;
  }
  run.peak = std::stod(peak[1]) / 1024.0;
  return true;
}

// The search's own time, the report's "time =" (ms).
bool fSearchTime(Run& run) {
  std::smatch time;
  if (!std::regex_search(run.out, time, std::regex("\ntime = ([0-9]+)\n"))) return false;
  run.search = std::stod(time[1]) / 1000.0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Benchmark of the enclosure certificate: writing it and checking it", "certificate_round_trip"};
  cli.allow_extras();  // scripts/bench passes the arguments of the other benchmarks too
  unsigned threads = std::thread::hardware_concurrency();
  std::string tolerance = "1e-9", bases = "5,10,16";
  int repeats = 1;
  cli.add_option("--threads", threads, "Threads of the enclosure and of the checker");
  cli.add_option("--tolerance", tolerance, "Tolerance of the enclosure")->capture_default_str();
  cli.add_option("--bases", bases, "The bases, comma-separated")->capture_default_str();
  cli.add_option("--repeats", repeats, "Runs of each, their median printed")->capture_default_str();
  CLI11_PARSE(cli, argc, argv);

  char directory[] = "/tmp/quorvex-certificate-round-trip-XXXXXX";
  if (mkdtemp(directory) == nullptr) return std::perror("mkdtemp"), 1;
  const std::string certificate = std::string(directory) + "/cert.cbor";
  std::printf("Certificate round trip, %u threads, tolerance %s, median of %d run(s)\n", threads, tolerance.c_str(),
              repeats);
  std::printf("%4s %10s %10s %9s %12s %12s %12s %10s %10s %8s\n", "a", "bytes", "boxes", "B/box", "search MB",
              "+writer MB", "checker MB", "search s", "checker s", "ratio");
  std::stringstream list(bases);
  std::string base;
  int status = 0;
  while (std::getline(list, base, ',')) {
    const std::vector<std::string> enclose = {QUORVEX_BINARY, "--enclose", "--base", base, "--threads",
                                              std::to_string(threads), "--tolerance", tolerance};
    std::vector<std::string> certify = enclose;
    certify.insert(certify.end(), {"--certificate", certificate});
    std::vector<double> search, plainPeak, writerPeak, check, checkPeak;
    std::string report, verified;
    bool ok = true;
    for (int i = 0; i < repeats && ok; ++i) {
      Run plain, written, checked;
      ok = fTimed(enclose, {}, plain) && fSearchTime(plain) && fTimed(certify, {}, written) &&
           fTimed({QUORVEX_VERIFY_BINARY, certificate}, {"OMP_NUM_THREADS=" + std::to_string(threads)}, checked);
      if (!ok) break;
      search.push_back(plain.search), plainPeak.push_back(plain.peak), writerPeak.push_back(written.peak);
      check.push_back(checked.wall), checkPeak.push_back(checked.peak);
      report = written.out, verified = checked.out;
    }
    std::smatch size;
    if (!ok || !std::regex_search(report, size, std::regex("certificate = \\S+ \\(([0-9]+) bytes, ([0-9]+) boxes\\)"))) {
      std::fprintf(stderr, "a = %s: no certificate\n", base.c_str());
      status = 1;
      continue;
    }
    const double bytes = std::stod(size[1]), boxes = std::stod(size[2]);
    std::printf("%4s %10.0f %10.0f %9.3f %12.1f %12.1f %12.1f %10.3f %10.3f %8.2f\n", base.c_str(), bytes, boxes,
                bytes / boxes, fMedian(plainPeak), fMedian(writerPeak), fMedian(checkPeak), fMedian(search),
                fMedian(check), fMedian(check) / fMedian(search));
    std::printf("     %s", verified.c_str());
    std::fflush(stdout);
  }
  std::remove(certificate.c_str());
  rmdir(directory);
  return status;
}
