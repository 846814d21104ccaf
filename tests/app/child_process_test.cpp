// The test helper that runs a child process: its streams and exit code, and a fork that fails.
// The test links with fork wrapped (-Wl,--wrap=fork), so that a failure can be made at will.
#include "tests/app/child_process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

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

// Standard error on a terminal of its own, and a stop on a text of standard error.
TEST(ChildProcess, TerminalOnStandardErrorAndAStopOnIt) {
  ChildOptions onTerminal;
  onTerminal.terminalErr = true;
  const ChildResult terminal = fRunChild(
      {"/bin/sh", "-c", "test -t 2 && echo terminal >&2; test -t 1 || echo pipe"}, onTerminal);
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_EQ(terminal.out, "pipe\n");
  EXPECT_EQ(terminal.err, "terminal\r\n");  // the terminal turns a newline into CR LF

  ChildOptions stop;
  stop.stopAfterErr = "mark";
  stop.timeoutSeconds = 60;
  const auto start = std::chrono::steady_clock::now();
  const ChildResult stopped = fRunChild({"/bin/sh", "-c", "echo mark >&2; exec sleep 60"}, stop);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.exitCode, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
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
