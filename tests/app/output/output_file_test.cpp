// Writing an output file, in process, with the system calls that fail made at will: the
// test links with write and fsync wrapped (-Wl,--wrap=write,--wrap=fsync), so that a full
// disk (ENOSPC), an I/O error (EIO), a file-size limit (EFBIG), short writes and signals can be
// made without waiting for them. Whatever fails: the message, the old file kept whole, and no
// temporary file left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "app/runs/bound_run.h"
#include "app/output/output_file.h"
#include "app/record/run_record.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/scratch_directory.h"

namespace {

// What the wrapped calls do while a test arms them: writes past failAfterBytes fail with
// writeErrno; each write passes at most maxChunk bytes; the first write fails once with EINTR;
// fsync fails with fsyncErrno.
struct Faults {
  bool armed = false;
  std::size_t failAfterBytes = static_cast<std::size_t>(-1);
  int writeErrno = 0;
  std::size_t maxChunk = static_cast<std::size_t>(-1);
  bool interruptFirst = false;
  int fsyncErrno = 0;
  std::size_t written = 0;
  int writes = 0;
};
Faults faults;

}  // namespace

extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (!faults.armed) return __real_write(fd, data, size);
  if (faults.writes++ == 0 && faults.interruptFirst) {
    errno = EINTR;
    return -1;
  }
  if (faults.written >= faults.failAfterBytes) {
    errno = faults.writeErrno;
    return -1;
  }
  size = std::min({size, faults.maxChunk, faults.failAfterBytes - faults.written});
  const ssize_t done = __real_write(fd, data, size);
  if (done > 0) faults.written += static_cast<std::size_t>(done);
  return done;
}

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  if (faults.armed && faults.fsyncErrno != 0) {
    errno = faults.fsyncErrno;
    return -1;
  }
  return __real_fsync(fd);
}

namespace quorvex {
namespace {

// The names in directory, "." and ".." left out.
std::set<std::string> fEntries(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.insert(entry->d_name);
  closedir(dir);
  return names;
}

std::string fContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void fPut(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A text of several kilobytes, so that short writes take many calls.
std::string fLongText() {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

class OutputFile : public ScratchDirectory {
 protected:
  void TearDown() override {
    faults = Faults();
    ScratchDirectory::TearDown();
  }
  // Writes text to path with the faults armed.
  std::string fWriteWith(const Faults& armed, const std::string& target, const std::string& text) {
    faults = armed;
    faults.armed = true;
    const std::string reason = fWriteOutputFile(target, text);
    faults = Faults();
    return reason;
  }
};

// Paths that cannot take a file are refused with a reason naming them, and the probe leaves
// nothing behind.
TEST_F(OutputFile, PathsThatCannotTakeAFileAreRefusedAndNothingIsLeftBehind) {
  const std::string& dir = directory;
  ASSERT_EQ(symlink("missing/run.json", (dir + "/into-missing").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
  struct Case {
    std::string path;
    std::string problem;  // "" when the path can take a file
  };
  const Case cases[] = {
      {dir + "/run.json", ""},
      {dir + "/into-missing", "cannot create " + dir + "/into-missing: the directory " + dir +
                                  "/missing does not exist"},
      {dir, dir + " is a directory"},
      {dir + "/", dir + "/ is a directory"},
      {dir + "/missing/", dir + "/missing/ names a directory, not a file"},
      {dir + "/missing/run.json",
       "cannot create " + dir + "/missing/run.json: the directory " + dir + "/missing does not exist"},
      {dir + "/loop", "cannot use " + dir + "/loop: Too many levels of symbolic links"},
      {"/proc/quorvex-run.json", "cannot create /proc/quorvex-run.json: "},
      {"/proc/self/status", "cannot replace /proc/self/status: "},
      {"", "the file name is empty"},
      {"/dev/null", ""},
  };
  for (const Case& c : cases) {
    const std::string problem = fOutputPathProblem(c.path);
    if (c.problem.empty())
      EXPECT_EQ(problem, "") << c.path;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
  }
  EXPECT_EQ(fEntries(dir), (std::set<std::string>{"into-missing", "loop"}));
  std::remove((dir + "/into-missing").c_str());
  std::remove((dir + "/loop").c_str());
}

// Every refusal of the system, for an existing file and for a new one: the reason is the
// system's, the old file is whole, a new one is not there, and nothing else is left.
TEST_F(OutputFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  struct Case {
    const char* name;
    Faults faults;
    const char* reason;
  };
  Faults full, fullAtOnce, io, tooBig, fsyncFails;
  full.failAfterBytes = 4096, full.writeErrno = ENOSPC;
  fullAtOnce.failAfterBytes = 0, fullAtOnce.writeErrno = ENOSPC;
  io.failAfterBytes = 100, io.writeErrno = EIO;
  tooBig.failAfterBytes = 1000, tooBig.writeErrno = EFBIG;
  fsyncFails.fsyncErrno = EIO;
  const Case cases[] = {
      {"disk full half-way", full, "No space left on device"},
      {"disk full at once", fullAtOnce, "No space left on device"},
      {"I/O error", io, "Input/output error"},
      {"file size limit", tooBig, "File too large"},
      {"fsync fails", fsyncFails, "Input/output error"},
  };
  for (const Case& c : cases) {
    fPut(path, "the old record\n");
    EXPECT_EQ(fWriteWith(c.faults, path, fLongText()), c.reason) << c.name;
    EXPECT_EQ(fContents(path), "the old record\n") << c.name;
    EXPECT_EQ(fEntries(directory), std::set<std::string>{"run.json"}) << c.name;

    std::remove(path.c_str());
    EXPECT_EQ(fWriteWith(c.faults, path, fLongText()), c.reason) << c.name << ", new file";
    EXPECT_EQ(fEntries(directory), std::set<std::string>{}) << c.name << ", new file";
  }
}

// Short writes and an interrupted call are resumed: the whole text arrives.
TEST_F(OutputFile, ShortAndInterruptedWritesAreResumed) {
  Faults choppy;
  choppy.maxChunk = 7;
  choppy.interruptFirst = true;
  const std::string text = fLongText();
  EXPECT_EQ(fWriteWith(choppy, path, text), "");
  EXPECT_EQ(fContents(path), text);
  EXPECT_EQ(fEntries(directory), std::set<std::string>{"run.json"});
}

// The replacement keeps the old file's permission bits; a link stays a link to the file it
// named, relative or absolute, also when that file does not exist yet.
TEST_F(OutputFile, ReplacesTheFileBehindLinksAndKeepsItsMode) {
  fPut(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string relativeLink = directory + "/relative", absoluteLink = directory + "/absolute";
  ASSERT_EQ(symlink("run.json", relativeLink.c_str()), 0);
  ASSERT_EQ(symlink(path.c_str(), absoluteLink.c_str()), 0);
  for (const std::string& link : {relativeLink, absoluteLink, path}) {
    EXPECT_EQ(fWriteOutputFile(link, "new through " + link), "") << link;
    EXPECT_EQ(fContents(path), "new through " + link);
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << link;
  }
  struct stat info {};
  ASSERT_EQ(lstat(relativeLink.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  const std::string dangling = directory + "/dangling";
  ASSERT_EQ(symlink("later.json", dangling.c_str()), 0);
  EXPECT_EQ(fWriteOutputFile(dangling, "made"), "");
  EXPECT_EQ(fContents(directory + "/later.json"), "made");
  EXPECT_EQ(fEntries(directory),
            (std::set<std::string>{"absolute", "dangling", "later.json", "relative", "run.json"}));
  for (const char* name : {"absolute", "dangling", "later.json", "relative"})
    std::remove((directory + "/" + name).c_str());
}

// A FIFO is written in place: its reader gets the text; an error of the write, or a reader
// that goes away (which would raise SIGPIPE), is a reason, and the FIFO stays a FIFO.
TEST_F(OutputFile, AFifoIsWrittenInPlaceAndItsErrorsAreReported) {
  const std::string fifo = directory + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto fRead = [&fifo] {
    return std::async(std::launch::async, [&fifo] { return fReadFifo(fifo, 10); });
  };
  const std::string text = fLongText();
  auto reader = fRead();
  EXPECT_EQ(fWriteOutputFile(fifo, text), "");
  EXPECT_EQ(reader.get(), text);

  Faults io;
  io.failAfterBytes = 10, io.writeErrno = EIO;
  reader = fRead();
  EXPECT_EQ(fWriteWith(io, fifo, text), "Input/output error");
  EXPECT_EQ(reader.get(), text.substr(0, 10));

  // The reader closes as soon as the writer has opened: a megabyte is more than the pipe
  // holds, so a write fails.
  auto closer = std::async(std::launch::async, [&fifo] {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    pollfd ready{fd, POLLIN, 0};
    poll(&ready, 1, 10000);  // until the writer has begun
    close(fd);
  });
  EXPECT_EQ(fWriteOutputFile(fifo, std::string(1 << 20, 'x')), "Broken pipe");
  closer.get();

  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(fEntries(directory), std::set<std::string>{"fifo"});
  std::remove(fifo.c_str());
}

// The end of a run with an injected full disk: exit code 1, the message names the option and
// the user's path, there is no prompt, and the old record is whole.
TEST_F(OutputFile, ARunWhoseRecordMeetsAFullDiskEndsWithCode1) {
  fPut(path, "the old record\n");
  RunSettings settings;
  settings.recordPath = path;
  nlohmann::ordered_json record = fNewRecord(settings, 1);
  std::istringstream in;
  std::ostringstream out, err;
  faults.failAfterBytes = 64;
  faults.writeErrno = ENOSPC;
  faults.armed = true;
  const int code = fCloseRun(record, settings, {in, out, err});
  faults = Faults();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.str(), "--json " + path +
                           ": the record could not be written: No space left on device\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(fContents(path), "the old record\n");
  EXPECT_EQ(fEntries(directory), std::set<std::string>{"run.json"});
}

}  // namespace
}  // namespace quorvex
