#include "text/duration.h"

#include <gtest/gtest.h>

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

TEST(Duration, GoDurations) {
  const struct {
    const char* text;
    double seconds;  // -1 when refused
  } cases[] = {
      {"0", 0},      {"1s", 1},       {"250ms", 0.25},  {"1m30s", 90},      {"1.5h", 5400},
      {"1d", 86400}, {"2w", 1209600}, {"10us", 1e-5},   {"1\u00b5s", 1e-6}, {"", -1},
      {"1", -1},     {"s", -1},       {"-1s", -1},      {"1.2.3s", -1},     {"1sec", -1},
      {"1s ", -1},   {"1e3s", -1},    {"1000000y", -1},
  };
  for (const auto& c : cases) {
    double s = -2;
    bool good = parsegoduration(c.text, s);
    EXPECT_EQ(good, c.seconds >= 0) << c.text;
    if (good) {
      EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    }
  }
}

}  // namespace
