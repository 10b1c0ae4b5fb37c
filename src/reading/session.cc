// A slot of the online table read once and checked.
#include "reading/session.h"

#include "table/online.h"

bool readsession(const reading& r, int i, groupcache* groups, session& s) {
  const online_entry& e = r.table.entries[i];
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
    s.group = groupof(s.gid, groups);
  s.login = load(e.login_time);
  s.actsec = load(e.activity_sec);
  s.actusec = load(e.activity_usec);
  s.bytes = load(e.xfer_bytes);
  activity a = activityof(s);
  s.action = slotdoing(a, r.now.tv_sec);
  bool moving = istransfer(s.action);
  s.file = moving ? transferfile(s.command) : "";
  s.rate = moving ? calc_time(a, r.now) * 1024 : 0;
  // A login that ended while the slot was read is not shown as the one
  // that took its place; a session is visible only if both reads of its
  // directory say so.
  fieldval<256> cwd;
  if (!samelogin(e, s.pid, cwd))
    return false;
  s.hidden = hides(r, s.cwd) || hides(r, cwd.view());
  return true;
}

void count(tally& t, const session& s) {
  t.doing[static_cast<int>(s.action)]++;
  t.hidden += s.hidden;
  double rate = shownrate(s);
  if (s.action == doing::upload)
    t.uprate += rate;
  else if (s.action == doing::download)
    t.downrate += rate;
}

tally tallyof(const reading& r) {
  tally t;
  session s;
  for (int i = 0; i < r.table.slots; i++)
    if (readsession(r, i, nullptr, s))
      count(t, s);
  return t;
}
