// The server's request rate limit.
#include "web/ratelimit.h"

#include <limits>

namespace web {

namespace {
/// Returns the credit of a full bucket, burst intervals, saturated.
std::chrono::nanoseconds fullcredit(const ratebucket& b) {
  using ns = std::chrono::nanoseconds;
  auto most = std::numeric_limits<ns::rep>::max();
  auto step = static_cast<uint64_t>(b.interval.count());
  return ns(b.burst > static_cast<uint64_t>(most) / step ? most
                                                         : static_cast<ns::rep>(b.burst * step));
}
}  // namespace

ratebucket makebucket(std::chrono::nanoseconds interval, uint64_t burst) {
  ratebucket b;
  b.interval = interval.count() > 0 ? interval : std::chrono::nanoseconds(0);
  b.burst = burst;
  return b;
}

bool ratetake(ratebucket& b, std::chrono::nanoseconds now) {
  if (b.interval.count() == 0)
    return true;
  auto full = fullcredit(b);
  if (!b.started) {
    b.credit = full;
    b.last = now;
    b.started = true;
  }
  if (now > b.last) {
    // Gained since the last request, short of overflowing: a full bucket
    // gains no more.
    auto gained = now - b.last;
    b.credit = gained >= full - b.credit ? full : b.credit + gained;
    b.last = now;
  }
  if (b.credit < b.interval)
    return false;
  b.credit -= b.interval;
  return true;
}

}  // namespace web
