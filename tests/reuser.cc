// A busy server for the slot reuse tests: logs every slot of the online
// table out and in again as fast as it can, alternating a shown user and a
// hidden one, writing the fields one at a time in the server's order: at
// logout the pid is cleared first, then the texts (NULs over each, its
// first byte first) and the byte count; at login the pid comes first,
// then directory, user, command, byte count and start. A reader can still
// meet a text half written, but never with the last login's bytes behind
// it: no reader that reads a field once could tell those from the new
// login's own. The hidden user downloads HIDDENFILE with 777777 bytes so
// far, the shown one uploads with 1111. Each login stays for a random 0 to
// 2 microseconds: any longer and readers would rarely meet a change, any
// shorter and none would ever see a whole login. After one pass it goes on
// in the background and prints its pid; it stops after SECONDS (default
// 60).
//   reuser [SECONDS]
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tools/onlinesim/server.h"

namespace {
/// Writes text into field f, NUL-ended, a byte at a time and in order.
template <size_t N>
void settext(char (&f)[N], const char* text) {
  volatile char* p = f;
  size_t i = 0;
  for (; text[i] && i + 1 < N; i++)
    p[i] = text[i];
  p[i] = '\0';
}

/// Clears text field f as the server does at logout: a NUL over each byte
/// of its text, the first one first, so that it reads as empty from there.
template <size_t N>
void cleartext(char (&f)[N]) {
  volatile char* p = f;
  for (size_t i = 0; i < N && p[i] != '\0'; i++)
    p[i] = '\0';
}

/// Waits for us microseconds without giving up the processor.
void spin(long us) {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do
    clock_gettime(CLOCK_MONOTONIC, &now);
  while ((now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000 < us);
}

/// Stores v into the integer field f.
template <class T>
void store(T& f, T v) {
  *static_cast<volatile T*>(&f) = v;
}
}  // namespace

int main(int argc, char** argv) {
  int id = shmget(table::onlinekey, 0, 0);
  table::online_entry* t = id == -1 ? nullptr : sim::attachrw(id);
  shmid_ds ds;
  if (!t || shmctl(id, IPC_STAT, &ds) != 0)
    return 1;
  size_t slots = ds.shm_segsz / sizeof(table::online_entry);
  time_t end = std::time(nullptr) + (argc > 1 ? std::atoi(argv[1]) : 60);
  int32_t pid = 100000;
  for (size_t k = 0; std::time(nullptr) < end; k++) {
    if (k == 1) {  // every slot reused once: the readers may start
      pid_t child = fork();
      if (child != 0) {
        std::printf("%d\n", child);
        return child == -1;
      }
      if (!std::freopen("/dev/null", "w", stdout))  // the shell waits for it to close
        return 1;
    }
    for (size_t i = 0; i < slots; i++) {
      bool hidden = (k + i) % 2;
      table::online_entry& e = t[i];
      store(e.pid, 0);
      cleartext(e.cwd);
      cleartext(e.user);
      cleartext(e.command);
      store(e.xfer_bytes, 0u);
      store(e.pid, ++pid);
      settext(e.cwd, hidden ? "/site/private/x" : "/site/pub");
      settext(e.user, hidden ? "hiddenuser" : "shownuser");
      settext(e.command, hidden ? "RETR HIDDENFILE" : "STOR shownfile");
      store(e.xfer_bytes, hidden ? 777777u : 1111u);
      store(e.activity_sec, static_cast<int32_t>(std::time(nullptr) - (hidden ? 7 : 1)));
      spin(std::rand() % 3);
    }
  }
  sim::detachrw(t);
  return 0;
}
