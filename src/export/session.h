// A slot of the online table read once, for the machine-readable export.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "listing/entry.h"
#include "listing/hidden.h"

/// One slot in use, every field read once.
struct session {
  int slot;
  int32_t pid;
  std::string user, tagline, cwd, command;
  uint32_t gid;
  std::optional<std::string> group;  // none when the group database has no name
  int32_t login, actsec, actusec;
  doing action;
  std::string file;  // of a transfer: its name as an entry shows it
  uint32_t bytes;    // of a transfer: the bytes so far
  double rate;       // of a transfer: the average bytes per second
  bool hidden;       // its directory lies under an entry of the list
};

/// Reads slot i into s; false when the slot is free.
bool readsession(int i, const hidden_dir* list, session& s);

/// Returns the action's name: "upload", "download", "idle", "snooping" or
/// "command".
const char* doingname(doing d);

/// Counts of a reading, for the metrics.
struct tally {
  int64_t doing[5] = {};  // sessions by action, indexed by doing
  int64_t hidden = 0;
  double uprate = 0, downrate = 0;  // bytes per second, summed
};

/// Adds s to t.
void count(tally& t, const session& s);
