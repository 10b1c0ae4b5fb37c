// Preloaded into a program: memory runs out. WHOSON_FAIL_ALLOC=SIZE fails
// every allocation of SIZE bytes; WHOSON_FAIL_ALLOC=attached fails every
// allocation once the online table is attached.
#include <dlfcn.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t n);

namespace {
bool attached = false;

/// Returns whether an allocation of n bytes must fail.
bool failing(size_t n) {
  static const char* how = std::getenv("WHOSON_FAIL_ALLOC");
  if (!how)
    return false;
  if (std::strcmp(how, "attached") == 0)
    return attached;
  return n == std::strtoul(how, nullptr, 10);
}
}  // namespace

extern "C" void* malloc(size_t n) {
  if (failing(n)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(n);
}

extern "C" void* shmat(int id, const void* addr, int flags) {
  using shmatfn = void* (*)(int, const void*, int);
  static shmatfn real = reinterpret_cast<shmatfn>(dlsym(RTLD_NEXT, "shmat"));
  void* p = real(id, addr, flags);
  attached = true;
  return p;
}
