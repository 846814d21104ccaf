// The certificate's file as a byte source: opened once, refused unless the descriptor is a
// regular file of at most limits::kMaxFileBytes bytes, read in bounded pieces, never past the
// size it had when opened, and hashed (SHA-256) as the bytes go by.
#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "cbor_reader.h"

namespace verify {

// The file cannot be read: the reason is the system's (strerror) or names what the path is.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class InputFile final : public ByteSource {
 public:
  // Opens `path` without blocking (a FIFO with no writer does not stall it). Throws
  // ReadError for a path that cannot be opened or is not a regular file, FormatError for a
  // file larger than the limit.
  explicit InputFile(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Throws ReadError when the file cannot be read, ends before its size or has grown: the
  // bytes after the size seen at opening are not read, only detected.
  std::size_t read(std::uint8_t* into, std::size_t most) override;
  std::uint64_t size() const override { return size_; }

  // The SHA-256 of the bytes read so far, in lower-case hexadecimal.
  std::string sha256_hex() const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0, left_ = 0;
  sha256_ctx hash_;
};

}  // namespace verify
