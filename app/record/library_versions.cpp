/*
 * Collects the version strings of the numeric libraries into one ordered JSON object.
 */
#include "app/record/library_versions.h"

#include <gmp.h>
#include <mpfr.h>

#ifdef QUORVEX_CPU_MODES
#include <arb.h>
#include <flint/flint.h>

#include "certified/proof_environment.h"
#endif

namespace quorvex {

nlohmann::ordered_json fLibraryVersions() {
  nlohmann::ordered_json versions;
  versions["mpfr"] = mpfr_get_version();
  versions["gmp"] = gmp_version;
#ifdef QUORVEX_CPU_MODES
  versions["flint"] = static_cast<const char*>(flint_version);
  versions["arb"] = arb_version;
  versions["highway"] = fHighwayVersion();
#else
  // Null rather than left out, so that the record has the same five keys in the same order in
  // either build.
  versions["flint"] = nullptr;
  versions["arb"] = nullptr;
  versions["highway"] = nullptr;
#endif
  return versions;
}

}  // namespace quorvex
