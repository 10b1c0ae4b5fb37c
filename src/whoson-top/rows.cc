// One refresh's sessions as the screen shows them.
#include "whoson-top/rows.h"

#include "listing/group.h"
#include "reading/wording.h"
#include "text/util.h"
#include "whoson-top/termtext.h"

namespace top {

namespace {
/// Sets out to s as the screen shows it.
void settext(std::string& out, std::string_view s, bool utf8) {
  out.clear();
  screentext(s, utf8, out);
}
}  // namespace

void makerow(const reading::session& s, timeval now, bool utf8, row& out) {
  out.slot = s.slot;
  // This call also sets out.look, which the rate below depends on, so it has to come before that
  // line.
  std::string action = reading::actiontext(s, now, out.look);
  settext(out.user, s.user, utf8);
  settext(out.group, s.group ? std::string_view(*s.group) : "???", utf8);
  settext(out.age, text::agetext(now.tv_sec - int64_t{s.login}), utf8);
  settext(out.action, action, utf8);
  settext(out.dir, listing::showncwd(s.cwd), utf8);
  settext(out.tagline, s.tagline, utf8);
  out.online = now.tv_sec - int64_t{s.login};
  // The microsecond part may be negative and still come out right: from 10.9 s to 12.1 s is 2 +
  // (-0.8) = 1.2.
  out.idle = (now.tv_sec - int64_t{s.actsec}) + (now.tv_usec - int64_t{s.actusec}) / 1e6;
  out.rate = listing::istransfer(out.look) ? reading::shownrate(s) : 0;
}

void takesnapshot(const reading::reading& r,
                  const reading::filter& keep,
                  bool utf8,
                  snapshot& out) {
  out.table = r.table.state;
  out.reason = reading::failed(r) ? reading::downreason(r) : "";
  out.time = r.now.tv_sec;
  out.slots = reading::isup(r) ? r.table.slots : 0;
  out.unmatched = 0;
  // out is used again at each refresh, so the old rows and count are cleared before the early
  // return; a failed reading then shows none of them.
  out.rows.clear();
  if (!isup(r))
    return;
  listing::groupcache groups;
  reading::session s;
  for (int i = 0; i < r.table.slots; i++) {
    // Hidden sessions are dropped before the filter is asked; the other way round, they would be
    // counted in unmatched and so give themselves away.
    if (!reading::readsession(r, i, &groups, s) || s.hidden)
      continue;
    if (!reading::keeps(keep, s)) {
      out.unmatched++;
      continue;
    }
    row& w = out.rows.emplace_back();
    makerow(s, r.now, utf8, w);
  }
}

}  // namespace top
