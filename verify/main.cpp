// quorvex-verify FILE: re-checks an enclosure certificate (docs/certificate.md) and prints the
// theorem it proves, or the first item that fails. Whatever the file holds, the checker ends
// with exit 0, 1 or 2 and says why: never with a signal, also when memory runs out.
#include <flint/flint.h>
#include <gmp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "checks.h"
#include "input_file.h"

namespace {

const char kUsage[] =
    "usage: quorvex-verify FILE\n"
    "       quorvex-verify --help | --version\n"
    "Re-checks the enclosure certificate FILE (format version 2) and prints the intervals it\n"
    "proves. Exit 0: verified; 1: a check failed; 2: a bad command line or a file that is not a\n"
    "certificate.\n"
    "Threads: OMP_NUM_THREADS (default: all cores).\n";

// Set once the verdict or the reason has been printed: an exit before it is not a verdict.
bool finished = false;

int finish(int exit_code) {
  std::fflush(stdout);
  finished = true;
  return exit_code;
}

[[noreturn]] void stop(const char* why) {
  // write(2), not stdio: this may run in a worker thread, or inside an allocator.
  const char prefix[] = "quorvex-verify: ";
  [[maybe_unused]] ssize_t ignored = write(2, prefix, sizeof prefix - 1);
  ignored = write(2, why, std::strlen(why));
  ignored = write(2, "\n", 1);
  _exit(2);
}

// Arb, FLINT and GMP abort() when an allocation fails; these make that an exit 2.
void* allocate(std::size_t n) {
  void* p = std::malloc(n);
  if (!p && n) stop("out of memory while checking (exit 2, not a verdict)");
  return p;
}
void* allocate_zeroed(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (!p && count && size) stop("out of memory while checking (exit 2, not a verdict)");
  return p;
}
void* reallocate(void* old, std::size_t n) {
  void* p = std::realloc(old, n);
  if (!p && n) stop("out of memory while checking (exit 2, not a verdict)");
  return p;
}
void* gmp_reallocate(void* old, std::size_t, std::size_t n) { return reallocate(old, n); }
void gmp_free(void* p, std::size_t) { std::free(p); }

// A library that ends the process with exit() (libgomp when it cannot start its threads
// exits with 1, which reads as a failed check) ends it with 2 instead.
void exit_before_verdict() {
  if (!finished) stop("stopped by a library before the verdict (exit 2, not a verdict)");
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(exit_before_verdict);
  std::set_terminate([] { stop("internal error: an exception was not caught (exit 2, not a verdict)"); });
  __flint_set_memory_functions(allocate, allocate_zeroed, reallocate, std::free);
  mp_set_memory_functions(allocate, gmp_reallocate, gmp_free);

  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return finish(0);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorvex-verify %s (certificate format version 2)\n", QUORVEX_VERSION);
    return finish(0);
  }
  const char* path = nullptr;
  if (argc == 2 && argv[1][0] != '-') path = argv[1];
  if (argc == 3 && std::strcmp(argv[1], "--") == 0) path = argv[2];  // a FILE that starts with -
  if (!path || path[0] == '\0') {
    std::fputs(kUsage, stderr);
    return finish(2);
  }

  // The reasons are printed from the exception's own text, allocating nothing: a refusal
  // under a memory limit must not fail in turn.
  verify::Verdict verdict;
  try {
    verify::InputFile file(path);
    verdict = verify::check_certificate(file);
    if (verdict.exit_code == 0) {
      std::printf("verified: %s (a = %ld; %llu boxes; SHA-256 %s)\n", verdict.text.c_str(), verdict.base,
                  static_cast<unsigned long long>(verdict.boxes), file.sha256_hex().c_str());
    } else if (verdict.exit_code == 1) {
      std::printf("refused: %s\n", verdict.text.c_str());
    } else {
      std::fprintf(stderr, "quorvex-verify: %s is a certificate of version %ld; this checker reads version 2\n",
                   path, verdict.version);
    }
  } catch (const verify::ReadError& error) {
    std::fprintf(stderr, "quorvex-verify: cannot read %s: %s\n", path, error.what());
    verdict.exit_code = 2;
  } catch (const verify::FormatError& error) {
    // A file of another version is named as such, whatever the strict reading met first.
    long version = -1;
    try {
      verify::InputFile again(path);
      version = verify::stated_version(again);
    } catch (const std::exception&) {
    }
    if (version >= 0 && version != 2)
      std::fprintf(stderr, "quorvex-verify: %s is a certificate of version %ld; this checker reads version 2\n",
                   path, version);
    else
      std::fprintf(stderr, "quorvex-verify: %s is not a certificate of version 2: %s\n", path, error.what());
    verdict.exit_code = 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "quorvex-verify: %s: out of memory while checking (exit 2, not a verdict)\n", path);
    verdict.exit_code = 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorvex-verify: internal error on %s: %s\n", path, error.what());
    verdict.exit_code = 2;
  }
  return finish(verdict.exit_code);
}
