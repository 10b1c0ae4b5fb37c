// A session's action worded as people read it.
#include "reading/wording.h"

#include <cstdio>

namespace reading {

std::string humansize(double n) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  for (; n >= 1024 && u < 4; u++)
    n /= 1024;
  char buf[64];
  std::snprintf(buf, sizeof buf, u ? "%.1f %s" : "%.0f %s", n, units[u]);
  return buf;
}

transferwords transferof(const session& s) {
  double rate = shownrate(s);
  return {s.action == listing::doing::upload ? "Put: " : "Get: ", listing::transferfile(s.command),
          " (" + humansize(s.bytes) + " at " + humansize(rate) + "/s)"};
}

std::string actiontext(const session& s, timeval now, listing::doing& d) {
  std::string out;
  if (!listing::istransfer(s.action)) {  // what it does was found at the reading's clock
    d = listing::makeaction(activityof(s), now, out);
    return out;
  }
  d = s.action;
  transferwords w = transferof(s);
  out.append(w.verb).append(w.file).append(w.tail);
  return out;
}

}  // namespace reading
