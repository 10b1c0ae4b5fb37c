// A server whose transfers run, for the counter tests: every 100 ms each
// slot in use whose command is a transfer moves STEP more bytes (the
// count wrapping at 2^32 as the server's does), and every tenth round
// each begins anew, its count written before its start as the server
// writes a new command's. After SECONDS it holds the table two seconds
// more, so that a sampler that a loaded machine holds back still sees its
// last state, then prints the rounds and the times it began the transfers
// anew to standard error and stops.
//   mover SECONDS [STEP]
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "text/util.h"
#include "tools/onlinesim/server.h"

namespace {
/// Stores v into the integer field f.
template <class T>
void store(T& f, T v) {
  *static_cast<volatile T*>(&f) = v;
}

/// Returns whether slot e is in use with a transfer command.
bool transferring(const table::online_entry& e) {
  table::fieldval<sizeof e.command> cmd = table::fieldtext(e.command);
  return table::load(e.pid) != 0 &&
         (text::caseprefix("STOR", cmd.view()) || text::caseprefix("APPE", cmd.view()) ||
          text::caseprefix("RETR", cmd.view()));
}
}  // namespace

int main(int argc, char** argv) {
  int id = shmget(table::onlinekey, 0, 0);
  table::online_entry* t = id == -1 ? nullptr : sim::attachrw(id);
  shmid_ds ds;
  if (argc < 2 || !t || shmctl(id, IPC_STAT, &ds) != 0)
    return 1;
  size_t slots = ds.shm_segsz / sizeof(table::online_entry);
  uint32_t step = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 100000;
  time_t end = std::time(nullptr) + std::atoi(argv[1]);
  int rounds = 0, begun = 0;
  while (std::time(nullptr) < end) {
    usleep(100000);
    bool anew = ++rounds % 10 == 0;
    begun += anew;
    timeval now;
    gettimeofday(&now, nullptr);
    for (size_t i = 0; i < slots; i++) {
      table::online_entry& e = t[i];
      if (!transferring(e))
        continue;
      if (anew) {
        store(e.xfer_bytes, step);
        store(e.activity_sec, static_cast<int32_t>(now.tv_sec));
        store(e.activity_usec, static_cast<int32_t>(now.tv_usec));
      } else {
        store(e.xfer_bytes, static_cast<uint32_t>(e.xfer_bytes + step));
      }
    }
  }
  sleep(2);
  sim::detachrw(t);
  std::fprintf(stderr, "mover: %d rounds, %d begun\n", rounds, begun);
  return 0;
}
