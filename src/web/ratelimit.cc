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
  // Dividing before multiplying keeps the product from overflowing: with a 1 h interval and the
  // largest burst, the credit is capped at most. The step must not be zero, which ratetake sees to
  // by returning first.
  return ns(b.burst > static_cast<uint64_t>(most) / step ? most
                                                         : static_cast<ns::rep>(b.burst * step));
}
}  // namespace

ratebucket makebucket(std::chrono::nanoseconds interval, uint64_t burst) {
  ratebucket b;
  // A negative interval becomes zero, so it too means no limit.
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
  // A time at or before last gains nothing and leaves last where it is, so no stretch of time is
  // credited twice.
  if (now > b.last) {
    // Gained since the last request, short of overflowing: a full bucket
    // gains no more.
    auto gained = now - b.last;
    b.credit = gained >= full - b.credit ? full : b.credit + gained;
    b.last = now;
  }
  if (b.credit < b.interval)
    return false;
  // What is left over stays as credit towards the next token.
  b.credit -= b.interval;
  return true;
}

bool peertake(peerbuckets& b, const peerkey& address, std::chrono::nanoseconds now) {
  if (b.interval.count() == 0)
    return true;
  ratebucket* k = peernoted(b.buckets, address, makebucket(b.interval, b.burst));
  // With no bucket to charge, the request is let through.
  return !k || ratetake(*k, now);
}

bool parsepeerrate(std::string_view text, std::chrono::nanoseconds& interval, uint64_t& burst) {
  size_t slash = text.find('/');
  std::string_view rate = text.substr(0, slash);
  // The rate in thousandths of a request a second.
  uint64_t milli = 0;
  size_t dot = rate.find('.');
  std::string_view whole = rate.substr(0, dot);
  std::string_view part = dot == std::string_view::npos ? "" : rate.substr(dot + 1);
  if (whole.empty() || whole.size() > 7 || part.size() > 3 ||
      (dot != std::string_view::npos && part.empty()))
    return false;
  for (char c : whole) {
    if (c < '0' || c > '9')
      return false;
    milli = milli * 10 + static_cast<uint64_t>(c - '0');
  }
  // Missing decimals count as zeros: "2.5" gives 2, then 500, so milli is 2500.
  for (size_t i = 0; i < 3; i++) {
    char c = i < part.size() ? part[i] : '0';
    if (c < '0' || c > '9')
      return false;
    milli = milli * 10 + static_cast<uint64_t>(c - '0');
  }
  if (milli == 0 || milli > 1'000'000'000)
    return false;
  // Rounds up, so 0.5 a second (500) still gets a burst of 1.
  uint64_t most = (milli + 999) / 1000;
  if (slash != std::string_view::npos) {
    std::string_view b = text.substr(slash + 1);
    most = 0;
    // Ten digits fit 4294967295 and cannot overflow most.
    if (b.empty() || b.size() > 10)
      return false;
    for (char c : b) {
      if (c < '0' || c > '9')
        return false;
      most = most * 10 + static_cast<uint64_t>(c - '0');
    }
    if (most == 0 || most > UINT32_MAX)
      return false;
  }
  // 2500 gives 400000000 ns. The cap on milli keeps this at 1000 ns or more, never the zero that
  // means no limit. Both outputs are set only here, so a refused text leaves them untouched.
  interval = std::chrono::nanoseconds(1'000'000'000'000 / milli);
  burst = most;
  return true;
}

}  // namespace web
