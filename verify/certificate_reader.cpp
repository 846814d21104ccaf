/*
 * Turns the raw bytes of a certificate into typed fields and throws FormatError at the first item
 * of the wrong shape. DocumentBuilder first collects the CBOR events into a JSON tree, then
 * read_certificate walks that tree and copies the values out through small typed accessors. Each
 * accessor is given the item's path as text, so that a refusal can say where it arose. A map's key
 * set has to be checked before its members are indexed. Whether intervals tile or claims hold is
 * not judged here.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "certificate.h"

namespace verify {
namespace {

using nlohmann::json;

static_assert(std::numeric_limits<double>::is_iec559, "box tables hold IEEE 754 binary64");

// Builds the document from nlohmann's CBOR events, refusing maps with a repeated key (which
// a plain parse would silently overwrite) and nesting deeper than any certificate has (the
// CBOR reader recurses once per level; a file of nested arrays must not exhaust the stack).
class DocumentBuilder {
 public:
  // The deepest valid path opens seven containers: the root, D, residues, one residue, intervals,
  // one interval, blocks. Box tables are byte strings and add no level.
  static constexpr std::size_t kMaxDepth = 8;
  json root;
  std::string error;

  // put never returns null, so the handlers for plain values always let the parser continue; only
  // key, open and parse_error can stop it.
  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(json::number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(json::number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(json::number_float_t value, const std::string&) {
    return put(value) != nullptr;
  }
  bool string(std::string& value) { return put(std::move(value)) != nullptr; }
  bool binary(json::binary_t& value) { return put(json::binary(std::move(value))) != nullptr; }
  // The declared element count is ignored, so a short file that announces a huge map reserves
  // nothing for it here.
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Runs before the value's own event, so the name is kept in key_ until put uses it.
  bool key(std::string& name) {
    if (open_.back()->contains(name)) return fail("the key \"" + name + "\" appears twice");
    key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

 private:
  // The path of containers still open, outermost first, as pointers into root. They stay valid
  // because only the innermost container grows: a parent array can reallocate its elements only
  // after the child on this path has been closed.
  std::vector<json*> open_;
  std::string key_;

  // Keeps the first reason and returns false, which makes the parser stop.
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
  // Stores the value where the events have arrived: as the root, at the end of the open array, or
  // under key_ in the open map. The returned address is what open pushes for a container.
  json* put(json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[key_] = std::move(value));
  }
  bool open(json value) {
    // Tested before the push, so eight containers may be open at once and the ninth is refused.
    if (open_.size() == kMaxDepth) return fail("items nested deeper than a certificate's");
    open_.push_back(put(std::move(value)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
};

[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  throw FormatError(where + ": " + why);
}

// The value of a required key; the map must hold exactly the keys listed.
const json& member(const json& map, const std::string& where, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) refuse(where, std::string("the key \"") + key + "\" is missing");
  return *it;
}

void expect_map(const json& value, const std::string& where,
                std::initializer_list<const char*> keys) {
  if (!value.is_object()) refuse(where, "not a map");
  // Strings rather than char pointers, so that the lookup compares the text of the keys.
  std::set<std::string> known(keys.begin(), keys.end());
  for (auto it = value.begin(); it != value.end(); ++it)
    if (!known.count(it.key())) refuse(where, "unknown key \"" + it.key() + "\"");
  for (const char* key : keys) member(value, where, key);
}

const json& array(const json& value, const std::string& where) {
  if (!value.is_array()) refuse(where, "not an array");
  return value;
}

// Negative integers and floating-point values are refused, even 3.0, so the result needs no sign
// or fraction check.
std::uint64_t integer(const json& value, const std::string& where) {
  if (!value.is_number_unsigned()) refuse(where, "not an unsigned integer");
  return value.get<std::uint64_t>();
}

double finite(double value, const std::string& where) {
  if (!std::isfinite(value)) refuse(where, "not a finite number");
  return value;
}

// An integer item is not converted: a file must write 1.0, not 1, where a real is expected.
double real(const json& value, const std::string& where) {
  if (!value.is_number_float()) refuse(where, "not a floating-point number");
  return finite(value.get<double>(), where);
}

// The reference points into the document and is valid only as long as that is.
const std::string& text(const json& value, const std::string& where) {
  if (!value.is_string()) refuse(where, "not a text string");
  return value.get_ref<const std::string&>();
}

std::string decimal(const json& value, const std::string& where) {
  // The whole text must match, so "1e-3", ".5" and "5." are refused. The exact conversion in the
  // checks relies on this form.
  static const std::regex pattern("-?[0-9]+(\\.[0-9]+)?");
  const std::string& written = text(value, where);
  if (!std::regex_match(written, pattern)) refuse(where, "not a decimal: \"" + written + "\"");
  return written;
}

// The doubles of a box table, `record` per box, little-endian binary64.
std::vector<double> box_table(const json& value, std::size_t record, const std::string& where) {
  if (!value.is_binary()) refuse(where, "not a byte string");
  const std::vector<std::uint8_t>& bytes = value.get_binary();
  // An empty table is refused because the tiling check looks at the last box. With record = 4 a
  // box takes 32 bytes, so 64 bytes give two boxes and 8 values.
  if (bytes.empty() || bytes.size() % (8 * record) != 0)
    refuse(where, "a box table of " + std::to_string(bytes.size()) +
                      " bytes, not a positive multiple of " + std::to_string(8 * record));
  std::vector<double> values(bytes.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits = 0;
    // Starts from the last byte, so byte 0 ends up lowest whatever the byte order of the host.
    for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[8 * i + static_cast<std::size_t>(b)];
    std::memcpy(&values[i], &bits, sizeof bits);
    finite(values[i], where + " value " + std::to_string(i));
  }
  return values;
}

std::vector<double> reals(const json& value, const std::string& where) {
  std::vector<double> values;
  // The size before the push is the index of the current item, which names it in a refusal.
  for (const json& item : array(value, where))
    values.push_back(real(item, where + "[" + std::to_string(values.size()) + "]"));
  return values;
}

std::string at(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

}  // namespace

Certificate read_certificate(const std::vector<std::uint8_t>& bytes) {
  DocumentBuilder builder;
  // The final true asks for strict parsing, so bytes left over after the item make it fail.
  if (!json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::cbor, true))
    throw FormatError("not one CBOR item: " +
                      (builder.error.empty() ? std::string("unreadable") : builder.error));
  const json& root = builder.root;
  // Indexing a const json with an absent key is undefined, so this call must precede every
  // root[...] below; the nested maps follow the same order.
  expect_map(root, "the file", {"format", "version", "tool", "base", "d_blocks", "e_blocks",
                                "tolerance", "Q_D", "Q_E", "D", "E"});
  if (text(root["format"], "format") != "quorvex enclosure certificate")
    refuse("format", "not \"quorvex enclosure certificate\"");
  const std::uint64_t version = integer(root["version"], "version");
  if (version != 1) refuse("version", std::to_string(version) + ", but this checker reads version 1");
  // The tool's fields and the tolerance below are checked for form but not stored, so no later
  // check can depend on them.
  const json& tool = root["tool"];
  expect_map(tool, "tool", {"name", "version", "revision"});
  for (const char* key : {"name", "version", "revision"})
    text(tool[key], std::string("tool.") + key);
  Certificate c;
  c.base = integer(root["base"], "base");
  c.d_blocks = integer(root["d_blocks"], "d_blocks");
  c.e_blocks = integer(root["e_blocks"], "e_blocks");
  decimal(root["tolerance"], "tolerance");
  expect_map(root["Q_D"], "Q_D", {"lower", "upper"});
  expect_map(root["Q_E"], "Q_E", {"lower", "upper"});
  c.d_lower = decimal(root["Q_D"]["lower"], "Q_D.lower");
  c.d_upper = decimal(root["Q_D"]["upper"], "Q_D.upper");
  c.e_lower = decimal(root["Q_E"]["lower"], "Q_E.lower");
  c.e_upper = decimal(root["Q_E"]["upper"], "Q_E.upper");

  const json& d = root["D"];
  expect_map(d, "D", {"residues", "witness"});
  const json& residues = array(d["residues"], "D.residues");
  for (std::size_t r = 0; r < residues.size(); ++r) {
    const std::string where = at("D.residues", r);
    expect_map(residues[r], where, {"q", "intervals"});
    DResidue residue;
    residue.q = integer(residues[r]["q"], where + ".q");
    const json& intervals = array(residues[r]["intervals"], where + ".intervals");
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const std::string place = at(where + ".intervals", i);
      expect_map(intervals[i], place, {"s", "blocks"});
      std::vector<double> s = reals(intervals[i]["s"], place + ".s");
      // Only the count is checked; the order of the two ends is left to the tiling check.
      if (s.size() != 2) refuse(place + ".s", "not two numbers");
      DInterval interval{s[0], s[1], {}};
      const json& blocks = array(intervals[i]["blocks"], place + ".blocks");
      for (std::size_t n = 0; n < blocks.size(); ++n)
        interval.blocks.push_back(box_table(blocks[n], 4, at(place + ".blocks", n)));
      residue.intervals.push_back(std::move(interval));
    }
    c.residues.push_back(std::move(residue));
  }
  const json& dw = d["witness"];
  expect_map(dw, "D.witness", {"q", "s", "y"});
  c.d_witness_q = integer(dw["q"], "D.witness.q");
  c.d_witness_s = real(dw["s"], "D.witness.s");
  c.d_witness_y = reals(dw["y"], "D.witness.y");

  const json& e = root["E"];
  expect_map(e, "E", {"classes", "witness"});
  // A class record has three doubles, (u0, u1, c), against four in a D table, because its claim is
  // constant.
  const json& classes = array(e["classes"], "E.classes");
  for (std::size_t m = 0; m < classes.size(); ++m)
    c.classes.push_back(box_table(classes[m], 3, at("E.classes", m)));
  const json& ew = e["witness"];
  expect_map(ew, "E.witness", {"q", "y"});
  c.e_witness_q = integer(ew["q"], "E.witness.q");
  c.e_witness_y = reals(ew["y"], "E.witness.y");
  return c;
}

}  // namespace verify
