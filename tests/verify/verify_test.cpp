// quorvex-verify on certificates built from the format: valid ones verify with the statement,
// box count and hash they should; each kind of damage is refused, naming the item; false
// certificates at the bases where Q_D and Q_E are known exactly (a = 1: Q_D = 8, Q_E = 6;
// a = 2: Q_E = 32) are refused.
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

const std::regex kVerified(
    "verified: Q_D in \\[(\\S+), (\\S+)\\], Q_E in \\[(\\S+), (\\S+)\\] \\(a = (\\d+); (\\d+) boxes; SHA-256 "
    "([0-9a-f]{64})\\)\n");

struct ValidCase {
  const char* name;
  Shape shape;
  Real q_d, q_e;  // the exact values where they are known, else -1
};

TEST_F(CheckerTest, ValidCertificatesVerifyWithTheirStatementCountAndHash) {
  // At a = 2 both classes of E reach |P| = 2 at an end, so Q_E = 2 N_E = 32.
  const ValidCase cases[] = {
      {"a = 1", {1, {}, 2, 8, 0, true, 2}, 8, 6},
      {"a = 2, every residue, nested u-trees", {2, {0, 1}, 3, 2, 4, true, 5}, -1, 32},
      {"a = 3, one residue of each mirror pair", {3, {}, 3, 3, 0, true, 4}, -1, -1},
      {"a = 3, no box dropped", {3, {0, 2}, 2, 2, 3, false, 3}, -1, -1},
  };
  for (const ValidCase& test : cases) {
    SCOPED_TRACE(test.name);
    const Built built = build_certificate(test.shape);
    const ChildResult run = check(built.c);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, kVerified)) << run.out;
    EXPECT_EQ(std::stoi(m[5]), test.shape.a);
    EXPECT_EQ(std::stoull(m[6]), built.boxes);
    EXPECT_EQ(m[7], sha256sum(path));
    // The ends: the file's, rounded outwards to 12 significant digits.
    const std::string ends[4] = {built.c.d_lower, built.c.d_upper, built.c.e_lower, built.c.e_upper};
    for (int k = 0; k < 4; ++k) {
      const Real printed = std::stold(m[k + 1].str()), file = std::stold(ends[k]);
      EXPECT_TRUE(k % 2 == 0 ? printed <= file : printed >= file) << m[k + 1] << " " << ends[k];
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

// The certificate at a = 3 that the damage below is done to.
const Built& fixture() {
  static const Built built = build_certificate({3, {}, 3, 3, 4, true, 4});
  return built;
}

// The cell of the sigma-tree of class m at (depth, index).
std::size_t cell_at(const SigmaTree& tree, unsigned depth, std::uint64_t index) {
  for (std::size_t k = 0; k < tree.size(); ++k)
    if (tree[k].cell.depth == depth && tree[k].cell.index == index) return k;
  return tree.size();
}

// The box of the cell whose floor value is the largest: it cannot be dropped.
std::size_t floor_box(int a, int m, const SigmaCell& cell) {
  const Oracle o(a);
  std::size_t best = 0;
  Real top = -1;
  for (std::size_t b = 0; b < cell.boxes.size(); ++b) {
    const Real f = o.d_bound(m, cell.cell, cell.boxes[b].box).floor;
    if (f > top) top = f, best = b;
  }
  return best;
}

cbor::Bytes with_bits(const cbor::Bytes& tree, const std::function<void(std::vector<bool>&)>& change) {
  Bits bits;
  for (std::size_t i = 0; i < 8 * tree.size(); ++i) bits.push(tree[i / 8] >> (7 - i % 8) & 1);
  change(bits.bits);
  return bits.bytes();
}

std::string g17(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

struct DamageCase {
  const char* name;
  std::function<void(Certificate&)> damage;
  int exit_code;
  std::string expected;  // a part of the refusal (stdout) or of the reason (stderr)
};

std::vector<DamageCase> damage_cases() {
  const Built& f = fixture();
  const Oracle o(3);
  // A cell of depth 3 that the leaves need: the one of class 0 that the first leaf of residue
  // 0 uses for block 0 (class 0).
  Real fraction[2];
  const std::uint64_t needed = leaf_cell(o, f.leaves[0][0], 0, fraction);
  const std::size_t root_box = floor_box(3, 1, f.cells[1][0]);
  return {
      // Check 1.
      {"the base changed", [](Certificate& c) { c.base = 2; }, 1,
       "refused: header: d_blocks = 12 and e_blocks = 38, but at a = 2 N_D = 7 and N_E = 16\n"},
      {"the base out of range", [](Certificate& c) { c.base = 65; }, 1, "refused: header: base a = 65 is not in 1..64\n"},
      {"the base zero", [](Certificate& c) { c.base = 0; }, 1, "header: base a = 0 is not in 1..64"},
      {"N_E off by one", [](Certificate& c) { c.e_blocks = 39; }, 1, "header: d_blocks = 12 and e_blocks = 39"},
      {"N_D off by one", [](Certificate& c) { c.d_blocks = 13; }, 1, "header: d_blocks = 13 and e_blocks = 38"},
      {"L_D above U_D", [](Certificate& c) { c.d_lower = c.d_upper + "1"; }, 1, "header: Q_D.lower = "},
      {"L_E above U_E", [](Certificate& c) { c.e_lower = c.e_upper + "1"; }, 1, "header: Q_E.lower = "},
      // Check 2.
      {"a residue and its mirror missing", [](Certificate& c) { c.residues.erase(c.residues.begin() + 1); }, 1,
       "refused: residues: neither q = 1 nor its mirror mu(q) = 2 is listed\n"},
      {"the residue 0 missing, its own mirror", [](Certificate& c) { c.residues.erase(c.residues.begin()); }, 1,
       "refused: residues: neither q = 0 nor its mirror mu(q) = 0 is listed\n"},
      {"a residue listed twice", [](Certificate& c) { c.residues.push_back(c.residues[1]); }, 1,
       "refused: residues: q = 1 is listed twice\n"},
      {"the residues out of order", [](Certificate& c) { std::swap(c.residues[0], c.residues[1]); }, 1,
       "refused: residues: q = 0 comes after q = 1"},
      {"a residue not below a", [](Certificate& c) { c.residues[1].q = 3; }, 1, "residues: q = 3 is not below a = 3"},
      // Check 3.
      {"the box that holds the cell's floor dropped",
       [=](Certificate& c) {
         SigmaTree tree = fixture().cells[1];
         drop_box(tree, 0, root_box);
         c.d_classes[1] = encode_sigma(tree).bytes();
       },
       1, "refused: D class m = 1, cell of depth 0, index 0, sigma [0, 1]: box " + std::to_string(root_box) + ", u [" +
              g17(root_box * 0.125) + ", " + g17((root_box + 1) * 0.125) + "] (depth 3), is dropped, but its bound max(l(-R), l(R)) = "},
      // Check 4.
      {"a cell removed that a leaf needs",
       [=](Certificate& c) {
         SigmaTree tree = fixture().cells[0];
         remove_cell(tree, cell_at(tree, 3, needed));
         c.d_classes[0] = encode_sigma(tree).bytes();
       },
       1, "refused: D residue q = 0, leaf 0, s [0, 0.0625] (depth 4): block 0 (class m = 0) needs the cell of depth 3, index " +
              std::to_string(needed)},
      {"U_D below the largest leaf sum", [=](Certificate& c) { c.d_upper = decimal(f.d_sum * (1 - 1e-7L), false); }, 1,
       "the sum over the blocks of the cells' values at s"},
      // Check 5.
      {"U_E below the largest sum", [=](Certificate& c) { c.e_upper = decimal(f.e_sum * (1 - 1e-7L), false); }, 1,
       "refused: E sum for q = "},
      // Check 6.
      {"L_D above the witness's sum", [=](Certificate& c) { c.d_lower = decimal(f.d_witness * (1 + 1e-7L), true); }, 1,
       "refused: D witness: the sum of |D~(s, y_n; q)| at q = 0, s = "},
      {"L_E above the witness's sum", [=](Certificate& c) { c.e_lower = decimal(f.e_witness * (1 + 1e-7L), true); }, 1,
       "refused: E witness: the sum of |P(y_n + q/a)| at q = "},
      {"a D witness out of its block", [](Certificate& c) { c.d_witness_y[4] = std::nextafter(4.0 / 3, 0.0); }, 1,
       "refused: D witness: y_4 = 1.333333333333333 is not in block 4 (n <= a y_n <= n + 1)\n"},
      {"an E witness out of its block", [](Certificate& c) { c.e_witness_y[37] = 13; }, 1,
       "refused: E witness: y_37 = 13 is not in block 37"},
      {"the D witness's s above 1", [](Certificate& c) { c.d_witness_s = 1.0000000000000002; }, 1,
       "refused: D witness: s = 1.0000000000000002 is not in [0, 1]\n"},
      {"the D witness's s below 0", [](Certificate& c) { c.d_witness_s = -0.0625; }, 1, "D witness: s = -0.0625 is not in [0, 1]"},
      {"the D witness's q not below a", [](Certificate& c) { c.d_witness_q = 3; }, 1, "D witness: q = 3 is not below a = 3"},
      {"the E witness's q not below a", [](Certificate& c) { c.e_witness_q = 7; }, 1, "E witness: q = 7 is not below a = 3"},
      // Not a certificate of version 2.
      {"version 1", [](Certificate& c) { c.version = 1; }, 2, "is a certificate of version 1; this checker reads version 2\n"},
      {"version 3", [](Certificate& c) { c.version = 3; }, 2, "is a certificate of version 3; this checker reads version 2\n"},
      {"a wrong format name", [](Certificate& c) { c.format = "quorvex certificate"; }, 2, "format: not \"quorvex"},
      {"a class missing in D", [](Certificate& c) { c.d_classes.pop_back(); }, 2, "proof_of_Q_D.classes: 2 trees, not a = 3"},
      {"a class more in E", [](Certificate& c) { c.e_classes.push_back(c.e_classes[0]); }, 2,
       "proof_of_Q_E.classes: 4 trees, not a = 3"},
      {"a D witness value missing", [](Certificate& c) { c.d_witness_y.pop_back(); }, 2,
       "proof_of_Q_D.witness.y: 11 values, not N_D = 12"},
      {"an E witness value more", [](Certificate& c) { c.e_witness_y.push_back(0); }, 2,
       "proof_of_Q_E.witness.y: 39 values, not N_E = 38"},
      {"a tree with a byte more", [](Certificate& c) { c.residues[0].tree.push_back(0); }, 2,
       "proof_of_Q_D.residues[0].tree: bytes after the tree's last bit (extra bits)"},
      {"a tree's padding not 0",
       [](Certificate& c) {
         c.e_classes[2] = with_bits(c.e_classes[2], [](std::vector<bool>& b) { b.back() = true; });
       },
       2, "proof_of_Q_E.classes[2]: a bit after the tree's last is 1 (the padding must be 0)"},
      {"a tree cut short", [](Certificate& c) { c.d_classes[2].pop_back(); }, 2,
       "proof_of_Q_D.classes[2]: the tree ends before its last bit (missing bits)"},
      {"an s-tree of one leaf of depth 0", [](Certificate& c) { c.residues[1].tree = {0}; }, 2,
       "proof_of_Q_D.residues[1].tree: a leaf of depth 0 (every leaf has depth at least 2)"},
      {"an s-tree of two leaves of depth 1", [](Certificate& c) { c.residues[0].tree = {0x80}; }, 2,
       "proof_of_Q_D.residues[0].tree: a leaf of depth 1 (every leaf has depth at least 2)"},
      {"a NaN witness value", [](Certificate& c) { c.e_witness_y[3] = std::nan(""); }, 2, "not deterministic CBOR: "},
  };
}

TEST_F(CheckerTest, EachDamageIsRefusedNamingTheItem) {
  for (const DamageCase& test : damage_cases()) {
    SCOPED_TRACE(test.name);
    Certificate c = fixture().c;
    test.damage(c);
    const ChildResult run = check(c);
    EXPECT_EQ(run.exitCode, test.exit_code) << run.out << run.err;
    const std::string& said = test.exit_code == 1 ? run.out : run.err;
    EXPECT_NE(said.find(test.expected), std::string::npos) << said;
    if (test.exit_code == 1) {
      EXPECT_EQ(run.out.rfind("refused: ", 0), 0u) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
}  // namespace quorvex::verify_test

namespace quorvex::verify_test {
namespace {

// Certificates that claim what is false where the truth is known: a = 1, where |D~| = |1 + e(y)|
// reaches 2 in each of the 4 blocks and |P| = 1 (Q_D = 8, Q_E = 6), and a = 2, where both
// classes of E reach |P| = 2 (Q_E = 2 N_E = 32). The trees are fine near the maxima, so the
// checker's bounds exceed the truth by less than 1e-7: each false end lies beyond the truth by
// 1e-9 and must be refused, for the check that its claim rests on.
TEST_F(CheckerTest, FalseCertificatesAtTheKnownValuesAreRefused) {
  const Built one = build_certificate({1, {}, 1, 14, 0, true, 2});
  const Built two = build_certificate({2, {}, 1, 2, 0, true, 12});
  const struct {
    const char* name;
    const Built& built;
    std::string Certificate::*end;
    const char* value;
    const char* refusal;
  } cases[] = {
      {"a = 1, U_D below 8", one, &Certificate::d_upper, "7.999999999", "refused: D residue q = 0, leaf 0, s [0, 0.25] (depth 2): the sum over the blocks"},
      {"a = 1, L_D above 8", one, &Certificate::d_lower, "8.000000001", "refused: D witness: the sum of |D~(s, y_n; q)|"},
      {"a = 1, U_E below 6", one, &Certificate::e_upper, "5.999999999", "refused: E sum for q = 0: "},
      {"a = 1, L_E above 6", one, &Certificate::e_lower, "6.000000001", "refused: E witness: "},
      {"a = 2, U_E below 32", two, &Certificate::e_upper, "31.999999999", "refused: E sum for q = 0: "},
      {"a = 2, L_E above 32", two, &Certificate::e_lower, "32.000000001", "refused: E witness: "},
  };
  {
    // No residue at a = 1, where q = 0 is its own mirror: nothing would bound Q_D.
    Certificate c = one.c;
    c.residues.clear();
    c.d_upper = "1";
    c.d_lower = "1";
    EXPECT_EQ(check(c).out, "refused: residues: neither q = 0 nor its mirror mu(q) = 0 is listed\n");
  }
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(check(test.built.c).exitCode, 0);
    Certificate c = test.built.c;
    c.*test.end = test.value;
    const ChildResult run = check(c);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(test.refusal, 0), 0u) << run.out;
  }
}

// The sums of check 4 are those of the chords at the leaves' ends, the oracle's to 1e-12: with
// U_D just below the largest, the first leaf in file order above it is named, at its end; just
// above it, the certificate verifies.
TEST_F(CheckerTest, TheLeafSumsAreThoseOfTheChordsAtTheLeafEnds) {
  const Built nested = build_certificate({2, {}, 4, 2, 5, true, 3});
  for (const Built* built : {&fixture(), &nested}) {
    const std::vector<LeafSum> sums = leaf_sums(built->c);
    Real largest = 0;
    for (const LeafSum& s : sums) largest = std::max({largest, s.sum[0], s.sum[1]});
    Certificate c = built->c;
    c.d_upper = decimal(largest * (1 + 1e-12L), true);
    EXPECT_EQ(check(c).exitCode, 0) << c.d_upper;
    c.d_upper = decimal(largest * (1 - 1e-12L), false);
    const Real upper = std::stold(c.d_upper);
    std::size_t first = 0;
    while (!(std::max(sums[first].sum[0], sums[first].sum[1]) > upper)) ++first;
    const LeafSum& s = sums[first];
    char expected[160];
    std::snprintf(expected, sizeof expected, "refused: D residue q = %llu, leaf %zu, s [%.17g, %.17g] (depth %u): the sum over the blocks of the cells' values at s%d is [",
                  static_cast<unsigned long long>(s.q), s.leaf, static_cast<double>(s.s.lo()), static_cast<double>(s.s.hi()),
                  s.s.depth, s.sum[0] > upper ? 0 : 1);
    EXPECT_EQ(check(c).out.rfind(expected, 0), 0u) << check(c).out << "\nexpected " << expected;
  }
}

// The midpoint of the first ball "[m +/- r]" in a refusal, as a decimal (Arb may write it with
// an exponent).
std::string ball_midpoint(const std::string& refusal) {
  std::smatch m;
  if (!std::regex_search(refusal, m, std::regex("\\[(-?)([0-9]+)(?:\\.([0-9]+))?(?:e([-+][0-9]+))? \\+/- "))) return "";
  std::string digits = m[2].str() + m[3].str();
  long point = static_cast<long>(m[2].length()) + (m[4].matched ? std::stol(m[4]) : 0);
  while (point <= 0) digits = "0" + digits, ++point;
  while (static_cast<long>(digits.size()) < point) digits += "0";
  std::string out = m[1].str() + digits.substr(0, static_cast<std::size_t>(point));
  if (static_cast<std::size_t>(point) < digits.size()) out += "." + digits.substr(static_cast<std::size_t>(point));
  return out;
}

// A claimed end inside the checker's own ball of a sum is not proven: with U_D at the midpoint
// of the largest leaf sum that was refused, the same leaf is refused again; with L_D or L_E at
// the midpoint of the witness's sum, the witness is.
TEST_F(CheckerTest, AnEndInsideTheBallOfItsSumIsRefused) {
  const Built& f = fixture();
  const struct {
    const char* name;
    std::string Certificate::*end;
    std::string first;  // the end that makes the check fail
    const char* refusal;
  } cases[] = {
      {"U_D", &Certificate::d_upper, f.c.d_lower, "refused: D residue q = "},
      {"L_D", &Certificate::d_lower, decimal(f.d_witness * (1 + 1e-6L), true), "refused: D witness: the sum"},
      {"L_E", &Certificate::e_lower, decimal(f.e_witness * (1 + 1e-6L), true), "refused: E witness: the sum"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Certificate c = f.c;
    c.*test.end = test.first;
    const ChildResult first = check(c);
    ASSERT_EQ(first.out.rfind(test.refusal, 0), 0u) << first.out;
    const std::string middle = ball_midpoint(first.out);
    ASSERT_NE(middle, "") << first.out;
    c.*test.end = middle;
    if (test.end == &Certificate::d_upper) c.d_lower = "0";
    const ChildResult again = check(c);
    EXPECT_EQ(again.exitCode, 1) << again.out << again.err;
    // The same item, with the same ball.
    EXPECT_EQ(again.out.substr(0, again.out.find(" is [")), first.out.substr(0, first.out.find(" is ["))) << again.out;
    EXPECT_NE(again.out.find(first.out.substr(first.out.find(" is ["), 30)), std::string::npos) << again.out;
  }
}

TEST_F(CheckerTest, TheFirstFailureByCheckAndInFileOrderIsNamedWhateverTheThreads) {
  const Built& f = fixture();
  // U_D far below every leaf's sum, and a cell of class 2 whose floor box is dropped: check 3
  // comes before check 4, and its first failure in file order is named.
  Certificate c = f.c;
  c.d_upper = c.d_lower;
  SigmaTree tree = f.cells[2];
  const std::size_t last = tree.size() - 1;
  drop_box(tree, last, floor_box(3, 2, tree[last]));
  drop_box(tree, 1, floor_box(3, 2, tree[1]));
  c.d_classes[2] = encode_sigma(tree).bytes();
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    const ChildResult run = check_bytes(encode(c), threads);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("refused: D class m = 2, cell of depth 1, index 0, sigma [0, 0.5]: box ", 0), 0u) << run.out;
    if (first.empty()) first = run.out;
    EXPECT_EQ(run.out, first) << threads << " threads";
  }
  // Without the cells' faults, the first leaf of the first residue.
  c.d_classes[2] = f.c.d_classes[2];
  for (const char* threads : {"1", "5"}) {
    const ChildResult run = check_bytes(encode(c), threads);
    EXPECT_EQ(run.out.rfind("refused: D residue q = 0, leaf 0, s [0, 0.0625] (depth 4): the sum", 0), 0u) << run.out;
  }
  // A residue missing is check 2, which comes first although the file holds it after the cells.
  c.d_classes[2] = encode_sigma(tree).bytes();
  c.residues.pop_back();
  EXPECT_EQ(check(c).out, "refused: residues: neither q = 1 nor its mirror mu(q) = 2 is listed\n");
  // A count that the base fixes, gone wrong, makes the file unreadable whatever fails before.
  c.e_witness_y.pop_back();
  EXPECT_EQ(check(c).exitCode, 2);
  // The header's refusal ends the reading: what follows is not read.
  Certificate header = f.c;
  header.base = 2;
  std::vector<std::uint8_t> cut = encode(header);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(check_bytes(cut).out.rfind("refused: header: d_blocks = 12", 0), 0u);
}

// Replaces the first occurrence of `from` in the bytes by `to`.
std::vector<std::uint8_t> replaced(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& from,
                                   const std::vector<std::uint8_t>& to) {
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  if (at == bytes.end()) return {};
  const auto offset = at - bytes.begin();
  bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
  bytes.insert(bytes.begin() + offset, to.begin(), to.end());
  return bytes;
}

std::vector<std::uint8_t> text_bytes(const std::string& s) { return cbor::to_bytes(cbor::text(s)); }

TEST_F(CheckerTest, DamagedBytesAreRefusedAsUnreadable) {
  const std::vector<std::uint8_t> valid = encode(fixture().c);
  std::vector<std::uint8_t> nested(100000, 0x81);  // [[[[...]]]]: a stack bomb for a recursive reader
  nested.push_back(0x00);
  std::vector<std::uint8_t> s_key = text_bytes("s"), base_key = text_bytes("base");
  const std::vector<std::uint8_t> s_value = cbor::to_bytes(cbor::real(fixture().c.d_witness_s));
  s_key.insert(s_key.end(), s_value.begin(), s_value.end());
  std::vector<std::uint8_t> s_integer = text_bytes("s");
  s_integer.push_back(0);
  std::vector<std::uint8_t> base_3 = base_key, base_long = base_key;
  base_3.push_back(3);
  base_long.insert(base_long.end(), {0x18, 3});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {"empty", {}, "unexpected end of input"},
      {"truncated by one byte", {valid.begin(), valid.end() - 1}, "unexpected end of input"},
      {"trailing bytes", [&] { auto b = valid; b.push_back(0); return b; }(), "expected end of input"},
      {"not CBOR", {'{', '"', 'a', '"', '}'}, "not one CBOR item"},
      {"nested arrays", nested, "the file: not a map"},
      {"a byte string that claims 2^62 bytes", {0x5b, 0x40, 0, 0, 0, 0, 0, 0, 0, 1, 2}, "unexpected end of input"},
      {"a repeated key",
       [&] {
         std::vector<std::uint8_t> twice = base_3;
         twice.insert(twice.end(), base_3.begin(), base_3.end());
         std::vector<std::uint8_t> b = replaced(valid, base_3, twice);
         b[0] = 0xac;  // 12 entries
         return b;
       }(),
       "the key \"base\" appears twice"},
      {"a tagged item", {0xc1, 0x01}, "not one CBOR item"},
      {"an integer where a double belongs", replaced(valid, s_key, s_integer), "proof_of_Q_D.witness.s: not a floating-point number"},
      {"an integer not in its shortest form", replaced(valid, base_3, base_long), "not deterministic CBOR: the argument 3 written in 1 bytes"},
      {"an unknown key", replaced(valid, text_bytes("tolerance"), text_bytes("tolerancd")), "the file: unknown key \"tolerancd\""},
      {"a missing key", replaced(valid, text_bytes("tolerance"), text_bytes("tolerancf")), "the file: the key \"tolerance\" is missing"},
      {"a negative integer", replaced(valid, base_3, [&] { auto b = base_key; b.push_back(0x22); return b; }()),
       "base: not an unsigned integer"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_FALSE(test.bytes.empty() && std::string(test.name) != "empty");
    const ChildResult run = check_bytes(test.bytes);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(test.expected), std::string::npos) << run.err;
  }
}

// A file of version 1, as the tool wrote it (not in the deterministic encoding, its keys in
// another order): named as such, not as the first fault that the strict reading meets.
TEST_F(CheckerTest, ACertificateOfVersionOneIsNamedAsSuch) {
  const std::string file = std::string(QUORVEX_FUZZ_CORPUS) + "/certificate/version1-tool-a2.cbor";
  const ChildResult run = fRunChild({QUORVEX_VERIFY_BINARY, file}, {}, "", "", 60);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quorvex-verify: " + file + " is a certificate of version 1; this checker reads version 2\n");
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
