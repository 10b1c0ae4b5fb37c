#include "text/duration.h"

#include <gtest/gtest.h>

#include <string>

namespace text {

namespace {

TEST(Duration, Durations) {
  const struct {
    const char* in;
    int64_t want;  // -1 for no duration
  } cases[] = {
      {"500ms", 500},
      {"2s", 2000},
      {"1m", 60'000},
      {"1h30m", 5'400'000},
      {"1d", 86'400'000},
      {"2w", 1'209'600'000},
      {"1y", 31'536'000'000},
      {"1y2w3d4h5m6s7ms",
       31'536'000'000 + 1'209'600'000 + 259'200'000 + 14'400'000 + 300'000 + 6000 + 7},
      {"1m5s", 65'000},
      {"5ms", 5},
      {"01s", 1000},
      {"0", 0},
      {"0s", 0},
      {"292y", 292 * 31'536'000'000},
      // The largest: INT64_MAX nanoseconds, in whole milliseconds.
      {"9223372036854ms", 9'223'372'036'854},
      {"9223372036855ms", -1},
      {"293y", -1},
      {"99999999999999999999s", -1},
      {"", -1},
      {"1", -1},
      {"s", -1},
      {"1.5s", -1},
      {"-1s", -1},
      {"+1s", -1},
      {" 1s", -1},
      {"1s ", -1},
      {"1S", -1},
      {"1sec", -1},
      {"30m1h", -1},
      {"1m1m", -1},
      {"1ms1s", -1},
      {"1h 30m", -1},
      {"00", -1},
  };
  for (const auto& c : cases) {
    int64_t ms = -1;
    EXPECT_EQ(parseduration(c.in, ms), c.want >= 0) << c.in;
    EXPECT_EQ(ms, c.want) << c.in;
  }
}

TEST(Duration, Faults) {
  // What a usage error says of each kind of fault; "" for a duration.
  const struct {
    const char* in;
    const char* why;
  } cases[] = {
      {"1s", ""},
      {"1.5s", "a duration takes whole units, as in 1500ms"},
      {"1.5m", "a duration takes whole units, as in 1m30s"},
      {"0.5h", "a duration takes whole units, as in 30m"},
      {"1.0001s", "a duration takes whole units, and milliseconds at the least"},
      {"90", "no unit; give one, as in 90s"},
      {"", "empty; give a duration, as in 1s or 500ms"},
      {"-1s", "a duration has no sign"},
      {"1S", "unknown unit in \"S\"; the units are ms, s, m, h, d, w and y"},
      {"1sec", "unknown unit in \"sec\"; the units are ms, s, m, h, d, w and y"},
      {"s", "\"s\" has no number before it"},
      {"30m1h", "the units go from the largest down, each once, as in 1h30m"},
      {"1ms1s", "the units go from the largest down, each once, as in 1h30m"},
      {"293y", "longer than the 292 years a duration holds"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(durationfault(c.in), c.why) << c.in;
}

TEST(Duration, GoDurations) {
  constexpr int64_t max = INT64_MAX;
  const struct {
    std::string text;
    int64_t ns;  // -1 when refused
  } cases[] = {
      {"0", 0},
      {"0s", 0},
      {"1s", 1'000'000'000},
      {"250ms", 250'000'000},
      {"1m30s", 90'000'000'000},
      {"1.5h", 5'400'000'000'000},
      {".5s", 500'000'000},
      {"1.s", 1'000'000'000},
      {"10us", 10'000},
      {"1\u00b5s", 1000},
      {"1\u03bcs", 1000},
      {"3ns", 3},
      {"1h1h", 7'200'000'000'000},                  // Go adds the parts, in any order
      {"1.000000000000000000009s", 1'000'000'000},  // past a nanosecond: dropped
      {"0.1ns", 0},
      // The edges of int64 nanoseconds, as Go has them.
      {"1000000h", 3'600'000'000'000'000'000},
      {"2562047h", 2562047 * 3'600'000'000'000},
      {"2562047h47m16.854775807s", max},
      {"9223372036854775807ns", max},
      {"9223372036854775808ns", -1},
      {"2562047h47m16.854775808s", -1},
      {"2562048h", -1},
      {"2600000h", -1},
      {"1" + std::string(400, '0') + "s", -1},  // out of any integer's range
      {"0." + std::string(400, '0') + "1s", 0},
      // What Go refuses, or a sign Go takes and a bucket cannot use.
      {"", -1},
      {"1", -1},
      {"s", -1},
      {".s", -1},
      {".", -1},
      {"-1s", -1},
      {"+1s", -1},
      {"1.2.3s", -1},
      {"1sec", -1},
      {"1s ", -1},
      {" 1s", -1},
      {"1e3s", -1},
      {"1d", -1},  // days, weeks and years are Prometheus's, not Go's
      {"2w", -1},
      {"1y", -1},
      {"00", -1},
  };
  for (const auto& c : cases) {
    int64_t ns = -2;
    bool good = parsegoduration(c.text, ns);
    EXPECT_EQ(good, c.ns >= 0) << c.text;
    EXPECT_EQ(ns, good ? c.ns : -2) << c.text;
  }
}

}  // namespace

}  // namespace text
