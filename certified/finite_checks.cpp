/*
 * Looks for a NaN or an infinity in a set of phase tables, first entry by entry in the order
 * listed, then in the scalar constants and margins, and stops at the first one. The result is a
 * message naming the value, with its position if it is a table entry; an empty string means that
 * none was found.
 */
#include "certified/finite_checks.h"

#include <cmath>
#include <utility>
#include <vector>

namespace quorvex {

std::string fNonFiniteTableEntry(const PhaseTables& t) {
  const std::pair<const char*, const std::vector<double>*> tables[] = {
      {"gRe", &t.gRe},         {"gIm", &t.gIm},         {"bRe", &t.bRe},
      {"bIm", &t.bIm},         {"wRe", &t.wRe},         {"wIm", &t.wIm},
      {"aRe", &t.aRe},         {"aIm", &t.aIm},         {"t1Re", &t.t1Re},
      {"t1Im", &t.t1Im},       {"t2Re", &t.t2Re},       {"t2Im", &t.t2Im},
      {"absA", &t.absA},       {"slack", &t.slack},     {"eRe", &t.eRe},
      {"eIm", &t.eIm},         {"seedWRe", &t.seedWRe}, {"seedWIm", &t.seedWIm},
      {"seedERe", &t.seedERe}, {"seedEIm", &t.seedEIm}, {"seedARe", &t.seedARe},
      {"seedAIm", &t.seedAIm}, {"seedT1Re", &t.seedT1Re}, {"seedT1Im", &t.seedT1Im},
      {"seedT2Re", &t.seedT2Re}, {"seedT2Im", &t.seedT2Im}, {"seedAbsA", &t.seedAbsA}};
  // The scan runs to size(), so padding entries behind the samples are checked too, and an empty
  // table passes.
  for (const auto& [name, values] : tables)
    for (std::size_t i = 0; i < values->size(); ++i)
      if (!std::isfinite((*values)[i]))
        return std::string("the table ") + name + " holds " +
               (std::isnan((*values)[i]) ? "a NaN" : "an infinity") + " at " + std::to_string(i);
  // The scalars come last, so one of them is reported only when all the tables are finite.
  const std::pair<const char*, double> scalars[] = {
      {"invRho", t.k.invRho},         {"twoInvRho", t.k.twoInvRho}, {"invRho2", t.k.invRho2},
      {"alpha1", t.k.alpha1},         {"alpha2", t.k.alpha2},       {"betaY", t.k.betaY},
      {"betaGY", t.k.betaGY},         {"betaYY", t.k.betaYY},       {"dabsMargin", t.dabsMargin},
      {"dModulusError", t.dModulusError}, {"gMargin", t.gMargin}};
  for (const auto& [name, value] : scalars)
    if (!std::isfinite(value)) return std::string("the constant ") + name + " is not finite";
  return "";
}

}  // namespace quorvex
