// The online table: the host server's shared-memory array of login slots.
#pragma once

#include <sys/shm.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace table {

/// Key of the online table's shared-memory segment.
constexpr key_t onlinekey = 0xDEAD;

/// The most slots a table may have, some 880 MiB: every reader refuses a
/// larger segment as no online table, for whoever first makes the key
/// chooses its size, and reading every slot's pid touches every page.
constexpr int maxslots = 1048576;

/// One 880-byte slot of the online table, written by the host server.
struct online_entry {
  char tagline[64];
  char user[24];
  char command[512];
  char cwd[256];
  uint32_t gid;
  int32_t login_time;
  int32_t activity_sec;
  int32_t activity_usec;
  uint32_t xfer_bytes;
  int32_t pid;
};

static_assert(sizeof(online_entry) == 880);
static_assert(offsetof(online_entry, tagline) == 0);
static_assert(offsetof(online_entry, user) == 64);
static_assert(offsetof(online_entry, command) == 88);
static_assert(offsetof(online_entry, cwd) == 600);
static_assert(offsetof(online_entry, gid) == 856);
static_assert(offsetof(online_entry, login_time) == 860);
static_assert(offsetof(online_entry, activity_sec) == 864);
static_assert(offsetof(online_entry, activity_usec) == 868);
static_assert(offsetof(online_entry, xfer_bytes) == 872);
static_assert(offsetof(online_entry, pid) == 876);

/// Reads a table key, hex after "0x" or decimal, into key; false when s
/// is no key (0, IPC_PRIVATE, is none).
bool parsekey(const char* s, key_t& key);

/// Returns why s is no table key, for a usage error; "" when it is one.
std::string keyfault(const char* s);

/// What an attach found: a table attached, none, or one it may not attach.
enum class tablestate { attached, none, refused };

/// A table attached read-only for those who hold the value: its slots and
/// their count, from the segment's status query. Copies share the attach,
/// which ends when the last of them goes; it never removes the table.
struct onlinetable {
  tablestate state = tablestate::none;
  int err = 0;                            // errno of a refused attach
  const online_entry* entries = nullptr;  // slots [0, slots) while attached
  int slots = 0;
  int id = -1;                       // the segment's identifier while attached
  uint64_t size = 0;                 // the segment's bytes, of one refused as too large
  std::shared_ptr<const void> hold;  // the attach, detached with its last holder

  onlinetable() = default;
  /// Gets and attaches the table under key. A status query that fails is
  /// a refused attach, and so is a segment of more than maxslots slots
  /// (err EFBIG), which is not attached at all.
  explicit onlinetable(key_t key);
  onlinetable(const onlinetable&) = default;
  onlinetable& operator=(const onlinetable&) = default;
  onlinetable(onlinetable&& o) noexcept;
  onlinetable& operator=(onlinetable&& o) noexcept;
};

/// Keeps t while the key still gives its segment and the segment is not
/// marked removed; else attaches afresh, or gives none. Saves a scrape
/// the attach and detach, and the page mapping of populate.
void keeptable(onlinetable& t, key_t key);

/// Returns why t, attached or not, is no table to read: "" when it is
/// attached, else the reason every reader gives, naming key.
std::string tablereason(const onlinetable& t, key_t key);

/// Maps the pages of the first slots slots of t in one call, not one fault
/// each: every reader reads every slot. Where the kernel lacks it they
/// fault in as they are read.
void populate(const online_entry* t, int slots);

/// Returns the slot count of a segment of size bytes.
int slotcount(uint64_t size);

/// A text field's value: its bytes up to the first NUL, NUL-ended.
template <size_t N>
struct fieldval {
  char s[N + 1];
  size_t n;
  std::string_view view() const { return {s, n}; }
};

/// Copies a text field up to its first NUL, reading each byte once and
/// none beyond the field's width: the server may rewrite it meanwhile.
template <size_t N>
fieldval<N> fieldtext(const char (&f)[N]) {
  const volatile char* p = f;
  fieldval<N> v;
  size_t n = 0;
  for (char c; n < N && (c = p[n]) != '\0'; n++)
    v.s[n] = c;
  v.s[n] = '\0';
  v.n = n;
  return v;
}

/// Starts fetching the parts of slot e that a report reads; a hint only.
/// The slot's first read otherwise stalls on memory; issued a slot ahead,
/// the fetch hides behind the group lookup. Saves 1.3 to 2.4 per cent of
/// the report's time at 10,000 slots (scripts/bench).
inline void prefetchslot(const online_entry* e) {
  const char* p = reinterpret_cast<const char*>(e);
  for (size_t off :
       {offsetof(online_entry, tagline), offsetof(online_entry, user),
        offsetof(online_entry, command), offsetof(online_entry, cwd),
        offsetof(online_entry, cwd) + 64, offsetof(online_entry, gid), sizeof(online_entry) - 1})
    __builtin_prefetch(p + off);
}

/// Reads an integer field once.
template <class T>
T load(const T& f) {
  return *static_cast<const volatile T*>(&f);
}

/// Reads slot e's directory again into cwd, then its pid; returns whether
/// the slot still holds the login pid. The server writes a login's pid
/// before its directory and clears the pid first at logout, so in this
/// order a pid still the same means the directory is that login's.
inline bool samelogin(const online_entry& e, int32_t pid, fieldval<256>& cwd) {
  std::atomic_thread_fence(std::memory_order_acquire);
  cwd = fieldtext(e.cwd);
  std::atomic_thread_fence(std::memory_order_acquire);
  return load(e.pid) == pid;
}

}  // namespace table
