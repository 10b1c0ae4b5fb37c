// A slot of the online table read once, for the machine-readable export.
#include "export/session.h"

#include <grp.h>

#include "table/online.h"

namespace {
/// Returns the name of group gid, looked up once per cache.
const std::optional<std::string>& groupof(uint32_t gid, groupcache& groups) {
  auto [it, added] = groups.try_emplace(gid);
  if (added) {
    const group* g = getgrgid(gid);
    if (g && g->gr_name)
      it->second = g->gr_name;
  }
  return it->second;
}
}  // namespace

std::string_view transferfile(std::string_view cmd) {
  std::string_view arg = cmd.size() > 5 ? cmd.substr(5) : "";
  while (!arg.empty() && (arg.back() == '\n' || arg.back() == '\r'))
    arg.remove_suffix(1);
  return arg;
}

bool readsession(int i, const hidden_dir* list, groupcache* groups, session& s) {
  const online_entry& e = online[i];
  s.pid = load(e.pid);
  if (s.pid == 0)
    return false;
  s.slot = i;
  s.user = fieldtext(e.user).view();
  s.tagline = fieldtext(e.tagline).view();
  s.cwd = fieldtext(e.cwd).view();
  s.command = fieldtext(e.command).view();
  s.gid = load(e.gid);
  if (groups)
    s.group = groupof(s.gid, *groups);
  s.login = load(e.login_time);
  s.actsec = load(e.activity_sec);
  s.actusec = load(e.activity_usec);
  s.bytes = load(e.xfer_bytes);
  s.action = slotdoing(s.command, s.bytes, s.actsec);
  bool moving = istransfer(s.action);
  s.file = moving ? transferfile(s.command) : "";
  s.rate = moving ? calc_rate(s.bytes, s.actsec, s.actusec) * 1024 : 0;
  // A login that ended while the slot was read is not shown as the one
  // that took its place; a session is visible only if both reads of its
  // directory say so.
  fieldval<256> cwd;
  if (!samelogin(e, s.pid, cwd))
    return false;
  s.hidden = hiddendir(s.cwd, list) || hiddendir(cwd.view(), list);
  return true;
}

const char* doingname(doing d) {
  switch (d) {
    case doing::upload:
      return "upload";
    case doing::download:
      return "download";
    case doing::idle:
      return "idle";
    case doing::snooping:
      return "snooping";
    case doing::command:
      break;
  }
  return "command";
}

void count(tally& t, const session& s) {
  t.doing[static_cast<int>(s.action)]++;
  t.hidden += s.hidden;
  double rate = s.rate > 0 ? s.rate : 0;  // a start in the future is no transfer yet
  if (s.action == doing::upload)
    t.uprate += rate;
  else if (s.action == doing::download)
    t.downrate += rate;
}
