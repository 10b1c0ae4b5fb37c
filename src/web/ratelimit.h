// The server's request rate limit, as the exporter toolkit's rate_limit
// has it: one token bucket for every request, whoever sends it.
#pragma once

#include <chrono>
#include <cstdint>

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

}  // namespace web
