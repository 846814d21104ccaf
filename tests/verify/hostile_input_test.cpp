// Crafted files and paths that are not certificates, among them those that once crashed the
// checker (a long decimal), made it build gigabytes (a reader that holds the whole document)
// or never end (/dev/zero, a FIFO): each ends with exit 2 and its reason, within the time
// limit, also under a memory limit far below what such a reader would take.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/verify/checker_fixture.h"
#include "verify/limits.h"

namespace quorvex::verify_test {
namespace {

const json& small_certificate() {
  static const json c = build_certificate({2, {}, 2, 1, 1, 4, 1});
  return c;
}

std::vector<std::uint8_t> cbor(const json& c) { return json::to_cbor(c); }

void append_head(std::vector<std::uint8_t>& bytes, int major, std::uint64_t argument) {
  const auto initial = static_cast<std::uint8_t>(major << 5);
  if (argument < 24) {
    bytes.push_back(static_cast<std::uint8_t>(initial | argument));
    return;
  }
  bytes.push_back(static_cast<std::uint8_t>(initial | 26));
  for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

void append_text(std::vector<std::uint8_t>& bytes, const std::string& text) {
  append_head(bytes, 3, text.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// {"D": {key: [count items, each `item`]}} or {"E": {"witness": {"y": [...]}}}: a file of
// `count` small items where the layout has a few.
std::vector<std::uint8_t> wide_array(const std::vector<std::string>& path, std::size_t count,
                                     const std::vector<std::uint8_t>& item) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& key : path) {
    append_head(bytes, 5, 1);
    append_text(bytes, key);
  }
  append_head(bytes, 4, count);
  bytes.reserve(bytes.size() + count * item.size());
  for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), item.begin(), item.end());
  return bytes;
}

struct Crafted {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> reasons;  // parts of what standard error says
};

std::vector<Crafted> crafted_files() {
  std::vector<Crafted> cases;
  // A decimal of 30,000 characters in each decimal field: beyond the length of any text.
  const std::string long_decimal = "0." + std::string(29998, '1');
  for (const auto& [field, place] : std::vector<std::pair<json::json_pointer, std::string>>{
           {json::json_pointer("/tolerance"), "tolerance"},
           {json::json_pointer("/Q_D/lower"), "Q_D.lower"},
           {json::json_pointer("/Q_D/upper"), "Q_D.upper"},
           {json::json_pointer("/Q_E/lower"), "Q_E.lower"},
           {json::json_pointer("/Q_E/upper"), "Q_E.upper"}}) {
    json c = small_certificate();
    c[field] = long_decimal;
    cases.push_back({"a 30,000-character decimal in " + place, cbor(c),
                     {"a text string of 30000 bytes (the limit is 4096) at byte ", ", in " + place + "\n"}});
  }
  {
    json c = small_certificate();
    c["Q_E"]["upper"] = "1." + std::string(2998, '0');
    cases.push_back({"a 3,000-character decimal", cbor(c), {"Q_E.upper: a decimal of 3000 characters"}});
  }
  {
    std::vector<std::uint8_t> bytes;
    append_head(bytes, 5, 1);
    append_text(bytes, "D");
    for (int level = 0; level < 100000; ++level) {
      append_head(bytes, 5, 1);
      append_text(bytes, "x");
    }
    bytes.push_back(0);
    cases.push_back({"a map nested 100,000 deep", bytes, {"items nested deeper than 8 levels"}});
  }
  {
    std::vector<std::uint8_t> bytes;
    append_head(bytes, 5, 300);
    for (int k = 0; k < 300; ++k) {
      append_text(bytes, "k" + std::to_string(k));
      bytes.push_back(0);
    }
    cases.push_back({"a map of 300 entries", bytes, {"a map of 300 entries (the limit is 256)"}});
  }
  {
    const std::vector<std::uint8_t> valid = cbor(small_certificate());
    cases.push_back({"a certificate cut by one byte", {valid.begin(), valid.end() - 1}, {"unexpected end of input"}});
    cases.push_back({"a certificate cut in half", {valid.begin(), valid.begin() + valid.size() / 2},
                     {"unexpected end of input"}});
  }
  return cases;
}

TEST_F(CheckerTest, CraftedFilesEndWithExitTwoAndTheirReason) {
  for (const Crafted& test : crafted_files()) {
    SCOPED_TRACE(test.name);
    const ChildResult run = check_bytes(test.bytes);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    for (const std::string& reason : test.reasons)
      EXPECT_NE(run.err.find(reason), std::string::npos) << reason << "\n" << run.err;
  }
}

TEST_F(CheckerTest, PathsThatAreNotRegularFilesEndWithExitTwoAndTheirReason) {
  const std::string fifo = directory + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A sparse file one byte beyond the limit: refused from its size, before a byte is read.
  std::ofstream(path, std::ios::binary).put('x');
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(verify::limits::kMaxFileBytes + 1)), 0);
  const struct {
    std::string path, reason;
  } cases[] = {
      {"/dev/zero", "cannot read /dev/zero: a character device, not a regular file"},
      {directory, "cannot read " + directory + ": a directory, not a regular file"},
      {fifo, "cannot read " + fifo + ": a FIFO, not a regular file"},
      {directory + "/missing", "cannot read " + directory + "/missing: No such file or directory"},
      // A file whose size fstat gives as 0 and that still has bytes to read.
      {"/proc/version", "cannot read /proc/version: the file grew while it was read"},
      {path, path + " is not a certificate of version 1: over a limit of the format: a file of 4294967297 "
                    "bytes (the limit is 4294967296)"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    const ChildResult run = fRunChild({QUORVEX_VERIFY_BINARY, test.path}, {}, "", "", 60);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.err, "quorvex-verify: " + test.reason + "\n");
  }
  std::remove(fifo.c_str());
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_F(CheckerTest, LargeCraftedFilesEndWithExitTwoUnderAMemoryLimit) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  // 96 MiB of address space: the checker's libraries take about 22 MiB of it; a reader that
  // built the document would need about 100 bytes per byte of these files (1.6 and 3.6 GB).
  const std::string limit_kib = "98304";
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      // 16 million one-byte items where residues belong: refused at the first, and the rest
      // is read through (a fault of the CBOR would come first), holding nothing.
      {"16 MB of items in D.residues", wide_array({"D", "residues"}, 16000000, {0x00}), "D.residues[0]: not a map"},
      // 12 million witness values, each a half-precision float: well-formed, so they are
      // held, as doubles (96 MB), which the limit refuses as an allocation fails.
      {"36 MB of witness values", wide_array({"E", "witness", "y"}, 12000000, {0xf9, 0x3c, 0x00}),
       "is too large to hold in memory"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(test.bytes.data()), static_cast<std::streamsize>(test.bytes.size()));
    // The shell sets the limit with setrlimit in the child, then becomes the checker.
    const ChildResult run = fRunChild(
        {"/bin/sh", "-c", "ulimit -v " + limit_kib + " && exec \"$0\" \"$1\"", QUORVEX_VERIFY_BINARY, path}, {}, "",
        "", 120);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(test.reason), std::string::npos) << run.err;
  }
}

TEST_F(CheckerTest, HelpAndVersionExitZero) {
  const ChildResult help = fRunChild({QUORVEX_VERIFY_BINARY, "--help"}, {}, "", "", 60);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: quorvex-verify FILE\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const ChildResult version = fRunChild({QUORVEX_VERIFY_BINARY, "--version"}, {}, "", "", 60);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("quorvex-verify [0-9]+\\.[0-9]+\\.[0-9]+ \\(certificate "
                                                       "format version 1\\)\n")))
      << version.out;
  // "--" ends the options: the path after it is read whatever it starts with.
  check_bytes(cbor(small_certificate()));
  const ChildResult run = fRunChild({QUORVEX_VERIFY_BINARY, "--", path}, {}, "", "", 60);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
}  // namespace quorvex::verify_test
