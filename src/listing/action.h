// What the user of a slot is doing: the action text, its rate and file
// name, and the directory shown.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace listing {

/// What the user of a slot in use is doing, as its action text tells.
enum class doing { upload, download, idle, snooping, command };

/// How many kinds of doing there are.
constexpr int ndoings = static_cast<int>(doing::command) + 1;

/// Returns whether d is an upload or a download.
inline bool istransfer(doing d) {
  return d == doing::upload || d == doing::download;
}

/// Returns the action's name: "upload", "download", "idle", "snooping" or
/// "command".
const char* doingname(doing d);

/// The fields of a slot that its action depends on, each read once.
struct activity {
  std::string_view cmd;
  uint32_t bytes;     // of a transfer: the bytes so far
  int32_t sec, usec;  // when the current command began
};

/// Returns what a slot whose fields are a is doing at now (seconds).
doing slotdoing(const activity& a, int64_t now);

/// Returns the rate in KiB per second of a's bytes, moved since it began,
/// at now; 0 when no bytes moved or no time passed.
double calc_time(const activity& a, timeval now);

/// Puts the action text of a at now into out; returns what it shows.
doing makeaction(const activity& a, timeval now, std::string& out);

/// Returns a transfer command's file name as the report shows it: at most
/// 20 bytes after the verb, the last two cut when the second last is not
/// printable, else the last when it is not (a line end, cut blind).
std::string_view filename(std::string_view cmd);

/// Returns a transfer command's whole argument, its trailing CRs and LFs
/// cut, for the export: the report's rule would cut a last UTF-8
/// character with the line end.
std::string_view transferfile(std::string_view cmd);

/// Returns the directory shown for a stored cwd.
std::string_view showncwd(std::string_view cwd);

}  // namespace listing
