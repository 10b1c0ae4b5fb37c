// The report's attachment of the online table and its teardown.
#include "table/attach.h"

#include <cstdio>
#include <cstdlib>

namespace table {

int shmid = -1;
const online_entry* online = nullptr;
shmid_ds ipcbuf{};

namespace {
bool statok = false;  // some status query has succeeded

/// Writes msg to standard output and exits with status 1.
[[noreturn]] void fail(const char* msg) {
  std::fputs(msg, stdout);
  std::exit(1);
}

/// Refreshes ipcbuf; a failed query leaves it as it was.
void querytable() {
  shmid_ds buf;
  if (shmctl(shmid, IPC_STAT, &buf) == 0) {
    ipcbuf = buf;
    statok = true;
  }
}
}  // namespace

int attach_online() {
  shmid = shmget(onlinekey, 0, 0);
  if (shmid == -1)
    fail("No one online?\n");
  void* p = shmat(shmid, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1))
    fail("Error: (SHMAT) Failed!\n");
  online = static_cast<const online_entry*>(p);
  querytable();  // a failed query leaves the size 0: no slots
  int slots = slotcount(ipcbuf.shm_segsz);
  if (slots > maxslots) {
    // Too large to read: refused as an attach that failed, before a page
    // of it is touched, and never removed.
    shmdt(online);
    fail("Error: (SHMAT) Failed!\n");
  }
  populate(online, slots);
  return slots;
}

void quit(int status) {
  querytable();
  if (statok && ipcbuf.shm_nattch < 2)
    shmctl(shmid, IPC_RMID, nullptr);
  shmdt(online);
  std::exit(status);
}

}  // namespace table
