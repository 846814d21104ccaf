// The check before a proof-carrying run looks at every thread of the team, not only at the
// caller, and at the vector unit of the target that dispatch picks.
#include <gtest/gtest.h>
#include <omp.h>

#include <cfenv>
#include <regex>
#include <string>

#include "certified/proof_environment.h"

namespace quorvex {
namespace {

TEST(ProofEnvironment, TheDefaultEnvironmentPassesOnEveryThread) {
  EXPECT_EQ(fProofEnvironmentProblem(4, true), "");
  EXPECT_EQ(fProofEnvironmentProblem(1, false), "");
}

TEST(ProofEnvironment, TheCallingThreadIsCheckedFirst) {
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  const std::string problem = fProofEnvironmentProblem(4, true);
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(problem.rfind("in the calling thread, the rounding mode is toward -infinity", 0), 0u)
      << problem;
}

// The pool threads of a team of four round upward while the caller rounds to nearest: the
// check finds the first of them. (A later team of the same size reuses the pool's threads.)
TEST(ProofEnvironment, AWorkerThreadInAnotherStateIsFound) {
#pragma omp parallel num_threads(4)
  if (omp_get_thread_num() != 0) std::fesetround(FE_UPWARD);
  const std::string problem = fProofEnvironmentProblem(4, false);
#pragma omp parallel num_threads(4)
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(problem, "in thread 1 of the 4 OpenMP threads, the rounding mode is toward +infinity "
                     "(fegetround), not to nearest");
  EXPECT_EQ(fProofEnvironmentProblem(4, true), "");
}

TEST(ProofEnvironment, TheTargetAndTheHighwayReleaseAreNamed) {
  EXPECT_FALSE(std::string(fCertifiedSimdTarget()).empty());
  EXPECT_TRUE(std::regex_match(fHighwayVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
      << fHighwayVersion();
}

}  // namespace
}  // namespace quorvex
