// Reads a certificate of version 1 (docs/certificate.md, section 2) item by item from the
// CBOR reader: each value is checked against the layout as it arrives, in file order, and
// only the certificate's own values are kept.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "certificate.h"
#include "decimal.h"

namespace verify {
namespace {

static_assert(std::numeric_limits<double>::is_iec559, "box tables hold IEEE 754 binary64");

// The bytes are well-formed CBOR but not a certificate of version 1.
struct LayoutError : FormatError {
  using FormatError::FormatError;
};

[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  throw LayoutError(where + ": " + why);
}

std::string at(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

const char* const kFile = "the file";

// The least bytes that an item of each repeated kind takes in the file, so that a count is
// trusted for a reservation only when the bytes left can hold it: memory then follows the
// file's bytes, not its claims.
constexpr std::uint64_t kMinDouble = 3;     // a half-precision float
constexpr std::uint64_t kMinResidue = 15;   // {"q": 0, "intervals": []}
constexpr std::uint64_t kMinInterval = 18;  // {"s": [], "blocks": []}
constexpr std::uint64_t kMinDTable = 34;    // one box of 32 bytes
constexpr std::uint64_t kMinETable = 25;    // one box of 24 bytes

class LayoutReader {
 public:
  explicit LayoutReader(Reader& reader) : reader_(reader) {}

  void document(Certificate& c) {
    const Item& root = next(kFile);
    map(root, kFile,
        {"format", "version", "tool", "base", "d_blocks", "e_blocks", "tolerance", "Q_D", "Q_E",
         "D", "E"},
        [&](std::size_t key, const std::string& where) {
          switch (key) {
            case 0:
              if (text(where) != "quorvex enclosure certificate")
                refuse(where, "not \"quorvex enclosure certificate\"");
              break;
            case 1: {
              const std::uint64_t version = integer(where);
              if (version != 1)
                refuse(where, std::to_string(version) + ", but this checker reads version 1");
              break;
            }
            case 2:
              map(next(where), where, {"name", "version", "revision"},
                  [&](std::size_t, const std::string& field) { text(field); });
              break;
            case 3: c.base = integer(where); break;
            case 4: c.d_blocks = integer(where); break;
            case 5: c.e_blocks = integer(where); break;
            case 6: decimal(where); break;
            case 7:
            case 8: {
              std::string& lower = key == 7 ? c.d_lower : c.e_lower;
              std::string& upper = key == 7 ? c.d_upper : c.e_upper;
              map(next(where), where, {"lower", "upper"},
                  [&](std::size_t end, const std::string& field) {
                    (end == 0 ? lower : upper) = decimal(field);
                  });
              break;
            }
            case 9: d_part(c, where); break;
            case 10: e_part(c, where); break;
          }
        });
  }

 private:
  // The next item; a fault of the CBOR itself is named with the place where it was met.
  const Item& next(const std::string& where) {
    try {
      return reader_.next();
    } catch (const FormatError& error) {
      throw FormatError(std::string(error.what()) + ", in " + where);
    }
  }

  // Skips the rest of the item that next() returned last.
  void skip(const std::string& where) {
    try {
      reader_.skip();
    } catch (const FormatError& error) {
      throw FormatError(std::string(error.what()) + ", in " + where);
    }
  }

  // A map with exactly the given text keys, each once, in any order: `value(k, place)` reads
  // the value of keys[k]. An unknown key's value is skipped and the key named once the map has
  // been read, so that a repeated key, which the reader refuses, is named first.
  template <class Value>
  void map(const Item& head, const std::string& where, std::initializer_list<const char*> keys,
           Value value) {
    if (head.kind != Kind::kMap) refuse(where, "not a map");
    const std::uint64_t entries = head.argument;
    std::uint32_t seen = 0;
    bool unknown = false;
    std::string unknown_key;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const Item& key = next(where);
      if (key.kind != Kind::kText) refuse(where, "a key that is not a text string");
      std::size_t k = 0;
      for (const char* name : keys) {
        if (key.text == name) break;
        ++k;
      }
      if (k == keys.size()) {
        if (!unknown) unknown = true, unknown_key = key.text;
        const std::string place = (where == kFile ? "" : where + ".") + quoted(key.text);
        next(place);
        skip(place);
        continue;
      }
      seen |= std::uint32_t{1} << k;
      const char* name = keys.begin()[k];
      value(k, where == kFile ? std::string(name) : where + "." + name);
    }
    if (unknown) refuse(where, "unknown key " + quoted(unknown_key));
    std::size_t k = 0;
    for (const char* name : keys)
      if (!(seen >> k++ & 1)) refuse(where, std::string("the key \"") + name + "\" is missing");
  }

  // An array's head; `reserve` is called with its count when the bytes left can hold that
  // many items of at least `least` bytes each.
  template <class Reserve>
  std::uint64_t array(const std::string& where, std::uint64_t least, Reserve reserve) {
    const Item& head = next(where);
    if (head.kind != Kind::kArray) refuse(where, "not an array");
    const std::uint64_t count = head.argument;
    if (count <= reader_.remaining() / least) reserve(static_cast<std::size_t>(count));
    return count;
  }

  std::uint64_t integer(const std::string& where) {
    const Item& item = next(where);
    if (item.kind != Kind::kUnsigned) refuse(where, "not an unsigned integer");
    return item.argument;
  }

  static double finite(double value, const std::string& where) {
    if (!std::isfinite(value)) refuse(where, "not a finite number");
    return value;
  }

  double real(const std::string& where) {
    const Item& item = next(where);
    if (item.kind != Kind::kFloat) refuse(where, "not a floating-point number");
    return finite(item.number, where);
  }

  std::string text(const std::string& where) {
    const Item& item = next(where);
    if (item.kind != Kind::kText) refuse(where, "not a text string");
    return item.text;
  }

  std::string decimal(const std::string& where) {
    std::string written = text(where);
    const std::string fault = decimal_fault(written);
    if (!fault.empty()) refuse(where, fault);
    return written;
  }

  std::vector<double> reals(const std::string& where) {
    std::vector<double> values;
    const std::uint64_t count = array(where, kMinDouble, [&](std::size_t n) { values.reserve(n); });
    for (std::uint64_t i = 0; i < count; ++i) values.push_back(real(at(where, values.size())));
    return values;
  }

  // The doubles of a box table, `record` per box, little-endian binary64.
  std::vector<double> box_table(std::size_t record, const std::string& where) {
    const Item& item = next(where);
    if (item.kind != Kind::kBytes) refuse(where, "not a byte string");
    const std::uint64_t length = item.argument;
    if (length == 0 || length % (8 * record) != 0)
      refuse(where, "a box table of " + std::to_string(length) +
                        " bytes, not a positive multiple of " + std::to_string(8 * record));
    // The reader has checked that the input holds these bytes.
    std::vector<double> values(static_cast<std::size_t>(length / 8));
    std::uint8_t chunk[1 << 12];
    std::size_t filled = 0, value = 0;
    while (value < values.size()) {
      const std::size_t got = reader_.read_bytes(chunk + filled, sizeof chunk - filled);
      if (got == 0) throw std::logic_error("a box table ended before its length");
      filled += got;
      std::size_t used = 0;
      for (; used + 8 <= filled; used += 8, ++value) {
        std::uint64_t bits = 0;
        for (int b = 7; b >= 0; --b) bits = bits << 8 | chunk[used + static_cast<std::size_t>(b)];
        std::memcpy(&values[value], &bits, sizeof bits);
        finite(values[value], where + " value " + std::to_string(value));
      }
      std::memmove(chunk, chunk + used, filled - used);
      filled -= used;
    }
    return values;
  }

  void d_part(Certificate& c, const std::string& where) {
    map(next(where), where, {"residues", "witness"}, [&](std::size_t key, const std::string& part) {
      if (key == 0) {
        const std::uint64_t count = array(part, kMinResidue, [&](std::size_t n) { c.residues.reserve(n); });
        for (std::uint64_t r = 0; r < count; ++r) c.residues.push_back(residue(at(part, r)));
      } else {
        map(next(part), part, {"q", "s", "y"}, [&](std::size_t field, const std::string& place) {
          if (field == 0) c.d_witness_q = integer(place);
          else if (field == 1) c.d_witness_s = real(place);
          else c.d_witness_y = reals(place);
        });
      }
    });
  }

  DResidue residue(const std::string& where) {
    DResidue residue;
    map(next(where), where, {"q", "intervals"}, [&](std::size_t key, const std::string& part) {
      if (key == 0) {
        residue.q = integer(part);
        return;
      }
      const std::uint64_t count =
          array(part, kMinInterval, [&](std::size_t n) { residue.intervals.reserve(n); });
      for (std::uint64_t i = 0; i < count; ++i) residue.intervals.push_back(interval(at(part, i)));
    });
    return residue;
  }

  DInterval interval(const std::string& where) {
    DInterval interval;
    map(next(where), where, {"s", "blocks"}, [&](std::size_t key, const std::string& part) {
      if (key == 0) {
        const std::vector<double> s = reals(part);
        if (s.size() != 2) refuse(part, "not two numbers");
        interval.s0 = s[0];
        interval.s1 = s[1];
        return;
      }
      const std::uint64_t count =
          array(part, kMinDTable, [&](std::size_t n) { interval.blocks.reserve(n); });
      for (std::uint64_t n = 0; n < count; ++n) interval.blocks.push_back(box_table(4, at(part, n)));
    });
    return interval;
  }

  void e_part(Certificate& c, const std::string& where) {
    map(next(where), where, {"classes", "witness"}, [&](std::size_t key, const std::string& part) {
      if (key == 0) {
        const std::uint64_t count = array(part, kMinETable, [&](std::size_t n) { c.classes.reserve(n); });
        for (std::uint64_t m = 0; m < count; ++m) c.classes.push_back(box_table(3, at(part, m)));
      } else {
        map(next(part), part, {"q", "y"}, [&](std::size_t field, const std::string& place) {
          if (field == 0) c.e_witness_q = integer(place);
          else c.e_witness_y = reals(place);
        });
      }
    });
  }

  Reader& reader_;
};

}  // namespace

Certificate read_certificate(ByteSource& source) {
  Reader reader(source, Mode::kLax);
  Certificate certificate;
  try {
    LayoutReader(reader).document(certificate);
  } catch (const LayoutError& error) {
    // A fault of the CBOR anywhere in the file comes first: read the rest, holding nothing.
    certificate = Certificate();
    const std::string why = error.what();
    reader.skip_to_end();
    reader.finish();
    throw FormatError(why);
  }
  reader.finish();
  return certificate;
}

}  // namespace verify
