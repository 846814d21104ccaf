/*
 * Serves a regular file's bytes in order and hashes just those it hands out. The constructor fixes
 * size_ and starts the hash; read() then counts left_ down and, at zero, probes for growth. The
 * digest covers the whole file only once left_ has reached zero.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "limits.h"

namespace verify {
namespace {

const char* what_it_is(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

InputFile::InputFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw ReadError(std::strerror(errno));
  struct stat status;
  if (::fstat(fd_, &status) != 0) {
    // Saved first because close() may overwrite errno. A constructor that throws gets no
    // destructor call, so each failure path closes the descriptor itself.
    const int error = errno;
    ::close(fd_);
    throw ReadError(std::strerror(error));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd_);
    throw ReadError(std::string(what_it_is(status.st_mode)) + ", not a regular file");
  }
  size_ = left_ = static_cast<std::uint64_t>(status.st_size);
  if (size_ > limits::kMaxFileBytes) {
    ::close(fd_);
    throw FormatError("over a limit of the format: a file of " + std::to_string(size_) +
                      " bytes (the limit is " + std::to_string(limits::kMaxFileBytes) + ")");
  }
  // Reads of a regular file do not block; the flag only kept open() from waiting.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  sha256_init(&hash_);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::read(std::uint8_t* into, std::size_t most) {
  // While bytes are left, `most` must be at least 1, since a read of 0 bytes is taken below as a
  // file that shrank.
  if (left_ == 0) {
    // The end of what fstat promised: one byte more means that the file grew.
    std::uint8_t probe;
    ssize_t got;
    do got = ::read(fd_, &probe, 1);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw ReadError(std::strerror(errno));
    if (got > 0) throw ReadError("the file grew while it was read");
    return 0;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(most, left_));
  ssize_t got;
  do got = ::read(fd_, into, want);
  while (got < 0 && errno == EINTR);
  if (got < 0) throw ReadError(std::strerror(errno));
  if (got == 0)
    throw ReadError("the file shrank while it was read: it ended after " +
                    std::to_string(size_ - left_) + " of its " + std::to_string(size_) + " bytes");
  // A read may return fewer bytes than wanted, so the hash and left_ advance by got, not want.
  sha256_update(&hash_, static_cast<std::size_t>(got), into);
  left_ -= static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

std::string InputFile::sha256_hex() const {
  // Nettle's digest call resets the context it is given; working on a copy keeps hash_ running, so
  // later reads still extend it.
  sha256_ctx copy = hash_;
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&copy, SHA256_DIGEST_SIZE, digest);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    // High half first: byte 0x3f gives "3", then "f".
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

}  // namespace verify
