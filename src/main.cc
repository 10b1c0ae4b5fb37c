// whoson: who is online at the FTP server, and what each user is doing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "listing/entry.h"
#include "listing/hidden.h"
#include "report.h"
#include "table/online.h"

/// Writes s to standard output.
static void writeout(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

int main() {
  bool nomem = false;
  hidden_dir* list = load_hidden_dirs(nomem);
  if (nomem)
    return 1;  // a short list would show users meant to be hidden
  int slots = attach_online();
  pid_t caller = getppid();
  writeout(header);
  int num = checkusers(slots, caller, list);
  writeout(makefooter(num, slots, dl, ul));
  int status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  free_hidden_dirs(list);
  quit(status);
}
