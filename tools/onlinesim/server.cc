// The server's side of the online table, for the stand-in server.
#include "tools/onlinesim/server.h"

namespace sim {

int createtable(size_t size, int mode, key_t key) {
  return shmget(key, size, IPC_CREAT | IPC_EXCL | (mode & 0777));
}

table::online_entry* attachrw(int id) {
  void* p = shmat(id, nullptr, 0);
  return p == reinterpret_cast<void*>(-1) ? nullptr : static_cast<table::online_entry*>(p);
}

void detachrw(table::online_entry* p) {
  shmdt(p);
}

bool droptable(int id) {
  return shmctl(id, IPC_RMID, nullptr) == 0;
}

}  // namespace sim
