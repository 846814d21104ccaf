// A second library's view of every elementary value that the certified grid maxima use: each
// MPFR-rounded table entry and constant against an Arb enclosure of the same exact value,
// computed from the exact turn (docs/certified-bound.md §3.1). Internal to certified/.
#pragma once

#include <string>

#include "certified/phase_tables.h"

namespace quorvex {

// "" when every entry agrees, else the first that does not, with its table, index, the value
// held and Arb's enclosure. An entry d agrees when it lies within ulp(d)/2 + 2^-149 of Arb's
// ball of the exact value (ulp(d) the spacing of the doubles above |d|): the distance §3
// proves for one rounding to nearest of a value within 2^-150. Checked, in the tables' base a:
// e(zg/mg), e((1 - 1/rho) zb/mb) and e(j/(a my rho)) (their halves e(x/2) for even a),
// e(zy/my), the level-0 sums A, T1, T2 and |A| at every phase m/(a my), and the constants of
// BoundConstants; and the 192-bit roots e(j/(a my)) that
// mpfr_cosu and mpfr_sinu give the level-0 sums of the tables and of the E sums, each within
// half a unit of its 192nd bit. Spread over `threads` threads; the result does not depend on
// them.
std::string fTableAgreementProblem(const PhaseTables& tables, unsigned threads);

}  // namespace quorvex
