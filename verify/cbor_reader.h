// A pull reader of one CBOR data item (RFC 8949) from an untrusted byte source: it reads the
// input in bounded chunks, keeps an explicit stack of the open arrays and maps (no recursion;
// at most limits::kMaxDepth levels), and hands out one item head at a time. Nothing is built in
// memory but the current item: a text string (at most limits::kMaxTextBytes), the keys of the
// open maps, and one chunk of input. Byte strings are read in pieces by the caller.
//
// Both modes refuse what is not well-formed (reserved additional information, a break code, a
// simple value below 32 in two bytes, a truncated item, bytes after the item), indefinite
// lengths, tags, a map key that is not a text string or an integer, a repeated key, text that
// is not UTF-8, and anything beyond the limits (limits.h). The strict mode also requires the
// core deterministic encoding of RFC 8949 section 4.2.1, so that one value has one encoding:
//   - every argument (integer, length, count) in its shortest form;
//   - every float in the shortest of half, single and double precision that holds its value
//     exactly, and finite (a certificate's doubles are finite);
//   - the keys of a map in increasing bytewise lexicographic order of their encodings (which
//     puts shorter texts first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "limits.h"

namespace verify {

// The input is not what the reader accepts: the reason names the byte where it fails.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the bytes come from. size() is known before the first read and never changes; read()
// delivers exactly size() bytes in all, then 0. A source may throw (a file that cannot be read).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies at most `most` (> 0) further bytes into `into` and returns how many; 0 at the end.
  virtual std::size_t read(std::uint8_t* into, std::size_t most) = 0;
  virtual std::uint64_t size() const = 0;
};

// The bytes of a buffer that outlives the source.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::uint8_t* into, std::size_t most) override;
  std::uint64_t size() const override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

enum class Mode { kLax, kStrict };

enum class Kind { kUnsigned, kNegative, kBytes, kText, kArray, kMap, kFloat, kSimple };

// One item's head as read (for a text, with its content).
struct Item {
  Kind kind = Kind::kUnsigned;
  // kUnsigned: the value; kNegative: n, for the value -1 - n; kBytes, kText: the length in
  // bytes; kArray: the number of items; kMap: the number of entries; kSimple: the value
  // (20 false, 21 true, 22 null, 23 undefined).
  std::uint64_t argument = 0;
  double number = 0;    // kFloat: the exact value of the half, single or double
  int float_bytes = 0;  // kFloat: 2, 4 or 8
  std::string text;     // kText: the content, valid UTF-8
  std::uint64_t offset = 0;  // where the head starts in the input
  std::size_t level = 0;     // 1 for the whole document
  bool key = false;          // a map's key
};

class Reader {
 public:
  // Refuses a source of more than limits::kMaxFileBytes bytes.
  Reader(ByteSource& source, Mode mode);

  // Reads the next item's head (a text with its content; the unread rest of a byte string
  // before it is skipped). Not to be called once done(). Throws FormatError.
  const Item& next();

  // Reads at most `most` further bytes of the byte string that next() returned last; returns
  // how many, 0 once it has all been read.
  std::size_t read_bytes(std::uint8_t* into, std::size_t most);

  // Skips the rest of the item that next() returned last: a byte string's content, or every
  // item inside an array or map (each read and checked as by next()). Call it right after next().
  void skip();

  // Skips everything up to the end of the document: the rest of every open array and map.
  void skip_to_end();

  // Whether the document's item has been read completely.
  bool done() const { return started_ && frames_.empty() && payload_left_ == 0; }

  // Once done(): refuses any byte after the item.
  void finish();

  // The bytes of the input not read yet.
  std::uint64_t remaining() const { return size_ - offset_; }

 private:
  struct Frame {
    bool map = false;
    std::uint64_t left = 0;       // items still to come (a map's entry counts two)
    std::string last_key;         // strict: the encoding of the previous key
    std::set<std::string> keys;   // lax: the encodings of the keys so far
  };

  [[noreturn]] void malformed(std::uint64_t at, const std::string& what) const;
  [[noreturn]] void not_deterministic(std::uint64_t at, const std::string& what) const;
  [[noreturn]] void over_limit(std::uint64_t at, const std::string& what) const;

  // Makes the next n (at most 9) bytes available in the buffer; refuses when the input ends.
  void need(std::size_t n, std::uint64_t item);
  void refill();
  // Skips the rest of the current byte string.
  void skip_payload();
  // Closes the arrays and maps whose last item is complete.
  void close_finished();
  // Refuses a key (its shortest encoding; `name` for the message) that repeats one of its
  // map or, in the strict mode, does not follow the previous key.
  void check_key(std::uint64_t at, const std::string& encoding, const std::string& name);

  ByteSource& source_;
  const Mode mode_;
  const std::uint64_t size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the buffered bytes not taken yet
  std::uint64_t offset_ = 0;         // the bytes taken so far
  std::vector<Frame> frames_;        // the open arrays and maps, at most kMaxDepth - 1
  std::uint64_t payload_left_ = 0;   // the unread bytes of the current byte string
  std::size_t open_frame_ = 0;       // frames_.size() after the current item opened (0: none)
  bool started_ = false;
  Item item_;
};

// `text` in double quotes for a message: control characters, quotes and backslashes escaped,
// cut after about 60 bytes (at a character's boundary) with "...".
std::string quoted(const std::string& text);

}  // namespace verify
