// One reading of the online table.
#include "reading/reading.h"

#include <cstdio>
#include <cstring>

#include "text/clock.h"

reading::reading(key_t k, const char* path) : key(k), listpath(path), now(nowtv()) {
  list = load_hidden_dirs(listerr, listpath);
  if (listerr)
    return;
  table = onlinetable(key);
}

reading::~reading() {
  free_hidden_dirs(list);
}

std::string downreason(const reading& r) {
  if (r.listerr)
    return std::string("cannot read ") + r.listpath + ": " + hiddenerror(r.listerr);
  if (r.table.state == tablestate::refused)
    return std::string("cannot attach the online table: ") + std::strerror(r.table.err);
  if (r.table.state == tablestate::none) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "no online table under key 0x%x", static_cast<unsigned>(r.key));
    return buf;
  }
  return "";
}
