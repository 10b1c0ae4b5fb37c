// Durations as Prometheus writes them.
#include "text/duration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "text/number.h"

namespace text {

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

std::string promduration(int64_t ms) {
  if (ms == 0)
    return "0s";
  if (ms < 60'000 && ms % 1000)
    return std::to_string(ms) + "ms";
  std::string out;
  for (const unit& u : units)  // days and more as hours: a sampler's times are short
    if (u.ms <= 3'600'000 && ms >= u.ms) {
      out += std::to_string(ms / u.ms) + std::string(u.name);
      ms %= u.ms;
    }
  return out;
}

std::string durationfault(std::string_view s) {
  int64_t ms;
  if (parseduration(s, ms))
    return "";
  if (s.empty())
    return "empty; give a duration, as in 1s or 500ms";
  if (s[0] == '-' || s[0] == '+')
    return "a duration has no sign";
  int64_t ns;
  if (s.find('.') != s.npos && parsegoduration(s, ns)) {
    if (ns % 1'000'000 == 0)
      return "a duration takes whole units, as in " + promduration(ns / 1'000'000);
    return "a duration takes whole units, and milliseconds at the least";
  }
  if (s.find_first_not_of("0123456789") == s.npos)
    return "no unit; give one, as in " + std::string(s) + "s";
  int next = 0;
  for (size_t i = 0; i < s.size();) {
    size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      i++;
    if (i == digits)
      return "\"" + std::string(s.substr(i)) + "\" has no number before it";
    int u = unitat(s.substr(i));
    if (u < 0 || (i + units[u].name.size() < s.size() &&
                  !(s[i + units[u].name.size()] >= '0' && s[i + units[u].name.size()] <= '9')))
      return "unknown unit in \"" + std::string(s.substr(i)) +
             "\"; the units are ms, s, m, h, d, w and y";
    if (u < next)
      return "the units go from the largest down, each once, as in 1h30m";
    i += units[u].name.size();
    next = u + 1;
  }
  return "longer than the 292 years a duration holds";
}

bool parsegoduration(std::string_view s, int64_t& ns) {
  constexpr std::pair<std::string_view, int64_t> units[] = {
      {"ns", 1},         {"us", 1000},         {"\u00b5s", 1000},  // the micro sign
      {"\u03bcs", 1000},                                           // the Greek small mu
      {"ms", 1'000'000}, {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000},
  };
  if (s == "0") {
    ns = 0;
    return true;
  }
  if (s.empty())
    return false;
  int64_t total = 0;
  while (!s.empty()) {
    std::string_view whole = s.substr(0, s.find_first_not_of("0123456789"));
    s.remove_prefix(whole.size());
    std::string_view fraction;
    if (s.starts_with('.')) {
      fraction = s.substr(1, s.find_first_not_of("0123456789", 1) - 1);
      s.remove_prefix(1 + fraction.size());
    }
    if (whole.empty() && fraction.empty())
      return false;  // no digits: "s", ".s", "-1s"
    // The unit runs to the next number, as Go reads it: "1sec" is none.
    std::string_view unit = s.substr(0, s.find_first_of("0123456789."));
    auto u =
        std::find_if(std::begin(units), std::end(units), [&](auto& x) { return x.first == unit; });
    if (u == std::end(units))
      return false;
    s.remove_prefix(u->first.size());
    int64_t n = 0, f = 0;
    if (!whole.empty() && !parseint(whole, 0, INT64_MAX, n))
      return false;  // beyond int64 in its own digits
    if (n > (INT64_MAX - total) / u->second)
      return false;
    total += n * u->second;
    // The fraction's first 18 digits, in the unit: at most one unit.
    fraction = fraction.substr(0, 18);
    if (!fraction.empty() && parseint(fraction, 0, INT64_MAX, f) && f > 0) {
      double scale = std::pow(10.0, static_cast<double>(fraction.size()));
      auto part =
          static_cast<int64_t>(static_cast<double>(f) * (static_cast<double>(u->second) / scale));
      if (part > INT64_MAX - total)
        return false;
      total += part;
    }
  }
  ns = total;
  return true;
}

}  // namespace text
