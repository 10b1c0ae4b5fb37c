// The export's HTML page: who is online, as the report shows it to anyone.
#include "whoson-export/html.h"

#include <cstdio>
#include <ctime>

#include "listing/action.h"
#include "reading/wording.h"
#include "text/util.h"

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
    "td.tagline,td.dir{white-space:normal;word-break:break-all;min-width:9em}\n"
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

/// Returns the length of the valid UTF-8 sequence at the start of s, or 0.
size_t utf8len(std::string_view s) {
  auto at = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = at(0);
  size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  if (c < 0xc2 || c > 0xf4 || s.size() < n)
    return 0;
  for (size_t i = 1; i < n; i++)
    if ((at(i) & 0xc0) != 0x80)
      return 0;
  unsigned char d = at(1);
  if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0) || (c == 0xf0 && d < 0x90) ||
      (c == 0xf4 && d >= 0x90))
    return 0;  // overlong, a surrogate, or beyond U+10FFFF
  return n;
}

/// Appends one cell of the class cls holding text, isolated for bidi.
void cell(std::string& out, const char* cls, std::string_view text) {
  out += "<td class=\"";
  out += cls;
  out += "\"><bdi>";
  htmltext(text, out);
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

bool isbidicontrol(std::string_view c) {
  auto at = [&c](size_t i) { return static_cast<unsigned char>(c[i]); };
  if (c.size() < 3 || at(0) != 0xe2)
    return false;
  return (at(1) == 0x80 && at(2) >= 0xaa && at(2) <= 0xae) ||  // U+202A to U+202E
         (at(1) == 0x81 && at(2) >= 0xa6 && at(2) <= 0xa9);    // U+2066 to U+2069
}

void htmltext(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t n = c < 0x80 ? 1 : utf8len(s.substr(i));
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\'')
      out += "&#39;";
    else if (iscontrolbyte(c) ||
             (c == 0xc2 && n == 2 && static_cast<unsigned char>(s[i + 1]) < 0xa0))
      out += '?';  // a control character, C1 ones too, as the report shows it
    else if (n == 3 && isbidicontrol(s.substr(i, 3)))
      out += "\xef\xbf\xbd";  // one name must not pass for another
    else if (n)
      out.append(s.substr(i, n));
    else
      out += "\xef\xbf\xbd";  // U+FFFD for a byte that begins no character
    i += n ? n : 1;
  }
}

std::string pagehead(int refresh, std::string_view title) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  if (refresh)
    out += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh) + "\">\n";
  std::string heading = "Who is online at ";
  htmltext(title, heading);
  out += "<title>" + heading + "</title>\n<style>\n";
  out += style;
  out += "</style>\n</head>\n<body>\n<main>\n<h1>" + heading + "</h1>\n";
  return out;
}

std::string pagerow(const session& s, timeval now, pagetally& t) {
  std::string out;
  if (t.shown++ == 0)
    out =
        "<div class=\"scroll\">\n<table>\n<thead><tr><th>User</th><th>Group</th><th>Tagline</th>"
        "<th>Action</th><th>Online</th><th>Directory</th></tr></thead>\n<tbody>\n";
  doing d;
  std::string action = actiontext(s, now, d);
  t.ul += d == doing::upload;
  t.dl += d == doing::download;
  out += std::string("<tr class=\"") + doingname(d) + "\">";
  cell(out, "user", s.user);
  cell(out, "group", s.group ? std::string_view(*s.group) : "???");
  cell(out, "tagline", s.tagline);
  cell(out, "action", action);
  cell(out, "online", agetext(now.tv_sec - int64_t{s.login}));
  cell(out, "dir", showncwd(s.cwd));
  out += "</tr>\n";
  return out;
}

std::string pagetail(const pagetally& t, int slots, int64_t now, bool table) {
  auto plural = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string out = t.shown ? "</tbody>\n</table>\n</div>\n"
                    : table
                        ? "<p class=\"empty\">Nobody is online.</p>\n"
                        : "<p class=\"empty\">The FTP server's online table is not there.</p>\n";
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
