/*
 * Forks a child, wires its standard streams to pipes or a terminal, and gathers what it writes
 * until both streams end, a stop text appears or the deadline passes. One poll loop reads both
 * outputs, so the child cannot block on one while the parent waits on the other. The same loop
 * looks for the stop texts and sends the requested signals. The shorter overload fills a
 * ChildOptions and calls the main one.
 */
#include "tests/app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quorvex {

namespace {

// The master side of a new pseudo-terminal and the name of its slave, or -1.
int fOpenTerminal(std::string& slaveName) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  slaveName = ptsname(master);
  return master;
}

}  // namespace

ChildResult fRunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildResult result;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  std::string slaveName;
  // The message is built before the closes, because close may change errno. Descriptors not yet
  // opened are still -1 and are skipped.
  const auto fNotStarted = [&](const char* call) {
    result.err = std::string(call) + " failed: " + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
    return result;
  };
  if (pipe(in) != 0 || pipe(out) != 0) return fNotStarted("pipe");
  if (options.terminalErr) {
    err[0] = fOpenTerminal(slaveName);
    if (err[0] < 0) return fNotStarted("posix_openpt");
  } else if (pipe(err) != 0) {
    return fNotStarted("pipe");
  }

  const pid_t pid = fork();
  if (pid < 0) return fNotStarted("fork");
  result.started = true;
  if (pid == 0) {
    if (options.terminalErr) {
      // Opened here only: when the child ends, the master reads the end of the terminal.
      err[1] = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
      const int devnull = open("/dev/null", O_RDONLY);
      if (err[1] < 0 || devnull < 0) _exit(126);
      // Puts /dev/null under the number of the pipe's read end, so the dup2 to 0 below serves both
      // cases.
      dup2(devnull, in[0]);
      close(devnull);
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A descriptor that already has number 0, 1 or 2 is a standard stream by now and must stay
    // open.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd > 2) close(fd);
    for (const std::string& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // If the parent kept a write end of its own, reading that stream would never reach its end.
  close(in[0]);
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  // Writing to a child that no longer reads then fails with EPIPE instead of ending this process.
  // The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) {
    ssize_t written = write(in[1], options.input.data(), options.input.size());
    (void)written;
  }
  close(in[1]);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const std::string* stops[2] = {&options.stopAfter, &options.stopAfterErr};
  int open = 2;
  std::size_t signalsSent = 0, searchFrom = 0;
  while (open > 0 && !result.stopped) {
    // Recomputed each round, so timeoutSeconds bounds the whole run and not each wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else {  // the end of a pipe, or EIO on a terminal whose slave is closed
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
      // Searches all the text so far, so a stop text split over two reads is found.
      if (!stops[i]->empty() && sinks[i]->find(*stops[i]) != std::string::npos)
        result.stopped = true;
    }
    // One chunk can release several signals. With the texts "a" and "a" and "a a" read, the first
    // is found at 0, and the second search starts at 1 and finds 2.
    while (signalsSent < options.signals.size()) {
      const ChildOptions::SignalAfter& next = options.signals[signalsSent];
      const std::size_t at = result.err.find(next.errText, searchFrom);
      if (at == std::string::npos) break;
      kill(pid, next.signal);
      searchFrom = at + next.errText.size();
      ++signalsSent;
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  // Streams still open mean a stop text or the deadline ended the loop; without the kill, waitpid
  // could block.
  if (open > 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.stopped && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (!result.stopped && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ChildResult fRunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& input, const std::string& stopAfter, int timeoutSeconds) {
  ChildOptions options;
  options.env = env;
  options.input = input;
  options.stopAfter = stopAfter;
  options.timeoutSeconds = timeoutSeconds;
  return fRunChild(argv, options);
}

}  // namespace quorvex
