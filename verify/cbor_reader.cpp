/*
 * Reader turns a byte stream into item heads, with next() as the centre: it drops any unread
 * byte-string content, decodes one head from the chunk buffer, applies the checks of the mode and
 * updates the stack of open containers. Three counters carry the state between calls: the buffered
 * range begin_ to end_, the position offset_ and payload_left_ for a byte string still being read.
 * Whoever takes bytes must move begin_ and offset_ together, since remaining() and the positions
 * in messages rest on offset_. A caller alternates next() with read_bytes() or skip() until
 * done(), then calls finish(). The helpers at the top decode halves, test float widths, rebuild
 * key encodings and check UTF-8.
 */
#include "cbor_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace verify {
namespace {

static_assert(std::numeric_limits<double>::is_iec559, "CBOR floats are IEEE 754");
static_assert(std::numeric_limits<float>::is_iec559, "CBOR floats are IEEE 754");

constexpr std::size_t kChunk = std::size_t{1} << 16;  // bytes read from the source at a time

std::string number(std::uint64_t n) { return std::to_string(n); }

// The exact value of an IEEE 754 binary16.
double half_value(std::uint16_t bits) {
  // The exponent bias is 15 and the fraction has 10 bits, hence exponent - 25 once the implicit
  // bit is added as 1024. For 0x3e00 the exponent is 15 and the fraction 512, so the value is 1536
  // * 2^-10 = 1.5. Exponent 0 has no implicit bit: 0x0001 is 2^-24.
  const int exponent = bits >> 10 & 0x1f;
  const int fraction = bits & 0x3ff;
  double magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(fraction, -24);
  } else if (exponent == 31) {
    magnitude = fraction == 0 ? std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
  } else {
    magnitude = std::ldexp(fraction + 1024, exponent - 25);
  }
  // Negating, rather than multiplying an integer by a sign, keeps the negative zero of 0x8000.
  return bits & 0x8000 ? -magnitude : magnitude;
}

// Whether the finite x is a value of the binary format with `digits` significant bits, whose
// smallest positive value is 2^`lowest` and largest finite value `largest`: |x| <= largest
// and x a multiple of its unit in the last place there, 2^max(e - digits, lowest) with
// 2^(e-1) <= |x| < 2^e.
bool representable(double x, int digits, int lowest, double largest) {
  const double magnitude = std::fabs(x);
  // Both zeros fit every format, so the strict mode accepts a zero only in two bytes.
  if (magnitude == 0) return true;
  // The multiple test alone would let values beyond the range through: 65536 is a multiple of its
  // 11-bit unit 64, yet half precision ends at 65504.
  if (magnitude > largest) return false;
  int e;
  std::frexp(magnitude, &e);
  // Scaling by the unit turns "is a multiple of the unit" into "is an integer". For 1.5 and 11
  // digits, e is 1, the unit 2^-10 and scaled 1536. The max with lowest handles subnormals: for
  // 2^-24 e is -23, and the unit stays 2^-24 instead of 2^-34, giving 1.
  const double scaled = std::ldexp(magnitude, -std::max(e - digits, lowest));  // exact
  return std::floor(scaled) == scaled;
}

bool fits_half(double x) { return representable(x, 11, -24, 65504.0); }
bool fits_single(double x) {
  return representable(x, 24, -149, static_cast<double>(std::numeric_limits<float>::max()));
}

// The head of an item with the given major type and argument, in its shortest form.
std::string shortest_head(int major, std::uint64_t argument) {
  // Example: major type 0 with argument 500 needs two bytes, so the head is 0x19 0x01 0xf4, the
  // argument following with its high byte first.
  std::string head;
  const auto initial = static_cast<char>(major << 5);
  int width = 0;
  if (argument < 24) {
    head += static_cast<char>(initial | static_cast<char>(argument));
    return head;
  }
  if (argument <= 0xff) head += static_cast<char>(initial | 24), width = 1;
  else if (argument <= 0xffff) head += static_cast<char>(initial | 25), width = 2;
  else if (argument <= 0xffffffffu) head += static_cast<char>(initial | 26), width = 4;
  else head += static_cast<char>(initial | 27), width = 8;
  for (int i = width - 1; i >= 0; --i) head += static_cast<char>(argument >> (8 * i) & 0xff);
  return head;
}

// Where the UTF-8 text fails, or nullptr when it is valid: stray continuation bytes, bytes
// that begin no sequence (0xc0, 0xc1, 0xf5 to 0xff), truncated sequences, overlong forms,
// the surrogates U+D800 to U+DFFF and code points above U+10FFFF are refused.
const char* utf8_fault(const std::string& text, std::size_t& at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    // On a fault, at names the first byte of the bad sequence, not the byte inside it that broke
    // the rule.
    at = i;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (b < 0xc0) return "a continuation byte that continues nothing";
    if (b < 0xc2) return "an overlong form";
    if (b < 0xe0) {
      length = 2;
    } else if (b < 0xf0) {
      length = 3;
      if (b == 0xe0) low = 0xa0;   // below: an overlong form
      if (b == 0xed) high = 0x9f;  // above: a surrogate
    } else if (b < 0xf5) {
      length = 4;
      if (b == 0xf0) low = 0x90;   // below: an overlong form
      if (b == 0xf4) high = 0x8f;  // above: beyond U+10FFFF
    } else if (b < 0xf8) {
      return "a code point above U+10FFFF";
    } else {
      return "a byte that begins no character";
    }
    if (i + 1 >= n) return "a sequence cut short";
    // The full continuation range is tested before the narrowed one, so that a byte that continues
    // nothing is reported as a cut sequence. Only a real continuation byte reaches the next two
    // tests: 0xe0 0x80 is then overlong, 0xed 0xa0 a surrogate and 0xf4 0x90 too large.
    if (p[i + 1] < 0x80 || p[i + 1] > 0xbf) return "a sequence cut short";
    if (p[i + 1] < low) return "an overlong form";
    if (p[i + 1] > high) return b == 0xed ? "a surrogate" : "a code point above U+10FFFF";
    for (std::size_t k = 2; k < length; ++k)
      if (i + k >= n || p[i + k] < 0x80 || p[i + k] > 0xbf) return "a sequence cut short";
    i += length;
  }
  return nullptr;
}

}  // namespace

std::size_t MemorySource::read(std::uint8_t* into, std::size_t most) {
  // At the end n is 0 and the copy is skipped, which also keeps memcpy from being given the null
  // pointer an empty buffer may have.
  const std::size_t n = std::min(most, size_ - at_);
  if (n > 0) std::memcpy(into, data_ + at_, n);
  at_ += n;
  return n;
}

Reader::Reader(ByteSource& source, Mode mode)
    : source_(source), mode_(mode), size_(source.size()), buffer_(new std::uint8_t[kChunk]) {
  if (size_ > limits::kMaxFileBytes)
    over_limit(0, "an input of " + number(size_) + " bytes (the limit is " +
                      number(limits::kMaxFileBytes) + ")");
  // The stack never outgrows this reservation: next() refuses a level above kMaxDepth before it
  // could push another frame.
  frames_.reserve(limits::kMaxDepth);
}

void Reader::malformed(std::uint64_t at, const std::string& what) const {
  throw FormatError("not one CBOR item: " + what + " at byte " + number(at));
}

// Raised only under Mode::kStrict; the faults of malformed() and over_limit() are refused in both
// modes.
void Reader::not_deterministic(std::uint64_t at, const std::string& what) const {
  throw FormatError("not deterministic CBOR: " + what + " at byte " + number(at));
}

void Reader::over_limit(std::uint64_t at, const std::string& what) const {
  throw FormatError("over a limit of the format: " + what + " at byte " + number(at));
}

void Reader::refill() {
  // Unread bytes move to the front so that a head that straddles two chunks becomes contiguous.
  // Every index into the buffer taken before this call is stale afterwards; use begin_ again.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == kChunk) return;
  // One read may deliver fewer bytes than asked, or none at the end. Callers therefore loop or
  // check that the buffered range has grown.
  end_ += source_.read(buffer_.get() + end_, kChunk - end_);
}

void Reader::need(std::size_t n, std::uint64_t item) {
  // Only makes bytes available and takes none, so begin_ and offset_ still refer to the start of
  // the item. A refill that adds nothing means the input has ended.
  while (end_ - begin_ < n) {
    const std::size_t had = end_ - begin_;
    refill();
    if (end_ - begin_ == had)
      malformed(item, n == 1 ? "unexpected end of input where an item should begin"
                             : "unexpected end of input inside the head of the item");
  }
}

void Reader::skip_payload() {
  while (payload_left_ > 0) {
    if (begin_ == end_) {
      refill();
      // The length was checked against the input's size, so only a source that broke its
      // size() ends here.
      if (begin_ == end_) malformed(offset_, "unexpected end of input inside a byte string");
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, end_ - begin_));
    begin_ += n;
    offset_ += n;
    payload_left_ -= n;
  }
  // Containers that end with this byte string could not close when its head was read, because its
  // content was still pending.
  close_finished();
}

std::size_t Reader::read_bytes(std::uint8_t* into, std::size_t most) {
  if (payload_left_ == 0 || most == 0) return 0;
  if (begin_ == end_) {
    refill();
    if (begin_ == end_) malformed(offset_, "unexpected end of input inside a byte string");
  }
  // At most what is buffered is returned, so a result shorter than most does not mean the end of
  // the string; call again until it returns 0.
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>({payload_left_, end_ - begin_, most}));
  std::memcpy(into, buffer_.get() + begin_, n);
  begin_ += n;
  offset_ += n;
  payload_left_ -= n;
  if (payload_left_ == 0) close_finished();
  return n;
}

// One item can close several levels. In [[1]] the outer count drops to 0 when the inner array's
// head is read, but the outer frame stays beneath the inner one; reading the 1 empties the inner
// frame and both are popped.
void Reader::close_finished() {
  while (!frames_.empty() && frames_.back().left == 0) frames_.pop_back();
}

void Reader::check_key(std::uint64_t at, const std::string& encoding, const std::string& name) {
  Frame& map = frames_.back();
  // With increasing keys, comparing with the previous one is enough to find a repeat, so a single
  // key is kept. The lax mode allows any order and has to remember every key of the map.
  if (mode_ == Mode::kStrict) {
    // Both encodings are shortest, so equal encodings are equal keys.
    if (!map.last_key.empty()) {
      // An empty last_key can only mean the first key, since an encoding has at least its head
      // byte. The text "b" (0x61 0x62) comes before "aa" (0x62 0x61 0x61) because the length in
      // the head is compared first.
      const int order = map.last_key.compare(encoding);  // bytewise, as unsigned char
      if (order == 0) malformed(at, "the key " + name + " appears twice in a map");
      if (order > 0) not_deterministic(at, "a map key that does not follow the previous one in bytewise order of their encodings");
    }
    map.last_key = encoding;
  } else if (!map.keys.insert(encoding).second) {
    malformed(at, "the key " + name + " appears twice in a map");
  }
}

const Item& Reader::next() {
  skip_payload();
  // Calling past the end is a mistake of the caller, not of the input, hence logic_error instead
  // of FormatError. The payload is skipped first because that may close the last frames.
  if (started_ && frames_.empty()) throw std::logic_error("Reader::next() after the end of the item");
  open_frame_ = 0;
  const std::uint64_t at = offset_;
  const std::size_t level = frames_.size() + 1;
  if (level > limits::kMaxDepth)
    over_limit(at, "items nested deeper than " + number(limits::kMaxDepth) + " levels");

  need(1, at);
  const std::uint8_t initial = buffer_[begin_];
  const int major = initial >> 5, info = initial & 0x1f;
  if (info >= 28 && info <= 30) malformed(at, "reserved additional information " + number(info));
  if (info == 31) {
    if (major == 7) malformed(at, "a break code outside an indefinite-length item");
    if (major >= 2 && major <= 5) malformed(at, "an indefinite-length item (lengths must be definite)");
    malformed(at, "additional information 31 on major type " + number(major));
  }
  // Additional information 24, 25, 26 and 27 announces 1, 2, 4 and 8 argument bytes.
  const std::size_t width = info < 24 ? 0 : std::size_t{1} << (info - 24);
  // The whole head must be buffered before any of it is taken; this may move the buffer, which is
  // why initial was copied out above.
  need(1 + width, at);
  std::uint64_t argument = info < 24 ? static_cast<std::uint64_t>(info) : 0;
  for (std::size_t i = 1; i <= width; ++i) argument = argument << 8 | buffer_[begin_ + i];
  begin_ += 1 + width;
  offset_ += 1 + width;

  // A map's count starts at twice its entries, so an even count means a key is due and an odd one
  // its value. This has to be read before the count is lowered below.
  const bool key = !frames_.empty() && frames_.back().map && frames_.back().left % 2 == 0;
  if (major == 6) malformed(at, "a tag (tags are not used)");
  if (key && major != 0 && major != 1 && major != 3)
    malformed(at, "a map key that is not a text string or an integer");
  // The least argument that needs `width` more bytes: 24, 2^8, 2^16, 2^32 (a float's width
  // is its precision, checked below).
  if (mode_ == Mode::kStrict && major != 7 && width > 0 &&
      argument < (width == 1 ? 24 : std::uint64_t{1} << (4 * width)))
    not_deterministic(at, "the argument " + number(argument) + " written in " + number(width) +
                              " bytes, not in its shortest form");

  // The same Item is reused, so the reference returned by an earlier next() now shows this item;
  // copy what must outlive the call.
  item_.kind = Kind::kUnsigned;
  item_.argument = argument;
  item_.number = 0;
  item_.float_bytes = 0;
  item_.text.clear();
  item_.offset = at;
  item_.level = level;
  item_.key = key;
  started_ = true;
  // A container counts as one item of its parent as soon as its head is read. This must precede
  // the push below, which makes the new frame the last one.
  if (!frames_.empty()) --frames_.back().left;

  switch (major) {
    case 0:
    case 1:
      item_.kind = major == 0 ? Kind::kUnsigned : Kind::kNegative;
      // The key is encoded again in shortest form, so in the lax mode 5 written as 0x05 and as
      // 0x18 0x05 counts as a repeat. In the message, argument n stands for -1 - n; the largest n
      // is spelled out because n + 1 would wrap to 0.
      if (key)
        check_key(at, shortest_head(major, argument),
                  major == 0 ? number(argument)
                  : argument == std::numeric_limits<std::uint64_t>::max()
                      ? std::string("-18446744073709551616")
                      : "-" + number(argument + 1));
      break;
    case 2:
      item_.kind = Kind::kBytes;
      if (argument > remaining())
        malformed(at, "unexpected end of input (" + number(remaining()) +
                          " bytes left) for a byte string of " + number(argument) + " bytes");
      payload_left_ = argument;
      break;
    case 3: {
      item_.kind = Kind::kText;
      if (argument > remaining())
        malformed(at, "unexpected end of input (" + number(remaining()) +
                          " bytes left) for a text string of " + number(argument) + " bytes");
      if (argument > limits::kMaxTextBytes)
        over_limit(at, "a text string of " + number(argument) + " bytes (the limit is " +
                           number(limits::kMaxTextBytes) + ")");
      const std::size_t length = static_cast<std::size_t>(argument);
      // Reserved only after both length checks, so a declared length cannot ask for more than
      // kMaxTextBytes.
      item_.text.reserve(length);
      while (item_.text.size() < length) {
        if (begin_ == end_) refill();
        if (begin_ == end_) malformed(offset_, "unexpected end of input inside a text string");
        const std::size_t n = std::min(length - item_.text.size(), end_ - begin_);
        item_.text.append(reinterpret_cast<const char*>(buffer_.get() + begin_), n);
        begin_ += n;
        offset_ += n;
      }
      std::size_t fault_at = 0;
      // The content starts 1 + width bytes after the head: with a head of one byte at 10 and a
      // fault at index 3, the message names byte 14.
      if (const char* fault = utf8_fault(item_.text, fault_at))
        malformed(at + 1 + width + fault_at, "text that is not UTF-8: " + std::string(fault));
      if (key) check_key(at, shortest_head(3, argument) + item_.text, quoted(item_.text));
      break;
    }
    case 4:
      item_.kind = Kind::kArray;
      if (argument > remaining())  // each item takes a byte at least
        malformed(at, "unexpected end of input (" + number(remaining()) +
                          " bytes left) for an array of " + number(argument) + " items");
      if (argument > limits::kMaxArrayItems)
        over_limit(at, "an array of " + number(argument) + " items (the limit is " +
                           number(limits::kMaxArrayItems) + ")");
      break;
    case 5:
      item_.kind = Kind::kMap;
      // Dividing avoids an overflow of 2 * argument, and passing this test also means that the
      // doubled count stored in the frame cannot overflow. With 5 bytes left, at most 2 entries
      // are possible.
      if (argument > remaining() / 2)  // each entry takes two bytes at least
        malformed(at, "unexpected end of input (" + number(remaining()) +
                          " bytes left) for a map of " + number(argument) + " entries");
      if (argument > limits::kMaxMapEntries)
        over_limit(at, "a map of " + number(argument) + " entries (the limit is " +
                           number(limits::kMaxMapEntries) + ")");
      break;
    case 7:
      if (info < 24) {
        item_.kind = Kind::kSimple;
      } else if (info == 24) {
        if (argument < 32) malformed(at, "a simple value below 32 in two bytes");
        item_.kind = Kind::kSimple;
      } else {
        item_.kind = Kind::kFloat;
        item_.float_bytes = static_cast<int>(width);
        if (width == 2) {
          item_.number = half_value(static_cast<std::uint16_t>(argument));
        } else if (width == 4) {
          const auto bits = static_cast<std::uint32_t>(argument);
          float value;
          std::memcpy(&value, &bits, sizeof value);
          item_.number = value;
        } else {
          // The argument was assembled as an integer, so its bits can be copied as they are; the
          // source's byte order was dealt with there.
          std::memcpy(&item_.number, &argument, sizeof item_.number);
        }
        if (mode_ == Mode::kStrict) {
          // This comes first because the tests of the shorter formats expect a finite value. The
          // lax mode lets infinities and NaN through.
          if (!std::isfinite(item_.number)) not_deterministic(at, "a float that is not finite");
          if (width > 2 && fits_half(item_.number))
            not_deterministic(at, "a float in " + number(width) + " bytes whose value half precision holds");
          if (width > 4 && fits_single(item_.number))
            not_deterministic(at, "a float in 8 bytes whose value single precision holds");
        }
      }
      break;
  }

  // An empty container is complete at its head: it gets no frame, open_frame_ stays 0 and it may
  // close its parents, like a scalar. A byte string with content does neither here; its end closes
  // them later.
  if ((item_.kind == Kind::kArray || item_.kind == Kind::kMap) && argument > 0) {
    Frame frame;
    frame.map = item_.kind == Kind::kMap;
    frame.left = frame.map ? 2 * argument : argument;
    frames_.push_back(std::move(frame));
    open_frame_ = frames_.size();
  } else if (payload_left_ == 0) {
    close_finished();
  }
  return item_;
}

void Reader::skip() {
  if (open_frame_ == 0) {
    skip_payload();
    return;
  }
  // Saved before the loop because next() overwrites open_frame_. The test is <= and not ==, since
  // the item's last element may close its parents too: skipping the inner array of [[1]] starts
  // with outside = 1 and ends with an empty stack.
  const std::size_t outside = open_frame_ - 1;
  for (;;) {
    skip_payload();
    if (frames_.size() <= outside) return;
    next();
  }
}

void Reader::skip_to_end() {
  // Before the first next() this does nothing, and done() stays false.
  if (!started_) return;
  for (;;) {
    skip_payload();
    if (frames_.empty()) return;
    next();
  }
}

void Reader::finish() {
  if (!done()) throw std::logic_error("Reader::finish() before the end of the item");
  // Earlier refills may have buffered bytes beyond the item already; only an empty buffer needs
  // another read to see whether anything follows.
  if (begin_ == end_) refill();
  if (begin_ != end_)
    malformed(offset_, "bytes after the item, where the input should end (expected end of input)");
}

std::string quoted(const std::string& text) {
  // Counts bytes of the input, not of the output, where a control character takes four.
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  std::size_t i = 0;
  for (; i < text.size() && i < kShown; ++i) {
    // As a signed char, a byte of 0x80 or more would be negative and be escaped as a control
    // character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // Finish the character that was cut (continuation bytes are 10xxxxxx).
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) out += text[i++];
  if (i < text.size()) out += "...";
  return out + "\"";
}

}  // namespace verify
