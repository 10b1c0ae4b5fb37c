// Whole numbers read from the command line and from files.
#include "text/number.h"

#include <charconv>

namespace text {

bool parseint(std::string_view s, int64_t lo, int64_t hi, int64_t& v, int base) {
  if (s.starts_with('-') && lo >= 0)
    return false;  // from_chars takes "-0"
  int64_t x;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x, base);
  if (ec != std::errc() || end != s.data() + s.size() || x < lo || x > hi)
    return false;
  v = x;
  return true;
}

}  // namespace text
