// Logins, transfers and their bytes, counted from samples of the online
// table taken one after another: what each slot held at the last sample
// against what it holds now.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "listing/action.h"

namespace exporter {

/// What a sample keeps of a slot: numbers and a direction, no text.
struct slotsample {
  int32_t pid;              // 0 for a free slot
  int32_t login;            // the login time
  int32_t cmdsec, cmdusec;  // when its command began
  listing::doing action;    // upload or download for a transfer; any other for none
  uint32_t bytes;           // of a transfer: its byte count, which wraps at 2^32
};

/// The counts, which only grow: each stops at its largest value rather
/// than wrap. Transfers and bytes by direction (dirof).
struct counts {
  uint64_t logins = 0;
  uint64_t transfers[2] = {};
  uint64_t bytes[2] = {};
};

/// Returns the index in counts of transfer d's direction: 0 upload, 1
/// download.
inline int dirof(listing::doing d) {
  return d == listing::doing::download;
}

/// What the counting keeps of a slot from one sample to the next: its
/// session and the last transfer seen in it.
struct slotstate {
  int32_t pid = 0, login = 0;
  bool fresh = false;   // the session was first seen at the last sample
  bool moving = false;  // a transfer was seen in the session
  bool doubt = false;   // the last sample contradicted that transfer
  listing::doing action = listing::doing::idle;
  int32_t cmdsec = 0, cmdusec = 0;
  uint32_t bytes = 0;
};

/// The counts and each slot's state. Slots a sample does not cover (a
/// table that came back smaller) keep their state.
struct counting {
  std::vector<slotstate> slots;
  counts total;
};

/// Counts in c what sample, a table's slots in order, shows beginning and
/// moving since the samples before it. The first sample counts all it
/// holds. A session is a pid and login time not seen before in the slot;
/// a login time that changes under a pid first seen at the last sample
/// was not yet written then, and is the same session. A transfer is a
/// command start not seen before in the session, counted from 0 bytes.
/// A sample whose count is lower than the last, or whose direction is
/// another, under the same start is left for the next: the server writes
/// a new command's text and count before its start. When the next still
/// shows that start, the count wrapped, and its growth is taken modulo
/// 2^32: no sample adds 2^32 bytes or more for a slot. Call it only for a table that was read;
/// while there is none, c keeps what it has seen.
void countsample(counting& c, std::span<const slotsample> sample);

/// Adds n to sum, which stays at its largest value once it gets there.
inline void addsat(uint64_t& sum, uint64_t n) {
  sum = n > UINT64_MAX - sum ? UINT64_MAX : sum + n;
}

}  // namespace exporter
