// The online table's read side: an attachment that its holder owns.
#include "table/online.h"

#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

#include "text/number.h"

int slotcount(uint64_t size) {
  uint64_t n = size / sizeof(online_entry);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

bool parsekey(const char* s, key_t& key) {
  std::string_view text(s);
  bool hex = text.starts_with("0x") || text.starts_with("0X");
  int64_t v;
  if (!parseint(text.substr(hex ? 2 : 0), 1, UINT32_MAX, v, hex ? 16 : 10))
    return false;
  key = static_cast<key_t>(static_cast<uint32_t>(v));
  return true;
}

void populate(const online_entry* t, int slots) {
#ifdef MADV_POPULATE_READ
  if (slots > 0)
    madvise(const_cast<online_entry*>(t), static_cast<size_t>(slots) * sizeof(online_entry),
            MADV_POPULATE_READ);
#else
  (void)t;
  (void)slots;
#endif
}

onlinetable::onlinetable(key_t key) {
  int id = shmget(key, 0, 0);
  if (id == -1)
    return;
  void* p = shmat(id, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) {
    state = tablestate::refused;
    err = errno;
    return;
  }
  // The size comes from this attach's own query: a record from an earlier
  // table would give a size this mapping may not have.
  shmid_ds buf;
  if (shmctl(id, IPC_STAT, &buf) != 0) {
    state = tablestate::refused;
    err = errno;
    shmdt(p);
    return;
  }
  state = tablestate::attached;
  entries = static_cast<const online_entry*>(p);
  slots = slotcount(buf.shm_segsz);
  populate(entries, slots);
}

onlinetable::~onlinetable() {
  if (entries)
    shmdt(entries);
}

onlinetable::onlinetable(onlinetable&& o) noexcept
    : state(o.state), err(o.err), entries(std::exchange(o.entries, nullptr)), slots(o.slots) {
  o.state = tablestate::none;
  o.slots = 0;
}

onlinetable& onlinetable::operator=(onlinetable&& o) noexcept {
  if (this != &o) {
    if (entries)
      shmdt(entries);
    state = std::exchange(o.state, tablestate::none);
    err = o.err;
    entries = std::exchange(o.entries, nullptr);
    slots = std::exchange(o.slots, 0);
  }
  return *this;
}
