// One refresh's sessions as the screen shows them: the visible ones of a
// reading, each a row of texts made once.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "listing/action.h"
#include "reading/filter.h"
#include "reading/reading.h"
#include "reading/session.h"

namespace top {

/// A session as the screen shows it, its texts through screentext.
struct row {
  int slot;
  listing::doing look;  // what the action text shows
  std::string user, group, age, action, dir, tagline;
  int64_t online;  // seconds since the login
  double idle;     // seconds since the current command began
  double rate;     // bytes per second of a transfer, else 0
};

/// One reading's rows.
struct snapshot {
  table::tablestate table = table::tablestate::none;
  std::string reason;  // why the reading failed, or ""
  int64_t time = 0;    // the reading's clock
  int slots = 0;
  int unmatched = 0;      // visible sessions that the command line's filter left out
  std::vector<row> rows;  // the visible sessions the filter keeps, in slot order
};

/// Fills out with session s as of now; utf8 as screentext takes it.
void makerow(const reading::session& s, timeval now, bool utf8, row& out);

/// Fills out from reading r: its visible sessions that keep keeps (the
/// command line's filter, which the view's own choices then narrow) or
/// why it failed. A hidden session leaves nothing, not
/// even a count.
void takesnapshot(const reading::reading& r, const reading::filter& keep, bool utf8, snapshot& out);

}  // namespace top
