// Preloaded into the report: removes the table right after it is attached,
// as another process might.
#include <dlfcn.h>
#include <sys/shm.h>

extern "C" void* shmat(int id, const void* addr, int flags) {
  using shmatfn = void* (*)(int, const void*, int);
  static shmatfn real = reinterpret_cast<shmatfn>(dlsym(RTLD_NEXT, "shmat"));
  void* p = real(id, addr, flags);
  shmctl(id, IPC_RMID, nullptr);
  return p;
}
