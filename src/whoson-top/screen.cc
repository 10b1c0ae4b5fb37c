// The screen laid out.
#include "whoson-top/screen.h"

#include <algorithm>
#include <ctime>

#include "reading/wording.h"
#include "whoson-top/keys.h"
#include "whoson-top/termtext.h"

namespace top {

namespace {
constexpr int sep = 2;  // blanks between two columns
constexpr int usercap = 20, groupcap = 16;
// The least each flexible column takes before a column is dropped.
constexpr int actionmin = 40, dirmin = 16, taglinemin = 12;

const char* const keyhelp[] = {
    "whoson-top: the keys",
    "",
    "  q, Ctrl-C     quit",
    "  Space         read the table now",
    "  s             sort by the next order: user, login age, action, idle time",
    "  r             reverse the order",
    "  /             filter by user or directory; / and Enter alone clear it",
    "                (/ and t narrow what --user and --action keep)",
    "  i             hide idle sessions, or show them again",
    "  t             show uploads only, then downloads only, then all again",
    "  Up, Down      scroll by a row",
    "  PgUp, PgDn    scroll by a page",
    "  Home, End     go to the first rows, the last",
    "  ?             show these keys",
    "",
    "Any key goes back.",
};

/// Returns "N one" or "N many".
std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

/// Appends a line of text as the screen shows it, cut to width, looking
/// as l does.
void addline(std::vector<screenline>& out, std::string_view text, const screeninfo& info, look l) {
  int width = std::max(info.width, 1);
  screenline& s = out.emplace_back();
  s.line = l;
  std::string shown;
  screentext(text, info.utf8, shown);
  if (columns(shown) > width)
    putcell(shown, width, s.text);
  else
    s.text = shown;
}

/// Returns the title: the host and the reading's time.
std::string title(const snapshot& snap, const screeninfo& info) {
  char when[64] = "";
  time_t t = snap.time;
  tm local;
  if (localtime_r(&t, &local))
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %Z", &local);
  return "whoson-top on " + info.host + " at " + when;
}

/// Returns the counts line for the rows shown of snap on width columns:
/// the users, the uploads, downloads and idle sessions among the rows
/// shown and the table's slots, then the summed rates of the rows shown,
/// as the page words a rate. The slots go where the line would not fit,
/// so that the rates stay in sight.
std::string counts(const snapshot& snap, const std::vector<int>& shown, int width) {
  int n = static_cast<int>(snap.rows.size()), k = static_cast<int>(shown.size());
  std::string users =
      k == n ? plural(n, "user", "users") : std::to_string(k) + " of " + plural(n, "user", "users");
  int ul = 0, dl = 0, idle = 0;
  double up = 0, down = 0;
  for (int i : shown) {
    const row& r = snap.rows[i];
    if (r.look == listing::doing::upload) {
      ul++;
      up += r.rate;
    } else if (r.look == listing::doing::download) {
      dl++;
      down += r.rate;
    } else if (r.look == listing::doing::idle) {
      idle++;
    }
  }
  std::string head = users + " shown, " + plural(ul, "upload", "uploads") + ", " +
                     plural(dl, "download", "downloads") + ", " + std::to_string(idle) + " idle";
  std::string slots = ", " + plural(snap.slots, "slot", "slots") + " in the table";
  std::string rates =
      "; up " + reading::humansize(up) + "/s, down " + reading::humansize(down) + "/s";
  std::string whole = head + slots + rates;
  return columns(whole) <= width ? whole : head + rates;
}

/// Returns the line of the choices in force and the rows in sight.
std::string choices(const viewstate& v, int shown, int top, int page, const screeninfo& info) {
  std::string out = "Every " + info.delay + " s, by " + sortname(v.sort);
  if (!info.keep.empty())
    out += "; " + info.keep;
  if (v.reverse)
    out += ", reversed";
  if (!v.filter.empty())
    out += "; filter \"" + v.filter + "\"";
  if (v.hideidle)
    out += "; idle hidden";
  if (v.only != transfers::all)
    out += v.only == transfers::uploads ? "; uploads only" : "; downloads only";
  if (shown > page)
    out += "; rows " + std::to_string(top + 1) + "-" + std::to_string(std::min(shown, top + page)) +
           " of " + std::to_string(shown);
  return out + ". ? for keys";
}

/// Returns the line standing for rows when there are none to show.
std::string norows(const snapshot& snap) {
  if (!snap.reason.empty()) {
    std::string out = snap.reason + ".";
    out[0] = static_cast<char>(out[0] >= 'a' && out[0] <= 'z' ? out[0] - 'a' + 'A' : out[0]);
    return out;
  }
  if (snap.table != table::tablestate::attached)
    return "The FTP server's online table is not there.";
  return snap.rows.empty() && !snap.unmatched ? "Nobody is online." : "No session matches.";
}

/// Appends one cell to text, after a separator unless it is the first;
/// none for width 0.
void cell(std::string& text, std::string_view shown, int width) {
  if (width <= 0)
    return;
  if (!text.empty())
    text.append(sep, ' ');
  putcell(shown, width, text);
}

/// Returns the look of a row that shows d.
look rowlook(listing::doing d) {
  return istransfer(d) ? look::strong : d == listing::doing::idle ? look::idle : look::plain;
}
}  // namespace

int pagerows(int height, bool editing) {
  return std::max(1, height - headlines - (editing ? 1 : 0));
}

widths fitcolumns(const snapshot& snap, const std::vector<int>& shown, int width) {
  widths nat{4, 5, 6, 6, 9, 7};  // the heads' widths
  for (int i : shown) {
    const row& w = snap.rows[i];
    nat.user = std::max(nat.user, columns(w.user));
    nat.group = std::max(nat.group, columns(w.group));
    nat.age = std::max(nat.age, columns(w.age));
    nat.action = std::max(nat.action, columns(w.action));
    nat.dir = std::max(nat.dir, columns(w.dir));
    nat.tagline = std::max(nat.tagline, columns(w.tagline));
  }
  nat.user = std::min(nat.user, usercap);
  nat.group = std::min(nat.group, groupcap);
  // The columns kept, the fewest last: each optional one at its least.
  const bool sets[][4] = {{true, true, true, true},
                          {true, true, false, true},
                          {true, false, false, true},
                          {false, false, false, true},
                          {false, false, false, false}};
  for (const auto& s : sets) {
    bool group = s[0], dir = s[1], tagline = s[2], age = s[3];
    widths w{nat.user,
             group ? nat.group : 0,
             age ? nat.age : 0,
             std::min(nat.action, actionmin),
             dir ? std::min(nat.dir, dirmin) : 0,
             tagline ? std::min(nat.tagline, taglinemin) : 0};
    int need = w.user + w.action + sep;
    for (int c : {w.group, w.age, w.dir, w.tagline})
      need += c ? c + sep : 0;
    if (need > width && (group || age))
      continue;
    if (need > width) {  // the user and the action alone, shared out
      w.user = std::clamp(width / 3, 1, nat.user);
      w.action = std::max(1, width - w.user - sep);
      if (w.user + sep + w.action > width)
        w.user = 0, w.action = width;  // too narrow even for that
      return w;
    }
    // What is left goes to the action, then the directory, then the tagline.
    int left = width - need;
    for (auto [col, want] : {std::pair{&w.action, nat.action}, std::pair{&w.dir, nat.dir},
                             std::pair{&w.tagline, nat.tagline}}) {
      if (*col == 0)
        continue;
      int more = std::min(left, want - *col);
      *col += more, left -= more;
    }
    return w;
  }
  return {};  // never: the last set always returns
}

void layout(const snapshot& snap,
            const viewstate& v,
            const std::vector<int>& shown,
            const screeninfo& info,
            std::vector<screenline>& out) {
  out.clear();
  int width = std::max(info.width, 1);
  if (v.help) {
    for (const char* line : keyhelp)
      if (static_cast<int>(out.size()) < info.height)
        addline(out, line, info, line == keyhelp[0] ? look::title : look::plain);
    return;
  }
  int page = pagerows(info.height, v.editing);
  int n = static_cast<int>(shown.size());
  int top = clampedtop(v, n, page);
  addline(out, title(snap, info), info, look::title);
  addline(out, counts(snap, shown, width), info, look::plain);
  addline(out, choices(v, n, top, page, info), info, look::plain);
  widths w = fitcolumns(snap, shown, width);
  screenline& head = out.emplace_back();
  head.line = look::head;
  cell(head.text, "USER", w.user);
  cell(head.text, "GROUP", w.group);
  cell(head.text, "ONLINE", w.age);
  cell(head.text, "ACTION", w.action);
  cell(head.text, "DIRECTORY", w.dir);
  cell(head.text, "TAGLINE", w.tagline);
  if (n == 0)
    addline(out, norows(snap), info, look::plain);
  for (int k = top; k < n && k < top + page; k++) {
    const row& r = snap.rows[shown[k]];
    screenline& s = out.emplace_back();
    s.line = s.span = rowlook(r.look);
    cell(s.text, r.user, w.user);
    cell(s.text, r.group, w.group);
    cell(s.text, r.age, w.age);
    s.from = s.text.size() + (s.text.empty() ? 0 : sep);
    cell(s.text, r.action, w.action);
    s.to = s.text.size();
    if (listing::istransfer(r.look))
      s.span = r.look == listing::doing::upload ? look::upload : look::download;
    cell(s.text, r.dir, w.dir);
    cell(s.text, r.tagline, w.tagline);
  }
  if (!v.editing)
    return;
  while (static_cast<int>(out.size()) < info.height - 1)
    out.emplace_back();
  addline(out, "Filter by user or directory: " + v.edit, info, look::prompt);
}

}  // namespace top
