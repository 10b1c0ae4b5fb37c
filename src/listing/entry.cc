// The two-line entry of each visible slot.
#include "listing/entry.h"

#include <grp.h>

#include <cstdio>

#include "table/online.h"
#include "text/clock.h"
#include "text/fmt.h"
#include "text/util.h"

int dl = 0, ul = 0;

namespace {
/// Returns whether s begins with the n bytes of word, ignoring ASCII case.
bool begins(std::string_view s, std::string_view word) {
  if (s.size() < word.size())
    return false;
  for (size_t i = 0; i < word.size(); i++)
    if (lowerbyte(s[i]) != lowerbyte(word[i]))
      return false;
  return true;
}

/// Returns the filled transfer text for slot i.
std::string transfer(std::string_view tmpl, int i, std::string_view cmd,
                     uint32_t bytes) {
  char num[32], rate[512];
  std::snprintf(num, sizeof num, "%lu", static_cast<unsigned long>(bytes));
  std::snprintf(rate, sizeof rate, "%.1f", calc_time(i));
  fmt_text t = makefmt(tmpl);
  fmtparse(t, '@', "FILE", clean(filename(cmd)));
  fmtparse(t, '@', "BYTES", num);
  fmtparse(t, '@', "SPEED", rate);
  return fmtjoin(t);
}

/// Returns the group name of gid, or "???".
std::string groupname(gid_t gid) {
  const group* g = getgrgid(gid);
  return g && g->gr_name ? g->gr_name : "???";
}
}  // namespace

std::string clean(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  return s;
}

std::string filename(std::string_view cmd) {
  std::string_view name = cmd.size() > 5 ? cmd.substr(5, 20) : "";
  size_t n = name.size();
  if (n >= 2 && !isprintbyte(name[n - 2]))
    n -= 2;
  else if (n >= 1 && !isprintbyte(name[n - 1]))
    n -= 1;
  return std::string(name.substr(0, n));
}

std::string_view showncwd(std::string_view cwd) {
  return cwd.size() > 5 ? cwd.substr(5) : "/";
}

double calc_time(int i) {
  const online_entry& e = online[i];
  uint32_t bytes = load(e.xfer_bytes);
  if (bytes == 0)
    return 0.0;
  timeval tv = nowtv();
  double now = tv.tv_sec * 10.0 + tv.tv_usec / 100000.0;
  double start = load(e.activity_sec) * 10.0 + load(e.activity_usec) / 100000.0;
  double elapsed = (now - start) / 10.0;
  if (elapsed == 0.0)
    return 0.0;  // no time has passed: no rate yet
  return bytes / 1024.0 / elapsed;
}

std::string makeaction(int i, std::string cmd) {
  const online_entry& e = online[i];
  uint32_t bytes = load(e.xfer_bytes);
  int32_t since = load(e.activity_sec);
  bool put = begins(cmd, "STOR") || begins(cmd, "APPE");
  if ((put || begins(cmd, "RETR")) && bytes) {
    ++(put ? ul : dl);
    return transfer(put ? "Put: @FILE (@BYTES @ @SPEEDK)"
                        : "Get: @FILE (@BYTES @ @SPEEDK)",
                    i, cmd, bytes);
  }
  if (put || begins(cmd, "RETR") || nowsec() - since > 5)
    return "Idling for " + makeage(since);
  if (begins(cmd, "SITE who"))
    return "Snooping on other users..";
  trim(cmd.data());
  cmd.resize(std::char_traits<char>::length(cmd.c_str()));
  return clean(std::move(cmd));
}

bool makeentry(int i, pid_t caller, const hidden_dir* list, std::string& buf) {
  const online_entry& e = online[i];
  int32_t pid = load(e.pid);
  if (pid == 0)
    return false;
  std::string cwd = fieldtext(e.cwd);
  if (is_hidden(pid, cwd, caller, list))
    return false;
  fmt_text t = makefmt(entrytemplate);
  fmtparse(t, '@', "CWD", clean(std::string(showncwd(cwd))));
  fmtparse(t, '@', "USER", clean(fieldtext(e.user)));
  fmtparse(t, '@', "TAGLINE", clean(fieldtext(e.tagline)));
  fmtparse(t, '@', "ACTION", makeaction(i, fieldtext(e.command)));
  fmtparse(t, '@', "ONLINE", makeage(load(e.login_time)));
  fmtparse(t, '@', "FLAG", pid == caller ? "*" : " ");
  fmtparse(t, '@', "GROUP", groupname(load(e.gid)));
  buf.clear();
  fmtjoin(t, buf);
  return true;
}

int checkusers(int slots, pid_t caller, const hidden_dir* list) {
  std::string buf;
  int shown = 0;
  for (int i = 0; i < slots; i++) {
    if (!makeentry(i, caller, list, buf))
      continue;
    std::fwrite(buf.data(), 1, buf.size(), stdout);
    shown++;
  }
  return shown;
}
