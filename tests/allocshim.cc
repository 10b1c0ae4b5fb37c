// Preloaded into a program: memory runs out, or the table's status query
// fails. WHOSON_FAIL_ALLOC=SIZE fails every allocation of SIZE bytes;
// WHOSON_FAIL_ALLOC=attached fails every allocation once the online table
// is attached; WHOSON_FAIL_ALLOC=whileattached only while it is, so that
// a server can go on after a reading; WHOSON_FAIL_ALLOC=any fails every
// allocation, for a thread's own. With WHOSON_FAIL_ALLOC_THREAD=NAME
// as well, an allocation fails only on a thread whose name begins with
// NAME. WHOSON_FAIL_STAT=N fails the Nth status query (IPC_STAT) and every
// one after it.
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t n);

namespace {
std::atomic<bool> attached{false}, everattached{false};
std::atomic<int> stats{0};

/// Returns whether an allocation of n bytes must fail.
bool failing(size_t n) {
  static const char* how = std::getenv("WHOSON_FAIL_ALLOC");
  if (!how)
    return false;
  if (std::strcmp(how, "attached") == 0)
    return everattached;
  if (std::strcmp(how, "whileattached") == 0)
    return attached;
  if (std::strcmp(how, "any") != 0 && n != std::strtoul(how, nullptr, 10))
    return false;
  static const char* thread = std::getenv("WHOSON_FAIL_ALLOC_THREAD");
  char name[16] = "";
  return !thread ||
         (prctl(PR_GET_NAME, name) == 0 && std::strncmp(name, thread, std::strlen(thread)) == 0);
}

/// Returns the real function name, found once.
template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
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
  static auto next = real<void* (*)(int, const void*, int)>("shmat");
  void* p = next(id, addr, flags);
  attached = everattached = p != reinterpret_cast<void*>(-1);
  return p;
}

extern "C" int shmdt(const void* addr) {
  static auto next = real<int (*)(const void*)>("shmdt");
  attached = false;
  return next(addr);
}

extern "C" int shmctl(int id, int cmd, shmid_ds* buf) {
  static auto next = real<int (*)(int, int, shmid_ds*)>("shmctl");
  static const char* after = std::getenv("WHOSON_FAIL_STAT");
  if (cmd == IPC_STAT && after && ++stats >= std::atoi(after)) {
    errno = EACCES;
    return -1;
  }
  return next(id, cmd, buf);
}
