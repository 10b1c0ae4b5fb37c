// A slot of the online table read once, for the machine-readable export.
#include "export/session.h"

#include <grp.h>

#include "table/online.h"

bool readsession(int i, const hidden_dir* list, session& s) {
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
  const group* g = getgrgid(s.gid);
  s.group = g && g->gr_name ? std::optional<std::string>(g->gr_name) : std::nullopt;
  s.login = load(e.login_time);
  s.actsec = load(e.activity_sec);
  s.actusec = load(e.activity_usec);
  s.bytes = load(e.xfer_bytes);
  s.action = slotdoing(s.command, s.bytes, s.actsec);
  bool moving = istransfer(s.action);
  char file[32];
  s.file.assign(file, moving ? shownfile(s.command, file) : 0);
  s.rate = moving ? calc_rate(s.bytes, s.actsec, s.actusec) * 1024 : 0;
  s.hidden = hiddendir(s.cwd, list);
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
  if (s.action == doing::upload)
    t.uprate += s.rate;
  else if (s.action == doing::download)
    t.downrate += s.rate;
}
