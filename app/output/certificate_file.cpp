#include "app/output/certificate_file.h"

#include <nettle/sha2.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/record/build_info.h"
#include "app/output/output_options.h"
#include "numeric/directed_decimal.h"

namespace quorvex {

namespace {

using Json = nlohmann::ordered_json;

static_assert(std::numeric_limits<double>::is_iec559, "box tables hold IEEE 754 binary64");

// Appends x as 8 bytes of little-endian binary64, whatever the host's byte order.
void fAppendDouble(std::vector<std::uint8_t>& bytes, double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
}

// A D box table: (u0, u1, c0, c1) per box.
Json fDTable(const ClaimBox* first, const ClaimBox* last) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(32 * static_cast<std::size_t>(last - first));
  for (const ClaimBox* box = first; box != last; ++box)
    for (double x : {box->u0, box->u1, box->c0, box->c1}) fAppendDouble(bytes, x);
  return Json::binary(std::move(bytes));
}

// An E box table: (u0, u1, c) per box.
Json fETable(const std::vector<EClaimBox>& boxes) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(24 * boxes.size());
  for (const EClaimBox& box : boxes)
    for (double x : {box.u0, box.u1, box.c}) fAppendDouble(bytes, x);
  return Json::binary(std::move(bytes));
}

Json fDoubles(const std::vector<double>& values) {
  Json list = Json::array();
  for (double x : values) list.push_back(x);
  return list;
}

Json fInterval(double lower, double upper) {
  return {{"lower", fDecimalExact(lower)}, {"upper", fDecimalExact(upper)}};
}

// The residues of the proof, each with its leaves in increasing s.
Json fResidues(const DEnclosure& d, const DProof& proof) {
  std::vector<const DLeaf*> order;
  order.reserve(proof.leaves.size());
  for (const DLeaf& leaf : proof.leaves) order.push_back(&leaf);
  std::sort(order.begin(), order.end(), [](const DLeaf* x, const DLeaf* y) {
    return x->q != y->q ? x->q < y->q : x->s0 < y->s0;
  });
  Json residues = Json::array();
  for (unsigned q : d.residues) {
    Json intervals = Json::array();
    for (const DLeaf* leaf : order) {
      if (leaf->q != q) continue;
      Json blocks = Json::array();
      for (std::size_t n = 0; n + 1 < leaf->blockStart.size(); ++n)
        blocks.push_back(fDTable(leaf->boxes.data() + leaf->blockStart[n],
                                 leaf->boxes.data() + leaf->blockStart[n + 1]));
      intervals.push_back({{"s", {leaf->s0, leaf->s1}}, {"blocks", std::move(blocks)}});
    }
    residues.push_back({{"q", q}, {"intervals", std::move(intervals)}});
  }
  return residues;
}

}  // namespace

std::vector<std::uint8_t> fCertificateBytes(const CertificateContent& content) {
  const DEnclosure& d = *content.d;
  const EEnclosure& e = *content.e;
  const EClaims& claims = *content.eClaims;
  Json certificate;
  certificate["format"] = "quorvex enclosure certificate";
  certificate["version"] = 1;
  certificate["tool"] = {{"name", "quorvex"}, {"version", fToolVersion()},
                         {"revision", fSourceRevision()}};
  certificate["base"] = content.base.a;
  certificate["d_blocks"] = content.base.dLastBlock + 1;
  certificate["e_blocks"] = content.base.eLastBlock + 1;
  certificate["tolerance"] = fDecimalExact(content.tolerance);
  certificate["Q_D"] = fInterval(d.lower, d.upper);
  certificate["Q_E"] = fInterval(e.lower, claims.upper);
  certificate["D"] = {{"residues", fResidues(d, *content.proof)},
                      {"witness", {{"q", d.q}, {"s", d.s}, {"y", fDoubles(d.y)}}}};
  Json classes = Json::array();
  for (const std::vector<EClaimBox>& boxes : claims.classes) classes.push_back(fETable(boxes));
  certificate["E"] = {{"classes", std::move(classes)},
                      {"witness", {{"q", e.q}, {"y", fDoubles(e.y)}}}};
  return Json::to_cbor(certificate);
}

std::uint64_t fCertificateBoxes(const CertificateContent& content) {
  std::uint64_t boxes = 0;
  for (const DLeaf& leaf : content.proof->leaves) boxes += leaf.boxes.size();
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
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::string fWriteCertificate(const CertificateContent& content, const RunSettings& settings,
                              CertificateSummary& summary) {
  const std::vector<std::uint8_t> bytes = fCertificateBytes(content);
  summary.bytes = bytes.size();
  summary.boxes = fCertificateBoxes(content);
  summary.sha256 = fSha256Hex(bytes);
  return fWriteOutput("--certificate", settings, std::string(bytes.begin(), bytes.end()));
}

}  // namespace quorvex
