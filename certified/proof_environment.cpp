// The vector part of the environment check, compiled once per instruction set by Highway's
// foreach_target like the double loops (certified/d_sums_simd.cpp), with the same flags, and
// called through the same dispatch, so that the target checked is the target that computes.

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "certified/proof_environment.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

#include <cstddef>

#include "certified/proof_environment.h"

HWY_BEFORE_NAMESPACE();
namespace quorvex {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// out[i] = Sqrt(in[i]) for i < count, a whole vector at a time: in and out hold count rounded
// up to a multiple of the lanes.
void fVectorSqrtTarget(const double* in, double* out, std::size_t count) {
  const hn::ScalableTag<double> d;
  for (std::size_t i = 0; i < count; i += hn::Lanes(d))
    hn::StoreU(hn::Sqrt(hn::LoadU(d, in + i)), d, out + i);
}

// Add(Mul(a, b), c) in the first lane: the sequence the double loops use for a b + c.
double fVectorMulAddTarget(const double* abc) {
  const hn::ScalableTag<double> d;
  return hn::GetLane(hn::Add(hn::Mul(hn::Set(d, abc[0]), hn::Set(d, abc[1])), hn::Set(d, abc[2])));
}

const char* fTargetNameTarget() { return hwy::TargetName(HWY_TARGET); }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace quorvex
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <omp.h>

#include <algorithm>
#include <vector>

#include "numeric/fp_environment.h"

namespace quorvex {

HWY_EXPORT(fVectorSqrtTarget);
HWY_EXPORT(fVectorMulAddTarget);
HWY_EXPORT(fTargetNameTarget);

namespace {

// Room past the last case for a whole vector: 64 doubles cover every target.
constexpr std::size_t vectorPad = 64;

// The vector unit of the dispatched target in the calling thread: "" or what differs.
std::string fVectorProblem() {
  const std::string target = fCertifiedSimdTarget();
  const std::vector<double>& cases = fSqrtHardCases();
  std::vector<double> in(cases.size() + vectorPad, 1.0), out(in.size());
  std::copy(cases.begin(), cases.end(), in.begin());
  HWY_DYNAMIC_DISPATCH(fVectorSqrtTarget)(in.data(), out.data(), cases.size());
  out.resize(cases.size());
  const std::string problem =
      fSqrtMismatch("the vector square root of the " + target + " target", cases, out);
  if (!problem.empty()) return problem;
  // a b = 1 - 2^-60: separate roundings give 0, a fused multiply-add -2^-60.
  const double abc[3] = {1.0 + 0x1p-30, 1.0 - 0x1p-30, -1.0};
  if (HWY_DYNAMIC_DISPATCH(fVectorMulAddTarget)(abc) != 0.0)
    return "the " + target + " target fuses Add(Mul(a, b), c) into one rounding: the build "
           "must pass -ffp-contract=off";
  return "";
}

std::string fThreadProblem(bool simd) {
  const std::string problem = fFpEnvironmentProblem();
  if (!problem.empty() || !simd) return problem;
  return fVectorProblem();
}

}  // namespace

const char* fCertifiedSimdTarget() { return HWY_DYNAMIC_DISPATCH(fTargetNameTarget)(); }

const char* fHighwayVersion() {
#define QUORVEX_TEXT(x) #x
#define QUORVEX_VERSION_TEXT(major, minor, patch) \
  QUORVEX_TEXT(major) "." QUORVEX_TEXT(minor) "." QUORVEX_TEXT(patch)
  return QUORVEX_VERSION_TEXT(HWY_MAJOR, HWY_MINOR, HWY_PATCH);
#undef QUORVEX_VERSION_TEXT
#undef QUORVEX_TEXT
}

std::string fProofEnvironmentProblem(unsigned threads, bool simd) {
  // The calling thread first: it also makes the dispatch choose its target before the team
  // calls it.
  const std::string problem = fThreadProblem(simd);
  if (!problem.empty()) return "in the calling thread, " + problem;
  // Every thread of a team of the run's size: a pool made before the state changed, or by a
  // thread in another state, need not share the caller's.
  const unsigned count = std::max(threads, 1u);
  std::vector<std::string> found(count);
#pragma omp parallel num_threads(count)
  found[static_cast<unsigned>(omp_get_thread_num())] = fThreadProblem(simd);
  for (unsigned i = 0; i < count; ++i)
    if (!found[i].empty())
      return "in thread " + std::to_string(i) + " of the " + std::to_string(count) +
             " OpenMP threads, " + found[i];
  return "";
}

}  // namespace quorvex
#endif  // HWY_ONCE
