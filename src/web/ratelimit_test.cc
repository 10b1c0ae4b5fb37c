#include "web/ratelimit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace web {

namespace {
using std::chrono::nanoseconds;
using namespace std::chrono_literals;

TEST(Ratelimit, Buckets) {
  // Each case: a bucket, then requests as (time in ms, allowed); the
  // times start far from zero, as a monotonic clock's do.
  const struct {
    const char* name;
    std::chrono::milliseconds interval;
    uint64_t burst;
    std::string requests;  // "t+" allowed at t ms, "t-" refused
  } cases[] = {
      {"no limit", 0ms, 0, "0+ 0+ 0+ 0+"},
      {"the burst at once, then none", 1000ms, 3, "0+ 0+ 0+ 0- 999-"},
      {"one token an interval", 1000ms, 3, "0+ 0+ 0+ 0- 1000+ 1000- 2000+"},
      {"a full bucket gains no more", 100ms, 2, "0+ 0+ 10000+ 10000+ 10000-"},
      {"a refusal costs nothing", 100ms, 1, "0+ 50- 60- 100+"},
      {"tokens gained in parts add up", 100ms, 1, "0+ 40- 80- 100+"},
      {"no burst allows nothing", 100ms, 0, "0- 1000- 100000-"},
      {"a clock that stands still", 1000ms, 1, "5+ 5- 5- 5-"},
      {"a time before the last is now", 1000ms, 2, "1000+ 0+ 0- 1999- 2000+"},
  };
  for (const auto& c : cases) {
    ratebucket b = makebucket(c.interval, c.burst);
    size_t at = 0;
    while (at < c.requests.size()) {
      size_t end = c.requests.find(' ', at);
      std::string r = c.requests.substr(at, end == std::string::npos ? end : end - at);
      long long ms = std::stoll(r);
      nanoseconds now = 1000h + std::chrono::milliseconds(ms);
      EXPECT_EQ(ratetake(b, now), r.back() == '+') << c.name << ": " << r;
      at = end == std::string::npos ? c.requests.size() : end + 1;
    }
  }
}

TEST(Ratelimit, HugeValuesDoNotOverflow) {
  // A burst times an interval beyond the clock's range saturates: the
  // bucket holds what the clock can count.
  ratebucket b = makebucket(1h, std::numeric_limits<uint64_t>::max());
  for (int i = 0; i < 1000; i++)
    ASSERT_TRUE(ratetake(b, 1h));
  ratebucket century = makebucket(24h * 365 * 100, 2);
  EXPECT_TRUE(ratetake(century, 1h));
  EXPECT_TRUE(ratetake(century, 1h));
  EXPECT_FALSE(ratetake(century, 24h * 365 * 99));
  ratebucket longest = makebucket(nanoseconds::max(), 1);
  EXPECT_TRUE(ratetake(longest, 1h));
  EXPECT_FALSE(ratetake(longest, 24h * 365 * 200));
  ratebucket one = makebucket(1ns, 1);
  EXPECT_TRUE(ratetake(one, nanoseconds(std::numeric_limits<int64_t>::max() - 1)));
  EXPECT_TRUE(ratetake(one, nanoseconds(std::numeric_limits<int64_t>::max())));
  EXPECT_FALSE(ratetake(one, nanoseconds(std::numeric_limits<int64_t>::max())));
}
}  // namespace

}  // namespace web
