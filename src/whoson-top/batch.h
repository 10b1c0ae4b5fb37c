// The batch mode: each refresh one line, a whole JSON document in the
// export's form, or CSV rows under one header, of the visible sessions
// alone.
#pragma once

#include <string>

#include "reading/filter.h"
#include "reading/reading.h"

namespace top {

/// Sets line to reading r as one line of JSON, its line feed included:
/// the export's document with the sessions that are not hidden and that
/// keep keeps; with csv, their CSV rows instead. r is a reading that did
/// not fail.
void batchline(const reading::reading& r, const reading::filter& keep, bool csv, std::string& line);

}  // namespace top
