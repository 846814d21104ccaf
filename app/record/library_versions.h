// The versions of the libraries that the proofs lean on, as they report themselves at run time.
#pragma once

#include <nlohmann/json.hpp>

namespace quorvex {

// {"mpfr", "gmp", "flint", "arb", "highway"}: MPFR's mpfr_get_version(), GMP's gmp_version,
// FLINT's flint_version and Arb's arb_version (the libraries loaded, not the headers built
// against), and Highway's release from the headers the build used (it has no run-time version
// function). flint, arb and highway are null in a build without the CPU modes.
nlohmann::ordered_json fLibraryVersions();

}  // namespace quorvex
