/*
 * Builds the enclosure certificate as one CBOR byte string, then measures, hashes and writes it.
 * The subdivisions behind the two bounds are not listed box by box but packed as preorder bit
 * trees, one per residue or class, from which a reader can rebuild the intervals by halving. The
 * tree builders check that leaves and E boxes tile [0, 1] and throw std::logic_error if they do
 * not. The encoded pieces are nested from the inside out, so each value is complete before the map
 * that holds it.
 */
#include "app/output/certificate_file.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/output/cbor_encoding.h"
#include "app/output/output_options.h"
#include "app/record/build_info.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

using Entries = std::vector<std::pair<std::string, CborBytes>>;

// This wrapper and those below return an item as its own byte vector, the form fCborMap takes for
// a value.
CborBytes fUnsigned(std::uint64_t value) {
  CborBytes out;
  fCborUnsigned(out, value);
  return out;
}

CborBytes fText(const std::string& text) {
  CborBytes out;
  fCborText(out, text);
  return out;
}

CborBytes fBytes(const CborBytes& bytes) {
  CborBytes out;
  fCborByteString(out, bytes);
  return out;
}

CborBytes fDouble(double value) {
  CborBytes out;
  fCborDouble(out, value);
  return out;
}

CborBytes fDoubles(const std::vector<double>& values) {
  CborBytes out;
  fCborArrayHead(out, values.size());
  for (double x : values) fCborDouble(out, x);
  return out;
}

// The ends go in as exact decimal text, not as CBOR doubles.
CborBytes fInterval(double lower, double upper) {
  return fCborMap({{"lower", fText(fDecimalExact(lower))}, {"upper", fText(fDecimalExact(upper))}});
}

// The tree of halvings of [lo, hi] down to the given final intervals (docs/certificate.md,
// section 2): 1 for an interval halved, then its halves; 0 for a final one. `finals` maps an
// interval's lower end to its upper end.
using Finals = std::map<double, double>;
// The match is exact, so the ends must be the very doubles that halving yields. A final interval
// sharing only lo is halved further. For finals [0, 0.5] and [0.5, 1] the bits are 1 0 0 and used
// becomes 2; the caller compares used with its number of boxes.
void fTree(BitString& bits, double lo, double hi, const Finals& finals, std::size_t& used,
           int depth) {
  const auto at = finals.find(lo);
  if (at != finals.end() && at->second == hi) {
    bits.put(false);
    ++used;
    return;
  }
  // A gap or an end off the halving grid would never match, and the recursion would not stop by
  // itself.
  if (depth > 64) throw std::logic_error("a partition that no halving reaches");
  const double middle = 0.5 * (lo + hi);
  bits.put(true);
  fTree(bits, lo, middle, finals, used, depth + 1);
  fTree(bits, middle, hi, finals, used, depth + 1);
}

// The s-tree of residue q from its leaves.
CborBytes fSTree(unsigned q, const DProof& proof) {
  // A leaf (depth, index) stands for the interval from index / 2^depth to (index + 1) / 2^depth.
  // Leaves (1,0), (2,2) and (2,3) give the bits 1 0 1 0 0, packed as the byte 0xa0.
  std::set<std::pair<unsigned, std::uint64_t>> leaves;
  for (const DProofLeaf& leaf : proof.leaves)
    if (leaf.q == q) leaves.insert({leaf.depth, leaf.index});
  BitString bits;
  std::size_t used = 0;
  // Preorder from the root [0, 1] at depth 0.
  struct Frame {
    unsigned depth;
    std::uint64_t index;
  };
  std::vector<Frame> stack{{0, 0}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    if (leaves.count({frame.depth, frame.index}) != 0) {
      bits.put(false);
      ++used;
      continue;
    }
    if (frame.depth > 60) throw std::logic_error("the leaves of a residue do not tile [0, 1]");
    bits.put(true);
    // The upper half is pushed first so that the lower one is popped first, which gives preorder.
    stack.push_back({frame.depth + 1, 2 * frame.index + 1});
    stack.push_back({frame.depth + 1, 2 * frame.index});
  }
  // The walk stops at the outer leaf, so one nested inside it is never reached and the count falls
  // short.
  if (used != leaves.size()) throw std::logic_error("a leaf lies inside another");
  return bits.bytes;
}

// The cells of class m in preorder, each its boxes' bits (kept by the search as the format writes
// them: trees of halvings of its parent's live boxes, with a status bit per final box), then
// whether its lower and upper children are present.
CborBytes fClassTree(unsigned m, const DProof& proof) {
  std::map<std::pair<unsigned, std::uint64_t>, const DProofCell*> cells;
  for (const DProofCell& cell : proof.cells)
    if (cell.m == m) cells[{cell.depth, cell.index}] = &cell;
  BitString bits;
  // A class without a root cell yields an empty byte string.
  if (cells.count({0, 0}) == 0) return bits.bytes;
  std::vector<const DProofCell*> stack{cells.at({0, 0})};
  while (!stack.empty()) {
    const DProofCell& cell = *stack.back();
    stack.pop_back();
    // Copied bit by bit because a cell's bits may start anywhere within an output byte. Bit 10,
    // for example, is byte 1 shifted right by 5, the same first-bit-highest order that put writes.
    for (std::uint64_t i = 0; i < cell.boxes.bits; ++i)
      bits.put((cell.boxes.bytes[i / 8] >> (7 - i % 8)) & 1u);
    const auto lower = cells.find({cell.depth + 1, 2 * cell.index});
    const auto upper = cells.find({cell.depth + 1, 2 * cell.index + 1});
    bits.put(lower != cells.end());
    bits.put(upper != cells.end());
    if (upper != cells.end()) stack.push_back(upper->second);
    if (lower != cells.end()) stack.push_back(lower->second);
  }
  return bits.bytes;
}

CborBytes fETree(const std::vector<EClaimBox>& boxes) {
  Finals finals;
  // Boxes with equal lower ends collapse into one entry, so the count check below refuses them
  // too.
  for (const EClaimBox& box : boxes) finals[box.u0] = box.u1;
  BitString bits;
  std::size_t used = 0;
  fTree(bits, 0.0, 1.0, finals, used, 0);
  if (used != boxes.size()) throw std::logic_error("the boxes of an E class do not tile [0, 1]");
  return bits.bytes;
}

}  // namespace

// The four pointers in content must be set, and claims.classes must hold a table for each of the a
// classes.
std::vector<std::uint8_t> fCertificateBytes(const CertificateContent& content) {
  const DEnclosure& d = *content.d;
  const EEnclosure& e = *content.e;
  const EClaims& claims = *content.eClaims;
  const DProof& proof = *content.proof;
  const unsigned a = content.base.a;

  CborBytes residues;
  fCborArrayHead(residues, d.residues.size());
  for (unsigned q : d.residues) {
    const CborBytes entry = fCborMap({{"q", fUnsigned(q)}, {"tree", fBytes(fSTree(q, proof))}});
    residues.insert(residues.end(), entry.begin(), entry.end());
  }
  CborBytes dClasses, eClasses;
  fCborArrayHead(dClasses, a);
  fCborArrayHead(eClasses, a);
  // Classes carry no number of their own: the position in the array is m.
  for (unsigned m = 0; m < a; ++m) {
    fCborByteString(dClasses, fClassTree(m, proof));
    fCborByteString(eClasses, fETree(claims.classes[m]));
  }
  CborBytes dPart = fCborMap(
      {{"residues", residues},
       {"classes", dClasses},
       {"witness", fCborMap({{"q", fUnsigned(d.q)}, {"s", fDouble(d.s)}, {"y", fDoubles(d.y)}})}});
  CborBytes ePart = fCborMap(
      {{"classes", eClasses},
       {"witness", fCborMap({{"q", fUnsigned(e.q)}, {"y", fDoubles(e.y)}})}});
  // Q_E takes its lower end from the enclosure, whose witness is written, and its upper end from
  // the claims, whose boxes form the E trees.
  return fCborMap({{"format", fText("quorvex enclosure certificate")},
                   {"version", fUnsigned(2)},
                   {"tool", fCborMap({{"name", fText("quorvex")},
                                      {"version", fText(fToolVersion())},
                                      {"revision", fText(fSourceRevision())}})},
                   {"base", fUnsigned(a)},
                   {"d_blocks", fUnsigned(content.base.dLastBlock + 1)},
                   {"e_blocks", fUnsigned(content.base.eLastBlock + 1)},
                   {"tolerance", fText(fDecimalExact(content.tolerance))},
                   {"Q_D", fInterval(d.lower, d.upper)},
                   {"Q_E", fInterval(e.lower, claims.upper)},
                   {"proof_of_Q_D", dPart},
                   {"proof_of_Q_E", ePart}});
}

std::uint64_t fCertificateBoxes(const CertificateContent& content) {
  std::uint64_t boxes = 0;
  for (const DProofCell& cell : content.proof->cells) boxes += cell.boxes.boxes;
  for (const std::vector<EClaimBox>& table : content.eClaims->classes) boxes += table.size();
  return boxes;
}

std::string fSha256Hex(const std::vector<std::uint8_t>& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  std::string hex;
  for (std::uint8_t byte : digest) {
    // Two hex digits and the terminating zero; the padding keeps 0x0a as "0a", so the result
    // always has 64 characters.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::string fWriteCertificate(const CertificateContent& content, const RunSettings& settings,
                              CertificateSummary& summary) {
  // Size and hash come from the same bytes that are written, and summary is filled even if the
  // write then fails.
  const std::vector<std::uint8_t> bytes = fCertificateBytes(content);
  summary.bytes = bytes.size();
  summary.boxes = fCertificateBoxes(content);
  summary.sha256 = fSha256Hex(bytes);
  return fWriteOutput("--certificate", settings, std::string(bytes.begin(), bytes.end()));
}

}  // namespace quorvex
