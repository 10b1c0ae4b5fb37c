// The two-line entry of each visible slot.
#include "listing/entry.h"

#include <grp.h>

#include <cstdio>
#include <cstring>

#include "text/clock.h"
#include "text/fmt.h"
#include "text/util.h"

int dl = 0, ul = 0;

namespace {
// The templates are parsed once; each entry only fills in its values, in
// the order of the names here. A fresh text searched for every entry made
// the report 9 per cent slower at 10,000 slots (paired runs as in
// scripts/bench; 282 against 222 million instructions under callgrind).
constexpr std::string_view transfernames[] = {"FILE", "BYTES", "SPEED"};
const fmt_text entryfmt = fmtplan(entrytemplate, entrynames);
const fmt_text putfmt = fmtplan("Put: @FILE (@BYTES @ @SPEEDK)", transfernames);
const fmt_text getfmt = fmtplan("Get: @FILE (@BYTES @ @SPEEDK)", transfernames);
std::string action;

/// Puts the filled transfer text t for slot i into out.
void transfer(const fmt_text& t, int i, std::string_view cmd, uint32_t bytes, std::string& out) {
  char name[32], num[32], rate[512];
  size_t nname = shownfile(cmd, name);
  size_t nnum = putuint(bytes, num);
  size_t nrate = putfixed1(calc_time(i), rate);
  const std::string_view values[] = {{name, nname}, {num, nnum}, {rate, nrate}};
  fmtfill(t, values, out);
}

/// Returns the group name of gid, cleaned, or "???"; valid until the next call.
std::string_view groupname(gid_t gid) {
  static std::string name;
  const group* g = getgrgid(gid);
  if (!g || !g->gr_name)
    return "???";
  name = g->gr_name;
  clean(name.data(), name.size());
  return name;
}
}  // namespace

void clean(char* s, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char c = s[i];
    s[i] = c < 0x20 || c == 0x7f ? '?' : c;
  }
}

std::string_view filename(std::string_view cmd) {
  std::string_view name = cmd.size() > 5 ? cmd.substr(5, 20) : "";
  size_t n = name.size();
  if (n >= 2 && !isprintbyte(name[n - 2]))
    n -= 2;
  else if (n >= 1 && !isprintbyte(name[n - 1]))
    n -= 1;
  return name.substr(0, n);
}

size_t shownfile(std::string_view cmd, char* buf) {
  std::string_view file = filename(cmd);
  file.copy(buf, file.size());
  clean(buf, file.size());
  return file.size();
}

std::string_view showncwd(std::string_view cwd) {
  return cwd.size() > 5 ? cwd.substr(5) : "/";
}

double calc_time(int i) {
  const online_entry& e = online[i];
  return calc_rate(load(e.xfer_bytes), load(e.activity_sec), load(e.activity_usec));
}

double calc_rate(uint32_t bytes, int32_t sec, int32_t usec) {
  if (bytes == 0)
    return 0.0;
  timeval tv = nowtv();
  double now = tv.tv_sec * 10.0 + tv.tv_usec / 100000.0;
  double start = sec * 10.0 + usec / 100000.0;
  double elapsed = (now - start) / 10.0;
  if (elapsed == 0.0)
    return 0.0;  // no time has passed: no rate yet
  return bytes / 1024.0 / elapsed;
}

doing slotdoing(std::string_view cmd, uint32_t bytes, int32_t since) {
  bool put = caseprefix("STOR", cmd) || caseprefix("APPE", cmd);
  bool get = !put && caseprefix("RETR", cmd);
  if ((put || get) && bytes)
    return put ? doing::upload : doing::download;
  if (put || get || nowsec() - since > 5)
    return doing::idle;
  return caseprefix("SITE who", cmd) ? doing::snooping : doing::command;
}

doing makeaction(int i, fieldval<512>& cmd, std::string& out) {
  const online_entry& e = online[i];
  uint32_t bytes = load(e.xfer_bytes);
  int32_t since = load(e.activity_sec);
  doing d = slotdoing(cmd.view(), bytes, since);
  out.clear();
  if (istransfer(d)) {
    transfer(d == doing::upload ? putfmt : getfmt, i, cmd.view(), bytes, out);
  } else if (d == doing::idle) {
    out = "Idling for ";
    out += makeage(since);
  } else if (d == doing::snooping) {
    out = "Snooping on other users..";
  } else {
    trim(cmd.s);
    cmd.n = std::strlen(cmd.s);
    clean(cmd.s, cmd.n);
    out.assign(cmd.s, cmd.n);
  }
  return d;
}

bool stillshown(const online_entry& e,
                int32_t pid,
                std::string_view shown,
                pid_t caller,
                const hidden_dir* list) {
  fieldval<256> cwd;
  if (!samelogin(e, pid, cwd))
    return false;
  // The same directory gets the same answer. Scanning the list again for
  // every entry cost 5.8 per cent at 10,000 slots: 235 million
  // instructions under callgrind on scripts/bench's table, against 224
  // with this test and 222 with no second read at all.
  return cwd.view() == shown || !is_hidden(pid, cwd.view(), caller, list);
}

bool makeentry(int i, pid_t caller, const hidden_dir* list, std::string& out) {
  const online_entry& e = online[i];
  int32_t pid = load(e.pid);
  if (pid == 0)
    return false;
  fieldval<256> cwd = fieldtext(e.cwd);
  if (is_hidden(pid, cwd.view(), caller, list))
    return false;
  fieldval<256> dir = cwd;  // cwd stays as read, for the second look
  clean(dir.s, dir.n);
  fieldval<24> user = fieldtext(e.user);
  clean(user.s, user.n);
  fieldval<64> tagline = fieldtext(e.tagline);
  clean(tagline.s, tagline.n);
  fieldval<512> cmd = fieldtext(e.command);
  doing d = makeaction(i, cmd, action);
  std::string age = makeage(load(e.login_time));
  std::string_view values[nentryfields];
  values[cwdfield] = showncwd(dir.view());
  values[userfield] = user.view();
  values[taglinefield] = tagline.view();
  values[actionfield] = action;
  values[onlinefield] = age;
  values[flagfield] = pid == caller ? "*" : " ";
  values[groupfield] = groupname(load(e.gid));
  out.clear();
  fmtfill(entryfmt, values, out);
  // The server may have logged the slot out and someone else in while it
  // was read: what was read is shown only if the login is still there and
  // still visible.
  if (!stillshown(e, pid, cwd.view(), caller, list))
    return false;
  if (istransfer(d))
    ++(d == doing::upload ? ul : dl);
  return true;
}

int checkusers(int slots, pid_t caller, const hidden_dir* list) {
  std::string buf;
  buf.reserve(1024);
  int shown = 0;
  for (int i = 0; i < slots; i++) {
    if (i + 1 < slots)
      prefetchslot(i + 1);  // on its way while this entry's group is looked up
    if (!makeentry(i, caller, list, buf))
      continue;
    if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size())
      break;  // the reader is gone or the disk is full: stop writing
    shown++;
  }
  return shown;
}
