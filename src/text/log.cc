// The exporter's log.
#include "text/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "text/clock.h"

namespace text {

namespace {
/// The names of the levels, as the exporters write them.
constexpr const char* names[] = {"DEBUG", "INFO", "WARN", "ERROR"};

/// Returns whether a logfmt value must be quoted.
bool needsquotes(std::string_view v) {
  if (v.empty())
    return true;
  for (unsigned char c : v)
    if (c <= ' ' || c == '=' || c == '"' || c == 127)
      return true;
  return false;
}

/// Appends v to out quoted, with '"', '\' and control bytes escaped as
/// JSON escapes them; logfmt's readers take the same escapes.
void quoted(std::string& out, std::string_view v) {
  out += '"';
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < ' ' || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

/// Appends one key and value in form f.
void put(std::string& out, logformat f, std::string_view key, std::string_view value) {
  if (f == logformat::json) {
    out += out.size() == 1 ? "" : ",";
    quoted(out, key);
    out += ':';
    quoted(out, value);
    return;
  }
  if (!out.empty())
    out += ' ';
  out.append(key).append(1, '=');
  if (needsquotes(value))
    quoted(out, value);
  else
    out.append(value);
}
}  // namespace

bool parselevel(std::string_view s, level& l) {
  constexpr std::string_view flags[] = {"debug", "info", "warn", "error"};
  for (int i = 0; i < 4; i++)
    if (s == flags[i]) {
      l = static_cast<level>(i);
      return true;
    }
  return false;
}

bool parselogformat(std::string_view s, logformat& f) {
  if (s != "logfmt" && s != "json")
    return false;
  f = s == "json" ? logformat::json : logformat::logfmt;
  return true;
}

std::string rfc3339ms(int64_t ms) {
  time_t sec = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0));
  int milli = static_cast<int>((ms % 1000 + 1000) % 1000);
  tm t{};
  gmtime_r(&sec, &t);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milli);
  return buf;
}

std::string logline(logformat f,
                    int64_t ms,
                    level l,
                    std::string_view msg,
                    const std::vector<field>& fields) {
  std::string out = f == logformat::json ? "{" : "";
  put(out, f, "time", rfc3339ms(ms));
  put(out, f, "level", names[static_cast<int>(l)]);
  put(out, f, "msg", msg);
  for (const field& x : fields)
    put(out, f, x.key, x.value);
  out += f == logformat::json ? "}\n" : "\n";
  return out;
}

bool saying(const logger* log, level l) {
  return log && l >= log->least;
}

void say(logger* log, level l, std::string_view msg, const std::vector<field>& fields) {
  if (!saying(log, l))
    return;
  try {
    timeval now = nowtv();
    std::string line =
        logline(log->format, int64_t{now.tv_sec} * 1000 + now.tv_usec / 1000, l, msg, fields);
    std::lock_guard<std::mutex> hold(log->lock);
    for (size_t at = 0; at < line.size();) {
      ssize_t n = ::write(log->fd, line.data() + at, line.size() - at);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;  // nowhere to say it
      at += static_cast<size_t>(n);
    }
  } catch (...) {
    // Out of memory: the line is lost, not the exporter.
  }
}

}  // namespace text
