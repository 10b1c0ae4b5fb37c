// The hidden-directory list held compactly, for the readers that keep
// it: the companions and the exporter. It answers what the report's chain
// answers, in a buffer of about the file's size.
#pragma once

#include <sys/stat.h>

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

/// Loads the list at path into l and sets *st to what was read; false with
/// fault set when it is there but cannot be read whole. A missing list
/// gives an empty one, st_ino 0.
bool loadlist(const char* path, hiddenlist& l, listfault& fault, struct stat* st);

/// Returns whether the stored directory cwd lies under an entry of l.
bool hiddendir(std::string_view cwd, const hiddenlist& l);

}  // namespace listing
