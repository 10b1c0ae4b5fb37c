// Durations as Prometheus writes them.
#include "text/duration.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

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

bool parsegoduration(std::string_view s, double& seconds) {
  constexpr std::pair<std::string_view, double> units[] = {
      {"ns", 1e-9}, {"us", 1e-6}, {"\u00b5s", 1e-6}, {"ms", 1e-3},  {"s", 1},
      {"m", 60},    {"h", 3600},  {"d", 86400},      {"w", 604800}, {"y", 31536000},
  };
  seconds = 0;
  if (s == "0")
    return true;
  if (s.empty())
    return false;
  while (!s.empty()) {
    size_t digits = s.find_first_not_of("0123456789.");
    std::string_view number = s.substr(0, digits);
    if (number.empty() || number == "." || number.find('.') != number.rfind('.'))
      return false;
    s.remove_prefix(number.size());
    size_t n = s.find_first_of("0123456789.");
    std::string_view unit = s.substr(0, n);
    auto u =
        std::find_if(std::begin(units), std::end(units), [&](auto& x) { return x.first == unit; });
    if (u == std::end(units))
      return false;
    s.remove_prefix(unit.size());
    seconds += std::stod(std::string(number)) * u->second;
  }
  return seconds < 1e10;
}
