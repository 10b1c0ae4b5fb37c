// One reading of the online table.
#include "reading/reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/clock.h"

reading::reading(key_t k, const char* path) : key(k), listpath(path), now(nowtv()) {
  list = load_hidden_dirs(listerr, listpath);
  if (listerr)
    return;
  table = openonline(slots, key);
  tableerr = table == tablestate::refused ? errno : 0;
  if (table != tablestate::attached)
    slots = 0;
}

reading::~reading() {
  if (table == tablestate::attached)
    closeonline();
  free_hidden_dirs(list);
}

std::string downreason(const reading& r) {
  if (r.listerr)
    return std::string("cannot read ") + r.listpath + ": " + hiddenerror(r.listerr);
  if (r.table == tablestate::refused)
    return std::string("cannot attach the online table: ") + std::strerror(r.tableerr);
  if (r.table == tablestate::none) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "no online table under key 0x%x", static_cast<unsigned>(r.key));
    return buf;
  }
  return "";
}
