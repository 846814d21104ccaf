// The test helper that runs a child process: its streams and exit code, and a fork that fails.
// The test links with fork wrapped (-Wl,--wrap=fork), so that a failure can be made at will.
#include "tests/app/child_process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace {
bool failFork = false;
}

extern "C" pid_t __real_fork();
extern "C" pid_t __wrap_fork() {
  if (!failFork) return __real_fork();
  errno = EAGAIN;
  return -1;
}

namespace quorvex {
namespace {

// The open file descriptors of this process.
int fOpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST(ChildProcess, StreamsAndExitCodeOfTheChild) {
  const ChildResult run =
      fRunChild({"/bin/sh", "-c", "read line; echo \"out $line $QV_VALUE\"; echo err >&2; exit 3"},
                {"QV_VALUE=set"}, "in\n", "", 30);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.out, "out in set\n");
  EXPECT_EQ(run.err, "err\n");
}

TEST(ChildProcess, AFailedForkIsNoRunAndLeaksNoDescriptor) {
  const int before = fOpenDescriptors();
  failFork = true;
  const ChildResult run = fRunChild({"/bin/true"}, {}, "", "", 30);
  failFork = false;
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("fork failed"), std::string::npos) << run.err;
  EXPECT_EQ(fOpenDescriptors(), before);
}

}  // namespace
}  // namespace quorvex
