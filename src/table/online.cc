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
  const char* digits = s + (hex ? 2 : 0);
  if (!std::isxdigit(static_cast<unsigned char>(*digits)))
    return false;
  char* end;
  errno = 0;
  unsigned long v = std::strtoul(digits, &end, hex ? 16 : 10);
  if (errno || *end || v == 0 || v > UINT32_MAX)
    return false;
  key = static_cast<key_t>(static_cast<uint32_t>(v));
  return true;
}

int attach_online() {
  int slots = 0;
  tablestate st = openonline(slots);
  if (st == tablestate::none)
    fail("No one online?\n");
  if (st == tablestate::refused)
    fail("Error: (SHMAT) Failed!\n");
  return slots;
}

tablestate openonline(int& slots, key_t key) {
  shmid = shmget(key, 0, 0);
  if (shmid == -1)
    return tablestate::none;
  void* p = shmat(shmid, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1))
    return tablestate::refused;
  online = static_cast<const online_entry*>(p);
  querytable();
  slots = slotcount(ipcbuf.shm_segsz);
#ifdef MADV_POPULATE_READ
  // The report reads every slot: map the pages in one call, not one fault
  // each. Where the kernel lacks it they fault in as they are read.
  if (slots > 0)
    madvise(p, static_cast<size_t>(slots) * sizeof(online_entry), MADV_POPULATE_READ);
#endif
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
