#include "text/number.h"

#include <gtest/gtest.h>

#include <limits>

namespace text {

namespace {

TEST(Number, Whole) {
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  const struct {
    std::string_view text;
    int64_t lo, hi;
    int base;
    bool good;
    int64_t want;
  } cases[] = {
      {"0", 0, 9, 10, true, 0},
      {"65535", 0, 65535, 10, true, 65535},
      {"65536", 0, 65535, 10, false, 0},
      {"007", 0, 9, 10, true, 7},
      {"-5", -9, 9, 10, true, -5},
      {"-5", 0, 9, 10, false, 0},
      {"-0", 0, 9, 10, false, 0},  // a sign only where lo allows one
      {"+5", 0, 9, 10, false, 0},
      {" 5", 0, 9, 10, false, 0},
      {"5 ", 0, 9, 10, false, 0},
      {"5x", 0, 9, 10, false, 0},
      {"", 0, 9, 10, false, 0},
      {"-", -9, 9, 10, false, 0},
      {"9223372036854775807", min, max, 10, true, max},
      {"-9223372036854775808", min, max, 10, true, min},
      {"9223372036854775808", min, max, 10, false, 0},  // out of range
      {"dEaD", 0, max, 16, true, 0xdead},
      {"0xdead", 0, max, 16, false, 0},
      {"644", 0, 0777, 8, true, 0644},
      {"8", 0, 0777, 8, false, 0},
      {"1000", 0, 0777, 8, false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 42;
    EXPECT_EQ(parseint(c.text, c.lo, c.hi, v, c.base), c.good) << c.text;
    EXPECT_EQ(v, c.good ? c.want : 42) << c.text;
  }
}

}  // namespace

}  // namespace text
