// The server's request rate limits: the exporter toolkit's rate_limit,
// one token bucket for every request, whoever sends it; and a bucket for
// each client address (an IPv6 /64 as one), checked before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "web/peer.h"

namespace web {

/// A token bucket: it holds up to burst tokens, gains one every interval
/// and starts full. A zero interval is no limit.
struct ratebucket {
  std::chrono::nanoseconds interval{0};
  uint64_t burst = 0;
  std::chrono::nanoseconds credit{0};  // the tokens held, as the time they took to gain
  std::chrono::nanoseconds last{0};    // when credit was last brought up to date
  bool started = false;                // false until the first request: the bucket is full
};

/// Returns a bucket with interval and burst.
ratebucket makebucket(std::chrono::nanoseconds interval, uint64_t burst);

/// Takes a token for a request at now, a monotonic time; false when the
/// bucket is empty and the request is beyond the limit.
bool ratetake(ratebucket& b, std::chrono::nanoseconds now);

/// A bucket for each client address, each with interval and burst, the
/// most recently used at most most of them: beyond, the least recently
/// used is forgotten, and its address starts full again.
struct peerbuckets {
  peerbuckets(std::chrono::nanoseconds interval, uint64_t burst, size_t most, uint64_t seed)
      : interval(interval), burst(burst), buckets(most, seed) {}
  std::chrono::nanoseconds interval;  // zero: no limit
  uint64_t burst;
  peerlru<ratebucket> buckets;
};

/// Takes a token from the bucket of address for a request at now, a
/// monotonic time; false when it is empty. Throws what an allocation
/// throws, with b as it was.
bool peertake(peerbuckets& b, const peerkey& address, std::chrono::nanoseconds now);

/// Reads RATE[/BURST]: requests a second, a decimal number above 0 with
/// at most 3 decimals and at most 1000000, and the most at once, 1 to
/// 4294967295; the rate rounded up when not given. Sets interval to a
/// token's interval; false when text is no such value.
bool parsepeerrate(std::string_view text, std::chrono::nanoseconds& interval, uint64_t& burst);

}  // namespace web
