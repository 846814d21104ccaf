#include "app/runs/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/output/output_file.h"

namespace quorvex {

namespace {

// Whether the first signal only asks for a stop (a StopOnSignals lives), and what it did.
std::atomic<bool> stopFirst{false};
std::atomic<bool> stopAsked{false};
std::atomic<int> stopSignal{0};
std::atomic<bool> eraseFirst{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler touches only lock-free atomics");

// write(2) of a NUL-terminated text, whatever part of it gets through.
void fWriteError(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  const ssize_t written = write(STDERR_FILENO, text, length);
  (void)written;
}

// Async-signal-safe throughout: atomics, write, unlink, signal and raise. The signal is blocked
// while its handler runs, so the raised one is delivered, with its default action, on return.
extern "C" void fOnStopSignal(int sig) {
  int none = 0;
  if (stopFirst.load() && stopSignal.compare_exchange_strong(none, sig)) {
    stopAsked.store(true);
    if (eraseFirst.load()) fWriteError("\033[K");
    fWriteError(stopNotice);
    return;
  }
  if (const char* pending = fPendingTemporaryFile()) unlink(pending);
  signal(sig, SIG_DFL);
  raise(sig);
}

void fInstall() {
  struct sigaction action {};
  action.sa_handler = fOnStopSignal;
  sigemptyset(&action.sa_mask);
  // Both signals held off while one is handled: a second during the first sees its outcome.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void fEndAtOnceOnSignals() { fInstall(); }

StopOnSignals::StopOnSignals(bool eraseLine) {
  stopAsked.store(false);
  stopSignal.store(0);
  eraseFirst.store(eraseLine);
  stopFirst.store(true);
  fInstall();
}

StopOnSignals::~StopOnSignals() { stopFirst.store(false); }

const std::atomic<bool>* StopOnSignals::stop() const { return &stopAsked; }

int StopOnSignals::signal() const { return stopSignal.load(); }

const char* fSignalName(int signal, char (&buffer)[32]) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  std::snprintf(buffer, sizeof buffer, "signal %d", signal);
  return buffer;
}

}  // namespace quorvex
