// The tool's certificate against the independent checker: a real certificate, written by
// `quorvex --enclose --certificate` (the CTest fixture certificate_test.write_aA, tolerance
// 1e-2), verifies with quorvex-verify and states the intervals, the box count and the hash the
// run printed; copies of it with one fault each (made on the tests' own model of the format,
// tests/verify/certificate_model.h) are refused with the item named; random byte flips are
// verified only as true statements or refused, and never crash or hang the checker. Every
// test takes the base as its parameter; and whole enclosures at every base the tests run verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/verify/certificate_builder.h"

namespace quorvex {
namespace {

using nlohmann::json;
using verify_test::Certificate;
using verify_test::Dyadic;
using verify_test::Oracle;
using verify_test::Real;
using verify_test::SigmaTree;

std::vector<std::uint8_t> fReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string fReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// What the fixture left for base a: the certificate, its decoded form, the record of the run and
// the report it printed.
struct RealCertificate {
  std::vector<std::uint8_t> bytes;
  Certificate model;
  json record;
  std::string report;
};

const RealCertificate& fReal(unsigned a) {
  static std::map<unsigned, RealCertificate> cache;
  auto found = cache.find(a);
  if (found != cache.end()) return found->second;
  const std::string stem = std::string(QUORVEX_CERTIFICATE_DIRECTORY) + "/a" + std::to_string(a);
  RealCertificate real;
  real.bytes = fReadBytes(stem + ".cbor");
  if (!real.bytes.empty()) real.model = verify_test::decode(real.bytes);
  const std::string record = fReadText(stem + ".json");
  if (!record.empty()) real.record = json::parse(record);
  real.report = fReadText(stem + ".txt");
  return cache.emplace(a, std::move(real)).first->second;
}

using verify_test::LeafSum;

std::string fEscaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class CertificateTest : public ScratchDirectory, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    path = directory + "/certificate.cbor";
    const RealCertificate& real = fReal(GetParam());
    ASSERT_FALSE(real.bytes.empty() || real.record.is_null() || real.report.empty())
        << "no certificate from the fixture in " << QUORVEX_CERTIFICATE_DIRECTORY
        << " (run the test through ctest)";
  }
  const RealCertificate& real() const { return fReal(GetParam()); }
  // The checker on the bytes, two threads, at most a minute: a crash or a hang gives -1.
  ChildResult check(const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return fRunChild({QUORVEX_VERIFY_BINARY, path}, {"OMP_NUM_THREADS=2"}, "", "", 60);
  }
  // The checker on a changed copy: refused (exit 1) with a line that matches `refusal`.
  void expectRefused(const Certificate& changed, const std::string& refusal) {
    const ChildResult run = check(verify_test::encode(changed));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("refused: " + refusal + "\n")))
        << run.out << "expected: refused: " << refusal;
  }
};

// The certificate verifies and states what the run printed: the intervals to 12 digits, the
// number of boxes and the SHA-256 of the file.
TEST_P(CertificateTest, TheToolsCertificateVerifiesWithTheIntervalsAndHashItPrinted) {
  const ChildResult run = check(real().bytes);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::smatch report;
  ASSERT_TRUE(std::regex_search(
      real().report, report,
      std::regex("\nQ_D in (\\[\\S+, \\S+\\]) \\(gap [^\n]*\nQ_E in (\\[\\S+, \\S+\\]) \\(gap [^\n]*\n"
                 "certificate = \\S+ \\(([0-9]+) bytes, ([0-9]+) boxes\\)\nsha256 = ([0-9a-f]{64})\n")))
      << real().report;
  EXPECT_EQ(run.out, "verified: Q_D in " + report[1].str() + ", Q_E in " + report[2].str() + " (a = " +
                         std::to_string(GetParam()) + "; " + report[4].str() + " boxes; SHA-256 " + report[5].str() +
                         ")\n");
  EXPECT_EQ(report[3].str(), std::to_string(real().bytes.size()));
  const json& recorded = real().record["certificate"];
  EXPECT_EQ(recorded["bytes"], real().bytes.size());
  EXPECT_EQ(recorded["sha256"], report[5].str());
  EXPECT_EQ(std::to_string(recorded["boxes"].get<std::uint64_t>()), report[4].str());
  // The file is the deterministic encoding of what the tests' model reads from it.
  EXPECT_EQ(verify_test::encode(real().model), real().bytes);
}

// The header and the witnesses are the run's, exactly, and the record's leaves are leaves of
// the s-trees.
TEST_P(CertificateTest, CertificateHoldsTheRunsEndsWitnessAndLeaves) {
  const Certificate& c = real().model;
  const json& record = real().record;
  EXPECT_EQ(c.format, "quorvex enclosure certificate");
  EXPECT_EQ(c.version, 2u);
  EXPECT_EQ(c.tool_version, record["tool"]["version"]);
  EXPECT_EQ(c.tool_revision, record["tool"]["revision"]);
  EXPECT_EQ(c.base, GetParam());
  EXPECT_EQ(c.d_blocks, record["run"]["parameters"]["d_blocks"]);
  EXPECT_EQ(c.e_blocks, record["run"]["parameters"]["e_blocks"]);
  EXPECT_EQ(c.tolerance, record["run"]["tolerance"]["exact"]);
  const std::string ends[4] = {c.d_lower, c.d_upper, c.e_lower, c.e_upper};
  int k = 0;
  for (const char* quantity : {"Q_D", "Q_E"})
    for (const char* end : {"lower", "upper"}) EXPECT_EQ(ends[k++], record["enclosures"][quantity][end]["exact"]);
  EXPECT_EQ(c.d_witness_q, record["enclosures"]["Q_D"]["q"]);
  EXPECT_EQ(c.d_witness_s, record["enclosures"]["Q_D"]["s"]["value"]);
  EXPECT_EQ(c.e_witness_q, record["enclosures"]["Q_E"]["q"]);
  std::vector<std::uint64_t> listed;
  std::map<std::uint64_t, std::vector<Dyadic>> leaves;
  for (const Certificate::Residue& r : c.residues) listed.push_back(r.q), leaves[r.q] = verify_test::decode_leaves(r.tree);
  EXPECT_EQ(json(listed), record["enclosures"]["Q_D"]["residues"]);
  for (const json& leaf : record["enclosures"]["Q_D"]["leaves"]) {
    const std::vector<Dyadic>& tree = leaves[leaf["q"].get<std::uint64_t>()];
    const double s0 = leaf["s0"], s1 = leaf["s1"];
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [&](const Dyadic& d) { return d.lo() == s0 && d.hi() == s1; }))
        << leaf.dump();
  }
}

// Q_D.upper just below the largest leaf sum (the tests' oracle's): the first leaf in file order
// whose sum exceeds it is named.
TEST_P(CertificateTest, AnUpperEndBelowALeafsSumIsRefusedNamingTheLeaf) {
  const std::vector<LeafSum> sums = verify_test::leaf_sums(real().model);
  Real largest = 0;
  for (const LeafSum& s : sums) largest = std::max({largest, s.sum[0], s.sum[1]});
  Certificate c = real().model;
  c.d_upper = verify_test::decimal(largest * (1 - 1e-12L), false);
  ASSERT_GE(std::stold(c.d_upper), std::stold(c.d_lower));
  const Real upper = std::stold(c.d_upper);
  std::size_t first = 0;
  while (!(std::max(sums[first].sum[0], sums[first].sum[1]) > upper * (1 + 1e-14L))) ++first;
  const LeafSum& s = sums[first];
  char interval[64];
  std::snprintf(interval, sizeof interval, "[%.17g, %.17g]", static_cast<double>(s.s.lo()), static_cast<double>(s.s.hi()));
  expectRefused(c, "D residue q = " + std::to_string(s.q) + ", leaf " + std::to_string(s.leaf) + ", s " +
                       fEscaped(interval) + " \\(depth " + std::to_string(s.s.depth) +
                       "\\): the sum over the blocks of the cells' values at s" + (s.sum[0] > upper ? "0" : "1") +
                       " is \\[\\S+ \\+/- \\S+\\], above Q_D.upper = " + fEscaped(c.d_upper));
}

// A cell that the first leaf needs, removed with its descendants: that leaf is named.
TEST_P(CertificateTest, ACellThatALeafNeedsRemovedIsRefusedNamingTheLeafAndTheCell) {
  Certificate c = real().model;
  const Oracle o(static_cast<int>(c.base));
  const Dyadic leaf = verify_test::decode_leaves(c.residues[0].tree)[0];
  Real fraction[2];
  const std::uint64_t index = verify_test::leaf_cell(o, leaf, 0, fraction);
  const std::uint64_t m = c.residues[0].q % c.base;
  SigmaTree tree = verify_test::decode_sigma(c.d_classes[m]);
  const auto at = std::find_if(tree.begin(), tree.end(), [&](const verify_test::SigmaCell& cell) {
    return cell.cell.depth == leaf.depth - 1 && cell.cell.index == index;
  });
  ASSERT_NE(at, tree.end());
  ASSERT_GT(at - tree.begin(), 0) << "the leaf needs the root";
  verify_test::remove_cell(tree, static_cast<std::size_t>(at - tree.begin()));
  c.d_classes[m] = verify_test::encode_sigma(tree).bytes();
  expectRefused(c, "D residue q = " + std::to_string(c.residues[0].q) + ", leaf 0, s \\[\\S+, \\S+\\] \\(depth " +
                       std::to_string(leaf.depth) + "\\): block 0 \\(class m = " + std::to_string(m) +
                       "\\) needs the cell of depth " + std::to_string(leaf.depth - 1) + ", index " +
                       std::to_string(index) + ", sigma \\[\\S+, \\S+\\], which is not present");
}

// The live box of the root cell of class 0 that holds the largest |G_0(1/2, u)|, marked
// dropped: its bound is at least that maximum, and so at least the cell's floor.
TEST_P(CertificateTest, ALiveBoxThatHoldsTheMaximumMarkedDroppedIsRefused) {
  Certificate c = real().model;
  const Oracle o(static_cast<int>(c.base));
  SigmaTree tree = verify_test::decode_sigma(c.d_classes[0]);
  Real best = -1, top = -1;
  for (int k = 0; k <= 8192; ++k)
    if (o.g(0, 0.5L, k / 8192.0L) > top) top = o.g(0, 0.5L, k / 8192.0L), best = k / 8192.0L;
  std::size_t box = 0;
  while (!(tree[0].boxes[box].box.lo() <= best && best <= tree[0].boxes[box].box.hi())) ++box;
  ASSERT_TRUE(tree[0].boxes[box].live);
  verify_test::drop_box(tree, 0, box);
  c.d_classes[0] = verify_test::encode_sigma(tree).bytes();
  expectRefused(c, "D class m = 0, cell of depth 0, index 0, sigma \\[0, 1\\]: box " + std::to_string(box) +
                       ", u \\[\\S+, \\S+\\] \\(depth [0-9]+\\), is dropped, but its bound max\\(l\\(-R\\), l\\(R\\)\\) = "
                       "\\S+ \\(l\\(-R\\) <= \\S+, l\\(R\\) <= \\S+\\) is not below the cell's floor F = \\S+");
}

// The witness of Q_D moved by a quarter period in s: its sum falls far below the lower end.
TEST_P(CertificateTest, TheWitnessMovedIsRefused) {
  Certificate c = real().model;
  c.d_witness_s = c.d_witness_s < 0.75 ? c.d_witness_s + 0.25 : c.d_witness_s - 0.25;
  expectRefused(c, "D witness: the sum of \\|D~\\(s, y_n; q\\)\\| at q = " + std::to_string(c.d_witness_q) +
                       ", s = \\S+ is \\[\\S+ \\+/- \\S+\\], which does not reach Q_D.lower = " + fEscaped(c.d_lower));
}

// The header's base changed; a leaf taken out of an s-tree (its 0, with the padding set to 1s
// so that it cannot stand in: the tree then lacks bits); the file cut in half.
TEST_P(CertificateTest, AChangedBaseALeafTakenOutAndACutFileAreRefused) {
  Certificate c = real().model;
  const unsigned other = GetParam() == 3 ? 5 : 3;
  c.base = other;
  expectRefused(c, "header: d_blocks = " + std::to_string(c.d_blocks) + " and e_blocks = " + std::to_string(c.e_blocks) +
                       ", but at a = " + std::to_string(other) + " N_D = [0-9]+ and N_E = [0-9]+");

  c = real().model;
  const std::vector<Dyadic> leaves = verify_test::decode_leaves(c.residues[0].tree);
  verify_test::Bits bits = verify_test::encode_leaves(leaves);
  const std::size_t gone = std::find(bits.bits.begin() + static_cast<std::ptrdiff_t>(bits.bits.size() / 2), bits.bits.end(), false) - bits.bits.begin();
  bits.bits.erase(bits.bits.begin() + static_cast<std::ptrdiff_t>(gone));
  while (bits.bits.size() % 8) bits.push(true);
  c.residues[0].tree = bits.bytes();
  ChildResult run = check(verify_test::encode(c));
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("proof_of_Q_D.residues[0].tree: the tree ends before its last bit (missing bits)"), std::string::npos)
      << run.err;

  std::vector<std::uint8_t> cut = real().bytes;
  cut.resize(cut.size() / 2);
  run = check(cut);
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("is not a certificate of version 2: "), std::string::npos) << run.err;
}

// Seeded random byte flips (one byte xor a random mask per file). Each file is verified with a
// statement that is still true, refused, or found unreadable; the checker never crashes and
// never runs past its time limit. What is known of the truth: Q_D lies in the real
// certificate's verified interval, and Q_E = 388 at a = 5 (N_E = 142 blocks whose classes'
// suprema are known), else in the verified interval.
TEST_P(CertificateTest, RandomByteFlipsVerifyOnlyTrueStatementsAndNeverCrashOrHang) {
  const unsigned a = GetParam();
  const int flips = a == 5 ? 20 : 100;
  const Certificate& c = real().model;
  const Real dLow = std::stold(c.d_lower), dHigh = std::stold(c.d_upper);
  const Real eLow = a == 5 ? 388 : std::stold(c.e_lower), eHigh = a == 5 ? 388 : std::stold(c.e_upper);
  const std::regex verified(
      "verified: Q_D in \\[(\\S+), (\\S+)\\], Q_E in \\[(\\S+), (\\S+)\\] \\(a = [0-9]+; "
      "[0-9]+ boxes; SHA-256 [0-9a-f]{64}\\)\n");
  std::mt19937 random(15 + a);
  int outcomes[3] = {};
  for (int flip = 0; flip < flips; ++flip) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, real().bytes.size() - 1)(random);
    const int mask = std::uniform_int_distribution<int>(1, 255)(random);
    std::vector<std::uint8_t> bytes = real().bytes;
    bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ mask);
    SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
    const ChildResult run = check(bytes);
    ASSERT_TRUE(run.exitCode >= 0 && run.exitCode <= 2) << run.exitCode << run.out << run.err;
    ++outcomes[run.exitCode];
    if (run.exitCode != 0) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, verified)) << run.out;
    EXPECT_LE(std::stold(m[1]), dHigh) << run.out;
    EXPECT_GE(std::stold(m[2]), dLow) << run.out;
    EXPECT_LE(std::stold(m[3]), eHigh) << run.out;
    EXPECT_GE(std::stold(m[4]), eLow) << run.out;
  }
  std::printf("a = %u: %d flips: %d verified, %d refused, %d unreadable\n", a, flips, outcomes[0], outcomes[1],
              outcomes[2]);
}

// The checker as the search's oracle: whole enclosures of the bases the tests run, to the default
// tolerance and to 1e-9, write certificates that verify, with the hash the run printed. A slip of
// the search that made a bound false fails here because the bound is false, whatever digits it
// moves.
class WholeEnclosures : public ScratchDirectory {};

TEST_F(WholeEnclosures, TheirCertificatesVerifyAtEveryBaseTheTestsRun) {
  struct Case {
    unsigned a;
    const char* tolerance;
  };
  const Case cases[] = {{1, "1e-9"}, {2, "1e-9"}, {3, "1e-6"}, {3, "1e-9"},
                        {5, "1e-6"}, {5, "1e-9"}, {7, "1e-9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a = " << c.a << ", tolerance " << c.tolerance);
    const std::string& file = path;  // the fixture removes it at the end
    const ChildResult run = fRunChild({QUORVEX_BINARY, "--enclose", "--base", std::to_string(c.a),
                                       "--tolerance", c.tolerance, "--threads", "2",
                                       "--certificate", file},
                                      {}, "\n", "", 300);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::smatch hash;
    ASSERT_TRUE(std::regex_search(run.out, hash, std::regex("\nsha256 = ([0-9a-f]{64})\n")))
        << run.out;
    const ChildResult verified = fRunChild({QUORVEX_VERIFY_BINARY, file}, {"OMP_NUM_THREADS=2"}, "",
                                           "", 300);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_TRUE(std::regex_match(
        verified.out,
        std::regex("verified: Q_D in \\[\\S+, \\S+\\], Q_E in \\[\\S+, \\S+\\] \\(a = " +
                   std::to_string(c.a) + "; [0-9]+ boxes; SHA-256 " + hash[1].str() + "\\)\n")))
        << verified.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, CertificateTest, ::testing::Values(QUORVEX_CERTIFICATE_BASES),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "a" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quorvex
