// The hidden-directory list held compactly, for the readers that keep
// it: the companions and the exporter. It answers what the report's chain
// answers, in a buffer of about the file's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "listing/hidden.h"

namespace listing {

/// The entries of a list, folded to lower case, sorted bytewise, each
/// ended by LF, in one buffer. An entry that begins with another entry is
/// left out, duplicates too: it hides nobody the other does not. What is
/// left has no entry that begins another, so for any directory the only
/// entry that can begin it is the greatest that sorts at or before it.
struct hiddenlist {
  std::string text;
};

/// Sets l to the entries of text, in readentries' form.
void makelist(std::string_view text, hiddenlist& l);

/// Sets l to the list of a list file's bytes; false with fault set, and l
/// empty, when they are no text list or memory runs out. The bytes go once
/// their entries are read, before the sort's working memory is taken.
bool listof(std::string bytes, hiddenlist& l, listfault& fault);

/// Loads the list at path into l as readsettled reads it; false with fault
/// set when it is there but cannot be read whole. A missing list gives an
/// empty one, unless named.
bool loadlist(const char* path, bool named, hiddenlist& l, listfault& fault);

/// A digest of a list file's bytes: two reads of equal digests read the
/// same bytes.
struct listsum {
  uint64_t low = 0, high = 0;
  bool operator==(const listsum&) const = default;
};

/// The lists a long-running reader keeps between its looks at the file:
/// the last whole one, and the newest bytes until they have held. A
/// reading hides whom either hides.
struct keptlist {
  std::shared_ptr<const hiddenlist> whole;  // null until a first reading
  listsum wholesum;
  std::shared_ptr<const hiddenlist> fresh;  // null while the bytes are whole's
  listsum freshsum;
  double freshsince = 0;  // steady seconds: since when fresh's bytes held
};

/// How long new bytes must hold before they stand alone, in seconds.
constexpr double holdtime = 1;

/// Takes a look at the list, whose bytes have digest sum, into k at now
/// (seconds of a steady clock). writing says that a write to the file has
/// begun and not ended, wrote that one came since the last look: either
/// keeps new bytes from standing alone. Returns false when k has no list
/// of those bytes: its caller makes it and gives it to takefresh.
bool takelook(keptlist& k, listsum sum, double now, bool writing, bool wrote);

/// Takes l, the list of new bytes of digest sum, into k at now.
void takefresh(keptlist& k, std::shared_ptr<const hiddenlist> l, listsum sum, double now);

/// Returns whether the stored directory cwd lies under an entry of l.
bool hiddendir(std::string_view cwd, const hiddenlist& l);

}  // namespace listing
