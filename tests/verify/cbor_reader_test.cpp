// The checker's CBOR reader in its two modes, its limits, decimals and the input file, from
// byte strings written by hand from RFC 8949.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"
#include "verify/cbor_reader.h"
#include "verify/decimal.h"
#include "verify/input_file.h"

namespace quorvex::verify_test {
namespace {

using verify::FormatError;
using verify::Kind;
using verify::MemorySource;
using verify::Mode;
using verify::Reader;
namespace limits = verify::limits;

// Spaces only group the digits for the eye: one is stepped over, anything else is taken as a pair
// of digits, so "19 00ff" gives the three bytes 19 00 ff. An empty text gives no bytes, which the
// case "nothing" relies on.
std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// Reads the whole input item by item, byte strings in pieces of 3 bytes; "" when it is
// accepted, else the reason.
std::string read_all(const std::vector<std::uint8_t>& bytes, Mode mode) {
  // Only FormatError becomes a reason. Any other exception leaves the function and fails the
  // calling test.
  try {
    MemorySource source(bytes.data(), bytes.size());
    // Built inside the try because the constructor can refuse too, as it does for an input whose
    // size is over the limit.
    Reader reader(source, mode);
    // next() runs once before done() is asked, so an empty input is really read and gives its
    // reason. The items inside arrays and maps come from the same loop, without recursion.
    do {
      if (reader.next().kind == Kind::kBytes) {
        std::uint8_t piece[3];
        // The content is drained until read_bytes returns 0, so that the following next() starts
        // at an item's head and not inside the string.
        while (reader.read_bytes(piece, sizeof piece) > 0) {
        }
      }
    } while (!reader.done());
    // Trailing bytes count as a fault: for "01 01" the expected reason is that the input should
    // have ended.
    reader.finish();
    return "";
  } catch (const FormatError& error) {
    return error.what();
  }
}

// One row of the table below, tried in both modes. The two expectations are parts of the reason,
// not its whole text, so the wording around them may change without breaking a row.
struct EncodingCase {
  const char* name;
  const char* bytes;
  const char* strict;  // "" accepted, else a part of the reason
  const char* lax;
};

TEST(CborReader, TheStrictModeAcceptsOnlyTheDeterministicEncodingAndBothRefuseWhatIsMalformed) {
  // These four parts name faults of form or order, not of well-formedness. They stand only in the
  // strict column of the table; the lax mode accepts such input or refuses it for another reason,
  // such as a repeated key.
  const char* const kShort = "not in its shortest form";
  const char* const kHalf = "whose value half precision holds";
  const char* const kSingle = "whose value single precision holds";
  const char* const kOrder = "does not follow the previous one";
  // The low five bits of a head hold the argument up to 23; 24 to 27 there announce 1, 2, 4 or 8
  // more bytes. So "18 17" spends a byte on 23, which fits in the head, while 24 needs "18 18".
  // Keys compare by their encodings: "b" is 61 62 and "aa" is 62 61 61, so "b" comes first. In "a
  // repeated key apart" the strict mode meets the broken order, and the lax mode has to notice the
  // repetition across another key.
  const EncodingCase cases[] = {
      // Integers, lengths and counts: the shortest argument of each width and one below it.
      {"23 in the head", "17", "", ""},
      {"23 in one more byte", "18 17", kShort, ""},
      {"24 in one more byte", "18 18", "", ""},
      {"255 in two bytes", "19 00ff", kShort, ""},
      {"256 in two bytes", "19 0100", "", ""},
      {"65535 in four bytes", "1a 0000ffff", kShort, ""},
      {"65536 in four bytes", "1a 00010000", "", ""},
      {"2^32 - 1 in eight bytes", "1b 00000000ffffffff", kShort, ""},
      {"2^32 in eight bytes", "1b 0000000100000000", "", ""},
      {"-1 in one more byte", "38 00", kShort, ""},
      {"a text length in one more byte", "78 01 61", kShort, ""},
      {"a byte string length in two bytes", "59 0001 00", kShort, ""},
      {"an array count in one more byte", "98 00", kShort, ""},
      {"a map count in one more byte", "b8 01 61 61 00", kShort, ""},
      // Floats: the shortest width that holds the value exactly.
      {"1.5 in half precision", "f9 3e00", "", ""},
      {"1.5 in single precision", "fa 3fc00000", kHalf, ""},
      {"1.5 in double precision", "fb 3ff8000000000000", kHalf, ""},
      {"-0 in double precision", "fb 8000000000000000", kHalf, ""},
      {"2^-24, the least half, in single precision", "fa 33800000", kHalf, ""},
      {"65504, the largest half, in single precision", "fa 477fe000", kHalf, ""},
      {"2^-25, below every half, in single precision", "fa 33000000", "", ""},
      {"65520, above every half, in single precision", "fa 477ff000", "", ""},
      {"1 + 2^-11, one bit too many for a half", "fa 3f801000", "", ""},
      {"(float) 0.1 in double precision", "fb 3fb99999a0000000", kSingle, ""},
      {"0.1 in double precision", "fb 3fb999999999999a", "", ""},
      {"2^-149, the least single, in double precision", "fb 36a0000000000000", kSingle, ""},
      {"2^-150 in double precision", "fb 3690000000000000", "", ""},
      {"an infinite half", "f9 7c00", "a float that is not finite", ""},
      {"a NaN", "f9 7e00", "a float that is not finite", ""},
      // Map keys: increasing bytewise order of their encodings, so shorter texts first.
      {"keys in order", "a3 01 00 20 00 61 62 00", "", ""},
      {"keys out of order", "a2 61 62 00 61 61 00", kOrder, ""},
      {"a longer text key before a shorter one (plain lexicographic order)", "a2 62 61 61 00 61 62 00", kOrder, ""},
      {"a shorter text key before a longer one", "a2 61 62 00 62 61 61 00", "", ""},
      {"an integer key after a text key", "a2 61 61 00 01 00", kOrder, ""},
      {"a repeated key", "a2 61 78 01 61 78 02", "the key \"x\" appears twice", "the key \"x\" appears twice"},
      {"a repeated key, in the lax mode written two ways", "a2 01 00 18 01 00", kShort, "the key 1 appears twice"},
      {"a repeated key apart", "a3 61 61 00 61 62 00 61 61 00", kOrder, "the key \"a\" appears twice"},
      {"a byte string key", "a1 41 00 00", "a map key that is not a text string or an integer",
       "a map key that is not a text string or an integer"},
      // Not used in a certificate, in either mode.
      {"a tag", "c1 01", "a tag", "a tag"},
      {"an indefinite-length array", "9f 01 ff", "indefinite-length", "indefinite-length"},
      {"an indefinite-length text", "7f 61 61 ff", "indefinite-length", "indefinite-length"},
      {"an indefinite-length map", "bf 61 61 00 ff", "indefinite-length", "indefinite-length"},
      // Not well-formed.
      {"a break code", "ff", "a break code", "a break code"},
      {"reserved additional information", "1c", "reserved", "reserved"},
      {"a simple value below 32 in two bytes", "f8 10", "a simple value below 32", "a simple value below 32"},
      {"simple values", "84 f4 f5 f6 f8 20", "", ""},
      {"nothing", "", "unexpected end of input", "unexpected end of input"},
      {"a head cut short", "19 01", "unexpected end of input", "unexpected end of input"},
      {"an array short of an item", "82 01", "unexpected end of input", "unexpected end of input"},
      {"a byte after the item", "01 01", "expected end of input", "expected end of input"},
      // UTF-8.
      {"two, three and four-byte characters", "69 c3a9 e282ac f09d849e", "", ""},
      {"U+D7FF, U+E000 and U+10FFFF", "6a ed9fbf ee8080 f48fbfbf", "", ""},
      {"an overlong two-byte form", "62 c0af", "an overlong form", "an overlong form"},
      {"an overlong three-byte form", "63 e080af", "an overlong form", "an overlong form"},
      {"an overlong four-byte form", "64 f08080af", "an overlong form", "an overlong form"},
      {"a surrogate", "63 eda080", "a surrogate", "a surrogate"},
      {"U+110000", "64 f4908080", "above U+10FFFF", "above U+10FFFF"},
      {"a lead byte beyond U+10FFFF", "64 f5808080", "above U+10FFFF", "above U+10FFFF"},
      {"a byte that begins nothing", "61 ff", "begins no character", "begins no character"},
      {"a lone continuation byte", "61 80", "continues nothing", "continues nothing"},
      {"a sequence cut by the end", "62 61 c3", "cut short", "cut short"},
      {"a sequence cut by an ASCII byte", "63 e282 41", "cut short", "cut short"},
  };
  for (const EncodingCase& test : cases) {
    SCOPED_TRACE(std::string(test.name) + ": " + test.bytes);
    const std::vector<std::uint8_t> bytes = hex(test.bytes);
    for (const auto& [mode, expected] : {std::pair{Mode::kStrict, test.strict}, std::pair{Mode::kLax, test.lax}}) {
      const std::string reason = read_all(bytes, mode);
      // The empty expectation needs a branch of its own: find("") matches at position 0 of any
      // text, so the search below would pass whatever the reason was.
      if (*expected == 0) {
        EXPECT_EQ(reason, "") << (mode == Mode::kStrict ? "strict" : "lax");
      } else {
        EXPECT_NE(reason.find(expected), std::string::npos) << (mode == Mode::kStrict ? "strict: " : "lax: ") << reason;
      }
    }
  }
}

// An input of n bytes, where the head's claims can be tried against the limits alone.
std::vector<std::uint8_t> with_head(const std::string& head, std::size_t n) {
  std::vector<std::uint8_t> bytes = hex(head);
  // Each zero byte of the padding is itself a complete item, the integer 0. An array head followed
  // by as many zeros as it counts is therefore a well-formed array. n must not be less than the
  // head's own length, or resize would cut the head.
  bytes.resize(n, 0);
  return bytes;
}

// 0x81 is an array of one item, and the integer at the bottom counts as a level too: 8 levels are
// seven arrays and the 0. levels must be at least 1, since levels - 1 is unsigned and would wrap.
std::vector<std::uint8_t> nested_arrays(std::size_t levels) {
  std::vector<std::uint8_t> bytes(levels - 1, 0x81);
  bytes.push_back(0x00);
  return bytes;
}

// Heads with a two-byte (79) or four-byte (7a) length. Lengths under 256 would not be in their
// shortest form, and the strict mode would refuse them for that instead. The filling is ASCII, so
// UTF-8 cannot be the reason for a refusal.
std::vector<std::uint8_t> text_of(std::size_t length) {
  std::vector<std::uint8_t> bytes = length < 65536 ? hex("79") : hex("7a");
  // The length goes out high byte first, the cast keeping the low eight bits of each shift: 4097
  // gives 10 01.
  for (int i = length < 65536 ? 1 : 3; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  bytes.resize(bytes.size() + length, 'x');
  return bytes;
}

// The count is written in two bytes, so entries must lie in 256..65535 for the strict mode to find
// it in its shortest form; 257 gives b9 01 01.
std::vector<std::uint8_t> map_of(std::size_t entries) {  // keys 0, 1, ..., values 0
  std::vector<std::uint8_t> bytes = hex("b9");
  bytes.push_back(static_cast<std::uint8_t>(entries >> 8));
  bytes.push_back(static_cast<std::uint8_t>(entries));
  for (std::size_t k = 0; k < entries; ++k) {
    // Each key takes its shortest form: 23 is 17, 24 is 18 18, 255 is 18 ff and 256 is 19 01 00.
    // Those encodings increase with k, so the keys are also in the order that the strict mode
    // demands.
    if (k >= 24) bytes.push_back(k < 256 ? 0x18 : 0x19);
    if (k >= 256) bytes.push_back(static_cast<std::uint8_t>(k >> 8));
    bytes.push_back(static_cast<std::uint8_t>(k));
    bytes.push_back(0);
  }
  return bytes;
}

// Each limit is tried from both sides, with inputs that are otherwise valid in the strict mode, so
// that the limit alone decides.
TEST(CborReader, EachLimitAdmitsItsValueAndRefusesOneMore) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> at_limit, beyond;
    const char* reason;
  } cases[] = {
      {"depth", nested_arrays(limits::kMaxDepth), nested_arrays(limits::kMaxDepth + 1), "nested deeper than 8 levels"},
      {"text", text_of(limits::kMaxTextBytes), text_of(limits::kMaxTextBytes + 1), "a text string of 4097 bytes"},
      {"map", map_of(limits::kMaxMapEntries), map_of(limits::kMaxMapEntries + 1), "a map of 257 entries"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (Mode mode : {Mode::kStrict, Mode::kLax}) {
      EXPECT_EQ(read_all(test.at_limit, mode), "");
      const std::string reason = read_all(test.beyond, mode);
      // rfind with position 0 looks for a match only at the start, so this asks for a prefix.
      EXPECT_EQ(reason.rfind("over a limit of the format: ", 0), 0u) << reason;
      EXPECT_NE(reason.find(test.reason), std::string::npos) << reason;
    }
  }
  // An array's count is refused from its head, before any item is read.
  const std::size_t most = static_cast<std::size_t>(limits::kMaxArrayItems);
  for (std::size_t count : {most, most + 1}) {
    // The heads spell out 2^24 and 2^24 + 1, so they must change together with kMaxArrayItems. The
    // input has 5 bytes of head and one zero byte per item: it is long enough for its claim, and
    // shortness is no ground for refusing it.
    const std::vector<std::uint8_t> bytes = with_head(count == most ? "9a 01000000" : "9a 01000001", 5 + count);
    MemorySource source(bytes.data(), bytes.size());
    Reader reader(source, Mode::kStrict);
    if (count == most) {
      EXPECT_EQ(reader.next().argument, most);
    } else {
      EXPECT_THROW(reader.next(), FormatError);
    }
  }
  // A count or a length that the bytes left cannot hold is refused before anything is
  // allocated for it, whatever the limits.
  for (const char* head : {"9b 4000000000000000", "bb 4000000000000000", "5b 4000000000000000", "7b 4000000000000000"}) {
    SCOPED_TRACE(head);
    // Each head claims 2^62 with 55 bytes behind it. For the array, the map and the text that is
    // over their limits as well, so the expected reason also fixes the order: the bytes left are
    // compared first.
    EXPECT_NE(read_all(with_head(head, 64), Mode::kLax).find("unexpected end of input"), std::string::npos);
  }
  // The size of the whole input.
  struct Huge final : verify::ByteSource {
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
    // Only the size is claimed and no such input exists in memory. The constructor must refuse on
    // size() alone, as next() is not called.
    std::uint64_t size() const override { return limits::kMaxFileBytes + 1; }
  } huge;
  EXPECT_THROW(Reader(huge, Mode::kLax), FormatError);
}

TEST(CborReader, ByteStringsComeInPiecesAndSkipPassesWholeItems) {
  // [h'00 01 02 03 04', {"a": [1, h'ff'], "b": 2}, 7]
  const std::vector<std::uint8_t> bytes = hex("83 45 0001020304 a2 61 61 82 01 41 ff 61 62 02 07");
  MemorySource source(bytes.data(), bytes.size());
  Reader reader(source, Mode::kStrict);
  EXPECT_EQ(reader.next().argument, 3u);
  const verify::Item& string = reader.next();
  EXPECT_EQ(string.kind, Kind::kBytes);
  // The outermost item is level 1, so the items of the top array are level 2.
  EXPECT_EQ(string.level, 2u);
  // Smaller than the string, so its five bytes need at least three calls; the 0 after them ends
  // the loop.
  std::uint8_t piece[2];
  std::vector<std::uint8_t> content;
  while (std::size_t got = reader.read_bytes(piece, sizeof piece)) content.insert(content.end(), piece, piece + got);
  EXPECT_EQ(content, hex("0001020304"));
  EXPECT_EQ(reader.next().kind, Kind::kMap);
  // Called once the map's head has been read, skip() must pass both entries, with the array and
  // the byte string nested in the first. If it stopped early, the next item would not be the 7.
  reader.skip();
  const verify::Item& last = reader.next();
  EXPECT_EQ(last.kind, Kind::kUnsigned);
  EXPECT_EQ(last.argument, 7u);
  // Back at level 2, although the skipped map went down to level 4. The offset is that of the
  // item's first byte, here 17 of 18 bytes.
  EXPECT_EQ(last.level, 2u);
  EXPECT_EQ(last.offset, bytes.size() - 1);
  EXPECT_TRUE(reader.done());
  reader.finish();
}

TEST(Decimal, TheGrammarIsCheckedInOnePassUpToTheLimit) {
  // Leading zeros and a negative zero are allowed.
  for (const char* good : {"0", "-0", "007", "12.5", "-0.000125", "175.26138527"})
    EXPECT_EQ(verify::decimal_fault(good), "") << good;
  // A point needs digits on both sides, and there is no plus sign, exponent, space or comma. The
  // last text is a digit outside ASCII, which does not count as one.
  for (const char* bad : {"", "-", ".5", "5.", "1e5", "+1", "1.2.3", "--1", "1 ", " 1", "0x10", "1,5", "١"})
    EXPECT_NE(verify::decimal_fault(bad).find("not a decimal"), std::string::npos) << bad;
  // "0." takes two of the characters, so the text is exactly as long as the limit allows, and one
  // more 7 makes 2049.
  const std::string longest = "0." + std::string(limits::kMaxDecimalChars - 2, '7');
  EXPECT_EQ(verify::decimal_fault(longest), "");
  EXPECT_NE(verify::decimal_fault(longest + "7").find("a decimal of 2049 characters"), std::string::npos);
  // Linear time: a million characters are refused at once by their count, and a text that
  // the grammar fails at its end is read once.
  EXPECT_NE(verify::decimal_fault(std::string(1000000, '1')).find("characters"), std::string::npos);
  // Exactly at the limit, so the length check lets it through and the fault is found only at the
  // last character.
  EXPECT_NE(verify::decimal_fault(std::string(limits::kMaxDecimalChars - 1, '1') + "x").find("not a decimal"),
            std::string::npos);
}

// The base supplies the names directory and path used below.
class InputFileTest : public ScratchDirectory {};

TEST_F(InputFileTest, OnlyARegularFileIsReadAndAFileThatChangesIsRefused) {
  // Not regular files: each refused when opened, a FIFO without a writer included.
  const std::string fifo = directory + "/fifo";
  // A blocking open of a FIFO for reading waits until a writer comes, and none does here: an
  // InputFile that opened it that way would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [name, what] : std::vector<std::pair<std::string, std::string>>{
           {directory, "a directory, not a regular file"},
           {fifo, "a FIFO, not a regular file"},
           {"/dev/zero", "a character device, not a regular file"},
           {directory + "/missing", "No such file or directory"}}) {
    try {
      verify::InputFile file(name);
      ADD_FAILURE() << name << " was opened";
    } catch (const verify::ReadError& error) {
      // The whole message is compared, so it must not include the file's name.
      EXPECT_EQ(std::string(error.what()), what);
    }
  }
  std::remove(fifo.c_str());

  // A file that grows or shrinks between fstat and the end of the reading.
  const std::string bytes(100000, 'x');
  for (const bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "grows" : "shrinks");
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is opened. Opening it this way also truncates, which undoes the growth of the
    // round before.
    std::ofstream(path, std::ios::binary) << bytes;
    verify::InputFile file(path);
    EXPECT_EQ(file.size(), bytes.size());
    std::vector<std::uint8_t> buffer(1000);
    // One read before the change puts it in the middle of the reading, after the size was taken.
    EXPECT_EQ(file.read(buffer.data(), buffer.size()), buffer.size());
    if (grows) {
      std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    } else {
      // The cut at 50000 lies beyond the 1000 bytes already handed out, so only a later read can
      // meet it.
      ASSERT_EQ(truncate(path.c_str(), 50000), 0);
    }
    try {
      // The change must surface as a ReadError from read(). A plain 0, as at an ordinary end,
      // would leave the loop and reach the failure below.
      while (file.read(buffer.data(), buffer.size()) > 0) {
      }
      ADD_FAILURE() << "the change was not seen";
    } catch (const verify::ReadError& error) {
      EXPECT_NE(std::string(error.what()).find(grows ? "grew" : "shrank"), std::string::npos) << error.what();
    }
  }

  // An unchanged file: its bytes, then the end, and their SHA-256 (sha256sum of "abc").
  std::ofstream(path, std::ios::binary) << "abc";
  verify::InputFile file(path);
  std::uint8_t buffer[8];
  // The buffer is larger than the file, so the first read returns a short count, and only the
  // second reports the end with 0. The digest is asked for after that.
  EXPECT_EQ(file.read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(file.sha256_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quorvex::verify_test
