// Durations as Prometheus writes them.
#include "text/duration.h"

namespace {
/// A unit's name and its length in milliseconds, largest first.
struct unit {
  std::string_view name;
  int64_t ms;
};
constexpr unit units[] = {{"y", 365 * 86'400'000LL},
                          {"w", 7 * 86'400'000LL},
                          {"d", 86'400'000},
                          {"h", 3'600'000},
                          {"m", 60'000},
                          {"s", 1000},
                          {"ms", 1}};

/// The largest duration: INT64_MAX nanoseconds.
constexpr int64_t maxms = INT64_MAX / 1'000'000;

/// Returns the index in units of the unit s begins with ("ms" before
/// "m"), or -1.
int unitat(std::string_view s) {
  if (s.starts_with("ms"))
    return 6;
  for (int i = 0; i < 6; i++)
    if (s.starts_with(units[i].name))
      return i;
  return -1;
}
}  // namespace

bool parseduration(std::string_view s, int64_t& ms) {
  if (s == "0") {
    ms = 0;
    return true;
  }
  int64_t total = 0;
  int next = 0;  // the first unit still allowed
  size_t i = 0;
  while (i < s.size()) {
    int64_t n = 0;
    size_t digits = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++)
      if ((n = n * 10 + (s[i] - '0')) > maxms)
        return false;
    int u = unitat(s.substr(i));
    if (i == digits || u < next)
      return false;
    if (n > (maxms - total) / units[u].ms)
      return false;
    total += n * units[u].ms;
    i += units[u].name.size();
    next = u + 1;
  }
  if (s.empty())
    return false;
  ms = total;
  return true;
}
