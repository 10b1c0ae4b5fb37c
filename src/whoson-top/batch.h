// The batch mode: each refresh one line, a whole JSON document in the
// export's form, holding the visible sessions alone.
#pragma once

#include <string>

#include "reading/reading.h"

namespace top {

/// Sets line to reading r as one line of JSON, its line feed included:
/// the export's document with the sessions that are not hidden. r is a
/// reading that did not fail.
void batchline(const reading::reading& r, std::string& line);

}  // namespace top
