// The enclosure certificate as a file (docs/certificate.md, section 3, version 2): one CBOR map in
// the deterministic encoding, whose partitions are trees of halvings packed into byte strings,
// and the SHA-256 of the file's bytes (Nettle) that a paper cites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/cli/run_settings.h"
#include "base/digit_base.h"
#include "enclosure/certificate_proof.h"
#include "enclosure/d_search.h"
#include "enclosure/e_claims.h"
#include "enclosure/e_suprema.h"

namespace quorvex {

// What a certificate states and what proves it. The intervals are those the run prints:
// Q_D in [d.lower, d.upper], Q_E in [e.lower, eClaims.upper].
struct CertificateContent {
  DigitBase base;
  double tolerance = 0.0;
  const DEnclosure* d = nullptr;       // the ends of Q_D and its witness (q, s, y)
  const DProof* proof = nullptr;       // the leaves and the cells of the search
  const EEnclosure* e = nullptr;       // the lower end of Q_E and its witness (q, y)
  const EClaims* eClaims = nullptr;    // the classes' boxes and the upper end of Q_E
};

// The certificate's bytes: the header (format, version 2, the tool, base, block counts, the
// tolerance and both intervals as exact decimals of the doubles), the s-tree of every residue of
// the search, the cells of every class with their boxes, the witness of Q_D, the trees of the E
// classes and the witness of Q_E. The leaves of each residue must tile [0, 1], and every cell's
// parent must be a cell of the proof.
std::vector<std::uint8_t> fCertificateBytes(const CertificateContent& content);

// The number of boxes in the certificate, D and E, as the checker counts them.
std::uint64_t fCertificateBoxes(const CertificateContent& content);

// The SHA-256 of the bytes in lower-case hexadecimal.
std::string fSha256Hex(const std::vector<std::uint8_t>& bytes);

// What the report and the record say of a certificate written.
struct CertificateSummary {
  std::uint64_t bytes = 0;
  std::uint64_t boxes = 0;
  std::string sha256;
};

// Writes the certificate to the file of --certificate through the tool's output writer (whole
// or not at all, app/output/output_options.h) and fills summary. Returns "" or the message for the
// user, naming the option and the path.
std::string fWriteCertificate(const CertificateContent& content, const RunSettings& settings,
                              CertificateSummary& summary);

}  // namespace quorvex
