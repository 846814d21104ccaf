// Reading a FIFO from a test thread without hanging when no writer ever comes (a writer that
// wrongly replaced the FIFO by a regular file, say).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvex {

// Everything written to the FIFO at path until its writer closes it, or what came until
// seconds passed without data. The FIFO is opened without waiting; on Linux a FIFO reports
// its end (POLLHUP) only after a writer has had it open, so the wait covers the time before
// the writer opens it.
inline std::string fReadFifo(const std::string& path, int seconds) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  std::string got;
  if (fd < 0) return got;
  char chunk[4096];
  for (pollfd ready{fd, POLLIN, 0}; poll(&ready, 1, seconds * 1000) > 0;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EAGAIN) break;
  }
  close(fd);
  return got;
}

}  // namespace quorvex
