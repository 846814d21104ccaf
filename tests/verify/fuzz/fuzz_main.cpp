// libFuzzer's entry point for the target of targets.h named by QUORVEX_FUZZ_TARGET (scripts/fuzz
// builds one binary per target). A broken property aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/verify/fuzz/targets.h"

namespace {

const quorvex::verify_fuzz::Target& target() {
  for (const auto& t : quorvex::verify_fuzz::kTargets)
    if (std::strcmp(t.name, QUORVEX_FUZZ_TARGET) == 0) return t;
  std::fprintf(stderr, "no fuzz target %s\n", QUORVEX_FUZZ_TARGET);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quorvex::verify_fuzz::Target& chosen = target();
  const std::string broken = chosen.run(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s: %s\n", chosen.name, broken.c_str());
    std::abort();
  }
  return 0;
}
