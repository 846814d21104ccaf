// quorvex-verify FILE: re-checks an enclosure certificate (docs/certificate.md) and prints the
// theorem it proves, or the first item that fails.
#include <nettle/sha2.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "checks.h"

namespace {

// Reads the whole file; false when it cannot be read.
bool read_file(const char* path, std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::uint8_t buffer[1 << 16];
  std::size_t got;
  // A count of 0 ends the loop both at the end of the file and on a read error, so the loop alone
  // cannot tell a complete file from a truncated one.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  // The error flag belongs to the stream, so it has to be read before fclose. On failure the bytes
  // read so far stay in the vector.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// Returns the digest as lowercase hex, two digits per byte.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  std::string hex;
  for (std::uint8_t byte : digest) {
    // Two digits and the terminating null; the zero padding keeps the width fixed, so byte 10
    // gives "0a".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  // A leading '-' counts as an option, and none exist; a file named "-x" can be passed as "./-x".
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: quorvex-verify FILE\n"
                 "Re-checks the enclosure certificate FILE. Exit 0: verified; 1: a check "
                 "failed; 2: a bad command line or a file that is not a certificate.\n"
                 "Threads: OMP_NUM_THREADS (default: all cores).\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  if (!read_file(argv[1], bytes)) {
    std::fprintf(stderr, "quorvex-verify: cannot read %s\n", argv[1]);
    return 2;
  }
  verify::Verdict verdict;
  try {
    // Parsing and checking share one try block, so a FormatError from either becomes exit code 2.
    verdict = verify::check_certificate(verify::read_certificate(bytes));
  } catch (const verify::FormatError& error) {
    verdict = {2, error.what(), 0, 0};
  } catch (const std::bad_alloc&) {
    verdict = {2, "too large to hold in memory", 0, 0};
  }
  if (verdict.exit_code == 2) {
    std::fprintf(stderr, "quorvex-verify: %s is not a certificate of version 1: %s\n", argv[1],
                 verdict.text.c_str());
  } else if (verdict.exit_code == 1) {
    std::printf("refused: %s\n", verdict.text.c_str());
  } else {
    // The hash is taken from the bytes that were parsed, not from a second read, so it identifies
    // exactly the content that was checked.
    std::printf("verified: %s (a = %llu; %zu boxes; SHA-256 %s)\n", verdict.text.c_str(),
                static_cast<unsigned long long>(verdict.base), verdict.boxes, sha256_hex(bytes).c_str());
  }
  return verdict.exit_code;
}
