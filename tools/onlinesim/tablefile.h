// The stand-in server's table file: the slots it puts in the online table.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/online.h"

namespace sim {

/// One slot's section of a table file.
struct simslot {
  int index = 0;
  int line = 0;  // where its section begins
  table::online_entry e{};
  bool caller = false;                 // pid is the stand-in's own
  std::optional<int64_t> loginago;     // microseconds before now
  std::optional<int64_t> activityago;  // microseconds before now
};

/// A parsed table file.
struct simtable {
  std::vector<simslot> slots;
  int64_t count = -1;  // "slots": slot count, -1 for the slots listed
  int64_t size = -1;   // "size": raw segment size in bytes, -1 for count*880
};

/// Parses a table file; on error sets err to "LINE: message".
bool parsetable(std::string_view text, simtable& t, std::string& err);

/// Returns the segment size a parsed table asks for.
uint64_t segsize(const simtable& t);

/// Writes the table's slots into seg, resolving ages against now.
void filltable(table::online_entry* seg, const simtable& t, timeval now, pid_t self);

/// Returns every slot of the table as filltable writes it into a segment
/// of zeros: segsize(t) / 880 slots, the free ones zero.
std::vector<table::online_entry> slotsof(const simtable& t, timeval now, pid_t self);

/// How a re-read changes a slot.
enum class slotedit {
  none,     // the slot is as it was
  inplace,  // its session (pid, user and login time) stays; the rest is changed in place
  anew,     // the session in it, if any, ends, and the slot is written afresh
};

/// Returns how slot was becomes want.
slotedit editof(const table::online_entry& was, const table::online_entry& want);

/// Makes seg, which a re-read found as was, into want, as the server
/// changes a slot. A session that ends gets pid 0 first, then the rest
/// cleared; one that begins gets its pid last, after every other field.
/// A session that stays gets only the fields that differ from was, its
/// texts and its byte count before its command's start, so another
/// writer's changes to the others stand.
void editslot(table::online_entry& seg,
              const table::online_entry& was,
              const table::online_entry& want);

/// Edits each slot of seg from was to want (both seg's size); returns the
/// count of slots changed.
size_t rewrite(table::online_entry* seg,
               std::span<const table::online_entry> was,
               std::span<const table::online_entry> want);

/// Decodes the escapes \r \n \t \xHH and \\ of a value; false if malformed.
bool unescape(std::string_view in, std::string& out);

}  // namespace sim
