// A slot of the online table read once and checked, for the companions.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "listing/action.h"
#include "listing/group.h"
#include "reading/reading.h"

namespace reading {

/// One slot in use, every field read once.
struct session {
  int slot;
  int32_t pid;
  std::string user, tagline, cwd, command;
  uint32_t gid;
  std::optional<std::string> group;  // none when the group database has no name
  int32_t login, actsec, actusec;
  listing::doing action;
  std::string file;  // of a transfer: the command's whole argument
  uint32_t bytes;    // of a transfer: the bytes so far
  double rate;       // of a transfer: the average bytes per second
  bool hidden;       // its directory lies under an entry of the list
};

/// Reads slot i of r's table into s as of r's clock, naming its group
/// through groups (no lookup when null); false when the slot is free or
/// its login changed meanwhile.
bool readsession(const reading& r, int i, listing::groupcache* groups, session& s);

/// Returns the fields that s's action depends on, as they were read.
inline listing::activity activityof(const session& s) {
  return {s.command, s.bytes, s.actsec, s.actusec};
}

/// Returns the rate of s's transfer as shown and summed: a start in the
/// future is no transfer yet, and has none.
inline double shownrate(const session& s) {
  return s.rate > 0 ? s.rate : 0;
}

/// Counts of a reading, for the metrics.
struct tally {
  int64_t doing[listing::ndoings] = {};  // sessions by action, indexed by doing
  int64_t hidden = 0;
  double uprate = 0, downrate = 0;  // bytes per second, summed
};

/// Adds s to t.
void count(tally& t, const session& s);

/// Returns the counts of every session of r.
tally tallyof(const reading& r);

}  // namespace reading
