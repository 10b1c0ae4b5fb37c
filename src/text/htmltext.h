// Text in an HTML page.
#pragma once

#include <string>
#include <string_view>

namespace text {

/// Appends s to out as HTML text: the markup characters escaped, the
/// others as visibletext shows them (controls as "?"; invalid UTF-8,
/// noncharacters and code points that show nothing as U+FFFD).
void htmltext(std::string_view s, std::string& out);

}  // namespace text
