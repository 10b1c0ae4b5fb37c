// The hidden-directory list held compactly.
#include "listing/hiddenlist.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include "text/util.h"

namespace {
/// An entry of a text in readentries' form: no entry is longer than a
/// piece, and a list of 4 GiB or more is refused before it is made.
struct span {
  uint32_t at;
  uint16_t n;
};

/// Returns the entry of l.text that holds byte i, from its first byte.
size_t entrystart(const hiddenlist& l, size_t i, size_t lo) {
  while (i > lo && l.text[i - 1] != '\n')
    i--;
  return i;
}
}  // namespace

void makelist(std::string_view text, hiddenlist& l) {
  std::vector<span> spans;
  for (size_t at = 0, lf; at < text.size(); at = lf + 1) {
    lf = text.find('\n', at);
    spans.push_back({static_cast<uint32_t>(at), static_cast<uint16_t>(lf - at)});
  }
  auto view = [&](span s) { return text.substr(s.at, s.n); };
  std::sort(spans.begin(), spans.end(), [&](span a, span b) { return view(a) < view(b); });
  l.text.clear();
  l.text.reserve(text.size());
  std::string_view last;
  bool any = false;
  for (span s : spans) {
    std::string_view e = view(s);
    if (any && e.starts_with(last))
      continue;  // sorted, whatever begins with last follows it at once
    l.text.append(e).push_back('\n');
    last = e;
    any = true;
  }
  l.text.shrink_to_fit();
}

bool loadlist(const char* path, hiddenlist& l, listfault& fault, struct stat* st) {
  l.text.clear();
  *st = {};
  int fd = openlist(path, fault, st);
  if (fd == -1)
    return fault.err == 0;
  FILE* f = fdopen(fd, "r");
  if (!f) {
    fault.err = errno;
    close(fd);
    return false;
  }
  bool ok = false;
  try {
    std::string text;
    if (st->st_size > 0 && static_cast<uint64_t>(st->st_size) < UINT32_MAX)
      text.reserve(static_cast<size_t>(st->st_size));
    ok = readentries(f, text, fault);
    if (ok && text.size() >= UINT32_MAX) {
      fault.err = EFBIG;
      ok = false;
    }
    if (ok)
      makelist(text, l);
  } catch (const std::bad_alloc&) {
    fault.err = ENOMEM;
    ok = false;
  }
  std::fclose(f);
  if (!ok)
    l.text.clear();
  return ok;
}

bool hiddendir(std::string_view cwd, const hiddenlist& l) {
  char folded[300];  // no entry is longer: the rest of cwd never counts
  size_t n = std::min(cwd.size(), sizeof folded);
  for (size_t i = 0; i < n; i++)
    folded[i] = static_cast<char>(lowerbyte(cwd[i]));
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
