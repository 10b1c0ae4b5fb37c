// What the user of a slot is doing.
#include "listing/action.h"

#include <cstring>

#include "text/fmt.h"
#include "text/util.h"

namespace listing {

namespace {
// The templates are parsed once; each action only fills in its values.
constexpr std::string_view transfernames[] = {"FILE", "BYTES", "SPEED"};
const text::fmt_text putfmt = text::fmtplan("Put: @FILE (@BYTES @ @SPEEDK)", transfernames);
const text::fmt_text getfmt = text::fmtplan("Get: @FILE (@BYTES @ @SPEEDK)", transfernames);

/// Puts the filled transfer text t of a at now into out.
void transfer(const text::fmt_text& t, const activity& a, timeval now, std::string& out) {
  char name[32], num[32], rate[512];
  std::string_view file = filename(a.cmd);
  file.copy(name, file.size());
  text::clean(name, file.size());
  size_t nnum = text::putuint(a.bytes, num);
  size_t nrate = text::putfixed1(calc_time(a, now), rate);
  const std::string_view values[] = {{name, file.size()}, {num, nnum}, {rate, nrate}};
  text::fmtfill(t, values, out);
}
}  // namespace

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

std::string_view filename(std::string_view cmd) {
  std::string_view name = cmd.size() > 5 ? cmd.substr(5, 20) : "";
  size_t n = name.size();
  if (n >= 2 && !text::isprintbyte(name[n - 2]))
    n -= 2;
  else if (n >= 1 && !text::isprintbyte(name[n - 1]))
    n -= 1;
  return name.substr(0, n);
}

std::string_view transferfile(std::string_view cmd) {
  std::string_view arg = cmd.size() > 5 ? cmd.substr(5) : "";
  while (!arg.empty() && (arg.back() == '\n' || arg.back() == '\r'))
    arg.remove_suffix(1);
  return arg;
}

std::string_view showncwd(std::string_view cwd) {
  return cwd.size() > 5 ? cwd.substr(5) : "/";
}

double calc_time(const activity& a, timeval now) {
  if (a.bytes == 0)
    return 0.0;
  double tnow = now.tv_sec * 10.0 + now.tv_usec / 100000.0;
  double start = a.sec * 10.0 + a.usec / 100000.0;
  double elapsed = (tnow - start) / 10.0;
  if (elapsed == 0.0)
    return 0.0;  // no time has passed: no rate yet
  return a.bytes / 1024.0 / elapsed;
}

doing slotdoing(const activity& a, int64_t now) {
  bool put = text::caseprefix("STOR", a.cmd) || text::caseprefix("APPE", a.cmd);
  bool get = !put && text::caseprefix("RETR", a.cmd);
  if ((put || get) && a.bytes)
    return put ? doing::upload : doing::download;
  if (put || get || now - a.sec > 5)
    return doing::idle;
  return text::caseprefix("SITE who", a.cmd) ? doing::snooping : doing::command;
}

doing makeaction(const activity& a, timeval now, std::string& out) {
  doing d = slotdoing(a, now.tv_sec);
  out.clear();
  if (istransfer(d)) {
    transfer(d == doing::upload ? putfmt : getfmt, a, now, out);
  } else if (d == doing::idle) {
    out = "Idling for ";
    out += text::agetext(now.tv_sec - int64_t{a.sec});
  } else if (d == doing::snooping) {
    out = "Snooping on other users..";
  } else {
    out.assign(a.cmd);  // a field's value holds no NUL
    out.resize(std::strlen(text::trim(out.data())));
    text::clean(out.data(), out.size());
  }
  return d;
}

}  // namespace listing
