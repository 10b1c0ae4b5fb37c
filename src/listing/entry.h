// The two-line entry of each visible slot.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "listing/hidden.h"
#include "table/online.h"

/// Downloads and uploads shown in this report.
extern int dl, ul;

/// Entry template: flag, user, tagline, action; group, age, directory.
constexpr std::string_view entrytemplate =
    " [@FLAG] @-10.10USER @-18.18TAGLINE @ACTION\n"
    "   @-12.12GROUP   online: @-8.8ONLINE   @-33.33CWD\n";

/// The entry template's placeholders, in the order an entry fills them.
enum entryfield {
  cwdfield,
  userfield,
  taglinefield,
  actionfield,
  onlinefield,
  flagfield,
  groupfield,
  nentryfields
};

/// The placeholders' names, indexed by entryfield.
constexpr std::string_view entrynames[nentryfields] = {"CWD",    "USER", "TAGLINE", "ACTION",
                                                       "ONLINE", "FLAG", "GROUP"};

/// Writes the entry of every used, visible slot; returns how many it wrote.
/// Stops at the first failed write.
int checkusers(int slots, pid_t caller, const hidden_dir* list);

/// Composes slot i's entry into out; false when the slot is free or hidden.
bool makeentry(int i, pid_t caller, const hidden_dir* list, std::string& out);

/// Returns slot i's transfer rate in KiB per second.
double calc_time(int i);

/// Returns the rate in KiB per second of bytes moved since sec and usec.
double calc_rate(uint32_t bytes, int32_t sec, int32_t usec);

/// What the user of a slot in use is doing, as its action text tells.
enum class doing { upload, download, idle, snooping, command };

/// How many kinds of doing there are.
constexpr int ndoings = static_cast<int>(doing::command) + 1;

/// Returns whether d is an upload or a download.
inline bool istransfer(doing d) {
  return d == doing::upload || d == doing::download;
}

/// Returns what a slot is doing whose command is cmd, whose transfer has
/// moved bytes, and whose command began at since.
doing slotdoing(std::string_view cmd, uint32_t bytes, int32_t since);

/// Puts a transfer's file name as an entry shows it into buf (20 bytes
/// at least); returns its length.
size_t shownfile(std::string_view cmd, char* buf);

/// Puts the action text of slot i, whose command is cmd, into out; returns
/// what it shows.
doing makeaction(int i, fieldval<512>& cmd, std::string& out);

/// Returns whether slot e, read as the login pid in the directory shown
/// (as read, and found not hidden), holds it still, in a directory not
/// hidden from caller; reads the directory and the pid again.
bool stillshown(const online_entry& e,
                int32_t pid,
                std::string_view shown,
                pid_t caller,
                const hidden_dir* list);

/// Returns the file name of a transfer command.
std::string_view filename(std::string_view cmd);

/// Returns the directory shown for a stored cwd.
std::string_view showncwd(std::string_view cwd);

/// Shows every control byte of s[0..n) as "?", in place.
void clean(char* s, size_t n);
