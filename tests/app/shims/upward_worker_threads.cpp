// Preloaded into the binary by the refusal tests: every thread that pthread_create starts
// (OpenMP's pool among them) rounds toward +infinity, while the main thread keeps rounding to
// nearest. A thread need not inherit its creator's state; this one does not.
#include <dlfcn.h>
#include <pthread.h>

#include <cfenv>

namespace {

struct Start {
  void* (*routine)(void*);
  void* argument;
};

void* fStartUpward(void* start) {
  const Start s = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  std::fesetround(FE_UPWARD);
  return s.routine(s.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attributes, fStartUpward, new Start{routine, argument});
}
