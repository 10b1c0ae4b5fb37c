// whoson: who is online at the FTP server, and what each user is doing.
#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "listing/entry.h"
#include "listing/hidden.h"
#include "report.h"
#include "table/attach.h"

/// Writes s to standard output.
static void writeout(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

/// Logs why the list could not be read: the report writes no errors.
static void logfailure(const listing::listfault& fault) {
  openlog("whoson", LOG_PID, LOG_AUTHPRIV);
  syslog(LOG_ERR, "%s: %s", listing::hiddenpath, listing::listreason(fault).c_str());
  closelog();
}

int main() {
  // A reader that goes away is a failed write like any other: the report
  // stops writing and still tears down.
  std::signal(SIGPIPE, SIG_IGN);
  listing::listfault fault;
  listing::hidden_dir* list = listing::load_hidden_dirs(fault);
  if (fault.err) {
    logfailure(fault);
    return 1;  // a short list would show users meant to be hidden
  }
  int slots = table::attach_online();
  try {
    pid_t caller = getppid();
    writeout(report::header);
    int num = listing::checkusers(slots, caller, list);
    if (!std::ferror(stdout))
      writeout(report::makefooter(num, slots, listing::dl, listing::ul));
  } catch (const std::bad_alloc&) {
    table::quit(1);  // out of memory: the report ends as after a failed write
  }
  int status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  listing::free_hidden_dirs(list);
  table::quit(status);
}
