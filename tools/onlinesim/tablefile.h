// The stand-in server's table file: the slots it puts in the online table.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/online.h"

/// One slot's section of a table file.
struct simslot {
  int index = 0;
  int line = 0;  // where its section begins
  online_entry e{};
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

/// Writes the table's slots into seg, resolving times against now.
void filltable(online_entry* seg, const simtable& t, timeval now, pid_t self);

/// Decodes the escapes \r \n \t \xHH and \\ of a value; false if malformed.
bool unescape(std::string_view in, std::string& out);
