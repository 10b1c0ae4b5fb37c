// The exporter's log, in the form the Prometheus exporters write theirs:
// a line of logfmt (time=... level=... msg=... key=value) or of JSON for
// each message, the time in RFC 3339 with milliseconds, UTC.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace text {

/// How much a message matters; a logger writes those at its least or above.
enum class level { debug, info, warn, error };

/// The form of a line: logfmt, or one JSON object.
enum class logformat { logfmt, json };

/// A message's field: a key and its value, as text.
struct field {
  std::string_view key;
  std::string value;
};

/// Where the exporter's lines go and which; main owns it. Its lock keeps
/// each line whole and in its place when threads log at once.
struct logger {
  level least = level::info;
  logformat format = logformat::logfmt;
  int fd = 2;
  std::mutex lock;
};

/// Reads "debug", "info", "warn" or "error" into l; false for anything else.
bool parselevel(std::string_view s, level& l);

/// Reads "logfmt" or "json" into f; false for anything else.
bool parselogformat(std::string_view s, logformat& f);

/// Returns the moment ms (milliseconds since the epoch) in RFC 3339, UTC,
/// with milliseconds: "2027-01-03T05:40:17.123Z".
std::string rfc3339ms(int64_t ms);

/// Returns the line, newline ended, of message msg at level l, said at
/// ms, with its fields in their order. A logfmt value is quoted when it is
/// empty or holds a blank, '=', '"' or a control byte; a key holds only
/// letters, digits, '_' and '.'.
std::string logline(logformat f,
                    int64_t ms,
                    level l,
                    std::string_view msg,
                    const std::vector<field>& fields);

/// Writes message msg with its fields to log when l is at its least or
/// above; with no log, nothing. Throws nothing.
void say(logger* log, level l, std::string_view msg, const std::vector<field>& fields = {});

/// Returns whether log writes messages at level l.
bool saying(const logger* log, level l);

}  // namespace text
