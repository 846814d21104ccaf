// The proof-carrying modes refuse to print bounds that their proofs do not cover: run with a
// shared object preloaded that changes the floating-point state (the rounding mode, flush-to-
// zero, the state of the worker threads alone) or makes the elementary functions return values
// that are not finite, each of --certified and --enclose ends with exit code 1, the reason on
// standard error, no bound on standard output and no record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/scratch_directory.h"

namespace quorvex {
namespace {

const std::string binary = QUORVEX_BINARY;
const std::string shimDirectory = QUORVEX_SHIM_DIRECTORY;

const std::vector<std::string> certifiedRun = {"--certified", "--grid", "8,8,8", "--threads", "3"};
const std::vector<std::string> enclosureRun = {"--enclose", "--max-seconds", "1", "--threads", "3"};

struct Case {
  const char* shim;  // libquorvex_shim_<shim>.so
  const std::vector<std::string>* args;
  const char* reason;  // a part of the message on standard error
};

const Case cases[] = {
    {"upward_rounding", &certifiedRun,
     "The floating-point environment is not the one the proofs assume: in the calling thread, "
     "the rounding mode is toward +infinity (fegetround), not to nearest. No bounds are computed."},
    {"upward_rounding", &enclosureRun,
     "in the calling thread, the rounding mode is toward +infinity"},
#if defined(__x86_64__)
    {"flush_to_zero", &certifiedRun, "in the calling thread, the SSE control register (MXCSR"},
    {"flush_to_zero", &enclosureRun, ") has flush-to-zero set"},
#elif defined(__aarch64__)
    {"flush_to_zero", &certifiedRun, "has flush-to-zero (FZ) set"},
    {"flush_to_zero", &enclosureRun, "has flush-to-zero (FZ) set"},
#endif
    // Thread 0 of the team is the calling thread, which rounds to nearest.
    {"upward_worker_threads", &certifiedRun,
     "in thread 1 of the 3 OpenMP threads, the rounding mode is toward +infinity"},
    {"upward_worker_threads", &enclosureRun,
     "in thread 1 of the 3 OpenMP threads, the rounding mode is toward +infinity"},
    {"nan_sines", &certifiedRun,
     "The certified run ends without bounds: the table gIm holds a NaN at 0."},
    {"nan_sines", &enclosureRun,
     "The enclosure ends without bounds: a value of the Q_E enclosure is not finite"},
};

using Refusal = ScratchDirectory;

TEST_F(Refusal, EachChangedEnvironmentEndsTheRunWithCode1AndItsReason) {
  for (const Case& c : cases) {
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), c.args->begin(), c.args->end());
    argv.insert(argv.end(), {"--json", path});
    const std::string preload =
        "LD_PRELOAD=" + shimDirectory + "/libquorvex_shim_" + c.shim + ".so";
    const ChildResult run = fRunChild(argv, {preload}, "", "", 120);
    const std::string what = std::string(c.shim) + " " + (*c.args)[0];
    ASSERT_TRUE(run.started) << run.err;
    EXPECT_EQ(run.exitCode, 1) << what << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << what << "\n" << run.err;
    for (const char* bound : {"dsup =", "dlow =", "Q_D in", "Q_E in", "Enter anything"})
      EXPECT_EQ(run.out.find(bound), std::string::npos) << what << "\n" << run.out;
    EXPECT_FALSE(std::ifstream(path).good()) << what << ": a refused run wrote a record";
  }
}

// The same runs without a shim are not refused: the refusals come from the shims. (The
// enclosure may end at its budget of a second before its tolerance, exit code 3, with bounds.)
TEST_F(Refusal, WithoutAShimTheSameRunsGoThrough) {
  for (const std::vector<std::string>* args : {&certifiedRun, &enclosureRun}) {
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args->begin(), args->end());
    const ChildResult run = fRunChild(argv, {}, "", "", 120);
    EXPECT_TRUE(run.exitCode == 0 || (run.exitCode == 3 && args == &enclosureRun))
        << (*args)[0] << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(args == &enclosureRun ? "Q_D in" : "dsup ="), std::string::npos)
        << run.out;
  }
}

}  // namespace
}  // namespace quorvex
