// The two-line entry of each visible slot.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "listing/hidden.h"
#include "table/attach.h"

namespace listing {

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

/// Returns whether slot e, read as the login pid in the directory shown
/// (as read, and found not hidden), holds it still, in a directory not
/// hidden from caller; reads the directory and the pid again.
bool stillshown(const table::online_entry& e,
                int32_t pid,
                std::string_view shown,
                pid_t caller,
                const hidden_dir* list);

}  // namespace listing
