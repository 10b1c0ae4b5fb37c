#include "web/ratelimit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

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
TEST(Ratelimit, EachAddressItsOwn) {
  // 1 a second, 2 at once, 3 buckets kept: the times in ms; "a" and
  // "b" are two addresses, and so are two IPv6 addresses in one /64.
  peerbuckets b(1s, 2, 3, 5);
  auto take = [&](const char* peer, long ms) {
    return peertake(b, peerkeysof(peer).address, 1000h + std::chrono::milliseconds(ms));
  };
  EXPECT_TRUE(take("10.0.0.1", 0));
  EXPECT_TRUE(take("10.0.0.1", 0));
  EXPECT_FALSE(take("10.0.0.1", 0));
  EXPECT_TRUE(take("10.0.0.2", 0));  // its own bucket, full
  EXPECT_TRUE(take("2001:db8:1:2::1", 0));
  EXPECT_TRUE(take("2001:db8:1:2::ffff", 0));
  EXPECT_FALSE(take("2001:db8:1:2:3::", 0));  // the same /64
  EXPECT_TRUE(take("2001:db8:1:3::1", 0));    // another; 10.0.0.1 forgotten
  EXPECT_EQ(b.buckets.order.size(), 3u);
  EXPECT_TRUE(take("10.0.0.1", 0));  // forgotten, full again
  EXPECT_TRUE(take("10.0.0.1", 0));
  EXPECT_FALSE(take("10.0.0.1", 999));
  EXPECT_TRUE(take("10.0.0.1", 1000));  // a token a second
  peerbuckets none(0s, 0, 3, 5);
  for (int i = 0; i < 10; i++)
    EXPECT_TRUE(peertake(none, peerkeysof("10.0.0.1").address, 1000h));
  EXPECT_EQ(none.buckets.order.size(), 0u);  // no limit keeps nothing
}

TEST(Ratelimit, PerAddressFlag) {
  const struct {
    const char* text;
    bool good;
    long long interval;  // ns
    uint64_t burst;
  } cases[] = {
      {"1", true, 1'000'000'000, 1},
      {"10", true, 100'000'000, 10},
      {"0.5", true, 2'000'000'000, 1},
      {"2.5/7", true, 400'000'000, 7},
      {"3/1", true, 333'333'333, 1},
      {"0.001/1", true, 1'000'000'000'000, 1},
      {"1000000/4294967295", true, 1'000, 4294967295},
      {"0", false, 0, 0},
      {"0.0004", false, 0, 0},
      {"1000001", false, 0, 0},
      {"1/0", false, 0, 0},
      {"1/4294967296", false, 0, 0},
      {"1/", false, 0, 0},
      {"/3", false, 0, 0},
      {"", false, 0, 0},
      {"1.", false, 0, 0},
      {".5", false, 0, 0},
      {"-1", false, 0, 0},
      {"+1", false, 0, 0},
      {"1e3", false, 0, 0},
      {"1 /2", false, 0, 0},
      {"1/2/3", false, 0, 0},
      {"1/-2", false, 0, 0},
  };
  for (const auto& c : cases) {
    nanoseconds interval{-1};
    uint64_t burst = 99;
    EXPECT_EQ(parsepeerrate(c.text, interval, burst), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(interval.count(), c.interval) << c.text;
      EXPECT_EQ(burst, c.burst) << c.text;
    }
  }
}
}  // namespace

}  // namespace web
