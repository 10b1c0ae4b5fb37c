// whoson-top's two ways to run.
#include "whoson-top/run.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "jsondoc/csv.h"
#include "whoson-top/batch.h"
#include "whoson-top/keys.h"
#include "whoson-top/rows.h"
#include "whoson-top/screen.h"
#include "whoson-top/term.h"
#include "whoson-top/termtext.h"

namespace top {

namespace {
volatile sig_atomic_t stop = 0;  // the signal that asked it to end, or 0

/// Notes a request to end.
void onsignal(int sig) {
  stop = sig;
}

/// Returns the monotonic clock in seconds.
double monotonic() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/// Sleeps until the monotonic clock shows at, or a signal comes.
void sleepuntil(double at) {
  timespec t;
  t.tv_sec = static_cast<time_t>(at);
  t.tv_nsec = static_cast<long>((at - t.tv_sec) * 1e9);
  while (!stop && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

/// Returns the host's name as the screen shows it.
std::string shownhost(bool utf8) {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || !*name)
    return "this host";
  std::string out;
  screentext(name, utf8, out);
  return out;
}

/// Ends on SIGINT, SIGTERM and SIGHUP once the terminal is given back: a
/// key read or a sleep they cut short returns.
void catchsignals() {
  struct sigaction sa {};
  sa.sa_handler = onsignal;  // no SA_RESTART
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaction(sig, &sa, nullptr);
}
}  // namespace

int runscreen(const topoptions& o) {
  catchsignals();
  std::string why;
  if (!termstart(why)) {
    text::complain(why);
    return 1;
  }
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  screeninfo info{0, 0, utf8, shownhost(utf8), o.delaytext, filtertext(o.keep)};
  viewstate v;
  snapshot snap;
  std::vector<int> shown;
  std::vector<screenline> lines;
  long done = 0;
  double next = 0;
  bool draw = true, gone = false;
  reading::keptreading kept(o.table.key, o.table.list, o.table.named);  // read at every refresh
  while (!stop) {
    if (monotonic() >= next) {
      if (o.count && done == o.count)
        break;
      {
        reading::reading r(kept);
        takesnapshot(r, o.keep, utf8, snap);
      }
      done++;
      next = monotonic() + o.delay;
      draw = true;
    }
    if (draw) {
      termsize(info.width, info.height);
      rowsshown(snap, v, shown);
      layout(snap, v, shown, info, lines);
      draw = false;
      if (!termdraw(lines, v.editing)) {
        gone = true;
        break;
      }
    }
    int ms = static_cast<int>(std::ceil((next - monotonic()) * 1000));
    int key = termkey(ms > 0 ? ms : 0);
    if (key == keygone) {
      gone = true;
      break;
    }
    if (key < 0)
      continue;
    keyresult k =
        applykey(v, key, static_cast<int>(shown.size()), pagerows(info.height, v.editing));
    if (k == keyresult::quit)
      break;
    if (k == keyresult::refresh)
      next = 0;
    draw = draw || k != keyresult::none;
  }
  // A pty's end wakes its reader a moment before the hangup's SIGHUP is
  // sent, where one is: a tenth of a second lets it come and say how
  // this ends. The terminal is then given back as far as it still takes
  // it; the message is for a standard error that went elsewhere.
  if (gone)
    sleepuntil(monotonic() + 0.1);
  termend();
  if (stop)
    return 128 + stop;
  if (gone)
    text::complain("the terminal has gone");
  return gone ? 1 : 0;
}

int runbatch(const topoptions& o) {
  // A reader that goes away ends the lines; it is told by the write.
  std::signal(SIGPIPE, SIG_IGN);
  catchsignals();
  std::string line, lastwhy;
  int status = 0;
  bool headed = !o.csv;  // CSV's header is written with the first reading's rows
  double next = monotonic();
  reading::keptreading kept(o.table.key, o.table.list, o.table.named);  // read at every refresh
  for (long done = 0; !stop && (o.count == 0 || done < o.count); done++) {
    if (done)
      sleepuntil(next);
    if (stop)
      break;
    next = monotonic() + o.delay;
    {
      reading::reading r(kept);
      if (reading::failed(r)) {
        std::string why = reading::downreason(r);
        if (why != lastwhy)  // said once while it lasts
          text::complain(why);
        lastwhy = why;
        status = 1;
        continue;
      }
      lastwhy.clear();
      batchline(r, o.keep, o.csv, line);
    }
    if (!headed)
      line.insert(0, jsondoc::csvhead());
    headed = true;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fflush(stdout) != 0) {
      if (errno == EPIPE)
        return status;
      text::complain(std::string("write error: ") + std::strerror(errno ? errno : EIO));
      return 1;
    }
  }
  return stop ? 128 + stop : status;
}

}  // namespace top
