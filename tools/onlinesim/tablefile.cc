// The stand-in server's table file.
#include "tools/onlinesim/tablefile.h"

#include <grp.h>

#include <atomic>
#include <cstring>

#include "text/number.h"

namespace sim {

namespace {
constexpr int64_t maxslots = 10'000'000;

/// Returns the value of hex digit c, or -1.
int hexval(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

/// Parses seconds with up to six decimals into microseconds.
bool parsesecs(std::string_view s, int64_t& us) {
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot), frac;
  if (dot != s.npos)
    frac = s.substr(dot + 1);
  bool neg = !whole.empty() && whole[0] == '-';
  if (neg)
    whole.remove_prefix(1);
  int64_t sec = 0, f = 0;
  if (whole.empty() || frac.size() > 6 || (dot != s.npos && frac.empty()))
    return false;
  if (!text::parseint(whole, 0, int64_t{1} << 40, sec))
    return false;
  for (size_t i = 0; i < 6; i++) {
    if (i < frac.size() && (frac[i] < '0' || frac[i] > '9'))
      return false;
    f = f * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  }
  us = sec * 1000000 + f;
  if (neg)
    us = -us;
  return true;
}

/// Stores text value into a field of width n; false if it does not fit.
bool settext(char* field, size_t n, std::string_view value, std::string& err) {
  std::string v;
  if (!unescape(value, v)) {
    err = "bad escape in \"" + std::string(value) + "\"";
    return false;
  }
  if (v.size() > n) {
    err = "text of " + std::to_string(v.size()) + " bytes, field holds " + std::to_string(n);
    return false;
  }
  std::memset(field, 0, n);
  std::memcpy(field, v.data(), v.size());
  return true;
}

/// Applies one key and value to the slot s.
bool setfield(simslot& s, std::string_view key, std::string_view value, std::string& err) {
  table::online_entry& e = s.e;
  int64_t v = 0;
  auto num = [&](int64_t lo, int64_t hi) {
    if (text::parseint(value, lo, hi, v))
      return true;
    err = std::string(key) + ": bad number \"" + std::string(value) + "\"";
    return false;
  };
  auto secs = [&](std::optional<int64_t>& ago) {
    int64_t us;
    if (!parsesecs(value, us)) {
      err = std::string(key) + ": bad seconds \"" + std::string(value) + "\"";
      return false;
    }
    ago = us;
    return true;
  };
  if (key == "user")
    return settext(e.user, sizeof e.user, value, err);
  if (key == "tagline")
    return settext(e.tagline, sizeof e.tagline, value, err);
  if (key == "command")
    return settext(e.command, sizeof e.command, value, err);
  if (key == "cwd")
    return settext(e.cwd, sizeof e.cwd, value, err);
  if (key == "login")
    return secs(s.loginago);
  if (key == "activity")
    return secs(s.activityago);
  if (key == "gid")
    return num(0, UINT32_MAX) && (e.gid = v, true);
  if (key == "bytes")
    return num(0, UINT32_MAX) && (e.xfer_bytes = v, true);
  if (key == "login_time")
    return num(INT32_MIN, INT32_MAX) && (e.login_time = v, s.loginago.reset(), true);
  if (key == "activity_sec")
    return num(INT32_MIN, INT32_MAX) && (e.activity_sec = v, s.activityago.reset(), true);
  if (key == "activity_usec")
    return num(INT32_MIN, INT32_MAX) && (e.activity_usec = v, s.activityago.reset(), true);
  if (key == "pid") {
    s.caller = value == "caller";
    return s.caller || (num(INT32_MIN, INT32_MAX) && (e.pid = v, true));
  }
  if (key == "group") {
    std::string name(value);
    const group* g = getgrnam(name.c_str());
    if (!g) {
      err = "no group named \"" + name + "\"";
      return false;
    }
    e.gid = g->gr_gid;
    return true;
  }
  err = "unknown key \"" + std::string(key) + "\"";
  return false;
}

/// Applies one line to the table.
bool parseline(std::string_view key,
               std::string_view value,
               simtable& t,
               std::string& err,
               int lineno) {
  int64_t v = 0;
  if (key == "slot") {
    if (!text::parseint(value, 0, maxslots - 1, v)) {
      err = "bad slot number \"" + std::string(value) + "\"";
      return false;
    }
    t.slots.push_back(simslot{});
    t.slots.back().index = static_cast<int>(v);
    t.slots.back().line = lineno;
    return true;
  }
  if (key == "slots" || key == "size") {
    int64_t& dst = key == "slots" ? t.count : t.size;
    if (dst != -1) {
      err = std::string(key) + " given twice";
      return false;
    }
    if (!text::parseint(value, key == "slots" ? 0 : 1, key == "slots" ? maxslots : maxslots * 880,
                        v)) {
      err = "bad " + std::string(key) + " \"" + std::string(value) + "\"";
      return false;
    }
    dst = v;
    return true;
  }
  if (t.slots.empty()) {
    err.assign(1, '"').append(key).append("\" before the first slot");
    return false;
  }
  return setfield(t.slots.back(), key, value, err);
}

/// Returns s without leading (front) or trailing blanks, tabs and CRs.
std::string_view strip(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == s.npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}
}  // namespace

bool unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i == in.size())
      return false;
    switch (in[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        int hi = i + 1 < in.size() ? hexval(in[i + 1]) : -1;
        int lo = i + 2 < in.size() ? hexval(in[i + 2]) : -1;
        if (hi < 0 || lo < 0)
          return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool parsetable(std::string_view text, simtable& t, std::string& err) {
  int lineno = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = strip(text.substr(0, nl));
    text = nl == text.npos ? std::string_view{} : text.substr(nl + 1);
    lineno++;
    if (line.empty() || line[0] == '#')
      continue;
    size_t sp = line.find_first_of(" \t");
    std::string_view key = line.substr(0, sp);
    std::string_view value = sp == line.npos ? std::string_view{} : strip(line.substr(sp));
    if (line.find('\0') != line.npos) {
      err = std::to_string(lineno) + ": NUL byte in line; write it as \\x00";
      return false;
    }
    if (!parseline(key, value, t, err, lineno)) {
      err = std::to_string(lineno) + ": " + err;
      return false;
    }
  }
  uint64_t whole = segsize(t) / sizeof(table::online_entry);
  std::vector<bool> seen(whole);
  for (const simslot& s : t.slots) {
    std::string at = std::to_string(s.line) + ": slot " + std::to_string(s.index);
    if (static_cast<uint64_t>(s.index) >= whole) {
      err = at + " lies beyond the table's " + std::to_string(whole) + " slots";
      return false;
    }
    if (seen[s.index]) {
      err = at + " listed twice";
      return false;
    }
    seen[s.index] = true;
  }
  if (segsize(t) == 0) {
    err = std::to_string(lineno) + ": the table has no bytes; give slots or size";
    return false;
  }
  return true;
}

uint64_t segsize(const simtable& t) {
  if (t.size != -1)
    return t.size;
  int64_t n = t.count;
  if (n == -1)
    for (const simslot& s : t.slots)
      n = std::max<int64_t>(n, s.index + 1);
  return n < 0 ? 0 : n * sizeof(table::online_entry);
}

namespace {
/// Returns slot s as it lies in the segment, its ages resolved against
/// nowus.
table::online_entry resolve(const simslot& s, int64_t nowus, pid_t self) {
  table::online_entry e = s.e;
  if (s.caller)
    e.pid = self;
  if (s.loginago) {
    int64_t at = nowus - *s.loginago;
    e.login_time = static_cast<int32_t>(at >= 0 ? at / 1000000 : -((-at + 999999) / 1000000));
  }
  if (s.activityago) {
    int64_t at = nowus - *s.activityago;
    int64_t sec = at >= 0 ? at / 1000000 : -((-at + 999999) / 1000000);
    e.activity_sec = static_cast<int32_t>(sec);
    e.activity_usec = static_cast<int32_t>(at - sec * 1000000);
  }
  return e;
}

/// Stores n bytes at to, one by one: volatile stores keep their order
/// among each other, and the others' readers share the segment.
void put(void* to, const void* from, size_t n) {
  volatile char* d = static_cast<volatile char*>(to);
  const char* s = static_cast<const char*>(from);
  for (size_t i = 0; i < n; i++)
    d[i] = s[i];
}

/// Stores want's field at offset off and size n into seg where it
/// differs from was's.
void putif(table::online_entry& seg,
           const table::online_entry& was,
           const table::online_entry& want,
           size_t off,
           size_t n) {
  const char* w = reinterpret_cast<const char*>(&want) + off;
  if (std::memcmp(reinterpret_cast<const char*>(&was) + off, w, n) != 0)
    put(reinterpret_cast<char*>(&seg) + off, w, n);
}

/// Orders the stores before it before those after it, for a reader on
/// another core.
void barrier() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
}
}  // namespace

void filltable(table::online_entry* seg, const simtable& t, timeval now, pid_t self) {
  int64_t nowus = int64_t{now.tv_sec} * 1000000 + now.tv_usec;
  for (const simslot& s : t.slots) {
    table::online_entry e = resolve(s, nowus, self);
    std::memcpy(&seg[s.index], &e, sizeof e);
  }
}

std::vector<table::online_entry> slotsof(const simtable& t, timeval now, pid_t self) {
  std::vector<table::online_entry> out(segsize(t) / sizeof(table::online_entry));
  sim::filltable(out.data(), t, now, self);
  return out;
}

slotedit editof(const table::online_entry& was, const table::online_entry& want) {
  if (std::memcmp(&was, &want, sizeof was) == 0)
    return slotedit::none;
  if (was.pid != 0 && was.pid == want.pid && was.login_time == want.login_time &&
      std::memcmp(was.user, want.user, sizeof was.user) == 0)
    return slotedit::inplace;
  return slotedit::anew;
}

void editslot(table::online_entry& seg,
              const table::online_entry& was,
              const table::online_entry& want) {
  slotedit how = editof(was, want);
  if (how == slotedit::none)
    return;
  table::online_entry from = was;
  if (how == slotedit::anew) {
    table::online_entry none{};
    if (was.pid != 0) {  // the session ends: its pid first
      put(&seg.pid, &none.pid, sizeof none.pid);
      barrier();
    }
    put(&seg, &none, offsetof(table::online_entry, pid));
    barrier();
    from = none;
  }
  // The texts, group and login first, then the count before the start,
  // as the server writes a new command's; the pid of a session that
  // begins comes last.
  static constexpr struct {
    size_t off, n;
  } fields[] = {
      {offsetof(table::online_entry, tagline), sizeof seg.tagline},
      {offsetof(table::online_entry, user), sizeof seg.user},
      {offsetof(table::online_entry, command), sizeof seg.command},
      {offsetof(table::online_entry, cwd), sizeof seg.cwd},
      {offsetof(table::online_entry, gid), sizeof seg.gid},
      {offsetof(table::online_entry, login_time), sizeof seg.login_time},
      {offsetof(table::online_entry, xfer_bytes), sizeof seg.xfer_bytes},
  };
  for (const auto& f : fields)
    putif(seg, from, want, f.off, f.n);
  barrier();
  putif(seg, from, want, offsetof(table::online_entry, activity_sec),
        sizeof seg.activity_sec + sizeof seg.activity_usec);
  barrier();
  putif(seg, from, want, offsetof(table::online_entry, pid), sizeof seg.pid);
}

size_t rewrite(table::online_entry* seg,
               std::span<const table::online_entry> was,
               std::span<const table::online_entry> want) {
  size_t changed = 0;
  for (size_t i = 0; i < want.size() && i < was.size(); i++) {
    changed += editof(was[i], want[i]) != slotedit::none;
    editslot(seg[i], was[i], want[i]);
  }
  return changed;
}

}  // namespace sim
