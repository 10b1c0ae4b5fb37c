// The hidden-directory list held compactly.
#include "listing/hiddenlist.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "text/util.h"

namespace listing {

namespace {
/// Returns the first four bytes of entry e, NUL-padded, as a number:
/// keys sort as the bytes do, for an entry holds no NUL.
uint64_t keyof(std::string_view e) {
  uint64_t k = 0;
  for (size_t i = 0; i < 4; i++)
    k = k << 8 | (i < e.size() ? static_cast<unsigned char>(e[i]) : 0);
  return k;
}

/// Returns the entry of text that begins at byte at. Entries are short:
/// a loop is quicker than a call of memchr for each.
std::string_view entryat(std::string_view text, size_t at) {
  size_t lf = at;
  while (text[lf] != '\n')
    lf++;
  return text.substr(at, lf - at);
}

/// Returns the entry of l.text that holds byte i, from its first byte.
size_t entrystart(const hiddenlist& l, size_t i, size_t lo) {
  while (i > lo && l.text[i - 1] != '\n')
    i--;
  return i;
}
/// Sorts v: in place by the eight highest bits in which its numbers
/// differ (American flag sort), then each of those 256 runs on its own,
/// each small enough to stay in the cache while it is sorted.
void sortnumbers(std::vector<uint64_t>& v) {
  uint64_t differ = 0;
  for (uint64_t x : v)
    differ |= x ^ v[0];
  if (differ == 0)
    return;
  int high = 63 - __builtin_clzll(differ), shift = high < 7 ? 0 : high - 7;
  auto digit = [shift](uint64_t x) { return static_cast<size_t>(x >> shift & 0xff); };
  size_t count[256] = {}, start[257], next[256];
  for (uint64_t x : v)
    count[digit(x)]++;
  start[0] = 0;
  for (size_t d = 0; d < 256; d++) {
    next[d] = start[d];
    start[d + 1] = start[d] + count[d];
  }
  for (size_t d = 0; d < 256; d++)
    while (next[d] < start[d + 1]) {
      uint64_t x = v[next[d]];
      for (size_t e; (e = digit(x)) != d;)
        std::swap(x, v[next[e]++]);
      v[next[d]++] = x;
    }
  for (size_t d = 0; d < 256; d++)
    std::sort(v.begin() + static_cast<std::ptrdiff_t>(start[d]),
              v.begin() + static_cast<std::ptrdiff_t>(start[d + 1]));
}
}  // namespace

void makelist(std::string_view text, hiddenlist& l) {
  // Each entry as its key above its offset, sorted as numbers, then each
  // run of one key by the text: most entries end their comparisons within
  // the key, without a read of the text. Making the list of 2.5 M entries
  // of three bytes took 0.86 s sorted by the text alone, 0.38 with a key
  // beside the offset, 0.30 as one number, 0.21 with sortnumbers' first
  // pass (bench/listcost.py times the whole reading). A list of 4 GiB or
  // more is refused before it is made.
  std::vector<uint64_t> order;
  for (size_t at = 0; at < text.size(); at += entryat(text, at).size() + 1)
    order.push_back(keyof(entryat(text, at)) << 32 | at);
  sortnumbers(order);
  // An entry of three bytes or fewer is its key, whose fourth byte is 0:
  // a run of its key holds it alone, and it is written from the key
  // without a read of the text, which a sort has left in no order.
  auto short3 = [](uint64_t e) { return (e >> 32 & 0xff) == 0; };
  auto view = [&](uint64_t e) { return entryat(text, static_cast<uint32_t>(e)); };
  for (size_t i = 0, j; i < order.size(); i = j) {
    for (j = i + 1; j < order.size() && order[j] >> 32 == order[i] >> 32; j++) {
    }
    if (j - i > 1 && !short3(order[i]))
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(i),
                order.begin() + static_cast<std::ptrdiff_t>(j),
                [&](uint64_t a, uint64_t b) { return view(a) < view(b); });
  }
  l.text.clear();
  l.text.reserve(text.size());  // never more: last stays where it is
  std::string_view last;
  for (uint64_t o : order) {
    char key[4];
    std::string_view e;
    if (short3(o)) {
      size_t n = 0;
      for (int shift = 56; shift > 32 && (key[n] = static_cast<char>(o >> shift & 0xff));
           shift -= 8)
        n++;
      e = {key, n};
    } else {
      e = view(o);
    }
    if (!last.empty() && e.starts_with(last))
      continue;  // sorted, whatever begins with last follows it at once
    size_t at = l.text.size();
    l.text.append(e).push_back('\n');
    last = std::string_view(l.text).substr(at, e.size());
  }
  l.text.shrink_to_fit();
}

bool listof(std::string bytes, hiddenlist& l, listfault& fault) {
  l.text.clear();
  try {
    std::string text;
    text.reserve(bytes.size());
    bool ok = entriesof(bytes, text, fault);
    std::string().swap(bytes);
    if (ok) {
      makelist(text, l);
      return true;
    }
  } catch (const std::bad_alloc&) {
    fault.err = ENOMEM;
  }
  l.text.clear();
  l.text.shrink_to_fit();
  return false;
}

bool loadlist(const char* path, bool named, hiddenlist& l, listfault& fault) {
  std::string bytes;
  l.text.clear();
  try {
    if (!readsettled(path, named, bytes, fault))
      return false;
  } catch (const std::bad_alloc&) {
    fault.err = ENOMEM;
    return false;
  }
  return listof(std::move(bytes), l, fault);
}

bool takelook(keptlist& k, listsum sum, double now, bool writing, bool wrote) {
  if (k.whole && sum == k.wholesum) {
    k.fresh = nullptr;  // back to the whole list's bytes, or never left them
    return true;
  }
  if (!k.fresh || sum != k.freshsum)
    return false;
  if (wrote)
    k.freshsince = now;  // the same bytes again, written anew: they hold from now
  else if (!writing && now - k.freshsince >= holdtime) {
    k.whole = std::move(k.fresh);
    k.wholesum = sum;
    k.fresh = nullptr;
  }
  return true;
}

void takefresh(keptlist& k, std::shared_ptr<const hiddenlist> l, listsum sum, double now) {
  k.fresh = std::move(l);
  k.freshsum = sum;
  k.freshsince = now;
}

bool hiddendir(std::string_view cwd, const hiddenlist& l) {
  char folded[300];  // no entry is longer: the rest of cwd never counts
  size_t n = std::min(cwd.size(), sizeof folded);
  for (size_t i = 0; i < n; i++)
    folded[i] = static_cast<char>(text::lowerbyte(cwd[i]));
  std::string_view dir(folded, n), text(l.text);
  // The greatest entry at or before dir: entries start at lo or later,
  // and the first one after dir starts at hi or earlier.
  size_t lo = 0, hi = text.size(), best = text.size();
  while (lo < hi) {
    size_t s = entrystart(l, lo + (hi - lo) / 2, lo);
    size_t lf = text.find('\n', s);
    if (text.substr(s, lf - s) <= dir) {
      best = s;
      lo = lf + 1;
    } else {
      hi = s;
    }
  }
  return best < text.size() && dir.starts_with(text.substr(best, text.find('\n', best) - best));
}

}  // namespace listing
