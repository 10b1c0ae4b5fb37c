// The export's HTML page: who is online, as the report shows it to anyone.
#include "whoson-export/html.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "listing/action.h"
#include "reading/wording.h"
#include "text/htmltext.h"
#include "text/util.h"

namespace wexport {

namespace {
const char style[] =
    "body{margin:0;font:15px/1.4 system-ui,sans-serif;color:#1d2430;background:#f3f5f8}\n"
    "main{max-width:1100px;margin:0 auto;padding:16px}\n"
    "h1{font-size:1.4em;margin:0 0 12px}\n"
    ".scroll{overflow-x:auto;background:#fff;border:1px solid #d8dde5;border-radius:6px}\n"
    "table{border-collapse:collapse;width:100%;min-width:760px}\n"
    "th,td{padding:7px 10px;text-align:left;vertical-align:top;white-space:nowrap}\n"
    "th{background:#e8ecf2;font-size:.85em;text-transform:uppercase;letter-spacing:.04em}\n"
    "tbody tr{border-top:1px solid #e6e9ee}\n"
    "td:first-child{font-weight:600;border-left:4px solid transparent}\n"
    "tr.upload td:first-child{border-left-color:#2e8540}\n"
    "tr.download td:first-child{border-left-color:#1f6fd1}\n"
    "tr.idle{color:#6b7482}\n"
    "tr.upload td.action{color:#1e6b30;font-weight:600}\n"
    "tr.download td.action{color:#17589f;font-weight:600}\n"
    // Texts wrap at spaces and after slashes, and inside a word only
    // where a word is wider than its column, so one long file name
    // widens its column and takes a few lines, and the others keep theirs.
    "td.tagline,td.action,td.dir{white-space:normal;overflow-wrap:anywhere}\n"
    "td.tagline,td.dir{min-width:8em}\n"
    "td.dir{font-family:ui-monospace,monospace;font-size:.9em}\n"
    ".summary{color:#4a5361;margin:10px 2px}\n"
    ".summary time{white-space:nowrap}\n"
    ".empty{background:#fff;border:1px solid #d8dde5;border-radius:6px;padding:16px}\n"
    "td{unicode-bidi:isolate}\n"
    // At phone width each row is a card, the user and the action first,
    // the other cells labelled, and nothing wider than the screen.
    "@media (max-width:640px){\n"
    "main{padding:10px}\n"
    ".scroll{overflow-x:visible;background:none;border:0}\n"
    "table{min-width:0}\n"
    "thead{display:none}\n"
    "table,tbody{display:block}\n"
    "tbody tr{display:flex;flex-wrap:wrap;background:#fff;border:1px solid #d8dde5;"
    "border-radius:6px;margin:0 0 10px;padding:8px 10px}\n"
    "td{display:block;padding:2px 0;white-space:normal;word-break:break-word;min-width:0}\n"
    "td:first-child{border-left:0}\n"
    "td.user{order:0;width:100%;font-size:1.1em}\n"
    "td.action{order:1;width:100%}\n"
    "td.group,td.tagline,td.online,td.dir{order:2;width:100%;color:#4a5361;font-size:.9em}\n"
    "td.group::before{content:\"Group: \"}\n"
    "td.tagline::before{content:\"Tagline: \"}\n"
    "td.online::before{content:\"Online: \"}\n"
    "td.dir::before{content:\"Directory: \"}\n"
    "tr.upload td.user{border-left:4px solid #2e8540;padding-left:6px}\n"
    "tr.download td.user{border-left:4px solid #1f6fd1;padding-left:6px}\n"
    "}\n";

/// Appends one cell of the class cls holding text, isolated for bidi.
void cell(std::string& out, const char* cls, std::string_view text) {
  out += "<td class=\"";
  out += cls;
  out += "\"><bdi>";
  text::htmltext(text, out);
  out += "</bdi></td>";
}

/// Appends path as HTML text that reads left to right in any script:
/// each name that holds a byte beyond ASCII, the only ones that can be
/// right to left, isolated in a bdi of its own, so that two such names
/// keep their order; a line may break after each slash.
void pathtext(std::string_view path, std::string& out) {
  out += "<bdi dir=\"ltr\">";
  for (size_t i = 0;;) {
    size_t slash = path.find('/', i);
    std::string_view name = path.substr(i, slash == path.npos ? path.npos : slash - i);
    bool wide = std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; });
    out += wide ? "<bdi>" : "";
    text::htmltext(name, out);
    out += wide ? "</bdi>" : "";
    if (slash == path.npos)
      break;
    out += "/<wbr>";
    i = slash + 1;
  }
  out += "</bdi>";
}

/// Appends the action cell of s as of now: a transfer's file as a path,
/// its size and rate as people read them.
void actioncell(std::string& out, const reading::session& s, timeval now, listing::doing& d) {
  std::string text;
  if (!listing::istransfer(s.action)) {  // what it does was found at the reading's clock
    d = listing::makeaction(reading::activityof(s), now, text);
    cell(out, "action", text);
    return;
  }
  d = s.action;
  reading::transferwords w = transferof(s);
  out += "<td class=\"action\"><bdi>";
  out += w.verb;
  pathtext(w.file, out);
  out += w.tail;
  out += "</bdi></td>";
}

/// Returns the summary line's start: its time, as an element.
std::string readat(int64_t now) {
  char when[32];
  time_t tt = now;
  tm utc;
  gmtime_r(&tt, &utc);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string("Read at <time datetime=\"") + when + "\">" + when + "</time>.";
}

/// Returns the page's end after its last paragraph.
const char pageend[] = "</main>\n</body>\n</html>\n";

}  // namespace

std::string pagehead(int refresh, std::string_view title) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out += pagecsp;
  out += "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n";
  if (refresh)
    out += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh) + "\">\n";
  std::string heading = "Who is online at ";
  text::htmltext(title, heading);
  out += "<title>" + heading + "</title>\n<style>\n";
  out += style;
  out += "</style>\n</head>\n<body>\n<main>\n<h1>" + heading + "</h1>\n";
  return out;
}

std::string pagerow(const reading::session& s, timeval now, pagetally& t) {
  std::string out;
  if (t.shown++ == 0)
    out =
        "<div class=\"scroll\">\n<table>\n<thead><tr><th>User</th><th>Group</th><th>Tagline</th>"
        "<th>Action</th><th>Online</th><th>Directory</th></tr></thead>\n<tbody>\n";
  listing::doing d;
  std::string action;
  actioncell(action, s, now, d);
  t.ul += d == listing::doing::upload;
  t.dl += d == listing::doing::download;
  out += std::string("<tr class=\"") + listing::doingname(d) + "\">";
  cell(out, "user", s.user);
  cell(out, "group", s.group ? std::string_view(*s.group) : "???");
  cell(out, "tagline", s.tagline);
  out += action;
  cell(out, "online", text::agetext(now.tv_sec - int64_t{s.login}));
  out += "<td class=\"dir\">";
  pathtext(listing::showncwd(s.cwd), out);
  out += "</td></tr>\n";
  return out;
}

std::string pagetail(const pagetally& t, int slots, int64_t now, bool table) {
  auto plural = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string out = t.shown ? "</tbody>\n</table>\n</div>\n"
                    : !table
                        ? "<p class=\"empty\">The FTP server's online table is not there.</p>\n"
                    : t.unmatched ? "<p class=\"empty\">No session matches.</p>\n"
                                  : "<p class=\"empty\">Nobody is online.</p>\n";
  out += "<p class=\"summary\">" + plural(t.shown, "user", "users") + " shown, " +
         plural(t.ul, "upload", "uploads") + ", " + plural(t.dl, "download", "downloads") + ", " +
         plural(slots, "slot", "slots") + " in the table. " + readat(now) + "</p>\n" + pageend;
  return out;
}

std::string pageunavailable(std::string_view title, int64_t now) {
  return pagehead(0, title) +
         "<p class=\"empty\">The list of who is online is unavailable right now.</p>\n"
         "<p class=\"summary\">" +
         readat(now) + "</p>\n" + pageend;
}

}  // namespace wexport
