// One reading of the online table.
#include "reading/reading.h"

#include <malloc.h>
#include <xxhash.h>

#include <ctime>

#include "text/clock.h"

namespace reading {

namespace {
const auto nolist = std::make_shared<const listing::hiddenlist>();

/// Returns the digest of a list file's bytes: 128 bits of XXH3, read at
/// some 20 GB/s, so that a list of 10 MB is compared in half a
/// millisecond without a copy of its bytes kept.
listing::listsum sumof(std::string_view bytes) {
  XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return {h.low64, h.high64};
}

/// Returns the steady clock in seconds.
double steadynow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// Gives a large list's working memory, a sort of twice the list's size
/// and its bytes, back to the system now, not when the heap's top next
/// shrinks.
void trimafter(size_t bytes) {
  if (bytes > (1 << 20))
    malloc_trim(0);
}

/// Reads k's list file and takes its bytes into k's lists. The first
/// reading has no last list: it takes the bytes as a one-shot reader does.
/// Every later one takes bytes that differ from the whole list's beside
/// it, until they have held (takelook).
void keeplist(keptreading& k) {
  std::string bytes;
  listing::listfault f;
  const char* path = k.listpath.c_str();
  if (!k.list.whole) {
    auto l = std::make_shared<listing::hiddenlist>();
    bool ok = listing::readsettled(path, k.named, bytes, f);
    size_t size = bytes.size();
    listing::listsum sum = sumof(bytes);
    ok = ok && listing::listof(std::move(bytes), *l, f);
    k.fault = f;
    if (ok) {
      k.list.whole = std::move(l);
      k.list.wholesum = sum;
    }
    bool writing, wrote;
    listing::takewrites(k.watch, path, writing, wrote);  // watched from now on
    trimafter(size);
    return;
  }
  bool settled = false, writing = false, wrote = false;
  bool ok = listing::readonce(path, k.named, bytes, settled, f);
  // After the read: a write while it read is among those taken.
  listing::takewrites(k.watch, path, writing, wrote);
  k.fault = f;
  if (!ok) {
    k.list.fresh = nullptr;  // whatever comes next holds from then on
    return;
  }
  double now = steadynow();
  listing::listsum sum = sumof(bytes);
  if (listing::takelook(k.list, sum, now, writing, wrote))
    return;
  auto l = std::make_shared<listing::hiddenlist>();
  size_t size = bytes.size();
  if (listing::listof(std::move(bytes), *l, k.fault))
    listing::takefresh(k.list, std::move(l), sum, now);
  else
    k.list.fresh = nullptr;
  trimafter(size);
}
}  // namespace

reading::reading(key_t k, const char* path, bool named)
    : key(k), listpath(path), now(text::nowtv()) {
  auto l = std::make_shared<listing::hiddenlist>();
  if (!listing::loadlist(path, named, *l, fault)) {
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
    list = k.list.whole ? k.list.whole : nolist;
    fresh = k.list.fresh;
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
  if (r.fault.err == listing::namedmissing)
    return r.listpath + ": " + listing::listreason(r.fault);
  if (r.fault.err)
    return "cannot read " + r.listpath + ": " + listing::listreason(r.fault);
  return table::tablereason(r.table, r.key);
}

}  // namespace reading
