// The online table's read side: an attachment that its holder owns.
#include "table/online.h"

#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "text/number.h"

namespace table {

int slotcount(uint64_t size) {
  uint64_t n = size / sizeof(online_entry);
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

bool parsekey(const char* s, key_t& key) {
  std::string_view text(s);
  bool hex = text.starts_with("0x") || text.starts_with("0X");
  int64_t v;
  if (!text::parseint(text.substr(hex ? 2 : 0), 1, UINT32_MAX, v, hex ? 16 : 10))
    return false;
  key = static_cast<key_t>(static_cast<uint32_t>(v));
  return true;
}

std::string keyfault(const char* s) {
  key_t key;
  if (parsekey(s, key))
    return "";
  std::string_view t(s);
  bool hex = t.starts_with("0x") || t.starts_with("0X");
  std::string_view digits = t.substr(hex ? 2 : 0);
  if (!digits.empty() &&
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == digits.npos)
    return digits.find_first_not_of('0') == digits.npos ? "0 is no table's key (it is IPC_PRIVATE)"
                                                        : "beyond the 32 bits a key holds";
  return "a key is hex after 0x, or decimal, as in 0x0000dead";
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
  int shm = shmget(key, 0, 0);
  if (shm == -1)
    return;
  // The size comes first, from the segment the identifier names, so that
  // a segment too large is never mapped.
  shmid_ds buf;
  if (shmctl(shm, IPC_STAT, &buf) != 0) {
    state = tablestate::refused;
    err = errno;
    return;
  }
  if (buf.shm_segsz / sizeof(online_entry) > maxslots) {
    state = tablestate::refused;
    err = EFBIG;
    size = buf.shm_segsz;
    return;
  }
  void* p = shmat(shm, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) {
    state = tablestate::refused;
    err = errno;
    return;
  }
  hold = std::shared_ptr<const void>(p, [](const void* q) { shmdt(q); });
  state = tablestate::attached;
  entries = static_cast<const online_entry*>(p);
  slots = slotcount(buf.shm_segsz);
  id = shm;
  populate(entries, slots);
}

onlinetable::onlinetable(onlinetable&& o) noexcept
    : state(std::exchange(o.state, tablestate::none)),
      err(o.err),
      entries(std::exchange(o.entries, nullptr)),
      slots(std::exchange(o.slots, 0)),
      id(std::exchange(o.id, -1)),
      size(o.size),
      hold(std::move(o.hold)) {}

onlinetable& onlinetable::operator=(onlinetable&& o) noexcept {
  if (this != &o) {
    state = std::exchange(o.state, tablestate::none);
    err = o.err;
    entries = std::exchange(o.entries, nullptr);
    slots = std::exchange(o.slots, 0);
    id = std::exchange(o.id, -1);
    size = o.size;
    hold = std::move(o.hold);
  }
  return *this;
}

void keeptable(onlinetable& t, key_t key) {
  if (t.state == tablestate::attached && shmget(key, 0, 0) == t.id) {
    // A removed segment no longer answers to its key, so the test above
    // alone would do; the flag says so where the kernel keeps it.
    shmid_ds buf;
    if (shmctl(t.id, IPC_STAT, &buf) == 0 && !(buf.shm_perm.mode & SHM_DEST))
      return;
  }
  t = onlinetable(key);
}

std::string tablereason(const onlinetable& t, key_t key) {
  char buf[160];
  if (t.state == tablestate::attached)
    return "";
  if (t.state == tablestate::none)
    std::snprintf(buf, sizeof buf, "no online table under key 0x%x", static_cast<unsigned>(key));
  else if (t.err == EFBIG)
    std::snprintf(buf, sizeof buf,
                  "refused the online table: its segment of %llu bytes is over the limit of %d "
                  "slots (%llu bytes)",
                  static_cast<unsigned long long>(t.size), maxslots,
                  static_cast<unsigned long long>(maxslots) * sizeof(online_entry));
  else
    std::snprintf(buf, sizeof buf, "cannot attach the online table: %s", std::strerror(t.err));
  return buf;
}

}  // namespace table
