// The sessions as CSV (RFC 4180), one row a session: the JSON document's
// fields, in its order and with its values, for scripts and spreadsheets.
#pragma once

#include <string>

#include "reading/session.h"

namespace jsondoc {

/// Returns the header row, the JSON object's keys, its CR LF included.
std::string csvhead();

/// Appends the row of s to out, its CR LF included: each value as JSON
/// gives it, an empty field for null. A text is the JSON string's,
/// invalid UTF-8 made U+FFFD, and a control byte other than CR and LF
/// written as JSON escapes it (\u001b, \t); a text that holds a comma, a
/// quote, a CR or an LF, that starts with what a spreadsheet takes for a
/// formula (= + - @), or that is empty, is quoted, its quotes doubled.
void csvsession(const reading::session& s, std::string& out);

}  // namespace jsondoc
