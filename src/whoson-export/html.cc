// The export's HTML page: who is online, as the report shows it to anyone.
#include "whoson-export/html.h"

#include <ctime>

#include "listing/action.h"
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
    ".empty{background:#fff;border:1px solid #d8dde5;border-radius:6px;padding:16px}\n";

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

/// Appends one cell holding text, of the class cls when it has one.
void cell(std::string& out, const char* cls, std::string_view text) {
  out += cls ? std::string("<td class=\"") + cls + "\">" : "<td>";
  htmltext(text, out);
  out += "</td>";
}

}  // namespace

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
    else if (n)
      out.append(s.substr(i, n));
    else
      out += "\xef\xbf\xbd";  // U+FFFD for a byte that begins no character
    i += n ? n : 1;
  }
}

std::string pagehead(int refresh) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  if (refresh)
    out += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh) + "\">\n";
  out += "<title>Who is online</title>\n<style>\n";
  out += style;
  out += "</style>\n</head>\n<body>\n<main>\n<h1>Who is online</h1>\n";
  return out;
}

std::string pagerow(const session& s, timeval now, pagetally& t) {
  std::string out, action;
  if (t.shown++ == 0)
    out =
        "<div class=\"scroll\">\n<table>\n<thead><tr><th>User</th><th>Group</th><th>Tagline</th>"
        "<th>Action</th><th>Online</th><th>Directory</th></tr></thead>\n<tbody>\n";
  doing d = makeaction(activityof(s), now, action);
  t.ul += d == doing::upload;
  t.dl += d == doing::download;
  out += std::string("<tr class=\"") + doingname(d) + "\">";
  cell(out, nullptr, s.user);
  cell(out, nullptr, s.group ? std::string_view(*s.group) : "???");
  cell(out, "tagline", s.tagline);
  cell(out, "action", action);
  cell(out, nullptr, agetext(now.tv_sec - int64_t{s.login}));
  cell(out, "dir", showncwd(s.cwd));
  out += "</tr>\n";
  return out;
}

std::string pagetail(const pagetally& t, int slots, int64_t now) {
  char when[32];
  time_t tt = now;
  tm utc;
  gmtime_r(&tt, &utc);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  auto plural = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string out =
      t.shown ? "</tbody>\n</table>\n</div>\n" : "<p class=\"empty\">Nobody is online.</p>\n";
  out += "<p class=\"summary\">" + plural(t.shown, "user", "users") + " shown, " +
         plural(t.ul, "upload", "uploads") + ", " + plural(t.dl, "download", "downloads") + ", " +
         plural(slots, "slot", "slots") + " in the table. Read at <time datetime=\"" + when +
         "\">" + when + "</time>.</p>\n</main>\n</body>\n</html>\n";
  return out;
}
