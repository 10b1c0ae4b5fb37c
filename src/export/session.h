// A slot of the online table read once, for the machine-readable export.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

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
  std::string file;  // of a transfer: the command's whole argument
  uint32_t bytes;    // of a transfer: the bytes so far
  double rate;       // of a transfer: the average bytes per second
  bool hidden;       // its directory lies under an entry of the list
};

/// Group names by gid, each looked up once in a reading.
using groupcache = std::unordered_map<uint32_t, std::optional<std::string>>;

/// Reads slot i into s, naming its group through groups (no lookup when
/// null); false when the slot is free or its login changed meanwhile.
bool readsession(int i, const hidden_dir* list, groupcache* groups, session& s);

/// Returns a transfer command's argument, its line end left off.
std::string_view transferfile(std::string_view cmd);

/// Returns the action's name: "upload", "download", "idle", "snooping" or
/// "command".
const char* doingname(doing d);

/// Counts of a reading, for the metrics.
struct tally {
  int64_t doing[ndoings] = {};  // sessions by action, indexed by doing
  int64_t hidden = 0;
  double uprate = 0, downrate = 0;  // bytes per second, summed
};

/// Adds s to t.
void count(tally& t, const session& s);
