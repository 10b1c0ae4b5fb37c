// The floor the report is measured against: the work no report can skip.
// Attaches the online table read-only, looks up one group per slot in use
// and writes BYTES bytes to standard output.
#include <grp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "table/attach.h"

/// Where the lookups' results go, so that none is optimised away.
volatile unsigned long sink;

int main(int argc, char** argv) {
  long bytes = argc > 1 ? std::atol(argv[1]) : 0;
  int slots = table::attach_online();
  unsigned long names = 0;
  for (int i = 0; i < slots; i++)
    if (table::load(table::online[i].pid) != 0) {
      const group* g = getgrgid(table::load(table::online[i].gid));
      names += g ? std::strlen(g->gr_name) : 3;
    }
  static char chunk[4096];
  std::memset(chunk, '-', sizeof chunk);
  for (long left = bytes; left > 0; left -= sizeof chunk)
    std::fwrite(chunk, 1, left < 4096 ? left : 4096, stdout);
  sink = names;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
