// What the operator chose to see.
#include "whoson-top/view.h"

#include <algorithm>

#include "text/util.h"

namespace top {

const char* sortname(sortby s) {
  static const char* const names[nsorts] = {"user", "login age", "action", "idle time"};
  return names[static_cast<int>(s)];
}

bool holds(std::string_view text, std::string_view needle) {
  for (size_t i = 0; i + needle.size() <= text.size(); i++)
    if (text::caseprefix(needle, text.substr(i)))
      return true;
  return false;
}

namespace {
/// Returns whether a comes before b in order s: by user; the longest
/// online first; transfers first, the fastest first; the longest idle
/// first. Ties go by user, then by slot.
bool before(const row& a, const row& b, sortby s) {
  auto tie = [&] {
    int c = a.user.compare(b.user);
    return c != 0 ? c < 0 : a.slot < b.slot;
  };
  switch (s) {
    case sortby::user:
      break;
    case sortby::age:
      if (a.online != b.online)
        return a.online > b.online;
      break;
    case sortby::action: {
      bool ta = listing::istransfer(a.look), tb = istransfer(b.look);
      if (ta != tb)
        return ta;
      if (a.rate != b.rate)
        return a.rate > b.rate;
      break;
    }
    case sortby::idle:
      if (a.idle != b.idle)
        return a.idle > b.idle;
      break;
  }
  return tie();
}
}  // namespace

void rowsshown(const snapshot& snap, const viewstate& v, std::vector<int>& out) {
  out.clear();
  for (int i = 0; i < static_cast<int>(snap.rows.size()); i++) {
    const row& w = snap.rows[i];
    if (v.hideidle && w.look == listing::doing::idle)
      continue;
    if ((v.only == transfers::uploads && w.look != listing::doing::upload) ||
        (v.only == transfers::downloads && w.look != listing::doing::download))
      continue;
    if (!v.filter.empty() && !holds(w.user, v.filter) && !holds(w.dir, v.filter))
      continue;
    out.push_back(i);
  }
  const std::vector<row>& rows = snap.rows;
  std::sort(out.begin(), out.end(), [&](int a, int b) {
    return v.reverse ? before(rows[b], rows[a], v.sort) : before(rows[a], rows[b], v.sort);
  });
}

}  // namespace top
