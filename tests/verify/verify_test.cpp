// quorvex-verify on certificates built from the format: valid ones verify with the statement,
// box count and hash they should; each kind of damage is refused, naming the item.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>

#include "tests/verify/checker_fixture.h"

namespace quorvex::verify_test {
namespace {

// Runs the checker as a child process on certificates from build_certificate and compares its exit
// code and output with what the certificate should give. Valid certificates must print a statement
// whose numbers, box count and hash are recomputed here. The refusal tests share one a = 3
// certificate, built once by fixture(): they copy its JSON, or its CBOR bytes, change the copy and
// look for the named item in the output. Edits to box tables go through d_block and set_value, and
// witness_box finds the claim that covers a witness point. Exit code 1 goes with a refusal on
// stdout, 2 with a reason on stderr.
std::string sha256sum(const std::string& path) {
  std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  // Room for 64 hex digits and the terminator; the file name that sha256sum prints after them is
  // left unread.
  char hash[65] = {};
  // A failed command leaves an empty string, which cannot equal the 64 digits matched in the
  // checker's output, so the hash comparison fails instead of passing by accident.
  if (!pipe || std::fscanf(pipe, "%64s", hash) != 1) hash[0] = 0;
  if (pipe) pclose(pipe);
  return hash;
}

// Counts the boxes stored in the file, so a residue covered only through its mirror adds nothing.
// For the fixture's shape this gives 2 residues x 4 intervals x 12 blocks x 3 boxes = 288 for D
// and 3 classes x 4 boxes = 12 for E, 300 in all.
std::size_t box_count(const json& c) {
  std::size_t boxes = 0;
  for (const json& residue : c["D"]["residues"])
    for (const json& interval : residue["intervals"])
      for (const json& block : interval["blocks"]) boxes += block.get_binary().size() / 32;
  // An E record is three doubles (u0, u1, c), 24 bytes; a D record has two claims, c0 and c1, and
  // takes 32.
  for (const json& table : c["E"]["classes"]) boxes += table.get_binary().size() / 24;
  return boxes;
}

struct ValidCase {
  const char* name;
  Shape shape;
  Real q_d, q_e;  // the exact values where they are known (a = 1: Q_D = 8, Q_E = 6), else -1
};

TEST_F(CheckerTest, ValidCertificatesVerifyWithTheirStatementCountAndHash) {
  // At a = 2 both classes of E reach |P| = 2 at an end, so Q_E = 2 N_E = 32 as well.
  const ValidCase cases[] = {
      {"a = 1", {1, {}, 3, 2, 2, 4, 1}, 8, 6},
      {"a = 2, every residue", {2, {0, 1}, 4, 3, 3, 4, 1}, -1, 32},
      {"a = 3, one residue of each mirror pair", {3, {}, 4, 3, 4, 4, 1}, -1, -1},
      {"a = 3, tighter claims", {3, {1, 0}, 8, 6, 6, 6, 1}, -1, -1},
  };
  for (const ValidCase& test : cases) {
    SCOPED_TRACE(test.name);
    const json c = build_certificate(test.shape);
    const ChildResult run = check(c);
    // Fatal, because without a verified statement there is nothing for the checks below to parse.
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::smatch m;
    // regex_match must consume all of stdout, so an extra line fails too. The groups point into
    // run.out, which therefore has to outlive m.
    ASSERT_TRUE(std::regex_match(run.out, m, std::regex(
        "verified: Q_D in \\[(\\S+), (\\S+)\\], Q_E in \\[(\\S+), (\\S+)\\] "
        "\\(a = (\\d+); (\\d+) boxes; SHA-256 ([0-9a-f]{64})\\)\n")))
        << run.out;
    EXPECT_EQ(std::stoi(m[5]), test.shape.a);
    EXPECT_EQ(std::stoul(m[6]), box_count(c));
    // The scratch file still holds the bytes that check(c) wrote, so the hash is taken of the same
    // file the checker read.
    EXPECT_EQ(m[7], sha256sum(path));
    // The ends: the file's, rounded outwards to 12 significant digits.
    const std::string ends[4] = {c["Q_D"]["lower"], c["Q_D"]["upper"], c["Q_E"]["lower"],
                                 c["Q_E"]["upper"]};
    // Even k are lower ends and odd k upper ends, in the order of the regex groups.
    for (int k = 0; k < 4; ++k) {
      const Real printed = std::stold(m[k + 1].str()), file = std::stold(ends[k]);
      // Requires a nonzero digit in the printed end: text made only of minus signs, points and
      // zeros fails.
      EXPECT_EQ(m[k + 1].str().find_first_not_of("-.0") == std::string::npos, false);
      EXPECT_TRUE(k % 2 == 0 ? printed <= file : printed >= file) << m[k + 1] << " " << ends[k];
      // Rounding to 12 significant digits moves a value by less than one unit of the last digit.
      // That unit is largest relative to the value at a leading 1: for 1.00000000000 it is 1e-11.
      EXPECT_LE(std::fabs(printed - file), 1e-11L * std::fabs(file)) << m[k + 1];
    }
    if (test.q_d >= 0) {
      EXPECT_TRUE(std::stold(m[1]) <= test.q_d && test.q_d <= std::stold(m[2]));
    }
    if (test.q_e >= 0) {
      EXPECT_TRUE(std::stold(m[3]) <= test.q_e && test.q_e <= std::stold(m[4]));
    }
  }
}

// The a = 3 certificate that the damage below is done to, and where its witnesses are.
struct Fixture {
  // Base 3, 4 s-intervals, 3 boxes per block, 4 per E class. The empty list makes the builder pick
  // residues 0 and 1, since N_D = 12 gives mirror(0) = 0 and mirror(1) = 2. The indices and
  // messages in the damage cases are written for this shape and must change with it.
  Shape shape{3, {}, 4, 3, 4, 4, 1};
  Oracle o{3};
  // Initialised from shape, so it has to stay declared after it.
  json c = build_certificate(shape);
};

// Built on the first call and shared from then on; it is const, so a test has to copy c before
// damaging it.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The indices are positions in the lists, not values of q; in the fixture the two agree because
// residues 0 and 1 are listed in that order. The result refers into c, so writing to it changes
// the certificate.
json& d_block(json& c, int residue, int interval, int block) {
  return c["D"]["residues"][residue]["intervals"][interval]["blocks"][block];
}

// Sets value `k` of box `box` in the table.
void set_value(json& box_table, int box, int record, int k, double value) {
  // Tables are binary strings, so one value is changed by decoding the whole table and encoding it
  // again.
  std::vector<double> v = values(box_table);
  // `record` is the number of values per box, 4 in D and 3 in E. With record 4, box 2 and k 3 this
  // is value 11, the c1 of the third box.
  v[static_cast<std::size_t>(record * box + k)] = value;
  box_table = table(v);
}

// The box of the witness's block n that contains its point (residue 0 is the witness's).
struct WitnessBox {
  int interval, block, box;
  Real value;  // |D~| at the witness point
};

// Relies on the builder taking its witness at the first listed residue, and on intervals and boxes
// that ascend and end at 1, which is what stops both searches. A point on a shared edge goes to
// the earlier interval or box.
WitnessBox witness_box(const json& c, const Oracle& o, int block) {
  const double s = c["D"]["witness"]["s"], y = c["D"]["witness"]["y"][block];
  const int q = c["D"]["witness"]["q"];
  WitnessBox w{0, block, 0, o.d(q, s, y)};
  const json& intervals = c["D"]["residues"][0]["intervals"];
  while (!(intervals[w.interval]["s"][1].get<double>() >= s)) ++w.interval;
  const std::vector<double> boxes = values(intervals[w.interval]["blocks"][block]);
  // Inverts y = (n + u)/a in long double; in_block has kept a y within [n, n + 1], so u lies in
  // [0, 1].
  const Real u = Real(o.a) * y - block;
  while (!(boxes[4 * w.box + 1] >= u)) ++w.box;
  return w;
}

// The block whose witness value is largest: the box around it holds a maximum of |D~|.
int witness_peak(const json& c, const Oracle& o) {
  int best = 0;
  // The strict comparison keeps the lowest block on a tie.
  for (int n = 1; n < o.d_blocks; ++n)
    if (witness_box(c, o, n).value > witness_box(c, o, best).value) best = n;
  return best;
}

struct DamageCase {
  const char* name;
  std::function<void(json&)> damage;
  // 1 for a file that reads well but whose statement is refused, 2 for one that does not follow
  // the format.
  int exit_code;
  std::string expected;  // a part of the refusal (stdout) or of the reason (stderr)
};

// The lambdas run after this function has returned, so those that need the values computed here
// capture them by copy. Each case is meant to break one condition and leave those checked before
// it intact, so that the expected text names that condition and no other.
std::vector<DamageCase> damage_cases() {
  const Fixture& f = fixture();
  const Oracle& o = f.o;
  const int peak = witness_peak(f.c, o);
  const WitnessBox w = witness_box(f.c, o, peak);
  // The interval ends as the checker prints them, used to spell out the box that must be named.
  const char* ends[] = {"0", "0.25", "0.5", "0.75", "1"};
  const std::string peak_box = "D residue q = 0, s-interval " + std::to_string(w.interval) +
                               " [" + ends[w.interval] + ", " + ends[w.interval + 1] +
                               "], block " + std::to_string(peak) + ", box " +
                               std::to_string(w.box) + " u [";
  // The largest |D~| at s = 1/4 (the end s1 of interval 0) in block 5, box 1, sampled.
  Real at_end = 0;
  // Box 1 of three covers u from 1/3 to 2/3: k = 0 samples u = 0.334 and k = 255 samples u =
  // 0.666. A claim below the largest sample at s1 is false at that end, while c0 is left as it
  // was.
  for (int k = 0; k < 256; ++k)
    at_end = std::max(at_end, o.d(0, 0.25L, (5 + (1 + (k + 0.5L) / 256) / 3) / o.a));
  // The lowest of 256 samples of |D~| at the witness's s in the peak block, and of |P| in the
  // E witness's block 0.
  const double ws = f.c["D"]["witness"]["s"];
  const int eq = f.c["E"]["witness"]["q"];
  double d_low = 0, e_low = 0;
  Real d_min = 1e9, e_min = 1e9;
  for (int k = 0; k < 256; ++k) {
    // in_block keeps the candidates inside their blocks, so the moved witnesses fail through a sum
    // that is too small, not through the check that y lies in its block.
    const double y = in_block(o, peak, (k + 0.5L) / 256), t = in_block(o, 0, (k + 0.5L) / 256);
    if (o.d(0, ws, y) < d_min) d_min = o.d(0, ws, y), d_low = y;
    if (std::abs(o.p(t + Real(eq) / 3)) < e_min) e_min = std::abs(o.p(t + Real(eq) / 3)), e_low = t;
  }
  return {
      {"a box claim just below |D~| at the witness point, at a maximum",
       [=](json& c) {
         // |D~| at the witness exceeds this value, so the claim is false at a point of the box.
         // Both ends are set to it because the claim is affine in s: a higher value at one end
         // could still cover the witness point.
         const double v = static_cast<double>(w.value * (1 - 1e-9L));
         json& t = d_block(c, 0, w.interval, peak);
         set_value(t, w.box, 4, 2, v);
         set_value(t, w.box, 4, 3, v);
       },
       1, peak_box},
      {"an affine claim lowered at its end s1 only",
       [=](json& c) { set_value(d_block(c, 0, 0, 5), 1, 4, 3, static_cast<double>(at_end * (1 - 1e-7L))); },
       1, "D residue q = 0, s-interval 0 [0, 0.25], block 5, box 1 u ["},
      {"an E claim just below |P| = 3 at t = 0",
       [](json& c) { set_value(c["E"]["classes"][0], 0, 3, 2, 3 - 1e-9); },
       1, "E class m = 0, box 0 u [0, 0.25], claim c = 2.99999999"},
      {"an E claim just below |P| = 3 at t = 1",
       [](json& c) { set_value(c["E"]["classes"][2], 3, 3, 2, 3 - 1e-9); },
       1, "E class m = 2, box 3 u [0.75, 1], claim c = 2.99999999"},
      {"a negative claim whose square bounds |D|^2",
       [](json& c) {
         // At a = 3, |D~| is at most 3 x 3 + 1 = 10, while (-1000)^2 is 1000000, so a comparison
         // of squares alone would accept the claim.
         set_value(d_block(c, 1, 2, 3), 2, 4, 2, -1000);
         set_value(d_block(c, 1, 2, 3), 2, 4, 3, -1000);
       },
       1, "block 3, box 2 u [0.66666666666666663, 1], claim c0 = -1000, c1 = -1000: the claim is negative"},
      {"an s-interval removed",
       [](json& c) { c["D"]["residues"][1]["intervals"].erase(1); },
       1, "D residue q = 1: s-interval 1 [0.5, 0.75] starts at 0.5, not at the previous one's end 0.25"},
      {"the last s-interval removed",
       [](json& c) { c["D"]["residues"][0]["intervals"].erase(3); },
       1, "D residue q = 0: the last s-interval ends at 0.75, not at 1"},
      {"two u-intervals that overlap",
       [](json& c) { set_value(d_block(c, 0, 2, 7), 1, 4, 0, 0.33); },
       1, "s-interval 2 [0.5, 0.75], block 7: box 1 [0.33000000000000002, 0.66666666666666663] "
          "starts at 0.33000000000000002, not at the previous one's end 0.33333333333333331"},
      {"two u-intervals that leave a gap",
       [](json& c) { set_value(d_block(c, 0, 2, 7), 0, 4, 1, 0.3); },
       1, "block 7: box 1 [0.33333333333333331, 0.66666666666666663] starts at "
          "0.33333333333333331, not at the previous one's end 0.29999999999999999"},
      {"an E box that does not reach 1",
       [](json& c) { set_value(c["E"]["classes"][2], 3, 3, 1, 0.875); },
       1, "E class m = 2: the last box ends at 0.875, not at 1"},
      {"U_D below one interval's sum",
       [](json& c) {
         Real largest = 0;  // max over intervals and ends of sum_n max_i c(n, i)
         for (const json& residue : c["D"]["residues"])
           for (const json& interval : residue["intervals"])
             for (int end = 2; end < 4; ++end) {
               // The claims bound Q_D through this sum: the largest claim of each block, added
               // over the blocks, taken at one end of one s-interval. Value 2 of a record is the
               // claim at s0 and value 3 the claim at s1.
               Real sum = 0;
               for (const json& block : interval["blocks"]) {
                 const std::vector<double> v = values(block);
                 double top = 0;
                 for (std::size_t k = 0; k < v.size(); k += 4) top = std::max(top, v[k + end]);
                 sum += top;
               }
               largest = std::max(largest, sum);
             }
         // Rounded downwards so that the decimal stays below the largest sum; every box claim
         // remains true and only the total contradicts U_D.
         c["Q_D"]["upper"] = decimal(largest - 1e-6L, false);
       },
       1, "the sum over the blocks of the largest claim at s"},
      {"U_D below one interval's sum at s1 only",
       [](json& c) {
         // Raise c1 of one box until its interval's sum at s1 is 0.5 above every other sum,
         // and put U_D halfway: the sums at s0 all stay below it.
         Real largest = 0, sum1 = 0;
         for (int r = 0; r < 2; ++r)
           for (int i = 0; i < 4; ++i)
             for (int end = 2; end < 4; ++end) {
               Real sum = 0;
               for (const json& block : c["D"]["residues"][r]["intervals"][i]["blocks"]) {
                 const std::vector<double> v = values(block);
                 double top = 0;
                 for (std::size_t k = 0; k < v.size(); k += 4) top = std::max(top, v[k + end]);
                 sum += top;
               }
               largest = std::max(largest, sum);
               // The sum that will be raised: residue 1, last interval, at s1.
               if (r == 1 && i == 3 && end == 3) sum1 = sum;
             }
         const std::vector<double> v = values(d_block(c, 1, 3, 6));
         // Values 3, 7 and 11 are the c1 of the block's three boxes; their maximum is what the
         // block adds to the sum now.
         const double block_max = std::max({v[3], v[7], v[11]});
         // The new claim replaces block_max in the sum. With largest = 60, sum1 = 58 and block_max
         // = 5 it is 7.5, the sum becomes 58 - 5 + 7.5 = 60.5, and U_D is put near 60.25. Raising
         // a claim keeps it a true bound, so the box itself is still proven.
         set_value(d_block(c, 1, 3, 6), 0, 4, 3, static_cast<double>(block_max + (largest - sum1) + 0.5L));
         c["Q_D"]["upper"] = decimal(largest + 0.25L, true);
       },
       1, "D residue q = 1, s-interval 3 [0.75, 1]: the sum over the blocks of the largest claim at s1"},
      {"U_E below one residue's sum",
       [](json& c) { c["Q_E"]["upper"] = decimal(std::stold(c["Q_E"]["upper"].get<std::string>()) - 1e-6L, false); },
       1, "E sum for q = "},
      {"a D witness moved inside its block",
       [=](json& c) { c["D"]["witness"]["y"][peak] = d_low; },
       1, "D witness: the sum of |D| at q = 0"},
      {"a D witness moved out of its block",
       [](json& c) { c["D"]["witness"]["y"][4] = 4.0 / 3 - 1e-9; },
       1, "D witness: y_4 = 1.3333333323333332 is not in block 4"},
      {"an E witness moved inside its block",
       [=](json& c) { c["E"]["witness"]["y"][0] = e_low; },
       1, "E witness: the sum of |P(y_n + q/a)|"},
      {"a D witness s outside [0, 1]", [](json& c) { c["D"]["witness"]["s"] = 1.0000000000000002; },
       1, "D witness: s = 1.0000000000000002 is not in [0, 1]"},
      {"the base changed", [](json& c) { c["base"] = 2; },
       1, "header: d_blocks = 12 and e_blocks = 38, but at a = 2 N_D = 7 and N_E = 16"},
      {"the base out of range", [](json& c) { c["base"] = 65; }, 1, "header: base a = 65 is not in 1..64"},
      {"N_D off by one", [](json& c) { c["d_blocks"] = 13; }, 1, "header: d_blocks = 13"},
      {"L_D above U_D",
       [](json& c) { c["Q_D"]["lower"] = decimal(std::stold(c["Q_D"]["upper"].get<std::string>()) + 1, true); },
       1, "header: Q_D.lower = "},
      {"L_E above U_E",
       [](json& c) { c["Q_E"]["lower"] = decimal(std::stold(c["Q_E"]["upper"].get<std::string>()) + 1, true); },
       1, "header: Q_E.lower = "},
      {"a residue and its mirror missing",
       [](json& c) { c["D"]["residues"].erase(1); },
       1, "residues: neither q = 1 nor its mirror mu(q) = 2 is listed"},
      {"a residue listed twice",
       [](json& c) { c["D"]["residues"].push_back(c["D"]["residues"][0]); },
       1, "residues: q = 0 is listed twice"},
      {"a wrong version", [](json& c) { c["version"] = 2; },
       2, "version: 2, but this checker reads version 1"},
      {"a wrong format name", [](json& c) { c["format"] = "quorvex certificate"; }, 2, "format: not"},
      {"an unknown key", [](json& c) { c["D"]["extra"] = 1; }, 2, "D: unknown key \"extra\""},
      {"a missing key", [](json& c) { c["D"]["witness"].erase("s"); }, 2, "D.witness: the key \"s\" is missing"},
      {"an ill-typed integer", [](json& c) { c["base"] = 3.0; }, 2, "base: not an unsigned integer"},
      {"a negative integer", [](json& c) { c["E"]["witness"]["q"] = -1; }, 2, "E.witness.q: not an unsigned integer"},
      {"an integer where a double belongs", [](json& c) { c["D"]["witness"]["s"] = 0; }, 2,
       "D.witness.s: not a floating-point number"},
      {"a box table cut by 8 bytes",
       [](json& c) {
         // Three boxes of 32 bytes make 96; dropping one double leaves 88, which is not a whole
         // number of records.
         std::vector<double> v = values(d_block(c, 1, 3, 11));
         v.pop_back();
         d_block(c, 1, 3, 11) = table(v);
       },
       2, "D.residues[1].intervals[3].blocks[11]: a box table of 88 bytes, not a positive multiple of 32"},
      {"an empty box table", [](json& c) { c["E"]["classes"][1] = table({}); }, 2,
       "E.classes[1]: a box table of 0 bytes"},
      {"a NaN in a box table",
       [](json& c) { set_value(d_block(c, 0, 1, 2), 1, 4, 3, std::nan("")); },
       2, "D.residues[0].intervals[1].blocks[2] value 7: not a finite number"},
      {"an infinite s", [](json& c) { c["D"]["residues"][0]["intervals"][0]["s"][1] = INFINITY; }, 2,
       "D.residues[0].intervals[0].s[1]: not a finite number"},
      {"a malformed decimal", [](json& c) { c["Q_D"]["upper"] = "1e5"; }, 2, "Q_D.upper: not a decimal: \"1e5\""},
      {"a block table missing", [](json& c) { c["D"]["residues"][0]["intervals"][0]["blocks"].erase(0); },
       2, "D.residues[0].intervals[0].blocks: 11 tables, not N_D = 12"},
      {"a class missing", [](json& c) { c["E"]["classes"].erase(2); }, 2, "E.classes: 2 tables, not a = 3"},
      {"a witness value missing", [](json& c) { c["E"]["witness"]["y"].erase(37); }, 2,
       "E.witness.y: 37 values, not N_E = 38"},
  };
}

TEST_F(CheckerTest, EachDamageIsRefusedNamingTheItem) {
  for (const DamageCase& test : damage_cases()) {
    SCOPED_TRACE(test.name);
    // A fresh copy for each case, so that damage does not add up from one case to the next.
    json c = fixture().c;
    test.damage(c);
    const ChildResult run = check(c);
    EXPECT_EQ(run.exitCode, test.exit_code) << run.out << run.err;
    const std::string& said = test.exit_code == 1 ? run.out : run.err;
    EXPECT_NE(said.find(test.expected), std::string::npos) << said;
    // The text must start stdout, so nothing may be printed before the refusal.
    if (test.exit_code == 1) {
      EXPECT_EQ(run.out.rfind("refused: ", 0), 0u) << run.out;
    }
  }
}

// These inputs fail before there is a certificate to judge, so the exit code is 2, stdout stays
// empty and the reason goes to stderr. The length claims of 2^62 must end as a plain end of input,
// not as an attempt to allocate that much.
TEST_F(CheckerTest, DamagedBytesAreRefusedAsUnreadable) {
  const std::vector<std::uint8_t> valid = json::to_cbor(fixture().c);
  // 0x81 opens an array of one item, so this is 100000 nested arrays around a single 0.
  std::vector<std::uint8_t> nested(100000, 0x81);  // [[[[...]]]]: a stack bomb for a recursive reader
  nested.push_back(0x00);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {"empty", {}, "unexpected end of input"},
      {"truncated by one byte", {valid.begin(), valid.end() - 1}, "unexpected end of input"},
      {"cut in half", {valid.begin(), valid.begin() + valid.size() / 2}, "unexpected end of input"},
      {"trailing bytes", [&] { auto b = valid; b.push_back(0); return b; }(), "expected end of input"},
      {"not CBOR", {'{', '"', 'a', '"', '}'}, "not one CBOR item"},
      {"nested arrays", nested, "nested deeper"},
      {"a byte string that claims 2^62 bytes", {0x5b, 0x40, 0, 0, 0, 0, 0, 0, 0, 1, 2}, "unexpected end of input"},
      {"an array that claims 2^62 items", {0x9b, 0x40, 0, 0, 0, 0, 0, 0, 0, 1}, "unexpected end of input"},
      {"a repeated key", {0xa2, 0x61, 'x', 0x01, 0x61, 'x', 0x02}, "the key \"x\" appears twice"},
      {"a tagged item", {0xc1, 0x01}, "not one CBOR item"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const ChildResult run = check_bytes(test.bytes);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(test.expected), std::string::npos) << run.err;
  }
}

TEST_F(CheckerTest, TheFirstFailureInFileOrderIsNamedWhateverTheThreads) {
  // Three false claims: in residue 1's first table, in residue 0's s-interval 1 (the first in
  // file order) and in E class 0 (the last). Whichever a thread reaches first, the refusal
  // names the first in file order.
  json c = fixture().c;
  // 0.5 replaces one end of each claim; the arguments after the table are box, values per box,
  // value index and new value.
  set_value(d_block(c, 1, 0, 0), 0, 4, 2, 0.5);
  set_value(d_block(c, 0, 1, 9), 2, 4, 3, 0.5);
  set_value(c["E"]["classes"][0], 0, 3, 2, 0.5);
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    const ChildResult run = check_bytes(json::to_cbor(c), threads);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("D residue q = 0, s-interval 1 [0.25, 0.5], block 9, box 2"),
              std::string::npos) << run.out;
    // The first run sets the reference, and the later thread counts must reproduce its output in
    // full, not just the named box.
    if (first.empty()) first = run.out;
    EXPECT_EQ(run.out, first) << threads << " threads";
  }
}

// Covers no argument, two arguments, an option in place of the file, and a path that does not
// exist. Only the exit code and the stream are fixed here; the wording of the message is left
// open.
TEST_F(CheckerTest, ABadCommandLineIsRefused) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"--threads"}, {directory + "/missing"}}) {
    std::vector<std::string> argv{QUORVEX_VERIFY_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult run = fRunChild(argv, {}, "", "", 60);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

}  // namespace
}  // namespace quorvex::verify_test
