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

const Certificate& small_certificate() {
  static const Certificate c = build_certificate({2, {}, 1, 1, 0, true, 1}).c;
  return c;
}

std::vector<std::uint8_t> cbor(const Certificate& c) { return encode(c); }

void append_head(std::vector<std::uint8_t>& bytes, int major, std::uint64_t argument) {
  const auto initial = static_cast<std::uint8_t>(major << 5);
  if (argument < 24) {
    bytes.push_back(static_cast<std::uint8_t>(initial | argument));
    return;
  }
  // The shortest form, as the deterministic encoding requires.
  const int width = argument <= 0xff ? 1 : argument <= 0xffff ? 2 : 4;
  bytes.push_back(static_cast<std::uint8_t>(initial | (width == 1 ? 24 : width == 2 ? 25 : 26)));
  for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

void append_text(std::vector<std::uint8_t>& bytes, const std::string& text) {
  append_head(bytes, 3, text.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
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
  for (const auto& [field, place] : std::vector<std::pair<std::string Certificate::*, std::string>>{
           {&Certificate::tolerance, "tolerance"},
           {&Certificate::d_lower, "Q_D.lower"},
           {&Certificate::d_upper, "Q_D.upper"},
           {&Certificate::e_lower, "Q_E.lower"},
           {&Certificate::e_upper, "Q_E.upper"}}) {
    Certificate c = small_certificate();
    c.*field = long_decimal;
    cases.push_back({"a 30,000-character decimal in " + place, cbor(c),
                     {"a text string of 30000 bytes (the limit is 4096) at byte ", ", in " + place + "\n"}});
  }
  {
    Certificate c = small_certificate();
    c.e_upper = "1." + std::string(2998, '0');
    cases.push_back({"a 3,000-character decimal", cbor(c), {"Q_E.upper: a decimal of 3000 characters"}});
  }
  {
    // {"Q_D": {"Q_D": {"Q_D": ...}}}: refused where a text belongs, before any depth.
    std::vector<std::uint8_t> bytes;
    for (int level = 0; level < 100000; ++level) {
      append_head(bytes, 5, 1);
      append_text(bytes, level % 2 ? "lower" : "Q_D");
    }
    bytes.push_back(0);
    cases.push_back({"a map nested 100,000 deep", bytes, {"Q_D.lower: not a text string"}});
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
  {
    // Trees beyond the depth limits: a chain of halvings at the left end.
    Certificate c = small_certificate();
    Bits deep;
    for (unsigned d = 0; d < 61; ++d) deep.push(true);
    for (unsigned d = 0; d < 62; ++d) deep.push(false);
    c.e_classes[0] = deep.bytes();
    cases.push_back({"an E tree 61 deep", cbor(c), {"proof_of_Q_E.classes[0]: a u-tree halved below depth 60"}});
    Certificate s = small_certificate();
    Bits long_leaf;
    for (unsigned d = 0; d < 49; ++d) long_leaf.push(true);
    for (unsigned d = 0; d < 50; ++d) long_leaf.push(false);
    s.residues[0].tree = long_leaf.bytes();
    cases.push_back({"an s-tree 49 deep", cbor(s), {"proof_of_Q_D.residues[0].tree: a s-tree halved below depth 48"}});
    // A chain of 48 cells, each with the box [0, 1] live and its lower child.
    Certificate t = small_certificate();
    Bits chain;
    for (unsigned d = 0; d <= 47; ++d) chain.push(false), chain.push(true), chain.push(true), chain.push(false);
    t.d_classes[0] = chain.bytes();
    cases.push_back({"a sigma-tree 48 deep", cbor(t), {"proof_of_Q_D.classes[0]: a cell of depth 47 with a child"}});
    // An E class of 2^20 + 1 boxes.
    Certificate w = small_certificate();
    std::vector<Dyadic> many;
    for (std::uint64_t k = 0; k < (std::uint64_t{1} << 20); ++k) many.push_back({21, k});
    many.push_back({20, std::uint64_t{1} << 19});
    for (std::uint64_t k = (std::uint64_t{1} << 19) + 1; k < (std::uint64_t{1} << 20); ++k) many.push_back({20, k});
    w.e_classes[1] = encode_leaves(many).bytes();
    cases.push_back({"an E class of 2^20 + 1 boxes", cbor(w),
                     {"proof_of_Q_E.classes[1]: more than 1048576 final intervals in a u-tree"}});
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
      {path, path + " is not a certificate of version 2: over a limit of the format: a file of 4294967297 "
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
  // 96 MiB of address space: the checker's libraries take about 22 MiB of it.
  const std::string limit_kib = "98304";
  std::vector<Crafted> cases;
  {
    // 12 million witness values where N_E = 16 belong: refused at the array's head.
    Certificate c = small_certificate();
    c.e_witness_y.assign(12000000, 1.0);
    cases.push_back({"36 MB of witness values", cbor(c), {"proof_of_Q_E.witness.y: 12000000 values, not N_E = 16"}});
  }
  {
    // A root cell of 2^22 live boxes, 1.5 MB of bits: refused as the boxes come, before their
    // bounds are computed.
    Certificate c = small_certificate();
    SigmaTree tree(1);
    for (std::uint64_t k = 0; k < (std::uint64_t{1} << 22); ++k) tree[0].boxes.push_back({{22, k}, true});
    c.d_classes[1] = encode_sigma(tree).bytes();
    cases.push_back({"a cell of 2^22 boxes", cbor(c),
                     {"proof_of_Q_D.classes[1]: more than 1048576 final intervals in a u-tree"}});
  }
  for (const Crafted& test : cases) {
    SCOPED_TRACE(test.name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(test.bytes.data()), static_cast<std::streamsize>(test.bytes.size()));
    // The shell sets the limit with setrlimit in the child, then becomes the checker (on two
    // threads, whose stacks fit in the limit: libgomp ends a process that cannot start its
    // threads, which the checker turns into exit 2 without the reason).
    const ChildResult run = fRunChild(
        {"/bin/sh", "-c", "ulimit -v " + limit_kib + " && exec \"$0\" \"$1\"", QUORVEX_VERIFY_BINARY, path},
        {"OMP_NUM_THREADS=2"}, "", "", 120);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    for (const std::string& reason : test.reasons) EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
  }
}

// Cells without boxes (below a root whose one box is dropped) cost the checker their entry
// alone: of 2^21 of them, 4 MB of bits, the checker reads a batch within the same 96 MiB and
// refuses the root (exit 1). Each cell waited for its check in the batch of boxes, 40 bytes a
// cell, until 2^14 boxes had come: none came, and the batch outgrew the limit.
TEST_F(CheckerTest, ManyCellsWithoutBoxesStayWithinTheMemoryLimit) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  const unsigned depth = 20;  // 2^21 - 1 cells
  Certificate c = small_certificate();
  SigmaTree tree;
  tree.reserve((std::size_t{1} << (depth + 1)) - 1);
  // Preorder of the complete tree: a cell, then the subtree of its lower half, then the upper's.
  std::vector<Dyadic> stack{{0, 0}};
  while (!stack.empty()) {
    const Dyadic cell = stack.back();
    stack.pop_back();
    SigmaCell sc;
    sc.cell = cell;
    if (cell.depth == 0) sc.boxes.push_back({{0, 0}, false});
    sc.lower = sc.upper = cell.depth < depth;
    tree.push_back(std::move(sc));
    if (cell.depth < depth) {
      stack.push_back({cell.depth + 1, 2 * cell.index + 1});
      stack.push_back({cell.depth + 1, 2 * cell.index});
    }
  }
  c.d_classes[1] = encode_sigma(tree).bytes();
  check_bytes(cbor(c));
  const ChildResult run = fRunChild(
      {"/bin/sh", "-c", "ulimit -v 98304 && exec \"$0\" \"$1\"", QUORVEX_VERIFY_BINARY, path},
      {"OMP_NUM_THREADS=2"}, "", "", 120);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("cell of depth 0, index 0, sigma [0, 1]: box 0, u [0, 1] (depth 0), is dropped"),
            std::string::npos)
      << run.out << run.err;
}

TEST_F(CheckerTest, HelpAndVersionExitZero) {
  const ChildResult help = fRunChild({QUORVEX_VERIFY_BINARY, "--help"}, {}, "", "", 60);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: quorvex-verify FILE\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const ChildResult version = fRunChild({QUORVEX_VERIFY_BINARY, "--version"}, {}, "", "", 60);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("quorvex-verify [0-9]+\\.[0-9]+\\.[0-9]+ \\(certificate "
                                                       "format version 2\\)\n")))
      << version.out;
  // "--" ends the options: the path after it is read whatever it starts with.
  check_bytes(cbor(small_certificate()));
  const ChildResult run = fRunChild({QUORVEX_VERIFY_BINARY, "--", path}, {}, "", "", 60);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
}  // namespace quorvex::verify_test
