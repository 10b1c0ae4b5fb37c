// One reading of the online table: the list loaded, the table attached
// and the clock read once, for the companions and the exporter.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "listing/hiddenlist.h"
#include "listing/listwatch.h"
#include "table/online.h"

namespace reading {

/// What readings made one after another keep between them, for their
/// owner (the exporter's main, whoson-top's loop): the table's attach
/// while the key gives the same segment, and the lists of the bytes that
/// the list file held, read at every reading. Readings on several threads
/// at once may share it.
struct keptreading {
  key_t key;
  std::string listpath;
  bool named;  // named on the command line: missing, it fails closed

  // Two locks, so that a reading held in the list's opening (a list on a
  // network filesystem that is gone) holds up only the readings that wait
  // for the list, never the sampler, which reads through the attach alone.
  std::mutex tablelock;  // guards table
  table::onlinetable table;

  std::mutex listlock;       // guards what follows
  listing::keptlist list;    // the last whole list, and new bytes until they hold
  listing::listwatch watch;  // the writes to the file read last
  listing::listfault fault;  // of the last reading of the list

  keptreading(key_t k, std::string path, bool n) : key(k), listpath(std::move(path)), named(n) {}
};

/// Sets t to k's attach, kept or made afresh as a reading through k keeps
/// it: the sampler reads through the same attach as the scrapes.
void keptattach(keptreading& k, table::onlinetable& t);

/// A reading, open from its making to its end. It holds its lists and its
/// attach, each shared or its own, so readings may run at once.
struct reading {
  key_t key;
  std::string listpath;
  std::shared_ptr<const listing::hiddenlist> list;   // the list in force, never null
  std::shared_ptr<const listing::hiddenlist> fresh;  // new bytes that hide as well; null for none
  listing::listfault fault;  // why the list was not taken, err 0 when it was
  table::onlinetable table;  // not attached unless the list is whole
  timeval now{};             // the reading's one clock read

  /// Loads the list at listpath as a reader with no last list takes it
  /// (readsettled) and, when it is whole, attaches the table under key; a
  /// missing list fails when named.
  reading(key_t key, const char* listpath, bool named);
  /// Reads through k: the list file read, its bytes' list kept or made
  /// before anything of the table is read; the attach kept while it
  /// stands for the table under the key.
  explicit reading(keptreading& k);
};

/// Returns whether the stored directory cwd is hidden in r: it lies under
/// an entry of the list in force or of the new bytes.
inline bool hides(const reading& r, std::string_view cwd) {
  return listing::hiddendir(cwd, *r.list) || (r.fresh && listing::hiddendir(cwd, *r.fresh));
}

/// Returns whether r is a reading of a table: attached, the list whole.
inline bool isup(const reading& r) {
  return r.table.state == table::tablestate::attached && r.fault.err == 0;
}

/// Returns whether r failed: the list not whole or the attach refused. A
/// missing table is no failure: it reads as no sessions.
inline bool failed(const reading& r) {
  return r.fault.err != 0 || r.table.state == table::tablestate::refused;
}

/// Returns why r is no reading of a table, or "" when it is one.
std::string downreason(const reading& r);

}  // namespace reading
