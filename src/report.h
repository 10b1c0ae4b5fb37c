// The report's frame: the header banner and the footer.
#pragma once

#include <string>
#include <string_view>

namespace report {

/// The nine-line header banner: six lines of art and three of captions.
extern const std::string_view header;

/// Footer template: transfers shown; entries shown of the slot total.
constexpr std::string_view footertemplate =
    " --------------/              < transfers : @2DL leechers, @2UL uploaders >\n"
    " < @NUM of @TOTAL > //--------------------------------------------------------\n";

/// Returns the footer filled with the entries shown, slot total and counts.
std::string makefooter(int num, int total, int dl, int ul);

}  // namespace report
