/*
 * Decides whether a parsed certificate proves its bounds on Q_D and Q_E, and words the verdict.
 * The checks run in a fixed order, and the first failure ends the run with a text that names the
 * item. The structural checks come first because they make the later casts and indexing valid;
 * then the box claims are proven in parallel, and their maxima are summed to confirm the upper
 * bounds. The witnesses, evaluated at single points, confirm the lower bounds. Comparisons between
 * balls succeed only when they are certain, so an undecided one counts as a failure.
 */
#include "checks.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <vector>

#include "box_claim.h"

namespace verify {
namespace {

// Formats in two passes: the first measures the text, the second writes it. The first pass
// consumes its argument list, hence the copy. The size + 1 lets vsnprintf put its terminator on
// the string's own.
std::string format(const char* pattern, ...) {
  va_list args, copy;
  va_start(args, pattern);
  va_copy(copy, args);
  std::string text(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, pattern, copy)), '\0');
  va_end(copy);
  std::vsnprintf(text.data(), text.size() + 1, pattern, args);
  va_end(args);
  return text;
}

// Sets x to the exact value of a decimal -?[0-9]+(.[0-9]+)? (the reader checked the form).
void set_decimal(fmpq_t x, const std::string& written) {
  // Dropping the point and dividing by a power of ten keeps the value exact: "-0.25" becomes -025
  // over 10^2, which reduces to -1/4. Without a point, places stays 0 and the denominator is 1.
  std::string digits = written;
  std::size_t point = digits.find('.');
  ulong places = 0;
  if (point != std::string::npos) {
    places = digits.size() - point - 1;
    digits.erase(point, 1);
  }
  fmpz_t numerator, denominator;
  fmpz_init(numerator);
  fmpz_init(denominator);
  fmpz_set_str(numerator, digits.c_str(), 10);
  fmpz_ui_pow_ui(denominator, 10, places);
  fmpq_set_fmpz_frac(x, numerator, denominator);
  fmpz_clear(numerator);
  fmpz_clear(denominator);
}

// Sets k to x 10^-e rounded down, or up when `up`.
void scaled(fmpz_t k, const fmpq_t x, slong e, bool up) {
  // Works on copies, so x is unchanged. A negative e multiplies the numerator by 10^-e and any
  // other e multiplies the denominator by 10^e, which leaves one integer division. It rounds
  // towards minus or plus infinity, not towards zero, so the direction is also right for negative
  // x.
  fmpz_t numerator, denominator;
  fmpz_init_set(numerator, fmpq_numref(x));
  fmpz_init_set(denominator, fmpq_denref(x));
  fmpz_t power;
  fmpz_init(power);
  fmpz_ui_pow_ui(power, 10, static_cast<ulong>(e < 0 ? -e : e));
  fmpz_mul(e < 0 ? numerator : denominator, e < 0 ? numerator : denominator, power);
  (up ? fmpz_cdiv_q : fmpz_fdiv_q)(k, numerator, denominator);
  fmpz_clear(numerator);
  fmpz_clear(denominator);
  fmpz_clear(power);
}

// Returns x to 12 significant digits in fixed notation, rounded down, or up when `up`.
std::string twelve_digits(const fmpq_t x, bool up) {
  // Zero has no leading digit, so the search for e below would never end on it.
  if (fmpq_is_zero(x)) return "0";
  fmpq_t magnitude;
  fmpq_init(magnitude);
  fmpq_abs(magnitude, x);
  fmpz_t k, low, high;
  fmpz_init(k);
  fmpz_init(low);
  fmpz_init(high);
  fmpz_ui_pow_ui(low, 10, 11);
  fmpz_ui_pow_ui(high, 10, 12);
  // e such that 10^11 <= |x| 10^-e < 10^12, from the digit counts (each off by at most one).
  slong e = static_cast<slong>(fmpz_sizeinbase(fmpq_numref(x), 10)) -
            static_cast<slong>(fmpz_sizeinbase(fmpq_denref(x), 10)) - 12;
  // Corrects the estimate of e one step at a time. For 5/2 it starts at -12, where k =
  // 2500000000000 has 13 digits; at -11, k = 250000000000 fits.
  for (;;) {
    scaled(k, magnitude, e, false);
    if (fmpz_cmp(k, high) >= 0) ++e;
    else if (fmpz_cmp(k, low) < 0) --e;
    else break;
  }
  // Rounds the signed x, not its magnitude, so that "down" means a smaller number for either sign.
  // Rounding up may carry to 10^12; the extra digit does no harm, as the text is still an upper
  // bound.
  scaled(k, x, e, up);
  char* raw = fmpz_get_str(nullptr, 10, k);
  std::string digits = raw[0] == '-' ? raw + 1 : raw;
  std::string sign = raw[0] == '-' ? "-" : "";
  flint_free(raw);
  fmpq_clear(magnitude);
  fmpz_clear(k);
  fmpz_clear(low);
  fmpz_clear(high);
  if (e >= 0) return sign + digits + std::string(static_cast<std::size_t>(e), '0');
  const std::size_t places = static_cast<std::size_t>(-e);
  // Pads with zeros so that a digit is left before the point: 1/3 rounded down has e = -12 and the
  // digits 333333333333, which become 0333333333333 and print as 0.333333333333.
  if (digits.size() <= places) digits = std::string(places + 1 - digits.size(), '0') + digits;
  return sign + digits.insert(digits.size() - places, ".");
}

// The midpoint of a ball, for messages.
double midpoint(const arb_t x) { return arf_get_d(arb_midref(x), ARF_RND_NEAR); }

// The name of a D item, down to the box when `box` >= 0.
std::string d_item(const DResidue& residue, std::size_t interval, long block, long box) {
  // A negative block or box leaves that part out of the name. A box needs its block too, since the
  // block selects the table.
  const DInterval& in = residue.intervals[interval];
  std::string name = format("D residue q = %llu, s-interval %zu [%.17g, %.17g]",
                            static_cast<unsigned long long>(residue.q), interval, in.s0, in.s1);
  if (block >= 0) name += format(", block %ld", block);
  if (box >= 0) {
    const double* b = &in.blocks[static_cast<std::size_t>(block)][4 * static_cast<std::size_t>(box)];
    name += format(", box %ld u [%.17g, %.17g], claim c0 = %.17g, c1 = %.17g", box, b[0], b[1],
                   b[2], b[3]);
  }
  return name;
}

std::string e_item(std::size_t m, const std::vector<double>& table, long box) {
  std::string name = format("E class m = %zu", m);
  if (box >= 0) {
    const double* b = &table[3 * static_cast<std::size_t>(box)];
    name += format(", box %ld u [%.17g, %.17g], claim c = %.17g", box, b[0], b[1], b[2]);
  }
  return name;
}

// Check 3 and 4: the intervals [lo_i, hi_i] tile [0, 1] in order. Returns "" or what fails.
std::string tiling(const std::vector<double>& values, std::size_t stride, const char* what) {
  // The values must hold at least one record, or count - 1 below would wrap. The first two fields
  // of a record are its ends, whatever the stride.
  const std::size_t count = values.size() / stride;
  for (std::size_t i = 0; i < count; ++i) {
    const double lo = values[stride * i], hi = values[stride * i + 1];
    // Ends are compared exactly, without a tolerance, so a gap or an overlap of a single rounding
    // step is refused. [0, 0.5], [0.5, 1] passes.
    const double expected = i == 0 ? 0.0 : values[stride * (i - 1) + 1];
    if (lo != expected)
      return format("%s %zu [%.17g, %.17g] starts at %.17g, not at %s%.17g", what, i, lo, hi,
                    lo, i == 0 ? "" : "the previous one's end ", expected);
    if (!(lo < hi)) return format("%s %zu [%.17g, %.17g] is empty", what, i, lo, hi);
  }
  const double last = values[stride * (count - 1) + 1];
  if (last != 1.0) return format("the last %s ends at %.17g, not at 1", what, last);
  return "";
}

// Check 7's conditions on a witness's points: q < a and n <= a y_n <= n + 1 for every block n
// (a y_n is exact as a dyadic). Returns "" or the refusal.
std::string witness_refusal(const char* which, std::uint64_t q, const std::vector<double>& y,
                            const Base& base) {
  // Must hold before q is narrowed to slong for the evaluation of the witness.
  if (q >= static_cast<std::uint64_t>(base.a))
    return format("%s witness: q = %llu is not below a = %ld", which,
                  static_cast<unsigned long long>(q), base.a);
  Dyadic scaled_y;
  for (std::size_t n = 0; n < y.size(); ++n) {
    arf_set_d(scaled_y, y[n]);
    arf_mul_si(scaled_y, scaled_y, base.a, ARF_PREC_EXACT, ARF_RND_DOWN);
    // Both ends of a block are allowed, so a point on a shared boundary may serve for either
    // neighbour.
    if (arf_cmp_si(scaled_y, static_cast<slong>(n)) < 0 ||
        arf_cmp_si(scaled_y, static_cast<slong>(n) + 1) > 0)
      return format("%s witness: y_%zu = %.17g is not in block %zu", which, n, y[n], n);
  }
  return "";
}

}  // namespace

Verdict check_certificate(const Certificate& c) {
  // Status 1 is for a certificate that fails a check, status 2 for one whose number of tables or
  // witness values does not fit its base. Both leave the box count and the base at 0.
  auto refused = [](std::string text) { return Verdict{1, std::move(text), 0, 0}; };
  auto unreadable = [](std::string text) { return Verdict{2, std::move(text), 0, 0}; };

  // Check 1: the header.
  if (c.base < 1 || c.base > kMaxBase)
    return refused(format("header: base a = %llu is not in 1..%ld",
                          static_cast<unsigned long long>(c.base), kMaxBase));
  // The range check above comes first so that the cast to slong keeps the value.
  Base base;
  set_base(base, static_cast<slong>(c.base));
  const slong a = base.a;
  if (c.d_blocks != static_cast<std::uint64_t>(base.d_blocks) ||
      c.e_blocks != static_cast<std::uint64_t>(base.e_blocks))
    return refused(format("header: d_blocks = %llu and e_blocks = %llu, but at a = %ld "
                          "N_D = %ld and N_E = %ld",
                          static_cast<unsigned long long>(c.d_blocks),
                          static_cast<unsigned long long>(c.e_blocks), a, base.d_blocks,
                          base.e_blocks));
  Rational d_lower, d_upper, e_lower, e_upper;
  // The bounds are held as rationals, so the order tests below are exact and do not depend on how
  // many digits were written.
  set_decimal(d_lower.v, c.d_lower);
  set_decimal(d_upper.v, c.d_upper);
  set_decimal(e_lower.v, c.e_lower);
  set_decimal(e_upper.v, c.e_upper);
  if (fmpq_cmp(d_lower.v, d_upper.v) > 0)
    return refused("header: Q_D.lower = " + c.d_lower + " exceeds Q_D.upper = " + c.d_upper);
  if (fmpq_cmp(e_lower.v, e_upper.v) > 0)
    return refused("header: Q_E.lower = " + c.e_lower + " exceeds Q_E.upper = " + c.e_upper);

  // The counts that the base fixes.
  const std::size_t n_d = static_cast<std::size_t>(base.d_blocks);
  const std::size_t n_e = static_cast<std::size_t>(base.e_blocks);
  // From here on, loops up to n_d, n_e or a may index these tables without further tests.
  for (std::size_t r = 0; r < c.residues.size(); ++r)
    for (std::size_t i = 0; i < c.residues[r].intervals.size(); ++i)
      if (c.residues[r].intervals[i].blocks.size() != n_d)
        return unreadable(format("D.residues[%zu].intervals[%zu].blocks: %zu tables, not N_D = %zu",
                                 r, i, c.residues[r].intervals[i].blocks.size(), n_d));
  if (c.classes.size() != static_cast<std::size_t>(a))
    return unreadable(format("E.classes: %zu tables, not a = %ld", c.classes.size(), a));
  if (c.d_witness_y.size() != n_d)
    return unreadable(format("D.witness.y: %zu values, not N_D = %zu", c.d_witness_y.size(), n_d));
  if (c.e_witness_y.size() != n_e)
    return unreadable(format("E.witness.y: %zu values, not N_E = %zu", c.e_witness_y.size(), n_e));

  // Check 2: the residues.
  std::set<std::uint64_t> listed;
  for (const DResidue& residue : c.residues) {
    if (residue.q >= static_cast<std::uint64_t>(a))
      return refused(format("residues: q = %llu is not below a = %ld",
                            static_cast<unsigned long long>(residue.q), a));
    if (!listed.insert(residue.q).second)
      return refused(format("residues: q = %llu is listed twice",
                            static_cast<unsigned long long>(residue.q)));
  }
  // One residue of a mirror pair is enough, since its claims are used for both. Listing both is
  // accepted as well.
  for (slong q = 0; q < a; ++q)
    if (!listed.count(static_cast<std::uint64_t>(q)) &&
        !listed.count(static_cast<std::uint64_t>(mirror_residue(base, q))))
      return refused(format("residues: neither q = %ld nor its mirror mu(q) = %ld is listed", q,
                            mirror_residue(base, q)));

  // Check 3: the s-intervals of every residue tile [0, 1].
  for (const DResidue& residue : c.residues) {
    // Flattens the intervals to lo, hi pairs for tiling with stride 2. An empty list is caught
    // separately because tiling needs at least one record.
    std::vector<double> ends;
    for (const DInterval& interval : residue.intervals) ends.insert(ends.end(), {interval.s0, interval.s1});
    std::string why = ends.empty() ? "no s-interval" : tiling(ends, 2, "s-interval");
    if (!why.empty())
      return refused(format("D residue q = %llu: ", static_cast<unsigned long long>(residue.q)) + why);
  }
  // Check 4: the boxes of every block and class tile [0, 1] in u.
  for (const DResidue& residue : c.residues)
    for (std::size_t i = 0; i < residue.intervals.size(); ++i)
      for (std::size_t n = 0; n < n_d; ++n) {
        std::string why = tiling(residue.intervals[i].blocks[n], 4, "box");
        if (!why.empty()) return refused(d_item(residue, i, static_cast<long>(n), -1) + ": " + why);
      }
  for (std::size_t m = 0; m < c.classes.size(); ++m) {
    std::string why = tiling(c.classes[m], 3, "box");
    if (!why.empty()) return refused(e_item(m, c.classes[m], -1) + ": " + why);
  }

  // Check 5: every claim is >= 0 and holds. The tables are checked in parallel; the refusal is
  // the failure of smallest index in file order, and every table before it is checked in full,
  // so it does not depend on the threads.
  struct Table {
    // Points into c, which is not modified while the tables are in use.
    const std::vector<double>* values;
    BoxClaim claim;  // its box fields are filled per box
    std::size_t residue, interval;
  };
  // Filled in file order, D tables before E tables, so a smaller index means an earlier place in
  // the file. The choice of the reported failure depends on this.
  std::vector<Table> tables;
  for (std::size_t r = 0; r < c.residues.size(); ++r)
    for (std::size_t i = 0; i < c.residues[r].intervals.size(); ++i)
      for (std::size_t n = 0; n < n_d; ++n) {
        const DInterval& in = c.residues[r].intervals[i];
        BoxClaim claim;
        claim.q = static_cast<slong>(c.residues[r].q);
        claim.n = static_cast<slong>(n);
        claim.s0 = in.s0;
        claim.s1 = in.s1;
        tables.push_back({&in.blocks[n], claim, r, i});
      }
  for (std::size_t m = 0; m < c.classes.size(); ++m) {
    BoxClaim claim;
    claim.e_box = true;
    claim.n = static_cast<slong>(m);
    tables.push_back({&c.classes[m], claim, 0, 0});
  }
  std::atomic<std::size_t> first_index{SIZE_MAX};  // the first failing table so far
  std::string first_text;
  std::size_t boxes = 0;
  // Counted beforehand and not in the loop, so the threads share no counter. A successful verdict
  // reports this number.
  for (const Table& table : tables) boxes += table.values->size() / (table.claim.e_box ? 3 : 4);
#pragma omp parallel for schedule(dynamic, 1)
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // An OpenMP loop cannot be left with break, so tables after a known failure are skipped one by
    // one. first_index only decreases, so a table before the final failure is never skipped.
    if (t > first_index.load()) continue;
    const Table& table = tables[t];
    const std::size_t stride = table.claim.e_box ? 3 : 4;
    for (std::size_t j = 0; j < table.values->size() / stride; ++j) {
      // Each box gets its own copy of the claim, so threads do not write to the shared table.
      BoxClaim claim = table.claim;
      const double* b = &(*table.values)[stride * j];
      claim.u0 = b[0];
      claim.u1 = b[1];
      claim.c0 = b[2];
      claim.c1 = table.claim.e_box ? b[2] : b[3];
      std::string why;
      // prove_claim compares squares, where a sign is lost: a claim of -0.5 would pass as 0.5.
      // With both ends >= 0 the linear claim is >= 0 on the whole s-interval.
      if (claim.c0 < 0 || claim.c1 < 0) why = "the claim is negative";
      else if (!prove_claim(claim, base, &why)) why = "not proven: " + why;
      else continue;
      // claim.n is the block of a D table or the class of an E table, so one variable serves both
      // names.
      const long block = static_cast<long>(claim.n), box = static_cast<long>(j);
      std::string text = table.claim.e_box
                             ? e_item(static_cast<std::size_t>(block), *table.values, box)
                             : d_item(c.residues[table.residue], table.interval, block, box);
#pragma omp critical(first_failure)
      // Tested again inside the critical section, since another thread may have recorded an
      // earlier table in the meantime. The text and the index change together here.
      if (t < first_index.load()) {
        first_text = text + ": " + why;
        first_index.store(t);
      }
      // Leaves only the loop over boxes. They are tried in order, so the text names the first
      // failing box of the table.
      break;
    }
  }
  if (first_index.load() != SIZE_MAX) return refused(first_text);

  // Check 6: the sums. Maxima of doubles are exact; the sums are balls of 256 bits.
  Real upper, sum0, sum1, value;
  // A decimal such as 0.1 is not dyadic, so upper is a ball around it and not a point.
  arb_set_fmpq(upper, d_upper.v, kSumPrecision);
  for (const DResidue& residue : c.residues)
    for (std::size_t i = 0; i < residue.intervals.size(); ++i) {
      // Checking the two ends of the s-interval is enough because claims are linear in s: the line
      // through the two maxima lies above each claim of the block. Claims (1, 3) and (2, 1) give
      // the maxima 2 and 3, and the line from 2 to 3 covers both. A sum of such lines is largest
      // at an end.
      arb_zero(sum0);
      arb_zero(sum1);
      for (const std::vector<double>& table : residue.intervals[i].blocks) {
        // Starting at 0 loses nothing, since check 5 has refused negative claims.
        double max0 = 0, max1 = 0;
        for (std::size_t j = 0; j < table.size(); j += 4) {
          max0 = std::max(max0, table[j + 2]);
          max1 = std::max(max1, table[j + 3]);
        }
        arb_set_d(value, max0);
        arb_add(sum0, sum0, value, kSumPrecision);
        arb_set_d(value, max1);
        arb_add(sum1, sum1, value, kSumPrecision);
      }
      // sum0 belongs to s0 and sum1 to s1. arb_le holds only if the whole ball of the sum lies at
      // or below that of the bound.
      for (int end = 0; end < 2; ++end)
        if (!arb_le(end == 0 ? sum0 : sum1, upper))
          return refused(d_item(residue, i, -1, -1) +
                         format(": the sum over the blocks of the largest claim at s%d is "
                                "%.17g, above Q_D.upper = ", end, midpoint(end == 0 ? sum0 : sum1)) +
                         c.d_upper);
    }
  // Computed once per class, because the sums for different q use the same classes in shifted
  // order.
  std::vector<double> class_max(c.classes.size(), 0.0);
  for (std::size_t m = 0; m < c.classes.size(); ++m)
    for (std::size_t j = 0; j < c.classes[m].size(); j += 3)
      class_max[m] = std::max(class_max[m], c.classes[m][j + 2]);
  arb_set_fmpq(upper, e_upper.v, kSumPrecision);
  for (slong q = 0; q < a; ++q) {
    arb_zero(sum0);
    for (std::size_t n = 0; n < n_e; ++n) {
      // The shift by q/a moves block n to (n + q + u)/a, which is class (n + q) mod a; this uses
      // that |P| has period 1. With a = 10, q = 7 and n = 5 the class is 2.
      arb_set_d(value, class_max[(n + static_cast<std::size_t>(q)) % static_cast<std::size_t>(a)]);
      arb_add(sum0, sum0, value, kSumPrecision);
    }
    if (!arb_le(sum0, upper))
      return refused(format("E sum for q = %ld: the sum over the blocks of the largest claim of "
                            "each block's class is %.17g, above Q_E.upper = ", q, midpoint(sum0)) +
                     c.e_upper);
  }

  // Check 7: the witnesses. a y_n is exact in a dyadic; the sums are balls.
  if (std::string why = witness_refusal("D", c.d_witness_q, c.d_witness_y, base); !why.empty())
    return refused(why);
  // The claims cover s in [0, 1] only, so a witness outside it would say nothing about the same
  // quantity.
  if (!(c.d_witness_s >= 0 && c.d_witness_s <= 1))
    return refused(format("D witness: s = %.17g is not in [0, 1]", c.d_witness_s));
  Real lower, s, y, modulus;
  Jet jet;
  arb_set_d(s, c.d_witness_s);
  // Handles D, then E, with the same sum and comparison. Only D uses s.
  for (const bool d : {true, false}) {
    const std::uint64_t q = d ? c.d_witness_q : c.e_witness_q;
    if (!d) {
      if (std::string why = witness_refusal("E", q, c.e_witness_y, base); !why.empty())
        return refused(why);
    }
    arb_zero(sum0);
    for (double y_n : d ? c.d_witness_y : c.e_witness_y) {
      // Conversion from a double is exact, so y starts as a point; its radius comes from the
      // arithmetic below.
      arb_set_d(y, y_n);
      if (d) {
        // Order 0 is enough, since only the value jet[0][0] is read.
        d_tilde_jet(jet, s, y, static_cast<slong>(q), 0, base, kSumPrecision);
      } else {  // |E| = |P(y_n + q/a)|
        // The quotient q/a is formed as a ball because it is in general not dyadic, so its
        // rounding error is carried into the result.
        arb_set_si(value, static_cast<slong>(q));
        arb_div_si(value, value, a, kSumPrecision);
        arb_add(y, y, value, kSumPrecision);
        p_jet(jet, y, 0, base, kSumPrecision);
      }
      acb_abs(modulus, jet[0][0], kSumPrecision);
      arb_add(sum0, sum0, modulus, kSumPrecision);
    }
    arb_set_fmpq(lower, d ? d_lower.v : e_lower.v, kSumPrecision);
    // The reverse of check 6: the whole ball of the sum must lie at or above that of the lower
    // bound, so a sum too close to the bound to be decided is refused.
    if (!arb_ge(sum0, lower)) {
      const std::string at = d ? format("q = %llu, s = %.17g", static_cast<unsigned long long>(q),
                                        c.d_witness_s)
                               : format("q = %llu", static_cast<unsigned long long>(q));
      return refused(format("%s witness: the sum of %s at %s is %.17g, which does not reach "
                            "%s.lower = ", d ? "D" : "E", d ? "|D|" : "|P(y_n + q/a)|",
                            at.c_str(), midpoint(sum0), d ? "Q_D" : "Q_E") +
                     (d ? c.d_lower : c.e_lower));
    }
  }

  // Lower bounds are printed rounded down and upper bounds rounded up, so each printed interval
  // contains the one that was checked.
  return Verdict{0,
                 "Q_D in [" + twelve_digits(d_lower.v, false) + ", " +
                     twelve_digits(d_upper.v, true) + "], Q_E in [" +
                     twelve_digits(e_lower.v, false) + ", " + twelve_digits(e_upper.v, true) + "]",
                 boxes, a};
}

}  // namespace verify
