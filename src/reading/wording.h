// A session's action worded as people read it, for the page and the live
// view alike.
#pragma once

#include <sys/time.h>

#include <string>
#include <string_view>

#include "reading/session.h"

namespace reading {

/// Returns n bytes as people read them: "512 B", "1.0 KiB", "1.0 MiB".
std::string humansize(double n);

/// A transfer's action text in parts, the file name apart, so that a page
/// can set the name as a path: verb, file, then tail.
struct transferwords {
  std::string_view verb;  // "Put: " or "Get: "
  std::string_view file;  // the command's whole argument
  std::string tail;       // " (1.0 MiB at 256.0 KiB/s)"
};

/// Returns the words of s's transfer; s.action is an upload or download.
transferwords transferof(const session& s);

/// Returns the action text of s as of now, a transfer's whole file name,
/// its size and rate as people read them ("Put: a.zip (1.0 MiB at
/// 256.0 KiB/s)"), and sets d to what the text shows.
std::string actiontext(const session& s, timeval now, listing::doing& d);

}  // namespace reading
