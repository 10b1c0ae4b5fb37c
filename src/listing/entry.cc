// The two-line entry of each visible slot.
#include "listing/entry.h"

#include <cstdio>
#include <optional>

#include "listing/action.h"
#include "listing/group.h"
#include "text/clock.h"
#include "text/fmt.h"
#include "text/util.h"

namespace listing {

int dl = 0, ul = 0;

namespace {
// The template is parsed once; each entry only fills in its values, in
// the order of the names here. A fresh text searched for every entry made
// the report 9 per cent slower at 10,000 slots (paired runs as in
// scripts/bench; 282 against 222 million instructions under callgrind).
const text::fmt_text entryfmt = text::fmtplan(entrytemplate, entrynames);
std::string action;

/// Returns the group name of gid, cleaned, or "???"; valid until the next call.
std::string_view groupname(gid_t gid) {
  static std::string name;
  std::optional<std::string> g = groupof(gid);
  if (!g)
    return "???";
  name = std::move(*g);
  text::clean(name.data(), name.size());
  return name;
}
}  // namespace

bool stillshown(const table::online_entry& e,
                int32_t pid,
                std::string_view shown,
                pid_t caller,
                const hidden_dir* list) {
  table::fieldval<256> cwd;
  if (!table::samelogin(e, pid, cwd))
    return false;
  // The same directory gets the same answer. Scanning the list again for
  // every entry cost 5.8 per cent at 10,000 slots: 235 million
  // instructions under callgrind on scripts/bench's table, against 224
  // with this test and 222 with no second read at all.
  return cwd.view() == shown || !is_hidden(pid, cwd.view(), caller, list);
}

bool makeentry(int i, pid_t caller, const hidden_dir* list, std::string& out) {
  const table::online_entry& e = table::online[i];
  int32_t pid = table::load(e.pid);
  if (pid == 0)
    return false;
  table::fieldval<256> cwd = table::fieldtext(e.cwd);
  if (is_hidden(pid, cwd.view(), caller, list))
    return false;
  table::fieldval<256> dir = cwd;  // cwd stays as read, for the second look
  text::clean(dir.s, dir.n);
  table::fieldval<24> user = table::fieldtext(e.user);
  text::clean(user.s, user.n);
  table::fieldval<64> tagline = table::fieldtext(e.tagline);
  text::clean(tagline.s, tagline.n);
  table::fieldval<512> cmd = table::fieldtext(e.command);
  activity a{cmd.view(), table::load(e.xfer_bytes), table::load(e.activity_sec),
             table::load(e.activity_usec)};
  timeval now = text::nowtv();
  doing d = makeaction(a, now, action);
  std::string age = text::agetext(now.tv_sec - int64_t{table::load(e.login_time)});
  std::string_view values[nentryfields];
  values[cwdfield] = showncwd(dir.view());
  values[userfield] = user.view();
  values[taglinefield] = tagline.view();
  values[actionfield] = action;
  values[onlinefield] = age;
  values[flagfield] = pid == caller ? "*" : " ";
  values[groupfield] = groupname(table::load(e.gid));
  out.clear();
  text::fmtfill(entryfmt, values, out);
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
      table::prefetchslot(table::online + i +
                          1);  // on its way while this entry's group is looked up
    if (!makeentry(i, caller, list, buf))
      continue;
    if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size())
      break;  // the reader is gone or the disk is full: stop writing
    shown++;
  }
  return shown;
}

}  // namespace listing
