// Placeholder expansion over runs of template and inserted text.
#include "text/fmt.h"

#include <algorithm>
#include <cstring>

namespace {
/// Bytes kept readable past a text's template copy and inserted bytes, so
/// that a short run is copied as one block.
constexpr size_t fmtblock = 32;

/// Reads decimal digits at conv[i...], saturating; advances i.
size_t digits(std::string_view conv, size_t& i) {
  size_t n = 0;
  for (; i < conv.size() && conv[i] >= '0' && conv[i] <= '9'; i++)
    n = n > SIZE_MAX / 10 - 1 ? SIZE_MAX : n * 10 + (conv[i] - '0');
  return n;
}

/// Splits template run r at the marker m and the name's end after, putting
/// the inserted run ins between; returns the index of the run after ins.
uint32_t splitat(fmt_text& t, uint32_t r, uint32_t m, uint32_t after, fmt_run ins) {
  fmt_run run = t.runs[r];
  uint32_t end = run.off + run.len;
  ins.next = run.next;
  if (after < end) {
    ins.next = static_cast<uint32_t>(t.runs.size());
    t.runs.push_back({after, end - after, run.next, 0, false});
  }
  if (m == run.off) {
    t.runs[r] = ins;
  } else {
    t.runs[r].len = m - run.off;
    t.runs[r].next = static_cast<uint32_t>(t.runs.size());
    t.runs.push_back(ins);
    r = t.runs[r].next;
  }
  return t.runs[r].next;
}

/// Returns whether a and b hold the same bytes; short names stay inline.
inline bool sameword(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size())
    return false;
  if (n < 4 || n > 8)
    return std::memcmp(a.data(), b.data(), n) == 0;
  uint32_t a0, a1, b0, b1;
  std::memcpy(&a0, a.data(), 4);
  std::memcpy(&a1, a.data() + n - 4, 4);
  std::memcpy(&b0, b.data(), 4);
  std::memcpy(&b1, b.data() + n - 4, 4);
  return a0 == b0 && a1 == b1;
}

/// Copies the N bytes at s, and the N ending at s + n, to d alike.
template <size_t N>
inline void copyends(char* d, const char* s, size_t n) {
  char a[N], b[N];
  std::memcpy(a, s, N);
  std::memcpy(b, s + n - N, N);
  std::memcpy(d, a, N);
  std::memcpy(d + n - N, b, N);
}

/// Copies n bytes from s to d; short copies stay inline.
inline void copybytes(char* d, const char* s, size_t n) {
  if (n > 32)
    std::memcpy(d, s, n);
  else if (n >= 16)
    copyends<16>(d, s, n);
  else if (n >= 8)
    copyends<8>(d, s, n);
  else if (n >= 4)
    copyends<4>(d, s, n);
  else if (n) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

/// Copies the fmtblock bytes at s to d.
inline void copyblock(char* d, const char* s) {
  char b[fmtblock];
  std::memcpy(b, s, fmtblock);
  std::memcpy(d, b, fmtblock);
}

/// Copies a run of n bytes from s to d, with fmtblock bytes readable at s
/// and writable at d, whatever n.
inline void copyrun(char* d, const char* s, size_t n) {
  if (n <= fmtblock)
    copyblock(d, s);
  else
    std::memcpy(d, s, n);
}

/// Sets n bytes at d to spaces, with fmtblock bytes writable at d.
inline void spaces(char* d, size_t n) {
  static constexpr char blank[fmtblock] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                           ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                           ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (n <= fmtblock)
    copyblock(d, blank);
  else
    std::memset(d, ' ', n);
}

/// Formats value by conv into t's inserted bytes, keeping fmtblock bytes
/// of room after them; returns its run.
inline fmt_run insert(fmt_text& t, const fmt_conv& c, std::string_view value, uint32_t slot) {
  size_t n = c.known && value.size() > c.prec ? c.prec : value.size();
  size_t width = c.known && n < c.width ? c.width : n, at = t.vlen;
  if (t.vals.size() < at + width + fmtblock)
    t.vals.resize(std::max(2 * t.vals.size(), at + width + fmtblock));
  char* d = t.vals.data() + at;
  size_t pad = width - n;
  if (pad)
    spaces(c.left ? d + n : d, pad);
  copybytes(c.left ? d : d + pad, value.data(), n);
  t.vlen = at + width;
  return {static_cast<uint32_t>(at), static_cast<uint32_t>(width), nrun, slot, true};
}

/// Formats value into each replacement of the replayed call st; returns
/// how many there are.
int refill(fmt_text& t, const fmt_step& st, std::string_view value) {
  for (uint32_t k = st.first, end = st.first + st.count; k < end; k++)
    t.got[k] = insert(t, t.splits[k].conv, value, k);
  return static_cast<int>(st.count);
}

/// Ends a replay: rebuilds the runs from the plan's first step calls and
/// the values they inserted.
void materialize(fmt_text& t) {
  t.runs.assign(1, {0, static_cast<uint32_t>(t.tmpl.size()), nrun, 0, false});
  for (size_t s = 0; s < t.step; s++)
    for (uint32_t k = t.plan[s].first; k < t.plan[s].first + t.plan[s].count; k++) {
      const fmt_split& sp = t.splits[k];
      splitat(t, sp.run, sp.marker, sp.name + static_cast<uint32_t>(t.plan[s].name.size()),
              t.got[k]);
    }
  t.replay = false;
}

// A placeholder's name is the first occurrence of the name after a marker,
// within that marker's span. The name holds no marker, so each occurrence
// of it in a template run belongs to the span of the run's last marker
// before it, if any; walking the occurrences in order finds them all.
uint32_t findsplits(fmt_text& t, char marker, std::string_view name,
                    std::string_view value) {
  std::string_view tmpl = t.tmpl;
  uint32_t r = 0, count = 0;
  for (size_t p = tmpl.find(name); p != tmpl.npos && r != nrun; p = tmpl.find(name, p)) {
    while (r != nrun && (t.runs[r].inserted || t.runs[r].off + t.runs[r].len <= p))
      r = t.runs[r].next;
    if (r == nrun)
      break;
    const fmt_run& run = t.runs[r];
    const void* m = p >= run.off && p + name.size() <= run.off + run.len
                        ? memrchr(tmpl.data() + run.off, marker, p - run.off)
                        : nullptr;
    if (!m) {
      p++;
      continue;
    }
    uint32_t mo = static_cast<uint32_t>(static_cast<const char*>(m) - tmpl.data());
    fmt_split sp{r, mo, static_cast<uint32_t>(p), fmtreadconv(tmpl.substr(mo + 1, p - mo - 1))};
    uint32_t slot = static_cast<uint32_t>(t.splits.size());
    t.splits.push_back(sp);
    p += name.size();
    r = splitat(t, r, mo, static_cast<uint32_t>(p), insert(t, sp.conv, value, slot));
    count++;
  }
  return count;
}

/// Appends the runs chained from runs[0] to out.
void joinruns(const fmt_text& t, const std::vector<fmt_run>& runs, std::string& out) {
  size_t n = out.size();
  out.resize(n + t.tmpl.size() + t.vlen);  // room enough
  for (uint32_t r = 0; r != nrun; r = runs[r].next) {
    const fmt_run& run = runs[r];
    copybytes(out.data() + n, (run.inserted ? t.vals : t.tmpl).data() + run.off, run.len);
    n += run.len;
  }
  out.resize(n);
}

/// Appends a replayed fill to out: the last fill's runs in order, each
/// inserted one as got gives it.
void joinreplay(const fmt_text& t, std::string& out) {
  size_t n = out.size();
  out.resize(n + t.tmpl.size() + t.vlen + fmtblock);  // room enough
  char* d = out.data() + n;
  const char *tmpl = t.padded.data(), *vals = t.vals.data();
  for (const fmt_run& r : t.done) {
    const fmt_run& run = r.inserted ? t.got[r.slot] : r;
    copyrun(d, (r.inserted ? vals : tmpl) + run.off, run.len);
    d += run.len;
  }
  out.resize(d - out.data());
}

/// Replaces the placeholders of name by value when not replaying the
/// plan: ends a replay that departs from it, and plans this call anew.
[[gnu::noinline]] int expand(fmt_text& text, char marker, std::string_view name,
                             std::string_view value) {
  if (name.empty() || name.find(marker) != name.npos)
    return 0;
  if (text.replay)
    materialize(text);
  if (text.step < text.plan.size())
    text.splits.resize(text.plan[text.step].first);
  text.plan.resize(text.step);
  uint32_t first = static_cast<uint32_t>(text.splits.size());
  uint32_t count = findsplits(text, marker, name, value);
  text.plan.push_back({marker, std::string(name), first, count});
  text.step++;
  return static_cast<int>(count);
}
}  // namespace

fmt_text makefmt(std::string_view tmpl) {
  fmt_text t;
  fmtreset(t, tmpl);
  return t;
}

void fmtreset(fmt_text& t, std::string_view tmpl) {
  if (t.tmpl == tmpl && !t.plan.empty()) {
    if (!t.replay) {
      t.done.clear();
      for (uint32_t r = 0; r != nrun; r = t.runs[r].next)
        t.done.push_back(t.runs[r]);
      t.donestep = t.step;
    }
    t.replay = true;
    t.got.resize(t.splits.size());
  } else {
    t.tmpl.assign(tmpl);
    t.padded.assign(tmpl);
    t.padded.append(fmtblock, '\0');
    t.plan.clear();
    t.splits.clear();
    t.replay = false;
    t.runs.reserve(16);
    t.plan.reserve(8);
    t.splits.reserve(8);
  }
  t.step = 0;
  t.vlen = 0;
  t.runs.assign(1, {0, static_cast<uint32_t>(tmpl.size()), nrun, 0, false});
}

fmt_conv fmtreadconv(std::string_view conv) {
  fmt_conv c{0, SIZE_MAX, false, true};
  size_t i = 0;
  c.left = i < conv.size() && conv[i] == '-';
  if (c.left)
    i++;
  c.width = digits(conv, i);
  if (i < conv.size() && conv[i] == '.') {
    i++;
    c.prec = digits(conv, i);
  }
  c.known = i == conv.size();
  return c;
}

int fmtparse(fmt_text& text, char marker, std::string_view name,
             std::string_view value) {
  if (text.replay && text.step < text.plan.size()) {
    const fmt_step& st = text.plan[text.step];
    if (st.marker == marker && sameword(st.name, name)) {
      text.step++;
      return refill(text, st, value);
    }
  }
  return expand(text, marker, name, value);
}

std::string_view fmtrun(const fmt_text& text, const fmt_run& r) {
  const std::string& s = r.inserted ? text.vals : text.tmpl;
  return std::string_view(s).substr(r.off, r.len);
}

void fmtjoin(const fmt_text& text, std::string& out) {
  if (!text.replay) {
    joinruns(text, text.runs, out);
  } else if (text.step == text.donestep) {
    joinreplay(text, out);
  } else {
    fmt_text t = text;  // a shorter fill than the plan's: rebuild its runs
    materialize(t);
    joinruns(t, t.runs, out);
  }
}

std::string fmtjoin(const fmt_text& text) {
  std::string out;
  fmtjoin(text, out);
  return out;
}
