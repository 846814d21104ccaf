// The tool's certificate against the independent checker: a real certificate, written by
// `quorvex --enclose --certificate` (the CTest fixture certificate_test.write_aA, tolerance
// 1e-2), verifies with quorvex-verify and states the intervals, the box count and the hash the
// run printed; copies of it tampered with, one fault each (nlohmann's CBOR reader and writer),
// are refused with the item named; random byte flips are verified only as true statements or
// refused, and never crash or hang the checker. Every test takes the base as its parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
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

namespace quorvex {
namespace {

using nlohmann::json;
using Real = long double;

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
  json cbor;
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
  if (!real.bytes.empty()) real.cbor = json::from_cbor(real.bytes);
  const std::string record = fReadText(stem + ".json");
  if (!record.empty()) real.record = json::parse(record);
  real.report = fReadText(stem + ".txt");
  return cache.emplace(a, std::move(real)).first->second;
}

// The doubles of a box table (little-endian binary64) and back.
std::vector<double> fTable(const json& table) {
  const std::vector<std::uint8_t>& bytes = table.get_binary();
  std::vector<double> values(bytes.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[8 * i + static_cast<std::size_t>(b)];
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

json fTableJson(const std::vector<double>& values) {
  std::vector<std::uint8_t> bytes;
  for (double x : values) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  return json::binary(std::move(bytes));
}

// |D~(s, y; q)| = |P(y + q/a) P(s + y/rho) + e(a y)| from the definitions, in long double: an
// evaluation of its own for the points the tests move or lower claims at.
Real fModulusD(unsigned a, unsigned q, Real s, Real y) {
  const Real tau = 8 * std::atan(Real(1));
  const Real rho = (a + std::sqrt(Real(a) * a + 4)) / 2;
  auto e = [&](Real x) { return std::polar(Real(1), tau * x); };
  std::complex<Real> p0 = 0, p1 = 0;
  for (unsigned k = 0; k < a; ++k) {
    p0 += e(k * (y + Real(q) / a));
    p1 += e(k * (s + y / rho));
  }
  return std::abs(p0 * p1 + e(a * y));
}

std::string fDecimal(Real x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12Lf", x);
  return text;
}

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
  // The checker on a tampered copy: refused (exit 1) with a line that matches `refusal`.
  void expectRefused(const json& tampered, const std::string& refusal) {
    const ChildResult run = check(json::to_cbor(tampered));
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
  EXPECT_EQ(run.out, "verified: Q_D in " + report[1].str() + ", Q_E in " + report[2].str() +
                         " (a = " + std::to_string(GetParam()) + "; " + report[4].str() +
                         " boxes; SHA-256 " + report[5].str() + ")\n");
  EXPECT_EQ(report[3].str(), std::to_string(real().bytes.size()));
  const json& recorded = real().record["certificate"];
  EXPECT_EQ(recorded["bytes"], real().bytes.size());
  EXPECT_EQ(recorded["sha256"], report[5].str());
  EXPECT_EQ(std::to_string(recorded["boxes"].get<std::uint64_t>()), report[4].str());
}

// The certificate's header and witnesses are the run's, exactly, and its s-intervals are the
// leaves of the record.
TEST_P(CertificateTest, CertificateHoldsTheRunsEndsWitnessAndLeaves) {
  const json& c = real().cbor;
  const json& record = real().record;
  EXPECT_EQ(c["format"], "quorvex enclosure certificate");
  EXPECT_EQ(c["version"], 1);
  EXPECT_EQ(c["tool"]["version"], record["tool"]["version"]);
  EXPECT_EQ(c["tool"]["revision"], record["tool"]["revision"]);
  EXPECT_EQ(c["base"], GetParam());
  EXPECT_EQ(c["d_blocks"], record["run"]["parameters"]["d_blocks"]);
  EXPECT_EQ(c["e_blocks"], record["run"]["parameters"]["e_blocks"]);
  EXPECT_EQ(c["tolerance"], record["run"]["tolerance"]["exact"]);
  for (const char* quantity : {"Q_D", "Q_E"})
    for (const char* end : {"lower", "upper"})
      EXPECT_EQ(c[quantity][end], record["enclosures"][quantity][end]["exact"]) << quantity << end;
  EXPECT_EQ(c["D"]["witness"]["q"], record["enclosures"]["Q_D"]["q"]);
  EXPECT_EQ(c["D"]["witness"]["s"], record["enclosures"]["Q_D"]["s"]["value"]);
  EXPECT_EQ(c["E"]["witness"]["q"], record["enclosures"]["Q_E"]["q"]);
  std::vector<std::vector<double>> certificateLeaves, recordLeaves;
  json residues = json::array();
  for (const json& residue : c["D"]["residues"]) {
    residues.push_back(residue["q"]);
    for (const json& interval : residue["intervals"])
      certificateLeaves.push_back({residue["q"].get<double>(), interval["s"][0].get<double>(),
                                   interval["s"][1].get<double>()});
  }
  for (const json& leaf : record["enclosures"]["Q_D"]["leaves"])
    recordLeaves.push_back({leaf["q"].get<double>(), leaf["s0"].get<double>(), leaf["s1"].get<double>()});
  std::sort(recordLeaves.begin(), recordLeaves.end());
  EXPECT_EQ(residues, record["enclosures"]["Q_D"]["residues"]);
  EXPECT_EQ(certificateLeaves, recordLeaves);
}

// One claim lowered below the true supremum of its box, near the maximum: in the s-interval of
// the witness, the block where the witness's |D| is largest, the box that holds the witness's
// y, both ends set below |D| there. The checker names that box.
TEST_P(CertificateTest, ClaimBelowTheSupremumNearTheMaximumIsRefusedByName) {
  const unsigned a = GetParam();
  json c = real().cbor;
  const json& witness = c["D"]["witness"];
  const unsigned q = witness["q"];
  const double s = witness["s"];
  std::size_t r = 0;
  while (c["D"]["residues"][r]["q"] != q) ++r;
  json& intervals = c["D"]["residues"][r]["intervals"];
  std::size_t k = 0;
  while (!(intervals[k]["s"][0] <= s && s <= intervals[k]["s"][1])) ++k;
  std::size_t block = 0;
  Real largest = 0;
  for (std::size_t n = 0; n < witness["y"].size(); ++n) {
    const Real value = fModulusD(a, q, s, witness["y"][n].get<double>());
    if (value > largest) largest = value, block = n;
  }
  const Real u = a * Real(witness["y"][block].get<double>()) - block;
  std::vector<double> table = fTable(intervals[k]["blocks"][block]);
  std::size_t box = 0;
  while (!(table[4 * box] <= u && u <= table[4 * box + 1])) ++box;
  table[4 * box + 2] = table[4 * box + 3] = static_cast<double>(largest * (1 - Real(1e-6)));
  intervals[k]["blocks"][block] = fTableJson(table);
  expectRefused(c, "D residue q = " + std::to_string(q) + ", s-interval " + std::to_string(k) +
                       " \\[[^\\]]*\\], block " + std::to_string(block) + ", box " +
                       std::to_string(box) + " u \\[[^\\]]*\\], claim c0 = \\S+, c1 = \\S+: not proven: .*");
}

// Coverage: an s-interval removed leaves a gap; a box that starts inside the one before it
// overlaps, one that starts after its end leaves a gap.
TEST_P(CertificateTest, GapsAndOverlapsAreRefusedByName) {
  const json& real = this->real().cbor;
  const unsigned q = real["D"]["residues"][0]["q"];
  {
    json c = real;
    c["D"]["residues"][0]["intervals"].erase(1);
    expectRefused(c, "D residue q = " + std::to_string(q) +
                         ": s-interval 1 \\[\\S+, \\S+\\] starts at \\S+, not at the previous "
                         "one's end \\S+");
  }
  const std::vector<double> table = fTable(real["D"]["residues"][0]["intervals"][0]["blocks"][0]);
  ASSERT_GE(table.size(), 8u);
  for (const bool overlap : {true, false}) {
    SCOPED_TRACE(overlap ? "overlap" : "gap");
    std::vector<double> changed = table;
    changed[4] = overlap ? 0.5 * (table[0] + table[1]) : 0.5 * (table[4] + table[5]);
    json c = real;
    c["D"]["residues"][0]["intervals"][0]["blocks"][0] = fTableJson(changed);
    expectRefused(c, "D residue q = " + std::to_string(q) +
                         ", s-interval 0 \\[\\S+, \\S+\\], block 0: box 1 \\[\\S+, \\S+\\] starts "
                         "at \\S+, not at the previous one's end \\S+");
  }
}

// Q_D.upper lowered just below the largest sum over the blocks of the largest claims: the
// checker names the first s-interval in file order whose sum at one end exceeds it.
TEST_P(CertificateTest, UpperEndBelowAnIntervalsSumIsRefusedByName) {
  json c = real().cbor;
  struct Sum {
    unsigned q;
    std::size_t interval;
    int end;
    Real value;
  };
  std::vector<Sum> sums;
  Real largest = 0;
  for (const json& residue : c["D"]["residues"])
    for (std::size_t k = 0; k < residue["intervals"].size(); ++k) {
      Real sum[2] = {0, 0};
      for (const json& block : residue["intervals"][k]["blocks"]) {
        const std::vector<double> table = fTable(block);
        double top[2] = {0, 0};
        for (std::size_t j = 0; j < table.size(); j += 4)
          for (int end = 0; end < 2; ++end) top[end] = std::max(top[end], table[j + 2 + end]);
        sum[0] += top[0], sum[1] += top[1];
      }
      for (int end = 0; end < 2; ++end) {
        sums.push_back({residue["q"], k, end, sum[end]});
        largest = std::max(largest, sum[end]);
      }
    }
  const std::string lowered = fDecimal(largest - Real(1e-9));
  ASSERT_GE(std::stold(lowered), std::stold(c["Q_D"]["lower"].get<std::string>()));
  c["Q_D"]["upper"] = lowered;
  std::size_t first = 0;
  while (!(sums[first].value > std::stold(lowered))) ++first;
  expectRefused(c, "D residue q = " + std::to_string(sums[first].q) + ", s-interval " +
                       std::to_string(sums[first].interval) +
                       " \\[\\S+, \\S+\\]: the sum over the blocks of the largest claim at s" +
                       std::to_string(sums[first].end) + " is \\S+, above Q_D.upper = " +
                       fEscaped(lowered));
}

// The witness of Q_D moved by a quarter period in s: its sum falls far below the lower end.
TEST_P(CertificateTest, WitnessMovedOffItsValueIsRefused) {
  json c = real().cbor;
  const double s = c["D"]["witness"]["s"];
  c["D"]["witness"]["s"] = s < 0.75 ? s + 0.25 : s - 0.25;
  expectRefused(c, "D witness: the sum of \\|D\\| at q = " +
                       std::to_string(c["D"]["witness"]["q"].get<unsigned>()) +
                       ", s = \\S+ is \\S+, which does not reach Q_D.lower = " +
                       fEscaped(c["Q_D"]["lower"].get<std::string>()));
}

// The header's base changed, and a file cut in half.
TEST_P(CertificateTest, ChangedBaseAndTruncatedFileAreRefused) {
  json c = real().cbor;
  const unsigned other = GetParam() == 3 ? 5 : 3;
  c["base"] = other;
  expectRefused(c, "header: d_blocks = " + std::to_string(c["d_blocks"].get<unsigned>()) +
                       " and e_blocks = " + std::to_string(c["e_blocks"].get<unsigned>()) +
                       ", but at a = " + std::to_string(other) + " N_D = [0-9]+ and N_E = [0-9]+");
  std::vector<std::uint8_t> cut = real().bytes;
  cut.resize(cut.size() / 2);
  const ChildResult run = check(cut);
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("is not a certificate of version 1: not one CBOR item"), std::string::npos)
      << run.err;
}

// The byte ranges of the D claims (c0, c1 of every D box) in the file: each box table is a
// byte string whose contents appear in file order.
std::vector<std::pair<std::size_t, std::size_t>> fClaimRanges(const std::vector<std::uint8_t>& bytes,
                                                              const json& c) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  auto from = bytes.begin();
  for (const json& residue : c["D"]["residues"])
    for (const json& interval : residue["intervals"])
      for (const json& block : interval["blocks"]) {
        const std::vector<std::uint8_t>& table = block.get_binary();
        from = std::search(from, bytes.end(), table.begin(), table.end());
        const std::size_t start = static_cast<std::size_t>(from - bytes.begin());
        for (std::size_t j = 0; j < table.size(); j += 32) ranges.push_back({start + j + 16, start + j + 32});
        from += static_cast<std::ptrdiff_t>(table.size());
      }
  return ranges;
}

// Seeded random byte flips (one byte xor a random mask per file). Each file is verified with a
// statement that is still true, refused, or found unreadable; the checker never crashes and
// never runs past its time limit. What is known of the truth: Q_D lies in the real
// certificate's verified interval and Q_E = 388 at a = 5 (docs/enclosure.md, Lemma 2a), else in
// the verified interval. A flip inside a D claim makes the checker prove every claim again
// (seconds at a = 5), so such flips are kept to a few and redrawn beyond them; every other
// byte, the u ends of the boxes among them, is as likely as any.
TEST_P(CertificateTest, RandomByteFlipsVerifyOnlyTrueStatementsAndNeverCrashOrHang) {
  const unsigned a = GetParam();
  // As many flips as take about ten seconds: at a = 5 every run reads 13 MB and a flip in a
  // claim costs the whole proof; smaller bases take a few hundred.
  const int flips = a == 5 ? 40 : 300, claimFlips = a == 5 ? 2 : 30;
  const json& c = real().cbor;
  const std::vector<std::pair<std::size_t, std::size_t>> claims = fClaimRanges(real().bytes, c);
  auto inClaim = [&](std::size_t at) {
    auto next = std::upper_bound(claims.begin(), claims.end(), std::pair{at, SIZE_MAX});
    return next != claims.begin() && at < std::prev(next)->second;
  };
  const Real dLow = std::stold(c["Q_D"]["lower"].get<std::string>());
  const Real dHigh = std::stold(c["Q_D"]["upper"].get<std::string>());
  const Real eLow = a == 5 ? 388 : std::stold(c["Q_E"]["lower"].get<std::string>());
  const Real eHigh = a == 5 ? 388 : std::stold(c["Q_E"]["upper"].get<std::string>());
  const std::regex verified(
      "verified: Q_D in \\[(\\S+), (\\S+)\\], Q_E in \\[(\\S+), (\\S+)\\] \\(a = [0-9]+; "
      "[0-9]+ boxes; SHA-256 [0-9a-f]{64}\\)\n");
  std::mt19937 random(15 + a);
  int outcomes[3] = {}, claimFlipsDone = 0;
  for (int flip = 0; flip < flips; ++flip) {
    std::size_t at;
    do {
      at = std::uniform_int_distribution<std::size_t>(0, real().bytes.size() - 1)(random);
    } while (inClaim(at) && claimFlipsDone == claimFlips);
    claimFlipsDone += inClaim(at);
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
  EXPECT_EQ(claimFlipsDone, claimFlips);
  std::printf("a = %u: %d flips (%d in D claims): %d verified, %d refused, %d unreadable\n", a,
              flips, claimFlipsDone, outcomes[0], outcomes[1], outcomes[2]);
}

INSTANTIATE_TEST_SUITE_P(Bases, CertificateTest, ::testing::Values(QUORVEX_CERTIFICATE_BASES),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "a" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quorvex
