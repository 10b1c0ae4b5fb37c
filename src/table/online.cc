// Read-only attachment of the online table and the report's teardown.
#include "table/online.h"

#include <sys/mman.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

/// Maps the pages of the first slots slots in one call, not one fault
/// each: the report and the readings read every slot. Where the kernel
/// lacks it they fault in as they are read.
void populate(int slots) {
#ifdef MADV_POPULATE_READ
  if (slots > 0)
    madvise(const_cast<online_entry*>(online), static_cast<size_t>(slots) * sizeof(online_entry),
            MADV_POPULATE_READ);
#else
  (void)slots;
#endif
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

int slotcount(uint64_t size) {
  uint64_t n = size / sizeof(online_entry);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

bool parsekey(const char* s, key_t& key) {
  bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const char* p = s + (hex ? 2 : 0);
  uint64_t v = 0;
  // Digits alone: strtoul would take blanks, a sign or a second "0x".
  for (; *p; p++) {
    unsigned char c = *p;
    int d = std::isdigit(c) ? c - '0' : hex && std::isxdigit(c) ? std::tolower(c) - 'a' + 10 : -1;
    if (d < 0 || (v = v * (hex ? 16 : 10) + d) > UINT32_MAX)
      return false;
  }
  if (p == s + (hex ? 2 : 0) || v == 0)
    return false;
  key = static_cast<key_t>(static_cast<uint32_t>(v));
  return true;
}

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
  populate(slots);
  return slots;
}

tablestate openonline(int& slots, key_t key) {
  int id = shmget(key, 0, 0);
  if (id == -1)
    return tablestate::none;
  void* p = shmat(id, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1))
    return tablestate::refused;
  // The size comes from this attach's own query: a record from an earlier
  // table would give a size this mapping may not have.
  shmid_ds buf;
  if (shmctl(id, IPC_STAT, &buf) != 0) {
    int err = errno;
    shmdt(p);
    errno = err;
    return tablestate::refused;
  }
  shmid = id;
  online = static_cast<const online_entry*>(p);
  slots = slotcount(buf.shm_segsz);
  populate(slots);
  return tablestate::attached;
}

void closeonline() {
  shmdt(online);
  online = nullptr;
}

void quit(int status) {
  querytable();
  if (statok && ipcbuf.shm_nattch < 2)
    shmctl(shmid, IPC_RMID, nullptr);
  shmdt(online);
  std::exit(status);
}
