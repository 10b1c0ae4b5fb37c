// Texts as the terminal shows them, measured in its columns.
#pragma once

#include <string>
#include <string_view>

namespace top {

/// Appends s to out as the screen shows it: each character as the page
/// shows it (a control character as "?", one that shows nothing or is no
/// character as U+FFFD), one the locale gives no width as U+FFFD, and
/// with utf8 false (a terminal that is not UTF-8) each beyond ASCII as
/// "?".
void screentext(std::string_view s, bool utf8, std::string& out);

/// Returns the columns that shown, a text screentext made, takes.
int columns(std::string_view shown);

/// Appends shown to out in exactly cols columns: blanks after it, or cut
/// with its last column "~" when it is wider. A wide character that
/// would straddle the cut gives way to the blanks.
void putcell(std::string_view shown, int cols, std::string& out);

}  // namespace top
