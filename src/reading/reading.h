// One reading of the online table: the list loaded, the table attached
// and the clock read once, for whoson-export and the exporter.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <string>

#include "listing/hidden.h"
#include "table/online.h"

/// A reading, open from its making to its end: the table is detached and
/// the list freed on every path out, exceptions included. Each reading
/// holds an attachment of its own, so readings may run at once.
struct reading {
  key_t key;
  const char* listpath;
  hidden_dir* list = nullptr;
  int listerr = 0;    // the list loader's error, 0 when it was read whole
  onlinetable table;  // not attached unless the list is whole
  timeval now{};      // the reading's one clock read

  /// Loads the list at listpath and, when it is whole, attaches the table
  /// under key; listpath must outlive the reading.
  reading(key_t key, const char* listpath);
  ~reading();
  reading(const reading&) = delete;
  reading& operator=(const reading&) = delete;
};

/// Returns whether r is a reading of a table: attached, the list whole.
inline bool isup(const reading& r) {
  return r.table.state == tablestate::attached && r.listerr == 0;
}

/// Returns whether r failed: the list not whole or the attach refused. A
/// missing table is no failure: it reads as no sessions.
inline bool failed(const reading& r) {
  return r.listerr != 0 || r.table.state == tablestate::refused;
}

/// Returns why r is no reading of a table, or "" when it is one.
std::string downreason(const reading& r);
