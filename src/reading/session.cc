// A slot of the online table read once and checked.
#include "reading/session.h"

#include "table/online.h"

namespace reading {

bool readsession(const reading& r, int i, listing::groupcache* groups, session& s) {
  const table::online_entry& e = r.table.entries[i];
  s.pid = table::load(e.pid);
  if (s.pid == 0)
    return false;
  s.slot = i;
  s.user = table::fieldtext(e.user).view();
  s.tagline = table::fieldtext(e.tagline).view();
  s.cwd = table::fieldtext(e.cwd).view();
  s.command = table::fieldtext(e.command).view();
  s.gid = table::load(e.gid);
  if (groups)
    s.group = listing::groupof(s.gid, groups);
  s.login = table::load(e.login_time);
  s.actsec = table::load(e.activity_sec);
  s.actusec = table::load(e.activity_usec);
  s.bytes = table::load(e.xfer_bytes);
  listing::activity a = activityof(s);
  s.action = listing::slotdoing(a, r.now.tv_sec);
  bool moving = listing::istransfer(s.action);
  s.file = moving ? listing::transferfile(s.command) : "";
  s.rate = moving ? listing::calc_time(a, r.now) * 1024 : 0;
  // A login that ended while the slot was read is not shown as the one
  // that took its place; a session is visible only if both reads of its
  // directory say so.
  table::fieldval<256> cwd;
  if (!table::samelogin(e, s.pid, cwd))
    return false;
  s.hidden = hides(r, s.cwd) || hides(r, cwd.view());
  return true;
}

void count(tally& t, const session& s) {
  t.doing[static_cast<int>(s.action)]++;
  t.hidden += s.hidden;
  double rate = shownrate(s);
  if (s.action == listing::doing::upload)
    t.uprate += rate;
  else if (s.action == listing::doing::download)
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

}  // namespace reading
