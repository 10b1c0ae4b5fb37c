// One reading of the online table.
#include "reading/reading.h"

#include <malloc.h>

#include <ctime>

#include "text/clock.h"

namespace reading {

namespace {
const auto nolist = std::make_shared<const listing::hiddenlist>();

/// Returns whether two stats are of the same file, unchanged.
bool samefile(const struct stat& a, const struct stat& b) {
  auto same = [](timespec x, timespec y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

/// Reads k's list again unless its file is the one read last. A file
/// changed within a second of its reading may change again with the same
/// time stamps, which count in coarse ticks: it is read again at every
/// reading until its stamps are a second older than the reading was.
void keeplist(keptreading& k) {
  struct stat st;
  if (k.trusted && stat(k.listpath.c_str(), &st) == 0 && samefile(st, k.id))
    return;
  timespec began;
  clock_gettime(CLOCK_REALTIME, &began);
  auto l = std::make_shared<listing::hiddenlist>();
  bool whole = listing::loadlist(k.listpath.c_str(), *l, k.fault, &k.id);
  k.list = whole ? std::move(l) : nullptr;
  auto older = [&](timespec t) { return t.tv_sec + 1 < began.tv_sec; };
  k.trusted = whole && k.id.st_ino != 0 && older(k.id.st_mtim) && older(k.id.st_ctim);
  // A large list's working memory, a sort of twice the list's size, goes
  // back to the system now, not when the heap's top next shrinks.
  if (k.id.st_size > (1 << 20))
    malloc_trim(0);
}
}  // namespace

reading::reading(key_t k, const char* path) : key(k), listpath(path), now(text::nowtv()) {
  auto l = std::make_shared<listing::hiddenlist>();
  struct stat st;
  if (!listing::loadlist(path, *l, fault, &st)) {
    list = nolist;
    return;
  }
  list = std::move(l);
  table = table::onlinetable(key);
}

reading::reading(keptreading& k) : key(k.key), listpath(k.listpath) {
  {
    std::lock_guard<std::mutex> hold(k.listlock);
    keeplist(k);
    list = k.list ? k.list : nolist;
    fault = k.fault;
  }
  if (!fault.err)
    keptattach(k, table);
  now = text::nowtv();  // after the list: a reading waits for one that changed
}

void keptattach(keptreading& k, table::onlinetable& t) {
  std::lock_guard<std::mutex> hold(k.tablelock);
  table::keeptable(k.table, k.key);
  t = k.table;
}

std::string downreason(const reading& r) {
  if (r.fault.err)
    return "cannot read " + r.listpath + ": " + listing::listreason(r.fault);
  return table::tablereason(r.table, r.key);
}

}  // namespace reading
