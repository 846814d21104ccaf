// The paths a user may give an output, end to end through the binary: for each the exit code,
// the message, what is on disk afterwards, and no temporary file left anywhere. The runs are
// the cheapest complete ones (a cpu grid of one step per axis). An injected full disk on a
// regular file is tested in process (output_file_test), where the write call can be made to
// fail.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/quorvex_child.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/scratch_directory.h"

namespace quorvex {
namespace {

const std::vector<std::string> cheapRun = {"--backend", "cpu", "--threads", "2", "--grid", "1,1,1"};

std::string fContents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool fIsRecord(const std::string& text) {
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  return !record.is_discarded() && record.value("format", "") == "quorvex run record";
}

// Names in directory that look like a temporary file of a write (NAME.PID.tmp).
std::vector<std::string> fTemporaryFiles(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// The character device major:minor at path, or "" when it is none (or gone).
std::string fDevice(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return "";
  return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

using OutputPaths = ScratchDirectory;

TEST_F(OutputPaths, EachPathCaseEndsAsItShould) {
  const std::string& dir = directory;
  const bool root = geteuid() == 0;
  // Root writes into a read-only directory; without the capability to override file
  // permissions (dropped from the bounding set by setpriv) it is refused like anyone.
  const std::vector<std::string> withoutOverride = {
      "/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
  std::future<std::string> reader;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // the whole standard error
    std::function<void()> check;
    std::vector<std::string> prefix = {};
    bool fileSizeLimit = false;
  };
  const std::string run = dir + "/run.json", witness = dir + "/witness.json";
  const std::string target = dir + "/target.json", link = dir + "/link.json";
  const std::string fifo = dir + "/fifo", readOnly = dir + "/read-only";
  std::vector<Case> cases = {
      {"the same path twice", [] {},
       {"--enclose", "--json", run, "--witness", dir + "/./run.json"}, 2,
       "--witness: " + dir + "/./run.json is also the file of --json; give each output a file "
       "of its own",
       [&] { EXPECT_FALSE(std::ifstream(run).good()); }},
      {"a symlink", [&] {
         std::ofstream(target) << "old\n";
         ASSERT_EQ(symlink("target.json", link.c_str()), 0);
       },
       {"--json", link}, 0, "",
       [&] {
         struct stat info {};
         ASSERT_EQ(lstat(link.c_str(), &info), 0);
         EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
         EXPECT_TRUE(fIsRecord(fContents(target)));
         std::remove(link.c_str());
         std::remove(target.c_str());
       }},
      {"a FIFO read by a test thread", [&] {
         ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         reader = std::async(std::launch::async, [&fifo] { return fReadFifo(fifo, 60); });
       },
       {"--json", fifo}, 0, "",
       [&] {
         EXPECT_TRUE(fIsRecord(reader.get()));
         struct stat info {};
         ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
         EXPECT_TRUE(S_ISFIFO(info.st_mode));
         std::remove(fifo.c_str());
       }},
      {"/dev/null", [] {}, {"--json", "/dev/null"}, 0, "",
       [] { EXPECT_EQ(fDevice("/dev/null"), "1:3"); }},
      {"/dev/full", [] {}, {"--json", "/dev/full"}, 1,
       "--json /dev/full: the record could not be written: No space left on device\n",
       [] { EXPECT_EQ(fDevice("/dev/full"), "1:7"); }},
      {"a missing directory", [] {}, {"--json", dir + "/missing/run.json"}, 2,
       "--json: cannot create " + dir + "/missing/run.json: the directory " + dir +
           "/missing does not exist",
       [&] { EXPECT_FALSE(std::ifstream(dir + "/missing").good()); }},
      {"a read-only directory", [&] {
         ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
       },
       {"--json", readOnly + "/run.json"}, 2,
       "--json: cannot create " + readOnly + "/run.json: Permission denied",
       [&] {
         EXPECT_TRUE(fTemporaryFiles(readOnly).empty());
         EXPECT_EQ(rmdir(readOnly.c_str()), 0) << "something was made in the read-only directory";
       },
       root ? withoutOverride : std::vector<std::string>{}},
      {"an empty name", [] {}, {"--enclose", "--witness", ""}, 2,
       "--witness: the file name is empty", [] {}},
      {"a file-size limit (EFBIG)", [&] { std::ofstream(run) << "the old record\n"; },
       {"--json", run}, 1, "--json " + run + ": the record could not be written: File too large\n",
       [&] { EXPECT_EQ(fContents(run), "the old record\n"); }, {}, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.prefix.empty() && access(c.prefix[0].c_str(), X_OK) != 0) {
      ADD_FAILURE() << c.prefix[0] << " is missing: the case needs it to run without root's "
                    << "override of file permissions";
      continue;
    }
    c.prepare();
    std::vector<std::string> args = c.args;
    if (c.exitCode != 2) args.insert(args.begin(), cheapRun.begin(), cheapRun.end());
    // A limit far below the record's size, and SIGXFSZ ignored, so that the write fails with
    // EFBIG instead of ending the process; both are inherited by the child.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    void (*savedSignal)(int) = SIG_DFL;
    if (c.fileSizeLimit) {
      rlimit small = saved;
      small.rlim_cur = 256;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      savedSignal = signal(SIGXFSZ, SIG_IGN);
    }
    const ChildResult result = fRunQuorvex(args, {}, c.prefix);
    if (c.fileSizeLimit) {
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, savedSignal);
    }
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.exitCode == 2) {  // a refused command line: the reason, then where the help is
      EXPECT_EQ(result.err, c.message + "\nRun with --help for more information.\n");
    } else {
      EXPECT_EQ(result.err, c.message);
    }
    c.check();
    EXPECT_TRUE(fTemporaryFiles(dir).empty());
  }
  EXPECT_TRUE(fTemporaryFiles("/dev").empty());
  std::remove(run.c_str());
}

}  // namespace
}  // namespace quorvex
