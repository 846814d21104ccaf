#include "app/output/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quorvex {

namespace {

// Symlinks followed by hand before giving up, as the kernel's own limit (ELOOP) does.
constexpr int maxLinkHops = 40;

// The file an output goes to, once its symlinks are followed.
struct Target {
  std::string problem;  // "" when resolved; else why not, naming the user's path
  std::string path;     // the file to write: the end of the links (absolute for a new file)
  bool exists = false;
  bool viaLink = false;  // the user's path is a symlink
  struct stat info {};   // of the existing file
};

std::string fReason() { return std::strerror(errno); }

// "a/b" -> "a"; "b" -> "."; "/b" -> "/".
std::string fDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that does not exist, at the end of zero or more symlinks: follows the dangling links
// by hand to the name that writing would create, and makes its directory a real path.
void fResolveNew(const std::string& path, Target& target) {
  std::string current = path;
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    struct stat link {};
    if (lstat(current.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char text[PATH_MAX];
      const ssize_t length = readlink(current.c_str(), text, sizeof text - 1);
      if (length < 0) {
        target.problem = "cannot follow the link " + current + ": " + fReason();
        return;
      }
      const std::string next(text, static_cast<std::size_t>(length));
      current = next.front() == '/' ? next : fDirectoryOf(current) + "/" + next;
      target.viaLink = true;
      continue;
    }
    const std::string name = fNameOf(current);
    if (name.empty() || name == "." || name == "..") {
      target.problem = path + " names a directory, not a file";
      return;
    }
    const std::string directory = fDirectoryOf(current);
    char* real = realpath(directory.c_str(), nullptr);
    if (real == nullptr) {
      target.problem = "cannot create " + path + ": " +
                       (errno == ENOENT ? "the directory " + directory + " does not exist"
                                        : directory + ": " + fReason());
      return;
    }
    const std::string realDirectory = real;
    std::free(real);
    target.path = (realDirectory == "/" ? "" : realDirectory) + "/" + name;
    return;
  }
  target.problem = "cannot follow " + path + ": too many levels of symbolic links";
}

Target fResolve(const std::string& path) {
  Target target;
  if (path.empty()) {
    target.problem = "the file name is empty";
    return target;
  }
  struct stat link {};
  target.viaLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  // stat follows every link, also the kernel's own such as /dev/stdout, whose targets
  // ("pipe:[123]") are no paths to follow by hand.
  if (stat(path.c_str(), &target.info) == 0) {
    target.exists = true;
    target.path = path;
    if (S_ISREG(target.info.st_mode)) {
      // The temporary file goes beside the real file, so that the rename replaces it and
      // leaves the links to it alone.
      char* real = realpath(path.c_str(), nullptr);
      if (real == nullptr) {
        target.problem = "cannot resolve " + path + ": " + fReason();
        return target;
      }
      target.path = real;
      std::free(real);
    }
    return target;
  }
  if (errno != ENOENT) {
    target.problem = "cannot use " + path + ": " + fReason();
    return target;
  }
  fResolveNew(path, target);
  return target;
}

// The name of the temporary file beside path; the process id keeps two runs apart.
std::string fTemporaryPath(const std::string& path) {
  return path + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
}

// The temporary file in use, for fPendingTemporaryFile: the flag is cleared before the buffer
// changes and set after, so a handler that sees it set reads a whole path.
char pendingPath[4096];
std::atomic<bool> pendingSet{false};

// Names path as the pending temporary file while it lives (a path too long for the buffer is
// not named, and a signal then leaves it behind).
class PendingTemporary {
 public:
  explicit PendingTemporary(const std::string& path) {
    pendingSet.store(false);
    if (path.size() >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pendingSet.store(true);
  }
  ~PendingTemporary() { pendingSet.store(false); }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;
};

bool fWrittenInPlace(const struct stat& info) {
  return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode);
}

// Writes all of text to fd, resuming after short writes and signals. false with errno set
// when the system refuses (a write that makes no progress counts as EIO).
bool fWriteAll(int fd, const std::string& text) {
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// A FIFO whose reader has gone raises SIGPIPE, which would end the process; blocked in this
// thread for the write (the signal goes to the thread that wrote), the write fails with EPIPE
// instead, and a SIGPIPE left pending is taken before the mask is restored.
bool fWriteAllWithoutSigpipe(int fd, const std::string& text) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const bool written = fWriteAll(fd, text);
  const int error = errno;
  const timespec now{0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

std::string fWriteInPlace(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "cannot open it: " + fReason();
  if (!fWriteAllWithoutSigpipe(fd, text)) {
    const std::string reason = fReason();
    close(fd);
    return reason;
  }
  if (close(fd) != 0) return fReason();
  return "";
}

std::string fWriteAndRename(const Target& target, const std::string& text) {
  const std::string temporary = fTemporaryPath(target.path);
  const PendingTemporary pending(temporary);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot create a file in " + fDirectoryOf(target.path) + ": " + fReason();
  // The replacement keeps the permission bits of the file it replaces; a new file gets the
  // default ones (0666 less the umask).
  if (target.exists) fchmod(fd, target.info.st_mode & 07777);
  // The data reaches the disk before the rename makes it the file: after a crash the path
  // holds the old file or the new one, not an empty one. Errors of a full disk or of a
  // network file system may show only at fsync or close.
  if (!fWriteAll(fd, text) || fsync(fd) != 0) {
    const std::string reason = fReason();
    close(fd);
    unlink(temporary.c_str());
    return reason;
  }
  if (close(fd) != 0) {
    const std::string reason = fReason();
    unlink(temporary.c_str());
    return reason;
  }
  if (rename(temporary.c_str(), target.path.c_str()) != 0) {
    const std::string reason = fReason();
    unlink(temporary.c_str());
    return (target.exists ? "cannot replace it: " : "cannot create it: ") + reason;
  }
  return "";
}

}  // namespace

std::string fOutputPathProblem(const std::string& path) {
  const Target target = fResolve(path);
  if (!target.problem.empty()) return target.problem;
  const std::string named = target.viaLink ? path + " (a link to " + target.path + ")" : path;
  if (target.exists) {
    if (S_ISDIR(target.info.st_mode)) return named + " is a directory";
    if (fWrittenInPlace(target.info)) {
      if (access(path.c_str(), W_OK) != 0) return "cannot write to " + named + ": " + fReason();
      return "";
    }
    if (!S_ISREG(target.info.st_mode))
      return named + " is not a regular file, a character device or a FIFO";
  }
  const std::string probe = fTemporaryPath(target.path);
  const PendingTemporary pending(probe);
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string reason = fReason();
    return (target.exists ? "cannot replace " : "cannot create ") + named + ": " + reason;
  }
  close(fd);
  unlink(probe.c_str());
  return "";
}

std::string fOutputFileIdentity(const std::string& path) {
  const Target target = fResolve(path);
  if (!target.problem.empty()) return "";
  if (target.exists)
    return "file " + std::to_string(target.info.st_dev) + ":" + std::to_string(target.info.st_ino);
  return "new " + target.path;
}

std::string fWriteOutputFile(const std::string& path, const std::string& text) {
  const Target target = fResolve(path);
  if (!target.problem.empty()) return target.problem;
  if (target.exists && fWrittenInPlace(target.info)) return fWriteInPlace(path, text);
  if (target.exists && !S_ISREG(target.info.st_mode))
    return "it is not a regular file, a character device or a FIFO";
  return fWriteAndRename(target, text);
}

const char* fPendingTemporaryFile() { return pendingSet.load() ? pendingPath : nullptr; }

}  // namespace quorvex
