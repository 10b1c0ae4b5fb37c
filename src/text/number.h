// Whole numbers read from the command line and from files.
#pragma once

#include <cstdint>
#include <string_view>

namespace text {

/// Reads s, all of it, as a whole number in base (2 to 36, either case
/// for the letters) within [lo, hi] into v; false, v untouched, otherwise.
/// Digits alone: no blank, no "+", no prefix such as "0x", and a "-" only
/// where lo is below 0.
bool parseint(std::string_view s, int64_t lo, int64_t hi, int64_t& v, int base = 10);

}  // namespace text
